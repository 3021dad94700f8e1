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
#include "orvIniReading.h"
#include "orvResults.h"

class TDataLine;
class TDictionary;
class TResults;
class ZdArray;
class ZdIO;
class ZdLineReader;
class orvProgressSink;
struct orvDbReading;

class TQuestionnaire {
public:
  // Loads the dictionary, checks the first record's length against it, deletes older outputs of these
  // names and opens the results (loading the database), detail (when detailPath is not blank) and
  // exclusions (when wanted) outputs. The exclusions file is exclusionsPath when one is given, else it is
  // named after the results file, whose name must then end in "results.txt" (any case). Given a reading of
  // the foods database, the dictionary or the Recommendations file (of the paths given, made by an earlier step
  // of the same run), the run analyses with those versions and does not read those files again.
  TQuestionnaire(const char* dataPath, const char* qddPath, const char* resultsPath, const char* detailPath,
                 const char* recommendationsPath, const char* databasePath, bool exclusionsWanted,
                 orvProgressSink* progress, const char* exclusionsPath = nullptr, const orvRunReadings& readings = {});
  TQuestionnaire(const TQuestionnaire&) = delete;
  TQuestionnaire& operator=(const TQuestionnaire&) = delete;
  virtual ~TQuestionnaire();

  // Analyses the whole data file; the counts are 0 first and hold the final numbers on return. With more
  // than one thread (ThreadCount) the records are read in blocks, the blocks analysed side by side and
  // their lines written in file order: every output byte and every error is the one-thread run's. The
  // progress sink is used from the calling thread only.
  void ProcessFile(int& recordsRead, int& recordsAnalysed, orvProgressSink* progress);

  // The exclusions file's name for a results file: the "results.txt" ending (any case) replaced by
  // "exclusions.txt". A name without that ending, or one that would name the results file itself, is
  // refused.
  static std::string ExclusionsPath(const char* resultsPath);
  // The threads a run uses: QUENDA_THREADS when it holds a whole number from 1 to 256, else the cores the
  // process may run on. 1 analyses every record in turn on the calling thread.
  static int ThreadCount();

  const TDictionary* GetDictionary() const { return dictionary_.get(); }
  const TResults* GetResults() const { return results_.get(); }

private:
  // The analysis of one record after another: a dictionary, a record and the work arrays of its own.
  class TRecordWorker;
  // Records read from the data file and the lines their analysis gave.
  struct TBlock;
  // The blocks of a run on several threads, handed to the workers and written in file order.
  class TBlockRun;

  void Set(const char* dataPath, const char* qddPath, const char* resultsPath, const char* detailPath,
           const char* recommendationsPath, const char* databasePath, bool exclusionsWanted,
           orvProgressSink* progress, const char* exclusionsPath, const orvRunReadings& readings);
  // Reads the data file's first record and checks its length against the dictionary's record length
  // (an orvQuestException when it does not fit); a file without records passes.
  void CheckFirstRecord() const;
  // Where the reading of the data file stands: the lines read, where the next begins, the first line's line
  // end.
  struct TDataPlace {
    int64_t lines = 0;
    int64_t offset = 0;
    int32_t firstEnding = -1;
  };
  // Reads the data file's next line: a byte-order mark in front of the first line is left out. A carriage
  // return that no line feed follows and a NUL byte (which the line reader drops with what follows it) are
  // refused as orvQuestExceptions naming the file and the line (and the NUL byte's column); another failure
  // names the file.
  int32_t ReadDataLine(ZdLineReader& reader, ZdString& line, TDataPlace& place) const;
  // The column of the first NUL byte among the count bytes of the data file at offset; 0 when there is none.
  int64_t NulColumn(int64_t offset, int64_t count) const;
  // The length of the line end of the line of count bytes at offset (0, 1 or 2); -1 when it can not be read.
  int32_t LineEndAt(int64_t offset, int64_t count) const;
  void OpenExclusions(const char* resultsPath);
  // Deletes the workers, the dictionary and the results writer, then closes the exclusions output.
  void Free();

  std::unique_ptr<TDictionary> dictionary_;
  ZdFileName dataFile_;
  // The data file, open from Set on: every read of the run is of this one open.
  std::unique_ptr<ZdIO> data_;
  std::unique_ptr<TResults> results_;
  std::unique_ptr<ZdIO> exclusionsOutput_;
  bool checkFrequencyMissing_ = false;
  orvRespondentColumns columns_;
  // The worker on the run's own dictionary: the only one of a run on one thread.
  std::unique_ptr<TRecordWorker> worker_;
};
