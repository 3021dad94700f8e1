// How a questionnaire gives the respondent's age, without a window: the [Age] section read into the age
// dialog's values, the checks of its OK with the record columns they claim or give back, the section
// written from the values, and the response codes of the coded age ranges.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ZdString.h"
#include "opGenFormat.h"

class ZdIniFile;
class ZdIniSection;

// The ways the dialog offers: not asked (or calculated from the dates), a two-digit number of years, or a
// one-character code chosen from a list of age ranges.
enum class opAgeWay : uint8_t { NotAsked, Years, Formatted };

// One coded age range as the list shows it: its response code, its questionnaire text and the foods
// database's age group it stands for.
struct TAgeRange {
  ZdString code;
  ZdString text;
  ZdString group;
};

// What the age dialog shows.
struct TAgeValues {
  opAgeWay way = opAgeWay::NotAsked;
  ZdString yearsColumn;   // "It is coded starting in column:"
  ZdString formatColumn;  // "Age is coded in column:"
  std::vector<TAgeRange> ranges;
};

// The age of one scratch dictionary being edited.
class TAgeEdit {
public:
  TAgeEdit();
  ~TAgeEdit();
  TAgeEdit(const TAgeEdit&) = delete;
  TAgeEdit& operator=(const TAgeEdit&) = delete;

  // A new age in the scratch dictionary: no field loaded. A null dictionary raises "Invalid call to set file".
  TAgeValues SetFile(ZdIniFile* qdd);
  // An existing age: the values of its section (a copy is kept), whose field keeps its start column here.
  // The section has been taken out of the scratch dictionary by the opener. A null dictionary raises
  // "Error calling LoadAge".
  TAgeValues LoadAge(const ZdIniSection* section, ZdIniFile* qdd);
  // No dictionary and no field loaded.
  void Clear();

  ZdIniFile* GetFile() const { return qdd_; }
  int16_t GetLoadedStart() const { return loadedStart_; }
  int16_t GetLoadedLength() const { return loadedLength_; }
  const ZdIniSection& GetLoadedSection() const { return *loaded_; }

  // Whether a column field takes input: only for a new age field of its way.
  bool YearsColumnEnabled(opAgeWay way) const { return loadedStart_ == 0 && way == opAgeWay::Years; }
  bool FormatColumnEnabled(opAgeWay way) const { return loadedStart_ == 0 && way == opAgeWay::Formatted; }
  // After a change of way: a loaded field's column shows in the field of the way chosen, the other is
  // emptied.
  void FollowWay(TAgeValues& values) const;

  // The response code of a range added after rows ranges: the start code of [Line Format] plus rows. False,
  // with the box's refusal, when the start code allows no further code. Without a dictionary it raises
  // "Error in pbAddClick - QDD file not set.".
  bool NextRangeCode(size_t rows, char& code, opRefusal& refusal) const;
  // Gives every range the code the analysis reads for it: the start code plus its position.
  void Recode(std::vector<TAgeRange>& ranges) const;

  // The checks of OK, then the record columns settled (claimed through CheckNewColumn, given back through
  // CheckRemoveColumns; Cancel in either keeps the dialog open). False, after a box has said why, when OK
  // may not close the dialog. Without a dictionary it raises "Error calling CheckForm".
  bool CheckForm(const TAgeValues& values);
  // Writes [Age] of the scratch dictionary from the values. Without a dictionary it raises
  // "Error calling SaveChanges".
  void SaveChanges(const TAgeValues& values);

private:
  ZdIniFile* qdd_ = nullptr;
  int16_t loadedStart_ = 0;
  int16_t loadedLength_ = 0;
  std::unique_ptr<ZdIniSection> loaded_;
};

// The range dialog's check of a range's text and age group against the foods database's number of age
// groups. False with the refusal to show; a database without age groups raises "Error in Foods Database
// file.".
bool opCheckAgeRange(const char* text, const char* group, int16_t ageGroups, opRefusal& refusal);
