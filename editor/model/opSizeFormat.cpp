/*
 * Keeps the serving-size data of a data dictionary held as an INI file. It converts between
 * foods-database serving-size codes and their display text, and edits one "Size Format<n>" section
 * through TSizeFormatEdit, which must be bound by AddFormat or EditFormat (both call Init) before
 * Save. It also reads and writes the questionnaire's default size code, and strips serving-size
 * questions from the whole dictionary. For that, SetFoodQuestColumns and SetListColumns collect
 * the columns they free into one comma-joined string, and RemoveColumns parses that string, keeps
 * shared columns and closes the gaps.
 */
#include "opSizeFormat.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ZdConvert.h"
#include "ZdException.h"
#include "ZdIniFile.h"
#include "opFreqFormat.h"
#include "opUtil.h"
#include "opVerify.h"
#include "orvUtil.h"

namespace {

const char kEditClass[] = "TformSizeFormat";
const char kRemoveClass[] = "TformServSizeRemove";
const char kQuestionnaire[] = "Questionnaire";
const char kSizeCodePrefix[] = "Nutrient data with size code = ";

// Clamps a count read from the file into 0 .. INT16_MAX, so a negative value runs no loop and a
// huge one runs a bounded loop: -3 gives 0, 70000 gives 32767.
int32_t Bounded(int32_t count) { return count < 0 ? 0 : count > INT16_MAX ? INT16_MAX : count; }

// Looks the section up with FindSection and counts 0 when none is found.
int32_t CountOf(ZdIniFile& qdd, const char* key) {
  const ZdIniSection* questionnaire = FindSection(qdd, kQuestionnaire);
  return Bounded(questionnaire ? questionnaire->GetInt(key, 0) : 0);
}

// Builds the comma-joined list that RemoveColumns parses, with a separator only between entries:
// "" plus 12 gives "12", then plus 15 gives "12,15".
void AddFreed(ZdString& freed, int32_t column) {
  if (!freed.IsEmpty())
    freed << ",";
  freed << column;
}

}  // namespace

ZdString opSizeCodeText(int32_t code) {
  ZdString text(kSizeCodePrefix);
  text << code;
  return text;
}

// Accepts only the exact prefix followed by decimal digits and nothing else: the prefix plus "7"
// gives 7, while the prefix alone, or the prefix plus "7a", gives -1.
int32_t opSizeCodeOf(const char* text) {
  const size_t prefix = std::strlen(kSizeCodePrefix);
  if (!text || std::strncmp(text, kSizeCodePrefix, prefix) != 0)
    return -1;
  const char* digits = text + prefix;
  if (!*digits)
    return -1;
  // The value accumulates in 64 bits so the check after each digit catches values past INT32_MAX
  // before they wrap: "2147483648" fails on its last digit.
  int64_t value = 0;
  for (const char* p = digits; *p; ++p) {
    if (!ZdIsDigit(*p))
      return -1;
    value = value * 10 + (*p - '0');
    if (value > INT32_MAX)
      return -1;
  }
  return static_cast<int32_t>(value);
}

// An item's position equals its database code, so a list index can be used as the code;
// servingSizes <= 0 gives an empty list.
std::vector<std::string> opSizeCodeItems(int16_t servingSizes) {
  std::vector<std::string> items;
  for (int32_t c = 0; c < servingSizes; ++c)
    items.emplace_back(opSizeCodeText(c).GetCString());
  return items;
}

// ------------------------------------------------------------------------------------------------------
// TSizeFormatEdit

void TSizeFormatEdit::Init(ZdIniFile* qdd, int16_t servingSizes) {
  ZdTraced("Init", kEditClass, [&] {
    // The null check comes before any assignment, so a thrown exception leaves the object's
    // earlier binding untouched.
    if (!qdd)
      ZdGenerateException("Null pointer passed as parameter.", kEditClass);
    qdd_ = qdd;
    section_ = nullptr;
    servingSizes_ = servingSizes;
    // Response codes are derived from this character: CodeAt adds the row index to it.
    start_ = opStartCode(*qdd);
    description_.Clear();
    opening_.Clear();
    codes_.clear();
    loadedCodes_.clear();
  });
}

void TSizeFormatEdit::AddFormat(ZdIniFile* qdd, int16_t servingSizes) {
  ZdTraced("AddFormat", kEditClass, [&] {
    Init(qdd, servingSizes);
    // The new format is numbered one past the current count: with 3 formats, [Size Format4] is
    // used.
    const int32_t n = CountOf(*qdd, "Number of Size Formats") + 1;
    section_ = qdd->GetSection(NumberedKey("Size Format", n));
    // Emptied so that lines of a stale section with the same name do not carry over into the new
    // format.
    section_->ClearSection();
    qdd->GetSection(kQuestionnaire)->SetInt("Number of Size Formats", n);
  });
}

void TSizeFormatEdit::EditFormat(ZdIniFile* qdd, const char* description, int16_t servingSizes) {
  ZdTraced("EditFormat", kEditClass, [&] {
    Init(qdd, servingSizes);
    // The name the format was opened under; Save passes it to the uniqueness check and uses it to
    // tell an edited format from a new one (AddFormat leaves it empty).
    opening_ = description ? description : "";
    ZdIniSection* section = opFindFormat(*qdd, opFormatKind::ServingSize, opening_);
    // A section that exists but has no lines is refused the same way as a missing one.
    if (!section || section->GetNumLines() == 0)
      ZdGenerateException("Error calling EditFormat - QDD Section is Empty", kEditClass);
    section_ = section;
    LoadControls();
  });
}

void TSizeFormatEdit::LoadControls() {
  ZdTraced("LoadControls()", kEditClass, [&] {
    if (!section_)
      ZdGenerateException("Error calling LoadFormat.", kEditClass);
    description_ = section_->GetString("Description", "");
    codes_.clear();
    // Codes are read from "Code0" upward, so positions in codes_ match the stored indexes; Bounded
    // keeps a bad count from running a negative or huge loop.
    const int32_t count = Bounded(section_->GetInt("Number of Codes", 0));
    for (int32_t i = 0; i < count; ++i)
      codes_.push_back(section_->GetInt(NumberedKey("Code", i), 0));
    // Snapshot that Save compares against to skip rewriting an unchanged format.
    loadedCodes_ = codes_;
  });
}

void TSizeFormatEdit::DeleteCode(int32_t index) {
  // An out-of-range index is ignored rather than reported.
  if (index >= 0 && index < static_cast<int32_t>(codes_.size()))
    codes_.erase(codes_.begin() + index);
}

void TSizeFormatEdit::SetCode(int32_t index, int32_t databaseCode) {
  if (index >= 0 && index < static_cast<int32_t>(codes_.size()))
    codes_[static_cast<size_t>(index)] = databaseCode;
}

bool TSizeFormatEdit::Save(const char* description, opRefusal& refusal) {
  return ZdTraced("pbOKClick", kEditClass, [&]() -> bool {
    if (!section_)
      ZdGenerateException("Error calling LoadFormat.", kEditClass);
    if (!opCheckDescriptionGiven(description, refusal))
      return false;
    if (codes_.empty()) {
      refusal.caption = "Error";
      refusal.text = "You must set the database set to be used for at least one response code.";
      return false;
    }
    if (!opCheckDescriptionUnique(*qdd_, description, opening_, section_, refusal))
      return false;
    const std::string_view name = ZdTrimmed(description);
    // A format OK leaves unchanged stays as it is, line for line.
    const bool loaded = !opening_.IsEmpty() && section_->GetNumLines() > 0;
    // The trimmed entry is compared with the stored description, so typing "  Cups " over a stored
    // "Cups" with the same codes counts as unchanged and returns without writing.
    if (loaded && name == std::string_view(description_.GetCString()) && codes_ == loadedCodes_)
      return true;
    // The trimmed text is what gets stored.
    description_ = std::string(name).c_str();
    // The first lambda marks the keys Save owns (Description, Number of Codes and every Code<i>,
    // matched case-insensitively); the second writes them again from description_ and codes_.
    opRewriteFormatSection(
        *section_,
        [](const char* key) {
          return ZdEqualNoCase(key, "Description") || ZdEqualNoCase(key, "Number of Codes") ||
                 opIsNumberedKey(key, "Code");
        },
        [&](ZdIniSection& section) {
          section.SetString("Description", description_);
          section.SetInt("Number of Codes", static_cast<int32_t>(codes_.size()));
          // The whole code: a database may have ten serving sizes or more.
          for (size_t i = 0; i < codes_.size(); ++i)
            section.SetInt(NumberedKey("Code", static_cast<int32_t>(i)), codes_[i]);
        });
    return true;
  });
}

// ------------------------------------------------------------------------------------------------------
// The default serving size

int32_t opReadDefaultSize(ZdIniFile& qdd) {
  const ZdIniSection* questionnaire = FindSection(qdd, kQuestionnaire);
  // Both a missing [Questionnaire] section and a missing key give 1.
  return questionnaire ? questionnaire->GetInt("Default Size Code", 1) : 1;
}

void opWriteDefaultSize(ZdIniFile& qdd, int32_t code) {
  qdd.GetSection(kQuestionnaire)->SetInt("Default Size Code", code);
}

// ------------------------------------------------------------------------------------------------------
// Removing the serving-size questions

ZdString opRemoveSizeConfirmText(bool questions, bool lists) {
  ZdString text;
  // The first sentence depends on which question kinds are removed; the column-adjustment sentence
  // and the question are the same for every case.
  if (questions && lists)
    text = "All serving size questions will be removed from both Food Question and Food List Question variables.";
  else if (questions)
    text = "All serving size questions will be removed from Food Question variables.";
  else
    text = "Serving size questions will be removed from Food List Question variables.";
  text << "  Column locations throughout the Data Dictionary will be adjusted." << "\n\n" << "Continue?";
  return text;
}

void SetFoodQuestColumns(ZdIniFile& qdd, ZdString& freed) {
  ZdTraced("SetFoodQuestColumns", kRemoveClass, [&] {
    // The flag is cleared even when the dictionary has no food questions.
    qdd.GetSection("Defaults")->SetBool("Asked Serving Size", false);
    const int32_t count = CountOf(qdd, "Number of Food Questions");
    for (int32_t n = 1; n <= count; ++n) {
      ZdIniSection* section = FindSection(qdd, NumberedKey("Food Question", n));
      // Missing or empty sections are skipped, so gaps in the numbering do not end the loop early.
      if (!section || section->GetNumLines() == 0)
        continue;
      section->RemoveLine("Size Format");
      const int32_t column = section->GetInt("Size Column", 0);
      if (column != 0) {
        // Only positive columns are freed; a nonzero negative value is still reset to 0 but is not
        // reported.
        if (column > 0)
          AddFreed(freed, column);
        section->SetInt("Size Column", 0);
      }
    }
  });
}

void SetListColumns(ZdIniFile& qdd, ZdString& freed) {
  ZdTraced("SetListColumns", kRemoveClass, [&] {
    // Read once; every list converted here gets this same fixed size.
    const int32_t defaultSize = opReadDefaultSize(qdd);
    const int32_t count = CountOf(qdd, "Number of Food List Questions");
    for (int32_t n = 1; n <= count; ++n) {
      ZdIniSection* section = FindSection(qdd, NumberedKey("Food List Question", n));
      // The default of -1 makes a missing "dBase Size" count as a list that asks for serving
      // sizes; lists with any other value are skipped.
      if (!section || section->GetNumLines() == 0 || section->GetInt("dBase Size", -1) != -1)
        continue;
      // Every line that goes is named first and all go in one pass, however many choices the list has.
      std::vector<std::string> gone = {"Size Format"};
      const int32_t choices = Bounded(section->GetInt("Length", 0));
      for (int32_t j = 1; j <= choices; ++j) {
        // Every "List Size<j>" goes, but a "Size Column<j>" line goes only when it held a nonzero
        // column.
        gone.push_back(NumberedKey("List Size", j).str());
        const NumberedKey key("Size Column", j);
        const int32_t column = section->GetInt(key, 0);
        if (column != 0) {
          if (column > 0)
            AddFreed(freed, column);
          gone.push_back(key.str());
        }
      }
      section->RemoveLines(gone);
      // Written after the removal, so the list ends with a fixed size in place of its per-choice
      // size questions.
      section->SetInt("dBase Size", defaultSize);
    }
  });
}

TRemovedColumns RemoveColumns(ZdIniFile& qdd, const ZdString& freed) {
  return ZdTraced("RemoveColumns", kRemoveClass, [&] {
    TRemovedColumns result;
    std::vector<int16_t> columns;
    // Reads number, optional comma, number and so on: "12,15,12" yields 12, 15, 12. An empty
    // string never enters the loop.
    for (const char* p = freed.GetCString(); *p;) {
      char* end = nullptr;
      const long value = std::strtol(p, &end, 10);
      // A character that does not start a number throws, which stops the whole removal.
      if (end == p)
        ZdGenerateException("Invalid list of columns", kRemoveClass);
      // Zero, negative and out-of-int16 values are dropped without error.
      if (value > 0 && value <= INT16_MAX)
        columns.push_back(static_cast<int16_t>(value));
      p = *end == ',' ? end + 1 : end;
    }
    std::sort(columns.begin(), columns.end());
    // Sorted and deduplicated because both question kinds can free the same column.
    columns.erase(std::unique(columns.begin(), columns.end()), columns.end());

    // A column that a variable left unchanged still uses (a shared column) stays in the record.
    TVerify map;
    // Built from the already changed dictionary, so a column used only by the removed size
    // questions is no longer found in it.
    map.LoadFromFile(&qdd);
    for (int16_t column : columns)
      (map.GetColumn(column) ? result.kept : result.removed).push_back(column);

    // Runs of consecutive columns, removed from the last to the first so the earlier runs' columns hold.
    const std::vector<int16_t>& removed = result.removed;
    // Walks the sorted list from its end in runs: for removed {5, 6, 9}, column 9 goes first
    // (AdjustAllSections(9, -1)) and then 5..6 (AdjustAllSections(5, -2)); removing 5..6 first
    // would have moved 9 to 7.
    size_t end = removed.size();
    while (end > 0) {
      size_t first = end - 1;
      while (first > 0 && removed[first - 1] == removed[first] - 1)
        --first;
      const int16_t width = static_cast<int16_t>(end - first);
      AdjustAllSections(removed[first], static_cast<int16_t>(-width), &qdd);
      end = first;
    }
    return result;
  });
}

TRemovedColumns opRemoveServingSizes(ZdIniFile& qdd, bool questions, bool lists) {
  return ZdTraced("pbApplyClick", kRemoveClass, [&] {
    ZdIniFile scratch;
    CopyIniSections(&qdd, &scratch);
    ZdString freed;
    if (questions)
      SetFoodQuestColumns(scratch, freed);
    if (lists)
      SetListColumns(scratch, freed);
    TRemovedColumns result;
    // With no freed column, the flag and line changes are still copied back, and the result is
    // empty.
    if (!freed.IsEmpty()) {
      result = RemoveColumns(scratch, freed);
      // The marked columns and the ranges checked for missing data name record columns: they follow the
      // columns that moved, as after every command that changes the record's layout.
      EditExclusionSections(&scratch);
    }
    // The only step that writes to qdd, and it runs only after every step above has returned.
    CopyIniSections(&scratch, &qdd);
    return result;
  });
}
