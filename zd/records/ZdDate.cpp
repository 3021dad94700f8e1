// Date, time and timestamp values and the default filters.
#include "ZdDate.h"

#include <cstring>
#include <string>

#include "ZdDateFilter.h"
#include "ZdException.h"
#include "ZdTimeFilter.h"

namespace {

const char* const kTimeClass = "ZdTime";

// Copies exactly count ASCII digits into out, or raises "\"%s\" is not <count> digits" leaving out as it was.
void TakeDigits(char* out, std::string_view digits, size_t count, const char* className) {
  // The length must match exactly and each character must be an ASCII digit; for count 8,
  // "1234567" fails on its length and "1234567x" on its last character.
  bool ok = digits.size() == count;
  for (size_t i = 0; ok && i < count; ++i) ok = digits[i] >= '0' && digits[i] <= '9';
  if (!ok) {
    const std::string text(digits);
    ZdGenerateException("\"%s\" is not %d digits", className, text.c_str(), static_cast<int>(count));
  }
  // Only count bytes are copied, so the terminator after them stays whatever the object already
  // holds.
  std::memcpy(out, digits.data(), count);
}

}  // namespace

ZdDate::ZdDate(const char* text) {
  Clear();
  ZdTraced("ZdDate()", "ZdDate", [&] { SetDate(text); });
}

void ZdDate::Clear() {
  // Eight '0' digits and the terminator at index 8, which SetDate and SetDigits never write, as
  // they copy only 8 bytes.
  std::memset(digits_, '0', 8);
  digits_[8] = '\0';
}

void ZdDate::SetDate(const char* text, const ZdDateFilter* filter) {
  ZdTraced("SetDate", "ZdDate", [&] {
    const ZdDateFilter& used = filter ? *filter : ZdGetDefaultDateFilter();
    // Starts empty: an empty text gives no digits, and a format that lacks a component leaves a gap,
    // so neither passes as a date.
    char parsed[9] = {};
    used.UnfilterValue(parsed, text ? text : "");
    if (!ZdIsValidDate(parsed))
      ZdGenerateException("String \"%s\" is not a YYYYMMDD date", "ZdDate", parsed);
    // digits_ changes only after the parsed text passes ZdIsValidDate, so a refused text leaves
    // the previous date.
    std::memcpy(digits_, parsed, 8);
  });
}

void ZdDate::SetDigits(std::string_view digits) {
  ZdTraced("SetDigits()", "ZdDate", [&] { TakeDigits(digits_, digits, 8, "ZdDate"); });
}

void ZdDate::CopyToString(char* out) const {
  // Copies the 8 digits and the terminator, so out needs 9 bytes.
  std::memcpy(out, digits_, 9);
}

ZdTime::ZdTime() {
  // Digits are HHMMSSmmm: hour at 0-1, minute at 2-3, second at 4-5, milliseconds at 6-8,
  // terminator at 9.
  std::memset(digits_, '0', 9);
  digits_[9] = '\0';
}

ZdTime::ZdTime(const char* text) : ZdTime() {
  ZdTraced("ZdTime()", kTimeClass, [&] { SetTime(text); });
}

void ZdTime::SetTime(const char* text, const ZdTimeFilter* filter) {
  ZdTraced("SetTime", kTimeClass, [&] {
    const ZdTimeFilter& used = filter ? *filter : ZdGetDefaultTimeFilter();
    // The filter builds a separate ZdTime, so if it raises, this time is left unchanged.
    const ZdTime parsed = used.GetTime(text);
    std::memcpy(digits_, parsed.digits_, 9);
  });
}

uint16_t ZdTime::GetHour() const {
  return static_cast<uint16_t>((digits_[0] - '0') * 10 + (digits_[1] - '0'));
}

uint16_t ZdTime::GetMinute() const {
  return static_cast<uint16_t>((digits_[2] - '0') * 10 + (digits_[3] - '0'));
}

uint16_t ZdTime::GetSecond() const {
  return static_cast<uint16_t>((digits_[4] - '0') * 10 + (digits_[5] - '0'));
}

uint16_t ZdTime::GetMilliseconds() const {
  // For digits "143005250", 2*100 + 5*10 + 0 gives 250 milliseconds.
  return static_cast<uint16_t>((digits_[6] - '0') * 100 + (digits_[7] - '0') * 10 + (digits_[8] - '0'));
}

// Writes value as two digits, so it must be below 100; each caller checks a smaller bound first.
void ZdTime::PutTwoDigits(int position, uint16_t value) {
  digits_[position] = static_cast<char>('0' + value / 10);
  digits_[position + 1] = static_cast<char>('0' + value % 10);
}

void ZdTime::SetHour(uint16_t hour) {
  ZdTraced("SetHour()", kTimeClass, [&] {
    if (hour > 23)
      ZdGenerateException("%u is not a valid hour", kTimeClass, static_cast<unsigned>(hour));
    PutTwoDigits(0, hour);
  });
}

void ZdTime::SetMinute(uint16_t minute) {
  ZdTraced("SetMinute()", kTimeClass, [&] {
    if (minute >= 60)
      ZdGenerateException("%u is not a valid minute", kTimeClass, static_cast<unsigned>(minute));
    PutTwoDigits(2, minute);
  });
}

void ZdTime::SetSecond(uint16_t second) {
  ZdTraced("SetSecond()", kTimeClass, [&] {
    // 60 is a leap second, which only the last minute of a day can hold.
    const bool leapSecond = second == 60 && GetHour() == 23 && GetMinute() == 59;
    if (second > 60 || (second == 60 && !leapSecond))
      ZdGenerateException("%u is not a valid second", kTimeClass, static_cast<unsigned>(second));
    PutTwoDigits(4, second);
  });
}

void ZdTime::SetMilliseconds(uint16_t milliseconds) {
  ZdTraced("SetMilliseconds()", kTimeClass, [&] {
    if (milliseconds >= 1000)
      ZdGenerateException("%u is not a valid millisecond", kTimeClass, static_cast<unsigned>(milliseconds));
    digits_[6] = static_cast<char>('0' + milliseconds / 100);
    // For 250: 250/100 = 2, 250/10%10 = 5, 250%10 = 0.
    digits_[7] = static_cast<char>('0' + milliseconds / 10 % 10);
    digits_[8] = static_cast<char>('0' + milliseconds % 10);
  });
}

void ZdTime::SetDigits(std::string_view digits) {
  ZdTraced("SetDigits()", kTimeClass, [&] { TakeDigits(digits_, digits, 9, kTimeClass); });
}

void ZdTime::CopyToString(char* out) const {
  std::memcpy(out, digits_, 10);
}

void ZdTimestamp::CopyToString(char* out) const {
  // The time copy carries its terminator, so out receives 17 digits and a '\0' and needs 18 bytes.
  std::memcpy(out, date_.GetString(), 8);
  std::memcpy(out + 8, time_.GetString(), 10);
}

void ZdTimestamp::CopyFromString(const char* digits) {
  char all[17];
  std::memset(all, '0', sizeof all);
  // strnlen stops at 17, so a longer text is cut; a shorter or null one leaves '0' in the
  // remaining places, e.g. 8 digits give a time of all zeros.
  const size_t length = digits ? strnlen(digits, sizeof all) : 0;
  if (length > 0)
    std::memcpy(all, digits, length);
  std::memcpy(date_.digits_, all, 8);
  std::memcpy(time_.digits_, all + 8, 9);
}

const ZdDateFilter& ZdGetDefaultDateFilter() {
  // Allocated once and never deleted, so the reference stays valid for the rest of the process.
  static const ZdDateFilter& filter = *new ZdDateFilter("%M %d, %y");
  return filter;
}

const ZdTimeFilter& ZdGetDefaultTimeFilter() {
  static const ZdTimeFilter& filter = *new ZdTimeFilter("%lh:%02n:%02s %p");
  return filter;
}
