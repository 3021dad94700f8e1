// A table's state is a commit: an open (for reading or writing) reads every file of a table with a blob field
// as one commit, beside a writer process that commits meanwhile; a writer's open repairs nothing that a
// commit holds, and a reader is never refused as damaged for a change in progress. A copy of a clustered
// table read beside its writer is of one commit. The scrambling of a fixed-width table takes the table's
// lock (refused while a writer has it open) and, stopped at any write, leaves the old table or the new one.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../records/ZdFakeProgress.h"
#include "../records/ZdFixedTestRecord.h"
#include "CBFFile.h"
#include "PADFile.h"
#include "TXDFile.h"
#include "TestSupport.h"
#include "ZdBlob.h"
#include "ZdException.h"
#include "ZdFileTypeSupport.h"
#include "ZdKillAtWrite.h"
#include "ZdLibrary.h"
#include "ZdTransaction.h"
#include "ZdTwoProcesses.h"

namespace {

constexpr int32_t kReadWrite = ZDIO_OPEN_READ | ZDIO_OPEN_WRITE;
constexpr int16_t kName = 0, kDoc = 1;

using twoprocesses::Baton;

// Waits for the baton at most timeout; false when it did not come.
bool WaitFor(const Baton& baton, std::chrono::milliseconds timeout) {
  pollfd p{baton.fds[0], POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(timeout.count())) != 1) return false;
  return baton.Wait();
}

// A blob of 300 bytes that names its record, too large to be kept in a fixed-width line itself.
std::string BlobOf(const std::string& name) {
  std::string text;
  while (text.size() < 300) text += "blob of " + name + "; ";
  text.resize(300);
  return text;
}

void Put(ZdFileRecord& record, const std::string& name) {
  record.Clear();
  record.PutAlpha(kName, name.c_str());
  const std::string bytes = BlobOf(name);
  record.PutBLOB(kDoc, std::make_unique<ZdBlob>(bytes.data(), static_cast<uint32_t>(bytes.size())));
}

// Opens by an open that pauses once, right after it read the blob table, to run pause (the other
// process commits meanwhile, when it can).
template <class Base>
class PausingOpen : public Base {
public:
  std::function<void()> pause;
  void OpenBlobFile(const char* name, int32_t flags) override {
    Base::OpenBlobFile(name, flags);
    if (!pause) return;
    const std::function<void()> once = std::move(pause);
    pause = nullptr;
    once();
  }
};

struct BlobKind {
  const char* name;
  const char* extension;
  int32_t blobLength;
  int16_t keyFields;
  std::function<ZdFile*()> make;
  std::function<ZdFile*(std::function<void()>)> makePausing;
};

const BlobKind kBlobKinds[] = {
    {"fixed-width text", ".txd", 16, 0, [] { return new TXDFile(); },
     [](std::function<void()> pause) {
       auto* file = new PausingOpen<TXDFile>();
       file->pause = std::move(pause);
       return file;
     }},
    {"clustered", ".zdf", 8, 1, [] { return new PADFileClustered(); },
     [](std::function<void()> pause) {
       auto* file = new PausingOpen<PADFileClustered>();
       file->pause = std::move(pause);
       return file;
     }},
};

std::string MakeTable(const BlobKind& kind, const testsupport::TempDir& dir, const std::string& base) {
  auto fields = MakeTestFields({{"Name", 'A', 8}, {"Doc", 'B', kind.blobLength}});
  const std::string path = dir.file(base + kind.extension);
  std::unique_ptr<ZdFile> maker(kind.make());
  maker->Create(path.c_str(), *fields, kind.keyFields, false);
  return path;
}

// The records' names, each checked to read its own blob, under a read lock (as one commit).
std::multiset<std::string> CheckedNames(ZdFile& file) {
  std::multiset<std::string> names;
  file.Lock(ZdIOLock::READ);
  std::unique_ptr<ZdFileRecord> record(file.GetNewRecord());
  for (int32_t n = 1; n <= file.GetNumRecords(); ++n) {
    file.GotoRecord(n, record.get());
    char name[16] = {};
    record->GetAlpha(kName, name, sizeof name, true);
    names.insert(name);
    ZdBlob blob;
    if (record->GetBLOBIndex(kDoc) > 0) record->GetBLOB(kDoc, blob);
    const std::string bytes(blob.GetBuffer() ? blob.GetBuffer() : "", static_cast<size_t>(blob.GetLength()));
    EXPECT_EQ(bytes, BlobOf(name)) << "record " << n << " (" << name << ") does not read its own blob";
  }
  file.Unlock(ZdIOLock::READ);
  return names;
}

// Adds a record with its blob in a transaction of its own.
void Append(ZdFile& file, const std::string& name) {
  std::unique_ptr<ZdFileRecord> record(file.GetNewRecord());
  ZdTransaction* transaction = file.BeginTransaction(true);
  Put(*record, name);
  file.AppendRecord(transaction, record.get(), true);
  file.EndTransaction(transaction);
}

// Deletes the record of that name in a transaction of its own.
void Delete(ZdFile& file, const std::string& name) {
  std::unique_ptr<ZdFileRecord> record(file.GetNewRecord());
  ZdTransaction* transaction = file.BeginTransaction(true);
  for (int32_t n = 1; n <= file.GetNumRecords(); ++n) {
    file.GotoRecord(n, record.get());
    char text[16] = {};
    record->GetAlpha(kName, text, sizeof text, true);
    if (name == text) {
      file.DataDelete(n, record.get());
      break;
    }
  }
  file.EndTransaction(transaction);
}

// Opens for writing, again while another writer of a clustered table holds it (one writer at a time), for
// up to half a minute: however busy the machine, the other writer closes the table long before.
std::unique_ptr<ZdFile> OpenForWriting(const BlobKind& kind, const std::string& path) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    std::unique_ptr<ZdFile> file(kind.make());
    try {
      file->Open(path.c_str(), kReadWrite, nullptr, nullptr, nullptr);
      file->SetIndexingState(false);
      return file;
    } catch (ZdException& e) {
      if (!std::strstr(e.GetErrorMessage(), "already open for writing") ||
          std::chrono::steady_clock::now() > deadline)
        throw;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// A refusal a writer beside the open may cause: the table open for writing, being changed, or a record read
// before its commit overtook the read of its blob.
bool IsBusy(const ZdException& e) {
  return std::strstr(e.GetErrorMessage(), "already open for writing") ||
         std::strstr(e.GetErrorMessage(), "is being changed by another process") ||
         std::strstr(e.GetErrorMessage(), "changed the table, so its BLOB can no longer be read");
}

class ZdOpenCommit : public ::testing::Test {
protected:
  void SetUp() override { ZdLibraryStartup(); }
  testsupport::TempDir dir_;
};

// The other process commits (a record with a new blob, then the deletion of another) while the open has
// read the blob table: the open, for reading or writing, reads one commit, repairs nothing, and neither
// process loses a blob.
TEST_F(ZdOpenCommit, AnOpenBesideACommittingWriterReadsOneCommitAndRepairsNothing) {
  for (const BlobKind& kind : kBlobKinds) {
    for (const bool writing : {false, true}) {
      SCOPED_TRACE(std::string(kind.name) + (writing ? ", opened for writing" : ", opened for reading"));
      const std::string path = MakeTable(kind, dir_, std::string(writing ? "w_" : "r_") + (kind.extension + 1));
      {
        std::unique_ptr<ZdFile> file = OpenForWriting(kind, path);
        Append(*file, "a1");
        Append(*file, "a2");
        file->Close();
      }
      // A reader of a type that reads beside a writer lets the other process commit during its pause; were it
      // to go on beside a commit, it would be told after a while that the table is being changed: it waits
      // for both commits however long a busy machine makes them take.
      const bool commitsBeside = !writing && [&] {
        std::unique_ptr<ZdFile> probe(kind.make());
        probe->Open(path.c_str(), ZDIO_OPEN_READ, nullptr, nullptr, nullptr);
        return probe->GetReadsBesideWriter();
      }();
      Baton go, done;
      const pid_t writer = twoprocesses::Spawn([&] {
        if (!go.Wait()) return;
        std::unique_ptr<ZdFile> file = OpenForWriting(kind, path);
        Append(*file, "w1");
        Delete(*file, "a1");
        file->Close();
        done.Pass();
      });
      std::multiset<std::string> expected = {"a2", "w1"};
      {
        // The pause lasts until the other process's two commits are done, or a while when the open keeps
        // them out.
        std::unique_ptr<ZdFile> file(kind.makePausing([&] {
          go.Pass();
          WaitFor(done, commitsBeside ? std::chrono::seconds(30) : std::chrono::milliseconds(500));
        }));
        try {
          file->Open(path.c_str(), writing ? kReadWrite : ZDIO_OPEN_READ, nullptr, nullptr, nullptr);
        } catch (ZdException& e) {
          ADD_FAILURE() << "the open was refused: " << e.GetErrorMessage();
        }
        if (file->GetFileName()[0]) {
          CheckedNames(*file);
          if (writing) {
            file->SetIndexingState(false);
            Append(*file, "p1");
            expected.insert("p1");
          }
          file->Close();
        }
      }
      twoprocesses::ExpectChildSucceeded(writer);
      std::unique_ptr<ZdFile> file(kind.make());
      file->Open(path.c_str(), ZDIO_OPEN_READ, nullptr, nullptr, nullptr);
      EXPECT_EQ(CheckedNames(*file), expected);
      if (HasFailure()) return;
    }
  }
}

// Free-running: a writer process opens, commits twice and closes, again and again, while this process opens
// the table for reading or for writing (seeded choice), reads every record's blob and, for writing, adds a
// record of its own, for 1.5 s and until it has opened the table six times (or a deadline far past what an
// idle machine needs). No open is refused but for a writer at work (clustered: one writer at a time, a
// reader told of a change), no blob is lost or another's, and every commit of both processes is kept.
TEST_F(ZdOpenCommit, OpensBesideAWriterProcessLoseNoBlobAndSeeNoDamage) {
  for (const BlobKind& kind : kBlobKinds) {
    SCOPED_TRACE(kind.name);
    const std::string path = MakeTable(kind, dir_, std::string("loop_") + (kind.extension + 1));
    Baton stop;
    const pid_t writer = twoprocesses::Spawn([&] {
      std::mt19937 random(7);
      for (int round = 0;; ++round) {
        pollfd p{stop.fds[0], POLLIN, 0};
        if (poll(&p, 1, 0) == 1) return;
        std::unique_ptr<ZdFile> file = OpenForWriting(kind, path);
        char name[16];
        std::snprintf(name, sizeof name, "w%04d", round);
        Append(*file, name);
        // Every other round, an earlier record of this writer goes (its blob freed, its id free again).
        if (round % 2 == 1) {
          std::snprintf(name, sizeof name, "w%04d", static_cast<int>(random() % static_cast<unsigned>(round)));
          Delete(*file, name);
        }
        file->Close();
      }
    });
    std::mt19937 random(11);
    std::set<std::string> added;
    int opens = 0;
    const auto start = std::chrono::steady_clock::now();
    const auto more = [&] {
      const auto elapsed = std::chrono::steady_clock::now() - start;
      return elapsed < std::chrono::milliseconds(1500) || (opens <= 5 && elapsed < std::chrono::seconds(30));
    };
    while (more() && !HasFailure()) {
      const bool writing = random() % 2 == 0;
      std::unique_ptr<ZdFile> file(kind.make());
      try {
        file->Open(path.c_str(), writing ? kReadWrite : ZDIO_OPEN_READ, nullptr, nullptr, nullptr);
        CheckedNames(*file);
        if (writing) {
          file->SetIndexingState(false);
          const std::string name = "p" + std::to_string(opens);
          Append(*file, name);
          added.insert(name);
        }
        file->Close();
        ++opens;
      } catch (ZdException& e) {
        if (!IsBusy(e)) ADD_FAILURE() << (writing ? "writer: " : "reader: ") << e.GetErrorMessage();
      }
    }
    stop.Pass();
    twoprocesses::ExpectChildSucceeded(writer);
    EXPECT_GT(opens, 5);
    std::unique_ptr<ZdFile> file(kind.make());
    file->Open(path.c_str(), ZDIO_OPEN_READ, nullptr, nullptr, nullptr);
    const std::multiset<std::string> names = CheckedNames(*file);
    for (const std::string& name : added) EXPECT_EQ(names.count(name), 1u) << name << " was lost";
    if (HasFailure()) return;
  }
}

// ------------------------------------------------------------------------------ copies of a clustered table

constexpr int kCopied = 1200;
constexpr int16_t kKey = 0, kGen = 1;

// A progress that, the first time it is asked whether to go on, lets the writer process commit.
class PausingProgress : public ZdFakeProgress {
public:
  std::function<void()> pause;
  bool ShouldContinue() override {
    if (pause) {
      const std::function<void()> once = std::move(pause);
      pause = nullptr;
      once();
    }
    return ZdFakeProgress::ShouldContinue();
  }
};

// A copy from a clustered table opened for reading, made while its writer process commits (each commit
// gives the first and the last record the next generation), holds one commit: both records of one
// generation, into a target of every kind of copy.
TEST_F(ZdOpenCommit, ACopyOfAClusteredTableReadBesideItsWriterHoldsOneCommit) {
  const std::string source = dir_.file("source.zdf");
  {
    auto fields = MakeTestFields({{"KEY", 'A', 8}, {"GEN", 'I', 4}});
    PADFileClustered maker;
    maker.Create(source.c_str(), *fields, 1, false);
    PADFileClustered file(source.c_str(), kReadWrite);
    file.SetIndexingState(false);
    std::unique_ptr<ZdFileRecord> record(file.GetNewRecord());
    ZdTransaction* transaction = file.BeginTransaction(true);
    for (int i = 1; i <= kCopied; ++i) {
      char key[16];
      std::snprintf(key, sizeof key, "k%05d", i);
      record->Clear();
      record->PutAlpha(kKey, key);
      record->PutLong(kGen, 0);
      file.AppendRecord(transaction, record.get(), true);
    }
    file.EndTransaction(transaction);
    file.Close();
  }
  struct Target {
    const char* name;
    const char* extension;
    std::function<ZdFile*()> make;
  };
  const Target targets[] = {
      {"fixed-width text", ".txd", [] { return new TXDFile(); }},
      {"compressed binary", ".cbf", [] { return new CBFFile(); }},
      {"clustered", ".zdf", [] { return new PADFileClustered(); }},
  };
  int generation = 0;
  for (const Target& target : targets) {
    SCOPED_TRACE(target.name);
    ++generation;
    Baton go, done;
    const pid_t writer = twoprocesses::Spawn([&] {
      if (!go.Wait()) return;
      PADFileClustered file(source.c_str(), kReadWrite);
      file.SetIndexingState(false);
      std::unique_ptr<ZdFileRecord> record(file.GetNewRecord());
      ZdTransaction* transaction = file.BeginTransaction(true);
      for (const int32_t n : {1, kCopied}) {
        file.GotoRecord(n, record.get());
        record->PutLong(kGen, generation);
        file.DataModify(n, record.get());
      }
      file.EndTransaction(transaction);
      file.Close();
      done.Pass();
    });
    PADFileClustered reader(source.c_str(), ZDIO_OPEN_READ);
    PausingProgress progress;
    progress.pause = [&] {
      go.Pass();
      EXPECT_TRUE(WaitFor(done, std::chrono::seconds(30)));
    };
    const std::string copyPath = dir_.file(std::string("copy_") + (target.extension + 1) + target.extension);
    std::unique_ptr<ZdFile> copy(target.make());
    try {
      copy->CreateFrom(copyPath.c_str(), reader, &progress);
    } catch (ZdException& e) {
      ADD_FAILURE() << "the copy was refused: " << e.GetErrorMessage() << "\n" << e.GetCallpath();
    }
    twoprocesses::ExpectChildSucceeded(writer);
    if (HasFailure()) return;
    ASSERT_EQ(copy->GetNumRecords(), kCopied);
    std::unique_ptr<ZdFileRecord> record(copy->GetNewRecord());
    copy->GotoRecord(1, record.get());
    const int32_t first = record->GetLong(kGen);
    copy->GotoRecord(kCopied, record.get());
    EXPECT_EQ(record->GetLong(kGen), first) << "the copy mixes two commits";
    copy->Close();
    reader.Close();
  }
}

// ------------------------------------------------------------------------------------------- scrambling

const std::vector<std::string> kLines = {"alpha", "bravo", "charlie", "delta", "echo"};

std::string MakeScrambled(const testsupport::TempDir& dir, const std::string& base, const char* password) {
  const std::string path = dir.file(base + ".txd");
  auto fields = MakeTestFields({{"Name", 'A', 12}});
  TXDFile maker;
  maker.Create(path.c_str(), *fields, 0, false);
  TXDFile file(path.c_str(), kReadWrite);
  file.SetIndexingState(false);
  std::unique_ptr<ZdFileRecord> record(file.GetNewRecord());
  ZdTransaction* transaction = file.BeginTransaction(true);
  for (const std::string& line : kLines) {
    record->Clear();
    record->PutAlpha(kName, line.c_str());
    file.AppendRecord(transaction, record.get(), true);
  }
  file.EndTransaction(transaction);
  if (password && *password) file.ZdEncrypt(password);
  file.Close();
  return path;
}

// The names of the records, opened with the password given (null: none); empty when the open is refused.
std::vector<std::string> NamesOpenedWith(const std::string& path, const char* password, std::string* refusal) {
  std::vector<std::string> names;
  try {
    TXDFile file(path.c_str(), ZDIO_OPEN_READ, password);
    std::unique_ptr<ZdFileRecord> record(file.GetNewRecord());
    for (int32_t n = 1; n <= file.GetNumRecords(); ++n) {
      file.GotoRecord(n, record.get());
      char text[16] = {};
      record->GetAlpha(kName, text, sizeof text, true);
      names.push_back(text);
    }
    file.Close();
  } catch (ZdException& e) {
    if (refusal) *refusal = e.GetErrorMessage();
    names.clear();
  }
  return names;
}

// Scrambling (either way) while another file object, of another process or of this one, has the table open
// for writing is refused naming the table, and that writer's later commits are kept.
TEST_F(ZdOpenCommit, ScramblingIsRefusedWhileAWriterHoldsTheTable) {
  struct Case {
    const char* name;
    bool encrypt;
    bool otherProcess;
  };
  const Case cases[] = {
      {"encrypt beside a writer process", true, true},
      {"decrypt beside a writer process", false, true},
      {"encrypt beside a writer of this process", true, false},
      {"decrypt beside a writer of this process", false, false},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const char* password = c.encrypt ? nullptr : "secret";
    const std::string path = MakeScrambled(dir_, "held" + std::to_string(++round), password);
    Baton opened, refused;
    pid_t child = -1;
    std::unique_ptr<TXDFile> writer;
    auto writeLater = [&](TXDFile& file) {
      file.SetIndexingState(false);
      std::unique_ptr<ZdFileRecord> record(file.GetNewRecord());
      ZdTransaction* transaction = file.BeginTransaction(true);
      record->Clear();
      record->PutAlpha(kName, "later");
      file.AppendRecord(transaction, record.get(), true);
      file.EndTransaction(transaction);
      file.Close();
    };
    if (c.otherProcess) {
      child = twoprocesses::Spawn([&] {
        TXDFile file(path.c_str(), kReadWrite, password);
        opened.Pass();
        if (!refused.Wait()) return;
        writeLater(file);
      });
      ASSERT_TRUE(opened.Wait());
    } else {
      writer = std::make_unique<TXDFile>(path.c_str(), kReadWrite, password);
    }
    {
      TXDFile scrambler(path.c_str(), kReadWrite, password);
      try {
        if (c.encrypt)
          scrambler.ZdEncrypt("secret");
        else
          scrambler.ZdDecrypt("secret");
        ADD_FAILURE() << "the scrambling was not refused";
      } catch (ZdException& e) {
        EXPECT_NE(std::strstr(e.GetErrorMessage(), path.c_str()), nullptr) << e.GetErrorMessage();
        EXPECT_NE(std::strstr(e.GetErrorMessage(), "open for writing"), nullptr) << e.GetErrorMessage();
      }
      scrambler.Close();
    }
    if (c.otherProcess) {
      refused.Pass();
      twoprocesses::ExpectChildSucceeded(child);
    } else {
      writeLater(*writer);
    }
    std::vector<std::string> expected = kLines;
    expected.push_back("later");
    EXPECT_EQ(NamesOpenedWith(path, password, nullptr), expected);
  }
}

// ZdEncrypt and ZdDecrypt killed at every write they make leave the old table or the new one: it opens,
// with every record, with the old password or with the new one; and once it was opened, nothing the killed
// scrambling made (new files, journal, lock file) is left beside the table, whether it was killed before or
// after its journal was in place.
TEST_F(ZdOpenCommit, AScramblingKilledAtAnyWriteLeavesTheOldTableOrTheNew) {
  testsupport::TempDir memory(testsupport::MemoryFolder());
  for (const bool encrypt : {true, false}) {
    SCOPED_TRACE(encrypt ? "ZdEncrypt" : "ZdDecrypt");
    const char* before = encrypt ? nullptr : "secret";
    const char* after = encrypt ? "secret" : nullptr;
    const std::string path = MakeScrambled(memory, encrypt ? "enc" : "dec", before);
    const std::string structure = path.substr(0, path.size() - 4) + ".zds";
    const std::string data = testsupport::ReadFile(path), zds = testsupport::ReadFile(structure);
    bool finished = false;
    int newSeen = 0;
    for (int killAt = 1; !finished && killAt <= 60; ++killAt) {
      SCOPED_TRACE(testing::Message() << "killed at write " << killAt);
      for (const auto& entry : std::filesystem::directory_iterator(memory.path())) std::filesystem::remove(entry);
      testsupport::WriteFile(path, data);
      testsupport::WriteFile(structure, zds);
      const testsupport::KilledRun run = testsupport::RunKilledAtWrite(killAt, [&] {
        TXDFile file(path.c_str(), kReadWrite, before);
        if (encrypt) {
          file.ZdEncrypt("secret");
        } else {
          file.ZdDecrypt("secret");
        }
        file.Close();
      });
      if (run == testsupport::KilledRun::kNotTraceable) GTEST_SKIP() << "this system does not let a test trace";
      ASSERT_NE(run, testsupport::KilledRun::kFailed);
      finished = run == testsupport::KilledRun::kFinished;
      std::string oldRefusal, newRefusal;
      const bool old = NamesOpenedWith(path, before, &oldRefusal) == kLines;
      const bool now = NamesOpenedWith(path, after, &newRefusal) == kLines;
      EXPECT_TRUE(old || now) << "refused with the old password (" << oldRefusal << ") and the new one ("
                              << newRefusal << ")";
      std::set<std::string> left;
      for (const auto& entry : std::filesystem::directory_iterator(memory.path()))
        left.insert(entry.path().filename().string());
      const std::string base = encrypt ? "enc" : "dec";
      EXPECT_EQ(left, (std::set<std::string>{base + ".txd", base + ".zds"})) << "left beside the table";
      if (finished) {
        EXPECT_TRUE(now);
      }
      newSeen += now && !finished;
      if (HasFailure()) return;
    }
    EXPECT_TRUE(finished);
    EXPECT_GT(newSeen, 0) << "no killed run had got as far as the new table";
  }
}


// The journal (".zde") with which an earlier version of the library put a scrambling's new files in place,
// left by a scrambling killed after it, before or after its first rename: the next open finishes it (the
// table opens with the new password) and nothing of that scrambling is left; no scrambling writes one now.
TEST_F(ZdOpenCommit, AScramblingJournalOfTheEarlierVersionIsFinishedAtTheNextOpen) {
  const std::string path = MakeScrambled(dir_, "legacy", nullptr);
  const std::string structure = dir_.file("legacy.zds");
  const std::string oldData = testsupport::ReadFile(path), oldStructure = testsupport::ReadFile(structure);
  {
    TXDFile file(path.c_str(), kReadWrite);
    file.ZdEncrypt("secret");
    file.Close();
  }
  EXPECT_FALSE(std::filesystem::exists(path + ".zde"));
  const std::string newData = testsupport::ReadFile(path), newStructure = testsupport::ReadFile(structure);
  ASSERT_NE(newData, oldData);
  const std::string madeData = dir_.file(".legacy.txd.Ab12Cd"), madeStructure = dir_.file(".legacy.zds.Ef34Gh");
  for (const bool dataInPlace : {false, true}) {
    SCOPED_TRACE(dataInPlace ? "the data file in place" : "nothing in place");
    testsupport::WriteFile(path, dataInPlace ? newData : oldData);
    testsupport::WriteFile(structure, oldStructure);
    if (!dataInPlace) testsupport::WriteFile(madeData, newData);
    testsupport::WriteFile(madeStructure, newStructure);
    testsupport::WriteFile(path + ".zde", "ZdScramble 1\nrename\t" + madeData + "\t" + path + "\t" +
                                              ZdFileCheck(dataInPlace ? path.c_str() : madeData.c_str()) +
                                              "\nrename\t" + madeStructure + "\t" + structure + "\t" +
                                              ZdFileCheck(madeStructure.c_str()) + "\nend\n");
    std::string refusal;
    EXPECT_EQ(NamesOpenedWith(path, "secret", &refusal), kLines) << refusal;
    for (const std::string& gone : {path + ".zde", madeData, madeStructure})
      EXPECT_FALSE(std::filesystem::exists(gone)) << gone;
  }
}
}  // namespace
