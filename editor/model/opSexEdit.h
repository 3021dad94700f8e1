// The respondent's sex without a window: the [Sex] section as the Sex variable's dialog shows and writes
// it (asked or not, its column, codes and default), with the checks of its OK and the column it claims or
// gives back; and the default alone, as Settings > Sex sets it for the foods database in use.
#pragma once

#include <cstdint>
#include <memory>

#include "ZdString.h"

class TVerify;
class ZdIniFile;
class ZdIniSection;

// The set of database values for a record whose answer is missing, or for every record when sex is not
// asked.
enum : int32_t { opSexMale = 0, opSexFemale = 1, opSexBoth = 2, opSexNone = -1 };

// What the Sex dialog shows.
struct TSexValues {
  bool asked = true;
  ZdString page;
  ZdString column;
  ZdString maleCode = "0";
  ZdString femaleCode = "1";
  int32_t defaultSex = opSexMale;
};

// The Sex variable of one scratch dictionary being edited; its section stays in the scratch dictionary.
class TSexEdit {
public:
  TSexEdit();
  ~TSexEdit();
  TSexEdit(const TSexEdit&) = delete;
  TSexEdit& operator=(const TSexEdit&) = delete;

  // A new Sex variable: [Sex] is taken (made when missing) and gets "Description" "Sex" at once; its
  // "Default" is shown.
  TSexValues AddSection(ZdIniFile* qdd);
  // The listed Sex variable, whose column stays where it is. [Sex] without lines raises "Error calling
  // EditSection.  Section does not exist."; a "Default" other than 0, 1 or 2 raises "Invalid value in QDD.".
  TSexValues EditSection(ZdIniFile* qdd);

  bool GetEditMode() const { return editMode_; }
  ZdIniFile* GetFile() const;
  // The column of the section's field as the column field shows it (empty when there is none).
  ZdString StoredColumn() const;
  // The column field takes input while sex is asked, for a new variable only.
  bool ColumnEnabled(bool asked) const { return asked && !editMode_; }

  // The checks of OK: a sex no longer asked offers its column for removal (Cancel keeps the dialog open);
  // an asked one needs a column and two distinct codes that are neither the missing nor the error code of
  // [Line Format], and a new one claims its column. False, after a box has said why, when OK may not close
  // the dialog. Without a column map bound to a dictionary it raises "Error accessing QDD.".
  bool Check(const TSexValues& values);
  // Writes [Sex] from the values. A default that is none of the three raises "No default selected.".
  void SaveChanges(const TSexValues& values);

private:
  ZdIniSection& Section();

  bool editMode_ = false;
  ZdIniSection* section_ = nullptr;
  std::unique_ptr<TVerify> map_;
};

// What the default-sex dialog shows for a foods database: which of the three buttons take input and which
// is selected.
struct TDefSexState {
  bool sexSpecific = false;  // the database has sex-specific values (two or three sex groups)
  bool groupEnabled = true;
  bool maleEnabled = true;
  bool femaleEnabled = true;
  bool bothEnabled = true;
  int32_t selected = opSexMale;  // opSexNone: none
};

// The instruction line of the default-sex dialog.
const char* opDefSexInstructions(bool sexSpecific);
// The state for a database of sexGroups sex groups whose first sex value is firstSex. A database without
// sex-specific values selects its own value (another value than 0, 1, 2 raises "ERROR:  Invalid code in
// Foods Database."); otherwise the stored default is selected where the database has it (a stored value
// outside 0 .. 2 raises "Invalid value for default sex-specific database"). A null dictionary raises
// "Error in parameters".
TDefSexState opDefSexState(ZdIniFile* qdd, int16_t sexGroups, int16_t firstSex);
// The default chosen: 0 with Male, 1 with Female, else 2.
int32_t opDefSexValue(bool male, bool female);
// Writes "Default" into [Sex]; a section it has to make gets "Description" "Sex" and "Is Question" false,
// so that neither the analysis nor the variable list takes it for an asked variable.
void opWriteDefaultSex(ZdIniFile& qdd, int32_t value);
