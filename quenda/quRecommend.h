// The Recommendations file's sections (TRecommend: one nutrient's or food group's recommended-intake
// lines per report table) and the rows a respondent report prints (TIncludedCell).
#pragma once

#include <cstdint>
#include <vector>

#include "ZdString.h"

class ZdIniSection;
class ZdInputStreamInterface;
class ZdOutputStreamInterface;

// The tables of a respondent report.
enum RptSection : uint8_t {
  rsDaily = 0,    // daily nutrient intake
  rsPercent = 1,  // percent of energy
  rsPyramid = 2,  // food-group servings
};

// The kind of nutrient a recommendation is about ("Type" of its section).
enum RecommendType : uint8_t {
  rtEnergy = 0,
  rtProtein = 1,
  rtFat = 2,
  rtCarbohydrate = 3,
  rtAlcohol = 4,
  rtOther = 5,
};

// One section of the Recommendations file: the nutrient's (or food group's) name, its kind and the text
// lines it prints in each of the three report tables.
class TRecommend {
public:
  TRecommend() = default;
  virtual ~TRecommend() = default;

  // Fills the name (brackets removed, upper-cased), the type and the three line lists from one section.
  bool LoadRecommend(const ZdIniSection* section);

  const ZdString& GetName() const { return sName; }
  RecommendType GetType() const { return eType; }
  int32_t GetNumDailyLines() const { return static_cast<int32_t>(gpDailyText.size()); }
  int32_t GetNumPercentLines() const { return static_cast<int32_t>(gpPercentText.size()); }
  int32_t GetNumPyramidLines() const { return static_cast<int32_t>(gpPyramidText.size()); }
  // The lines of one table's kind.
  const std::vector<ZdString>& GetLines(RptSection table) const;
  // Line lIndex (0-based) of the table's kind; out reads "NONE" when the call fails.
  void GetTextLine(ZdString& out, int32_t lIndex, RptSection table) const;

private:
  void LoadTextArray(const ZdIniSection& section, const char* kind, std::vector<ZdString>& lines);

  ZdString sName;
  RecommendType eType = rtOther;
  std::vector<ZdString> gpDailyText;
  std::vector<ZdString> gpPercentText;
  std::vector<ZdString> gpPyramidText;
};

// Orders recommendations by name, byte by byte: first and second point to TRecommend pointers.
// 1 when the first name sorts after the second, -1 before, 0 equal.
int quCompareRecommend(const void* first, const void* second);

// One row of one report table: the nutrient's position in the database's nutrient list, its calories per
// gram (percent-of-energy rows) and its own copy of the text lines it prints.
class TIncludedCell {
public:
  TIncludedCell() = default;
  TIncludedCell(const TIncludedCell&) = default;
  TIncludedCell(TIncludedCell&&) = default;
  TIncludedCell& operator=(const TIncludedCell&) = default;
  TIncludedCell& operator=(TIncludedCell&&) = default;
  virtual ~TIncludedCell() = default;

  // A row of a nutrient that has a recommendation: its lines of the table's kind, or the default line
  // when it has none of that kind.
  void SetCell(int16_t index, const TRecommend* recommend, RptSection table, const char* sDefaultLine);
  // A row of a nutrient without a recommendation: the default line alone.
  void SetCell(int16_t index, RptSection table, const char* sDefaultLine);
  // -1, except in the percent table: protein 4, fat 9, carbohydrate 4, alcohol 7.
  void SetCalsPerGram(RecommendType type, RptSection table);

  int16_t GetCalsPerGram() const { return wCalsPerGram; }
  int16_t GetIndex() const { return wIndex; }
  int32_t GetNumTextLines() const { return static_cast<int32_t>(gpRecommendText.size()); }
  void GetTextLine(ZdString& out, int32_t index) const;
  void AddTextLine(const char* text);

  // Stream form: int16 index, int16 calories per gram, then the lines as a string array.
  void ReadIncludedCell(ZdInputStreamInterface& stream);
  void WriteIncludedCell(ZdOutputStreamInterface& stream) const;

private:
  int16_t wCalsPerGram = -1;
  int16_t wIndex = -1;
  std::vector<ZdString> gpRecommendText;
};

// Text lines in a stream as a string array (int16 count, then counted strings), the form the session
// file keeps them in. Reading appends to lines; a count or length the stream cannot hold is refused.
void quReadLines(std::vector<ZdString>& lines, ZdInputStreamInterface& stream);
void quWriteLines(const std::vector<ZdString>& lines, ZdOutputStreamInterface& stream);
