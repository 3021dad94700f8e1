// The date display filter: shows YYYYMMDD dates through a format of literal text and %-conversions
// such as "%M %d, %y" and reads such text back; also ZdIsValidDate, the library's check of a date.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ZdFilter.h"

// One %-conversion of a date format: '%', an optional '0' (zero fill), an optional width, then d (day),
// m (month number), M (3-letter month), L (whole month name), y (year), Y (year within the century) or
// '%' (a literal percent sign).
class ZdDateFilterConversion {
public:
  // Component bits: which part of the date a conversion shows and reads.
  enum : int { None = 0, Day = 1, Month = 2, Year = 4 };
  // Widths beyond this are refused: no date text needs them.
  static constexpr int MaxWidth = 255;

  ZdDateFilterConversion() = default;

  // Parses the conversion whose text starts just after its '%'; returns the number of characters
  // taken, conversion character included.
  int SetConversion(const char* text);

  char GetConversion() const { return conversion_; }
  int GetWidth() const { return width_; }
  bool GetZeroFill() const { return zeroFill_; }
  int GetApplicableComponent() const;
  // The most characters Apply writes: the larger of the width and the conversion's minimum length.
  int GetDisplayLength() const;

  // Writes the conversion's text for the date's components into out (room for GetDisplayLength());
  // returns the number of characters written.
  int Apply(char* out, int year, int month, int day) const;
  // Reads the conversion's component from text (value 0 for '%'); returns the characters consumed.
  int Unapply(const char* text, int& value) const;

private:
  int ASCIIToShort(const char* text, int maximum, int& value) const;
  int ShortToTextualMonth(char* out, int month) const;
  int ReadTextualMonth(const char* text, int& month) const;

  char conversion_ = '*';
  int width_ = 0;
  bool zeroFill_ = false;
};

class ZdDateFilter : public ZdFilter {
public:
  // A null or empty format gives the empty format, which shows nothing.
  explicit ZdDateFilter(const char* format = nullptr);
  ZdDateFilter(const ZdDateFilter& other) = default;
  ZdDateFilter& operator=(const ZdDateFilter& other) = default;
  ~ZdDateFilter() override = default;

  void Copy(const ZdDateFilter& other) { *this = other; }
  std::unique_ptr<ZdFilter> Clone() const override;
  int GetType() const override { return ZdDateFilterType; }

  // The key "Date Format String"; when it is absent, the format is built from the legacy keys.
  void Read(const ZdIniSection& section) override;
  // Version 520 (the format) or the legacy version 400 (the legacy settings).
  void Read(ZdInputStreamInterface& stream) override;
  void Write(ZdIniSection& section) const override;
  void Write(ZdOutputStreamInterface& stream) const override;

  // Replaces the whole format. On failure the filter is left empty or partly built; set a format again.
  void SetFormat(const char* format);
  const char* GetFormat() const { return format_.c_str(); }
  // The longest text FilterValue writes, without terminator.
  int GetDisplayLength() const { return displayLength_; }

  // Writes the display text of an 8-digit date into buffer (size bytes, terminator included); the
  // empty date gives the empty text. The date may be the buffer itself.
  char* FilterValue(char* buffer, int size, const char* date) const;
  // Reads display text into the 8 characters of date (no terminator written): the components the
  // format shows are written, the others left as they are. An empty text changes nothing.
  void UnfilterValue(char* date, const char* text) const;

private:
  void ReadV400(const ZdIniSection& section);
  void ReadV400(ZdInputStreamInterface& stream);
  void V400SetFormat(bool zeroFill, bool fourDigitYear, int32_t dateOrder, const char* firstSeparator,
                     const char* secondSeparator, int32_t monthFormat);

  std::string format_;
  int displayLength_ = 0;
  std::vector<ZdDateFilterConversion> conversions_;
  // The text before each conversion, then the text after the last one.
  std::vector<std::string> literals_{std::string()};
};

// True when text is exactly 8 digits YYYYMMDD forming a valid date. Month 0 and day 0 pass (month 0
// allows 31 days), so the blank date "00000000" is valid; 29 February only in leap years.
bool ZdIsValidDate(const char* text);
