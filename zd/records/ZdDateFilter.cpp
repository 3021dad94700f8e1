// The date display filter and ZdIsValidDate.
#include "ZdDateFilter.h"

#include <algorithm>
#include <cstring>

#include "ZdConvert.h"
#include "ZdException.h"
#include "ZdIniFile.h"
#include "ZdStream.h"
#include "ZdString.h"

namespace {

// kClass and kConversionClass name the classes in traces and exceptions; kStreamVersion is the
// header version Write puts on streams, and Read also accepts kLegacyStreamVersion for the older
// field-by-field settings.
const char* const kClass = "ZdDateFilter";
const char* const kConversionClass = "ZdDateFilterConversion";
const int16_t kStreamVersion = 520;
const int16_t kLegacyStreamVersion = 400;

// Indexed by month minus one; the short table serves the M conversion and the long table the L
// conversion.
const char* const kShortMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// The longest name, September, has nine letters, which is why GetDisplayLength gives L a minimum
// of 9.
const char* const kLongMonths[12] = {"January", "February", "March",     "April",   "May",      "June",
                                     "July",    "August",   "September", "October", "November", "December"};

// Larger values are held at this while digits are read, so any width of digits is read without
// overflow and still fails the range checks.
const int kValueCap = 1000000;

// Reads count characters as a decimal number without checking them, so callers pass only text
// already known to be digits; e.g. "20240315" + 4 with count 2 gives 3.
int DigitValue(const char* digits, int count) {
  int value = 0;
  for (int i = 0; i < count; ++i)
    value = value * 10 + (digits[i] - '0');
  return value;
}

// Writes value as exactly count digits, right to left and zero-filled, so 7 with count 2 gives
// "07"; digits above count are dropped, which is why callers check the range first.
void PutDigits(char* out, int value, int count) {
  for (int i = count - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

// A separator goes into the format as literal text, so a '%' in it is written as "%%".
void AppendLiteral(std::string& format, const char* text) {
  for (; *text; ++text) {
    if (*text == '%')
      format += '%';
    format += *text;
  }
}

}  // namespace

// Parses an optional '0', the width digits, then the conversion character; e.g. "02d," sets zero
// fill, width 2 and 'd' and returns 3, so SetFormat resumes at the ','. The width check sits
// inside the digit loop so that a long run of digits is refused before width can overflow.
int ZdDateFilterConversion::SetConversion(const char* text) {
  return ZdTraced("SetConversion()", kConversionClass, [&] {
    int i = 0;
    zeroFill_ = false;
    width_ = 0;
    if (text[i] == '0') {
      zeroFill_ = true;
      ++i;
    }
    int width = 0;
    while (ZdIsDigit(text[i])) {
      width = width * 10 + (text[i] - '0');
      if (width > MaxWidth)
        ZdGenerateException("Conversion width larger than %d", kConversionClass, MaxWidth);
      ++i;
    }
    width_ = width;
    const char c = text[i];
    // Only these characters are accepted; '%' here is the escaped percent sign, so "%%" shows a
    // single '%'.
    switch (c) {
      case 'd':
      case 'm':
      case 'M':
      case 'L':
      case 'y':
      case 'Y':
      case '%':
        conversion_ = c;
        break;
      case '\0':
        ZdGenerateException("Date filter format string ends inside a conversion", kConversionClass);
      default:
        ZdGenerateException("Unknown conversion type '%c'", kConversionClass, c);
    }
    // i indexes the conversion character itself, so i + 1 counts it as taken.
    return i + 1;
  });
}

// Returns one of the component bits so that UnfilterValue can OR them into its set of components
// already read; '%' gives None.
int ZdDateFilterConversion::GetApplicableComponent() const {
  switch (conversion_) {
    case 'd':
      return Day;
    case 'm':
    case 'M':
    case 'L':
      return Month;
    case 'y':
    case 'Y':
      return Year;
    default:
      return None;
  }
}

// The minimum is the widest text the conversion writes with no width: two digits for day, month
// and the two-digit year, three letters for M, nine for L and four digits for the full year.
int ZdDateFilterConversion::GetDisplayLength() const {
  int minimum = 1;
  switch (conversion_) {
    case 'd':
    case 'm':
    case 'Y':
      minimum = 2;
      break;
    case 'M':
      minimum = 3;
      break;
    case 'L':
      minimum = 9;
      break;
    case 'y':
      minimum = 4;
      break;
    default:
      break;
  }
  return std::max(width_, minimum);
}

// Numbers are right-justified in width_, padded with '0' under zero fill and with spaces
// otherwise; e.g. %02d with day 5 gives "05", %4m with month 3 gives "   3", and %Y with year 2024
// gives "24". Month names go through ShortToTextualMonth instead.
int ZdDateFilterConversion::Apply(char* out, int year, int month, int day) const {
  return ZdTraced("Apply()", kConversionClass, [&] {
    int value;
    switch (conversion_) {
      case 'M':
      case 'L':
        return ShortToTextualMonth(out, month);
      case '%': {
        // A width of w gives w - 1 spaces and then the '%'; a width of 0 or 1 gives the '%' alone.
        const int pad = std::max(width_ - 1, 0);
        std::memset(out, ' ', static_cast<size_t>(pad));
        out[pad] = '%';
        return pad + 1;
      }
      case 'd':
        value = day;
        break;
      case 'm':
        value = month;
        break;
      case 'y':
        value = year;
        break;
      case 'Y':
        value = year % 100;
        break;
      default:
        ZdGenerateException("Unknown conversion type '%c'", kConversionClass, conversion_);
    }
    // Digits are gathered lowest first, at least one so that 0 prints as "0", and at most eight,
    // then copied out in reverse after the padding.
    char digits[8];
    int count = 0;
    do {
      digits[count++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value > 0 && count < 8);
    const int pad = std::max(width_ - count, 0);
    std::memset(out, zeroFill_ ? '0' : ' ', static_cast<size_t>(pad));
    for (int i = 0; i < count; ++i)
      out[pad + i] = digits[count - 1 - i];
    return pad + count;
  });
}

// An out-of-range month shows three spaces. Names are left-justified and padded on the right with
// spaces up to width_, so %5M for March gives "Mar  ".
int ZdDateFilterConversion::ShortToTextualMonth(char* out, int month) const {
  return ZdTraced("ShortToTextualMonth()", kConversionClass, [&] {
    const char* name = "   ";
    if (month >= 1 && month <= 12)
      name = conversion_ == 'L' ? kLongMonths[month - 1] : kShortMonths[month - 1];
    const int length = static_cast<int>(std::strlen(name));
    std::memcpy(out, name, static_cast<size_t>(length));
    const int pad = std::max(width_ - length, 0);
    std::memset(out + length, ' ', static_cast<size_t>(pad));
    return length + pad;
  });
}

// Each case returns how many characters of text it consumed, so that UnfilterValue can step past
// them to the next literal.
int ZdDateFilterConversion::Unapply(const char* text, int& value) const {
  return ZdTraced("Unapply()", kConversionClass, [&] {
    switch (conversion_) {
      case 'd':
        return ASCIIToShort(text, 31, value);
      case 'm':
        return ASCIIToShort(text, 12, value);
      case 'y':
        return ASCIIToShort(text, 9999, value);
      case 'Y': {
        const int used = ASCIIToShort(text, 9999, value);
        // A two-digit year is read as a year of the 2000s, so "24" becomes 2024; a value read from
        // more digits is offset in the same way.
        value += 2000;
        return used;
      }
      case 'M':
      case 'L':
        return ReadTextualMonth(text, value);
      // A literal percent is skipped by position: max(width_, 1) characters, or fewer at the end
      // of text, without checking what they are.
      case '%': {
        value = 0;
        const size_t skip = static_cast<size_t>(std::max(width_, 1));
        return static_cast<int>(strnlen(text, skip));
      }
      default:
        ZdGenerateException("Unknown conversion type '%c'", kConversionClass, conversion_);
    }
  });
}

// Without zero fill, leading spaces are skipped first. With a width, text must hold digits up to
// offset width_, counted from the start of text with the spaces included, and the value is held at
// kValueCap. Without a width, digits are taken while the number stays within maximum: for m, "123"
// gives 12 and consumes 2 characters, leaving "3" for the next literal.
int ZdDateFilterConversion::ASCIIToShort(const char* text, int maximum, int& value) const {
  return ZdTraced("ASCIIToShort()", kConversionClass, [&] {
    int i = 0;
    if (!zeroFill_)
      while (text[i] == ' ')
        ++i;
    // Both modes require at least one digit, so an empty field or a non-digit raises an error
    // instead of reading as zero.
    if (!ZdIsDigit(text[i]))
      ZdGenerateException("\"%s\" must start with a digit", kConversionClass, text);
    int result = 0;
    if (width_ > 0) {
      for (; i < width_; ++i) {
        if (text[i] == '\0')
          ZdGenerateException("Text ends at offset %d of \"%s\"; need digit", kConversionClass, i, text);
        if (!ZdIsDigit(text[i]))
          ZdGenerateException("'%c' found at offset %d of \"%s\"; need digit", kConversionClass, text[i], i, text);
        result = std::min(result * 10 + (text[i] - '0'), kValueCap);
      }
    } else {
      while (ZdIsDigit(text[i])) {
        const int next = result * 10 + (text[i] - '0');
        if (next > maximum)
          break;
        result = next;
        ++i;
      }
    }
    value = result;
    return i;
  });
}

// The names are tried from December back to January, each as a case-sensitive prefix; none gives
// month 0 and takes three characters.
int ZdDateFilterConversion::ReadTextualMonth(const char* text, int& month) const {
  // Leading spaces are skipped and counted among the characters consumed.
  int i = 0;
  while (text[i] == ' ')
    ++i;
  const char* const* names = conversion_ == 'L' ? kLongMonths : kShortMonths;
  month = 0;
  int nameLength = 3;
  for (int m = 12; m >= 1; --m) {
    const size_t length = std::strlen(names[m - 1]);
    if (std::strncmp(text + i, names[m - 1], length) == 0) {
      month = m;
      nameLength = static_cast<int>(length);
      break;
    }
  }
  // Consumes max(name length, width_) characters, cut short at the end of text; for %L, "March 5"
  // consumes 5 characters and leaves " 5" for the next literal.
  const size_t take = static_cast<size_t>(std::max(nameLength, width_));
  return i + static_cast<int>(strnlen(text + i, take));
}

ZdDateFilter::ZdDateFilter(const char* format) {
  ZdTraced("ZdDateFilter()", kClass, [&] { SetFormat(format); });
}

std::unique_ptr<ZdFilter> ZdDateFilter::Clone() const {
  return ZdTraced("Clone()", kClass, [&] { return std::unique_ptr<ZdFilter>(new ZdDateFilter(*this)); });
}

// Splits the format into alternating literals and conversions, with one more literal than there
// are conversions, and sums their display lengths. E.g. "%M %d, %y" gives literals "", " ", ", ",
// "" and conversions M, d, y, for a display length of 3 + 1 + 2 + 2 + 4 = 12.
void ZdDateFilter::SetFormat(const char* format) {
  ZdTraced("SetFormat()", kClass, [&] {
    format_.clear();
    displayLength_ = 0;
    conversions_.clear();
    literals_.assign(1, std::string());
    // A null or empty format leaves only the single empty literal and no conversions.
    if (!format || !*format)
      return;
    const size_t length = std::strlen(format);
    // A final '%' would start a conversion with nothing after it.
    if (format[length - 1] == '%')
      ZdGenerateException("Date filter format string cannot end with '%%'", kClass);

    // Built aside and taken over whole, so a refused format leaves the filter empty, never inconsistent.
    std::vector<ZdDateFilterConversion> conversions;
    std::vector<std::string> literals;
    int displayLength = 0;
    size_t start = 0;
    size_t i = 0;
    while (i < length) {
      if (format[i] != '%') {
        ++i;
        continue;
      }
      literals.emplace_back(format + start, i - start);
      displayLength += static_cast<int>(i - start);
      ZdDateFilterConversion conversion;
      // Steps past the '%' and the characters SetConversion reports, so i lands on the first
      // character after the conversion.
      i += 1 + static_cast<size_t>(conversion.SetConversion(format + i + 1));
      displayLength += conversion.GetDisplayLength();
      conversions.push_back(conversion);
      start = i;
    }
    // The text after the last conversion, possibly empty, is the extra literal.
    literals.emplace_back(format + start, length - start);
    displayLength += static_cast<int>(length - start);

    format_ = format;
    displayLength_ = displayLength;
    conversions_ = std::move(conversions);
    literals_ = std::move(literals);
  });
}

// Writes literal k and then conversion k for each conversion, then the final literal and a NUL.
// The buffer check uses the display length, the widest possible output, so it can refuse a buffer
// that the actual text would fit in.
char* ZdDateFilter::FilterValue(char* buffer, int size, const char* date) const {
  return ZdTraced("FilterValue()", kClass, [&] {
    if (!date || !*date) {
      if (size > 0)
        buffer[0] = '\0';
      return buffer;
    }
    // The date must first be exactly 8 digits and then a calendar date, so "20240230" passes the
    // first test and fails the second.
    if (std::strlen(date) != 8 || !std::all_of(date, date + 8, [](char c) { return ZdIsDigit(c); }))
      ZdGenerateException("String \"%s\" can not be a date", kClass, date);
    if (!ZdIsValidDate(date))
      ZdGenerateException("\"%s\" is not a valid date", kClass, date);
    if (size < displayLength_ + 1)
      ZdGenerateException("Buffer of %d too small; needs at least %d", kClass, size, displayLength_ + 1);

    // Read whole before anything is written: the date may be the buffer itself.
    const int year = DigitValue(date, 4);
    const int month = DigitValue(date + 4, 2);
    const int day = DigitValue(date + 6, 2);
    char* out = buffer;
    for (size_t k = 0; k < conversions_.size(); ++k) {
      std::memcpy(out, literals_[k].data(), literals_[k].size());
      out += literals_[k].size();
      out += conversions_[k].Apply(out, year, month, day);
    }
    std::memcpy(out, literals_.back().data(), literals_.back().size());
    out += literals_.back().size();
    *out = '\0';
    return buffer;
  });
}

// Matches each literal exactly, then lets the conversion after it read its value, and stops once
// day, month and year have all been read; the final literal and any text past it are not checked.
// E.g. "%m/%d/%y" on "3/15/2024" writes "2024", "03" and "15" into the date.
void ZdDateFilter::UnfilterValue(char* date, const char* text) const {
  ZdTraced("UnfilterValue()", kClass, [&] {
    if (!text || !*text)
      return;
    const size_t length = std::strlen(text);
    size_t position = 0;
    int seen = 0;
    const int all = ZdDateFilterConversion::Day | ZdDateFilterConversion::Month | ZdDateFilterConversion::Year;
    for (size_t k = 0; k < conversions_.size() && seen != all; ++k) {
      const std::string& literal = literals_[k];
      // A literal that does not match at this position means the text does not follow this
      // filter's format.
      if (length - position < literal.size() || std::memcmp(text + position, literal.data(), literal.size()) != 0)
        ZdGenerateException("String \"%s\" was not produced by filter \"%s\"", kClass, text, format_.c_str());
      position += literal.size();
      int value = 0;
      position += static_cast<size_t>(conversions_[k].Unapply(text + position, value));
      const int component = conversions_[k].GetApplicableComponent();
      switch (component) {
        case ZdDateFilterConversion::Day:
          // The range is checked again here because a conversion with a width reads any value up
          // to kValueCap.
          if (value >= 32)
            ZdGenerateException("Illegal day : %d", kClass, value);
          PutDigits(date + 6, value, 2);
          break;
        case ZdDateFilterConversion::Month:
          if (value > 12)
            ZdGenerateException("Illegal month : %d", kClass, value);
          PutDigits(date + 4, value, 2);
          break;
        case ZdDateFilterConversion::Year:
          if (value > 9999)
            ZdGenerateException("Illegal year : %d", kClass, value);
          PutDigits(date, value, 4);
          break;
        default:
          break;
      }
      // Components already read stay in seen, so a format that shows a component twice lets the
      // later value overwrite the earlier one.
      seen |= component;
    }
  });
}

// A section that Write produced holds "Date Format String"; a section without that key is taken as
// the legacy layout.
void ZdDateFilter::Read(const ZdIniSection& section) {
  ZdTraced("Read()", kClass, [&] {
    if (section.FindKey("Date Format String") >= 0)
      SetFormat(section.GetString("Date Format String", ""));
    else
      ReadV400(section);
  });
}

// The keys of structure files written before the format string existed.
void ZdDateFilter::ReadV400(const ZdIniSection& section) {
  // Each setting has a default and names are compared without regard to case. The order and month
  // indexes count from 1, as V400SetFormat expects, and separators longer than two characters are
  // cut to two.
  ZdTraced("ReadV400()", kClass, [&] {
    const bool zeroFill = section.GetBool("Zero Fill", false);
    const bool fourDigitYear = section.GetBool("Four Digit Year", false);

    static const char* const kOrders[6] = {"YMD", "DMY", "MDY", "MY", "YM", "Y"};
    const std::string order = section.GetString("Date Format", "YMD");
    int32_t dateOrder = 0;
    for (int i = 0; i < 6 && !dateOrder; ++i)
      if (ZdEqualNoCase(order.c_str(), kOrders[i]))
        dateOrder = i + 1;
    if (!dateOrder)
      ZdGenerateException("Unknown date format \"%s\"", kClass, order.c_str());

    const std::string first = std::string(section.GetString("First Separator", "/")).substr(0, 2);
    const std::string second = std::string(section.GetString("Second Separator", "/")).substr(0, 2);

    static const char* const kMonths[4] = {"1-Digit", "2-Digit", "3-Letter", "Whole Name"};
    const std::string month = section.GetString("Month Format", "1-Digit");
    int32_t monthFormat = 0;
    for (int i = 0; i < 4 && !monthFormat; ++i)
      if (ZdEqualNoCase(month.c_str(), kMonths[i]))
        monthFormat = i + 1;
    if (!monthFormat)
      ZdGenerateException("Unknown month format \"%s\"", kClass, month.c_str());

    V400SetFormat(zeroFill, fourDigitYear, dateOrder, first.c_str(), second.c_str(), monthFormat);
  });
}

// Reads the same settings as the section form, in this order: zero fill, four-digit year, date
// order, the two separators and month format; the order and month values are checked only in
// V400SetFormat.
void ZdDateFilter::ReadV400(ZdInputStreamInterface& stream) {
  ZdTraced("Readv400()", kClass, [&] {
    const bool zeroFill = stream.ReadBool();
    const bool fourDigitYear = stream.ReadBool();
    const int32_t dateOrder = stream.ReadInt();
    // Three bytes each, meant to hold at most two characters and a NUL: the NUL is put there whatever
    // the stream holds.
    char first[3];
    char second[3];
    stream.Read(first, 3, true);
    stream.Read(second, 3, true);
    first[2] = '\0';
    second[2] = '\0';
    const int32_t monthFormat = stream.ReadInt();
    V400SetFormat(zeroFill, fourDigitYear, dateOrder, first, second, monthFormat);
  });
}

// Rebuilds a format from the legacy settings. E.g. zero fill, a four-digit year, order 3 (MDY),
// separators "/" and "/" and month format 2 give "%02m/%02d/%y". Orders 4 to 6 use fewer parts,
// and the separators they do not need are ignored.
void ZdDateFilter::V400SetFormat(bool zeroFill, bool fourDigitYear, int32_t dateOrder, const char* firstSeparator,
                                 const char* secondSeparator, int32_t monthFormat) {
  ZdTraced("V400SetFormat()", kClass, [&] {
    if (dateOrder < 1 || dateOrder > 6)
      ZdGenerateException("Unknown date format", kClass);
    const char* month = ZdTraced("V400Month()", kClass, [&]() -> const char* {
      switch (monthFormat) {
        case 1:
          return "%m";
        case 2:
          return "%02m";
        case 3:
          return "%M";
        case 4:
          return "%L";
        default:
          ZdGenerateException("Illegal month format", kClass);
      }
    });
    const char* day = zeroFill ? "%02d" : "%d";
    const char* year = fourDigitYear ? "%y" : "%Y";

    const char* parts[3] = {nullptr, nullptr, nullptr};
    switch (dateOrder) {
      case 1:
        parts[0] = year, parts[1] = month, parts[2] = day;
        break;
      case 2:
        parts[0] = day, parts[1] = month, parts[2] = year;
        break;
      case 3:
        parts[0] = month, parts[1] = day, parts[2] = year;
        break;
      case 4:
        parts[0] = month, parts[1] = year;
        break;
      case 5:
        parts[0] = year, parts[1] = month;
        break;
      default:
        parts[0] = year;
        break;
    }
    std::string format = parts[0];
    if (parts[1]) {
      // Separators are escaped so that a '%' in them shows as itself and does not start a
      // conversion.
      AppendLiteral(format, firstSeparator);
      format += parts[1];
    }
    if (parts[2]) {
      AppendLiteral(format, secondSeparator);
      format += parts[2];
    }
    SetFormat(format.c_str());
  });
}

// Only the two known versions are accepted: 520 holds the format string and 400 the legacy
// settings.
void ZdDateFilter::Read(ZdInputStreamInterface& stream) {
  ZdTraced("Read()", kClass, [&] {
    const int16_t version = stream.ReadZdHeader(ZdFilterHeaderType);
    if (version == kStreamVersion) {
      ZdString format;
      format.Read(stream);
      SetFormat(format.GetCString());
    } else if (version == kLegacyStreamVersion) {
      ReadV400(stream);
    } else {
      ZdGenerateException("Invalid zdfilter header information", kClass);
    }
  });
}

// Only the format string is written, so a section written here is always read back through the
// format-string branch of Read, whatever settings built the filter.
void ZdDateFilter::Write(ZdIniSection& section) const {
  ZdTraced("Write()", kClass, [&] { section.SetString("Date Format String", format_.c_str()); });
}

// The filter type goes before the header, while Read(stream) begins with the header.
void ZdDateFilter::Write(ZdOutputStreamInterface& stream) const {
  ZdTraced("Write()", kClass, [&] {
    stream.WriteInt(ZdDateFilterType);
    stream.WriteZdHeader(ZdFilterHeaderType, kStreamVersion);
    stream.WriteCString(format_.c_str());
  });
}

// text[8] is read only after the first eight characters are digits, so a shorter string stops at
// its NUL. E.g. "20000229" is valid because 2000 is divisible by 400, while "19000229" is not
// because 1900 is divisible by 100 but not by 400.
bool ZdIsValidDate(const char* text) {
  if (!text)
    return false;
  for (int i = 0; i < 8; ++i)
    if (!ZdIsDigit(text[i]))
      return false;
  if (text[8] != '\0')
    return false;
  // Indexed by month, with entry 0 for month 0; February allows 29 here, and the leap rule below
  // removes 29 February in common years.
  static const int kMonthLength[13] = {31, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const int year = DigitValue(text, 4);
  const int month = DigitValue(text + 4, 2);
  const int day = DigitValue(text + 6, 2);
  if (month > 12 || day > kMonthLength[month])
    return false;
  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  return !(month == 2 && day == 29 && !leap);
}
