// The time display filter: shows HHMMSSmmm times through a format of literal text and %-conversions
// such as "%lh:%02n:%02s %p" and parses such text back, optionally in the local time zone.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "ZdDate.h"
#include "ZdFilter.h"

// One %-conversion of a time format: '%', then 'l' (local time) or 'z' (stored time), then '0' (zero
// fill), then a width, then h (12-hour clock), H (24-hour clock), n (minute), s (second),
// u (millisecond), p (am/pm) or '%' (a literal percent sign).
class ZdTimeUnit {
public:
  static constexpr int MaxWidth = 255;

  // Parses the conversion whose text starts at format[*position], just after its '%'; moves *position
  // past the conversion character. Raises "Illegal character in format".
  ZdTimeUnit(const char* format, int* position);

  char GetConversion() const { return conversion_; }
  bool GetZeroFill() const { return zeroFill_; }
  // 'l' local, 'z' stored, 0 when the conversion does not say.
  char GetZone() const { return zone_; }
  bool GetTwentyFourHour() const { return twentyFour_; }
  int GetWidth() const { return width_; }

  // Reads the conversion's number at text[*position]; moves *position past the digits taken.
  int GetValue(const char* text, int* position) const;

private:
  int GetLong(const char* text, int* position) const;

  char conversion_ = 0;
  bool zeroFill_ = false;
  char zone_ = 0;
  bool twentyFour_ = false;
  int width_ = 0;
};

class ZdTimeFilter : public ZdFilter {
public:
  ZdTimeFilter();
  explicit ZdTimeFilter(const char* format);
  ZdTimeFilter(const ZdTimeFilter& other);
  ZdTimeFilter& operator=(const ZdTimeFilter& other);
  ~ZdTimeFilter() override = default;

  std::unique_ptr<ZdFilter> Clone() const override;
  int GetType() const override { return ZdTimeFilterType; }

  // The key "Time Format String".
  void Read(const ZdIniSection& section) override;
  void Read(ZdInputStreamInterface& stream) override;
  void Write(ZdIniSection& section) const override;
  void Write(ZdOutputStreamInterface& stream) const override;

  // Replaces the format and parses it. A format that fails to parse is kept as text, and the filter
  // then shows and reads like the empty format.
  void SetFormatString(const char* format);
  const char* GetFormatString() const { return format_.c_str(); }
  // The longest text FilterValue writes, without terminator.
  int GetDisplayLength() const;

  // Writes the display text of a 9-digit time into buffer (size bytes, terminator included), cut to
  // size - 1 characters. A text that is not 9 digits raises "String \"%s\" can not be a time".
  char* FilterValue(char* buffer, int size, const char* time) const;
  char* FilterValue(char* buffer, int size, const ZdTime& time) const;

  // Parses display text into a time.
  ZdTime GetTime(const char* text) const;
  void UnfilterValue(ZdTime& time, const char* text) const;
  // Replaces the display text in buffer (size bytes) by the 9 digits of the time it shows.
  void UnfilterText(char* buffer, int size) const;

private:
  void ParseFormat();
  int GetBias() const;
  bool IsLocal(const ZdTimeUnit& unit) const;

  std::string format_;
  // The format with each conversion replaced by one NUL place.
  std::string literal_;
  std::vector<ZdTimeUnit> units_;
  // A format that asks for local time anywhere shows the whole time of day in local time, except
  // where a conversion says 'z'; so the am/pm marker and the minute follow a local hour.
  bool localFormat_ = false;
  // The time-zone bias, fetched on first use and kept (with the generation of the bias source it came
  // from); kNoBias until then.
  mutable std::atomic<int64_t> biasCache_;
};

// Where the time-zone bias comes from: minutes to add to a local time to get the stored (universal)
// time, as the system's time zone gives it now (daylight saving included).
using ZdTimeZoneBiasSource = int (*)();
// The system's bias, from the C library's time zone.
int ZdSystemTimeZoneBias();
// Replaces the source (null restores the system's) and returns the previous one. Filters fetch the
// bias again after a change.
ZdTimeZoneBiasSource ZdSetTimeZoneBiasSource(ZdTimeZoneBiasSource source);
