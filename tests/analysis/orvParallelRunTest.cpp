// The analysis run on several threads: whatever the number of threads, every output byte, every count and
// every error (its message, record, column and call path) is the one-thread run's, for good data, for a
// bad record in a later block, for an unreadable line and for a cancel.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <algorithm>
#include <memory>
#include <thread>

#include <sched.h>
#include <string>
#include <vector>

#include "FakeProgress.h"
#include "GeneratedCohort.h"
#include "TestSupport.h"
#include "ZdIO.h"
#include "ZdLibrary.h"
#include "orvUtil.h"
#include "orvquestionnaire.h"

namespace {

namespace fs = std::filesystem;

// QUENDA_THREADS for the life of the object.
class Threads {
public:
  explicit Threads(int count) {
    if (const char* previous = std::getenv("QUENDA_THREADS")) previous_ = previous;
    setenv("QUENDA_THREADS", std::to_string(count).c_str(), 1);
  }
  ~Threads() {
    if (previous_.empty())
      unsetenv("QUENDA_THREADS");
    else
      setenv("QUENDA_THREADS", previous_.c_str(), 1);
  }

private:
  std::string previous_;
};

// Everything a run leaves: the three files (or "<none>"), the counts and the error.
struct Outcome {
  std::string results, detail, exclusions;
  int read = -1;
  int analysed = -1;
  std::string error = "<none>";
  int32_t record = -1;
  int16_t column = -1;
  std::string callpath;
};

void ExpectSame(const Outcome& run, const Outcome& reference) {
  EXPECT_EQ(run.error, reference.error);
  EXPECT_EQ(run.record, reference.record);
  EXPECT_EQ(run.column, reference.column);
  EXPECT_EQ(run.callpath, reference.callpath);
  EXPECT_EQ(run.read, reference.read);
  EXPECT_EQ(run.analysed, reference.analysed);
  // Compared whole, but reported by size: a detail file runs to megabytes.
  EXPECT_TRUE(run.results == reference.results) << run.results.size() << " bytes for " << reference.results.size();
  EXPECT_TRUE(run.detail == reference.detail) << run.detail.size() << " bytes for " << reference.detail.size();
  EXPECT_TRUE(run.exclusions == reference.exclusions)
      << run.exclusions.size() << " bytes for " << reference.exclusions.size();
}

class ParallelRunTest : public ::testing::Test {
protected:
  void SetUp() override { ZdLibraryStartup(); }

  void WriteStudy(const cohort::Options& options) {
    testsupport::WriteFile(qdd_, cohort::Qdd(options));
    testsupport::WriteFile(foods_, cohort::Foods(options));
    testsupport::WriteFile(recommendations_, cohort::Recommendations());
  }

  void UseExample() {
    const fs::path source = fs::path(testsupport::SourceRoot()) / "examples";
    fs::copy_file(source / "example.qdd", qdd_, fs::copy_options::overwrite_existing);
    fs::copy_file(source / "foods.csv", foods_, fs::copy_options::overwrite_existing);
    fs::copy_file(source / "recommend.ini", recommendations_, fs::copy_options::overwrite_existing);
  }

  static std::string FileOrNone(const std::string& path) {
    return ZdIO::Exists(path.c_str()) ? testsupport::ReadFile(path) : std::string("<none>");
  }

  // afterPreparing, when given, runs between the run's preparation and its analysis.
  Outcome Run(int threads, const std::string& data, orvProgressSink* progress = nullptr,
              const std::function<void()>& afterPreparing = nullptr) {
    testsupport::WriteFile(data_, data);
    Threads use(threads);
    Outcome outcome;
    try {
      TQuestionnaire run(data_.c_str(), qdd_.c_str(), results_.c_str(), detail_.c_str(), recommendations_.c_str(),
                         foods_.c_str(), true, progress);
      if (afterPreparing) afterPreparing();
      run.ProcessFile(outcome.read, outcome.analysed, progress);
    } catch (const orvQuestException& e) {
      outcome.error = e.GetErrorMessage();
      outcome.record = e.GetRecordNumber();
      outcome.column = e.GetColumn();
      outcome.callpath = e.GetCallpath();
    } catch (const ZdException& e) {
      outcome.error = e.GetErrorMessage();
      outcome.callpath = e.GetCallpath();
    }
    outcome.results = FileOrNone(results_);
    outcome.detail = FileOrNone(detail_);
    outcome.exclusions = FileOrNone(exclusions_);
    return outcome;
  }

  // The run at 1, 2 and 8 threads: each like the first.
  void ExpectSameAtEveryThreadCount(const std::string& data) {
    const Outcome reference = Run(1, data);
    for (const int threads : {2, 8}) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      ExpectSame(Run(threads, data), reference);
    }
  }

  testsupport::TempDir dir_;
  std::string qdd_ = dir_.file("study.qdd");
  std::string foods_ = dir_.file("foods.csv");
  std::string recommendations_ = dir_.file("recommend.ini");
  std::string data_ = dir_.file("study.dat");
  std::string results_ = dir_.file("study.results.txt");
  std::string detail_ = dir_.file("study.detail.txt");
  std::string exclusions_ = dir_.file("study.exclusions.txt");
};

TEST_F(ParallelRunTest, TheExampleStudyIsTheSameOnAnyNumberOfThreads) {
  UseExample();
  // Its 50 respondents forty times over, so that the records fill many blocks.
  const std::string once = testsupport::ReadFile((fs::path(testsupport::SourceRoot()) / "examples/example.dat").string());
  std::string data;
  for (int i = 0; i < 40; ++i) data += once;
  const Outcome reference = Run(1, data);
  ASSERT_EQ(reference.error, "<none>");
  ASSERT_EQ(reference.read, 2000);
  ExpectSameAtEveryThreadCount(data);
}

TEST_F(ParallelRunTest, AGeneratedCohortIsTheSameOnAnyNumberOfThreads) {
  for (const bool checkFrequencyMissing : {false, true}) {
    SCOPED_TRACE(checkFrequencyMissing ? "Check Frequency Missing" : "plain");
    cohort::Options options;
    options.questions = 40;
    options.checkFrequencyMissing = checkFrequencyMissing;
    WriteStudy(options);
    // Blank lines among the records, and a last line without its line end.
    std::string data = cohort::Records(options, 1, 1000) + "\r\n   \r\n" + cohort::Records(options, 1001, 1001);
    data.resize(data.size() - 2);
    const Outcome reference = Run(1, data);
    ASSERT_EQ(reference.error, "<none>");
    ASSERT_EQ(reference.read, 2001);
    ASSERT_GT(reference.read - reference.analysed, 0);
    ExpectSameAtEveryThreadCount(data);
  }
}

// A bad record far into the file stops the run there, with the same message, record, column and call path,
// and the outputs hold what the records before it (and, where the one-thread run writes them, its own
// detail lines) gave, however many threads ran and whatever later blocks held.
TEST_F(ParallelRunTest, ABadRecordInALaterBlockGivesTheSameErrorAndTheSameOutputs) {
  cohort::Options options;
  options.questions = 30;
  WriteStudy(options);
  const cohort::Layout layout(options);
  const std::string good = cohort::Records(options, 1, 1000);
  // The start of record n (1-based) in the good data.
  auto at = [&](int n) {
    size_t start = 0;
    for (int i = 1; i < n; ++i) start = good.find('\n', start) + 1;
    return start;
  };
  struct Case {
    const char* name;
    int record;
    int column;      // the column given a new byte, or 0
    char byte;
    bool truncate;   // the record loses its last column
    int second;      // a second bad record after the first (0: none)
  } const cases[] = {
      {"invalid frequency code", 700, cohort::Layout::kFirstQuestionColumn, 'x', false, 0},
      {"quote in an output column, after the record's detail lines", 701, 10, '"', false, 0},
      {"record too short", 702, 0, 0, true, 0},
      {"a line end the reader refuses", 703, 5, '\r', false, 0},
      {"two bad records: the first one counts", 650, cohort::Layout::kFirstQuestionColumn, 'x', false, 950},
      {"bad record in the first block", 3, cohort::Layout::kFirstQuestionColumn + 1, 'x', false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string data = good;
    for (const int record : {c.record, c.second}) {
      if (record == 0) continue;
      const size_t start = at(record);
      if (c.truncate)
        data.erase(start + static_cast<size_t>(layout.recordLength) - 1, 1);
      else
        data[start + static_cast<size_t>(c.column) - 1] = c.byte;
    }
    const Outcome reference = Run(1, data);
    ASSERT_NE(reference.error, "<none>");
    // A line end the reader refuses is the error of the record it stands in, as every other.
    EXPECT_EQ(reference.record, c.record);
    for (const int threads : {2, 8}) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      ExpectSame(Run(threads, data), reference);
    }
  }
}

// The progress window sees each line read, as in a one-thread run; a cancel stops the run with the
// records read so far as its record number, every record read before it analysed and written.
TEST_F(ParallelRunTest, CancelStopsAtTheSameRecordOnAnyNumberOfThreads) {
  cohort::Options options;
  options.questions = 20;
  WriteStudy(options);
  const std::string data = cohort::Records(options, 1, 600);
  int32_t preparing = 0;
  {
    Threads one(1);
    FakeProgress counter;
    testsupport::WriteFile(data_, data);
    TQuestionnaire run(data_.c_str(), qdd_.c_str(), results_.c_str(), detail_.c_str(), recommendations_.c_str(),
                       foods_.c_str(), true, &counter);
    preparing = counter.pumps();
  }
  for (const int cancelAt : {1, 200, 599}) {
    SCOPED_TRACE("cancel at line " + std::to_string(cancelAt));
    FakeProgress first(preparing + cancelAt);
    const Outcome reference = Run(1, data, &first);
    EXPECT_EQ(reference.error, "Analysis Canceled by User");
    EXPECT_EQ(reference.record, cancelAt);
    for (const int threads : {2, 8}) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      FakeProgress progress(preparing + cancelAt);
      ExpectSame(Run(threads, data, &progress), reference);
      EXPECT_EQ(progress.pumps(), first.pumps());
      EXPECT_EQ(progress.positions(), first.positions());
    }
  }
  // Not cancelled: the bar ends at the file's length whatever the threads.
  for (const int threads : {1, 8}) {
    FakeProgress progress;
    EXPECT_EQ(Run(threads, data, &progress).error, "<none>");
    EXPECT_EQ(progress.GetPosition(), static_cast<int64_t>(data.size()));
  }
}

// The workers analyse with the dictionary the run was given, even when it was named relative to a working
// folder that has changed since.
TEST_F(ParallelRunTest, WorkersFindARelativelyNamedDictionaryAfterTheFolderChanges) {
  cohort::Options options;
  options.questions = 10;
  WriteStudy(options);
  testsupport::WriteFile(data_, cohort::Records(options, 1, 600));
  const fs::path before = fs::current_path();
  Threads two(2);
  Outcome outcome;
  {
    fs::current_path(dir_.path());
    TQuestionnaire run(data_.c_str(), "study.qdd", results_.c_str(), detail_.c_str(), recommendations_.c_str(),
                       foods_.c_str(), true, nullptr);
    fs::current_path(fs::temp_directory_path());
    try {
      run.ProcessFile(outcome.read, outcome.analysed, nullptr);
    } catch (const ZdException& e) {
      outcome.error = e.GetErrorMessage();
    }
  }
  fs::current_path(before);
  EXPECT_EQ(outcome.error, "<none>");
  EXPECT_EQ(outcome.read, 600);
}

// Every worker analyses with the dictionary the run read when it was prepared, whatever becomes of the
// QDD file before or while the analysis starts: replaced by another dictionary, by one that cannot be
// loaded, or removed.
TEST_F(ParallelRunTest, WorkersAnalyseWithTheDictionaryTheRunRead) {
  cohort::Options options;
  options.questions = 20;
  WriteStudy(options);
  const std::string original = testsupport::ReadFile(qdd_);
  const std::string data = cohort::Records(options, 1, 600);
  const Outcome reference = Run(1, data);
  ASSERT_EQ(reference.error, "<none>");

  cohort::Options other = options;
  other.checkFrequencyMissing = true;
  const std::string another = cohort::Qdd(other);
  testsupport::WriteFile(qdd_, another);
  const Outcome byAnother = Run(1, data);
  ASSERT_EQ(byAnother.error, "<none>");
  ASSERT_FALSE(byAnother.results == reference.results && byAnother.exclusions == reference.exclusions)
      << "the other dictionary must analyse these records differently";

  std::string unloadable = original;
  const std::string sizeFormats = "Number of Size Formats=1";
  ASSERT_NE(unloadable.find(sizeFormats), std::string::npos);
  unloadable.replace(unloadable.find(sizeFormats), sizeFormats.size(), "Number of Size Formats=2");
  const struct {
    const char* name;
    std::function<void()> change;
  } cases[] = {
      {"replaced by another dictionary", [&] { testsupport::WriteFile(qdd_, another); }},
      {"replaced by one that cannot be loaded", [&] { testsupport::WriteFile(qdd_, unloadable); }},
      {"removed", [&] { fs::remove(qdd_); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const int threads : {2, 8}) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      testsupport::WriteFile(qdd_, original);
      ExpectSame(Run(threads, data, nullptr, c.change), reference);
    }
  }
}

TEST(ThreadCountTest, QuendaThreadsSetsTheCountWithinItsBounds) {
  const struct {
    const char* value;
    int count;  // 0: the machine's cores
  } cases[] = {{"1", 1}, {"3", 3}, {"256", 256}, {"0", 0}, {"-2", 0}, {"257", 0}, {"4x", 0}, {"", 0}};
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  const int cores = CPU_COUNT(&allowed);
  for (const auto& c : cases) {
    setenv("QUENDA_THREADS", c.value, 1);
    EXPECT_EQ(TQuestionnaire::ThreadCount(), c.count ? c.count : std::min(cores, 256)) << c.value;
  }
  unsetenv("QUENDA_THREADS");
  EXPECT_EQ(TQuestionnaire::ThreadCount(), std::min(cores, 256));
}

}  // namespace
