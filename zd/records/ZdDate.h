// Date, time and timestamp values as fixed-length ASCII digits (YYYYMMDD, HHMMSSmmm and the 17-digit
// concatenation), so that byte order is chronological order, and the process-wide default filters
// that turn display text into them.
#pragma once

#include <cstdint>
#include <string_view>

class ZdDateFilter;
class ZdTimeFilter;

class ZdDate {
public:
  ZdDate() { Clear(); }
  // All digits '0', then SetDate(text) with the default date filter.
  explicit ZdDate(const char* text);

  void Clear();
  // Reads display text through the filter (the default date filter when none is given). The result
  // must be a valid YYYYMMDD date, else "String \"%s\" is not a YYYYMMDD date"; on failure the date
  // keeps its old digits.
  void SetDate(const char* text, const ZdDateFilter* filter = nullptr);
  // Takes the stored form as it stands: exactly 8 ASCII digits YYYYMMDD, refused otherwise ("\"%s\" is not
  // 8 digits") with the date unchanged. The digits are not checked as a calendar date, so every value a
  // file holds (a zero date included) reads back as stored.
  void SetDigits(std::string_view digits);
  // The 8 digits, NUL-terminated.
  const char* GetString() const { return digits_; }
  // Copies the 8 digits and a NUL.
  void CopyToString(char* out) const;

private:
  friend class ZdTimestamp;

  char digits_[9];
};

class ZdTime {
public:
  ZdTime();
  // All digits '0', then SetTime(text) with the default time filter.
  explicit ZdTime(const char* text);

  // Reads display text through the filter (the default time filter when none is given); on failure
  // the time is unchanged.
  void SetTime(const char* text, const ZdTimeFilter* filter = nullptr);

  uint16_t GetHour() const;
  uint16_t GetMinute() const;
  uint16_t GetSecond() const;
  uint16_t GetMilliseconds() const;
  // Each setter refuses a value out of range ("<value> is not a valid hour", ...) and then leaves the
  // time unchanged. A second of 60 is accepted only at 23:59 (a leap second).
  void SetHour(uint16_t hour);
  void SetMinute(uint16_t minute);
  void SetSecond(uint16_t second);
  void SetMilliseconds(uint16_t milliseconds);

  // Takes the stored form as it stands: exactly 9 ASCII digits HHMMSSmmm, refused otherwise ("\"%s\" is not
  // 9 digits") with the time unchanged. The digits are not checked against the ranges of the setters.
  void SetDigits(std::string_view digits);
  // The 9 digits, NUL-terminated.
  const char* GetString() const { return digits_; }
  // Copies the 9 digits and a NUL.
  void CopyToString(char* out) const;

private:
  friend class ZdTimestamp;
  void PutTwoDigits(int position, uint16_t value);

  char digits_[10];
};

class ZdTimestamp {
public:
  ZdTimestamp() = default;

  ZdDate& GetDate() { return date_; }
  const ZdDate& GetDate() const { return date_; }
  ZdTime& GetTime() { return time_; }
  const ZdTime& GetTime() const { return time_; }

  // The 8 date digits, the 9 time digits and a NUL.
  void CopyToString(char* out) const;
  // Takes the 8 date digits and the 9 time digits that follow them, without checking them; a text
  // that ends early leaves '0' in the places it does not reach.
  void CopyFromString(const char* digits);

private:
  ZdDate date_;
  ZdTime time_;
};

// The default filters: a date filter with the format "%M %d, %y" and a time filter with the format
// "%lh:%02n:%02s %p", made on first use and kept until the program ends.
const ZdDateFilter& ZdGetDefaultDateFilter();
const ZdTimeFilter& ZdGetDefaultTimeFilter();
