/*
 * Turns the dictionary's [Age] section into the age dialog's values and back, and settles the
 * record columns the age field claims or gives back. SetFile or LoadAge must come first:
 * NextRangeCode, CheckForm and SaveChanges raise without a dictionary, and Recode then leaves the
 * ranges as they are. LoadAge keeps the field's start and width, and CheckForm compares the new
 * column and width against them to choose between widening, narrowing, releasing or claiming
 * columns. Each public method runs inside ZdTraced, with the class name it passes for errors.
 */
#include "opAgeEdit.h"

#include <cstring>

#include "ZdException.h"
#include "ZdIniFile.h"
#include "opFieldValues.h"
#include "opUtil.h"
#include "opVerify.h"
#include "orvUtil.h"

namespace {

// The class name TAgeEdit's methods pass to ZdTraced and ZdGenerateException; kRangeClass is the
// one opCheckAgeRange passes.
const char kClass[] = "TformOPAge";
const char kRangeClass[] = "TformFormattedAge";
// Both the name of the section and the value written to its "Description" key.
const char kAge[] = "Age";
// The name the column checks give the field in their messages.
const char kFieldName[] = "age";

// The width a stored definition gives the field when its "Length" is missing.
int16_t WidthOf(const char* definition) {
  // "Specified" gives a two-digit width and "Formatted" a one-character width; any other
  // definition, such as "None", gives 0.
  if (std::strcmp(definition, "Specified") == 0)
    return 2;
  if (std::strcmp(definition, "Formatted") == 0)
    return 1;
  return 0;
}

// True only when a matching Description section exists and has at least one line.
bool HasDescription(ZdIniFile& qdd, const char* description) {
  const ZdIniSection* section = qdd.FindFirstSection("Description", description);
  return section && section->GetNumLines() > 0;
}

}  // namespace

// loaded_ is created here, so Clear and GetLoadedSection can dereference it before any load.
TAgeEdit::TAgeEdit() : loaded_(std::make_unique<ZdIniSection>(kAge)) {}

TAgeEdit::~TAgeEdit() = default;

// loaded_ stays allocated and is only emptied.
void TAgeEdit::Clear() {
  qdd_ = nullptr;
  loadedStart_ = 0;
  loadedLength_ = 0;
  loaded_->ClearSection();
}

TAgeValues TAgeEdit::SetFile(ZdIniFile* qdd) {
  return ZdTraced("SetFile()", kClass, [&] {
    if (!qdd)
      ZdGenerateException("Invalid call to set file", kClass);
    // Clearing first stops a previous field's start and length from steering CheckForm for the new
    // age.
    Clear();
    qdd_ = qdd;
    return TAgeValues();
  });
}

TAgeValues TAgeEdit::LoadAge(const ZdIniSection* section, ZdIniFile* qdd) {
  return ZdTraced("LoadAge()", kClass, [&] {
    // Clear runs before the null check, so a failed call leaves nothing loaded.
    Clear();
    if (!qdd || !section)
      ZdGenerateException("Error calling LoadAge", kClass);
    qdd_ = qdd;
    *loaded_ = *section;
    TAgeValues values;
    const ZdString definition(section->GetString("Definition", ""));
    const int32_t start = section->GetInt("Start Column", 0);
    const int32_t length = section->GetInt("Length", 0);
    // A start outside 0..INT16_MAX becomes 0, which the rest of the class reads as no field
    // loaded; for example, a "Start Column" of 70000 gives 0.
    loadedStart_ = static_cast<int16_t>(start < 0 || start > INT16_MAX ? 0 : start);
    // A field without its length is as wide as its definition makes it.
    loadedLength_ = static_cast<int16_t>(length > 0 && length <= INT16_MAX ? length : WidthOf(definition));
    // The column stays empty when no start was loaded, so neither column field shows a value.
    ZdString column;
    if (loadedStart_ > 0)
      column << loadedStart_;
    if (definition == "Specified") {
      values.way = opAgeWay::Years;
      values.yearsColumn = column;
    } else if (definition == "Formatted") {
      values.way = opAgeWay::Formatted;
      // A missing or negative count gives no ranges; the loop also stops at INT16_MAX.
      const int32_t count = section->GetInt("Number of Age Formats", 0);
      for (int32_t i = 1; i <= count && i <= INT16_MAX; ++i) {
        TAgeRange range;
        range.code = section->GetString(NumberedKey("Code", i), "");
        range.text = section->GetString(NumberedKey("Text", i), "");
        range.group = section->GetString(NumberedKey("Age Group", i), "");
        values.ranges.push_back(std::move(range));
      }
      values.formatColumn = column;
      // The list shows the codes the analysis reads, whatever an older editor stored.
      Recode(values.ranges);
    }
    return values;
  });
}

void TAgeEdit::FollowWay(TAgeValues& values) const {
  // Only a loaded field's column moves; the NotAsked way leaves both column fields untouched.
  if (loadedStart_ <= 0)
    return;
  ZdString column;
  column << loadedStart_;
  if (values.way == opAgeWay::Years) {
    values.yearsColumn = column;
    values.formatColumn.Clear();
  } else if (values.way == opAgeWay::Formatted) {
    values.formatColumn = column;
    values.yearsColumn.Clear();
  }
}

bool TAgeEdit::NextRangeCode(size_t rows, char& code, opRefusal& refusal) const {
  return ZdTraced("pbAddClick()", kClass, [&] {
    if (!qdd_)
      ZdGenerateException("Error in pbAddClick - QDD file not set.", kClass);
    const char start = opStartCode(*qdd_);
    // The analysis takes the range i for the response start + i - 1; no range may lie past the last code
    // the start code reaches.
    if (rows > 26 || !opCanAddCode(start, static_cast<int32_t>(rows))) {
      refusal = opCanNotAddCode(start);
      return false;
    }
    // For example, a start of 'A' with three rows already listed gives 'D', provided opCanAddCode
    // accepted it.
    code = static_cast<char>(start + static_cast<int>(rows));
    return true;
  });
}

void TAgeEdit::Recode(std::vector<TAgeRange>& ranges) const {
  if (!qdd_)
    return;
  const char start = opStartCode(*qdd_);
  for (size_t i = 0; i < ranges.size(); ++i) {
    ranges[i].code.Clear();
    // The unsigned char cast keeps a start above 127 from turning negative. For example, a start
    // of 'A' (65) gives 'C' to the range at i = 2, and a sum of 256 or more leaves the code empty.
    const int code = static_cast<unsigned char>(start) + static_cast<int>(i);
    // A list longer than the codes a start code reaches (an older file) keeps numbering past them.
    if (code < 256)
      ranges[i].code << static_cast<char>(code);
  }
}

bool TAgeEdit::CheckForm(const TAgeValues& values) {
  return ZdTraced("CheckForm()", kClass, [&]() -> bool {
    if (!qdd_)
      ZdGenerateException("Error calling CheckForm", kClass);
    TVerify map;
    map.LoadFromFile(qdd_);
    int16_t column = 0;
    int16_t length = 0;
    if (values.way == opAgeWay::Formatted) {
      length = 1;
      column = opFieldColumn(values.formatColumn);
      if (column == 0) {
        opRefuse("Please enter the column used to code age.", "Error!");
        return false;
      }
      if (values.ranges.empty()) {
        opRefuse("Please specify the formats used to interpret the age code.", "Error!");
        return false;
      }
    } else if (values.way == opAgeWay::Years) {
      length = 2;
      column = opFieldColumn(values.yearsColumn);
      if (column == 0) {
        opRefuse("Please enter the starting column for the age field.", "Error!");
        return false;
      }
    }
    // The typed text is checked rather than the parsed column, so the fit test sees exactly what
    // the user entered.
    const char* typed = values.way == opAgeWay::Formatted ? values.formatColumn : values.yearsColumn;
    if (column != 0 && !opFieldFits(opFieldInt(typed), length))
      return false;
    // At the same column, only the change of width is settled. Years at column 10 (width 2)
    // becoming Formatted gives back column 11 through CheckRemoveColumns(11, 1); the reverse
    // change claims column 11 through CheckNewColumn(11, 1).
    if (column == loadedStart_) {
      if (length > loadedLength_)
        return CheckNewColumn(&map, static_cast<int16_t>(column + loadedLength_), ctStartColumn, kFieldName,
                              static_cast<int16_t>(length - loadedLength_), nullptr);
      if (length < loadedLength_)
        return CheckRemoveColumns(&map, static_cast<int16_t>(column + length),
                                  static_cast<int16_t>(loadedLength_ - length), nullptr) != opAnswerCancel;
      return true;
    }
    // A column of 0 can only mean NotAsked here, since the other ways have already returned; the
    // loaded columns are given back, at least one of them.
    if (column == 0)
      return CheckRemoveColumns(&map, loadedStart_, loadedLength_ > 0 ? loadedLength_ : int16_t{1}, nullptr) !=
             opAnswerCancel;
    // At a different column, only the new field's columns are claimed here.
    return CheckNewColumn(&map, column, ctStartColumn, kFieldName, length, nullptr);
  });
}

void TAgeEdit::SaveChanges(const TAgeValues& values) {
  ZdTraced("SaveChanges()", kClass, [&] {
    if (!qdd_)
      ZdGenerateException("Error calling SaveChanges", kClass);
    // An existing section is reused and emptied, so keys from a former way, such as old range
    // codes, do not survive.
    ZdIniSection* section = FindSection(*qdd_, kAge);
    if (!section)
      section = qdd_->AddSection(kAge);
    section->ClearSection();
    section->SetString("Description", kAge);
    if (values.way == opAgeWay::Formatted) {
      section->SetString("Definition", "Formatted");
      section->SetInt("Start Column", opFieldInt(values.formatColumn));
      section->SetInt("Length", 1);
      section->SetInt("Number of Age Formats", static_cast<int32_t>(values.ranges.size()));
      for (size_t i = 0; i < values.ranges.size(); ++i) {
        const int32_t n = static_cast<int32_t>(i + 1);
        section->SetString(NumberedKey("Code", n), values.ranges[i].code);
        section->SetString(NumberedKey("Text", n), values.ranges[i].text);
        section->SetString(NumberedKey("Age Group", n), values.ranges[i].group);
      }
    } else if (values.way == opAgeWay::Years) {
      section->SetString("Definition", "Specified");
      section->SetInt("Start Column", opFieldInt(values.yearsColumn));
      section->SetInt("Length", 2);
    } else {
      // The age is calculated from the dates only when both date descriptions exist with lines.
      const bool dates = HasDescription(*qdd_, "Birth Date") && HasDescription(*qdd_, "Today's Date");
      section->SetString("Definition", dates ? "Calculate from Dates" : "None");
      section->SetBool("Is Question", false);
    }
  });
}

// The group must be all digits and below ageGroups. With 5 groups, "4" passes, while "5" is
// refused with valid codes from 0 to 4.
bool opCheckAgeRange(const char* text, const char* group, int16_t ageGroups, opRefusal& refusal) {
  return ZdTraced("CheckForm()", kRangeClass, [&] {
    if (ageGroups == 0)
      ZdGenerateException("Error in Foods Database file.", kRangeClass);
    const ZdString groupText(group ? group : "");
    ZdString questionText(text ? text : "");
    // Deblanking makes text that is only blanks count as empty.
    questionText.Deblank();
    const int32_t number = groupText.IsEmpty() || !IsAllDigits(groupText, false) ? -1 : opFieldInt(groupText);
    refusal.caption = "Error";
    refusal.text.Clear();
    // A missing text is reported ahead of a bad group, and a group that is not all digits gets the
    // same message as a missing one.
    if (questionText.IsEmpty() || number < 0) {
      refusal.text = !questionText.IsEmpty()
                         ? "Please specify the age group in the Foods Database file that is to be used for this age range."
                         : "Please specify the questionnaire text associated with this age range.";
      return false;
    }
    if (number >= ageGroups) {
      refusal.caption = "Error:  Invalid Age Group Code";
      refusal.text << "There are " << static_cast<int>(ageGroups) << " age groups in the Foods Database being used for "
                   << "this data dictionary.  Therefore, the valid codes for age group are 0 to "
                   << static_cast<int>(ageGroups - 1)
                   << ".  Please enter a valid code or select a new Foods Database for this data dictionary.";
      return false;
    }
    return true;
  });
}
