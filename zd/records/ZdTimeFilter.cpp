// The time display filter and the time-zone bias it shows local times with.
#include "ZdTimeFilter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "ZdConvert.h"
#include "ZdException.h"
#include "ZdIniFile.h"
#include "ZdStream.h"
#include "ZdString.h"

namespace {

const char* const kClass = "ZdTimeFilter";
const char* const kUnitClass = "ZdTimeUnit";
const int16_t kStreamVersion = 530;
const int kMinutesPerDay = 24 * 60;
const int64_t kNoBias = -1;
// Digits beyond a sane value are not accumulated further; the time's setters refuse the result.
const int kValueCap = 65535;
// Room for one number in its printf form: the widest field and the digits of any value.
const int kNumberText = ZdTimeUnit::MaxWidth + 16;

std::atomic<ZdTimeZoneBiasSource> gBiasSource{nullptr};
std::atomic<int32_t> gBiasGeneration{0};

int Modulo(int value, int modulus) {
  const int r = value % modulus;
  return r < 0 ? r + modulus : r;
}

// Accepts exactly nine digits and a terminator, the stored form HHMMSSmmm that FilterValue splits
// up. The loop stops at the first non-digit, so a shorter string never has bytes read past its
// terminator.
bool IsTimeText(const char* time) {
  for (int i = 0; i < 9; ++i)
    if (!ZdIsDigit(time[i]))
      return false;
  return time[9] == '\0';
}

}  // namespace

// Gives the minutes to add to local time to reach UTC. tm_gmtoff counts seconds east of UTC, so
// UTC+2 (7200) gives -120. When localtime_r fails, the bias is 0.
int ZdSystemTimeZoneBias() {
  const time_t now = time(nullptr);
  struct tm local;
  if (!localtime_r(&now, &local))
    return 0;
  return static_cast<int>(-local.tm_gmtoff / 60);
}

// The source is swapped before the generation is bumped, and GetBias reads the generation before
// the source. So a bias from the old source is only ever cached under the old generation, and the
// next GetBias computes it again.
ZdTimeZoneBiasSource ZdSetTimeZoneBiasSource(ZdTimeZoneBiasSource source) {
  const ZdTimeZoneBiasSource previous = gBiasSource.exchange(source);
  gBiasGeneration.fetch_add(1);
  return previous;
}

// Parses one conversion starting just after its '%'. It reads an optional zone letter 'l' or 'z',
// an optional '0' fill, a width, then the conversion letter, and leaves *position past that
// letter. For example, "l02H" gives zone 'l', zero fill, width 2, 24-hour. 'p' takes only a zone
// letter, and '%' takes nothing before it. A format that ends here reaches the default case and
// throws.
ZdTimeUnit::ZdTimeUnit(const char* format, int* position) {
  ZdTraced("Constructor", kUnitClass, [&] {
    int i = *position;
    const int start = i;
    if (format[i] == 'l' || format[i] == 'z')
      zone_ = format[i++];
    const int afterZone = i;
    if (format[i] == '0') {
      zeroFill_ = true;
      ++i;
      if (format[i] == '0')
        ZdGenerateException("Illegal character in format", kUnitClass);
    }
    while (ZdIsDigit(format[i])) {
      width_ = width_ * 10 + (format[i] - '0');
      if (width_ > MaxWidth)
        ZdGenerateException("Conversion width larger than %d", kUnitClass, MaxWidth);
      ++i;
    }
    const char c = format[i];
    switch (c) {
      case 'h':
      case 'n':
      case 's':
      case 'u':
        break;
      case 'H':
        twentyFour_ = true;
        break;
      case 'p':
        // i equals afterZone only when no fill or width was read, so "%02p" is refused but "%lp"
        // is allowed.
        if (i != afterZone)
          ZdGenerateException("Illegal character in format", kUnitClass);
        break;
      case '%':
        if (i != start)
          ZdGenerateException("Illegal character in format", kUnitClass);
        twentyFour_ = true;
        break;
      case 'l':
      case 'z':
        ZdGenerateException("Illegal character in format", "ZdTimeUnit (const char*,int*)");
      default:
        ZdGenerateException("Illegal character in format", kUnitClass);
    }
    conversion_ = c;
    *position = i + 1;
  });
}

// Reads at most the width in digits, or 3 for 'u' and 2 otherwise when no width is given. A run of
// digits longer than that is left for the next conversion. It throws when not even one digit is
// there.
int ZdTimeUnit::GetLong(const char* text, int* position) const {
  return ZdTraced("GetLong", kUnitClass, [&] {
    const int maxDigits = width_ > 0 ? width_ : (conversion_ == 'u' ? 3 : 2);
    int j = *position;
    int value = 0;
    int count = 0;
    while (count < maxDigits && ZdIsDigit(text[j])) {
      value = std::min(value * 10 + (text[j] - '0'), kValueCap);
      ++j;
      ++count;
    }
    if (count == 0)
      ZdGenerateException("Not a number at position %d in formatted string `%s'", kUnitClass, *position, text);
    *position = j;
    return value;
  });
}

int ZdTimeUnit::GetValue(const char* text, int* position) const {
  return ZdTraced("GetValue()", kUnitClass, [&] {
    const int start = *position;
    int value = GetLong(text, position);
    // A digit that would make the value too large belongs to the next conversion ("945" read by
    // "%h%n" is 9:45).
    const bool tooLarge = (conversion_ == 'H' && value > 23) || (conversion_ == 'h' && value > 12) ||
                          ((conversion_ == 'n' || conversion_ == 's') && value > 60);
    // Gives back only one digit, and only when more than one was read. A single digit that is too
    // large keeps its value, and minutes or seconds up to 60 are kept as they are.
    if (tooLarge && *position - start > 1) {
      value /= 10;
      --*position;
    }
    return value;
  });
}

ZdTimeFilter::ZdTimeFilter() : biasCache_(kNoBias) {}

ZdTimeFilter::ZdTimeFilter(const char* format) : biasCache_(kNoBias) {
  SetFormatString(format);
}

ZdTimeFilter::ZdTimeFilter(const ZdTimeFilter& other)
    : ZdFilter(other),
      format_(other.format_),
      literal_(other.literal_),
      units_(other.units_),
      localFormat_(other.localFormat_),
      biasCache_(other.biasCache_.load()) {}

ZdTimeFilter& ZdTimeFilter::operator=(const ZdTimeFilter& other) {
  if (this != &other) {
    format_ = other.format_;
    literal_ = other.literal_;
    units_ = other.units_;
    localFormat_ = other.localFormat_;
    biasCache_.store(other.biasCache_.load());
  }
  return *this;
}

std::unique_ptr<ZdFilter> ZdTimeFilter::Clone() const {
  return ZdTraced("Clone()", kClass, [&] { return std::unique_ptr<ZdFilter>(new ZdTimeFilter(*this)); });
}

void ZdTimeFilter::SetFormatString(const char* format) {
  format_ = format ? format : "";
  ParseFormat();
}

// literal_ keeps the literal characters, with one '\0' in each conversion's place, so the k-th
// '\0' belongs to units_[k]. For example, "%H:%02n" gives literal_ "\0:\0" and two units. The
// members are cleared first and filled only once parsing ends, so a format that throws leaves no
// units and an empty literal_.
void ZdTimeFilter::ParseFormat() {
  literal_.clear();
  units_.clear();
  localFormat_ = false;
  ZdTraced("Constructor", kClass, [&] {
    std::string literal;
    std::vector<ZdTimeUnit> units;
    const int length = static_cast<int>(format_.size());
    const char* format = format_.c_str();
    int i = 0;
    while (i < length) {
      if (format[i] != '%') {
        literal += format[i++];
        continue;
      }
      literal += '\0';
      int position = i + 1;
      units.emplace_back(format, &position);
      i = position;
    }
    literal_ = std::move(literal);
    units_ = std::move(units);
    // One 'l' anywhere makes the unmarked conversions local as well; see IsLocal.
    localFormat_ = std::any_of(units_.begin(), units_.end(), [](const ZdTimeUnit& u) { return u.GetZone() == 'l'; });
  });
}

// For example, "%H:%02n %p" counts 2 + 1 + 2 + 1 + 2 = 8.
int ZdTimeFilter::GetDisplayLength() const {
  // Every literal character, and for each conversion its width or, when longer, the most digits its
  // number has (two for hours, minutes and seconds, three for milliseconds), two for the am/pm marker.
  int length = 0;
  size_t unit = 0;
  for (const char c : literal_) {
    if (c != '\0') {
      ++length;
      continue;
    }
    const ZdTimeUnit& u = units_[unit++];
    switch (u.GetConversion()) {
      case '%': length += 1; break;
      case 'p': length += 2; break;
      case 'u': length += std::max(u.GetWidth(), 3); break;
      default: length += std::max(u.GetWidth(), 2); break;
    }
  }
  return length;
}

// The cache packs the generation in its high 32 bits and the bias in its low 32. For example,
// generation 3 and bias -60 are stored as (3 << 32) | 0xFFFFFFC4, and the low half cast back gives
// -60. A cached bias holds only while the global generation is unchanged.
int ZdTimeFilter::GetBias() const {
  const int32_t generation = gBiasGeneration.load();
  const int64_t cached = biasCache_.load(std::memory_order_relaxed);
  if (cached != kNoBias && static_cast<int32_t>(cached >> 32) == generation)
    return static_cast<int32_t>(static_cast<uint32_t>(cached));
  const ZdTimeZoneBiasSource source = gBiasSource.load();
  const int bias = source ? source() : ZdSystemTimeZoneBias();
  biasCache_.store((static_cast<int64_t>(generation) << 32) | static_cast<uint32_t>(bias),
                   std::memory_order_relaxed);
  return bias;
}

// A 'z' unit is never local. An unmarked unit is local only when the format has some 'l' unit.
bool ZdTimeFilter::IsLocal(const ZdTimeUnit& unit) const {
  return unit.GetZone() == 'l' || (unit.GetZone() == 0 && localFormat_);
}

char* ZdTimeFilter::FilterValue(char* buffer, int size, const ZdTime& time) const {
  return FilterValue(buffer, size, time.GetString());
}

// Only the hour and minute are moved to local time; seconds and milliseconds stay as stored. For
// example, 00:30 with bias -120 gives Modulo(30 + 120, 1440) = 150, that is 02:30. A result below
// midnight wraps to the day before.
char* ZdTimeFilter::FilterValue(char* buffer, int size, const char* time) const {
  return ZdTraced("FilterValue()", kClass, [&] {
    if (!time || !IsTimeText(time))
      ZdGenerateException("String \"%s\" can not be a time", kClass, time ? time : "");
    // With no room at all, the buffer is returned untouched and gets no terminator.
    if (size <= 0)
      return buffer;
    const int hour = (time[0] - '0') * 10 + (time[1] - '0');
    const int minute = (time[2] - '0') * 10 + (time[3] - '0');
    const int second = (time[4] - '0') * 10 + (time[5] - '0');
    const int milliseconds = (time[6] - '0') * 100 + (time[7] - '0') * 10 + (time[8] - '0');
    int localHour = hour;
    int localMinute = minute;
    if (localFormat_) {
      const int local = Modulo(hour * 60 + minute - GetBias(), kMinutesPerDay);
      localHour = local / 60;
      localMinute = local % 60;
    }

    // One byte is kept back so that the final terminator always fits. Output past size - 1
    // characters is cut off, even in the middle of a number.
    int room = size - 1;
    char* out = buffer;
    auto put = [&](const char* text, int length) {
      const int n = std::min(length, room);
      std::memcpy(out, text, static_cast<size_t>(n));
      out += n;
      room -= n;
    };
    size_t unit = 0;
    for (const char c : literal_) {
      if (room == 0)
        break;
      if (c != '\0') {
        put(&c, 1);
        continue;
      }
      const ZdTimeUnit& u = units_[unit++];
      const bool local = IsLocal(u);
      const int shownHour = local ? localHour : hour;
      int value = 0;
      switch (u.GetConversion()) {
        case '%':
          put("%", 1);
          continue;
        case 'p':
          // The marker follows the hour this unit shows, local or stored, so it agrees with a
          // local 'h' beside it.
          put(shownHour < 12 ? "am" : "pm", 2);
          continue;
        case 'h':
          // On the 12-hour clock, 0 shows as 12 and 13 shows as 1.
          value = shownHour % 12 == 0 ? 12 : shownHour % 12;
          break;
        case 'H':
          value = shownHour;
          break;
        case 'n':
          value = local ? localMinute : minute;
          break;
        case 's':
          value = second;
          break;
        default:
          value = milliseconds;
          break;
      }
      char number[kNumberText];
      // snprintf returns the length it wanted to write. The clamp keeps put within what is
      // actually in number.
      const int length = u.GetZeroFill() ? std::snprintf(number, sizeof number, "%0*d", u.GetWidth(), value)
                                         : std::snprintf(number, sizeof number, "%*d", u.GetWidth(), value);
      put(number, std::clamp(length, 0, static_cast<int>(sizeof number) - 1));
    }
    *out = '\0';
    return buffer;
  });
}

// Walks the text and literal_ side by side: each literal character must match exactly, and each
// '\0' consumes the next unit. The text may end where a conversion is due. For example, "%H:%n"
// with "9:" gives 9:00, but "9" alone fails as too short. Text left over after the last unit is
// refused as improperly formatted.
ZdTime ZdTimeFilter::GetTime(const char* text) const {
  return ZdTraced("GetTime", kClass, [&] {
    if (!text)
      text = "";
    const size_t literalLength = literal_.size();
    size_t i = 0;
    size_t unit = 0;
    int j = 0;
    int hour = 0, minute = 0, second = 0, milliseconds = 0;
    char marker = 0;
    const ZdTimeUnit* hourUnit = nullptr;
    const ZdTimeUnit* minuteUnit = nullptr;
    while (text[j] != '\0') {
      const char literal = i < literalLength ? literal_[i] : '\0';
      if (literal != '\0') {
        if (literal != text[j])
          ZdGenerateException("Formatted input too long", "GetTime");
        ++i;
        ++j;
        continue;
      }
      if (unit >= units_.size())
        ZdGenerateException("Improperly formatted input", "GetTime");
      const ZdTimeUnit& u = units_[unit];
      switch (u.GetConversion()) {
        case '%':
          if (text[j] != '%')
            ZdGenerateException("Input missing a percent", "GetTime");
          ++j;
          break;
        case 'p': {
          const char letter = ZdAsciiUpper(text[j]);
          if (letter != 'A' && letter != 'P')
            ZdGenerateException("Input missing am or pm", "GetTime");
          if (ZdAsciiUpper(text[j + 1]) != 'M')
            ZdGenerateException("Input missing vital m of am/pm", "GetTime");
          marker = letter;
          j += 2;
          break;
        }
        default: {
          const int value = u.GetValue(text, &j);
          switch (u.GetConversion()) {
            case 'h':
            case 'H':
              hour = value;
              hourUnit = &u;
              break;
            case 'n':
              minute = value;
              minuteUnit = &u;
              break;
            case 's':
              second = value;
              break;
            default:
              milliseconds = value;
              break;
          }
        }
      }
      ++i;
      ++unit;
    }
    if (i < literalLength && literal_[i] != '\0')
      ZdGenerateException("Formatted string too short", "GetTime");

    // The 12-hour clock: 12 am is midnight, 12 pm noon.
    if (marker == 'P' && hour < 12)
      hour += 12;
    else if (marker == 'A' && hour == 12)
      hour = 0;

    // A local time of day becomes the stored time as a whole, so that a zone whose bias is not a whole
    // number of hours carries minutes into the hour.
    const bool hourLocal = hourUnit && IsLocal(*hourUnit);
    // With no minute conversion, the minute follows the hour's zone. So "%lH" reading "09" at bias
    // -330 converts the whole time: 540 - 330 = 210, which is 03:30.
    const bool minuteLocal = minuteUnit ? IsLocal(*minuteUnit) : hourLocal;
    // Values out of range are not converted and go to the setters as they are.
    if ((hourLocal || minuteLocal) && hour <= 23 && minute <= 59) {
      const int bias = GetBias();
      if (hourLocal && minuteLocal) {
        const int stored = Modulo(hour * 60 + minute + bias, kMinutesPerDay);
        hour = stored / 60;
        minute = stored % 60;
      } else if (hourLocal) {
        hour = Modulo(bias / 60 + hour, 24);
      } else {
        minute = Modulo(bias % 60 + minute, 60);
      }
    }

    ZdTime time;
    time.SetHour(static_cast<uint16_t>(hour));
    time.SetMinute(static_cast<uint16_t>(minute));
    time.SetSecond(static_cast<uint16_t>(second));
    time.SetMilliseconds(static_cast<uint16_t>(milliseconds));
    return time;
  });
}

// time is assigned only after GetTime returns, so a text that fails to parse leaves it as it was.
void ZdTimeFilter::UnfilterValue(ZdTime& time, const char* text) const {
  ZdTraced("UnfilterValue()", kClass, [&] { time = GetTime(text); });
}

// The buffer is both the text parsed and the place the stored form is copied back to. Ten bytes
// hold the nine digits FilterValue accepts plus a terminator.
void ZdTimeFilter::UnfilterText(char* buffer, int size) const {
  ZdTraced("UnfilterText()", kClass, [&] {
    if (size < 10)
      ZdGenerateException("Buffer of %d too small; needs at least %d", kClass, size, 10);
    GetTime(buffer).CopyToString(buffer);
  });
}

// A missing key gives an empty format, with no conversions.
void ZdTimeFilter::Read(const ZdIniSection& section) {
  ZdTraced("Read()", kClass, [&] { SetFormatString(section.GetString("Time Format String", "")); });
}

// Starts at the filter header. The type tag that Write puts before the header is not read here.
void ZdTimeFilter::Read(ZdInputStreamInterface& stream) {
  ZdTraced("Read()", kClass, [&] {
    // Only the version that Write emits is accepted.
    if (stream.ReadZdHeader(ZdFilterHeaderType) != kStreamVersion)
      ZdGenerateException("Invalid zdfilter header information", kClass);
    ZdString format;
    format.Read(stream);
    SetFormatString(format.GetCString());
  });
}

void ZdTimeFilter::Write(ZdIniSection& section) const {
  ZdTraced("Write()", kClass, [&] { section.SetString("Time Format String", format_.c_str()); });
}

void ZdTimeFilter::Write(ZdOutputStreamInterface& stream) const {
  ZdTraced("Write()", kClass, [&] {
    stream.WriteInt(ZdTimeFilterType);
    stream.WriteZdHeader(ZdFilterHeaderType, kStreamVersion);
    stream.WriteCString(format_.c_str());
  });
}
