// A respondent's age and sex as the data dictionary defines them: calendar dates and the age rule
// (TorvDate, TAgeDates), age ranges and coded ages (TAgeGroupRanges, TAgeFormat), the age definition that
// gives each record its database age group and age text (TAgeParams), and the sex column (TSex).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ZdString.h"

class TDataLine;
class ZdIniFile;

bool IsLeapYear(int16_t year) noexcept;
// A Gregorian date after 1582 with a month of 1..12 and a day within that month.
bool IsValidDate(int16_t month, int16_t day, int16_t year) noexcept;

// One calendar date; -1 in all three parts until set.
class TorvDate {
public:
  TorvDate() = default;
  TorvDate(const TorvDate& other) = default;
  TorvDate& operator=(const TorvDate& other) = default;
  virtual ~TorvDate() = default;

  // Stores the date when it is valid, else raises "Invalid parameters in SetDate(short, short, short).".
  void SetDate(int16_t month, int16_t day, int16_t year);
  // Completed years from birth to this (questionnaire) date; -1 when this date is not strictly later.
  int16_t GetAgeFromDates(const TorvDate& birth) const;
  // Strictly later: by year, then month, then day.
  bool IsAfter(const TorvDate& other) const noexcept;

  int16_t GetMonth() const noexcept { return month_; }
  int16_t GetDay() const noexcept { return day_; }
  int16_t GetYear() const noexcept { return year_; }

private:
  int16_t month_ = -1;
  int16_t day_ = -1;
  int16_t year_ = -1;
};

// Layout of a date field: "YMD", "DMY", "MDY" (8 characters), "MY", "YM" (6) and "Y" (4).
enum class DateFmt : uint8_t { YMD = 0, DMY = 1, MDY = 2, MY = 3, YM = 4, Y = 5 };

// The two date columns of a record from which age is calculated, with the questionnaire date to use when
// the record's own is unreadable.
class TAgeDates {
public:
  // Raises when the default questionnaire date is no valid date in the questionnaire format.
  TAgeDates(DateFmt birthFormat, DateFmt questionnaireFormat, const ZdString& sTodayDefault);
  TAgeDates(const TAgeDates& other) = default;
  TAgeDates& operator=(const TAgeDates& other) = default;
  virtual ~TAgeDates() = default;

  // The format named by text (exact, upper case) and its field length; anything else raises
  // orvINIException "Invalid date format in QDD File".
  static DateFmt GetFormat(const ZdString& text, int16_t& length);
  // The field length of a format; raises "Invalid date format." outside 0..5.
  static int16_t GetFormatLength(DateFmt format);
  // Reads a date field, imputing an unreadable month (1 July) or day (the 15th); true when that gives a
  // valid date, which is then stored. A text that is not the format's length raises.
  static bool SetDate(TorvDate& date, DateFmt format, const ZdString& text);
  static bool SetDate(TorvDate& date, DateFmt format, const char* text, uint32_t length);

  // Age in completed years; -1 when the birth date is unreadable or not before the questionnaire date.
  // An unreadable questionnaire date is replaced by the default one.
  int16_t GetAgeFromDates(const ZdString& questionnaireText, const ZdString& birthText) const;
  int16_t GetAgeFromDates(const char* questionnaireText, const char* birthText) const;

  DateFmt GetBirthFormat() const noexcept { return birthFormat_; }
  DateFmt GetQuestionnaireFormat() const noexcept { return questionnaireFormat_; }
  const TorvDate& GetDefaultDate() const noexcept { return defaultDate_; }

private:
  DateFmt birthFormat_;
  DateFmt questionnaireFormat_;
  TorvDate defaultDate_;
};

// The [Age Groups] ranges in years, inclusive, in ascending order and never overlapping; a range's
// position is its database age group.
class TAgeGroupRanges {
public:
  struct Range {
    int16_t low;
    int16_t high;
  };

  TAgeGroupRanges() = default;
  virtual ~TAgeGroupRanges() = default;

  void LoadAgeGroups(ZdIniFile* qdd);
  // Inserts in order; a range overlapping a stored one raises "Age group ranges defined in QDD file overlap.".
  void AddRange(int16_t low, int16_t high);
  // Where [low, high] goes in the order, -1 when it overlaps a stored range.
  int16_t GetNewIndex(int16_t low, int16_t high) const noexcept;
  // The group whose range holds the age, -1 for none (and for the unknown age -1).
  int16_t GetAgeGroup(int16_t age) const noexcept;

  int16_t GetDefaultAgeGroup() const noexcept { return defaultAgeGroup_; }
  int32_t GetNumRanges() const noexcept { return static_cast<int32_t>(ranges_.size()); }
  const Range& GetRange(int32_t index) const;

private:
  std::vector<Range> ranges_;
  int16_t defaultAgeGroup_ = -1;
};

// A coded age: response code i selects age group i and the age text i.
class TAgeFormat {
public:
  TAgeFormat() = default;
  virtual ~TAgeFormat() = default;

  void AddFormat(int16_t ageGroup, const char* text);
  // -1 for a code without a format (missing and error codes included).
  int16_t GetAgeGroup(int16_t code) const noexcept;
  // Raises "Invalid age format index." for a code without a format.
  const char* GetAgeText(int16_t code) const;
  int16_t GetNumFormats() const noexcept { return static_cast<int16_t>(ageGroups_.size()); }

private:
  std::vector<int16_t> ageGroups_;
  std::vector<ZdString> ageTexts_;
};

// The dictionary's age definition: calculated from two dates, coded, given in years, or none.
class TAgeParams {
public:
  enum Definition : uint8_t { NotLoaded = 0, Calculated = 1, Formatted = 2, Specified = 3, None = 4 };

  TAgeParams();
  TAgeParams(const TAgeParams&) = delete;
  TAgeParams& operator=(const TAgeParams&) = delete;
  virtual ~TAgeParams();

  // Reads [Age Groups], [Age] and, for calculated ages, [Today's Date] and [Birth Date].
  void LoadAgeVars(ZdIniFile* qdd, int16_t recordLength);

  // The record's database age group; an unknown age gives the default age group.
  int16_t GetAgeGroup(const TDataLine& record) const;
  // The record's age for the outputs: years in decimal, a coded age's text, or "." when unknown.
  ZdString& GetAgeText(ZdString& out, const TDataLine& record) const;

  Definition GetDefinition() const noexcept { return definition_; }
  int16_t GetAgeColumn() const noexcept { return ageColumn_; }
  int16_t GetBirthStart() const noexcept { return birthStart_; }
  int16_t GetBirthEnd() const noexcept { return birthEnd_; }
  int16_t GetTodayStart() const noexcept { return todayStart_; }
  int16_t GetTodayEnd() const noexcept { return todayEnd_; }
  const TAgeDates* GetDates() const noexcept { return dates_.get(); }
  const TAgeFormat* GetFormats() const noexcept { return formats_.get(); }
  const TAgeGroupRanges& GetRanges() const noexcept { return *ranges_; }

private:
  void LoadAgeSpecVars(ZdIniFile* qdd, int16_t recordLength);
  void LoadAgeFormatVars(ZdIniFile* qdd, int16_t recordLength);
  void LoadAgeDateVars(ZdIniFile* qdd, int16_t recordLength);
  // The age in years from the record, -1 when unknown (calculated and specified definitions).
  int16_t GetAge(const TDataLine& record) const;

  int16_t ageColumn_ = 0;
  int16_t birthStart_ = 0;
  int16_t birthEnd_ = 0;
  int16_t todayStart_ = 0;
  int16_t todayEnd_ = 0;
  std::unique_ptr<TAgeDates> dates_;
  Definition definition_ = NotLoaded;
  std::unique_ptr<TAgeFormat> formats_;
  std::unique_ptr<TAgeGroupRanges> ranges_;
};

// The sex column: 0 male, 1 female, else the default sex.
class TSex {
public:
  TSex() = default;
  virtual ~TSex() = default;

  void Set(int16_t column, char maleCode, char femaleCode, int16_t defaultSex) noexcept;
  // The default sex when the record holds no sex column or its code is neither; codes compare exactly.
  int16_t GetSex(const TDataLine& record) const;

  int16_t GetColumn() const noexcept { return column_; }
  int16_t GetDefaultSex() const noexcept { return defaultSex_; }
  char GetFemaleCode() const noexcept { return femaleCode_; }
  char GetMaleCode() const noexcept { return maleCode_; }

private:
  int16_t column_ = 0;
  int16_t defaultSex_ = -1;
  char femaleCode_ = '1';
  char maleCode_ = '0';
};
