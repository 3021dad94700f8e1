/*
 * Keeps the dictionary's two date sections, "Birth Date" and "Today's Date", and the age derived
 * from them. A table of six formats maps each list index to its shown form, its stored "Date
 * Format" and its field length. The free functions convert between a stored "Default" text and a
 * TDateParts in that format. TDateEdit works in a fixed order: LoadVarInfo takes the section out
 * of a scratch dictionary into a working copy, CheckForm validates the dialog values against the
 * columns the rest of the dictionary uses, and Save writes the copy back and calls CheckModifyAge;
 * the current date comes from a replaceable clock kept behind a mutex.
 */
#include "opDateEdit.h"

#include <cstdio>
#include <ctime>
#include <cstring>
#include <mutex>

#include "ZdException.h"
#include "ZdIniFile.h"
#include "opFieldValues.h"
#include "opUtil.h"
#include "opVerify.h"
#include "orvUtil.h"

namespace {

const char kClass[] = "TformOPDate";
const char kBadDefault[] = "Invalid default date in Today's Date field";

// Each length equals the length of the shown text, which Save writes as "Length".
constexpr TDateFormatRow kFormats[kDateFormatCount] = {
    {"YYYYMMDD", "YMD", 8}, {"DDMMYYYY", "DMY", 8}, {"MMDDYYYY", "MDY", 8},
    {"MMYYYY", "MY", 6},    {"YYYYMM", "YM", 6},    {"YYYY", "Y", 4},
};

// Function-local statics are initialized once on first use, thread-safely under C++11 and later;
// this mutex guards every read and write of the clock.
std::mutex& ClockMutex() {
  static std::mutex mutex;
  return mutex;
}

opClock& Clock() {
  static opClock clock;
  return clock;
}

TDateParts SystemToday() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r is the POSIX reentrant form; tm_year counts from 1900 and tm_mon from 0, hence the
  // corrections below.
  localtime_r(&now, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

// Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
bool IsLeap(int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

bool IsDate(const TDateParts& date) {
  static const int32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (date.year < 1 || date.year > 9999 || date.month < 1 || date.month > 12 || date.day < 1)
    return false;
  // February gains a day only in a leap year: 2024-02-29 passes, 2023-02-29 fails.
  const int32_t days = kDays[date.month - 1] + (date.month == 2 && IsLeap(date.year) ? 1 : 0);
  return date.day <= days;
}

// One part of a stored default: its digits as a number.
int32_t Part(const ZdString& text, uint32_t start, int32_t width) {
  const ZdString part = text.GetSubstring(start, width);
  // A part that is not all digits raises rather than reading as 0, so "07a5" cannot become a date.
  if (!IsAllDigits(part, false))
    ZdGenerateException("%s", kClass, kBadDefault);
  return opFieldInt(part);
}

bool HasLines(ZdIniFile& qdd, const char* name) {
  const ZdIniSection* section = FindSection(qdd, name);
  return section && section->GetNumLines() > 0;
}

}  // namespace

// ------------------------------------------------------------------------------------------------ clock

TDateParts opToday() {
  opClock clock;
  {
    std::lock_guard<std::mutex> lock(ClockMutex());
    clock = Clock();
  }
  return clock ? clock() : SystemToday();
}

opClock opSetClock(opClock clock) {
  std::lock_guard<std::mutex> lock(ClockMutex());
  // The old clock is returned so a caller can restore it afterwards.
  opClock previous = std::move(Clock());
  Clock() = std::move(clock);
  return previous;
}

// -------------------------------------------------------------------------------------------- formats

const TDateFormatRow& opDateFormatRow(int32_t index) {
  if (index < 0 || index >= kDateFormatCount)
    ZdGenerateException("Invalid ItemIndex to comboFormat", kClass);
  return kFormats[index];
}

int32_t opDateFormatIndex(const char* stored) {
  for (int32_t i = 0; i < kDateFormatCount; ++i)
    if (stored && std::strcmp(stored, kFormats[i].stored) == 0)
      return i;
  return -1;
}

ZdString opGetFormatValue(const char* shown) {
  return ZdTraced("GetFormatValue()", kClass, [&] {
    ZdString text(shown ? shown : "");
    text.Deblank();
    if (text.IsEmpty())
      ZdGenerateException("Error calling GetFormatValue", kClass);
    std::string value = text.GetCString();
    // Example: "DDMMYYYY" becomes "DDMMY", then "DDMY", then "DMY".
    for (const auto& [from, to] : {std::pair<const char*, const char*>{"YYYY", "Y"}, {"MM", "M"}, {"DD", "D"}}) {
      for (size_t at = value.find(from); at != std::string::npos; at = value.find(from, at + 1))
        value.replace(at, std::strlen(from), to);
    }
    return ZdString(value.c_str());
  });
}

ZdString opEncodeDateDefault(int32_t index, const TDateParts& date) {
  return ZdTraced("pbOKClick()", kClass, [&] {
    const char* stored = opDateFormatRow(index).stored;
    // The year buffer holds any int32 value; a year below 1000 is padded, so 987 gives "0987".
    char year[16];
    char month[8];
    char day[8];
    std::snprintf(year, sizeof year, "%04d", static_cast<int>(date.year));
    std::snprintf(month, sizeof month, "%02d", static_cast<int>(date.month));
    std::snprintf(day, sizeof day, "%02d", static_cast<int>(date.day));
    ZdString text;
    // Parts follow the stored order: index 1 ("DMY") with 5 March 2024 gives "05032024".
    for (const char* part = stored; *part; ++part)
      text << (*part == 'Y' ? year : *part == 'M' ? month : day);
    return text;
  });
}

TDateParts opDecodeDateDefault(int32_t index, const char* text) {
  return ZdTraced("LoadVarInfo()", kClass, [&] {
    const char* stored = opDateFormatRow(index).stored;
    ZdString value(text ? text : "");
    value.Deblank();
    if (value.IsEmpty())
      ZdGenerateException("%s", kClass, kBadDefault);
    // Month 7 and day 15 stay for a format without those parts.
    TDateParts date{0, 7, 15};
    const bool hasDay = std::strchr(stored, 'D') != nullptr;
    const bool hasMonth = std::strchr(stored, 'M') != nullptr;
    uint32_t at = 0;
    // Widths follow the stored order, and characters after the last part are not read: "MY" reads
    // "032024" as month 3 and year 2024, giving 15 March 2024.
    for (const char* part = stored; *part; ++part) {
      const int32_t width = *part == 'Y' ? 4 : 2;
      const int32_t number = Part(value, at, width);
      (*part == 'Y' ? date.year : *part == 'M' ? date.month : date.day) = number;
      at += static_cast<uint32_t>(width);
    }
    if (!hasDay)
      date.day = 15;
    if (!hasMonth)
      date.month = 7;
    // Validity is tested after the defaults are filled in, so "Y" with "2024" passes and "DMY"
    // with "31022023" raises.
    if (!IsDate(date))
      ZdGenerateException("%s", kClass, kBadDefault);
    return date;
  });
}

// ------------------------------------------------------------------------------------------ the editing

TDateEdit::TDateEdit() : section_(std::make_unique<ZdIniSection>()) {}

TDateEdit::~TDateEdit() = default;

void TDateEdit::Reset() {
  qdd_ = nullptr;
  name_.Clear();
  isNew_ = true;
  claimWhole_ = true;
  oldLength_ = 0;
  // The working section object is kept and only emptied.
  section_->ClearSection();
}

TDateValues TDateEdit::LoadVarInfo(const char* name, ZdIniFile* qdd) {
  return ZdTraced("LoadVarInfo()", kClass, [&] {
    // Reset comes first so nothing from an earlier load survives, even when this call raises.
    Reset();
    if (!qdd || !name || (std::strcmp(name, "Birth Date") != 0 && std::strcmp(name, "Today's Date") != 0))
      ZdGenerateException("Invalid call to LoadVarInfo", kClass);
    qdd_ = qdd;
    name_ = name;
    ZdIniSection* existing = FindSection(*qdd, name);
    // A section that exists but has no lines counts as new and is deleted, so only the working
    // copy names this date.
    isNew_ = !existing || existing->GetNumLines() == 0;
    if (isNew_) {
      if (existing)
        qdd->DeleteSection(name);
      section_->SetName(name);
      section_->SetString("Description", name);
    } else {
      *section_ = *existing;
      // With its own section out of the scratch dictionary, CheckForm's column map does not count
      // this date's columns as taken; Save adds the section back.
      qdd->DeleteSection(name);
    }
    TDateValues values;
    // A section without "Date Format" reads as "MDY", index 2.
    values.formatIndex = opDateFormatIndex(section_->GetString("Date Format", "MDY"));
    if (values.formatIndex < 0)
      ZdGenerateException("Invalid date format in QDD File", kClass);
    if (IsToday()) {
      values.defaultDate =
          isNew_ ? opToday() : opDecodeDateDefault(values.formatIndex, section_->GetString("Default", ""));
    }
    const int32_t start = section_->GetInt("Start Column", 0);
    if (start > 0)
      values.startColumn << static_cast<int>(start);
    // An existing date keeps its start column here; one that has none is placed like a new one.
    claimWhole_ = isNew_ || start <= 0;
    // A date without its length is as long as its stored format.
    const int32_t length = section_->GetInt("Length", 0);
    // A stored length outside 1..INT16_MAX is replaced by the format's length; an "MY" date then
    // gets 6.
    oldLength_ = length > 0 && length <= INT16_MAX ? static_cast<int16_t>(length)
                                                    : opDateFormatRow(values.formatIndex).length;
    return values;
  });
}

ZdString TDateEdit::Instructions() const {
  ZdString text;
  text << (claimWhole_ ? "Specify the formatting and location of " : "Specify the formatting of ") << name_
       << " in the questionnaire file.";
  return text;
}

bool TDateEdit::CheckForm(const TDateValues& values) {
  return ZdTraced("CheckForm()", kClass, [&]() -> bool {
    if (!qdd_)
      ZdGenerateException("Invalid call to TformOPDate, QDD file not set.", kClass);
    const int16_t start = opFieldColumn(values.startColumn);
    // opFieldColumn gives 0 when no start column is given.
    if (start == 0) {
      opRefuse("Please specify the starting column for this date field.", "Error:  Start Column Not Specified");
      return false;
    }
    const int16_t length = opDateFormatRow(values.formatIndex).length;
    if (!opFieldFits(opFieldInt(values.startColumn), length))
      return false;
    TVerify map;
    map.LoadFromFile(qdd_);
    if (claimWhole_)
      return CheckNewColumn(&map, start, ctStartColumn, "start column for this date field", length, nullptr);
    // Example: an existing date at column 20 with old length 6 and a new 8-column format needs
    // columns 26..27 free.
    if (length > oldLength_)
      return CheckNewColumn(&map, static_cast<int16_t>(start + oldLength_), ctRange,
                            "additional columns for this date field", static_cast<int16_t>(length - oldLength_),
                            nullptr);
    // Example: going from 8 columns to 4 at column 20 offers 24..27 for removal; only a Cancel
    // answer there returns false.
    if (length < oldLength_)
      return CheckRemoveColumns(&map, static_cast<int16_t>(start + length), static_cast<int16_t>(oldLength_ - length),
                                nullptr) != opAnswerCancel;
    // The same length claims and frees nothing.
    return true;
  });
}

void TDateEdit::Save(const TDateValues& values) {
  ZdTraced("pbOKClick()", kClass, [&] {
    if (!qdd_)
      ZdGenerateException("Invalid call to TformOPDate, QDD file not set.", kClass);
    const TDateFormatRow& row = opDateFormatRow(values.formatIndex);
    // The stored format is derived from the shown one: "MMYYYY" gives "MY", the table's stored
    // form for that row.
    section_->SetString("Date Format", opGetFormatValue(row.shown));
    section_->SetInt("Start Column", opFieldInt(values.startColumn));
    // The shown text's length equals the row's length for each of the six rows.
    section_->SetInt("Length", static_cast<int32_t>(std::strlen(row.shown)));
    if (IsToday())
      section_->SetString("Default", opEncodeDateDefault(values.formatIndex, values.defaultDate));
    qdd_->AddSection(*section_);
    // Age is settled only after the date is back in the dictionary, since it needs both date
    // sections to have lines.
    CheckModifyAge(*qdd_);
  });
}

void CheckModifyAge(ZdIniFile& qdd) {
  ZdTraced("CheckModifyAge()", kClass, [&] {
    if (!HasLines(qdd, "Birth Date") || !HasLines(qdd, "Today's Date"))
      return;
    // A section described as "Age" comes first; otherwise a section named "Age" counts only when
    // it has lines.
    ZdIniSection* age = qdd.FindFirstSection("Description", "Age");
    if (!age && HasLines(qdd, "Age"))
      age = FindSection(qdd, "Age");
    if (!age) {
      // A leftover [Age] without lines is deleted before a new one is added.
      qdd.DeleteSection("Age");
      age = qdd.AddSection("Age");
      age->SetString("Description", "Age");
      age->SetString("Definition", "Calculate from Dates");
      return;
    }
    // A missing "Definition" reads as "None" and is changed too; any other definition is left as
    // it is.
    if (std::strcmp(age->GetString("Definition", "None"), "None") == 0)
      age->SetString("Definition", "Calculate from Dates");
  });
}
