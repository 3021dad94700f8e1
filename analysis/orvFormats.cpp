/*
 * Loads the frequency, serving-size and duration formats from dictionary sections and answers
 * lookups on them. Each frequency format is a row of cells, and every row grows to the width of
 * the widest format loaded so far; a separate list holds each format's own count of real codes.
 * The Checked methods are the traced slow paths behind the header's inline lookups, and they treat
 * -1 to -3 as no-answer codes. Duration formats go into a table of floats holding years per code,
 * converted from the section's time unit. Both multi-format loaders drop every loaded format when
 * one section fails, then rethrow.
 */
#include "orvFormats.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "ZdConvert.h"
#include "ZdIniFile.h"
#include "orvIniReading.h"
#include "orvUtil.h"

namespace {

const char kFreqClass[] = "TFoodFreqFormats";
const char kSizeClass[] = "TSizeFormat";
const char kDurationClass[] = "TDurationFormats";

// Response codes are one character of the record, A to Z at most.
constexpr int16_t kMaxFreqCodes = 26;

// The whole text as a decimal number (the "C" locale's strtod, strictly); false when characters are left.
// An empty text reads 0.
bool ParseWholeDouble(const char* text, double& value) {
  const char* end = text;
  value = ZdStrictStrtod(text, &end);
  // Nothing was parsed, so only an empty text passes: "" reads as 0 while "abc" fails. Otherwise
  // any trailing characters, as in "1.5x", make the parse fail.
  if (end == text)
    return *text == '\0';
  return *end == '\0';
}

}  // namespace

int16_t GetQddShort(const ZdIniSection& section, const char* key, int16_t defaultValue) {
  return orvGetQddNumber(section, key, defaultValue);
}

// ---------------------------------------------------------------------------------------------------
// TFoodFreqFormats

bool TFoodFreqFormats::LoadSection(ZdIniSection* section) {
  // The name is built before the traced call so that the trace can name the section; a null
  // section gives an empty name.
  const std::string name = section ? BareSectionName(*section) : std::string();
  return orvTracedSection("LoadSection", kFreqClass, name.c_str(), [&] {
    try {
      if (!section)
        ZdGenerateException("Invalid call to LoadSection", kFreqClass);
      // The default of -1 makes a missing key fail the n < 0 test.
      const int16_t n = GetQddShort(*section, "Number of Codes", -1);
      // A format without codes is allowed (it reads as empty); a negative count other than the
      // missing key's -1 is as malformed as the missing key itself.
      if (n < 0 || n > kMaxFreqCodes)
        ThrowINIException("Invalid value for number of codes in a frequency format", kFreqClass);

      AddRow();
      Widen(n);
      // The reference is taken only after AddRow and Widen, because AddRow's emplace_back may
      // reallocate the rows.
      std::vector<TFreqFormatCell>& row = rows_.back();
      // One key for the whole format, required as soon as the format has a code.
      const int32_t formatType = GetQddShort(*section, "Format Type", 2) & 0xFF;
      for (int16_t r = 0; r < n; ++r) {
        const double times = orvGetQddDecimal(*section, NumberedKey("Times", r), 0);
        const double dailyFreq = GetDailyFreq(times, ZdString(section->GetString(NumberedKey("Unit", r), "")));
        ZdString text(section->GetString(NumberedKey("Freq Text", r), ""));
        // The negated comparison also refuses a NaN frequency. An unknown unit has already raised
        // inside GetDailyFreq.
        if (!(dailyFreq >= 0) || text.IsEmpty())
          ThrowINIException("Error in frequency format.", kFreqClass);
        const bool useSeasonProp = section->GetBool(NumberedKey("Use Season Prop", r), true);
        if (formatType != 0 && formatType != 1)
          ThrowINIException("Error in format type specified in frequency format.", kFreqClass);
        TFreqFormatCell& cell = row[static_cast<size_t>(r)];
        cell.formatType = static_cast<uint8_t>(formatType);
        cell.text = std::move(text);
        cell.dailyFreq = dailyFreq;
        cell.useSeasonProp = useSeasonProp;
      }
      // SetNumCodes must come after the row is added, since it requires exactly one more row than
      // counts.
      numFormats_ = static_cast<int16_t>(rows_.size());
      SetNumCodes(n);
      return true;
    } catch (...) {
      Free();
      throw;
    }
  });
}

void TFoodFreqFormats::AddRow() {
  // Format numbers are int16_t, so the row count is capped at INT16_MAX.
  if (rows_.size() >= static_cast<size_t>(INT16_MAX))
    ZdGenerateException("Too many frequency formats", kFreqClass);
  // A new row starts at the current width, filled with empty cells.
  rows_.emplace_back(static_cast<size_t>(width_));
}

void TFoodFreqFormats::Widen(int32_t width) {
  // Rows only ever widen; the cells added to existing rows are empty cells.
  if (width <= width_)
    return;
  for (auto& row : rows_)
    row.resize(static_cast<size_t>(width));
  width_ = width;
}

void TFoodFreqFormats::AddEmptyCell(int16_t row, int16_t column) {
  ZdTraced("AddEmptyCell()", kFreqClass, [&] {
    // The row is 1-based but the message reports it 0-based: row 3 with 2 rows reads "Invalid row
    // 2, (current range is 0 - 1)".
    if (row < 1 || row > static_cast<int32_t>(rows_.size()))
      ZdGenerateException("Invalid row %ld, (current range is 0 - %ld)", kFreqClass, static_cast<long>(row - 1),
                          static_cast<long>(rows_.size()) - 1);
    if (column < 0 || column >= width_)
      ZdGenerateException("Invalid column %ld, (current range is 0 - %ld)", kFreqClass, static_cast<long>(column),
                          static_cast<long>(width_) - 1);
    rows_[static_cast<size_t>(row - 1)][static_cast<size_t>(column)] = TFreqFormatCell();
  });
}

void TFoodFreqFormats::SetNumCodes(int16_t n) {
  ZdTraced("SetNumCodes()", kFreqClass, [&] {
    // One count per format: the new one belongs to the row just added.
    if (numCodes_.size() + 1 != rows_.size())
      ZdGenerateException("Error in call to SetNumCodes", kFreqClass);
    numCodes_.push_back(n);
  });
}

void TFoodFreqFormats::Free() {
  rows_.clear();
  numCodes_.clear();
  width_ = 0;
  numFormats_ = 0;
}

int16_t TFoodFreqFormats::GetNumCodes(int16_t format) const {
  return ZdTraced("GetNumCodes()", kFreqClass, [&] {
    if (format < 1 || format > numFormats_)
      ZdGenerateException("Invalid format passed to GetNumCodes", kFreqClass);
    return numCodes_[static_cast<size_t>(format - 1)];
  });
}

const TFreqFormatCell& TFoodFreqFormats::GetCell(int16_t format, int16_t code) const {
  return ZdTraced("GetCell()", kFreqClass, [&]() -> const TFreqFormatCell& {
    if (format < 1 || format > numFormats_)
      ZdGenerateException("Invalid format passed to GetCell", kFreqClass);
    if (code < 0 || code >= width_)
      ZdGenerateException("Invalid code passed to GetCell", kFreqClass);
    return rows_[static_cast<size_t>(format - 1)][static_cast<size_t>(code)];
  });
}

const TFreqFormatCell& TFoodFreqFormats::CodeCell(int16_t format, int16_t code, const char* formatMessage,
                                                  const char* codeMessage) const {
  if (format < 1 || format > numFormats_)
    ZdGenerateException("%s", kFreqClass, formatMessage);
  // This checks the format's own code count, not the width: for a 3-code format in a 5-wide table,
  // GetCell(f, 4) returns an empty cell, but this call raises.
  if (code < 0 || code >= numCodes_[static_cast<size_t>(format - 1)])
    ZdGenerateException("%s", kFreqClass, codeMessage);
  return rows_[static_cast<size_t>(format - 1)][static_cast<size_t>(code)];
}

double TFoodFreqFormats::CheckedDailyFreq(int16_t format, int16_t code) const {
  return ZdTraced("GetDailyFreq()", kFreqClass, [&] {
    if (format < 1 || format > numFormats_)
      ZdGenerateException("Invalid format passed to GetDailyFreq", kFreqClass);
    // The no-answer codes give 0 before the code check, so they never raise; any other code the
    // format lacks does raise.
    if (code >= -3 && code <= -1)
      return 0.0;
    return CodeCell(format, code, "Invalid format passed to GetDailyFreq", "Invalid code passed to GetDailyFreq")
        .dailyFreq;
  });
}

bool TFoodFreqFormats::CheckedUsesSeasonProp(int16_t format, int16_t code) const {
  return ZdTraced("UsesSeasonProp()", kFreqClass, [&] {
    if (format < 1 || format > numFormats_)
      ZdGenerateException("Invalid format passed to UsesSeasonProp", kFreqClass);
    // No-answer codes count as using the season proportion.
    if (code >= -3 && code <= -1)
      return true;
    return CodeCell(format, code, "Invalid format passed to UsesSeasonProp", "Invalid code passed to UsesSeasonProp")
        .useSeasonProp;
  });
}

uint8_t TFoodFreqFormats::CheckedFormatType(int16_t format) const {
  return ZdTraced("GetFormatType()", kFreqClass, [&]() -> uint8_t {
    // A format of 0 or below gives 2 without raising.
    if (format <= 0)
      return 2;
    if (format > numFormats_)
      ZdGenerateException("Invalid format passed to GetFormatType", kFreqClass);
    const auto& row = rows_[static_cast<size_t>(format - 1)];
    // A format loaded without codes may have no cell at all when no wider format came before it.
    return row.empty() ? uint8_t{2} : row.front().formatType;
  });
}

int16_t TFoodFreqFormats::CheckedMaxCode(int16_t format) const {
  return ZdTraced("GetMaxCode()", kFreqClass, [&] {
    if (format < 1 || format > numFormats_)
      ZdGenerateException("Invalid FreqFormat in call to GetMaxCode()", kFreqClass);
    // A format loaded with no codes gives -1.
    return static_cast<int16_t>(numCodes_[static_cast<size_t>(format - 1)] - 1);
  });
}

double TFoodFreqFormats::GetDailyFreq(double times, const ZdString& unit) {
  return ZdTraced("GetDailyFreq()", kFreqClass, [&] {
    ZdString upper(unit);
    upper.ToUpper();
    // Substring tests in this order, so "per Week", "WEEKS" and "weekly" are weeks and "Days per year" a year.
    // The reciprocals are taken in extended precision, as the factors always were.
    long double factor;
    if (upper.Find("YEAR") >= 0)
      factor = 1.0L / 365.25L;
    else if (upper.Find("MONTH") >= 0)
      factor = 1.0L / 30.4375L;
    else if (upper.Find("WEEK") >= 0)
      factor = 1.0L / 7.0L;
    else if (upper.Find("DAY") >= 0)
      factor = 1.0L;
    else
      ZdGenerateException("Invalid unit in frequency format.", "orvFoodFreqFormats");
    // For example, 2 per week gives 2 / 7 ≈ 0.2857 per day, and 3 per month gives 3 / 30.4375 ≈
    // 0.0986.
    return static_cast<double>(static_cast<long double>(times) * factor);
  });
}

// ---------------------------------------------------------------------------------------------------
// TSizeFormat

void TSizeFormat::LoadIni(ZdIniSection* section) {
  orvTraced("LoadIni", kSizeClass, [&] {
    if (!section)
      ZdGenerateException("Invalid call to LoadIni", kSizeClass);
    // A missing count reads as 0 and is refused together with a zero count.
    const int16_t n = GetQddShort(*section, "Number of Codes", 0);
    if (n <= 0)
      ThrowQuestException("Error loading QDD file.", kSizeClass);
    std::vector<int16_t> codes;
    codes.reserve(static_cast<size_t>(n));
    for (int16_t i = 0; i < n; ++i) {
      const int16_t code = GetQddShort(*section, NumberedKey("Code", i), -1);
      // A missing code key and an explicit -1 cannot be told apart; both are refused, while other
      // negative codes are accepted.
      if (code == -1)
        ThrowQuestException("Error loading QDD file.", kSizeClass);
      codes.push_back(code);
    }
    // The codes replace the old ones only once every key has been read.
    sizeCodes_ = std::move(codes);
  });
}

int16_t TSizeFormat::GetSize(int16_t code) const {
  return orvTraced("GetSize", kSizeClass, [&] {
    // Response codes index the list from 0: with 3 codes, only 0 to 2 are valid.
    if (code < 0 || code >= static_cast<int32_t>(sizeCodes_.size()))
      ThrowQuestException("Invalid Serving Size Code", kSizeClass);
    return sizeCodes_[static_cast<size_t>(code)];
  });
}

// ---------------------------------------------------------------------------------------------------
// TDurationFormats

bool TDurationFormats::LoadSection(ZdIniSection* section) {
  return ZdTraced("LoadSection()", kDurationClass, [&] {
    try {
      if (!section)
        ZdGenerateException("Invalid call to LoadSection", kDurationClass);
      const int16_t n = GetQddShort(*section, "Num Duration Codes", -1);
      // Returning here, before the table is touched, is what leaves everything unchanged.
      if (n == -1)
        return false;
      // The table is created on the first format, with float-sized elements and no rows or
      // columns.
      if (!table_)
        table_ = std::make_unique<ZdTable>(static_cast<int16_t>(sizeof(float)), 0, 0);
      if (n > widest_)
        widest_ = n;
      table_->AddRow(-1, nullptr);
      // Columns are never removed, so narrower formats share the width of the widest one.
      while (table_->GetNumCols() < n)
        table_->AddCol(-1, nullptr);
      // The unit is resolved before any codes are read, so a bad unit raises even when the format
      // has no codes.
      const float factor = GetTimeFactor(ZdString(section->GetString("Time Units", "")));
      const int32_t row = table_->GetNumRows() - 1;
      for (int16_t i = 0; i < n; ++i) {
        const char* text = section->GetString(NumberedKey("Time", i), "");
        double value = 0;
        // Empty text has to be refused here, because ParseWholeDouble accepts it as 0.
        if (*text == '\0' || !ParseWholeDouble(text, value) || value < 0)
          ThrowQuestException("Error in duration format.", kDurationClass);
        // For example, "6" in Months gives 6 × 1/12 = 0.5 years.
        const float years = static_cast<float>(value * factor);
        table_->SetElement(&years, row, i);
      }
      numFormats_ = static_cast<int16_t>(table_->GetNumRows());
      return true;
    } catch (...) {
      Free();
      throw;
    }
  });
}

float TDurationFormats::GetTimeFactor(const ZdString& unit) {
  return orvTraced("GetTimeFactor", kDurationClass, [&] {
    // The comparisons are exact, so "years" or "YEARS" raises.
    if (unit == "Years")
      return 1.0f;
    if (unit == "Months")
      return 1.0f / 12.0f;
    if (unit == "Weeks")
      return 1.0f / 52.0f;
    // The days factor is computed in double precision and then narrowed to float.
    if (unit == "Days")
      return static_cast<float>(1.0 / 365.25);
    ThrowQuestException("Invalid Time Unit, Capitalize & spell out (Years).", kDurationClass);
  });
}

float TDurationFormats::GetYears(int16_t format, int16_t code) const {
  return ZdTraced("GetYears()", kDurationClass, [&] {
    // Only the format is checked here; the code goes to the table unchecked as a 0-based column.
    if (!table_ || format < 1 || format > numFormats_)
      ZdGenerateException("Invalid format passed to GetYears", kDurationClass);
    float years = 0;
    table_->GetElement(&years, format - 1, code);
    return years;
  });
}

void TDurationFormats::Free() {
  table_.reset();
  widest_ = 0;
  numFormats_ = 0;
}
