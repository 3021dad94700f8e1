// A reader process beside a writer process of one clustered file: the writer grows the data file by leaves
// and gives them back (records added at the end and removed again, others added and removed in between),
// the reader opens the file again and again and reads records by number and by key. The reader never takes
// a signal, and the only failure it may meet says that the file is being changed by another process.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../records/ZdFixedTestRecord.h"
#include "PADFile.h"
#include "PADTestSupport.h"
#include "TestSupport.h"
#include "ZdException.h"
#include "ZdLibrary.h"
#include "ZdTransaction.h"

namespace {

using padtest::KeyOf;
using padtest::kReadWrite;
using padtest::FillKeyNote;

std::string Key(char first, int n) {
  char text[16];
  std::snprintf(text, sizeof text, "%c%06d", first, n);
  return text;
}

// Transactions for about the given time: forty records after every other key, removed again in the next
// transaction (the data file grows by leaves and shrinks back), and a few records added or removed among
// the others (leaves split and merge inside the file).
[[noreturn]] void Writer(const std::string& path, uint32_t seed, std::chrono::milliseconds time) {
  try {
    PADFileClustered file(path.c_str(), kReadWrite);
    file.SetIndexingState(false);
    std::mt19937 random(seed);
    std::unique_ptr<ZdFileRecord> record(file.GetNewRecord()), out(file.GetNewRecord());
    std::vector<std::string> middle;
    const auto end = std::chrono::steady_clock::now() + time;
    for (int round = 0; std::chrono::steady_clock::now() < end; ++round) {
      ZdTransaction* t = file.BeginTransaction(true);
      for (int i = 0; i < 40; ++i) {
        FillKeyNote(*record, Key('z', round * 40 + i));
        file.AppendRecord(t, record.get(), false);
      }
      for (int i = 0; i < 3; ++i) {
        if (!middle.empty() && random() % 2 == 0) {
          FillKeyNote(*record, middle.back());
          file.DataRemove(record.get(), out.get());
          middle.pop_back();
        } else {
          middle.push_back(Key('m', static_cast<int>(random() % 1000000)));
          FillKeyNote(*record, middle.back());
          try {
            file.AppendRecord(t, record.get(), false);
          } catch (const ZdException&) {
            middle.pop_back();  // drawn twice
          }
        }
      }
      file.EndTransaction(t);
      t = file.BeginTransaction(true);
      for (int i = 0; i < 40; ++i) {
        FillKeyNote(*record, Key('z', round * 40 + i));
        file.DataRemove(record.get(), out.get());
      }
      file.EndTransaction(t);
    }
    file.Close();
  } catch (const ZdException& e) {
    std::fprintf(stderr, "writer: %s\n", e.GetErrorMessage());
    _exit(3);
  }
  _exit(0);
}

// Opens and reads for about the given time; writes on the pipe how many records it read, how often it was
// told that the file is being changed, and each other failure (a record number past the end of the file
// is not one: the writer may have removed records since the reader counted them).
[[noreturn]] void Reader(const std::string& path, int pipe, uint32_t seed, std::chrono::milliseconds time) {
  std::mt19937 random(seed);
  long reads = 0, changing = 0, outside = 0;
  std::string other;
  const auto end = std::chrono::steady_clock::now() + time;
  while (std::chrono::steady_clock::now() < end) {
    try {
      PADFileClustered file(path.c_str(), ZDIO_OPEN_READ);
      std::unique_ptr<ZdFileRecord> record(file.GetNewRecord()), key(file.GetNewRecord());
      for (int i = 0; i < 200; ++i) {
        const int32_t count = file.GetNumRecords();
        if (count > 0) {
          file.GotoRecord(count - static_cast<int32_t>(random() % std::min(count, 60)), record.get());
          file.GotoRecord(1 + static_cast<int32_t>(random() % static_cast<uint32_t>(count)), record.get());
        }
        FillKeyNote(*key, Key('a', static_cast<int>(random() % 200)));
        file.GotoRecordByPrimaryKeys(*key, record.get());
        reads += 3;
      }
    } catch (const ZdException& e) {
      const std::string message = e.GetErrorMessage();
      if (message.find("is being changed by another process") != std::string::npos)
        ++changing;
      else if (message.compare(0, 7, "Record ") == 0 && message.find(" is outside 1 to ") != std::string::npos)
        ++outside;  // a number read before the writer removed records
      else if (other.size() < 2000)
        other += message + "\n";
    }
  }
  const std::string report =
      std::to_string(reads) + " " + std::to_string(changing) + " " + std::to_string(outside) + "\n" + other;
  if (write(pipe, report.data(), report.size()) != static_cast<ssize_t>(report.size())) _exit(4);
  _exit(0);
}

TEST(PADFileReaderTest, AReaderBesideAWriterThatGrowsAndShrinksTheFileTakesNoSignalAndMeetsNoDamage) {
  ZdLibraryStartup();
  const testsupport::TempDir dir(testsupport::MemoryFolder());
  const std::string path = dir.file("shared.zdf");
  {
    // KEY A(8), N I, NOTE A(1000): records of 1013 bytes, four to eight in a leaf.
    auto fields = MakeTestFields({{"KEY", 'A', 8}, {"N", 'I', 4}, {"NOTE", 'A', 1000}});
    PADFileClustered maker;
    maker.PackFields(*fields);
    maker.Create(path.c_str(), *fields, 1, false);
    PADFileClustered file(path.c_str(), kReadWrite);
    file.SetIndexingState(false);
    std::unique_ptr<ZdFileRecord> record(file.GetNewRecord());
    ZdTransaction* t = file.BeginTransaction(true);
    for (int i = 0; i < 200; ++i) {
      FillKeyNote(*record, Key('a', i));
      file.AppendRecord(t, record.get(), false);
    }
    file.EndTransaction(t);
  }

  const auto time = std::chrono::milliseconds(2500);
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) Writer(path, 7, time);
  struct Child {
    pid_t pid;
    int pipe;
  };
  std::vector<Child> readers;
  for (uint32_t seed : {11u, 12u}) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t reader = fork();
    ASSERT_GE(reader, 0);
    if (reader == 0) {
      close(fds[0]);
      Reader(path, fds[1], seed, time);
    }
    close(fds[1]);
    readers.push_back({reader, fds[0]});
  }

  for (const Child& reader : readers) {
    std::string report;
    char buffer[4096];
    for (ssize_t n; (n = read(reader.pipe, buffer, sizeof buffer)) > 0;) report.append(buffer, static_cast<size_t>(n));
    close(reader.pipe);
    int status = 0;
    ASSERT_EQ(waitpid(reader.pid, &status, 0), reader.pid);
    EXPECT_FALSE(WIFSIGNALED(status)) << "the reader died of signal " << WTERMSIG(status);
    if (!WIFEXITED(status)) continue;
    long reads = 0, changing = 0, outside = 0;
    ASSERT_EQ(std::sscanf(report.c_str(), "%ld %ld %ld", &reads, &changing, &outside), 3) << report;
    const std::string other = report.substr(report.find('\n') + 1);
    EXPECT_EQ(other, "") << "failures other than a change in progress";
    EXPECT_GT(reads, 0);
    std::printf("[ reader   ] %ld records read, told %ld times that the file is being changed, %ld numbers past "
                "its end\n",
                reads, changing, outside);
  }
  int status = 0;
  ASSERT_EQ(waitpid(writer, &status, 0), writer);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  // The file as the writer left it, whole (free leaves the readers kept at its end given back by the next
  // writer), with the records it began with.
  uint32_t recordLength = 0;
  {
    PADFileClustered file(path.c_str(), kReadWrite);
    EXPECT_FALSE(file.GetWasRepaired());
    recordLength = file.GetRecordLength();
    ZdTransaction* t = file.BeginTransaction(true);
    std::unique_ptr<ZdFileRecord> record(file.GetNewRecord());
    FillKeyNote(*record, Key('b', 0));
    file.AppendRecord(t, record.get(), false);
    file.EndTransaction(t);
    std::vector<std::string> keys = padtest::KeysByNumber(file);
    keys.resize(std::min<size_t>(keys.size(), 200));
    for (size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(keys[i], Key('a', static_cast<int>(i)));
  }
  const ZdClusteredCheck check = padtest::TextKeyChecker(recordLength).Check(dir.file("shared.zdx"), path);
  EXPECT_EQ(check.error, "");
}

}  // namespace

namespace {

// Within one process the rule is the same: while a reader maps the file, the writer keeps the leaves that
// fell free at its end (listed as free) instead of cutting the file short under the reader; the first
// commit after the reader has gone gives them back.
TEST(PADFileReaderTest, FreeLeavesAtTheEndStayWhileAReaderMapsTheFile) {
  ZdLibraryStartup();
  const testsupport::TempDir dir;
  const std::string path = dir.file("kept.zdf");
  auto fields = MakeTestFields({{"KEY", 'A', 8}, {"N", 'I', 4}, {"NOTE", 'A', 1000}});
  PADFileClustered maker;
  maker.PackFields(*fields);
  maker.Create(path.c_str(), *fields, 1, false);
  PADFileClustered writer(path.c_str(), kReadWrite);
  writer.SetIndexingState(false);
  std::unique_ptr<ZdFileRecord> record(writer.GetNewRecord()), out(writer.GetNewRecord());
  auto change = [&](char first, int count, bool add) {
    ZdTransaction* t = writer.BeginTransaction(true);
    for (int i = 0; i < count; ++i) {
      FillKeyNote(*record, Key(first, i));
      if (add)
        writer.AppendRecord(t, record.get(), false);
      else
        writer.DataRemove(record.get(), out.get());
    }
    writer.EndTransaction(t);
  };
  change('a', 40, true);
  change('z', 40, true);
  const auto grown = std::filesystem::file_size(path);

  auto reader = std::make_unique<PADFileClustered>(path.c_str(), ZDIO_OPEN_READ);
  EXPECT_EQ(reader->GetNumRecords(), 80);
  change('z', 40, false);
  EXPECT_EQ(std::filesystem::file_size(path), grown) << "the file was cut short under a reader";
  EXPECT_EQ(padtest::KeysByNumber(*reader).size(), 40u);
  EXPECT_EQ(reader->GetNumRecords(), 40);
  reader.reset();

  change('b', 1, true);
  EXPECT_LT(std::filesystem::file_size(path), grown);
  const uint32_t recordLength = writer.GetRecordLength();
  writer.Close();
  const ZdClusteredCheck check = padtest::TextKeyChecker(recordLength).Check(dir.file("kept.zdx"), path);
  EXPECT_EQ(check.error, "");
  EXPECT_EQ(check.images.size(), 41u);
}

}  // namespace
