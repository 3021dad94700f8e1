/*
 * Implements the Sex variable's dialog model and the default-sex dialog's logic. A TSexEdit must
 * first be bound by AddSection or EditSection. That call loads the column map from the scratch
 * dictionary and keeps a pointer to its [Sex] section. Check then tests the dialog's values
 * against the map and the dictionary's missing and error codes, and SaveChanges writes them into
 * that same section. The free functions at the end work straight on a dictionary. They derive the
 * default-sex dialog's buttons from the foods database's sex groups and write "Default" alone.
 */
#include "opSexEdit.h"

#include "ZdException.h"
#include "ZdIniFile.h"
#include "opFieldValues.h"
#include "opGenFormat.h"
#include "opUtil.h"
#include "opVerify.h"

namespace {

// Unit names passed to ZdTraced and ZdGenerateException: the first for the Sex variable's dialog,
// the second for the default-sex functions.
const char kClass[] = "TformSex";
const char kDefClass[] = "TformDefSex";
const char kSex[] = "Sex";

}  // namespace

// The column map exists from construction but is bound to a dictionary only by AddSection or
// EditSection.
TSexEdit::TSexEdit() : map_(std::make_unique<TVerify>()) {}

TSexEdit::~TSexEdit() = default;

ZdIniFile* TSexEdit::GetFile() const { return map_->GetDictionary(); }

ZdString TSexEdit::StoredColumn() const {
  ZdString column;
  // No section, or a column of 0 or less, gives an empty text; a stored 12 gives "12".
  const int32_t stored = section_ ? section_->GetInt("Start Column", 0) : 0;
  if (stored > 0)
    column << static_cast<int>(stored);
  return column;
}

ZdIniSection& TSexEdit::Section() {
  // Check and SaveChanges both need a section bound by AddSection or EditSection and a map that
  // has a dictionary.
  if (!section_ || !map_->GetDictionary())
    ZdGenerateException("Error accessing QDD.", kClass);
  return *section_;
}

TSexValues TSexEdit::AddSection(ZdIniFile* qdd) {
  return ZdTraced("AddSection()", kClass, [&] {
    if (!qdd)
      ZdGenerateException("Error calling AddSection.", kClass);
    editMode_ = false;
    // Cleared before the map loads, so a failing load leaves no section of an earlier dictionary
    // bound.
    section_ = nullptr;
    map_->LoadFromFile(qdd);
    section_ = qdd->GetSection(kSex);
    section_->SetString("Description", kSex);
    TSexValues values;
    const int32_t stored = section_->GetInt("Default", opSexMale);
    // A stored default outside 0 .. 2 shows Male here, where EditSection raises instead; for
    // example, a stored 5 shows Male.
    values.defaultSex = stored >= opSexMale && stored <= opSexBoth ? stored : opSexMale;
    return values;
  });
}

TSexValues TSexEdit::EditSection(ZdIniFile* qdd) {
  return ZdTraced("EditSection()", kClass, [&] {
    editMode_ = true;
    section_ = nullptr;
    // section_ stays null until the map has loaded, so any failure here leaves nothing bound.
    ZdIniSection* section = qdd ? FindSection(*qdd, kSex) : nullptr;
    if (!section || section->GetNumLines() == 0)
      ZdGenerateException("Error calling EditSection.  Section does not exist.", kClass);
    map_->LoadFromFile(qdd);
    section_ = section;
    TSexValues values;
    const int32_t column = section->GetInt("Start Column", 0);
    // A missing or zero "Start Column" means sex is not asked.
    values.asked = column > 0;
    if (column > 0)
      values.column << static_cast<int>(column);
    const int32_t page = section->GetInt("Page", 0);
    if (page > 0)
      values.page << static_cast<int>(page);
    values.maleCode = section->GetString("Male Code", "");
    values.femaleCode = section->GetString("Female Code", "");
    values.defaultSex = section->GetInt("Default", opSexMale);
    if (values.defaultSex < opSexMale || values.defaultSex > opSexBoth)
      ZdGenerateException("Invalid value in QDD.", kClass);
    return values;
  });
}

bool TSexEdit::Check(const TSexValues& values) {
  return ZdTraced("pbOKClick()", kClass, [&]() -> bool {
    ZdIniSection& section = Section();
    ZdIniFile& qdd = *map_->GetDictionary();
    // The codes the analysis reads, its defaults where the keys are missing.
    const TGenFormatCodes codes = opReadGenFormats(qdd);
    // Only the first character of each code is compared, with "M" and "E" when the code is empty;
    // a missing code "MX" compares as "M".
    const ZdString missing(codes.missing.IsEmpty() ? "M" : ZdString(codes.missing.GetCString()[0]));
    const ZdString error(codes.error.IsEmpty() ? "E" : ZdString(codes.error.GetCString()[0]));
    if (!values.asked) {
      // The column is free while it is offered; the section keeps it until the changes are saved.
      const int32_t column = section.GetInt("Start Column", 0);
      if (column <= 0)
        return true;
      section.SetInt("Start Column", 0);
      int answer = opAnswerNo;
      // The column is restored on a throw as well, so a failed check leaves the section as it was
      // loaded.
      try {
        // A column beyond the int16 range is clamped; 40000 is checked as 32767.
        answer = CheckRemoveColumns(map_.get(), static_cast<int16_t>(column > INT16_MAX ? INT16_MAX : column), 1, nullptr);
      } catch (...) {
        section.SetInt("Start Column", column);
        throw;
      }
      section.SetInt("Start Column", column);
      // Only Cancel keeps the dialog open; either other answer lets OK close it.
      return answer != opAnswerCancel;
    }
    const int16_t column = opFieldColumn(values.column);
    ZdString male(values.maleCode);
    ZdString female(values.femaleCode);
    if (column == 0) {
      opRefuse("Please specify the column in the data file in which gender is coded.",
               "Error: Data Column Not Specified");
      return false;
    }
    // Deblanked on a copy: a code of blanks counts as empty, while the code kept and compared
    // below stays as typed.
    if (ZdString(male).Deblank().IsEmpty()) {
      opRefuse("Please specify the character used to code MALE.", "Error: Male code not specified");
      return false;
    }
    if (ZdString(female).Deblank().IsEmpty()) {
      opRefuse("Please specify the character used to code FEMALE.", "Error: Female code not specified");
      return false;
    }
    if (male == female) {
      opRefuse("You can not use the same character to code both male and female.", "Error: Codes are not unique");
      return false;
    }
    if (male == missing || male == error || female == missing || female == error) {
      ZdString text;
      text << "This Data Dictionary uses " << missing << " to code missing data and " << error
           << " to code scanning errors.  "
           << "You cannot use either of these characters as the code for male or the code for female.";
      opRefuse(text, "Error: Codes for this field can not be the same as missing or error");
      return false;
    }
    // Only a new asked variable claims its column; an edited one keeps the column it already has.
    if (ColumnEnabled(true))
      return CheckNewColumn(map_.get(), column, ctStartColumn, "code for sex", 1, nullptr);
    return true;
  });
}

void TSexEdit::SaveChanges(const TSexValues& values) {
  ZdTraced("SaveChanges()", kClass, [&] {
    ZdIniSection& section = Section();
    if (values.defaultSex < opSexMale || values.defaultSex > opSexBoth)
      ZdGenerateException("No default selected.", kClass);
    if (!values.asked) {
      // A sex not asked loses the keys of an asked variable, but the section stays because it
      // holds "Default".
      section.SetBool("Is Question", false);
      for (const char* key : {"Description", "Page", "Male Code", "Female Code", "Start Column"})
        section.RemoveLine(key);
    } else {
      section.SetBool("Is Question", true);
      section.SetString("Description", kSex);
      section.SetInt("Page", opFieldInt(values.page));
      section.SetString("Male Code", values.maleCode);
      section.SetString("Female Code", values.femaleCode);
      section.SetInt("Start Column", opFieldInt(values.column));
    }
    // "Default" is written whether or not sex is asked.
    section.SetInt("Default", values.defaultSex);
  });
}

// ----------------------------------------------------------------------------------------- default sex

const char* opDefSexInstructions(bool sexSpecific) {
  return sexSpecific
             ? "The Foods Database being used with this questionnaire has sex-specific values.  The set of values used "
               "for each respondent is based on the response to the question, \"Are you male or female?\".   That "
               "response is coded in the \"Sex\" variable."
             : "The Foods Database being used with this questionnaire does not have sex-specific values.  ";
}

TDefSexState opDefSexState(ZdIniFile* qdd, int16_t sexGroups, int16_t firstSex) {
  return ZdTraced("TformDefSex()", kDefClass, [&] {
    if (!qdd)
      ZdGenerateException("Error in parameters", kDefClass);
    TDefSexState state;
    // Fewer than two groups means the database has no sex-specific values, so only its own button
    // takes input and is selected; firstSex 1 enables Female alone.
    if (sexGroups < 2) {
      // SetDatabaseSex: only the database's own value can be used.
      if (firstSex < opSexMale || firstSex > opSexBoth)
        ZdGenerateException("ERROR:  Invalid code in Foods Database.", kDefClass);
      state.sexSpecific = false;
      state.groupEnabled = false;
      state.maleEnabled = firstSex == opSexMale;
      state.femaleEnabled = firstSex == opSexFemale;
      state.bothEnabled = firstSex == opSexBoth;
      state.selected = firstSex;
      return state;
    }
    state.sexSpecific = true;
    // Both is offered only by a database with three sex groups.
    state.bothEnabled = sexGroups >= 3;
    // LoadDefault.
    const ZdIniSection* sex = FindSection(*qdd, kSex);
    const int32_t stored = sex ? sex->GetInt("Default", opSexMale) : opSexMale;
    if (stored < opSexMale || stored > opSexBoth)
      ZdGenerateException("Invalid value for default sex-specific database", kDefClass);
    state.selected = opSexMale;
    // A stored Both on a two-group database falls back to Male: sexGroups 2 with a stored 2
    // selects 0.
    if (stored == opSexFemale || (stored == opSexBoth && sexGroups >= 3))
      state.selected = stored;
    return state;
  });
}

// Male wins when both flags are set; neither flag gives Both.
int32_t opDefSexValue(bool male, bool female) { return male ? opSexMale : female ? opSexFemale : opSexBoth; }

void opWriteDefaultSex(ZdIniFile& qdd, int32_t value) {
  ZdTraced("pbOKClick()", kDefClass, [&] {
    ZdIniSection* section = qdd.GetSection(kSex);
    // A section without lines was just made by GetSection, so it gets the keys that mark it as a
    // Sex variable that is not asked.
    if (section->GetNumLines() == 0) {
      section->SetString("Description", kSex);
      section->SetBool("Is Question", false);
    }
    section->SetInt("Default", value);
  });
}
