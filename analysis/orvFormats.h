// Response formats of the data dictionary: frequency codes to times per day (TFoodFreqFormats), serving-size
// codes to database size codes (TSizeFormat) and duration codes to years (TDurationFormats).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ZdString.h"
#include "ZdTable.h"

class ZdIniSection;

// A dictionary key holding a 16-bit number: the default when the key is missing or empty; a value that is no
// whole number from -32768 to 32767 is refused naming the section and the key (orvGetQddNumber), so that an
// oversized count or column never wraps into a valid one nor a misspelt one reads as missing.
int16_t GetQddShort(const ZdIniSection& section, const char* key, int16_t defaultValue);

// One response code of one frequency format.
struct TFreqFormatCell {
  uint8_t formatType = 2;  // 0 coded, 1 number-and-unit, 2 empty cell
  ZdString text{"Empty Format"};
  double dailyFreq = 0;    // times per day
  bool useSeasonProp = false;
};

// Every [Frequency Format<n>] of the dictionary, as a rectangular table: format f is row f - 1, response
// code c column c; the width is the largest "Number of Codes" loaded, and cells beyond a format's own codes
// are empty cells.
class TFoodFreqFormats {
public:
  TFoodFreqFormats() = default;

  // Adds the section as the next format. On failure every format is dropped before the exception goes on.
  bool LoadSection(ZdIniSection* section);

  // The cell of a response code that the format has, null otherwise: the questions of every record look
  // their answers up here.
  const TFreqFormatCell* FindCell(int16_t format, int16_t code) const noexcept {
    if (format < 1 || format > numFormats_ || code < 0 || code >= numCodes_[static_cast<size_t>(format - 1)])
      return nullptr;
    return &rows_[static_cast<size_t>(format - 1)][static_cast<size_t>(code)];
  }
  // Times per day of a response code; the missing (-2), error (-3) and not-given (-1) codes give 0.
  double GetDailyFreq(int16_t format, int16_t code) const {
    const TFreqFormatCell* cell = FindCell(format, code);
    return cell ? cell->dailyFreq : CheckedDailyFreq(format, code);
  }
  bool UsesSeasonProp(int16_t format, int16_t code) const {
    const TFreqFormatCell* cell = FindCell(format, code);
    return cell ? cell->useSeasonProp : CheckedUsesSeasonProp(format, code);
  }
  // 0 coded, 1 number-and-unit; 2 for a format of 0 or less and for a format without codes.
  uint8_t GetFormatType(int16_t format) const {
    if (format >= 1 && format <= numFormats_ && !rows_[static_cast<size_t>(format - 1)].empty())
      return rows_[static_cast<size_t>(format - 1)].front().formatType;
    return CheckedFormatType(format);
  }
  int16_t GetMaxCode(int16_t format) const {
    if (format >= 1 && format <= numFormats_) return static_cast<int16_t>(numCodes_[static_cast<size_t>(format - 1)] - 1);
    return CheckedMaxCode(format);
  }
  // Times per unit ("per Week", "MONTHS", "Days per year" ...) converted to times per day.
  static double GetDailyFreq(double times, const ZdString& unit);

  // Puts a new empty cell at the 1-based format row and the code column.
  void AddEmptyCell(int16_t row, int16_t column);
  // Records the number of codes of the format just added.
  void SetNumCodes(int16_t n);
  void Free();

  int16_t GetNumFormats() const { return numFormats_; }
  int16_t GetNumCodes(int16_t format) const;
  int32_t GetWidth() const { return width_; }
  const TFreqFormatCell& GetCell(int16_t format, int16_t code) const;

private:
  // The full forms of the lookups above, for the codes that stand for no answer and for their errors.
  double CheckedDailyFreq(int16_t format, int16_t code) const;
  bool CheckedUsesSeasonProp(int16_t format, int16_t code) const;
  uint8_t CheckedFormatType(int16_t format) const;
  int16_t CheckedMaxCode(int16_t format) const;
  // The cell of a response code that the format has; raises message otherwise.
  const TFreqFormatCell& CodeCell(int16_t format, int16_t code, const char* formatMessage,
                                  const char* codeMessage) const;
  void AddRow();
  void Widen(int32_t width);

  std::vector<std::vector<TFreqFormatCell>> rows_;
  std::vector<int16_t> numCodes_;
  int32_t width_ = 0;
  int16_t numFormats_ = 0;
};

// One [Size Format<n>]: the database serving-size code of each response code.
class TSizeFormat {
public:
  TSizeFormat() = default;
  virtual ~TSizeFormat() = default;

  void LoadIni(ZdIniSection* section);
  // The database size code of a response code; -2, -3 and codes the format lacks raise
  // "Invalid Serving Size Code".
  int16_t GetSize(int16_t code) const;
  // The database size code of a code the format has, -1 for any other code; never raises.
  int16_t FindSize(int16_t code) const noexcept {
    return code >= 0 && static_cast<size_t>(code) < sizeCodes_.size() ? sizeCodes_[static_cast<size_t>(code)]
                                                                       : int16_t{-1};
  }
  int16_t GetNumCodes() const { return static_cast<int16_t>(sizeCodes_.size()); }

private:
  std::vector<int16_t> sizeCodes_;
};

// Every [Duration Format<n>]: years per response code, single precision. Loaded to check the dictionary.
class TDurationFormats {
public:
  TDurationFormats() = default;
  virtual ~TDurationFormats() = default;

  // False, changing nothing, for a section without "Num Duration Codes". On failure the table is dropped.
  bool LoadSection(ZdIniSection* section);
  // Years per unit: the exact texts "Years", "Months", "Weeks", "Days".
  static float GetTimeFactor(const ZdString& unit);
  // Years of a response code of a 1-based format; codes beyond the format's own hold 0.
  float GetYears(int16_t format, int16_t code) const;
  void Free();

  int16_t GetNumFormats() const { return numFormats_; }
  int32_t GetWidestNumCodes() const { return widest_; }

private:
  std::unique_ptr<ZdTable> table_;  // floats
  int32_t widest_ = 0;
  int16_t numFormats_ = 0;
};
