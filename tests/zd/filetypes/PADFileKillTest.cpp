// Clustered PAD files whose writer stops in the middle of a change: a writer process killed at
// pseudo-random moments, the file then opened for reading (refused while it is half changed) and for
// writing (put back as last committed), walked both ways and searched for every committed key; a packing of
// a file whose local offsets disagree with its leaves; and the message for a record number past the end.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "../records/ZdFixedTestRecord.h"
#include "PADFile.h"
#include "PADTestSupport.h"
#include "TestSupport.h"
#include "ZdBTreeIndex.h"
#include "ZdException.h"
#include "ZdLibrary.h"
#include "ZdRaised.h"
#include "ZdTransaction.h"

namespace {

using padtest::KeyOf;
using padtest::kReadWrite;
using padtest::FillKeyNote;

class PADFileKillTest : public ::testing::Test {
protected:
  void SetUp() override { ZdLibraryStartup(); }

  // KEY A(8), N I, NOTE A(1000): records of 1013 bytes, four to eight in a leaf, so that a few records
  // split and free leaves.
  std::string CreateTable(const std::string& name, const testsupport::TempDir* folder = nullptr) {
    const std::string path = (folder ? *folder : dir_).file(name + ".zdf");
    PADFileClustered().DeleteFile(path.c_str(), 0, true, true);
    padtest::CreateKeyNoteTable(path);
    return path;
  }

  static void Add(PADFileClustered& file, const std::vector<std::string>& keys) {
    std::unique_ptr<ZdFileRecord> record(file.GetNewRecord());
    ZdTransaction* transaction = file.BeginTransaction(true);
    for (const std::string& key : keys) {
      FillKeyNote(*record, key);
      file.AppendRecord(transaction, record.get(), false);
    }
    file.EndTransaction(transaction);
  }

  static std::vector<std::string> Walk(PADFileClustered& file) { return padtest::KeysByNumber(file); }

  // The files as the structural checker reads them, byte by byte.
  static ZdClusteredCheck CheckFiles(const std::string& path, uint32_t recordLength) {
    return padtest::TextKeyChecker(recordLength).Check(path.substr(0, path.size() - 1) + "x", path);
  }

  testsupport::TempDir dir_;
};

// The writer: transactions of one to twelve insertions and deletions, each announced on the pipe before it
// begins ("B", then "+key" or "-key" lines) and reported once EndTransaction returned ("C").
[[noreturn]] void Writer(const std::string& path, int pipe, uint32_t seed) {
  try {
    PADFileClustered file(path.c_str(), kReadWrite);
    file.SetIndexingState(false);
    std::mt19937 random(seed);
    std::unique_ptr<ZdFileRecord> record(file.GetNewRecord()), out(file.GetNewRecord());
    std::vector<std::string> keys;
    std::set<std::string> present;
    for (int32_t i = 1; i <= file.GetNumRecords(); ++i) {
      file.GotoRecord(i, record.get());
      keys.push_back(KeyOf(*record));
      present.insert(keys.back());
    }
    if (write(pipe, "R\n", 2) != 2) _exit(4);
    for (;;) {
      // Between 150 and 600 records, writers of even seeds mostly insert, the others mostly delete.
      const bool growing = keys.size() < 150 || (keys.size() < 600 && seed % 2 == 0);
      std::vector<std::pair<bool, std::string>> ops;
      std::set<std::string> touched;
      const int count = 1 + static_cast<int>(random() % 12);
      for (int i = 0; i < count; ++i) {
        const bool insert = keys.empty() || random() % 10 < (growing ? 7u : 3u);
        std::string key;
        if (insert) {
          char text[16];
          std::snprintf(text, sizeof text, "k%07u", static_cast<unsigned>(random() % 10000000));
          key = text;
          if (present.count(key) || touched.count(key)) continue;
        } else {
          const size_t at = random() % keys.size();
          key = keys[at];
          if (touched.count(key)) continue;
          keys[at] = keys.back();
          keys.pop_back();
          present.erase(key);
        }
        touched.insert(key);
        ops.emplace_back(insert, key);
      }
      std::string message = "B\n";
      for (const auto& [insert, key] : ops) message += (insert ? "+" : "-") + key + "\n";
      if (write(pipe, message.data(), message.size()) != static_cast<ssize_t>(message.size())) _exit(4);
      ZdTransaction* transaction = file.BeginTransaction(true);
      for (const auto& [insert, key] : ops) {
        if (insert) {
          FillKeyNote(*record, key);
          file.AppendRecord(transaction, record.get(), false);
          keys.push_back(key);
          present.insert(key);
        } else {
          FillKeyNote(*record, key);
          file.DataRemove(record.get(), out.get());
        }
      }
      file.EndTransaction(transaction);
      if (write(pipe, "C\n", 2) != 2) _exit(4);
    }
  } catch (...) {
    _exit(3);
  }
}

TEST_F(PADFileKillTest, AKilledWriterNeverCostsOrDoublesACommittedRecord) {
  // What a killed process wrote stays in the system's cache whatever the medium: a folder in memory,
  // where there is one, lets the writer's commits run at the speed of its changes.
  const testsupport::TempDir memory(testsupport::MemoryFolder());
  std::string path = CreateTable("killed", &memory);
  uint32_t recordLength = 0;
  std::set<std::string> committed;
  std::mt19937 random(20261213);
  auto preload = [&] {
    // Records committed before any writer starts: enough leaves for the first kills to meet splits
    // and merges.
    PADFileClustered file(path.c_str(), kReadWrite);
    recordLength = file.GetRecordLength();
    std::vector<std::string> keys;
    for (int i = 0; i < 200; ++i) {
      char text[16];
      std::snprintf(text, sizeof text, "k%07u", static_cast<unsigned>(random() % 10000000));
      if (committed.insert(text).second) keys.push_back(text);
    }
    Add(file, keys);
  };
  preload();
  int repaired = 0, refused = 0, clean = 0, readersRefused = 0, commits = 0;
  bool grew = false, shrank = false;
  int64_t lastLeaves = 0;
  // About 4 s of trials; on a slow or busy machine, where most kills fall between transactions, they go on
  // (up to a minute) until a repair and both a split and a free have been seen.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(4);
  const auto last = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int trial = 0;
  const auto more = [&] {
    const auto now = std::chrono::steady_clock::now();
    return (trial < 60 && now < end) || ((repaired == 0 || !grew || !shrank) && now < last);
  };
  for (; more(); ++trial) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(fds[0]);
      Writer(path, fds[1], static_cast<uint32_t>(trial) * 7919u + 1u);
    }
    close(fds[1]);
    // The pipe is read while the writer runs, so that it never waits on a full pipe.
    std::string report;
    // The kill comes a little while after the writer has begun a transaction ("B") following a number of
    // commits since it opened the file ("R"): counted in transactions, not in time, so that a busy machine
    // still sees leaves split and freed between the kills, and most kills fall inside a transaction.
    const size_t begunBefore = 1 + random() % 40;
    const auto delay = std::chrono::microseconds(random() % 2000);
    auto killAt = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool ready = false;
    char buffer[4096];
    for (;;) {
      const size_t opened = report.find("R\n");
      if (!ready && opened != std::string::npos) {
        size_t seen = 0;
        for (size_t b = report.find("B\n", opened); b != std::string::npos && seen < begunBefore;
             b = report.find("B\n", b + 2))
          ++seen;
        if (seen >= begunBefore) {
          ready = true;
          killAt = std::chrono::steady_clock::now() + delay;
        }
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(killAt - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{fds[0], POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) > 0) {
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        report.append(buffer, static_cast<size_t>(n));
      }
    }
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    report += testsupport::ReadUntilClosed(fds[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself with " << status << " in trial " << trial;

    // Committed transactions change the model; the last one announced without "C" is the interrupted one.
    std::set<std::string> pendingInsert, pendingDelete;
    size_t at = 0;
    while (at < report.size()) {
      const size_t eol = report.find('\n', at);
      if (eol == std::string::npos) break;
      const std::string line = report.substr(at, eol - at);
      at = eol + 1;
      if (line == "R") continue;
      if (line == "B") {
        pendingInsert.clear();
        pendingDelete.clear();
      } else if (line == "C") {
        ++commits;
        for (const std::string& k : pendingInsert) committed.insert(k);
        for (const std::string& k : pendingDelete) committed.erase(k);
        pendingInsert.clear();
        pendingDelete.clear();
      } else if (line[0] == '+') {
        pendingInsert.insert(line.substr(1));
      } else {
        pendingDelete.insert(line.substr(1));
      }
    }

    const std::string where = "trial " + std::to_string(trial);
    auto verify = [&](PADFileClustered& file) {
      const std::vector<std::string> forward = Walk(file);
      std::vector<std::string> backward;
      std::unique_ptr<ZdFileRecord> record(file.GetNewRecord());
      for (int32_t i = file.GetNumRecords(); i >= 1; --i) {
        file.GotoRecord(i, record.get());
        backward.push_back(KeyOf(*record));
      }
      ASSERT_EQ(std::vector<std::string>(backward.rbegin(), backward.rend()), forward) << where;
      for (size_t i = 1; i < forward.size(); ++i) ASSERT_LT(forward[i - 1], forward[i]) << where << " at " << i;
      const std::set<std::string> seen(forward.begin(), forward.end());
      for (const std::string& k : committed) {
        if (!pendingDelete.count(k)) {
          ASSERT_TRUE(seen.count(k)) << where << ": committed " << k << " is gone";
        }
      }
      for (const std::string& k : seen)
        ASSERT_TRUE(committed.count(k) || pendingInsert.count(k)) << where << ": " << k << " was never written";
      // Nothing or all of the interrupted transaction (all when the kill came after its commit).
      std::set<std::string> whole = committed;
      for (const std::string& k : pendingDelete) whole.erase(k);
      whole.insert(pendingInsert.begin(), pendingInsert.end());
      ASSERT_TRUE(seen == committed || seen == whole) << where << ": part of the interrupted transaction is left";
      for (const std::string& k : seen) {
        FillKeyNote(*record, k);
        std::unique_ptr<ZdFileRecord> found(file.GetNewRecord());
        const int32_t n = file.GotoRecordByPrimaryKeys(*record, found.get());
        ASSERT_GT(n, 0) << where << ": " << k << " not found by key";
        ASSERT_EQ(forward[static_cast<size_t>(n - 1)], k) << where;
        ASSERT_EQ(found->GetLong(1), static_cast<int32_t>(k.size())) << where;
      }
    };

    // A reader refuses a file left half changed; a file left clean reads as committed. Only the open may
    // raise: a failure of the reading that follows fails the test.
    std::unique_ptr<PADFileClustered> reader;
    try {
      reader = std::make_unique<PADFileClustered>(path.c_str(), ZDIO_OPEN_READ);
    } catch (ZdException& e) {
      ++readersRefused;
      ASSERT_NE(std::string(e.GetErrorMessage()).find("was left half changed by a writer that stopped"),
                std::string::npos)
          << where << ": " << e.GetErrorMessage();
      ASSERT_NE(std::string(e.GetErrorMessage()).find(path), std::string::npos) << where;
    }
    if (reader) {
      verify(*reader);
      if (HasFatalFailure()) return;
      reader.reset();
    }
    std::unique_ptr<PADFileClustered> file;
    try {
      file = std::make_unique<PADFileClustered>(path.c_str(), kReadWrite);
    } catch (ZdException& e) {
      ++refused;
      ASSERT_NE(std::string(e.GetErrorMessage()).find(path), std::string::npos) << where << ": " << e.GetErrorMessage();
      path = CreateTable("killed" + std::to_string(trial), &memory);
      committed.clear();
      preload();
      continue;
    }
    (file->GetWasRepaired() ? repaired : clean) += 1;
    verify(*file);
    if (HasFatalFailure()) return;
    const std::vector<std::string> now = Walk(*file);
    committed = std::set<std::string>(now.begin(), now.end());
    file.reset();
    const ZdClusteredCheck check = CheckFiles(path, recordLength);
    ASSERT_EQ(check.error, "") << where;
    ASSERT_FALSE(check.changing) << where;
    const std::string data = testsupport::ReadFile(path);
    int64_t leaves = 0;
    for (size_t leaf = 0; leaf < data.size(); leaf += 8192) leaves += data.compare(leaf, 4, "LEAF") == 0;
    grew = grew || leaves > lastLeaves;
    shrank = shrank || leaves < lastLeaves;
    lastLeaves = leaves;
  }
  std::printf("[ kills    ] %d trials: %d repaired, %d refused, %d clean; readers refused %d times; %d commits; "
              "%zu records at the end\n",
              trial, repaired, refused, clean, readersRefused, commits, committed.size());
  EXPECT_GT(repaired, 0);
  // Leaves were split and freed between the kills.
  EXPECT_TRUE(grew);
  EXPECT_TRUE(shrank);
}

TEST_F(PADFileKillTest, AReaderWaitsForNoWriterButRefusesWhatAStoppedWriterLeft) {
  const std::string path = CreateTable("stopped");
  {
    PADFileClustered file(path.c_str(), kReadWrite);
    Add(file, {"a", "b", "c", "d", "e", "f", "g", "h", "i"});
  }
  {
    // A writer at work holds the file: a reader opens it and answers from the last commit only. While
    // the writer's change is under way, a read (and an open, which counts the records) is told of it: at
    // once, the writer being of the same thread (another process's writer is waited for a while first).
    PADFileClustered writer(path.c_str(), kReadWrite);
    ZdTransaction* transaction = writer.BeginTransaction(true);
    PADFileClustered reader(path.c_str(), ZDIO_OPEN_READ);
    EXPECT_EQ(reader.GetNumRecords(), 9);
    std::unique_ptr<ZdFileRecord> record(writer.GetNewRecord());
    FillKeyNote(*record, "j");
    writer.AppendRecord(transaction, record.get(), false);
    const std::string changing =
        "Clustered file \"" + path +
        "\" is being changed by another open of it in this program; it could not be read meanwhile";
    EXPECT_EQ(ErrorOf([&] { reader.GetNumRecords(); }), changing);
    EXPECT_EQ(ErrorOf([&] { PADFileClustered second(path.c_str(), ZDIO_OPEN_READ); }), changing);
    writer.EndTransaction(transaction);
    EXPECT_EQ(reader.GetNumRecords(), 10);
  }
  // A writer that stops after a record went in, before its transaction ended: a reader open before is
  // told so at its next read, as a reader that opens afterwards is at its open.
  auto early = std::make_unique<PADFileClustered>(path.c_str(), ZDIO_OPEN_READ);
  padtest::InDyingWriter(path, [](PADFileClustered& writer) {
    ZdTransaction* transaction = writer.BeginTransaction(true);
    std::unique_ptr<ZdFileRecord> record(writer.GetNewRecord());
    FillKeyNote(*record, "k");
    writer.AppendRecord(transaction, record.get(), false);
  });
  if (HasFatalFailure()) return;
  EXPECT_TRUE(std::filesystem::exists(dir_.file("stopped.zdu")));
  const std::string stopped = "Clustered file \"" + path +
                              "\" was left half changed by a writer that stopped before it finished; open it for "
                              "writing once to rebuild its index from its records";
  EXPECT_EQ(ErrorOf([&] { early->GetNumRecords(); }), stopped);
  early.reset();
  EXPECT_EQ(ErrorOf([&] { PADFileClustered reader(path.c_str(), ZDIO_OPEN_READ); }), stopped);
  {
    PADFileClustered file(path.c_str(), kReadWrite);
    EXPECT_TRUE(file.GetWasRepaired());
    // The record of the transaction that never ended is gone with it.
    EXPECT_EQ(Walk(file), (std::vector<std::string>{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}));
  }
  EXPECT_FALSE(std::filesystem::exists(dir_.file("stopped.zdu")));
  PADFileClustered again(path.c_str(), ZDIO_OPEN_READ);
  EXPECT_FALSE(again.GetWasRepaired());
  EXPECT_EQ(again.GetNumRecords(), 10);
}

// A writer killed inside a step: the index header names what the undo file keeps (here all of leaf 0),
// and leaf 0 is half rewritten (record 3 copied over record 4, the count one up, as an insertion that
// moved the records behind it would leave it). The repair puts the kept bytes back; without the undo
// file it refuses and says how to recover.
TEST_F(PADFileKillTest, AnInterruptedStepIsUndoneFromTheUndoFile) {
  const std::string path = CreateTable("step");
  std::vector<std::string> keys;
  for (int i = 0; i < 20; ++i) keys.push_back("k" + std::to_string(100 + i));
  uint32_t recordLength = 0;
  {
    PADFileClustered file(path.c_str(), kReadWrite);
    Add(file, keys);
    recordLength = file.GetRecordLength();
  }
  const std::string index = dir_.file("step.zdx");
  const std::string undo = dir_.file("step.zdu");
  const std::string goodData = testsupport::ReadFile(path);
  std::string header = testsupport::ReadFile(index);
  auto put = [&](size_t at, uint32_t v) { std::memcpy(header.data() + ZdBTreeIndex::kStateOffset + at, &v, 4); };
  put(0, 1);      // changing
  put(4, 1);      // one entry armed:
  put(8, 0);      //   leaf 0,
  put(12, 0);     //   from its first byte,
  put(16, 8192);  //   all of it,
  put(20, 0);     //   at the start of the undo file
  std::string broken = goodData;
  uint32_t count = 0;
  std::memcpy(&count, broken.data() + 4, 4);
  ASSERT_EQ(count, 8u);
  std::memcpy(broken.data() + 8 + 4 * recordLength, broken.data() + 8 + 3 * recordLength, recordLength);
  ++count;
  std::memcpy(broken.data() + 4, &count, 4);
  auto breakFiles = [&](bool withUndo) {
    testsupport::WriteFile(index, header);
    testsupport::WriteFile(path, broken);
    std::filesystem::remove(undo);
    if (withUndo) testsupport::WriteFile(undo, goodData.substr(0, 8192));
  };

  breakFiles(false);
  EXPECT_EQ(ErrorOf([&] { PADFileClustered file(path.c_str(), kReadWrite); }),
            "Clustered file \"" + path +
                "\" was left half changed by a writer that stopped before it finished, and its records cannot be put "
                "in order again (Index file \"" + index + "\" is damaged: the undo file \"" + undo +
                "\" of its interrupted change is missing); restore it from a copy");

  breakFiles(true);
  EXPECT_NE(ErrorOf([&] { PADFileClustered file(path.c_str(), ZDIO_OPEN_READ); }).find("left half changed"),
            std::string::npos);
  {
    PADFileClustered file(path.c_str(), kReadWrite);
    EXPECT_TRUE(file.GetWasRepaired());
    EXPECT_EQ(Walk(file), keys);
  }
  EXPECT_FALSE(std::filesystem::exists(undo));
  const ZdClusteredCheck check = CheckFiles(path, recordLength);
  EXPECT_EQ(check.error, "");
  EXPECT_EQ(check.images.size(), keys.size());
}

// A writer killed while a file grows by a leaf (or the index by a page) leaves part of the new leaf's
// zeros at the end of the file: with the changing mark set, the open for writing cuts them off and
// repairs the file; bytes there that are not zeros are damage, refused.
TEST_F(PADFileKillTest, APartOfANewLeafOrPageLeftByAKilledWriterIsCutOffByTheRepair) {
  const struct Case {
    const char* name;
    const char* file;  // the file that grew: "zdf" or "zdx"
    std::string tail;
    bool repaired;
  } cases[] = {
      {"half a leaf of zeros", "zdf", std::string(4096, '\0'), true},
      {"a few zeros", "zdf", std::string(8, '\0'), true},
      {"part of an index page", "zdx", std::string(2048, '\0'), true},
      {"a half leaf that is not zeros", "zdf", std::string(4095, '\0') + "x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = CreateTable(std::string("grown") + c.file + std::to_string(c.tail.size()));
    std::vector<std::string> keys;
    for (int i = 0; i < 30; ++i) keys.push_back("k" + std::to_string(100 + i));
    uint32_t recordLength = 0;
    {
      PADFileClustered file(path.c_str(), kReadWrite);
      Add(file, keys);
      recordLength = file.GetRecordLength();
    }
    // A writer that stops inside a transaction, so the mark is set; then the torn growth.
    padtest::InDyingWriter(path, [](PADFileClustered& writer) {
      ZdTransaction* transaction = writer.BeginTransaction(true);
      std::unique_ptr<ZdFileRecord> record(writer.GetNewRecord());
      FillKeyNote(*record, "k999");
      writer.AppendRecord(transaction, record.get(), false);
    });
    if (HasFatalFailure()) return;
    // (k999 goes with the transaction that never ended.)
    const std::string grown = path.substr(0, path.size() - 3) + c.file;
    testsupport::WriteFile(grown, testsupport::ReadFile(grown) + c.tail);

    EXPECT_NE(ErrorOf([&] { PADFileClustered reader(path.c_str(), ZDIO_OPEN_READ); }).find("left half changed"),
              std::string::npos);
    if (!c.repaired) {
      const std::string error = ErrorOf([&] { PADFileClustered file(path.c_str(), kReadWrite); });
      EXPECT_NE(error.find("not a whole number of 8192-byte leaves"), std::string::npos) << error;
      EXPECT_NE(error.find("not zeros"), std::string::npos) << error;
      continue;
    }
    std::unique_ptr<PADFileClustered> file;
    try {
      file = std::make_unique<PADFileClustered>(path.c_str(), kReadWrite);
    } catch (const ZdException& e) {
      FAIL() << e.GetErrorMessage();
    }
    EXPECT_TRUE(file->GetWasRepaired());
    EXPECT_EQ(Walk(*file), keys);
    file.reset();
    const ZdClusteredCheck check = CheckFiles(path, recordLength);
    EXPECT_EQ(check.error, "");
    EXPECT_EQ(check.images.size(), keys.size());
  }
}

// Node pages changed by anything but the library (a damaged disk block, a hand edit): the pages no longer
// match the check the header keeps of them. An open for reading refuses the file; an open for writing
// rebuilds the node pages from the leaves, after which every record is found by its key and a second
// record of a key already there is refused. An index written before the check existed opens as before and
// has one from its next commit.
TEST_F(PADFileKillTest, NodePagesThatDisagreeWithTheirCheckAreRebuiltOrRefused) {
  const std::string path = CreateTable("nodes");
  std::vector<std::string> keys;
  for (int i = 0; i < 300; ++i) keys.push_back("k" + std::to_string(10000 + i * 3));
  uint32_t recordLength = 0;
  {
    PADFileClustered file(path.c_str(), kReadWrite);
    Add(file, keys);
    recordLength = file.GetRecordLength();
  }
  const std::string index = dir_.file("nodes.zdx");
  const std::string good = testsupport::ReadFile(index);
  const std::string goodData = testsupport::ReadFile(path);
  uint32_t root = 0, height = 0;
  std::memcpy(&root, good.data() + 36, 4);
  std::memcpy(&height, good.data() + 40, 4);
  ASSERT_EQ(height, 0u);  // the root's children are the leaves
  const size_t page = 4096 * (static_cast<size_t>(root) + 1);
  uint32_t separators = 0;
  std::memcpy(&separators, good.data() + page, 4);
  ASSERT_GT(separators, 10u);
  const size_t entry = 8 + 8;  // key length 8: each key is followed by its right pair

  const struct Case {
    const char* name;
    size_t at;
    std::string bytes;
  } cases[] = {
      {"the first separator's key", page + 16 + 1, "99999"},
      {"a separator's key in the middle", page + 16 + 5 * entry + 1, "00000"},
      {"a local offset", page + 16 + 3 * entry + 8, std::string("\x05\x00\x00\x00", 4)},
      {"a child number", page + 16 + 2 * entry + 12, std::string("\x00\x00\x00\x00", 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bad = good;
    bad.replace(c.at, c.bytes.size(), c.bytes);
    ASSERT_NE(bad, good);
    testsupport::WriteFile(index, bad);
    testsupport::WriteFile(path, goodData);
    EXPECT_EQ(ErrorOf([&] { PADFileClustered reader(path.c_str(), ZDIO_OPEN_READ); }),
              "Clustered file \"" + path + "\" has a damaged index: the pages of \"" + index +
                  "\" do not match their check sum; open it for writing once to rebuild its index from its records");
    std::unique_ptr<PADFileClustered> file;
    try {
      file = std::make_unique<PADFileClustered>(path.c_str(), kReadWrite);
    } catch (const ZdException& e) {
      FAIL() << e.GetErrorMessage();
    }
    EXPECT_TRUE(file->GetWasRepaired());
    EXPECT_EQ(Walk(*file), keys);
    std::unique_ptr<ZdFileRecord> record(file->GetNewRecord()), found(file->GetNewRecord());
    for (size_t i = 0; i < keys.size(); ++i) {
      FillKeyNote(*record, keys[i]);
      ASSERT_EQ(file->GotoRecordByPrimaryKeys(*record, found.get()), static_cast<int32_t>(i + 1)) << keys[i];
    }
    FillKeyNote(*record, keys[150]);
    EXPECT_NE(ErrorOf([&] { file->DataAdd(record.get()); }).find("already exists in file"), std::string::npos);
    file.reset();
    const ZdClusteredCheck check = CheckFiles(path, recordLength);
    EXPECT_EQ(check.error, "");
    EXPECT_TRUE(check.checked);
    EXPECT_EQ(check.images.size(), keys.size());
    PADFileClustered again(path.c_str(), ZDIO_OPEN_READ);
    EXPECT_EQ(Walk(again), keys);
  }

  // Written before the check: read as it stands; the next commit adds the check.
  std::string older = good;
  older.replace(ZdBTreeIndex::kCheckOffset, 8, std::string(8, '\0'));
  testsupport::WriteFile(index, older);
  testsupport::WriteFile(path, goodData);
  {
    PADFileClustered file(path.c_str(), kReadWrite);
    EXPECT_FALSE(file.GetWasRepaired());
    EXPECT_EQ(Walk(file), keys);
    Add(file, {"k99999"});
  }
  const ZdClusteredCheck check = CheckFiles(path, recordLength);
  EXPECT_EQ(check.error, "");
  EXPECT_TRUE(check.checked);
}

TEST_F(PADFileKillTest, PackingRefusesOffsetsThatDisagreeWithTheLeaves) {
  const std::string path = CreateTable("offsets");
  std::vector<std::string> keys;
  for (int i = 0; i < 40; ++i) keys.push_back("k" + std::to_string(100 + i));
  {
    PADFileClustered file(path.c_str(), kReadWrite);
    Add(file, keys);
  }
  // One less record before the second child of the root than its first leaf holds: the record numbers
  // pass over one record and show another twice. (An open for writing checks the pages and rebuilds
  // such ones: here another hand changes them while the table is open, so that the packing's own guard is
  // what meets it.)
  PADFileClustered file(path.c_str(), kReadWrite);
  const std::string index = dir_.file("offsets.zdx");
  {
    const std::string bytes = testsupport::ReadFile(index);
    uint32_t root = 0;
    std::memcpy(&root, bytes.data() + 36, 4);
    const size_t pair1 = 4096 * (static_cast<size_t>(root) + 1) + 16 + 8;
    uint32_t offset = 0;
    std::memcpy(&offset, bytes.data() + pair1, 4);
    ASSERT_GT(offset, 1u);
    --offset;
    std::fstream patch(index, std::ios::in | std::ios::out | std::ios::binary);
    patch.seekp(static_cast<std::streamoff>(pair1));
    patch.write(reinterpret_cast<const char*>(&offset), 4);
  }
  const std::string data = testsupport::ReadFile(path);

  const std::string error = ErrorOf([&] { file.PackData(nullptr); });
  EXPECT_NE(error.find("is damaged: node page"), std::string::npos) << error;
  // Nothing was replaced: every record is still in the leaves.
  const std::string beside = dir_.file("copy.zdf");
  EXPECT_NE(ErrorOf([&] {
              PADFileClustered copy;
              copy.CreateFrom(beside.c_str(), file, nullptr);
            }).find("is damaged: node page"),
            std::string::npos);
  file.Close();
  const std::string after = testsupport::ReadFile(path);
  EXPECT_EQ(after, data);
  uint32_t stored = 0;
  for (size_t leaf = 0; leaf < after.size(); leaf += 8192) {
    uint32_t count = 0;
    std::memcpy(&count, after.data() + leaf + 4, 4);
    if (after.compare(leaf, 4, "LEAF") == 0) stored += count;
  }
  EXPECT_EQ(stored, keys.size());
  // The next open for writing rebuilds the pages from the leaves: every record has its number again.
  PADFileClustered again(path.c_str(), kReadWrite);
  EXPECT_TRUE(again.GetWasRepaired());
  EXPECT_EQ(padtest::KeysByNumber(again), keys);
}

TEST_F(PADFileKillTest, ARecordNumberPastTheEndIsOutsideTheFileWhileDamageNamesTheLeaf) {
  const std::string path = CreateTable("numbers");
  PADFileClustered file(path.c_str(), kReadWrite);
  std::unique_ptr<ZdFileRecord> record(file.GetNewRecord());
  EXPECT_EQ(ErrorOf([&] { file.GotoRecord(1, record.get()); }), "Record 1 is outside 1 to 0 of \"" + path + "\"");
  std::vector<std::string> keys;
  for (int i = 0; i < 20; ++i) keys.push_back("k" + std::to_string(100 + i));
  Add(file, keys);
  for (int32_t n : {0, -1, 21, 1000})
    EXPECT_EQ(ErrorOf([&] { file.GotoRecord(n, record.get()); }),
              "Record " + std::to_string(n) + " is outside 1 to 20 of \"" + path + "\"");
  file.GotoRecord(20, record.get());
  EXPECT_EQ(KeyOf(*record), "k119");
  file.Close();

  // A first leaf that holds one record less than the index counts: inside the range, the leaf is named.
  std::string data = testsupport::ReadFile(path);
  uint32_t count = 0;
  std::memcpy(&count, data.data() + 4, 4);
  ASSERT_GT(count, 1u);
  const uint32_t fewer = count - 1;
  std::memcpy(data.data() + 4, &fewer, 4);
  testsupport::WriteFile(path, data);
  PADFileClustered damaged(path.c_str(), ZDIO_OPEN_READ);
  EXPECT_EQ(ErrorOf([&] { damaged.GotoRecord(static_cast<int32_t>(count), record.get()); }),
            "Could not read record at offset " + std::to_string(count - 1) + " of leaf 0; only " +
                std::to_string(fewer) + " records in leaf");
}

}  // namespace
