/*
 * Models the supplement-list choice dialog and the wizard's choices page over a dictionary held as
 * an INI file. A list's "Choice<n>" key holds a Supplement ID; a value of 0 or less means the
 * choice isn't analysed, and its name then sits in "Text<n>". TListChoice's constructor clears the
 * values, fills the estimate lists and then loads the choice. This order matters because
 * LoadChoice looks the estimate up in singles and fills the gridAmounts rows that
 * LoadComboSupplements sized. CheckForm is meant to pass before SaveChanges, which removes the
 * choice's keys and writes them anew for the selected option.
 */
#include "opListChoice.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <memory>

#include "ZdException.h"
#include "ZdString.h"
#include "opFreqFormat.h"
#include "opSuppEstimates.h"
#include "opSuppWizard.h"
#include "opUtil.h"
#include "orvUtil.h"
#include "quRegistry.h"

namespace {

const char kClass[] = "TformAddListSupp";

std::string Trimmed(const std::string& text) { return std::string(ZdTrimmed(text)); }

// Clamped to 0..INT16_MAX, so a negative count means no sections and loops over numbered sections
// stay bounded.
int32_t Count(ZdIniFile& qdd, const char* key) {
  const ZdIniSection* questionnaire = FindSection(qdd, "Questionnaire");
  return std::clamp<int32_t>(questionnaire ? questionnaire->GetInt(key, 0) : 0, 0, INT16_MAX);
}

// The values whose choice carries a "Text" key; a missing "Choice" key, read with the default "0",
// counts as one too.
bool NotAnalysed(const std::string& value) { return value == "0" || value == "M"; }

// Always returns false, so a check can end with return Refuse(...).
bool Refuse(opRefusal& refusal, const char* caption, const std::string& text) {
  refusal.caption = caption;
  refusal.text = text.c_str();
  return false;
}

const char kReserved[] = "\"Empty Field\" is a reserved name in Quenda.  Please enter a different name for this item.";
const char kFrequencyNotSet[] = "Error:  Frequency not set";

}  // namespace

// Example: Description "Vitamin C" with Unit " mg " gives "Vitamin C (mg)"; a blank unit adds
// nothing. EstimateOf matches items by this exact text.
std::string opEstimateItem(const ZdIniSection& estimate) {
  std::string item = estimate.GetString("Description", "");
  const std::string unit = Trimmed(estimate.GetString("Unit", ""));
  if (!unit.empty())
    item += " (" + unit + ")";
  return item;
}

// -------------------------------------------------------------------------------------- choices page

TChoiceProperties opLoadChoiceProperties(ZdIniFile& qdd, const ZdIniSection& list, int32_t index,
                                         const std::string& line) {
  return ZdTraced("LoadChoiceProperties()", "TformSupplement", [&] {
    TChoiceProperties p;
    p.name = line;
    const int32_t estimates = Count(qdd, "Number of Single Supplements");
    // One "0" per estimate, so the page gets a full column even for a choice that is not a
    // multivitamin.
    p.amounts.assign(static_cast<size_t>(estimates), "0");
    // index counts from 0 and keys from 1, so index 0 reads "Choice1".
    const NumberedKey choice("Choice", index + 1);
    if (list.GetInt(choice, 0) <= 0) {
      p.type = "This item is not used in the analysis.";
      p.freq = "0.0";
      return p;
    }
    // The first section whose "Supplement ID" text equals the choice's value.
    const ZdIniSection* section = qdd.FindFirstSection("Supplement ID", list.GetString(choice, ""));
    if (!section)
      ZdGenerateException("Supplement ID key missing from QDD file.", "TformSupplement");
    const std::string name = section->GetName();
    // The kind comes from the section's name. A name holding neither text leaves both flags false
    // and the type empty.
    p.unitShown = name.find("Single Supplement") != std::string::npos;
    p.amountsShown = name.find("MultiVitamin") != std::string::npos;
    p.freq = section->GetString("Default Freq", "0.0");
    if (p.unitShown) {
      p.type = "Single Supplement";
      p.unit = section->GetString("Unit", "");
      p.amount = section->GetString("Default Size", "");
    } else if (p.amountsShown) {
      p.type = "Multi Vitamin";
      // Amounts are read from "Set1 Single Supp1" up to the estimate count; a missing key shows as
      // "0".
      for (int32_t j = 1; j <= estimates; ++j)
        p.amounts[static_cast<size_t>(j - 1)] =
            section->GetString(("Set1 Single Supp" + std::to_string(j)).c_str(), "0");
    }
    return p;
  });
}

void opChangeChoiceKey(ZdIniSection& list, int32_t a, int32_t b) {
  const NumberedKey choiceA("Choice", a + 1);
  const NumberedKey choiceB("Choice", b + 1);
  const std::string A = list.GetString(choiceA, "0");
  // Both values are read before either is written, so the swap loses neither; missing keys read as
  // "0".
  const std::string B = list.GetString(choiceB, "0");
  list.SetString(choiceA, B.c_str());
  list.SetString(choiceB, A.c_str());
  const NumberedKey textA("Text", a + 1);
  const NumberedKey textB("Text", b + 1);
  // movedA is saved before B's text is written into textA. When both choices are not analysed,
  // this turns the two moves into a swap instead of overwriting A's text. Example: A "0" with Text
  // "Other" and B "12" end as Choice_a "12" and Choice_b "0" with Text_b "Other".
  std::string movedA;
  if (NotAnalysed(A)) {
    movedA = list.GetString(textA, "");
    list.RemoveLine(textA);
  }
  if (NotAnalysed(B)) {
    const std::string movedB = list.GetString(textB, "");
    list.RemoveLine(textB);
    list.SetString(textA, movedB.c_str());
  }
  if (NotAnalysed(A))
    list.SetString(textB, movedA.c_str());
}

// ------------------------------------------------------------------------------------ the dialog's model

TListChoice::TListChoice(ZdIniSection* list, ZdIniFile* qdd, int16_t n) : list_(list), qdd_(qdd), n_(n) {
  ZdTraced("TformAddListSupp()", kClass, [&] {
    if (!list_ || !qdd_ || n_ <= 0)
      ZdGenerateException("Error in parameters", kClass);
    // Clearing comes first so that LoadComboSupplements and LoadChoice start from empty values.
    ClearAll();
    LoadComboSupplements();
    LoadChoice();
  });
}

void TListChoice::ClearAll() {
  option = opChoiceOption::None;
  noName.clear();
  singles.clear();
  single = -1;
  singleFreq.clear();
  multiName.clear();
  multiFreq.clear();
  gridNames.clear();
  gridAmounts.clear();
  SetLabDefaultSize();
}

void TListChoice::LoadComboSupplements() {
  ZdTraced("LoadComboSupplements()", kClass, [&] {
    gridNames.clear();
    gridAmounts.clear();
    singles.clear();
    single = -1;
    const int32_t n = Count(*qdd_, "Number of Single Supplements");
    for (int32_t j = 1; j <= n; ++j) {
      const ZdIniSection* estimate = FindSection(*qdd_, NumberedKey("Single Supplement", j));
      // A missing or empty estimate section raises an exception instead of leaving a gap that
      // would shift the grid rows.
      if (!estimate || estimate->GetNumLines() == 0)
        ZdGenerateException("Missing Single Supplement Section in QDD File.", kClass);
      const std::string item = opEstimateItem(*estimate);
      gridNames.push_back(item);
      gridAmounts.push_back("0.0");
      // Neither an estimate with its own question nor one another list counts for.
      const int32_t id = estimate->GetInt("Supplement ID", 0);
      ZdString list;
      // Estimates asked as their own question, or already used in a list, are left out of singles;
      // an ID of 0 skips the list test.
      if (!estimate->GetBool("Is Question", false) && !(id != 0 && IsUsedInList(qdd_, id, list)))
        singles.push_back(item);
    }
    // single indexes this sorted order, which is why it was reset to -1 above.
    std::stable_sort(singles.begin(), singles.end(), opNameBefore);
    SetLabDefaultSize();
  });
}

void TListChoice::LoadChoice() {
  ZdTraced("LoadChoice()", kClass, [&] {
    // n_ counts from 1 here, unlike the index of opLoadChoiceProperties.
    const NumberedKey choice("Choice", n_);
    if (list_->GetInt(choice, 0) <= 0) {
      noName = list_->GetString(NumberedKey("Text", n_), "Unnamed");
      option = opChoiceOption::None;
      return;
    }
    const ZdIniSection* section = qdd_->FindFirstSection("Supplement ID", list_->GetString(choice, ""));
    if (!section)
      ZdGenerateException("QDD Error:  Supplement Section is Missing", kClass);
    ZdString kind;
    // Here the kind comes from GetSectionType, not from the section name as on the choices page.
    GetSectionType(section, kind);
    if (kind == "MultiVitamin") {
      option = opChoiceOption::Multi;
      multiName = section->GetString("Description", "");
      multiFreq = section->GetString("Default Freq", "");
      // Only the rows LoadComboSupplements created are filled; keys beyond them are ignored.
      for (size_t j = 1; j <= gridAmounts.size(); ++j)
        gridAmounts[j - 1] = section->GetString(("Set1 Single Supp" + std::to_string(j)).c_str(), "0");
      // OK writes the multivitamin anew; Cancel drops this copy of the dictionary.
      DeleteSection(multiName.c_str(), qdd_, false);
      return;
    }
    option = opChoiceOption::Single;
    const std::string item = opEstimateItem(*section);
    // A repeated item leaves the last match selected; no match leaves single at -1.
    for (size_t i = 0; i < singles.size(); ++i)
      if (singles[i] == item)
        single = static_cast<int>(i);
    singleFreq = section->GetString("Default Freq", "");
    SetLabDefaultSize();
  });
}

// A linear scan by display text; the first estimate that matches wins.
ZdIniSection* TListChoice::EstimateOf(const std::string& item) const {
  const int32_t n = Count(*qdd_, "Number of Single Supplements");
  for (int32_t j = 1; j <= n; ++j) {
    ZdIniSection* estimate = FindSection(*qdd_, NumberedKey("Single Supplement", j));
    if (estimate && opEstimateItem(*estimate) == item)
      return estimate;
  }
  return nullptr;
}

void TListChoice::SetLabDefaultSize() {
  // A single outside singles gives no estimate, and the label then ends in "0".
  const ZdIniSection* estimate =
      single >= 0 && static_cast<size_t>(single) < singles.size() ? EstimateOf(singles[static_cast<size_t>(single)])
                                                                  : nullptr;
  defaultSizeText = "If this item is selected in this or any list, amount used:  ";
  // Example: Default Size "2" and Unit "tablets" end the label in "2 tablets".
  if (estimate)
    defaultSizeText += std::string(estimate->GetString("Default Size", "0")) + " " + estimate->GetString("Unit", "");
  else
    defaultSizeText += "0";
}

bool TListChoice::CheckForm(opRefusal& refusal) {
  return ZdTraced("CheckForm()", kClass, [&]() -> bool {
    switch (option) {
      case opChoiceOption::None:
        // The name is trimmed in place, so SaveChanges writes the trimmed text.
        noName = Trimmed(noName);
        if (noName.empty())
          return Refuse(refusal, "Error", "Please enter a descriptive name for this item.");
        if (opIsReservedName(noName))
          return Refuse(refusal, "Error", kReserved);
        return true;
      case opChoiceOption::Single:
        return CheckSingles(refusal);
      case opChoiceOption::Multi:
        return CheckMulti(refusal);
    }
    // Reached only for a value outside the three options.
    ZdGenerateException("Error in form - suplement analysis not set.", kClass);
  });
}

bool TListChoice::CheckSingles(opRefusal& refusal) {
  return ZdTraced("CheckSingles()", kClass, [&]() -> bool {
    if (option != opChoiceOption::Single)
      ZdGenerateException("Error calling CheckSingles", kClass);
    singleFreq = Trimmed(singleFreq);
    double f = 0;
    // An unparsable frequency counts as 0 and is refused below as not set.
    if (!quStrToD(singleFreq.c_str(), &f))
      f = 0;
    const ZdIniSection* estimate =
        single >= 0 && static_cast<size_t>(single) < singles.size() ? EstimateOf(singles[static_cast<size_t>(single)])
                                                                    : nullptr;
    if (!estimate)
      return Refuse(refusal, "Error", "Please select the single supplement.");
    const std::string name = estimate->GetString("Description", "");
    if (estimate->GetBool("Is Question", false))
      return Refuse(refusal, "Error",
                    name + " is being analyzed using a separate frequency question.\n" +
                        "To include this supplement in this list, you must go to the main screen of the dictionary "
                        "editor and remove " +
                        name + " from the variable list.");
    if (f <= 0)
      return Refuse(refusal, kFrequencyNotSet,
                    "Please set the frequency for this supplement or use the option to not analyze this response.");
    // Only the key's presence is tested, not its value.
    if (estimate->FindKey("Default Size") < 0)
      return Refuse(refusal, "Error:  Amount not set", "Please set the amount of this supplement (use Change Amount).");
    return true;
  });
}

bool TListChoice::CheckMulti(opRefusal& refusal) {
  return ZdTraced("CheckMulti()", kClass, [&]() -> bool {
    if (option != opChoiceOption::Multi)
      ZdGenerateException("Error calling CheckMulti", kClass);
    multiName = Trimmed(multiName);
    multiFreq = Trimmed(multiFreq);
    double f = 0;
    if (!quStrToD(multiFreq.c_str(), &f))
      f = 0;
    const std::string& name = multiName;
    if (name.empty())
      return Refuse(refusal, "Error", "Please enter a description for this multi-vitamin.");
    if (opIsReservedName(name))
      return Refuse(refusal, "Error", kReserved);
    // An empty frequency gets its own message before the numeric test.
    if (multiFreq.empty())
      return Refuse(refusal, kFrequencyNotSet,
                    "Please enter a valid value for frequency or use the option to not analyze this response.");
    if (f <= 0)
      return Refuse(refusal, kFrequencyNotSet,
                    "Please set the frequency for this supplement or use the option to not analyze this response.");
    if (const ZdIniSection* other = opFindOtherDescription(*qdd_, name.c_str(), nullptr)) {
      ZdString kind;
      GetSectionType(other, kind);
      const std::string unique =
          "The name field must be unique.  Enter a new name.  Verify that these fields are not being asked twice in "
          "error.";
      // An asked question takes precedence over a multivitamin name clash, which in turn takes
      // precedence over any other clash.
      if (other->GetBool("Is Question", false))
        return Refuse(refusal, "Error:  Supplement already assigned to a frequency question",
                      name + " is being analyzed using a separate frequency question.\n" +
                          "To include this supplement in this list, you must go to the main screen of the dictionary "
                          "editor and remove " +
                          name + "from the variable list.");
      if (kind == "MultiVitamin")
        return Refuse(refusal, "Error", name + " is being analyzed as another item in a List Supplement question.\n" + unique);
      return Refuse(refusal, "Error", name + " is the name of another variable in the file.\n" + unique);
    }
    // Amounts the analysis reads: decimal numbers, not below 0; an empty cell counts as 0.
    bool any = false;
    for (const std::string& cell : gridAmounts) {
      // Example: cells "", "0" and "0.0" are all valid but leave any false, so the content is
      // refused; "0" and "1.5" pass.
      if (!opValidAmount(cell))
        return Refuse(refusal, "Error", "Please enter valid values for the amount of each single supplements.");
      double amount = 0;
      quStrToD(Trimmed(cell).c_str(), &amount);
      any = any || amount != 0;
    }
    if (!any)
      return Refuse(refusal, "Error:  Content of multi-vitamin is not defined",
                    "Set an amount for at least one of the elements in this multi-vitamin or use the option to not "
                    "analyze this response.");
    return true;
  });
}

void TListChoice::SaveChanges() {
  ZdTraced("SaveChanges()", kClass, [&] {
    const NumberedKey choice("Choice", n_);
    const NumberedKey text("Text", n_);
    // Both keys go first, so None keeps only "Text" and the analysed options keep only "Choice".
    list_->RemoveLine(choice);
    list_->RemoveLine(text);
    switch (option) {
      case opChoiceOption::None:
        list_->SetString(text, noName.c_str());
        break;
      case opChoiceOption::Single: {
        ZdIniSection* estimate = single >= 0 && static_cast<size_t>(single) < singles.size()
                                     ? EstimateOf(singles[static_cast<size_t>(single)])
                                     : nullptr;
        if (!estimate)
          ZdGenerateException("Invalid QDD - missing supplement section", kClass);
        list_->SetString(choice, estimate->GetString("Supplement ID", ""));
        // The frequency is stored on the estimate's own section, not in the list.
        estimate->SetString("Default Freq", singleFreq.c_str());
        break;
      }
      case opChoiceOption::Multi: {
        if (qdd_->FindFirstSection("Description", multiName.c_str()))
          ZdGenerateException("Error attempting to save.  Multivitamin section not cleared.", kClass);
        // Example: with 2 multivitamins, the new section is "MultiVitamin3" and the count becomes
        // 3.
        const int32_t count = Count(*qdd_, "Number of MultiVitamins") + 1;
        qdd_->GetSection("Questionnaire")->SetInt("Number of MultiVitamins", count);
        ZdIniSection* section = qdd_->GetSection(NumberedKey("MultiVitamin", count));
        // Clearing drops any lines a section of that name already held before the new keys are
        // written.
        section->ClearSection();
        SetIDKey(section, qdd_);
        section->SetString("Description", multiName.c_str());
        section->SetString("Default Freq", multiFreq.c_str());
        section->SetString("Is Question", "false");
        for (size_t j = 1; j <= gridAmounts.size(); ++j)
          section->SetString(("Set1 Single Supp" + std::to_string(j)).c_str(), Trimmed(gridAmounts[j - 1]).c_str());
        // The choice takes the ID that SetIDKey just gave the new section.
        list_->SetString(choice, section->GetString("Supplement ID", ""));
        break;
      }
    }
  });
}
