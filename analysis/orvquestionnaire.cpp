#include "orvquestionnaire.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>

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
// Records per block of a run on several threads, and blocks per thread that may be read ahead of the
// one written next: enough that a reading thread held up for a moment leaves no worker idle. A respondent's
// detail lines take some 11 KB, so with a detail file the blocks are smaller and fewer wait.
constexpr int32_t kBlockRecords = 128;
constexpr size_t kBlocksPerThread = 4;
constexpr int32_t kDetailBlockRecords = 64;
constexpr size_t kDetailBlocksPerThread = 2;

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

// ---------------------------------------------------------------------------------------------------
// Records read from the data file: the non-blank lines of one stretch of the file, each followed by a NUL,
// with the lines their analysis gave and, when one failed, its failure.

struct TQuestionnaire::TBlock {
  void Reset(int64_t blockIndex, int32_t first) {
    index = blockIndex;
    firstRecord = first;
    text.clear();
    starts.clear();
    results.Clear();
    detail.Clear();
    exclusions.Clear();
    done = 0;
    analysed = 0;
    failure = nullptr;
    finished = false;
  }
  void Add(const char* line, size_t length) {
    starts.push_back(text.size());
    text.append(line, length);
    text += '\0';
  }
  int32_t Records() const { return static_cast<int32_t>(starts.size()); }
  // Gives the memory of the block's buffers back (the block is empty afterwards).
  void Release() noexcept {
    std::string().swap(text);
    std::vector<size_t>().swap(starts);
    results.Release();
    detail.Release();
    exclusions.Release();
  }

  int64_t index = 0;
  int32_t firstRecord = 1;
  std::string text;
  std::vector<size_t> starts;
  orvOutputBuffer results;
  orvOutputBuffer detail;
  orvOutputBuffer exclusions;
  // Records analysed or excluded before the block ended or failed, and of those the analysed ones.
  int32_t done = 0;
  int32_t analysed = 0;
  // The failure of record firstRecord + done, when there was one.
  std::exception_ptr failure;
  // Set by the worker when it is through with the block (under the run's lock).
  bool finished = false;
};

// ---------------------------------------------------------------------------------------------------
// The analysis of one record after another.

class TQuestionnaire::TRecordWorker {
public:
  // A worker on the run's own dictionary, writing straight to the run's files.
  explicit TRecordWorker(TQuestionnaire& run) : run_(run), dictionary_(run.dictionary_.get()), results_(run.results_.get()) {
    Prepare();
  }
  // A worker with its lines kept in memory, on the run's dictionary or (given the run dictionary's source)
  // on a dictionary of its own loaded from what the run's was read from.
  TRecordWorker(TQuestionnaire& run, const TDictionary::TSource* source) : run_(run) {
    if (source) {
      ownDictionary_ = std::make_unique<TDictionary>(*source);
      const TORVDatabase& database = *run.results_->GetDatabase();
      ownDictionary_->SetDatabaseShape(database.GetNumFoods(), database.GetNumSizes());
      dictionary_ = ownDictionary_.get();
    } else {
      dictionary_ = run.dictionary_.get();
    }
    lineWriter_ = std::make_unique<TResults>(*run.results_, TResults::LinesInMemory{});
    results_ = lineWriter_.get();
    Prepare();
  }
  TRecordWorker(const TRecordWorker&) = delete;
  TRecordWorker& operator=(const TRecordWorker&) = delete;
  ~TRecordWorker() { ClearWorkArrays(); }

  // One line of the data file, analysed into the run's files: false for a blank line; otherwise counts
  // an analysed record in recordsAnalysed.
  bool ProcessLine(const ZdString& line, int32_t recordNumber, int& recordsAnalysed) {
    exclusionsLines_ = nullptr;
    if (!LoadRecord(line.GetCString(), line.GetLength())) return false;
    if (ProcessRecord(recordNumber)) ++recordsAnalysed;
    return true;
  }

  // The records of a block in file order, their lines kept in the block; stops at the first failure,
  // which the block keeps, or when stop says a block before this one has failed.
  void ProcessBlock(TBlock& block, const std::atomic<int64_t>& firstFailedBlock) {
    results_->SetLineBuffers(&block.results, &block.detail);
    exclusionsLines_ = &block.exclusions;
    const int32_t records = block.Records();
    for (int32_t i = 0; i < records; ++i) {
      if (firstFailedBlock.load(std::memory_order_relaxed) < block.index) break;
      try {
        const size_t start = block.starts[static_cast<size_t>(i)];
        const size_t end = i + 1 < records ? block.starts[static_cast<size_t>(i) + 1] : block.text.size();
        // Blank lines never reach a block.
        LoadRecord(block.text.data() + start, end - start - 1);
        if (ProcessRecord(block.firstRecord + i)) ++block.analysed;
        ++block.done;
      } catch (...) {
        block.failure = std::current_exception();
        break;
      }
    }
    results_->SetLineBuffers(nullptr, nullptr);
    exclusionsLines_ = nullptr;
  }

private:
  void Prepare() {
    record_ = std::make_unique<TDataLine>(dictionary_->GetLineFormat());
    line_.reserve(1024);
  }
  // False for a blank line; otherwise takes the record's ID, age text, sex and age group.
  bool LoadRecord(const char* text, size_t length);
  // True when the record was analysed, false when it was excluded.
  bool ProcessRecord(int32_t recordNumber);
  void WriteExcludedRec(const TDataLine* record, int32_t recordNumber);
  // Empties the per-record arrays; the daily foods stay in the pool.
  void ClearWorkArrays() noexcept {
    // Truncating what an array holds cannot fail; the arrays keep their room for the next record.
    dailyFoods_.Truncate(dailyFoods_.GetNumElements());
    supplementEstimates_.Truncate(supplementEstimates_.GetNumElements());
  }

  TQuestionnaire& run_;
  std::unique_ptr<TDictionary> ownDictionary_;
  TDictionary* dictionary_ = nullptr;
  std::unique_ptr<TResults> lineWriter_;
  TResults* results_ = nullptr;
  // Where exclusions lines go: a block's buffer, or (null) the run's exclusions file.
  orvOutputBuffer* exclusionsLines_ = nullptr;

  int16_t ageGroup_ = -1;
  ZdString ageText_;
  std::unique_ptr<TDataLine> record_;
  ZdString respondentID_;
  int16_t sex_ = -1;
  // Made once and emptied after every record, so that no record allocates them.
  ZdArray dailyFoods_{static_cast<int16_t>(sizeof(TDailyFood*))};
  // The daily foods themselves, reused from record to record; dailyFoods_ only points at them.
  TDailyFoodPool dailyFoodPool_;
  ZdArray supplementEstimates_{static_cast<int16_t>(sizeof(double))};
  std::string line_;
};

bool TQuestionnaire::TRecordWorker::LoadRecord(const char* text, size_t length) {
  return orvTraced("LoadRecord", kClass, [&] {
    *record_ = text;
    if (ZdTrimmed(std::string_view(text, length)).empty()) return false;
    dictionary_->GetID(*record_, respondentID_);
    dictionary_->GetAgeText(ageText_, *record_);
    sex_ = dictionary_->GetSex(*record_);
    ageGroup_ = dictionary_->GetAgeGroup(*record_);
    return true;
  });
}

bool TQuestionnaire::TRecordWorker::ProcessRecord(int32_t recordNumber) {
  try {
    ClearWorkArrays();
    dictionary_->Reset();
    dictionary_->GetDailyFoods(*record_, &dailyFoods_, dailyFoodPool_);
    dictionary_->CalcSupplements(*record_, &supplementEstimates_);
    bool analysed = false;
    if (!dictionary_->ExcludeRecord(*record_)) {
      results_->Calculate(&dailyFoods_, ageGroup_, sex_, respondentID_, run_.checkFrequencyMissing_);
      results_->WriteResults(recordNumber, dictionary_, &supplementEstimates_, record_.get());
      analysed = true;
    } else if (run_.exclusionsOutput_) {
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

void TQuestionnaire::TRecordWorker::WriteExcludedRec(const TDataLine* record, int32_t recordNumber) {
  orvTraced("WriteExcludedRec", kClass, [&] {
    const TExclusions* exclusions = dictionary_->GetExclusions();
    if (!exclusions)
      ZdGenerateException("%s", "orvquestionnaire", "Exclusions not initialized");
    const orvRespondentColumns& columns = run_.columns_;
    line_.clear();
    orvAppendRecordText(line_, respondentID_.GetCString(), "Respondent ID", columns.idStart);
    line_ += ',';
    orvAppendInteger(line_, recordNumber);
    if (columns.sexAsked) {
      line_ += ',';
      orvAppendInteger(line_, sex_);
    }
    line_ += ',';
    orvAppendRecordText(line_, ageText_.GetCString(), "Age", 0);
    columns.AppendDates(line_, *record);
    for (const int16_t count : {exclusions->GetNumMissingFreqs(), exclusions->GetNumScanningErrs(),
                                exclusions->GetNumMissingSizes(), exclusions->GetNumScanningErrsSizes()}) {
      line_ += ',';
      orvAppendInteger(line_, count);
    }
    for (const bool flag : {exclusions->GetMissingQuestionnaire(), exclusions->GetMissingFacingPages(),
                            exclusions->GetTooFewFoodFreqs(), exclusions->GetTooManyScanErrs()})
      line_ += flag ? ",1" : ",0";
    line_ += "\r\n";
    if (exclusionsLines_)
      exclusionsLines_->Append(line_);
    else
      run_.exclusionsOutput_->Write(line_.data(), static_cast<int32_t>(line_.size()));
  });
}

// ---------------------------------------------------------------------------------------------------
// The blocks of a run on several threads. The reading thread fills a block and hands it on; a worker
// thread takes it and analyses its records into the block's buffers. The worker that finishes a block
// while no one is writing becomes the writer: it writes the finished blocks at the head of the file order
// (through the run's outputs, which only the writer touches until the run is through) and hands the role
// back when the next block is not finished yet. The first block that failed is written as far as its
// failure and ends the writing: later blocks are dropped, whatever they hold.

class TQuestionnaire::TBlockRun {
public:
  TBlockRun(TQuestionnaire& run, int threads)
      : run_(run),
        threads_(threads),
        window_(static_cast<size_t>(threads) *
                (run.results_->WritesDetail() ? kDetailBlocksPerThread : kBlocksPerThread)),
        blockRecords_(run.results_->WritesDetail() ? kDetailBlockRecords : kBlockRecords) {
    current_ = NewBlock(1);
  }
  TBlockRun(const TBlockRun&) = delete;
  TBlockRun& operator=(const TBlockRun&) = delete;
  ~TBlockRun() { Stop(); }

  // The block being filled, and the records that fill one.
  TBlock& Current() { return *current_; }
  int32_t BlockRecords() const { return blockRecords_; }
  // Hands the current block on and starts the next one at record nextRecord. Waits while the blocks
  // handed on and not yet written fill the window.
  void Submit(int32_t nextRecord) {
    if (current_->Records() > 0) {
      if (workers_.empty()) Start();
      {
        std::unique_lock<std::mutex> hold(mutex_);
        done_.wait(hold, [this] { return pending_.size() < window_ || stopped_; });
        if (!stopped_) {
          queue_.push_back(current_);
          pending_.push_back(current_);
          current_ = nullptr;
        }
      }
      work_.notify_one();
    }
    if (!current_) {
      std::lock_guard<std::mutex> hold(mutex_);
      current_ = NewBlock(nextRecord);
    } else {
      current_->Reset(nextIndex_++, nextRecord);
    }
  }
  // Analyses and writes everything read. A last block too small to hand on, when no worker has started,
  // is analysed and written on this thread.
  void Finish() {
    if (workers_.empty()) {
      if (current_->Records() == 0) return;
      TRecordWorker worker(run_, nullptr);
      worker.ProcessBlock(*current_, firstFailedBlock_);
      current_->finished = true;
      pending_.push_back(current_);
      std::unique_lock<std::mutex> hold(mutex_);
      WriteReady(hold);
      if (writeFailure_) std::rethrow_exception(writeFailure_);
      return;
    }
    Submit(0);
    std::unique_lock<std::mutex> hold(mutex_);
    done_.wait(hold, [this] { return pending_.empty() || stopped_; });
    if (writeFailure_) std::rethrow_exception(writeFailure_);
  }
  // Whether the run has stopped at a failure: no more lines need reading.
  bool Failed() const { return firstFailedBlock_.load() != INT64_MAX || stoppedFlag_.load(); }

  // After Finish: the failure of the first failed block (null when none), the number of its failing
  // record, and the records analysed before it or, without a failure, in all.
  std::exception_ptr GetFailure() const { return failure_; }
  int32_t GetFailedRecord() const { return failedRecord_; }
  int32_t GetAnalysed() const { return analysed_; }

private:
  // A spare block or a new one, reset to start at record firstRecord (the lock held, or no worker yet).
  TBlock* NewBlock(int32_t firstRecord) {
    TBlock* block;
    if (!spare_.empty()) {
      block = spare_.back();
      spare_.pop_back();
    } else {
      blocks_.push_back(std::make_unique<TBlock>());
      block = blocks_.back().get();
    }
    block->Reset(nextIndex_++, firstRecord);
    return block;
  }

  // Starts the worker threads. The first works on the run's dictionary and takes the first block at once;
  // each of the others first loads a dictionary of its own, on its thread, from what the run's was read
  // from. Nothing is written until every load has succeeded: a failed load (which only a lack of memory
  // or threads can cause) stops the run before any record reaches the outputs, as the failure of the
  // first worker that failed, reported after the first block's records.
  void Start() {
    workers_.resize(static_cast<size_t>(threads_));
    loadFailures_.resize(static_cast<size_t>(threads_));
    workers_[0] = std::make_unique<TRecordWorker>(run_, nullptr);
    // Taken before the first worker starts: a failed record may release the run's dictionary.
    source_ = run_.dictionary_->GetSource();
    loadsPending_ = threads_ - 1;
    for (int i = 0; i < threads_; ++i)
      threads_list_.emplace_back([this, i] {
        if (i == 0 || Load(i)) Work(*workers_[static_cast<size_t>(i)]);
        // The worker's dictionary and line buffers go with its thread, beside the others'.
        workers_[static_cast<size_t>(i)].reset();
        ReleaseSpareBlocks();
      });
  }

  // Loads worker i's dictionary; false when it failed (the run then stops once every load is through).
  bool Load(int i) {
    std::exception_ptr failure;
    try {
      workers_[static_cast<size_t>(i)] = std::make_unique<TRecordWorker>(run_, &source_);
    } catch (...) {
      failure = std::current_exception();
    }
    {
      std::unique_lock<std::mutex> hold(mutex_);
      loadFailures_[static_cast<size_t>(i)] = failure;
      if (--loadsPending_ == 0) {
        const auto failed = std::find_if(loadFailures_.begin(), loadFailures_.end(),
                                         [](const std::exception_ptr& f) { return f != nullptr; });
        if (failed != loadFailures_.end()) {
          // Workers start only once the first block is full: the run has read blockRecords_ records.
          StopWriting(*failed, blockRecords_);
          firstFailedBlock_.store(-1);
        } else if (!writing_) {
          WriteReady(hold);
        }
      }
    }
    done_.notify_all();
    return failure == nullptr;
  }

  void Work(TRecordWorker& worker) {
    for (;;) {
      TBlock* block = nullptr;
      {
        std::unique_lock<std::mutex> hold(mutex_);
        work_.wait(hold, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;
        block = queue_.front();
        queue_.pop_front();
      }
      worker.ProcessBlock(*block, firstFailedBlock_);
      const bool failed = block->failure != nullptr;
      if (failed) {
        int64_t first = firstFailedBlock_.load();
        while (block->index < first && !firstFailedBlock_.compare_exchange_weak(first, block->index)) {
        }
      }
      {
        std::unique_lock<std::mutex> hold(mutex_);
        block->finished = true;
        if (!writing_) WriteReady(hold);
      }
      done_.notify_all();
      // A failed record may have left the worker's dictionary or results writer released; every block
      // still to come lies after this one and is never written, so the worker stops here.
      if (failed) return;
    }
  }

  // Once the workers are stopping: frees the buffers of the blocks no one uses any more, one block at a
  // time, so that the exiting threads share the work instead of leaving it all to the run's thread.
  void ReleaseSpareBlocks() noexcept {
    for (;;) {
      TBlock* block = nullptr;
      {
        std::lock_guard<std::mutex> hold(mutex_);
        if (!stopping_ || spare_.empty()) return;
        block = spare_.back();
        spare_.pop_back();
      }
      block->Release();
    }
  }

  // Writes the finished blocks at the head of the file order; hold is locked on entry and on return, and
  // released while a block is written.
  void WriteReady(std::unique_lock<std::mutex>& hold) {
    if (loadsPending_ > 0) return;
    writing_ = true;
    while (!stopped_ && !pending_.empty() && pending_.front()->finished) {
      TBlock& block = *pending_.front();
      hold.unlock();
      std::exception_ptr writeFailure;
      try {
        run_.results_->WriteLines(block.results, block.detail);
        if (run_.exclusionsOutput_ && block.exclusions.Size() > 0)
          run_.exclusionsOutput_->Write(block.exclusions.Data(), static_cast<int32_t>(block.exclusions.Size()));
      } catch (...) {
        writeFailure = std::current_exception();
      }
      hold.lock();
      analysed_ += block.analysed;
      if (writeFailure || block.failure) {
        writeFailure_ = writeFailure;
        StopWriting(block.failure, block.firstRecord + block.done);
        break;
      }
      pending_.pop_front();
      spare_.push_back(&block);
    }
    writing_ = false;
    done_.notify_all();
  }

  // Ends the writing at a failure (null for a failed write) reported after the given number of records;
  // the lock held. Blocks not yet taken are dropped.
  void StopWriting(std::exception_ptr failure, int32_t failedRecord) {
    failure_ = std::move(failure);
    failedRecord_ = failedRecord;
    stopped_ = true;
    stoppedFlag_.store(true);
    queue_.clear();
  }

  // Ends the worker threads: blocks not yet taken are dropped, blocks under way are left at their next
  // record.
  void Stop() noexcept {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      stopping_ = true;
      // Nothing more is written: a block left half done must never reach the outputs.
      stopped_ = true;
      queue_.clear();
      firstFailedBlock_.store(-1);
    }
    work_.notify_all();
    for (std::thread& thread : threads_list_) thread.join();
    threads_list_.clear();
  }

  TQuestionnaire& run_;
  const int threads_;
  // Blocks handed on and not yet written, at most.
  const size_t window_;
  const int32_t blockRecords_;
  std::vector<std::unique_ptr<TRecordWorker>> workers_;
  std::vector<std::thread> threads_list_;
  // Every block made; the others point into it.
  std::vector<std::unique_ptr<TBlock>> blocks_;
  TBlock* current_ = nullptr;
  int64_t nextIndex_ = 0;
  // Below, what the lock guards.
  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable done_;
  bool stopping_ = false;
  // Handed on, waiting for a worker.
  std::deque<TBlock*> queue_;
  // Handed on and not yet written, in file order.
  std::deque<TBlock*> pending_;
  std::vector<TBlock*> spare_;
  // What the workers' own dictionaries are loaded from: the run dictionary's source.
  TDictionary::TSource source_;
  // Dictionaries still loading, and what each load threw (null when it succeeded).
  int loadsPending_ = 0;
  std::vector<std::exception_ptr> loadFailures_;
  bool writing_ = false;
  bool stopped_ = false;
  std::exception_ptr failure_;
  std::exception_ptr writeFailure_;
  int32_t failedRecord_ = 0;
  int32_t analysed_ = 0;
  // Read without the lock: the first block known to have failed (workers leave later blocks), and
  // whether the writing stopped.
  std::atomic<int64_t> firstFailedBlock_{INT64_MAX};
  std::atomic<bool> stoppedFlag_{false};
};

// ---------------------------------------------------------------------------------------------------
// TQuestionnaire

TQuestionnaire::TQuestionnaire(const char* dataPath, const char* qddPath, const char* resultsPath,
                               const char* detailPath, const char* recommendationsPath, const char* databasePath,
                               bool exclusionsWanted, orvProgressSink* progress, const char* exclusionsPath,
                               const orvRunReadings& readings) {
  ZdTraced("TQuestionnaire(ZdFileName, ZdFileName, ZdFileName, ZdFileName)", kClass, [&] {
    Set(dataPath, qddPath, resultsPath, detailPath, recommendationsPath, databasePath, exclusionsWanted,
        progress, exclusionsPath, readings);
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
  worker_.reset();
  data_.reset();
  dictionary_.reset();
  results_.reset();
  if (exclusionsOutput_) {
    std::unique_ptr<ZdIO> output = std::move(exclusionsOutput_);
    output->Close();
  }
}

int TQuestionnaire::ThreadCount() {
  if (const char* text = std::getenv("QUENDA_THREADS")) {
    char* end = nullptr;
    const long count = std::strtol(text, &end, 10);
    if (end != text && *end == '\0' && count >= 1 && count <= 256) return static_cast<int>(count);
  }
  // The cores this process may run on (a container or a CPU set may allow fewer than the machine has).
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
    return std::min(CPU_COUNT(&allowed), 256);
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 0 ? static_cast<int>(std::min(cores, 256u)) : 1;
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
                         bool exclusionsWanted, orvProgressSink* progress, const char* exclusionsName,
                         const orvRunReadings& readings) {
  int32_t failedRecord = 0;
  try {
    if (progress) {
      // Each phase starts its bar from the beginning.
      progress->SetRange(0, 3);
      progress->SetPosition(0);
      progress->Step();
    }
    dictionary_ = readings.dictionary ? std::make_unique<TDictionary>(readings.dictionary, databasePath)
                                      : std::make_unique<TDictionary>(ZdFileName(qddPath), databasePath);
    dataFile_.Set(dataPath);
    dataFile_.ConvertToAbsolutePath();
    // The data file is opened once: the check of its first record and the analysis read one version.
    data_ = std::make_unique<ZdIO>(dataFile_.GetFullPath(), ZDIO_OPEN_READ);
    // The exclusions name is checked before anything is deleted, so a refused name costs no file.
    const std::string exclusionsPath =
        !exclusionsWanted ? std::string() : exclusionsName ? std::string(exclusionsName) : ExclusionsPath(resultsPath);
    // So is the first record's length, which fails a data file of another record length at record 1.
    try {
      CheckFirstRecord();
    } catch (orvQuestException& e) {
      failedRecord = 1;
      throw;
    }
    if (!orvIsCancelled(progress)) {
      if (progress) progress->Step();
      ZdIO::Delete(resultsPath);
      ZdString detail(detailPath);
      detail.Deblank();
      if (!detail.IsEmpty()) ZdIO::Delete(detail.GetCString());
      if (!orvIsCancelled(progress)) {
        if (progress) progress->Step();
        results_ = std::make_unique<TResults>(dictionary_->GetDatabaseName(), resultsPath, detail.GetCString(),
                                              recommendationsPath, progress, readings);
        if (progress) progress->ProcessMessages();
        const TORVDatabase& database = *results_->GetDatabase();
        dictionary_->SetDatabaseShape(database.GetNumFoods(), database.GetNumSizes());
        checkFrequencyMissing_ = dictionary_->GetCheckFreqMissing();
        columns_.Load(*dictionary_);
        results_->SetRespondentColumns(columns_);
        // A column name the outputs could not give back stops the run before anything is written.
        results_->CheckHeaderNames(dictionary_.get());
        if (exclusionsWanted) OpenExclusions(exclusionsPath.c_str());
        if (!orvIsCancelled(progress))
          worker_ = std::make_unique<TRecordWorker>(*this);
      }
    }
    if (orvIsCancelled(progress)) ThrowCanceled();
  } catch (orvQuestException& e) {
    e.SetRecordNumber(failedRecord);
    e.AddCallpath("Set", kClass, nullptr);
    throw;
  } catch (ZdException& e) {
    e.AddCallpath("Set()", kClass, nullptr);
    throw;
  }
}

void TQuestionnaire::CheckFirstRecord() const {
  ZdIO& data = *data_;
  data.Seek(0, SEEK_SET);
  ZdLineReader reader(data);
  ZdString line;
  try {
    TDataPlace place;
    while (ReadDataLine(reader, line, place) > 0) {
      if (ZdTrimmed(std::string_view(line.GetCString(), line.GetLength())).empty()) continue;
      // The record's length by the rule every record is read by.
      TDataLine record(dictionary_->GetLineFormat());
      record = line.GetCString();
      record.GetLength();
      break;
    }
  } catch (ZdLRECLException&) {
    // A line too long to read is the run's to report, as its first record's error.
  }
  data.Seek(0, SEEK_SET);
}

int32_t TQuestionnaire::ReadDataLine(ZdLineReader& reader, ZdString& line, TDataPlace& place) const {
  const std::string file = std::string("\nFile:  ") + dataFile_.GetFullPath();
  int32_t consumed = 0;
  try {
    consumed = reader.ReadLine(line);
  } catch (ZdLRECLException&) {
    throw;
  } catch (ZdException& e) {
    // The line reader refuses a carriage return that no line feed follows in its own words, which say
    // neither file nor line.
    if (std::strstr(e.GetErrorMessage(), "Return character not followed by newline") != nullptr) {
      const std::string message =
          "Line " + std::to_string(place.lines + 1) +
          " holds a carriage return that no line feed follows (the file's lines end with CR alone, or a record "
          "holds a stray one): the lines of a questionnaire data file end with CR LF or LF." + file;
      ThrowQuestException(message.c_str(), kClass);
    }
    const std::string message = std::string(e.GetErrorMessage()) + file;
    e.SetErrorMessage("%s", message.c_str());
    throw;
  }
  if (consumed > 0) {
    const int64_t begin = place.offset;
    ++place.lines;
    place.offset += consumed;
    // The reader leaves out a NUL byte and the rest of its stretch of the line, so a line is its text and its
    // line end unless it held one. The line end is looked at where the count does not tell it: the first
    // line's, then any other than the first line's.
    const int64_t text = line.GetLength();
    if (place.lines == 1) place.firstEnding = LineEndAt(begin, consumed);
    int32_t ending = place.firstEnding;
    // A line end that can not be looked at (a stream without positioned reads) is taken as the count says.
    if (ending >= 0 && consumed != text + ending) ending = LineEndAt(begin, consumed);
    if (ending >= 0 && consumed != text + ending) {
      const bool mark = place.lines == 1 && ZdStartsWithByteOrderMark(std::string_view(line.GetCString(), line.GetLength()));
      int64_t column = NulColumn(begin, consumed);
      if (column == 0) column = text + 1;
      if (mark) column -= static_cast<int64_t>(kZdByteOrderMark.size());
      const std::string message = "Line " + std::to_string(place.lines) + ", column " + std::to_string(column) +
                                  ": the record holds a NUL byte, which a questionnaire data file can not hold (the "
                                  "file is not text there)." + file;
      ThrowQuestException(message.c_str(), kClass);
    }
  }
  // A byte-order mark in front of the first record is no part of it, as in the dictionary and the database.
  if (place.lines == 1 && consumed > 0 && place.offset == consumed &&
      ZdStartsWithByteOrderMark(std::string_view(line.GetCString(), static_cast<size_t>(line.GetLength()))))
    line.Remove(0, static_cast<uint32_t>(kZdByteOrderMark.size()));
  return consumed;
}

int32_t TQuestionnaire::LineEndAt(int64_t offset, int64_t count) const {
  char end[2] = {0, 0};
  const int64_t take = count < 2 ? count : 2;
  const int64_t at = offset + count - take;
  if (take <= 0) return 0;
  // Positioned reads reach the first 4 GB only; beyond them nothing is looked at.
  if (at < 0 || at + take > static_cast<int64_t>(UINT32_MAX)) return -1;
  try {
    if (data_->PositionedRead(static_cast<uint64_t>(at), end, static_cast<int32_t>(take), false) != take) return -1;
  } catch (ZdException&) {
    return -1;
  }
  if (end[take - 1] != '\n') return 0;
  return take == 2 && end[0] == '\r' ? 2 : 1;
}

int64_t TQuestionnaire::NulColumn(int64_t offset, int64_t count) const {
  std::vector<char> bytes(static_cast<size_t>(std::min<int64_t>(count, int64_t{1} << 16)));
  for (int64_t done = 0; done < count;) {
    const int64_t take = std::min<int64_t>(count - done, static_cast<int64_t>(bytes.size()));
    if (offset + done + take > static_cast<int64_t>(UINT32_MAX)) return 0;
    int32_t got = 0;
    try {
      got = data_->PositionedRead(static_cast<uint64_t>(offset + done), bytes.data(), static_cast<int32_t>(take), false);
    } catch (ZdException&) {
      return 0;
    }
    if (got <= 0) return 0;
    if (const void* nul = std::memchr(bytes.data(), '\0', static_cast<size_t>(got)))
      return done + (static_cast<const char*>(nul) - bytes.data()) + 1;
    done += got;
  }
  return 0;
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
    if (!data_) ZdGenerateException("%s", kClass, "The analysis has not been prepared.");
    ZdIO& data = *data_;
    data.Seek(0, SEEK_SET);
    if (progress) {
      progress->SetRange(0, data.GetLength());
      progress->SetPosition(0);
      progress->SetStatusText("Analyzing questionnaire data, please wait...");
    }
    if (!results_ || !dictionary_ || !worker_)
      ZdGenerateException("%s", kClass, "The analysis has not been prepared.");
    results_->WriteResultsHeader(dictionary_.get());
    ZdLineReader reader(data);
    ZdString line;
    const int threads = ThreadCount();
    std::unique_ptr<TBlockRun> blocks;
    if (threads > 1) blocks = std::make_unique<TBlockRun>(*this, threads);
    // A failure to read the next line comes after every record before it: the blocks read so far are
    // analysed and written first, and a failure among them is the run's.
    std::exception_ptr readFailure;
    TDataPlace place;
    for (;;) {
      int32_t consumed = 0;
      try {
        consumed = ReadDataLine(reader, line, place);
      } catch (orvQuestException&) {
        // A line refused as no text (a stray CR, a NUL byte) is the next record's error.
        ++recordsRead;
        if (!blocks) throw;
        readFailure = std::current_exception();
        break;
      } catch (ZdLRECLException& e) {
        // A line too long to read whole is the next record's error, never the end of the file.
        ++recordsRead;
        try {
          ThrowQuestException(e.GetErrorMessage(), kClass);
        } catch (...) {
          readFailure = std::current_exception();
        }
        break;
      } catch (...) {
        if (!blocks) throw;
        readFailure = std::current_exception();
        break;
      }
      if (consumed < 1 || orvIsCancelled(progress)) break;
      if (progress) {
        progress->ProcessMessages();
        progress->SetPosition(progress->GetPosition() + consumed);
      }
      if (!blocks) {
        // One thread: every record in turn, as it is read.
        ++recordsRead;
        if (!worker_->ProcessLine(line, recordsRead, recordsAnalysed)) --recordsRead;
        continue;
      }
      if (ZdTrimmed(std::string_view(line.GetCString(), line.GetLength())).empty()) continue;
      ++recordsRead;
      blocks->Current().Add(line.GetCString(), line.GetLength());
      if (blocks->Current().Records() == blocks->BlockRecords()) {
        blocks->Submit(recordsRead + 1);
        if (blocks->Failed()) break;
      }
    }
    if (blocks) {
      blocks->Finish();
      recordsAnalysed = blocks->GetAnalysed();
      if (const std::exception_ptr failure = blocks->GetFailure()) {
        recordsRead = blocks->GetFailedRecord();
        blocks.reset();
        std::rethrow_exception(failure);
      }
      blocks.reset();
    }
    if (readFailure) std::rethrow_exception(readFailure);
    if (orvIsCancelled(progress)) ThrowCanceled();
    data_->Close();
    data_.reset();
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
