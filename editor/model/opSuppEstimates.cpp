/*
 * Reads a dictionary's single-supplement estimates into rows sorted by name. It also adds or
 * changes one estimate, and checks and stores an estimate's default amount. A new estimate raises
 * "Number of Single Supplements" and takes the cleared section at the new number as soon as it is
 * constructed. An existing estimate is copied and deleted from the file in the constructor, and
 * only a successful Save files the copy back. After that the object holds no section. Save must
 * follow the filling of the three public boxes.
 */
#include "opSuppEstimates.h"

#include <algorithm>
#include <cctype>
#include <climits>

#include "ZdException.h"
#include "ZdString.h"
#include "opFreqFormat.h"
#include "opUtil.h"
#include "orvResults.h"
#include "orvUtil.h"
#include "quRegistry.h"

namespace {

std::string Trimmed(const std::string& text) { return std::string(ZdTrimmed(text)); }

// A missing [Questionnaire] gives 0. The clamp to 0 .. INT16_MAX keeps a negative or huge stored
// count from driving the numbered loops below.
int32_t EstimateCount(ZdIniFile& qdd) {
  const ZdIniSection* questionnaire = FindSection(qdd, "Questionnaire");
  const int32_t count = questionnaire ? questionnaire->GetInt("Number of Single Supplements", 0) : 0;
  return std::clamp<int32_t>(count, 0, INT16_MAX);
}

}  // namespace

// Compares case-insensitively character by character, so "apple" comes before "Banana" even though
// 'B' sorts below 'a' as a byte.
bool opNameBefore(const std::string& first, const std::string& second) {
  const size_t n = std::min(first.size(), second.size());
  for (size_t i = 0; i < n; ++i) {
    const int a = std::tolower(static_cast<unsigned char>(first[i]));
    const int b = std::tolower(static_cast<unsigned char>(second[i]));
    if (a != b)
      return a < b;
  }
  // Reached only on a shared prefix ignoring case: the shorter name goes first, e.g. "Iron" before
  // "iron C".
  if (first.size() != second.size())
    return first.size() < second.size();
  // Only names equal but for case get here. The byte order makes the result strict, e.g. "Zinc"
  // before "zinc" since 'Z' is below 'z'.
  return first < second;
}

std::vector<TSuppRow> opLoadSupplements(ZdIniFile& qdd) {
  return ZdTraced("LoadSupplements()", "TformSuppVars", [&] {
    std::vector<TSuppRow> rows;
    // Sections 1 .. n are read by number, so every counted number must have a section.
    const int32_t n = EstimateCount(qdd);
    for (int32_t i = 1; i <= n; ++i) {
      const ZdIniSection* section = FindSection(qdd, NumberedKey("Single Supplement", i));
      // A single missing or empty counted section aborts the whole list rather than skipping that
      // row.
      if (!section || section->GetNumLines() == 0)
        ZdGenerateException("Missing Single Supplement Section in QDD File.", "TformSuppVars");
      // Only the unit is trimmed; the name and amount are shown exactly as stored.
      rows.push_back({section->GetString("Description", ""), Trimmed(section->GetString("Unit", "")),
                      section->GetString("Default Size", "")});
    }
    // The stable sort keeps file order among rows whose names are identical.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const TSuppRow& a, const TSuppRow& b) { return opNameBefore(a.name, b.name); });
    return rows;
  });
}

// --------------------------------------------------------------------------------------- one estimate

TSupplementEstimate::TSupplementEstimate(ZdIniFile* qdd, const char* estimate)
    : qdd_(qdd), isNew_(!estimate || !*estimate) {
  // An absent or empty estimate name means a new estimate (isNew_); otherwise the name must match
  // a section's "Description".
  ZdTraced("TformSupplementEdit(TComponent*, ZdIniFile*)", "TformSupplementEdit", [&] {
    if (!qdd_)
      ZdGenerateException("Error in parameters", "TformSupplementEdit");
    if (isNew_) {
      const int32_t n = EstimateCount(*qdd_);
      // The count is raised before the section is taken, so the new number n + 1 falls within the
      // count.
      qdd_->GetSection("Questionnaire")->SetInt("Number of Single Supplements", n + 1);
      section_ = qdd_->GetSection(NumberedKey("Single Supplement", n + 1));
      // A section left beyond the count belongs to no estimate.
      section_->ClearSection();
      // Only a new estimate gets an ID here; an existing one keeps the ID its copy carries.
      SetIDKey(section_, qdd_);
      return;
    }
    const ZdIniSection* found = qdd_->FindFirstSection("Description", estimate);
    if (!found || found->GetNumLines() == 0)
      ZdGenerateException("Missing Single Supplement Section in QDD File.", "TformSupplementEdit");
    // The copy is made before DeleteSection, because found points into the file and the edits must
    // survive the deletion.
    copy_ = std::make_unique<ZdIniSection>(*found);
    section_ = copy_.get();
    DeleteSection(estimate, qdd_, true);
    // The boxes start from the copy; a new estimate leaves all three empty.
    name = section_->GetString("Description", "");
    unit = section_->GetString("Unit", "");
    amount = section_->GetString("Default Size", "");
  });
}

// On any refusal, refusal gets its caption and text, false is returned, and nothing is written.
bool TSupplementEstimate::Save(opRefusal& refusal) {
  return ZdTraced("pbOKClick", "TformSupplementEdit", [&]() -> bool {
    const std::string trimmed = Trimmed(name);
    auto refuse = [&](const char* caption, const char* text) {
      refusal.caption = caption;
      refusal.text = text;
      return false;
    };
    if (trimmed.empty())
      return refuse("Error", "Please enter a name for this supplement.");
    // section_ is passed so the estimate's own section does not count as a clash with its own
    // name.
    if (opFindOtherDescription(*qdd_, trimmed.c_str(), section_))
      return refuse("Error:  question name must be unique",
                    "A question of that name already exists.  Please enter a unique name.");
    if (opIsReservedName(trimmed))
      return refuse("Error", kReservedNameText);
    // The estimate heads a column of the results file ("Supp - " + its name).
    const std::string fault = orvResultsColumnNamesFault(orvResultsNameSource::SingleSupplement, trimmed);
    if (!fault.empty())
      return refuse("Error", (fault + "\n\nPlease enter another name.").c_str());
    // A unit of only blanks trims to empty and is refused like a missing one.
    const std::string trimmedUnit = Trimmed(unit);
    if (trimmedUnit.empty())
      return refuse("Error", "Please enter the unit of measure for this supplement variable.");
    ZdTraced("SaveChanges()", "TformSupplementEdit", [&] {
      section_->SetString("Description", trimmed.c_str());
      section_->SetString("Unit", trimmedUnit.c_str());
      const std::string size = Trimmed(amount);
      // An empty amount removes the key, so opAmountStartText later shows "0".
      if (size.empty())
        section_->RemoveLine("Default Size");
      else
        section_->SetString("Default Size", size.c_str());
      // A new estimate's section already lives in the file, so only the flag is set. The copy of
      // an existing one is filed back and then released.
      if (isNew_) {
        section_->SetBool("Is Question", false);
      } else {
        AddSectionToFile(section_, qdd_);
        copy_.reset();
        section_ = nullptr;
      }
    });
    return true;
  });
}

// ------------------------------------------------------------------------------------------ the amount

std::string opAmountNameText(const ZdIniSection& estimate) {
  return std::string("Supplement:  ") + estimate.GetString("Description", "");
}

std::string opAmountCaptionText(const ZdIniSection& estimate) {
  return std::string("Typical amount of ") + estimate.GetString("Description", "") + " taken per day (" +
         estimate.GetString("Unit", "") + ")";
}

std::string opAmountStartText(const ZdIniSection& estimate) { return estimate.GetString("Default Size", "0"); }

// changed is reset first so that a refusal always reports no change.
bool opSaveAmount(ZdIniSection& estimate, const std::string& text, bool& changed, opRefusal& refusal) {
  changed = false;
  const std::string trimmed = Trimmed(text);
  double value = 0;
  if (trimmed.empty() || !quStrToD(trimmed.c_str(), &value) || value < 0) {
    refusal.caption = "Error";
    refusal.text = "Please specify a value for amount.";
    return false;
  }
  double old = 0;
  // A missing old amount reads "0.0". An old value that does not parse counts as changed. E.g. old
  // "2" and text " 2.0 " leave changed false but store "2.0".
  changed = !quStrToD(estimate.GetString("Default Size", "0.0"), &old) || old != value;
  estimate.SetString("Default Size", trimmed.c_str());
  return true;
}
