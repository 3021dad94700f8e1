/*
 * Reads a respondent's age and sex from fixed-column data records as the data dictionary's
 * sections define them. TAgeParams::LoadAgeVars must run first. It loads the age-group ranges and
 * then picks one definition: two date fields parsed into TorvDate values by TAgeDates, a coded
 * column mapped to groups and texts by TAgeFormat, a two-digit age, or none. GetAgeGroup and
 * GetAgeText then read each record through that definition, and fall back to the default age group
 * or "." when the age is unknown. Date fields go through a layout table indexed by DateFmt, which
 * imputes unreadable months and days, and TSex compares a single column against two codes.
 */
#include "orvAgeSex.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "ZdConvert.h"
#include "ZdFormatRange.h"
#include "ZdIniFile.h"
#include "orvDataLine.h"
#include "orvFormats.h"
#include "orvUtil.h"

namespace {

// Class names passed as the source of traces and raised exceptions.
constexpr const char* kDateClass = "TorvDate";
constexpr const char* kDatesClass = "TAgeDates";
constexpr const char* kRangesClass = "TAgeGroupRanges";
constexpr const char* kFormatClass = "TAgeFormat";
constexpr const char* kParamsClass = "TAgeParams";
constexpr const char* kSexClass = "TSex";

// Where year (4 characters), month (2) and day (2) sit in a date field of each format; -1: not there.
struct DateLayout {
  // The exact number of characters a field of this format must have; SetDate raises for any other
  // length.
  int16_t length;
  int16_t year;
  int16_t month;
  int16_t day;
};

// Indexed by the underlying value of DateFmt, so the rows must stay in enum order and match
// kFormatNames. For example, DMY "25121990" reads day "25" at offset 0, month "12" at offset 2 and
// year "1990" at offset 4.
constexpr DateLayout kLayouts[] = {
    {8, 0, 4, 6},    // YMD
    {8, 4, 2, 0},    // DMY
    {8, 4, 0, 2},    // MDY
    {6, 2, 0, -1},   // MY
    {6, 0, 4, -1},   // YM
    {4, 0, -1, -1},  // Y
};

// GetFormat returns the position of the matching name as the DateFmt, so name i must describe the
// layout in row i of kLayouts.
constexpr const char* kFormatNames[] = {"YMD", "DMY", "MDY", "MY", "YM", "Y"};

// A DateFmt cast from a value above 5 raises here instead of indexing past the table.
const DateLayout& LayoutOf(DateFmt format) {
  const auto index = static_cast<uint8_t>(format);
  if (index >= sizeof kLayouts / sizeof kLayouts[0]) ZdGenerateException("Invalid date format.", kDatesClass);
  return kLayouts[index];
}

// A part of a date field: its decimal value when every character is a digit, else 0.
int16_t ReadDatePart(const char* text, int count) noexcept {
  int16_t value = 0;
  for (int i = 0; i < count; ++i) {
    // One non-digit, a blank included, zeroes the whole part. Callers treat that 0 as unreadable:
    // year 0 fails IsValidDate, while month 0 and day 0 are imputed.
    if (!ZdIsDigit(text[i])) return 0;
    value = static_cast<int16_t>(value * 10 + (text[i] - '0'));
  }
  return value;
}

// The record's columns start..end in place, after the checks TDataLine::GetSubStr makes (whose error a
// bad request raises), so that reading an answer copies nothing.
const char* Columns(const TDataLine& record, int16_t start, int16_t end) {
  if (start <= 0 || end < start || end > record.GetLength()) {
    // Called only so that the record's own check raises its error; the next line raises the same
    // message if that call returns.
    record.GetSubStr(start, end);
    ZdGenerateException("Invalid columns specified in request for substring.  Start = %d  End Column = %d",
                        "TDataLine", static_cast<int>(start), static_cast<int>(end));
  }
  // Points into the record's own buffer, so it is valid only while the record is unchanged. The
  // text runs on past end, so callers read only end - start + 1 characters.
  return record.GetLine().GetCString() + (start - 1);
}

// Guards values read as 32 bits before they are narrowed to int16_t.
bool FitsShort(int32_t value) noexcept { return value >= INT16_MIN && value <= INT16_MAX; }

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Calendar

bool IsLeapYear(int16_t year) noexcept { return year % 400 == 0 || (year % 4 == 0 && year % 100 != 0); }

// Years up to 1582 are refused. For a leap-year check: February 29 of 1900 fails because 1900 is
// divisible by 100 but not by 400, so its February has 28 days.
bool IsValidDate(int16_t month, int16_t day, int16_t year) noexcept {
  static constexpr int16_t kMonthLength[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || year <= 1582 || day < 1) return false;
  const int16_t last = (month == 2 && IsLeapYear(year)) ? int16_t{29} : kMonthLength[month - 1];
  return day <= last;
}

// ---------------------------------------------------------------------------------------------------
// TorvDate

void TorvDate::SetDate(int16_t month, int16_t day, int16_t year) {
  // Validates before storing any part, so a failed call leaves the previous date intact.
  ZdTraced("SetDate()", kDateClass, [&] {
    if (!IsValidDate(month, day, year)) {
      ZdGenerateException("Invalid parameters in SetDate(short, short, short).", kDateClass);
    }
    month_ = month;
    day_ = day;
    year_ = year;
  });
}

// Takes the difference of the years, then subtracts one if the questionnaire's month and day come
// before the birth's. Example: years 30 apart, same month, questionnaire day 14 and birth day 15
// give 29.
int16_t TorvDate::GetAgeFromDates(const TorvDate& birth) const {
  return ZdTraced("GetAgeFromDates()", kDateClass, [&]() -> int16_t {
    // Year -1 marks a default-constructed date that was never set.
    if (year_ == -1 || birth.year_ == -1) {
      ZdGenerateException("Uninitialized dates used to calculate age.", kDateClass);
    }
    // IsAfter is strict, so a birth on the questionnaire day itself also gives -1.
    if (!IsAfter(birth)) return -1;
    auto age = static_cast<int16_t>(year_ - birth.year_);
    // After IsAfter the year difference is at least 0; 0 means an earlier birth in the same year
    // and must skip the birthday step, which would give -1.
    if (age <= 0) return age;
    // The birthday of the questionnaire's year is still to come.
    if (month_ == birth.month_ ? day_ < birth.day_ : month_ < birth.month_) --age;
    return age;
  });
}

// Compares year, then month, then day; equal dates return false.
bool TorvDate::IsAfter(const TorvDate& other) const noexcept {
  if (year_ != other.year_) return year_ > other.year_;
  if (month_ != other.month_) return month_ > other.month_;
  return day_ > other.day_;
}

// ---------------------------------------------------------------------------------------------------
// TAgeDates

TAgeDates::TAgeDates(DateFmt birthFormat, DateFmt questionnaireFormat, const ZdString& sTodayDefault)
    : birthFormat_(birthFormat), questionnaireFormat_(questionnaireFormat) {
  // The default is parsed in the questionnaire format. One of the wrong length raises inside
  // SetDate, and one of the right length that is no valid date raises here.
  ZdTraced("TAgeDates(DateFmt, DateFmt, ZdString)", kDatesClass, [&] {
    if (!SetDate(defaultDate_, questionnaireFormat_, sTodayDefault)) {
      ZdGenerateException("Error in TAgeDates constructor - invalid parameter for sTodayDefault", kDatesClass);
    }
  });
}

// Compares text exactly against each name in turn; the matching position becomes the DateFmt.
DateFmt TAgeDates::GetFormat(const ZdString& text, int16_t& length) {
  return ZdTraced("GetFormat()", kDatesClass, [&]() -> DateFmt {
    for (uint8_t i = 0; i < sizeof kFormatNames / sizeof kFormatNames[0]; ++i) {
      if (text == kFormatNames[i]) {
        length = kLayouts[i].length;
        return static_cast<DateFmt>(i);
      }
    }
    ThrowINIException("Invalid date format in QDD File", kDatesClass);
  });
}

int16_t TAgeDates::GetFormatLength(DateFmt format) {
  return ZdTraced("GetFormatLength()", kDatesClass, [&] { return LayoutOf(format).length; });
}

bool TAgeDates::SetDate(TorvDate& date, DateFmt format, const ZdString& text) {
  return SetDate(date, format, text.GetCString(), text.GetLength());
}

bool TAgeDates::SetDate(TorvDate& date, DateFmt format, const char* text, uint32_t length) {
  return ZdTraced("SetDate()", kDatesClass, [&] {
    const DateLayout& layout = LayoutOf(format);
    if (length != static_cast<uint32_t>(layout.length)) {
      ZdGenerateException("Invalid string length for a date in SetDate.", kDatesClass);
    }
    int16_t month = 1;
    int16_t day = 1;
    const int16_t year = ReadDatePart(text + layout.year, 4);
    if (layout.month >= 0) month = ReadDatePart(text + layout.month, 2);
    if (layout.day >= 0) day = ReadDatePart(text + layout.day, 2);

    // An unreadable month puts the date in the middle of the year, an unreadable day in the middle of
    // the month, so that the age is off by at most half a unit.
    if (month < 1 || month > 12) {
      month = 7;
      day = 1;
    } else {
      // Day 0 (unreadable) or 32 and above is imputed as the 15th.
      if (day <= 0 || day >= 32) day = 15;
      // Checks the day against the month in the leap year 2000, so April 31 and February 30 become
      // the 15th while February 29 passes on to the next check.
      if (!IsValidDate(month, day, 2000)) day = 15;
      if (month == 2 && day == 29 && !IsLeapYear(year)) day = 15;
    }
    // Only the year can still fail here: 0 when unreadable, or any year up to 1582.
    if (!IsValidDate(month, day, year)) return false;
    date.SetDate(month, day, year);
    return true;
  });
}

// Only the questionnaire date falls back to the default; an unreadable birth date makes the age
// unknown.
int16_t TAgeDates::GetAgeFromDates(const ZdString& questionnaireText, const ZdString& birthText) const {
  return ZdTraced("GetAgeFromDates()", kDatesClass, [&]() -> int16_t {
    TorvDate questionnaire;
    if (!SetDate(questionnaire, questionnaireFormat_, questionnaireText)) questionnaire = defaultDate_;
    TorvDate birth;
    if (!SetDate(birth, birthFormat_, birthText)) return -1;
    return questionnaire.GetAgeFromDates(birth);
  });
}

// Reads exactly each format's length from the pointers, so the caller must supply that many
// characters. GetAge's column spans have that width by the way LoadAgeDateVars computes them.
int16_t TAgeDates::GetAgeFromDates(const char* questionnaireText, const char* birthText) const {
  return ZdTraced("GetAgeFromDates()", kDatesClass, [&]() -> int16_t {
    TorvDate questionnaire;
    if (!SetDate(questionnaire, questionnaireFormat_, questionnaireText,
                 static_cast<uint32_t>(LayoutOf(questionnaireFormat_).length))) {
      questionnaire = defaultDate_;
    }
    TorvDate birth;
    if (!SetDate(birth, birthFormat_, birthText, static_cast<uint32_t>(LayoutOf(birthFormat_).length))) return -1;
    return questionnaire.GetAgeFromDates(birth);
  });
}

// ---------------------------------------------------------------------------------------------------
// TAgeGroupRanges

void TAgeGroupRanges::LoadAgeGroups(ZdIniFile* qdd) {
  // Clears earlier ranges and the default first, so a reload starts empty.
  orvTraced("LoadAgeGroups", kRangesClass, [&] {
    if (!qdd) ZdGenerateException("Invalid call to LoadAgeGroups", kRangesClass);
    ranges_.clear();
    defaultAgeGroup_ = -1;
    const ZdIniSection* section = qdd->GetSection("Age Groups");
    if (section->GetNumLines() == 0) ThrowINIException("Age group definitions missing from QDD file.", kRangesClass);

    // A missing count reads 0 and loads no ranges, which passes; only the default group is
    // required.
    const int32_t count = GetQddShort(*section, "Number of Age Groups", 0);
    const int32_t defaultGroup = GetQddShort(*section, "Default Age Group", -1);
    // -1 is both the value for a missing key and a refused value.
    if (defaultGroup == -1 || !FitsShort(defaultGroup)) {
      ThrowINIException("Valid Default Age Group required.", kRangesClass);
    }
    defaultAgeGroup_ = static_cast<int16_t>(defaultGroup);

    ZdFormatLine line;
    for (int32_t i = 0; i < count; ++i) {
      // These keys are numbered from i = 0, while LoadAgeFormatVars numbers its keys from 1.
      const NumberedKey key("Age", i);
      bool parsed = true;
      // A line that fails to parse is reported as the same INI error as one with no range.
      try {
        line.SetValue(section->GetString(key.c_str(), ""), 'S');
      } catch (ZdException&) {
        parsed = false;
      }
      if (!parsed || line.GetNumRanges() < 1) ThrowINIException("Invalid age range in QDD file.", kRangesClass);

      // Only the first range counts; an end written open ("20-<30") is the year before it.
      const ZdFormatRange* range = line.GetRange(0);
      int16_t low = 0;
      int16_t high = 0;
      range->GetLow(&low, 'S');
      range->GetHigh(&high, 'S');
      int32_t first = low;
      // Kind 0 is a single value, so both ends are low. Kinds 3 and 4 drop the low end and kinds 2
      // and 4 drop the high end: a kind-2 range with low 20 and high 30 loads as 20..29.
      int32_t last = range->GetKind() == 0 ? low : high;
      if (range->GetKind() == 3 || range->GetKind() == 4) ++first;
      if (range->GetKind() == 2 || range->GetKind() == 4) --last;
      // Every loaded group stays within ages 0..99 and is non-empty.
      if (first < 0 || last >= 100 || first > last) ThrowINIException("Invalid age range in QDD file.", kRangesClass);
      // AddRange inserts in ascending order, so a group number is the range's sorted position, not
      // its order in the file. For example, Age0 = 30-39 and Age1 = 0-29 make 0-29 group 0.
      AddRange(static_cast<int16_t>(first), static_cast<int16_t>(last));
    }
  });
}

void TAgeGroupRanges::AddRange(int16_t low, int16_t high) {
  orvTraced("AddRange", kRangesClass, [&] {
    const int16_t index = GetNewIndex(low, high);
    if (index < 0) ThrowINIException("Age group ranges defined in QDD file overlap.", kRangesClass);
    ranges_.insert(ranges_.begin() + index, Range{low, high});
  });
}

// The overlap test is inclusive at both ends, and the index is the first stored range with a
// greater low. Example: with [0,9] and [20,29] stored, [10,19] returns 1, while [5,12] returns -1.
int16_t TAgeGroupRanges::GetNewIndex(int16_t low, int16_t high) const noexcept {
  int16_t index = static_cast<int16_t>(ranges_.size());
  for (size_t i = 0; i < ranges_.size(); ++i) {
    const Range& range = ranges_[i];
    if (low <= range.high && high >= range.low) return -1;
    // The size test keeps the first such position; later ones would place the range too late.
    if (range.low > low && index == static_cast<int16_t>(ranges_.size())) index = static_cast<int16_t>(i);
  }
  return index;
}

// Scans linearly; ages falling in gaps between ranges also give -1.
int16_t TAgeGroupRanges::GetAgeGroup(int16_t age) const noexcept {
  if (age == -1) return -1;
  for (size_t i = 0; i < ranges_.size(); ++i) {
    if (age >= ranges_[i].low && age <= ranges_[i].high) return static_cast<int16_t>(i);
  }
  return -1;
}

const TAgeGroupRanges::Range& TAgeGroupRanges::GetRange(int32_t index) const {
  return ZdTraced("GetRange()", kRangesClass, [&]() -> const Range& {
    if (index < 0 || index >= GetNumRanges()) {
      ZdGenerateException("Invalid age group %d, (current range is 0 - %d)", kRangesClass, static_cast<int>(index),
                          static_cast<int>(GetNumRanges() - 1));
    }
    return ranges_[static_cast<size_t>(index)];
  });
}

// ---------------------------------------------------------------------------------------------------
// TAgeFormat

void TAgeFormat::AddFormat(int16_t ageGroup, const char* text) {
  // The two vectors grow together, so code i selects entry i of each. A null text is stored as
  // empty.
  ZdTraced("AddFormat()", kFormatClass, [&] {
    ageGroups_.push_back(ageGroup);
    ageTexts_.emplace_back(text ? text : "");
  });
}

int16_t TAgeFormat::GetAgeGroup(int16_t code) const noexcept {
  // Negative codes and codes past the last format both give -1, which callers turn into the
  // default group.
  if (code < 0 || code >= GetNumFormats()) return -1;
  return ageGroups_[static_cast<size_t>(code)];
}

const char* TAgeFormat::GetAgeText(int16_t code) const {
  return ZdTraced("GetAgeText()", kFormatClass, [&]() -> const char* {
    if (code < 0 || code >= GetNumFormats()) ZdGenerateException("Invalid age format index.", kFormatClass);
    return ageTexts_[static_cast<size_t>(code)].GetCString();
  });
}

// ---------------------------------------------------------------------------------------------------
// TAgeParams

TAgeParams::TAgeParams() : ranges_(std::make_unique<TAgeGroupRanges>()) {}

TAgeParams::~TAgeParams() = default;

// Resets every field before reading so nothing from a previous load remains. Age groups are loaded
// for every definition, so [Age Groups] is required even when the definition is none.
void TAgeParams::LoadAgeVars(ZdIniFile* qdd, int16_t recordLength) {
  orvTracedSection("LoadAgeVars", kParamsClass, "Age", [&] {
    if (!qdd) ZdGenerateException("Invalid call to LoadAgeVars", kParamsClass);
    definition_ = NotLoaded;
    dates_.reset();
    formats_.reset();
    ageColumn_ = birthStart_ = birthEnd_ = todayStart_ = todayEnd_ = 0;

    ranges_->LoadAgeGroups(qdd);

    const ZdIniSection* section = qdd->GetSection("Age");
    if (section->GetNumLines() == 0) ThrowINIException("Age specifications missing from QDD file.", kParamsClass);
    ZdString definition(section->GetString("Definition", ""));
    definition.Deblank();
    definition.ToLower();
    // Matches substrings of the deblanked, lower-cased text in this order, and the first match
    // wins: a text holding both "calculate" and "none" is Calculated.
    if (definition.Find("calculate") >= 0) {
      LoadAgeDateVars(qdd, recordLength);
    } else if (definition.Find("specified") >= 0) {
      LoadAgeSpecVars(qdd, recordLength);
    } else if (definition.Find("formatted") >= 0) {
      LoadAgeFormatVars(qdd, recordLength);
    } else if (definition.Find("none") >= 0) {
      definition_ = None;
    } else {
      ThrowINIException("Invalid Age Format in QDD File", kParamsClass);
    }
  });
}

void TAgeParams::LoadAgeSpecVars(ZdIniFile* qdd, int16_t recordLength) {
  orvTraced("LoadAgeSpecVars", kParamsClass, [&] {
    const int32_t column = GetQddShort(*qdd->GetSection("Age"), "Start Column", 0);
    // The age takes two columns.
    if (column <= 0 || column >= recordLength) {
      ThrowINIException("Invalid Column Specified for Age in QDD File", kParamsClass);
    }
    ageColumn_ = static_cast<int16_t>(column);
    definition_ = Specified;
  });
}

void TAgeParams::LoadAgeFormatVars(ZdIniFile* qdd, int16_t recordLength) {
  orvTraced("LoadAgeFormatVars", kParamsClass, [&] {
    const ZdIniSection* section = qdd->GetSection("Age");
    const int32_t column = GetQddShort(*section, "Start Column", 0);
    // A formatted age reads a single column, so the last column of the record is allowed.
    if (column < 1 || column > recordLength) {
      ThrowINIException("Invalid Column Specified for Age in QDD File", kParamsClass);
    }
    const int32_t count = GetQddShort(*section, "Number of Age Formats", 0);
    if (count < 1) ThrowINIException("No formats specified for age in QDD File", kParamsClass);
    ageColumn_ = static_cast<int16_t>(column);
    definition_ = Formatted;

    auto formats = std::make_unique<TAgeFormat>();
    for (int32_t i = 0; i < count; ++i) {
      // Group and text keys are numbered from 1, with the same number for each format.
      const int32_t group = GetQddShort(*section, NumberedKey("Age Group", i + 1).c_str(), -1);
      if (group == -1 || !FitsShort(group)) {
        const std::string message = "Age format #" + std::to_string(i) + " is incomplete or invalid.";
        ThrowINIException(message.c_str(), kParamsClass);
      }
      formats->AddFormat(static_cast<int16_t>(group), section->GetString(NumberedKey("Text", i + 1).c_str(), ""));
    }
    formats_ = std::move(formats);
  });
}

void TAgeParams::LoadAgeDateVars(ZdIniFile* qdd, int16_t recordLength) {
  orvTraced("LoadAgeDateVars", kParamsClass, [&] {
    // One date section: its format, its default text and its columns.
    auto readDate = [&](const char* sectionName, const char* missingMessage, DateFmt& format, int32_t& first,
                        int32_t& last, ZdString* defaultText) {
      const ZdIniSection* section = qdd->GetSection(sectionName);
      if (section->GetNumLines() == 0) ThrowINIException(missingMessage, kParamsClass);
      ZdString text(section->GetString("Date Format", ""));
      text.Deblank();
      text.ToUpper();
      int16_t length = 0;
      format = TAgeDates::GetFormat(text, length);
      if (defaultText) {
        *defaultText = section->GetString("Default", "");
        defaultText->Deblank();
      }
      first = GetQddShort(*section, "Start Column", 0);
      // A first column far past any record must not wrap the last one into range.
      last = first > INT16_MAX ? INT32_MAX : first + length - 1;
    };

    DateFmt todayFormat = DateFmt::YMD;
    DateFmt birthFormat = DateFmt::YMD;
    int32_t todayFirst = 0, todayLast = 0, birthFirst = 0, birthLast = 0;
    ZdString todayDefault;
    readDate("Today's Date", "Today's Date specifications missing from QDD file.", todayFormat, todayFirst, todayLast,
             &todayDefault);
    readDate("Birth Date", "Birth Date specifications missing from QDD file.", birthFormat, birthFirst, birthLast,
             nullptr);
    // Columns are checked only to start after 0 and to end within the record length.
    if (todayFirst <= 0 || birthFirst <= 0 || todayLast > recordLength || birthLast > recordLength) {
      ThrowINIException("Invalid file location for age dates.", kParamsClass);
    }
    todayStart_ = static_cast<int16_t>(todayFirst);
    todayEnd_ = static_cast<int16_t>(todayLast);
    birthStart_ = static_cast<int16_t>(birthFirst);
    birthEnd_ = static_cast<int16_t>(birthLast);
    // Raises here when the default questionnaire date is not valid in its format.
    dates_ = std::make_unique<TAgeDates>(birthFormat, todayFormat, todayDefault);
    definition_ = Calculated;
  });
}

// Example: a specified age with "07" in the age column gives 7; " 7" gives -1 because a blank is
// not a digit.
int16_t TAgeParams::GetAge(const TDataLine& record) const {
  if (definition_ == Calculated) {
    const char* today = Columns(record, todayStart_, todayEnd_);
    const char* birth = Columns(record, birthStart_, birthEnd_);
    // Both spans have their format's width, which the char* GetAgeFromDates relies on.
    return dates_->GetAgeFromDates(today, birth);
  }
  const char* age = Columns(record, ageColumn_, static_cast<int16_t>(ageColumn_ + 1));
  if (!ZdIsDigit(age[0]) || !ZdIsDigit(age[1])) return -1;
  return static_cast<int16_t>((age[0] - '0') * 10 + (age[1] - '0'));
}

// Any -1 becomes the default age group, so None always yields it. A definition that was never
// loaded raises.
int16_t TAgeParams::GetAgeGroup(const TDataLine& record) const {
  auto body = [&]() -> int16_t {
    int16_t group = -1;
    switch (definition_) {
      case Calculated:
      case Specified: group = ranges_->GetAgeGroup(GetAge(record)); break;
      // The response index is relative to the start code and is used directly as the format code.
      case Formatted: group = formats_->GetAgeGroup(record.GetRespIndex(ageColumn_)); break;
      case None: break;
      default:
        ZdGenerateException("Invalid call:  age information has not been loaded from the QDD file.", kParamsClass);
    }
    return group == -1 ? ranges_->GetDefaultAgeGroup() : group;
  };
  // A calculated age has no single age column, so it is traced without one.
  if (definition_ == Calculated) return orvTraced("GetAgeGroup", kParamsClass, body);
  return orvTracedColumn("GetAgeGroup", kParamsClass, ageColumn_, body);
}

// Writes into out and returns it. Unknown ages leave "."; a negative coded response does too, and
// a code past the last format raises in TAgeFormat::GetAgeText.
ZdString& TAgeParams::GetAgeText(ZdString& out, const TDataLine& record) const {
  auto body = [&]() -> ZdString& {
    out = ".";
    switch (definition_) {
      case Calculated:
      case Specified: {
        const int16_t age = GetAge(record);
        if (age != -1) out = static_cast<int>(age);
        break;
      }
      case Formatted: {
        const int16_t code = record.GetRespIndex(ageColumn_);
        if (code >= 0) out = formats_->GetAgeText(code);
        break;
      }
      case None: break;
      default:
        ZdGenerateException("Invalid call:  age information has not been loaded from the QDD file.", kParamsClass);
    }
    return out;
  };
  if (definition_ == Calculated) return orvTraced("GetAgeText", kParamsClass, body);
  return orvTracedColumn("GetAgeText", kParamsClass, ageColumn_, body);
}

// ---------------------------------------------------------------------------------------------------
// TSex

void TSex::Set(int16_t column, char maleCode, char femaleCode, int16_t defaultSex) noexcept {
  // Stores the values unchecked; a column of 0 or less switches the column off.
  column_ = column;
  maleCode_ = maleCode;
  femaleCode_ = femaleCode;
  defaultSex_ = defaultSex;
}

int16_t TSex::GetSex(const TDataLine& record) const {
  return orvTraced("GetSex", kSexClass, [&]() -> int16_t {
    // Without a column the record is not read at all.
    if (column_ <= 0) return defaultSex_;
    // Reads one character; a column past the record raises through Columns.
    const char code = *Columns(record, column_, column_);
    if (code == maleCode_) return 0;
    if (code == femaleCode_) return 1;
    return defaultSex_;
  });
}
