// One analysis run (TQuestionnaire): loads the data dictionary and the foods database, then turns every
// respondent record of a questionnaire data file into a results line with its detail lines, or into an
// exclusions line.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ZdFileName.h"
#include "ZdString.h"
#include "orvDatabase.h"
#include "orvResults.h"

class TDataLine;
class TDictionary;
class TResults;
class ZdArray;
class ZdIO;
class orvProgressSink;

class TQuestionnaire {
public:
  // Loads the dictionary and the database, deletes older outputs of these names and opens the results,
  // detail (when detailPath is not blank) and exclusions (when wanted) outputs. The exclusions file is
  // named after the results file, whose name must end in "results.txt" (any case).
  TQuestionnaire(const char* dataPath, const char* qddPath, const char* resultsPath, const char* detailPath,
                 const char* recommendationsPath, const char* databasePath, bool exclusionsWanted,
                 orvProgressSink* progress);
  TQuestionnaire(const TQuestionnaire&) = delete;
  TQuestionnaire& operator=(const TQuestionnaire&) = delete;
  virtual ~TQuestionnaire();

  // Analyses the whole data file; the counts are 0 first and hold the final numbers on return.
  void ProcessFile(int& recordsRead, int& recordsAnalysed, orvProgressSink* progress);

  // The exclusions file's name for a results file: the "results.txt" ending (any case) replaced by
  // "exclusions.txt". A name without that ending, or one that would name the results file itself, is
  // refused.
  static std::string ExclusionsPath(const char* resultsPath);

  const TDictionary* GetDictionary() const { return dictionary_.get(); }
  const TResults* GetResults() const { return results_.get(); }

private:
  void Set(const char* dataPath, const char* qddPath, const char* resultsPath, const char* detailPath,
           const char* recommendationsPath, const char* databasePath, bool exclusionsWanted,
           orvProgressSink* progress);
  void OpenExclusions(const char* resultsPath);
  // False for a blank line; otherwise takes the record's ID, age text, sex and age group.
  bool LoadRecord(const ZdString& line);
  // True when the record was analysed, false when it was excluded.
  bool ProcessRecord(int32_t recordNumber);
  void WriteExcludedRec(const TDataLine* record, int32_t recordNumber);
  // Deletes the record, the dictionary and the results writer, then closes the exclusions output.
  void Free();
  // Empties the per-record arrays, deleting the daily foods.
  void ClearWorkArrays() noexcept;

  int16_t ageGroup_ = -1;
  ZdString ageText_;
  std::unique_ptr<TDataLine> record_;
  std::unique_ptr<TDictionary> dictionary_;
  ZdString respondentID_;
  ZdFileName dataFile_;
  std::unique_ptr<TResults> results_;
  int16_t sex_ = -1;
  std::unique_ptr<ZdIO> exclusionsOutput_;

  // Made once and emptied after every record, so that no record allocates them.
  std::unique_ptr<ZdArray> dailyFoods_;
  // The daily foods themselves, reused from record to record; dailyFoods_ only points at them.
  TDailyFoodPool dailyFoodPool_;
  std::unique_ptr<ZdArray> supplementEstimates_;
  bool checkFrequencyMissing_ = false;
  orvRespondentColumns columns_;
  std::string line_;
  ZdString lineText_;
};
