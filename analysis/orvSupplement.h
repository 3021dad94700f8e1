// Supplement questions of the data dictionary (TSupplements with TSingleSupp, TTypeInfo, TMultiVitamin)
// and the per-record estimates they give: the average daily amount of each single supplement.
#pragma once

#include <cstdint>
#include <string>
#include <memory>
#include <vector>

#include "ZdString.h"
#include "orvUtil.h"

class ZdArray;
class ZdIniFile;
class ZdIniSection;
class ZdTable;
class TDataLine;
class TDurationFormats;
class TFoodFreqFormats;
class TOtherQuestion;

// A record's failure whose cause is a question of the data dictionary, not the data file: the record answers a
// code for which the question gives no value (a question given fewer codes than the questionnaire offers, as
// one that shares its columns with another question may be). Shown with the record number and column, naming
// the question and the dictionary.
class orvQuestionCodeException : public orvQuestException {
public:
  using orvQuestException::orvQuestException;
  // The data dictionary that holds the question; empty until the dictionary's run names it.
  const std::string& GetDictionary() const noexcept { return dictionary_; }
  void SetDictionary(const std::string& path) { dictionary_ = path; }

private:
  std::string dictionary_;
};

// One substance with its unit ([Single Supplement<n>]): asked in the record, or not asked, then giving only
// a default amount and weekly frequency for list supplements that name it.
class TSingleSupp {
public:
  TSingleSupp() = default;
  virtual ~TSingleSupp() = default;

  void LoadSingleSupp(const ZdIniSection* section);

  // Response index of the frequency column; only for a supplement asked on its own.
  int16_t GetFreqCode(const TDataLine& record) const;
  int16_t GetFreqFormat() const;
  // Amount of one serving as answered; the default amount without a size column or for a missing or
  // erroneous answer.
  double GetSize(const TDataLine& record) const;
  // Weekly default frequency and default amount, for a supplement a list names.
  double GetDefaultFreq() const;
  double GetDefaultSize() const;
  // Whether the supplement's mark column of its list supplement is marked.
  bool IsMarked(const TDataLine& record) const;

  bool IsAsked() const { return asked_; }
  bool IsInList() const { return inList_; }
  int16_t GetListColumn() const { return listColumn_; }
  int16_t GetSupplementID() const { return supplementID_; }
  const ZdString& GetDescription() const { return description_; }
  const ZdString& GetUnit() const { return unit_; }
  int16_t GetFreqColumn() const { return frequencyColumn_; }
  int16_t GetSizeColumn() const { return sizeColumn_; }
  int32_t GetNumSizes() const { return static_cast<int32_t>(amounts_.size()); }

  // Named by a list supplement: its mark column in the record.
  void SetListColumn(int16_t column) {
    asked_ = true;
    inList_ = true;
    listColumn_ = column;
  }

private:
  ZdString description_;
  ZdString unit_;
  // The question's section in the data dictionary, without its brackets.
  std::string section_;
  std::vector<double> amounts_;  // by serving-size code
  double defaultFrequency_ = 0;  // times per week
  double defaultAmount_ = 0;
  int16_t frequencyColumn_ = -1;
  int16_t frequencyFormat_ = -1;
  int16_t sizeColumn_ = -1;
  bool inList_ = false;
  bool asked_ = false;
  int16_t listColumn_ = 0;
  int16_t supplementID_ = -1;
};

// One type question of a multivitamin (brand, strength ...): its column, default code and number of levels.
class TTypeInfo {
public:
  TTypeInfo() = default;
  virtual ~TTypeInfo() = default;

  // Reads "Type Question<i>", "Type Column<i>", "Type Levels<i>", "Type Default<i>", i from 1.
  void LoadType(const ZdIniSection* section, int16_t i);

  int16_t GetColumn() const { return column_; }
  int16_t GetDefaultCode() const { return defaultCode_; }
  int16_t GetLevels() const { return levels_; }
  const ZdString& GetText() const { return text_; }

private:
  int16_t column_ = -1;
  int16_t defaultCode_ = -1;
  int16_t levels_ = -1;
  ZdString text_;
};

// A multivitamin ([MultiVitamin<n>]): the amount of every single supplement per dose, one set of amounts
// per combination of type answers.
class TMultiVitamin {
public:
  TMultiVitamin();
  TMultiVitamin(const TMultiVitamin&) = delete;
  TMultiVitamin& operator=(const TMultiVitamin&) = delete;
  virtual ~TMultiVitamin();

  void LoadMultiVitamin(const ZdIniSection* section, int16_t numSingles);

  double GetDefaultFreq() const;
  // -1 for a multivitamin a list names; else the response index of the frequency column.
  int16_t GetFreqCode(const TDataLine& record) const;
  int16_t GetFreqFormat() const;
  // Type question i (from 0): its response index, or its default code for a missing or erroneous answer.
  int16_t GetTypeCode(const TDataLine& record, int16_t i) const;
  int16_t GetTypeLevels(int16_t i) const;
  // The contents row of the record's type answers, the first type question the most significant.
  int32_t GetIndex(const TDataLine& record) const;
  // Amount of single supplement j in one dose of combination row.
  double GetSuppAmount(int32_t row, int32_t j) const;
  bool IsMarked(const TDataLine& record) const;

  bool IsAsked() const { return !notAsked_; }
  int16_t GetListColumn() const { return listColumn_; }
  void SetListColumn(int16_t column) { listColumn_ = column; }
  int16_t GetSupplementID() const { return supplementID_; }
  const ZdString& GetDescription() const { return description_; }
  int16_t GetNumTypeQuestions() const { return numTypeQuestions_; }
  int32_t GetNumRows() const;

private:
  void CheckTypeQuestion(int16_t i) const;

  ZdString description_;
  double defaultFrequency_ = 0;  // times per week
  int16_t frequencyFormat_ = -1;
  int16_t frequencyColumn_ = -1;
  bool notAsked_ = true;
  int16_t listColumn_ = 0;
  int16_t numTypeQuestions_ = -1;
  int16_t supplementID_ = -1;
  std::vector<TTypeInfo> typeQuestions_;
  std::unique_ptr<ZdTable> contents_;  // doubles: one row per combination, one column per single supplement
};

class TSupplements {
public:
  TSupplements();
  TSupplements(const TSupplements&) = delete;
  TSupplements& operator=(const TSupplements&) = delete;
  virtual ~TSupplements();

  // Reads the supplement sections. Each [List Supplement<n>] is also an other question, appended to
  // otherQuestions. On failure nothing loaded stays, otherQuestions included.
  void LoadIni(ZdIniFile* qdd, std::vector<std::unique_ptr<TOtherQuestion>>& otherQuestions);

  // Fills estimates (a ZdArray of doubles) with one estimate per single supplement for the record.
  void Calculate(const TDataLine& record, const TFoodFreqFormats* frequencyFormats, ZdArray* estimates) const;

  int16_t GetNumEstimates() const { return static_cast<int16_t>(singles_.size()); }
  void GetSingleLabel(int32_t j, ZdString& label) const;

  bool IsSupplementOptionOn() const { return supplementOption_; }
  int16_t GetNumDurationFormats() const { return numDurationFormats_; }
  int32_t GetNumSingles() const { return static_cast<int32_t>(singles_.size()); }
  int32_t GetNumMultiVitamins() const { return static_cast<int32_t>(multiVitamins_.size()); }
  const TSingleSupp& GetSingle(int32_t i) const { return *singles_.at(static_cast<size_t>(i)); }
  const TMultiVitamin& GetMultiVitamin(int32_t i) const { return *multiVitamins_.at(static_cast<size_t>(i)); }
  const TDurationFormats* GetDurationFormats() const { return durations_.get(); }

  void Free();

private:
  void LoadListSupp(const ZdIniSection* section, const TOtherQuestion& question);

  bool supplementOption_ = false;
  int16_t numDurationFormats_ = 0;
  int16_t numMultiVitamins_ = 0;
  int16_t numSingles_ = 0;
  std::vector<std::unique_ptr<TMultiVitamin>> multiVitamins_;
  std::vector<std::unique_ptr<TSingleSupp>> singles_;
  std::unique_ptr<TDurationFormats> durations_;
  mutable std::vector<double> sums_;  // one record's estimates, sized at load
};
