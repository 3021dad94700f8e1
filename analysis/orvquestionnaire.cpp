#include "orvquestionnaire.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ZdArray.h"
#include "ZdException.h"
#include "ZdIO.h"
#include "ZdLineReader.h"
#include "orvDataLine.h"
#include "orvDatabase.h"
#include "orvDictionary.h"
#include "orvExclusions.h"
#include "orvProgress.h"
#include "orvUtil.h"

namespace {
constexpr const char* kClass = "TQuestionnaire";
constexpr const char* kCanceled = "Analysis Canceled by User";
constexpr int32_t kOutputBufferSize = 32000;

bool EndsWithNoCase(const std::string& text, const char* suffix) {
  const size_t n = std::strlen(suffix);
  if (text.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = text[text.size() - n + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

[[noreturn]] void ThrowCanceled() { ThrowQuestException(kCanceled, ""); }

}  // namespace

TQuestionnaire::TQuestionnaire(const char* dataPath, const char* qddPath, const char* resultsPath,
                               const char* detailPath, const char* recommendationsPath, const char* databasePath,
                               bool exclusionsWanted, orvProgressSink* progress) {
  ZdTraced("TQuestionnaire(ZdFileName, ZdFileName, ZdFileName, ZdFileName)", kClass, [&] {
    Set(dataPath, qddPath, resultsPath, detailPath, recommendationsPath, databasePath, exclusionsWanted,
        progress);
  });
}

TQuestionnaire::~TQuestionnaire() {
  try {
    Free();
  } catch (...) {
    // A destructor reports nothing; the outputs were written back as far as they could be.
  }
}

void TQuestionnaire::Free() {
  ClearWorkArrays();
  record_.reset();
  dictionary_.reset();
  results_.reset();
  if (exclusionsOutput_) {
    std::unique_ptr<ZdIO> output = std::move(exclusionsOutput_);
    output->Close();
  }
}

void TQuestionnaire::ClearWorkArrays() noexcept {
  // The daily foods belong to the pool and stay there for the next record; the arrays keep their room,
  // so that the next record fills them without growing them again. Truncating what an array holds cannot
  // fail.
  if (dailyFoods_) dailyFoods_->Truncate(dailyFoods_->GetNumElements());
  if (supplementEstimates_) supplementEstimates_->Truncate(supplementEstimates_->GetNumElements());
}

std::string TQuestionnaire::ExclusionsPath(const char* resultsPath) {
  return ZdTraced("ExclusionsPath()", kClass, [&] {
    std::string path(resultsPath ? resultsPath : "");
    static constexpr char kResults[] = "results.txt";
    // Only the name's own ending is replaced: a folder whose name holds "results.txt" stays as it is.
    if (!EndsWithNoCase(path, kResults))
      ZdGenerateException("The results file \"%s\" does not end in \"results.txt\": no exclusions file can be named after it.",
                          kClass, path.c_str());
    path.replace(path.size() - (sizeof kResults - 1), std::string::npos, "exclusions.txt");
    if (path == (resultsPath ? resultsPath : ""))
      ZdGenerateException("The exclusions file would be the results file \"%s\".", kClass, path.c_str());
    return path;
  });
}

void TQuestionnaire::Set(const char* dataPath, const char* qddPath, const char* resultsPath,
                         const char* detailPath, const char* recommendationsPath, const char* databasePath,
                         bool exclusionsWanted, orvProgressSink* progress) {
  try {
    if (progress) {
      // Each phase starts its bar from the beginning.
      progress->SetRange(0, 3);
      progress->SetPosition(0);
      progress->Step();
    }
    dictionary_ = std::make_unique<TDictionary>(ZdFileName(qddPath), databasePath);
    dataFile_.Set(dataPath);
    dataFile_.ConvertToAbsolutePath();
    // The exclusions name is checked before anything is deleted, so a refused name costs no file.
    const std::string exclusionsPath = exclusionsWanted ? ExclusionsPath(resultsPath) : std::string();
    if (!orvIsCancelled(progress)) {
      if (progress) progress->Step();
      ZdIO::Delete(resultsPath);
      ZdString detail(detailPath);
      detail.Deblank();
      if (!detail.IsEmpty()) ZdIO::Delete(detail.GetCString());
      if (!orvIsCancelled(progress)) {
        if (progress) progress->Step();
        results_ = std::make_unique<TResults>(dictionary_->GetDatabaseName(), resultsPath, detail.GetCString(),
                                              recommendationsPath, progress);
        if (progress) progress->ProcessMessages();
        const TORVDatabase& database = *results_->GetDatabase();
        dictionary_->SetDatabaseShape(database.GetNumFoods(), database.GetNumSizes());
        checkFrequencyMissing_ = dictionary_->GetCheckFreqMissing();
        columns_.Load(*dictionary_, qddPath);
        results_->SetRespondentColumns(columns_);
        // A column name the outputs could not give back stops the run before anything is written.
        results_->CheckHeaderNames(dictionary_.get());
        if (exclusionsWanted) OpenExclusions(exclusionsPath.c_str());
        if (!orvIsCancelled(progress)) {
          record_ = std::make_unique<TDataLine>(dictionary_->GetLineFormat());
          dailyFoods_ = std::make_unique<ZdArray>(static_cast<int16_t>(sizeof(TDailyFood*)));
          supplementEstimates_ = std::make_unique<ZdArray>(static_cast<int16_t>(sizeof(double)));
          line_.reserve(1024);
        }
      }
    }
    if (orvIsCancelled(progress)) ThrowCanceled();
  } catch (orvQuestException& e) {
    e.SetRecordNumber(0);
    e.AddCallpath("Set", kClass, nullptr);
    throw;
  } catch (ZdException& e) {
    e.AddCallpath("Set()", kClass, nullptr);
    throw;
  }
}

void TQuestionnaire::OpenExclusions(const char* exclusionsPath) {
  ZdIO::Delete(exclusionsPath);
  exclusionsOutput_ = std::make_unique<ZdIO>(exclusionsPath, ZDIO_OPEN_WRITE | ZDIO_OPEN_CREATE);
  exclusionsOutput_->SetBufferSize(kOutputBufferSize);
  std::vector<std::string> names;
  columns_.AppendHeader(names);
  for (const char* name : {"Num Missing Frequencies", "Num Frequency Scanning Errors", "Num Missing Sizes",
                           "Num Size Scanning Errors", "Missing Questionnaire", "Missing Facing Pages",
                           "Too Few Food Frequencies", "Too Many Scanning Errors"})
    names.emplace_back(name);
  orvWriteHeaderLine(*exclusionsOutput_, names);
}

void TQuestionnaire::ProcessFile(int& recordsRead, int& recordsAnalysed, orvProgressSink* progress) {
  recordsRead = 0;
  recordsAnalysed = 0;
  try {
    ZdIO data(dataFile_.GetFullPath(), ZDIO_OPEN_READ);
    if (progress) {
      progress->SetRange(0, data.GetLength());
      progress->SetPosition(0);
      progress->SetStatusText("Analyzing questionnaire data, please wait...");
    }
    if (!results_ || !dictionary_ || !record_)
      ZdGenerateException("%s", kClass, "The analysis has not been prepared.");
    results_->WriteResultsHeader(dictionary_.get());
    ZdLineReader reader(data);
    for (;;) {
      int32_t consumed = 0;
      try {
        consumed = reader.ReadLine(lineText_);
      } catch (ZdLRECLException& e) {
        // A line too long to read whole is the next record's error, never the end of the file.
        ++recordsRead;
        ThrowQuestException(e.GetErrorMessage(), kClass);
      }
      if (consumed < 1 || orvIsCancelled(progress)) break;
      if (progress) {
        progress->ProcessMessages();
        progress->SetPosition(progress->GetPosition() + consumed);
      }
      ++recordsRead;
      if (!LoadRecord(lineText_)) {
        --recordsRead;
        continue;
      }
      if (ProcessRecord(recordsRead)) ++recordsAnalysed;
    }
    if (orvIsCancelled(progress)) ThrowCanceled();
    data.Close();
    // Whatever still waits in the buffers is written now, so that a failed write is reported by the run
    // rather than lost when the outputs are closed.
    results_->Flush();
    if (exclusionsOutput_) exclusionsOutput_->Flush();
  } catch (orvQuestException& e) {
    e.SetRecordNumber(recordsRead);
    e.AddCallpath("ProcessFile", kClass, nullptr);
    throw;
  } catch (ZdException& e) {
    e.AddCallpath("ProcessFile()", kClass, nullptr);
    throw;
  }
}

bool TQuestionnaire::LoadRecord(const ZdString& line) {
  return orvTraced("LoadRecord", kClass, [&] {
    *record_ = line.GetCString();
    const std::string_view text(line.GetCString(), line.GetLength());
    if (ZdTrimmed(text).empty()) return false;
    dictionary_->GetID(*record_, respondentID_);
    dictionary_->GetAgeText(ageText_, *record_);
    sex_ = dictionary_->GetSex(*record_);
    ageGroup_ = dictionary_->GetAgeGroup(*record_);
    return true;
  });
}

bool TQuestionnaire::ProcessRecord(int32_t recordNumber) {
  try {
    ClearWorkArrays();
    dictionary_->Reset();
    dictionary_->GetDailyFoods(*record_, dailyFoods_.get(), dailyFoodPool_);
    dictionary_->CalcSupplements(*record_, supplementEstimates_.get());
    bool analysed = false;
    if (!dictionary_->ExcludeRecord(*record_)) {
      results_->Calculate(dailyFoods_.get(), ageGroup_, sex_, respondentID_, checkFrequencyMissing_);
      results_->WriteResults(recordNumber, dictionary_.get(), supplementEstimates_.get(), record_.get());
      analysed = true;
    } else if (exclusionsOutput_) {
      WriteExcludedRec(record_.get(), recordNumber);
    }
    ClearWorkArrays();
    return analysed;
  } catch (orvQuestException& e) {
    ClearWorkArrays();
    e.SetRecordNumber(recordNumber);
    throw;
  } catch (ZdException& e) {
    ClearWorkArrays();
    e.AddCallpath("ProcessRecord()", kClass, nullptr);
    throw;
  }
}

void TQuestionnaire::WriteExcludedRec(const TDataLine* record, int32_t recordNumber) {
  orvTraced("WriteExcludedRec", kClass, [&] {
    const TExclusions* exclusions = dictionary_->GetExclusions();
    if (!exclusions)
      ZdGenerateException("%s", "orvquestionnaire", "Exclusions not initialized");
    line_.clear();
    orvAppendRecordText(line_, respondentID_.GetCString(), "Respondent ID", columns_.idStart);
    line_ += ',';
    orvAppendInteger(line_, recordNumber);
    if (columns_.sexAsked) {
      line_ += ',';
      orvAppendInteger(line_, sex_);
    }
    line_ += ',';
    orvAppendRecordText(line_, ageText_.GetCString(), "Age", 0);
    columns_.AppendDates(line_, *record);
    for (const int16_t count : {exclusions->GetNumMissingFreqs(), exclusions->GetNumScanningErrs(),
                                exclusions->GetNumMissingSizes(), exclusions->GetNumScanningErrsSizes()}) {
      line_ += ',';
      orvAppendInteger(line_, count);
    }
    for (const bool flag : {exclusions->GetMissingQuestionnaire(), exclusions->GetMissingFacingPages(),
                            exclusions->GetTooFewFoodFreqs(), exclusions->GetTooManyScanErrs()})
      line_ += flag ? ",1" : ",0";
    line_ += "\r\n";
    exclusionsOutput_->Write(line_.data(), static_cast<int32_t>(line_.size()));
  });
}
