// A reader without a lock of its own beside a writer of another process, on every file type: what it walks is
// one commit of the table, never a byte of a transaction under way. The tables are larger than any type keeps
// of its data file in memory, so a walk reads the file again on its way. A writer held inside its transaction
// (its changes written to the file) is waited for or not seen, and once it is killed the reader is told that
// the table was left half changed, or reads the last commit; the table opened again is that commit. A writer
// that keeps committing beside walks gives each walk one commit, or the walk is told to read again.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../records/ZdFixedTestRecord.h"
#include "TestSupport.h"
#include "ZdLibrary.h"
#include "ZdTableKinds.h"
#include "ZdTwoProcesses.h"
#include "ZdWriterPacing.h"

namespace {

using namespace tablekinds;
using twoprocesses::Baton;
using twoprocesses::Spawn;

class ZdReadBesideTransaction : public TableTest {};

// Records enough that every type's data file outgrows what the type keeps of it in memory (128 KB at most).
constexpr int32_t kCount = 20000;

bool Is(const Kind& kind, const char* extension) { return std::strcmp(kind.extension, extension) == 0; }

std::string KeyOf(int32_t i) {
  char key[16];
  std::snprintf(key, sizeof key, "k%07d", static_cast<int>(i));
  return key;
}

// A table of kCount records (Key A(8), Flag A(4)): record i (from 0) holds KeyOf(i) and, in turn, "no" and
// "yes". The clustered table is keyed on Key, which keeps the records in that order.
std::string MakeFlaggedTable(const Kind& kind, const std::string& dir) {
  const std::string path = dir + "/flags" + kind.extension;
  auto flag = [](int32_t i) { return i % 2 ? "yes" : "no"; };
  if (Is(kind, ".csv")) {
    testsupport::WriteFile(dir + "/flags.zds",
                           "[FileInfo]\r\nTitle=Flags\r\n\r\n"
                           "[Field1]\r\nFieldName=Key\r\nType=A\r\nLength=8\r\nByteOffset=0\r\n\r\n"
                           "[Field2]\r\nFieldName=Flag\r\nType=A\r\nLength=4\r\nByteOffset=8\r\n\r\n");
    std::string data;
    for (int32_t i = 0; i < kCount; ++i) data += KeyOf(i) + "," + flag(i) + "\r\n";
    testsupport::WriteFile(path, data);
    return path;
  }
  auto fields = MakeTestFields({{"Key", 'A', 8}, {"Flag", 'A', 4}});
  {
    std::unique_ptr<ZdFile> maker(kind.make());
    maker->Create(path.c_str(), *fields, Is(kind, ".zdf") ? 1 : 0, false);
  }
  std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite);
  ZdTransaction* transaction = file->BeginTransaction(true);
  std::unique_ptr<ZdFileRecord> record(file->GetNewRecord());
  for (int32_t i = 0; i < kCount; ++i) {
    record->Clear();
    record->PutAlpha(0, KeyOf(i).c_str());
    record->PutAlpha(1, flag(i));
    file->AppendRecord(transaction, record.get(), true);
  }
  file->EndTransaction(transaction);
  file->Close();
  return path;
}

std::string FieldOf(ZdFileRecord& record, int16_t field) {
  char text[16] = {};
  record.GetAlpha(field, text, sizeof text, true);
  return text;
}

// What a walk of the selection without a lock met: the keys and flags it read, or the message it was told.
struct Walk {
  bool told = false;
  std::string message;
  std::vector<std::string> keys, flags;
};

Walk WalkWithoutLock(ZdFile& file) {
  Walk walk;
  try {
    EXPECT_EQ(file.GetWriteLockCount() + file.GetSharedLockCount(), 0);
    for (int32_t n = file.GotoFirstRecord(nullptr); n != 0; n = file.NextRecord(nullptr)) {
      walk.keys.push_back(FieldOf(*file.GetCurrentRecord(), 0));
      walk.flags.push_back(FieldOf(*file.GetCurrentRecord(), 1));
    }
  } catch (const ZdException& e) {
    walk.told = true;
    walk.message = e.GetErrorMessage();
  }
  return walk;
}

// The same walk under the reader's own Lock(READ), taken before it and let go after it.
Walk WalkUnderReadLock(ZdFile& file) {
  try {
    file.Lock(ZdIOLock::READ);
  } catch (const ZdException& e) {
    Walk walk;
    walk.told = true;
    walk.message = e.GetErrorMessage();
    return walk;
  }
  Walk walk;
  try {
    for (int32_t n = file.GotoFirstRecord(nullptr); n != 0; n = file.NextRecord(nullptr)) {
      walk.keys.push_back(FieldOf(*file.GetCurrentRecord(), 0));
      walk.flags.push_back(FieldOf(*file.GetCurrentRecord(), 1));
    }
  } catch (const ZdException& e) {
    walk.told = true;
    walk.message = e.GetErrorMessage();
  }
  file.Unlock(ZdIOLock::READ);
  return walk;
}

// A refusal that says the table changed, or is being changed, and to read it again: never one that takes a
// writer's change under way for damage ("Unable to perform a required read", a line cut short).
bool ToldToReadAgain(const std::string& message) {
  for (const char* text : {"read them again", "search it again", "left half changed by a writer that stopped",
                           "is being changed by another process"})
    if (message.find(text) != std::string::npos) return true;
  return false;
}

// Whether every record the walk read is a committed record in its place: its key where it belongs, its flag
// "yes" or "no" (a writer's change under way shows "open").
bool CommittedRecordsInPlace(const Walk& walk) {
  if (walk.keys.size() > static_cast<size_t>(kCount)) return false;
  for (size_t i = 0; i < walk.keys.size(); ++i)
    if (walk.keys[i] != KeyOf(static_cast<int32_t>(i)) || (walk.flags[i] != "yes" && walk.flags[i] != "no")) return false;
  return true;
}

// Whether the walk read one commit of the table the writers here keep: every record, committed and in its
// place, as many "yes" as "no".
bool OneCommit(const Walk& walk) {
  return walk.keys.size() == static_cast<size_t>(kCount) && CommittedRecordsInPlace(walk) &&
         std::count(walk.flags.begin(), walk.flags.end(), "yes") == kCount / 2;
}

TEST_F(ZdReadBesideTransaction, AReaderWithoutALockNeverSeesTheRecordsOfAWriterHeldInsideItsTransaction) {
  // The writer changes the last records (a gzip writer writes the table anew) and sends its changes to the
  // file, then waits inside its transaction until it is killed. The reader, opened before, walks every record
  // without a lock: it waits for the writer, or reads the last commit; once the writer is killed it is told that
  // the table was left half changed, or reads the last commit. Opened again, the table is its last commit.
  for (const Kind& kind : AllKinds()) {
    SCOPED_TRACE(kind.name);
    const std::string dir = Dir() + "/held_" + std::string(kind.extension + 1);
    std::filesystem::create_directory(dir);
    const std::string path = MakeFlaggedTable(kind, dir);
    std::unique_ptr<ZdFile> reader = Open(kind, path, ZDIO_OPEN_READ);
    Baton written, never;
    const pid_t writer = Spawn([&] {
      const bool anew = !kind.changesInPlace;
      std::unique_ptr<ZdFile> file = Open(kind, path, anew ? kReadWrite | ZDIO_OPEN_TRUNCATE : kReadWrite);
      ZdTransaction* transaction = file->BeginTransaction(true);
      std::unique_ptr<ZdFileRecord> record(file->GetNewRecord());
      if (anew) {
        // Keys no compression folds away, so that the new data reach the file before the commit.
        std::mt19937 random(11);
        for (int32_t i = 0; i < kCount; ++i) {
          record->Clear();
          record->PutAlpha(0, ("u" + std::to_string(10000000 + random() % 9000000).substr(1)).c_str());
          record->PutAlpha(1, "open");
          file->AppendRecord(transaction, record.get(), true);
        }
      } else {
        for (int32_t n = kCount - 15; n <= kCount; ++n) {
          file->GotoRecord(n, nullptr);
          file->GetCurrentRecord()->PutAlpha(1, "open");
          file->SaveRecord(transaction, nullptr);
        }
      }
      file->Flush();
      written.Pass();
      never.Wait();
    });
    ASSERT_TRUE(written.Wait());
    // The writer is killed once the reader has had time to read past what it holds of the file.
    std::thread killer([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      kill(writer, SIGKILL);
    });
    const Walk walk = WalkWithoutLock(*reader);
    killer.join();
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended before it was killed";
    EXPECT_TRUE(CommittedRecordsInPlace(walk)) << "the reader walked a record of the writer's transaction";
    if (walk.told) {
      EXPECT_TRUE(ToldToReadAgain(walk.message)) << walk.message;
    } else {
      EXPECT_TRUE(OneCommit(walk)) << walk.keys.size() << " records walked";
    }
    reader->Close();
    // The table opened again (for writing first, which undoes what the killed writer left; a gzip writer, which
    // writes the table anew, left it as it was) is its last commit.
    Walk after;
    try {
      if (kind.changesInPlace) Open(kind, path, kReadWrite)->Close();
      reader = Open(kind, path, ZDIO_OPEN_READ);
      after = WalkWithoutLock(*reader);
    } catch (const ZdException& e) {
      after.told = true;
      after.message = e.GetErrorMessage();
    }
    EXPECT_FALSE(after.told) << after.message;
    EXPECT_TRUE(OneCommit(after)) << after.keys.size() << " records walked after the writer was killed";
  }
}

// The writer keeps swapping a "yes" and a "no" in each transaction: it first marks the "yes" "open" and sends
// that to the file, then makes it "no" and the "no" "yes". The reader walks the table without a lock again and
// again. No walk reads a record the writer has not committed, or takes a change under way for damage; every
// walk that ends reads one commit (every record in its place, as many "yes" as "no"), and any other is told to
// read again. The same holds of walks made under the reader's own Lock(READ) (a clustered file takes no
// lock of the records: its walks are told as those without a lock are). One case for each kind and way, so
// that they run side by side.
struct Way {
  const char* name;
  Walk (*walk)(ZdFile&);
};
const Way kWays[] = {{"without a lock", WalkWithoutLock}, {"under Lock(READ)", WalkUnderReadLock}};

class ZdReadBesideTransactionWalks : public ZdReadBesideTransaction,
                                     public ::testing::WithParamInterface<KindAndPart> {};

TEST_P(ZdReadBesideTransactionWalks, WalksWithoutALockBesideACommittingWriterReadOneCommitOrAreToldToReadAgain) {
  const Kind& kind = AllKinds()[GetParam().kind];
  const Way& way = kWays[GetParam().part];
  const std::string dir = Dir() + "/free_" + std::string(kind.extension + 1);
  std::filesystem::create_directory(dir);
  const std::string path = MakeFlaggedTable(kind, dir);
  SCOPED_TRACE(std::string(kind.name) + ", " + way.name);
  std::unique_ptr<ZdFile> reader = Open(kind, path, ZDIO_OPEN_READ);
  zdtest::WriterPacing pacing(1, 10, std::chrono::milliseconds(1000));
  const pid_t writer = Spawn([&] {
    // A writer that fails lets the reader stop at once.
    struct Ended {
      zdtest::WriterPacing& pacing;
      ~Ended() { pacing.WriterEnded(); }
    } ended{pacing};
    std::mt19937 random(17);
    std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite);
    // The flags as the table holds them (as made, or as the writer of the way before left them).
    std::vector<bool> yes(static_cast<size_t>(kCount));
    for (int32_t i = 0; i < kCount; ++i) {
      file->GotoRecord(i + 1, nullptr);
      yes[static_cast<size_t>(i)] = FieldOf(*file->GetCurrentRecord(), 1) == "yes";
    }
    auto pick = [&](bool flag) {
      for (;;) {
        const auto i = static_cast<int32_t>(random() % static_cast<unsigned>(kCount));
        if (yes[static_cast<size_t>(i)] == flag) return i;
      }
    };
    auto put = [&](ZdFile& file, ZdTransaction* transaction, int32_t i, const char* flag) {
      file.GotoRecord(i + 1, nullptr);
      file.GetCurrentRecord()->PutAlpha(1, flag);
      file.SaveRecord(transaction, nullptr);
    };
    for (int round = 0; pacing.WriterGoesOn();) {
      const int32_t from = pick(true), to = pick(false);
      ZdTransaction* transaction = file->BeginTransaction(true);
      put(*file, transaction, from, "open");
      file->Flush();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      put(*file, transaction, from, "no");
      put(*file, transaction, to, "yes");
      file->EndTransaction(transaction);
      yes[static_cast<size_t>(from)] = false;
      yes[static_cast<size_t>(to)] = true;
      // Now and then a pause in which a walk can read one commit all through (longer while none could).
      if (++round % 8 == 0)
        std::this_thread::sleep_for(pacing.Pause(std::chrono::microseconds(150000)));
      else
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
    }
    file->Close();
  });
  long whole = 0;
  int wrong = 0, told = 0, walks = 0;
  // Every walk beside the writer is looked at; the first few wrong ones are told of.
  while (pacing.WriterAtWork()) {
    const Walk walk = way.walk(*reader);
    ++walks;
    std::string fault;
    if (!CommittedRecordsInPlace(walk))
      fault = "a walk read a record that is not a committed record in its place";
    else if (walk.told && !ToldToReadAgain(walk.message))
      fault = "a walk was refused: " + walk.message;
    else if (!walk.told && !OneCommit(walk))
      fault = "a walk of " + std::to_string(walk.keys.size()) + " records read no one commit";
    if (!fault.empty()) {
      if (++wrong <= 3) ADD_FAILURE() << fault;
    } else if (walk.told) {
      ++told;
    } else {
      pacing.Answered(whole);
    }
  }
  twoprocesses::ExpectChildSucceeded(writer);
  EXPECT_EQ(wrong, 0) << "of " << walks << " walks";
  EXPECT_GT(whole, 0) << told << " walks told to read again, none whole";
  // After the writer's last commit a walk reads it whole (once told, when the last commit overtook it).
  Walk last = way.walk(*reader);
  if (last.told) {
    EXPECT_TRUE(ToldToReadAgain(last.message)) << last.message;
    last = way.walk(*reader);
  }
  EXPECT_TRUE(OneCommit(last)) << last.message;
}

INSTANTIATE_TEST_SUITE_P(EveryKindAndWay, ZdReadBesideTransactionWalks,
                         ::testing::ValuesIn(KindsAndParts(
                             std::size(kWays), [](const Kind& kind, size_t) { return kind.changesInPlace; })),
                         [](const ::testing::TestParamInfo<KindAndPart>& info) {
                           return CaseName(AllKinds()[info.param.kind].name) + "_" +
                                  CaseName(kWays[info.param.part].name);
                         });

}  // namespace
