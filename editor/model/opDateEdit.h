// The questionnaire's two dates without a window: the birth date and the date the questionnaire was
// filled in ("Today's Date"), with their formats, the default date of Today's Date, the checks of the
// date dialog's OK with the record columns they claim or give back, the section written back, and the
// age calculated from the two dates. The current date comes from a clock that tests fix.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "ZdString.h"

class ZdIniFile;
class ZdIniSection;

// A calendar date.
struct TDateParts {
  int32_t year = 0;
  int32_t month = 0;
  int32_t day = 0;
  bool operator==(const TDateParts&) const = default;
};

// The current date: the system's local date unless a test has set a clock.
TDateParts opToday();
using opClock = std::function<TDateParts()>;
// Sets the clock (an empty one puts the system's back) and returns the one set before.
opClock opSetClock(opClock clock);

// One item of the format list: as shown, as stored in "Date Format", and the field's length.
struct TDateFormatRow {
  const char* shown;
  const char* stored;
  int16_t length;
};
inline constexpr int32_t kDateFormatCount = 6;
// The item of the list (0 "YYYYMMDD" .. 5 "YYYY"); another index raises "Invalid ItemIndex to comboFormat".
const TDateFormatRow& opDateFormatRow(int32_t index);
// The item of a stored "Date Format", compared exactly; -1 for none of the six.
int32_t opDateFormatIndex(const char* stored);
// The stored form of a shown format: trimmed, "MM" as "M", "DD" as "D", "YYYY" as "Y". An empty text
// raises "Error calling GetFormatValue".
ZdString opGetFormatValue(const char* shown);

// "Default" of Today's Date: the year (4 digits), month and day (2 digits each) in the order of the format.
ZdString opEncodeDateDefault(int32_t index, const TDateParts& date);
// The date a stored "Default" stands for: a format without the day takes the 15th, "Y" takes 15 July. An
// empty text, parts that are not digits or a day that does not exist raise "Invalid default date in Today's
// Date field"; a text shorter than its parts raises "Invalid parameter passed to GetSubstring()".
TDateParts opDecodeDateDefault(int32_t index, const char* text);

// What the date dialog shows.
struct TDateValues {
  int32_t formatIndex = 2;  // "MMDDYYYY", the format of a section without one
  ZdString startColumn;
  TDateParts defaultDate;   // Today's Date only
};

// One date of a scratch dictionary being edited.
class TDateEdit {
public:
  TDateEdit();
  ~TDateEdit();
  TDateEdit(const TDateEdit&) = delete;
  TDateEdit& operator=(const TDateEdit&) = delete;

  // Starts editing "Birth Date" or "Today's Date" of the scratch dictionary: an existing section is taken
  // out of it (and put back by Save). A stored format outside the six raises "Invalid date format in QDD
  // File"; an existing Today's Date without a valid "Default" raises as opDecodeDateDefault does. A new
  // Today's Date shows the current date.
  TDateValues LoadVarInfo(const char* name, ZdIniFile* qdd);
  // No dictionary, an empty working section.
  void Reset();

  ZdIniFile* GetFile() const { return qdd_; }
  const ZdString& GetName() const { return name_; }
  bool IsNew() const { return isNew_; }
  bool IsToday() const { return name_ == "Today's Date"; }
  // The start column takes input for a new date, and for an existing one that has none.
  bool StartColumnEnabled() const { return claimWhole_; }
  // The dialog's instruction line.
  ZdString Instructions() const;
  const ZdIniSection& GetSection() const { return *section_; }

  // The checks of OK and the record columns settled: a new field is claimed whole; a longer format claims
  // the columns after the old end, a shorter one offers those no longer used for removal (Cancel there keeps
  // the dialog open). False, after a box has said why, when OK may not close the dialog.
  bool CheckForm(const TDateValues& values);
  // Writes the working section from the values, appends it to the scratch dictionary and settles the age
  // (CheckModifyAge). Without a dictionary it raises "Invalid call to TformOPDate, QDD file not set.".
  void Save(const TDateValues& values);

private:
  ZdIniFile* qdd_ = nullptr;
  ZdString name_;
  bool isNew_ = true;
  bool claimWhole_ = true;
  int16_t oldLength_ = 0;
  std::unique_ptr<ZdIniSection> section_;
};

// When the dictionary holds both date sections, an age that is not asked is calculated from them: [Age] is
// created ("Description", "Definition" "Calculate from Dates") when missing, and a "Definition" of "None"
// (also when missing) becomes "Calculate from Dates".
void CheckModifyAge(ZdIniFile& qdd);
