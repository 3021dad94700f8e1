// The number display filter. The display text is built in a fixed work buffer: the magnitude in fixed
// notation needs at most 309 integer digits and MaxDecimals decimals, to which rounding, separators,
// fill and sign add a bounded number of characters, so filtering allocates nothing.
#include "ZdNumberFilter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "ZdConvert.h"
#include "ZdException.h"
#include "ZdIniFile.h"
#include "ZdStream.h"
#include "ZdString.h"

namespace {

// Names the class in every exception this file raises.
const char* const kClass = "ZdNumberFilter";
// Read(stream) rejects a header of any other version, and Write(stream) always writes this one.
const int16_t kStreamVersion = 400;
// A double exactly equal to this value displays the missing string instead of digits, and
// UnfilterValue returns it for empty text, so a blank entry reads back as blank.
const double kBlankNumber = -1e30;

// Keeps the decimals that SetFixed asks for within the bound the work buffer is sized for: -3
// becomes 0, and anything above MaxDecimals becomes MaxDecimals.
int16_t ClampDecimals(int32_t decimals) {
  return static_cast<int16_t>(std::clamp<int32_t>(decimals, 0, ZdNumberFilter::MaxDecimals));
}

// Saturates stored rounding places to the short range: 70000 becomes 32767.
int16_t ClampShort(int32_t value) {
  return static_cast<int16_t>(std::clamp<int32_t>(value, INT16_MIN, INT16_MAX));
}

// The overflow mark: count '*' characters, cut to the buffer.
void WriteOverflowMark(char* buffer, int size, int count) {
  // With no room at all, nothing is written, not even a terminator.
  if (size <= 0)
    return;
  // Cut to leave room for the terminator: a count of 10 in a buffer of 6 gives five stars.
  const int n = std::min(count, size - 1);
  std::memset(buffer, '*', static_cast<size_t>(n));
  buffer[n] = '\0';
}

// Copies at most size - 1 characters of text into buffer and terminates it.
void CopyCut(char* buffer, int size, const char* text, size_t length) {
  if (size <= 0)
    return;
  const size_t n = std::min(length, static_cast<size_t>(size - 1));
  std::memcpy(buffer, text, n);
  buffer[n] = '\0';
}

}  // namespace

// The display text under construction.
struct ZdNumberFilter::Text {
  // Insert throws rather than grow past this. Assign and the Set methods do not check it, so their
  // callers keep within it.
  static constexpr int kCapacity = 1024;
  char data[kCapacity];
  int length = 0;

  // RoundTo(const char*) checks the length before calling this.
  void Assign(const char* text, int n) {
    std::memcpy(data, text, static_cast<size_t>(n));
    length = n;
  }
  // Shifts the tail right by count and then fills the gap: "1234" with Insert(1, ',') becomes
  // "1,234". The capacity check comes before any move, so a throw leaves the text as it was.
  void Insert(int position, char c, int count = 1) {
    if (length + count > kCapacity)
      ZdGenerateException("Number too long to display", kClass);
    std::memmove(data + position + count, data + position, static_cast<size_t>(length - position));
    std::memset(data + position, c, static_cast<size_t>(count));
    length += count;
  }
  void Append(char c, int count = 1) { Insert(length, c, count); }
  // Callers pass a range that lies inside the text; nothing is checked here.
  void Erase(int position, int count) {
    std::memmove(data + position, data + position + count, static_cast<size_t>(length - position - count));
    length -= count;
  }
  // Index of the first c, or -1 when there is none.
  int Find(char c) const {
    const void* at = std::memchr(data, c, static_cast<size_t>(length));
    return at ? static_cast<int>(static_cast<const char*>(at) - data) : -1;
  }
  // The text reads as 0: it holds digits and a point only, and no digit but '0'.
  bool IsZero() const {
    // An empty text also reads as zero, because the loop never runs.
    for (int i = 0; i < length; ++i)
      if (data[i] != '0' && data[i] != '.')
        return false;
    return true;
  }
  // Writes exactly decimals digits after the point, and no point when decimals is 0: 3.14159 with
  // 2 gives "3.14".
  void SetFixed(double magnitude, int decimals) {
    const auto result = std::to_chars(data, data + kCapacity, magnitude, std::chars_format::fixed, decimals);
    length = static_cast<int>(result.ptr - data);
  }
  template <class T>
  void SetInteger(T magnitude) {
    const auto result = std::to_chars(data, data + kCapacity, magnitude);
    length = static_cast<int>(result.ptr - data);
  }
};

ZdNumberFilter::ZdNumberFilter() = default;

// The base part is copied by ZdFilter's constructor; this filter's own settings are copied by
// CopyFilter.
ZdNumberFilter::ZdNumberFilter(const ZdNumberFilter& other) : ZdFilter(other) {
  ZdTraced("ZdNumberFilter()", kClass, [&] { CopyFilter(other); });
}

ZdNumberFilter& ZdNumberFilter::operator=(const ZdNumberFilter& other) {
  // Assigning a filter to itself is skipped.
  if (this != &other)
    CopyFilter(other);
  return *this;
}

void ZdNumberFilter::CopyFilter(const ZdNumberFilter& other) {
  // The strings and the fixed-width settings go through the setters, so a fixed width taken from
  // other is range-checked again here.
  ZdTraced("CopyFilter()", kClass, [&] {
    SetMissingString(other.missing_.c_str());
    SetFixWidthVars(other.fixWidth_, other.fixWidthLength_, other.fillSide_, other.fillChar_);
    SetPrefixVars(other.prefix_.c_str());
    SetSuffixVars(other.suffix_.c_str());
    decimals_ = other.decimals_;
    negativeSign_ = other.negativeSign_;
    roundingPlace_ = other.roundingPlace_;
    leadingZero_ = other.leadingZero_;
    thousandSeparator_ = other.thousandSeparator_;
    suppressZero_ = other.suppressZero_;
  });
}

std::unique_ptr<ZdFilter> ZdNumberFilter::Clone() const {
  // Copies through the copy constructor, so the clone carries both the base settings and the
  // number settings.
  return ZdTraced("Clone()", kClass, [&] { return std::unique_ptr<ZdFilter>(new ZdNumberFilter(*this)); });
}

void ZdNumberFilter::SetMissingString(const char* text) {
  // A null text becomes an empty string; the same holds in the prefix and suffix setters.
  ZdTraced("SetMissingString()", kClass, [&] { missing_ = text ? text : ""; });
}

void ZdNumberFilter::SetPrefixVars(const char* text) {
  ZdTraced("SetPrefixVars()", kClass, [&] { prefix_ = text ? text : ""; });
}

void ZdNumberFilter::SetSuffixVars(const char* text) {
  ZdTraced("SetSuffixVars()", kClass, [&] { suffix_ = text ? text : ""; });
}

void ZdNumberFilter::SetFixWidthVars(bool fixWidth, int16_t length, char fillSide, char fillChar) {
  ZdTraced("SetFixWidthVars()", kClass, [&] {
    // Length and fill side are checked even when fixWidth is false, but are stored only when it is
    // true. Turning fixed width off keeps the earlier length, which the overflow mark still uses.
    if (length < 1 || length > MaxFixWidthLength)
      ZdGenerateException("Fix width length out of the range", kClass);
    if (fillSide != FillRight && fillSide != FillLeft)
      ZdGenerateException("Invalid fill side", kClass);
    fixWidth_ = fixWidth;
    if (fixWidth) {
      fixWidthLength_ = length;
      fillSide_ = fillSide;
      fillChar_ = fillChar;
    }
  });
}

// Settings read from a stored filter: checked where fixed width is on, since they then size the display
// text; otherwise only the overflow mark uses the length, and values out of range are put back to the
// defaults.
void ZdNumberFilter::CheckedFixWidth(bool fixWidth, int32_t length, int32_t fillSide, char fillChar) {
  if (fixWidth) {
    if (length < 1 || length > MaxFixWidthLength)
      ZdGenerateException("Fix width length out of the range", kClass);
    if (fillSide != FillRight && fillSide != FillLeft)
      ZdGenerateException("Invalid fill side", kClass);
  } else {
    // A stored length of 0 with fixed width off becomes 10, so the overflow mark always has a
    // length from 1 to MaxFixWidthLength.
    if (length < 1 || length > MaxFixWidthLength)
      length = 10;
    if (fillSide != FillRight && fillSide != FillLeft)
      fillSide = FillRight;
  }
  fixWidth_ = fixWidth;
  fixWidthLength_ = static_cast<int16_t>(length);
  fillSide_ = static_cast<char>(fillSide);
  fillChar_ = fillChar;
}

void ZdNumberFilter::SetDecimals(int16_t decimals) {
  // The short is widened and clamped, so a negative value stores 0.
  decimals_ = ClampDecimals(decimals);
}

void ZdNumberFilter::SetNegativeSignPlacement(char placement) {
  ZdTraced("SetNegativeSignPlacement()", kClass, [&] {
    if (placement != SignBefore && placement != SignAfter && placement != SignParenthesis)
      ZdGenerateException("Invalid negative sign placement", kClass);
    negativeSign_ = placement;
  });
}

// Only the magnitude is formatted; the sign goes to Filter as a flag, so that AddNegSign can place
// it. A value of -0.0 counts as not negative.
char* ZdNumberFilter::FilterValue(char* buffer, int size, double value) const {
  return ZdTraced("FilterValue()", kClass, [&] {
    Text text;
    // An exact comparison: only the sentinel itself is blank.
    if (value == kBlankNumber)
      return Filter(buffer, size, true, false, text);
    if (!std::isfinite(value)) {
      // No display of an infinity or a NaN fits: it shows the overflow mark.
      WriteOverflowMark(buffer, size, fixWidthLength_);
      return buffer;
    }
    // Formats with decimals_ here, so the later step that fits the decimals only pads or cuts.
    text.SetFixed(std::fabs(value), decimals_);
    return Filter(buffer, size, false, value < 0, text);
  });
}

char* ZdNumberFilter::FilterValue(char* buffer, int size, int32_t value) const {
  return ZdTraced("FilterValue()", kClass, [&] {
    Text text;
    // INT32_MIN is this type's blank value, and it is never negated. Other negatives are widened
    // to 64 bits before the sign is dropped.
    if (value == INT32_MIN)
      return Filter(buffer, size, true, false, text);
    text.SetInteger(value < 0 ? -static_cast<int64_t>(value) : static_cast<int64_t>(value));
    return Filter(buffer, size, false, value < 0, text);
  });
}

char* ZdNumberFilter::FilterValue(char* buffer, int size, int16_t value) const {
  return ZdTraced("FilterValue()", kClass, [&] {
    Text text;
    // INT16_MIN is the blank value for shorts; other negatives are widened before they are
    // negated.
    if (value == INT16_MIN)
      return Filter(buffer, size, true, false, text);
    text.SetInteger(value < 0 ? -static_cast<int32_t>(value) : static_cast<int32_t>(value));
    return Filter(buffer, size, false, value < 0, text);
  });
}

char* ZdNumberFilter::FilterValue(char* buffer, int size, uint32_t value) const {
  return ZdTraced("FilterValue()", kClass, [&] {
    Text text;
    // Unsigned values have no blank value and are never negative.
    text.SetInteger(value);
    return Filter(buffer, size, false, false, text);
  });
}

char* ZdNumberFilter::FilterValue(char* buffer, int size, uint16_t value) const {
  // Widened so that it shares the unsigned 32-bit path.
  return FilterValue(buffer, size, static_cast<uint32_t>(value));
}

char* ZdNumberFilter::Filter(char* buffer, int size, bool blank, bool negative, Text& text) const {
  return ZdTraced("Filter()", kClass, [&] {
    // With no room for even a terminator, the buffer is left untouched.
    if (size <= 0)
      return buffer;
    if (blank) {
      // A blank value ignores text and shows the missing string, cut to the buffer.
      CopyCut(buffer, size, missing_.data(), missing_.size());
      return buffer;
    }
    FilterNumber(text, negative);
    const size_t total = prefix_.size() + static_cast<size_t>(text.length) + suffix_.size();
    // The size - 1 bound leaves room for the terminator. A buffer of 8 with prefix "$", text
    // "12.50" and no suffix needs 6 and fits. A longer result is replaced whole by fixWidthLength_
    // stars.
    if (total > static_cast<size_t>(size - 1)) {
      WriteOverflowMark(buffer, size, fixWidthLength_);
      return buffer;
    }
    char* out = buffer;
    std::memcpy(out, prefix_.data(), prefix_.size());
    out += prefix_.size();
    std::memcpy(out, text.data, static_cast<size_t>(text.length));
    out += text.length;
    std::memcpy(out, suffix_.data(), suffix_.size());
    out[suffix_.size()] = '\0';
    return buffer;
  });
}

void ZdNumberFilter::FilterNumber(Text& text, bool negative) const {
  ZdTraced("FilterNumber()", kClass, [&] {
    // The order matters: round, fit the decimals, drop the leading zero, suppress zero, count
    // digits, add separators, apply the fixed width, then the sign.
    if (roundingPlace_ != 0)
      RoundTo(text);

    int point = text.Find('.');
    // Integer texts, and texts fixed with 0 decimals, have no point. One is appended so the
    // decimal step has a place to work from; with decimals 0 the cut below removes it again.
    if (point < 0) {
      point = text.length;
      text.Append('.');
    }
    if (decimals_ <= 0) {
      text.length = point;
    } else {
      // Pads or cuts to decimals_: "42." with 2 decimals has 0 present and becomes "42.00".
      const int present = text.length - point - 1;
      if (present > decimals_)
        text.length = point + 1 + decimals_;
      else
        text.Append('0', decimals_ - present);
    }

    // Taken before suppression, from the digits as rounded to the shown decimals. -0.001 with 2
    // decimals shows "0.00" with no sign.
    const bool nonZero = !text.IsZero();
    // Only with decimals: "0.50" becomes ".50", while a whole "0" stays.
    if (!leadingZero_ && decimals_ != 0 && text.length > 0 && text.data[0] == '0')
      text.Erase(0, 1);
    // "0.00" or ".00" becomes empty, which also makes digitCount 0.
    if (suppressZero_ && text.IsZero())
      text.length = 0;

    // The width counts digits only. The point, separators and sign come on top of it.
    const int digitCount = text.length - (decimals_ > 0 && text.length > 0 ? 1 : 0);

    if (thousandSeparator_) {
      const int end = text.Find('.') < 0 ? text.length : text.Find('.');
      // Walks left from the point in steps of three. Inserting at k does not move the positions
      // before k, so later steps stay valid: "1234567" becomes "1234,567" and then "1,234,567".
      for (int k = end - 3; k > 0; k -= 3)
        if (ZdIsDigit(text.data[k - 1]) && ZdIsDigit(text.data[k]))
          text.Insert(k, ',');
    }

    // Too many digits for the width: the whole text becomes fixWidthLength_ stars, with no sign.
    if (fixWidth_ && fixWidthLength_ < digitCount) {
      text.length = 0;
      text.Append('*', fixWidthLength_);
      return;
    }
    if (fixWidth_) {
      // Never negative, by the check above. With decimals 2 and width 8, "1,234.50" has 6 digits
      // and gets 2 fill characters, 10 characters in all.
      const int fill = fixWidthLength_ - digitCount;
      if (fillSide_ == FillLeft)
        text.Insert(0, fillChar_, fill);
      else
        text.Append(fillChar_, fill);
    }
    // Only a display that is not zero gets a sign.
    if (negative && nonZero)
      AddNegSign(text);
  });
}

void ZdNumberFilter::AddNegSign(Text& text) const {
  ZdTraced("AddNegSign()", kClass, [&] {
    // Read(stream) clamps the placement only to the char range, so an unknown stored value reaches
    // the default and throws when a value is displayed.
    switch (negativeSign_) {
      case SignBefore:
        text.Insert(0, '-');
        break;
      case SignAfter:
        text.Append('-');
        break;
      case SignParenthesis:
        text.Insert(0, '(');
        text.Append(')');
        break;
      default:
        ZdGenerateException("Invalid negative sign placement", kClass);
    }
  });
}

std::string ZdNumberFilter::RoundTo(const char* magnitude) const {
  return ZdTraced("RoundTo()", kClass, [&] {
    Text text;
    // A null magnitude rounds as an empty text.
    const size_t length = magnitude ? std::strlen(magnitude) : 0;
    // Keeps the text below capacity, with room for the digit that a carry may insert.
    if (length >= static_cast<size_t>(Text::kCapacity) - 2)
      ZdGenerateException("Number too long to display", kClass);
    text.Assign(magnitude ? magnitude : "", static_cast<int>(length));
    RoundTo(text);
    return std::string(text.data, static_cast<size_t>(text.length));
  });
}

void ZdNumberFilter::RoundTo(Text& text) const {
  ZdTraced("RoundTo()", kClass, [&] {
    // A positive n counts integer places: 1 rounds to units, 2 to tens. A negative n counts
    // decimals to keep: -1 keeps tenths.
    const int n = roundingPlace_;
    if (n == 0)
      return;
    int point = text.Find('.');
    if (point < 0)
      point = text.length;
    int position;
    if (n > 0) {
      // Too few integer digits to reach the rounding place: the value rounds to nothing.
      if (point < n - 1) {
        text.Assign("0", 1);
        return;
      }
      // For n = 2, "1234.56" gives position 3, the units digit '4', so the result rounds to 1230.
      // For n = 1 the position lands on the point and moves past it to the first decimal.
      position = point - (n - 1);
      if (position < text.length && text.data[position] == '.')
        ++position;
    } else {
      const int following = point < text.length ? text.length - point - 1 : 0;
      // For n = -1, "1.25" has two decimals, and position 3, the '5', rounds it to "1.30". With no
      // more decimals than -n, nothing is rounded.
      if (following < -n)
        return;
      position = point + 1 - n;
    }
    // There is no digit at the rounding place, so the text stays as it is.
    if (position >= text.length)
      return;
    RoundingDigit(text, position);

    // Formatted again from its value, as the display formats any number.
    double value = 0;
    // The reformat also resets the decimals to decimals_. When parsing fails, as it does on an
    // empty text, leading zeros are dropped, keeping the one before a point or a last digit:
    // "0045" becomes "45".
    const auto parsed = std::from_chars(text.data, text.data + text.length, value, std::chars_format::fixed);
    if (parsed.ec == std::errc() && std::isfinite(value)) {
      text.SetFixed(value, decimals_);
    } else {
      int zeros = 0;
      while (zeros + 1 < text.length && text.data[zeros] == '0' && text.data[zeros + 1] != '.')
        ++zeros;
      text.Erase(0, zeros);
    }
  });
}

// Zeroes every digit from the rounding digit on and, when that digit is 5 or more, carries one into
// the digits before it.
void ZdNumberFilter::RoundingDigit(Text& text, int position) const {
  ZdTraced("RoundingDigit()", kClass, [&] {
    const bool up = text.data[position] >= '5';
    // The rounding digit is first and rounds up: a '0' is put before it to take the carry. "7"
    // becomes "07", then "00", then "10".
    if (up && position == 0) {
      text.Insert(0, '0');
      ++position;
    }
    for (int k = position; k < text.length; ++k)
      if (text.data[k] != '.')
        text.data[k] = '0';
    if (!up)
      return;
    // The carry walks left, skipping the point and turning 9s into 0s. Past the first digit a new
    // '1' is inserted: "99.7" rounded at position 3 becomes "100.0".
    for (int k = position - 1;; --k) {
      if (k < 0) {
        text.Insert(0, '1');
        return;
      }
      if (text.data[k] == '.')
        continue;
      if (text.data[k] == '9') {
        text.data[k] = '0';
        continue;
      }
      ++text.data[k];
      return;
    }
  });
}

double ZdNumberFilter::UnfilterValue(const char* text) const {
  return ZdTraced("UnfilterValue()", kClass, [&] {
    if (!text)
      ZdGenerateException("Null pointer to the number", kClass);
    // Empty text gives the blank sentinel, the inverse of a blank display.
    if (!*text)
      return kBlankNumber;
    const char* end = text;
    const double value = ZdStrictStrtod(text, &end);
    if (end == text) {
      // The strict parser refuses a number beyond a double as it refuses no number at all: a text that
      // begins like a number was refused for its size.
      const char* p = text;
      // Skips leading white space and a sign, so the test below looks at the first character of
      // the number itself.
      while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
      if (*p == '+' || *p == '-')
        ++p;
      if (ZdIsDigit(*p) || (*p == '.' && ZdIsDigit(p[1])))
        ZdGenerateException("Number is larger then a double", kClass);
      ZdGenerateException("Invalid number", kClass);
    }
    // Anything left after the number is refused.
    if (*end != '\0')
      ZdGenerateException("Invalid number", kClass);
    return value;
  });
}

void ZdNumberFilter::Read(const ZdIniSection& section) {
  ZdTraced("Read()", kClass, [&] {
    // Keys that are missing take the defaults given here.
    SetMissingString(section.GetString("Missing String", ""));
    decimals_ = ClampDecimals(section.GetInt("Number of Decimal Places", 0));

    const char* sign = section.GetString("Negative Sign Placement", "");
    // Any text other than the two names, the empty text included, places the sign before.
    if (std::strncmp(sign, "After", 14) == 0)
      negativeSign_ = SignAfter;
    else if (std::strncmp(sign, "Parenthesis", 14) == 0)
      negativeSign_ = SignParenthesis;
    else
      negativeSign_ = SignBefore;

    const bool fixWidth = section.GetBool("Fix Width", false);
    const int32_t length = section.GetInt("Fix Width Length", 0);
    const char* fill = section.GetString("Fill Char", " ");
    // Only the first character is used; an empty entry gives a space.
    const char fillChar = *fill ? *fill : ' ';
    // Only an exact "Left" fills on the left.
    const int32_t fillSide = std::strcmp(section.GetString("Fill Side", ""), "Left") == 0 ? FillLeft : FillRight;
    // Throws for a bad length only when Fix Width is on. With it off, the default length of 0 is
    // put back to 10.
    CheckedFixWidth(fixWidth, length, fillSide, fillChar);

    roundingPlace_ = ClampShort(section.GetInt("Rounding Place", 0));
    suppressZero_ = section.GetBool("Suppress Zero", false);
    leadingZero_ = section.GetBool("Leading Zero", false);
    thousandSeparator_ = section.GetBool("Thousand Separator", false);
    SetPrefixVars(section.GetString("Prefix", ""));
    SetSuffixVars(section.GetString("Suffix", ""));
  });
}

void ZdNumberFilter::Read(ZdInputStreamInterface& stream) {
  ZdTraced("Read()", kClass, [&] {
    // The type number that Write(stream) puts first is not read here. Reading starts at the
    // header.
    if (stream.ReadZdHeader(ZdFilterHeaderType) != kStreamVersion)
      ZdGenerateException("Invalid zdfilter header information", kClass);
    ZdString missing, prefix, suffix;
    // Every field is read before any is stored, in the order Write(stream) writes them. A failed
    // read or a throw from CheckedFixWidth leaves the settings as they were.
    missing.Read(stream);
    const int16_t decimals = stream.ReadShort();
    const int32_t sign = stream.ReadInt();
    const bool fixWidth = stream.ReadBool();
    const int16_t length = stream.ReadShort();
    char fillChar = ' ';
    stream.Read(&fillChar, 1, true);
    const int32_t fillSide = stream.ReadInt();
    const int16_t rounding = stream.ReadShort();
    const bool suppressZero = stream.ReadBool();
    const bool leadingZero = stream.ReadBool();
    const bool thousandSeparator = stream.ReadBool();
    prefix.Read(stream);
    suffix.Read(stream);

    CheckedFixWidth(fixWidth, length, fillSide, fillChar);
    missing_ = missing.GetCString();
    decimals_ = ClampDecimals(decimals);
    negativeSign_ = static_cast<char>(std::clamp<int32_t>(sign, INT8_MIN, INT8_MAX));
    // The rounding place is stored as read; any short is accepted.
    roundingPlace_ = rounding;
    suppressZero_ = suppressZero;
    leadingZero_ = leadingZero;
    thousandSeparator_ = thousandSeparator;
    prefix_ = prefix.GetCString();
    suffix_ = suffix.GetCString();
  });
}

void ZdNumberFilter::Write(ZdIniSection& section) const {
  ZdTraced("Write()", kClass, [&] {
    section.SetString("Missing String", missing_.c_str());
    section.SetInt("Number Of Decimal Places", decimals_);
    section.SetString("Negative Sign Placement", negativeSign_ == SignAfter         ? "After"
                                                 : negativeSign_ == SignParenthesis ? "Parenthesis"
                                                                                    : "Before");
    section.SetBool("Fix Width", fixWidth_);
    section.SetInt("Fix Width Length", fixWidthLength_);
    // The fill character is stored as a one-character string, which Read takes back as its first
    // character.
    const char fill[2] = {fillChar_, '\0'};
    section.SetString("Fill Char", fill);
    section.SetString("Fill Side", fillSide_ == FillLeft ? "Left" : "Right");
    section.SetInt("Rounding Place", roundingPlace_);
    section.SetBool("Suppress Zero", suppressZero_);
    section.SetBool("Leading Zero", leadingZero_);
    section.SetBool("Thousand Separator", thousandSeparator_);
    section.SetString("Prefix", prefix_.c_str());
    section.SetString("Suffix", suffix_.c_str());
  });
}

void ZdNumberFilter::Write(ZdOutputStreamInterface& stream) const {
  ZdTraced("Write()", kClass, [&] {
    // Writes the filter type ahead of the header, then the fields in the order Read(stream)
    // expects them.
    stream.WriteInt(ZdNumberFilterType);
    stream.WriteZdHeader(ZdFilterHeaderType, kStreamVersion);
    stream.WriteCString(missing_.c_str());
    stream.WriteShort(decimals_);
    stream.WriteInt(negativeSign_);
    stream.WriteBool(fixWidth_);
    stream.WriteShort(fixWidthLength_);
    stream.Write(&fillChar_, 1);
    stream.WriteInt(fillSide_);
    stream.WriteShort(roundingPlace_);
    stream.WriteBool(suppressZero_);
    stream.WriteBool(leadingZero_);
    stream.WriteBool(thousandSeparator_);
    stream.WriteCString(prefix_.c_str());
    stream.WriteCString(suffix_.c_str());
  });
}
