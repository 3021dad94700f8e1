// A reader process beside a writer process of one clustered file: the writer grows the data file by leaves
// and gives them back (records added at the end and removed again, others added and removed in between),
// the reader opens the file again and again and reads records by number and by key. The reader never takes
// a signal, and the only failure it may meet says that the file is being changed by another process.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../records/ZdFixedTestRecord.h"
#include "PADFile.h"
#include "PADTestSupport.h"
#include "TestSupport.h"
#include "ZdException.h"
#include "ZdLibrary.h"
#include "ZdRecordValues.h"
#include "ZdSet.h"
#include "ZdTransaction.h"
#include "ZdWriterPacing.h"

namespace {

using padtest::KeyOf;
using padtest::kReadWrite;
using padtest::FillKeyNote;

std::string Key(char first, int n) {
  char text[16];
  std::snprintf(text, sizeof text, "%c%06d", first, n);
  return text;
}

// Key(first, 0) .. Key(first, count - 1).
std::vector<std::string> Keys(char first, int count) {
  std::vector<std::string> keys;
  for (int i = 0; i < count; ++i) keys.push_back(Key(first, i));
  return keys;
}

// Runs body on the file at path, opened for writing with indexing off, then closes it, tells pacing that
// the writer has ended and ends the process: status 0, or 3 (the error on stderr) when a step raised.
template <class Body>
[[noreturn]] void RunWriter(const std::string& path, zdtest::WriterPacing& pacing, Body body) {
  int status = 0;
  try {
    PADFileClustered file(path.c_str(), kReadWrite);
    file.SetIndexingState(false);
    body(file);
    file.Close();
  } catch (const ZdException& e) {
    std::fprintf(stderr, "writer: %s\n", e.GetErrorMessage());
    status = 3;
  }
  pacing.WriterEnded();
  _exit(status);
}

// Transactions for as long as pacing says: forty records after every other key, removed again in the next
// transaction (the data file grows by leaves and shrinks back), and a few records added or removed among
// the others (leaves split and merge inside the file).
[[noreturn]] void Writer(const std::string& path, uint32_t seed, zdtest::WriterPacing& pacing) {
  RunWriter(path, pacing, [&](PADFileClustered& file) {
    std::mt19937 random(seed);
    std::unique_ptr<ZdFileRecord> record(file.GetNewRecord()), out(file.GetNewRecord());
    std::vector<std::string> middle;
    for (int round = 0; pacing.WriterGoesOn(); ++round) {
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
  });
}

// Opens and reads while the writer is at work, then once more after its last commit; writes on the pipe
// how many records it read beside the writer, how often it was told that the file is being changed, and
// each other failure (a record number past the end of the file is not one beside the writer, which may
// have removed records since the reader counted them; after its last commit every failure is one).
[[noreturn]] void Reader(const std::string& path, int pipe, uint32_t seed, zdtest::WriterPacing& pacing) {
  std::mt19937 random(seed);
  long reads = 0, changing = 0, outside = 0;
  std::string other;
  for (bool after = false; !after;) {
    after = !pacing.WriterAtWork();
    long read = 0;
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
        read += 3;
      }
      if (!after) pacing.Answered(reads, read);
    } catch (const ZdException& e) {
      if (!after) pacing.Answered(reads, read);
      const std::string message = e.GetErrorMessage();
      if (after)
        other += std::string("after the writer's last commit: ") + message + "\n";
      else if (message.find("is being changed by another process") != std::string::npos)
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
  padtest::CreateKeyNoteTable(path, Keys('a', 200));

  // The writer goes on until each reader has read a whole open's records beside it.
  zdtest::WriterPacing pacing(2, 600, std::chrono::milliseconds(2500));
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) Writer(path, 7, pacing);
  for (const auto& [report, exitCode] :
       padtest::RunReaders({11u, 12u}, [&](uint32_t seed, int fd) { Reader(path, fd, seed, pacing); })) {
    if (exitCode < 0) continue;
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
  padtest::CreateKeyNoteTable(path);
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

namespace {

// A reader beside a writer whose transactions move committed records between leaves. The table holds
// committed records c000000, c000100, c000200, ... with four others in each gap between them; each of
// the writer's transactions changes three gaps, each filled with six new records and given six back, or
// emptied first and filled again, so leaves split, merge and lend each other records under the committed
// ones, yet every commit leaves each gap four records: a committed record keeps its number from commit
// to commit. The reader looks every committed record up by key and walks the file by number
// again and again; each answer must be the record as committed (or, rarely, the message that the file is
// being changed by another process). A record answered at another number, a committed record not found
// and a record of the wrong gap are answers from a tree in the middle of a change.
constexpr int kGaps = 120;
constexpr int kFillers = 4;  // records in each gap between two committed records
constexpr int kMoved = 6;    // records a transaction adds to a gap and takes out of it

std::string GapKey(int gap, int slot) { return Key('c', gap * 100 + slot); }

// The record number of the committed record of a gap (slot 0), and the gap of a record number.
int32_t CommittedNumber(int gap) { return 1 + gap * (1 + kFillers); }
int GapOf(int32_t number) { return (number - 1) / (1 + kFillers); }

// kMoved slots (1 to 99) drawn at random that the gap does not hold.
std::vector<int> NewSlots(std::mt19937& random, const std::vector<int>& held) {
  std::vector<int> added;
  while (added.size() < kMoved) {
    const int slot = 1 + static_cast<int>(random() % 99);
    if (std::find(held.begin(), held.end(), slot) == held.end() &&
        std::find(added.begin(), added.end(), slot) == added.end())
      added.push_back(slot);
  }
  return added;
}

[[noreturn]] void MovingWriter(const std::string& path, uint32_t seed, zdtest::WriterPacing& pacing) {
  RunWriter(path, pacing, [&](PADFileClustered& file) {
    std::mt19937 random(seed);
    std::unique_ptr<ZdFileRecord> record(file.GetNewRecord()), out(file.GetNewRecord());
    // The slots (1 to 99) of each gap's other records, as committed.
    std::vector<std::vector<int>> slots(kGaps);
    for (int gap = 0; gap < kGaps; ++gap)
      for (int i = 1; i <= kFillers; ++i) slots[static_cast<size_t>(gap)].push_back(i);
    while (pacing.WriterGoesOn()) {
      ZdTransaction* t = file.BeginTransaction(true);
      for (int change = 0; change < 3; ++change) {
        const int gap = static_cast<int>(random() % kGaps);
        std::vector<int>& held = slots[static_cast<size_t>(gap)];
        const std::vector<int> added = NewSlots(random, held);
        auto add = [&] {
          for (int slot : added) {
            FillKeyNote(*record, GapKey(gap, slot));
            file.AppendRecord(t, record.get(), false);
            held.push_back(slot);
          }
          std::shuffle(held.begin(), held.end(), random);
        };
        // Takes records out of the gap until it holds count.
        auto removeTo = [&](size_t count) {
          while (held.size() > count) {
            FillKeyNote(*record, GapKey(gap, held.back()));
            file.DataRemove(record.get(), out.get());
            held.pop_back();
          }
        };
        if (random() % 2 == 0) {
          // The gap fills (its leaf splits), then gives six records back.
          add();
          removeTo(kFillers);
        } else {
          // The gap empties (its leaf merges or borrows), then fills again and gives two back.
          removeTo(0);
          add();
          removeTo(kFillers);
        }
      }
      file.EndTransaction(t);
      // A breath between commits, as a program's writer takes: readers of a busy machine get their turn.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
}

// Looks up every committed record by key and walks every record by number, again and again while the
// writer is at work, then once more (the file opened again) after its last commit. Writes on the pipe the
// number of rounds, of reads, of those answered beside the writer, of reads told that the file is being
// changed, of wrong answers and among them of committed records not found by key, then the first wrong
// answers and every other failure (any failure after the writer's last commit among them).
[[noreturn]] void CheckingReader(const std::string& path, int pipe, zdtest::WriterPacing& pacing) {
  long rounds = 0, reads = 0, answered = 0, changing = 0, wrong = 0, missed = 0;
  bool after = false;
  std::string wrongs, other;
  auto note = [&](std::string& text, const std::string& line) {
    if (text.size() < 1500) text += line + "\n";
  };
  // One read; false when it failed (a failure counted or noted).
  auto read = [&](const std::function<void()>& body) {
    ++reads;
    try {
      body();
      if (!after) pacing.Answered(answered);
      return true;
    } catch (const ZdException& e) {
      if (after)
        note(other, std::string("after the writer's last commit: ") + e.GetErrorMessage());
      else
        padtest::CountOrNote(e, changing, other);
      return false;
    }
  };
  const int32_t total = kGaps * (1 + kFillers);
  try {
    std::unique_ptr<PADFileClustered> file;
    std::unique_ptr<ZdFileRecord> record, key;
    while (!after) {
      after = !pacing.WriterAtWork();
      if (rounds % 20 == 0 || !file || after) {
        record.reset();
        key.reset();
        file.reset();
        // An open counts the records: it too may be told that the file is being changed.
        if (!read([&] { file = std::make_unique<PADFileClustered>(path.c_str(), ZDIO_OPEN_READ); })) continue;
        record.reset(file->GetNewRecord());
        key.reset(file->GetNewRecord());
      }
      ++rounds;
      read([&] {
        const int32_t count = file->GetNumRecords();
        if (count != total) {
          ++wrong;
          note(wrongs, "counted " + std::to_string(count) + " records");
        }
      });
      for (int gap = 0; gap < kGaps; ++gap) {
        FillKeyNote(*key, GapKey(gap, 0));
        read([&] {
          const int32_t n = file->GotoRecordByPrimaryKeys(*key, record.get());
          if (n != CommittedNumber(gap) || KeyOf(*record) != GapKey(gap, 0)) {
            ++wrong;
            if (n == 0) ++missed;
            note(wrongs, GapKey(gap, 0) + " found at " + std::to_string(n) + " (committed at " +
                             std::to_string(CommittedNumber(gap)) + ")");
          }
        });
      }
      for (int32_t n = 1; n <= total; ++n) {
        read([&] {
          file->GotoRecord(n, record.get());
          const std::string got = KeyOf(*record);
          const int gap = GapOf(n);
          const bool committed = n == CommittedNumber(gap);
          char text[64];
          record->GetAlpha(2, text, sizeof text, true);
          int value = -1;
          const bool parsed = got.size() == 7 && got[0] == 'c' && std::sscanf(got.c_str() + 1, "%d", &value) == 1;
          const bool fits = parsed && value / 100 == gap && (value % 100 == 0) == committed;
          if (!fits || text != "note of " + got) {
            ++wrong;
            note(wrongs, "record " + std::to_string(n) + " is " + got + " (gap " + std::to_string(gap) + ")");
          }
        });
      }
    }
  } catch (const ZdException& e) {
    note(other, std::string("open: ") + e.GetErrorMessage());
  }
  padtest::SendReport(pipe, std::to_string(rounds) + " " + std::to_string(reads) + " " + std::to_string(answered) +
                                " " + std::to_string(changing) + " " + std::to_string(wrong) + " " +
                                std::to_string(missed) + "\n" + wrongs + "--\n" + other);
}

TEST(PADFileReaderTest, AReaderBesideAWriterThatMovesRecordsBetweenLeavesFindsEveryCommittedRecord) {
  ZdLibraryStartup();
  const testsupport::TempDir dir(testsupport::MemoryFolder());
  const std::string path = dir.file("moving.zdf");
  {
    std::vector<std::string> keys;
    for (int gap = 0; gap < kGaps; ++gap)
      for (int slot = 0; slot <= kFillers; ++slot) keys.push_back(GapKey(gap, slot));
    padtest::CreateKeyNoteTable(path, keys);
    ASSERT_EQ(PADFileClustered(path.c_str(), ZDIO_OPEN_READ).GetNumRecords(), kGaps * (1 + kFillers));
  }

  // The writer goes on until each reader has been answered two rounds' worth of reads beside it.
  zdtest::WriterPacing pacing(2, 2 * (1 + kGaps + kGaps * (1 + kFillers)), std::chrono::milliseconds(2000));
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) MovingWriter(path, 23, pacing);
  for (const auto& [report, exitCode] :
       padtest::RunReaders({1u, 2u}, [&](uint32_t, int fd) { CheckingReader(path, fd, pacing); })) {
    if (exitCode < 0) continue;
    long rounds = 0, reads = 0, answered = 0, changing = 0, wrong = 0, missed = 0;
    ASSERT_EQ(std::sscanf(report.c_str(), "%ld %ld %ld %ld %ld %ld", &rounds, &reads, &answered, &changing, &wrong,
                          &missed),
              6)
        << report;
    const size_t lines = report.find('\n') + 1;
    const size_t split = report.find("--\n", lines);
    ASSERT_NE(split, std::string::npos) << report;
    EXPECT_EQ(wrong, 0) << "answers from a tree in the middle of a change, among them:\n"
                        << report.substr(lines, split - lines);
    EXPECT_EQ(report.substr(split + 3), "") << "failures other than a change in progress";
    EXPECT_GT(rounds, 1);
    // Told that the file is being changed only where the writer kept it changing past the reader's wait: the
    // reader is answered beside the writer, and after its last commit every time (a failure there is noted
    // among the other failures).
    EXPECT_GT(answered, 0) << changing << " of " << reads << " reads told that the file is being changed";
    std::printf("[ reader   ] %ld rounds, %ld reads: %ld answered beside the writer, %ld wrong answers (%ld committed "
                "records not found), told %ld times that the file is being changed\n",
                rounds, reads, answered, wrong, missed, changing);
  }
  int status = 0;
  ASSERT_EQ(waitpid(writer, &status, 0), writer);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  PADFileClustered file(path.c_str(), ZDIO_OPEN_READ);
  EXPECT_EQ(file.GetNumRecords(), kGaps * (1 + kFillers));
  const std::vector<std::string> keys = padtest::KeysByNumber(file);
  for (int gap = 0; gap < kGaps; ++gap)
    EXPECT_EQ(keys[static_cast<size_t>(CommittedNumber(gap) - 1)], GapKey(gap, 0));
}

// A writer that keeps the file changing nearly all the time: each transaction adds a record, holds it
// for two milliseconds and takes it out again, and the next begins at once. A reader beside it never
// sees that record nor misses one of the others, and is not kept out: it reads between the changes (the
// writer goes on until the reader has read a hundred times, or a deadline), and after the writer's last
// commit it reads every time.
TEST(PADFileReaderTest, AReaderBesideAWriterThatKeepsTheFileChangingReadsBetweenItsChanges) {
  ZdLibraryStartup();
  const testsupport::TempDir dir(testsupport::MemoryFolder());
  const std::string path = dir.file("busy.zdf");
  padtest::CreateKeyNoteTable(path, Keys('a', 50));

  zdtest::WriterPacing pacing(1, 100, std::chrono::milliseconds(1500));
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    RunWriter(path, pacing, [&](PADFileClustered& file) {
      std::unique_ptr<ZdFileRecord> record(file.GetNewRecord()), out(file.GetNewRecord());
      for (int i = 0; pacing.WriterGoesOn(); ++i) {
        ZdTransaction* t = file.BeginTransaction(true);
        FillKeyNote(*record, Key('b', i % 50));
        file.AppendRecord(t, record.get(), false);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        file.DataRemove(record.get(), out.get());
        file.EndTransaction(t);
      }
    });
  }

  // The reader: this process, while the writer runs, then fifty reads after its last commit.
  long reads = 0, answered = 0, changing = 0, after = 0;
  std::string wrong;
  {
    std::unique_ptr<PADFileClustered> file;
    std::unique_ptr<ZdFileRecord> record, key;
    for (int i = 0; after < 50; ++i) {
      const bool beside = pacing.WriterAtWork();
      ++(beside ? reads : after);
      try {
        // The open counts the records: beside the writer it too may be told that the file is being changed.
        if (!file) {
          file = std::make_unique<PADFileClustered>(path.c_str(), ZDIO_OPEN_READ);
          record.reset(file->GetNewRecord());
          key.reset(file->GetNewRecord());
        }
        const int32_t count = file->GetNumRecords();
        FillKeyNote(*key, Key('a', i % 50));
        const int32_t found = file->GotoRecordByPrimaryKeys(*key, record.get());
        FillKeyNote(*key, Key('b', i % 50));
        const int32_t added = file->GotoRecordByPrimaryKeys(*key, record.get());
        if ((count != 50 || found != 1 + i % 50 || added != 0) && wrong.size() < 1000)
          wrong += std::to_string(count) + " records, " + Key('a', i % 50) + " at " + std::to_string(found) + ", " +
                   Key('b', i % 50) + " at " + std::to_string(added) + "\n";
        if (beside) pacing.Answered(answered);
      } catch (const ZdException& e) {
        const std::string message = e.GetErrorMessage();
        if (beside && message.find("is being changed by another process") != std::string::npos)
          ++changing;
        else if (wrong.size() < 1000)
          wrong += message + "\n";
      }
    }
  }
  int status = 0;
  ASSERT_EQ(waitpid(writer, &status, 0), writer);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(wrong, "") << "wrong answers, or failures other than a change in progress beside the writer";
  // The writer changes for 2 ms at a time: a reader waits about one change for a read, and is told that
  // the file is being changed only when it missed every pause of the writer for a while (a busy machine).
  EXPECT_GT(answered, 0) << changing << " of " << reads << " reads told that the file is being changed";
  std::printf("[ reader   ] %ld reads beside the writer: %ld answered, told %ld times that the file is being "
              "changed\n",
              reads, answered, changing);
}

}  // namespace

namespace {

// Readers that search through a secondary index beside a writer whose transactions move records between
// leaves with indexing on (so that the writer deletes the index file at each transaction's first change
// and the readers build it, and load it, while the writer commits). The table holds, as in the test above,
// committed records with four others in each gap between them; each committed record's GROUP names the
// gap's tenth ("c0" to "c9"), the others' "f". Every commit leaves the committed records at their
// numbers: a search of {GROUP} = cN selects exactly the committed records of the gaps with that tenth,
// and the only failure a reader may meet says that the file is being changed by another process.
constexpr int kIndexedGaps = 60;

std::string GroupOf(int gap, int slot) { return slot == 0 ? "c" + std::to_string(gap % 10) : "f"; }

void FillGrouped(ZdFileRecord& record, int gap, int slot) {
  record.Clear();
  const std::string key = GapKey(gap, slot);
  record.PutAlpha(0, key.c_str());
  record.PutLong(1, gap);
  record.PutAlpha(2, GroupOf(gap, slot).c_str());
  record.PutAlpha(3, ("note of " + key).c_str());
}

// The grouped table of kIndexedGaps gaps, each of its committed record and kFillers others.
void CreateGroupedTable(const std::string& path) {
  int gap = 0, slot = 0;
  padtest::CreateGroupedTable(path, [&](ZdFileRecord& record) {
    if (gap == kIndexedGaps) return false;
    FillGrouped(record, gap, slot);
    if (++slot > kFillers) slot = 0, ++gap;
    return true;
  });
}

[[noreturn]] void IndexedWriter(const std::string& path, uint32_t seed, zdtest::WriterPacing& pacing) {
  int status = 0;
  try {
    PADFileClustered file(path.c_str(), kReadWrite);
    std::mt19937 random(seed);
    std::unique_ptr<ZdFileRecord> record(file.GetNewRecord()), out(file.GetNewRecord());
    std::vector<std::vector<int>> slots(kIndexedGaps);
    for (int gap = 0; gap < kIndexedGaps; ++gap)
      for (int i = 1; i <= kFillers; ++i) slots[static_cast<size_t>(gap)].push_back(i);
    for (int round = 0; pacing.WriterGoesOn(); ++round) {
      ZdTransaction* t = file.BeginTransaction(true);
      // A record behind all others, there after every other commit: the count changes at every commit.
      record->Clear();
      record->PutAlpha(0, "z");
      record->PutAlpha(2, "f");
      if (round % 2 == 0)
        file.DataAdd(record.get());
      else
        file.DataRemove(record.get(), out.get());
      for (int change = 0; change < 2; ++change) {
        const int gap = static_cast<int>(random() % kIndexedGaps);
        std::vector<int>& held = slots[static_cast<size_t>(gap)];
        const std::vector<int> added = NewSlots(random, held);
        for (int slot : added) {
          FillGrouped(*record, gap, slot);
          file.DataAdd(record.get());
          held.push_back(slot);
        }
        std::shuffle(held.begin(), held.end(), random);
        while (held.size() > kFillers) {
          FillGrouped(*record, gap, held.back());
          file.DataRemove(record.get(), out.get());
          held.pop_back();
        }
      }
      file.EndTransaction(t);
      // A pause now and then, in which a reader can read the records of one commit all through.
      if (round % 4 == 3) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    file.Close();
  } catch (const ZdException& e) {
    std::fprintf(stderr, "writer: %s\n", e.GetErrorMessage());
    status = 3;
  }
  pacing.WriterEnded();
  _exit(status);
}

// Opens the file again and again while the writer is at work, then once more after its last commit, and
// searches it by its index; writes on the pipe the number of searches, of those answered beside the
// writer, of those told that the file is being changed, of wrong answers, then the first wrong answers and
// every other failure (any failure after the writer's last commit among them).
[[noreturn]] void SearchingReader(const std::string& path, int pipe, uint32_t seed, zdtest::WriterPacing& pacing) {
  std::mt19937 random(seed);
  long searches = 0, answered = 0, changing = 0, wrong = 0;
  std::string wrongs, other;
  auto note = [](std::string& text, const std::string& line) {
    if (text.size() < 1500) text += line + "\n";
  };
  for (bool after = false; !after;) {
    after = !pacing.WriterAtWork();
    try {
      PADFileClustered file(path.c_str(), ZDIO_OPEN_READ);
      for (int i = 0; i < 10 && (after || pacing.WriterAtWork()); ++i) {
        const int tenth = static_cast<int>(random() % 10);
        ++searches;
        const std::string group = "c" + std::to_string(tenth);
        // Into a set of the records counted just before, or into the selection of a refreshed file.
        std::unique_ptr<ZdSet> counted;
        if (random() % 2 == 0) {
          counted = std::make_unique<ZdSet>(file.GetNumRecords());
        } else {
          file.Refresh();
          file.GetSelectionSet().ClearAllRecords();
        }
        ZdSet& found = counted ? *counted : file.GetSelectionSet();
        file.Search(2, group.c_str(), nullptr, found, 0, false);
        std::vector<int32_t> expected;
        for (int gap = tenth; gap < kIndexedGaps; gap += 10) expected.push_back(CommittedNumber(gap));
        const std::vector<int32_t> got = zdtest::Members(found);
        if (got != expected) {
          ++wrong;
          note(wrongs, "{GROUP} = " + group + " selected " + std::to_string(got.size()) + " records");
        }
        if (!after) pacing.Answered(answered);
      }
    } catch (const ZdException& e) {
      if (after)
        note(other, std::string("after the writer's last commit: ") + e.GetErrorMessage());
      else
        padtest::CountOrNote(e, changing, other);
    }
  }
  padtest::SendReport(pipe, std::to_string(searches) + " " + std::to_string(answered) + " " +
                                std::to_string(changing) + " " + std::to_string(wrong) + "\n" + wrongs + "--\n" +
                                other);
}

TEST(PADFileReaderTest, AReaderSearchingByAnIndexBesideAWriterAnswersFromACommitOrIsToldTheFileIsBeingChanged) {
  ZdLibraryStartup();
  const testsupport::TempDir dir(testsupport::MemoryFolder());
  const std::string path = dir.file("t.zdf");
  CreateGroupedTable(path);

  // The writer goes on until each reader has had three searches answered beside it.
  zdtest::WriterPacing pacing(2, 3, std::chrono::milliseconds(2500));
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) IndexedWriter(path, 31, pacing);
  for (const auto& [report, exitCode] :
       padtest::RunReaders({41u, 42u}, [&](uint32_t seed, int fd) { SearchingReader(path, fd, seed, pacing); })) {
    if (exitCode < 0) continue;
    long searches = 0, answered = 0, changing = 0, wrong = 0;
    ASSERT_EQ(std::sscanf(report.c_str(), "%ld %ld %ld %ld", &searches, &answered, &changing, &wrong), 4) << report;
    const size_t lines = report.find('\n') + 1;
    const size_t split = report.find("--\n", lines);
    ASSERT_NE(split, std::string::npos) << report;
    EXPECT_EQ(wrong, 0) << report.substr(lines, split - lines);
    EXPECT_EQ(report.substr(split + 3), "") << "failures other than a change in progress";
    // Some searches are answered beside the writer: it commits every few milliseconds, and a search that
    // builds the index reads every record, so a reader is told now and then that the file is being changed.
    // After its last commit every search is answered (a failure there is noted among the other failures).
    EXPECT_GT(answered, 0) << changing << " of " << searches << " searches told that the file is being changed";
    std::printf("[ reader   ] %ld searches: %ld answered beside the writer, %ld wrong answers, told %ld times that "
                "the file is being changed\n",
                searches, answered, wrong, changing);
  }
  int status = 0;
  ASSERT_EQ(waitpid(writer, &status, 0), writer);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
