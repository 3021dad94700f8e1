/*
 * Edits two kinds of dictionary section for their dialogs: the Respondent ID field and an "Other
 * Question". Each editor starts with EditSection (or AddSection for a new question), which copies
 * the section into its own section_, keeps the dictionary pointer, loads a TVerify column map from
 * the dictionary and hands back the values the form shows. The check step (Makechanges,
 * CheckFields) refuses bad input with a box and claims or releases record columns through the map.
 * The section copy is then written into the dictionary with AddSectionToFile. Until a start call
 * has set qdd_, the later calls raise.
 */
#include "opFieldEdit.h"

#include <cstring>

#include "ZdException.h"
#include "ZdIniFile.h"
#include "opFieldValues.h"
#include "opUtil.h"
#include "opVerify.h"
#include "orvResults.h"
#include "orvUtil.h"

namespace {

// The class names given to ZdTraced and ZdGenerateException by each editor's calls.
const char kRespondentClass[] = "TformRespondent";
const char kOtherClass[] = "TformOtherQuest";

// Clamps only from above, so 40000 becomes 32767; a value at or below INT16_MAX is cast as it is.
int16_t ToColumn(int32_t value) { return static_cast<int16_t>(value > INT16_MAX ? INT16_MAX : value); }

// Settles the columns of a field whose length changes from oldLength to length at column: the columns
// after the old end are claimed (purpose range), or those past the new end offered for removal; Cancel in
// either is false.
bool SettleLength(TVerify& map, int16_t column, int32_t oldLength, int32_t length, const char* name) {
  // Growing from 4 to 6 columns at column 10 claims columns 14 and 15 (start 10+4, count 6-4) as a
  // range under name.
  if (length > oldLength)
    return CheckNewColumn(&map, ToColumn(column + oldLength), ctRange, name, ToColumn(length - oldLength), nullptr);
  // Shrinking from 6 to 4 at column 10 offers columns 14 and 15 for removal; only a Cancel answer
  // fails, and any other answer lets the change go on.
  if (length < oldLength)
    return CheckRemoveColumns(&map, ToColumn(column + length), ToColumn(oldLength - length), nullptr) !=
           opAnswerCancel;
  // An unchanged length needs nothing from the map.
  return true;
}

}  // namespace

// ------------------------------------------------------------------------------------------ respondent ID

TRespondentEdit::TRespondentEdit()
    : section_(std::make_unique<ZdIniSection>("Respondent ID")), map_(std::make_unique<TVerify>()) {}

TRespondentEdit::~TRespondentEdit() = default;

TRespondentValues TRespondentEdit::EditSection(const ZdIniSection* section, ZdIniFile* qdd) {
  return ZdTraced("EditSection()", kRespondentClass, [&] {
    // These are reset before the null check, so a call with a null argument leaves Makechanges
    // raising instead of writing into the dictionary of an earlier edit.
    qdd_ = nullptr;
    changed_ = false;
    oldStart_ = 0;
    if (!section || !qdd)
      ZdGenerateException("Error calling EditSection.  Memory not allocated.", kRespondentClass);
    *section_ = *section;
    qdd_ = qdd;
    map_->LoadFromFile(qdd);
    TRespondentValues values;
    oldStart_ = section_->GetInt("Start Column", 0);
    const int32_t length = section_->GetInt("Length", 0);
    // Stored values of 0 or less leave the form's boxes empty rather than showing 0.
    if (oldStart_ >= 1)
      values.column << static_cast<int>(oldStart_);
    if (length >= 1)
      values.length << static_cast<int>(length);
    return values;
  });
}

bool TRespondentEdit::Makechanges(const TRespondentValues& values) {
  return ZdTraced("Makechanges()", kRespondentClass, [&]() -> bool {
    if (!qdd_)
      ZdGenerateException("Error calling Makechanges", kRespondentClass);
    const int16_t column = opFieldColumn(values.column);
    const int32_t length = opFieldInt(values.length);
    // A 0 from opFieldColumn or opFieldInt is treated as a value that was not given.
    if (column == 0) {
      opRefuse("Please specify a column for the Respondent ID.", "Error:  Column Not Specified");
      return false;
    }
    if (length == 0) {
      opRefuse("Please enter a value for the length of the respondent ID field.", "Error: Length Not Specified");
      return false;
    }
    if (length > kMaxRespondentLength) {
      ZdString text;
      text << "Enter a valid length (1-" << static_cast<int>(kMaxRespondentLength) << ") for the respondent ID field.";
      opRefuse(text, "Error: Invalid Field Length");
      return false;
    }
    // A false from opFieldFits ends the change here, before the map is touched.
    if (!opFieldFits(opFieldInt(values.column), length))
      return false;
    // Read from the section copy before the SetInt calls below, so this is the stored length.
    const int32_t oldLength = section_->GetInt("Length", 0);
    // A field without a stored place or length is placed like a new one: claimed whole from its start.
    const bool whole = oldLength <= 0 || oldStart_ <= 0;
    changed_ = whole || oldLength != length;
    // An existing field whose length stays the same returns true with changed_ false, touching
    // neither the map nor the dictionary.
    if (!changed_)
      return true;
    // With stored length 8 and a new length 10 at column 5, only columns 13 and 14 are claimed; a
    // field placed anew claims all of its columns from column.
    const bool granted =
        whole ? CheckNewColumn(map_.get(), column, ctStartColumn, "Respondent ID field", ToColumn(length), nullptr)
              : SettleLength(*map_, column, oldLength, length, "additional columns for the Respondent ID field");
    if (!granted)
      return false;
    // The section is written only after the map granted the columns, so a Cancel leaves the
    // dictionary as it was.
    section_->SetInt("Start Column", column);
    section_->SetInt("Length", length);
    AddSectionToFile(section_.get(), qdd_);
    return true;
  });
}

// --------------------------------------------------------------------------------------- other questions

int32_t opMissingFormatChoice(const char* stored) {
  // The substrings are tested in order, so a text holding both "Missing Char" and "Blank" counts
  // as Missing Char; a null or unmatched text gives opMissingNone.
  const std::string text = stored ? stored : "";
  if (text.find("Missing Char") != std::string::npos)
    return opMissingChar;
  // A stored "Unmarked" is read as the zeroes choice.
  if (text.find("Zeroes") != std::string::npos || text.find("Unmarked") != std::string::npos)
    return opMissingZeroes;
  if (text.find("Blank") != std::string::npos)
    return opMissingBlank;
  return opMissingNone;
}

const char* opMissingFormatText(int32_t choice) {
  // This reverses opMissingFormatChoice for the four choices; an unknown choice is written as
  // "None", which reads back as opMissingNone.
  switch (choice) {
    case opMissingChar:
      return "Missing Char";
    case opMissingZeroes:
      return "Zeroes";
    case opMissingBlank:
      return "Blank";
    default:
      return "None";
  }
}

TOtherQuestEdit::TOtherQuestEdit() : section_(std::make_unique<ZdIniSection>()), map_(std::make_unique<TVerify>()) {}

TOtherQuestEdit::~TOtherQuestEdit() = default;

TOtherQuestValues TOtherQuestEdit::AddSection(ZdIniFile* qdd) {
  return ZdTraced("AddSection()", kOtherClass, [&] {
    qdd_ = nullptr;
    if (!qdd)
      ZdGenerateException("Error calling AddSection.", kOtherClass);
    section_->ClearSection();
    edited_ = false;
    // A new question has no stored place, so CheckFields claims its whole range.
    claimWhole_ = true;
    oldStart_ = 0;
    qdd_ = qdd;
    map_->LoadFromFile(qdd);
    const ZdIniSection* questionnaire = FindSection(*qdd, "Questionnaire");
    const int32_t count = questionnaire ? questionnaire->GetInt("Number of Other Questions", 0) : 0;
    // With "Number of Other Questions" of 3 the new section is named NumberedKey("Other Question",
    // 4); a missing Questionnaire section or a negative count gives number 1.
    section_->SetName(NumberedKey("Other Question", (count < 0 ? 0 : count) + 1));
    return TOtherQuestValues();
  });
}

TOtherQuestValues TOtherQuestEdit::EditSection(const ZdIniSection* section, ZdIniFile* qdd) {
  return ZdTraced("EditSection()", kOtherClass, [&] {
    qdd_ = nullptr;
    // An empty section is refused as well as a null one.
    if (!section || section->GetNumLines() == 0 || !qdd)
      ZdGenerateException("Error calling EditSection.  Memory not allocated.", kOtherClass);
    *section_ = *section;
    edited_ = true;
    qdd_ = qdd;
    map_->LoadFromFile(qdd);
    TOtherQuestValues values;
    values.name = section_->GetString("Description", "");
    values.page = section_->GetString("Page", "");
    values.missing = opMissingFormatChoice(section_->GetString("Missing Format", ""));
    values.output = section_->GetBool("Output", false);
    oldStart_ = section_->GetInt("Start Column", 0);
    const int32_t length = section_->GetInt("Length", 0);
    if (oldStart_ > 0)
      values.column << static_cast<int>(oldStart_);
    if (length > 0)
      values.length << static_cast<int>(length);
    // A question without a stored place or length is placed like a new one.
    claimWhole_ = oldStart_ <= 0 || length <= 0;
    return values;
  });
}

bool TOtherQuestEdit::CheckFields(const TOtherQuestValues& values) {
  return ZdTraced("CheckFields()", kOtherClass, [&]() -> bool {
    // The uniqueness and reserved-name checks use this deblanked, lowercased form.
    ZdString name(values.name);
    name.Deblank();
    name.ToLower();
    if (name.IsEmpty()) {
      opRefuse(kFoodNameMissingText, kFoodNameMissingCaption);
      return false;
    }
    if (opIsReservedName(name.GetCString())) {
      opRefuse(kReservedNameText, "Error");
      return false;
    }
    if (!qdd_)
      ZdGenerateException("Error in CheckFields", kOtherClass);
    if (qdd_->FindFirstSection("Description", name)) {
      opRefuse("A question of that name already exists.  Please enter a unique name.",
               "Error:  question name must be unique");
      return false;
    }
    // An answer copied to the results file is headed by the question's name, which the analysis must be able
    // to keep there.
    if (values.output) {
      // The raw name as typed is checked here; any non-empty fault text refuses it.
      const std::string fault = orvResultsColumnNamesFault(orvResultsNameSource::OtherQuestion, values.name.GetCString());
      if (!fault.empty()) {
        opRefuse((fault + "\n\nPlease enter another name, or do not output the response to the results file.").c_str(),
                 "Error");
        return false;
      }
    }
    const int32_t column = opFieldInt(values.column);
    const int32_t length = opFieldInt(values.length);
    if (column <= 0) {
      opRefuse("Please enter a value for column.", "Error:  data column not specified");
      return false;
    }
    if (length <= 0) {
      opRefuse("Please enter a value for field length.", "Error:  field length not specified");
      return false;
    }
    if (!opFieldFits(column, length))
      return false;
    // New or unplaced questions claim every column from column; others settle only the difference
    // from the stored Length, as Makechanges does.
    if (claimWhole_)
      return CheckNewColumn(map_.get(), ToColumn(column), ctStartColumn, "position of this question", ToColumn(length),
                            nullptr);
    return SettleLength(*map_, ToColumn(column), section_->GetInt("Length", 0), length,
                        "additional columns for this field");
  });
}

// Writes the values without checking them again; the column map is not touched here.
void TOtherQuestEdit::SaveChanges(const TOtherQuestValues& values) {
  ZdTraced("SaveChanges()", kOtherClass, [&] {
    // The name as typed, without the blanks around it: descriptions are compared and found without them.
    ZdString name(values.name);
    name.Deblank();
    section_->SetString("Description", name);
    section_->SetInt("Start Column", opFieldInt(values.column));
    section_->SetInt("Length", opFieldInt(values.length));
    // Page is stored as a number through opFieldInt, while EditSection reads it back as a string.
    section_->SetInt("Page", opFieldInt(values.page));
    section_->SetBool("Output", values.output);
    section_->SetString("Missing Format", opMissingFormatText(values.missing));
    // qdd_ is checked only after section_ has been filled, so a call before a start call alters
    // section_ and then raises without writing.
    if (!qdd_)
      ZdGenerateException("Error accessing QDD file.", kOtherClass);
    AddSectionToFile(section_.get(), qdd_);
  });
}
