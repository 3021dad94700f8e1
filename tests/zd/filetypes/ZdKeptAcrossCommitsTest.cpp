// What a reader keeps across locks is checked against the commit it came from, on every file type, with the
// other side a second process: an open table whose files another process replaced (copied over, packed,
// rescrambled, deleted and made anew) reads the new records or is told that the table changed; a record kept
// from an earlier lock never reads another record's blob; a search's selection kept across a commit that
// changed which records fit is never walked over records that do not fit.
#include <gtest/gtest.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "../records/ZdFixedTestRecord.h"
#include "TestSupport.h"
#include "ZdBlob.h"
#include "ZdLibrary.h"
#include "ZdRaised.h"
#include "ZdSearch.h"
#include "ZdTableKinds.h"
#include "ZdTwoProcesses.h"

namespace {

using namespace tablekinds;
using twoprocesses::ExpectChildSucceeded;
using twoprocesses::Spawn;

class ZdKeptAcrossCommits : public TableTest {};

bool Is(const Kind& kind, const char* extension) { return std::strcmp(kind.extension, extension) == 0; }

// Runs body in another process and waits for it.
void InOtherProcess(const std::function<void()>& body) { ExpectChildSucceeded(Spawn(body)); }

// What a reader met: the records it read, or the message it was told.
struct Outcome {
  bool told = false;
  std::string message;
  Names names;
};

Outcome ReadUnderLock(ZdFile& file) {
  Outcome outcome;
  try {
    file.Lock(ZdIOLock::READ);
    outcome.names = ReadNames(file);
    file.Unlock(ZdIOLock::READ);
  } catch (const ZdException& e) {
    outcome.told = true;
    outcome.message = e.GetErrorMessage();
  }
  return outcome;
}

// -------------------------------------------------------------------------------------- replaced tables

TEST_F(ZdKeptAcrossCommits, AReaderOfATableWhoseFilesAnotherProcessReplacedReadsTheNewRecordsOrIsTold) {
  // Each replacement leaves the table holding records the reader never saw: "delta" and "echo" in place of
  // the reader's, or "zulu" committed to the new files after them.
  struct Replacement {
    const char* name;
    bool (*applies)(const Kind&);
    const char* password;  // the table's password afterwards
    void (*replace)(const Kind& kind, const std::string& dir, const std::string& path);
    const char* added;  // a name committed to the new files by a writer afterwards, or null
  };
  const Replacement replacements[] = {
      {"CreateFrom over it", [](const Kind&) { return true; }, nullptr,
       [](const Kind& kind, const std::string& dir, const std::string& path) {
         const std::string source = MakeTable(kind, dir, "source", {"delta", "echo"});
         std::unique_ptr<ZdFile> from = Open(kind, source, ZDIO_OPEN_READ);
         std::unique_ptr<ZdFile> copy(kind.make());
         copy->CreateFrom(path.c_str(), *from, nullptr);
         copy->Close();
       },
       nullptr},
      {"DeleteFile and a new table", [](const Kind&) { return true; }, nullptr,
       [](const Kind& kind, const std::string& dir, const std::string& path) {
         std::unique_ptr<ZdFile> other(kind.make());
         other->DeleteFile(path.c_str(), 0, true, true);
         MakeTable(kind, dir, "kept", {"delta", "echo"});
       },
       nullptr},
      {"PackData", [](const Kind& kind) { return Is(kind, ".zdf"); }, nullptr,
       [](const Kind& kind, const std::string&, const std::string& path) {
         std::unique_ptr<ZdFile> writer = Open(kind, path, kReadWrite);
         writer->PackData(nullptr);
         writer->Close();
       },
       "zulu"},
      {"the scrambling", [](const Kind& kind) { return Is(kind, ".txd"); }, "secret",
       [](const Kind& kind, const std::string&, const std::string& path) {
         std::unique_ptr<ZdFile> writer = Open(kind, path, kReadWrite);
         writer->ZdEncrypt("secret");
         writer->Close();
       },
       "zulu"},
  };
  for (const Kind& kind : AllKinds()) {
    for (const Replacement& replacement : replacements) {
      if (!replacement.applies(kind)) continue;
      SCOPED_TRACE(std::string(kind.name) + ", " + replacement.name);
      const std::string dir = Dir() + "/" + std::string(kind.extension + 1) + std::to_string(&replacement - replacements);
      std::filesystem::create_directory(dir);
      const std::string path = MakeTable(kind, dir, "kept", {"apple", "bravo", "cherry"});
      std::unique_ptr<ZdFile> reader = Open(kind, path, ZDIO_OPEN_READ);
      const Outcome before = ReadUnderLock(*reader);
      ASSERT_FALSE(before.told) << before.message;
      ASSERT_EQ(before.names, (Names{"apple", "bravo", "cherry"}));

      InOtherProcess([&] {
        replacement.replace(kind, dir, path);
        if (replacement.added) {
          std::unique_ptr<ZdFile> writer(kind.make());
          writer->Open(path.c_str(), kReadWrite, replacement.password, nullptr, nullptr);
          ZdTransaction* transaction = writer->BeginTransaction(true);
          AppendNames(*writer, transaction, {replacement.added});
          writer->EndTransaction(transaction);
          writer->Close();
        }
      });

      Names now;
      {
        std::unique_ptr<ZdFile> fresh(kind.make());
        fresh->Open(path.c_str(), ZDIO_OPEN_READ, replacement.password, nullptr, nullptr);
        now = Sorted(ReadNames(*fresh));
      }
      ASSERT_NE(now, Sorted(before.names)) << "the replacement must change the records";
      // Read again and again: never the old records without a word.
      for (int round = 0; round < 2; ++round) {
        const Outcome after = ReadUnderLock(*reader);
        if (after.told) {
          EXPECT_NE(after.message.find("changed"), std::string::npos) << after.message;
          EXPECT_NE(after.message.find(path), std::string::npos) << after.message;
        } else {
          EXPECT_EQ(Sorted(after.names), now) << "the reader read records of the table that was replaced";
        }
      }
      // Opened again, it reads the new table.
      reader->Close();
      reader->Open(path.c_str(), ZDIO_OPEN_READ, replacement.password, nullptr, nullptr);
      const Outcome reopened = ReadUnderLock(*reader);
      EXPECT_FALSE(reopened.told) << reopened.message;
      EXPECT_EQ(Sorted(reopened.names), now);
    }
  }
}

// ----------------------------------------------------------------------------------- a kept record's blob

// A table of Name A(8) and Note B(32) holding the records and their notes, each note long enough to live in
// the blob file; the kinds that store blobs (the others refuse a blob field).
std::string NoteOf(const std::string& name) { return name + std::string(300, static_cast<char>('a' + name[0] % 26)); }

void PutNote(ZdFileRecord& record, const std::string& note) {
  auto blob = std::make_unique<ZdBlob>();
  blob->SetBlob(note.data(), static_cast<uint32_t>(note.size()));
  record.PutBLOB(1, std::move(blob));
}

std::string GetNote(const ZdFileRecord& record) {
  ZdBlob blob;
  record.GetBLOB(1, blob);
  return std::string(static_cast<const char*>(blob.GetBuffer()), blob.GetBufferSize());
}

std::string MakeNotesTable(const Kind& kind, const std::string& dir, const Names& names) {
  const std::string path = dir + "/notes" + kind.extension;
  auto fields = MakeTestFields({{"Name", 'A', 8}, {"Note", 'B', 32}});
  {
    std::unique_ptr<ZdFile> maker(kind.make());
    maker->Create(path.c_str(), *fields, Is(kind, ".zdf") ? 1 : 0, false);
  }
  std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite);
  ZdTransaction* transaction = file->BeginTransaction(true);
  std::unique_ptr<ZdFileRecord> record(file->GetNewRecord());
  for (const std::string& name : names) {
    record->Clear();
    record->PutAlpha(0, name.c_str());
    PutNote(*record, NoteOf(name));
    file->AppendRecord(transaction, record.get(), true);
  }
  file->EndTransaction(transaction);
  file->Close();
  return path;
}

// In another process: record n gets a new note (its old blob is freed), then, in a second commit, new
// records with notes of their own take the freed blob's place.
void ChangeNotes(const Kind& kind, const std::string& path, int32_t n) {
  std::unique_ptr<ZdFile> writer = Open(kind, path, kReadWrite);
  ZdTransaction* transaction = writer->BeginTransaction(true);
  writer->GotoRecord(n, nullptr);
  char name[16] = {};
  writer->GetCurrentRecord()->GetAlpha(0, name, sizeof name, true);
  PutNote(*writer->GetCurrentRecord(), "new note of " + std::string(name) + std::string(290, 'z'));
  writer->SaveRecord(transaction, nullptr);
  writer->EndTransaction(transaction);
  transaction = writer->BeginTransaction(true);
  std::unique_ptr<ZdFileRecord> record(writer->GetNewRecord());
  for (const char* added : {"fox", "golf", "hotel"}) {
    record->Clear();
    record->PutAlpha(0, added);
    PutNote(*record, NoteOf(added));
    writer->AppendRecord(transaction, record.get(), true);
  }
  writer->EndTransaction(transaction);
  writer->Close();
}

// A record read before its own file object sorted the table cannot read its BLOB: the refusal says that this
// file object's sort moved the records, not another process.
TEST_F(ZdKeptAcrossCommits, ARecordKeptAcrossItsOwnFilesSortIsToldThatSortMovedTheRecords) {
  const Kind kind = KindsWhere([](const Kind& k) { return Is(k, ".txd"); }).front();
  const std::string dir = Dir() + "/notes_sorted";
  std::filesystem::create_directory(dir);
  const std::string path = MakeNotesTable(kind, dir, {"cherry", "apple", "bravo"});
  std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite);
  std::unique_ptr<ZdFileRecord> kept(file->GetNewRecord());
  file->GotoRecord(1, kept.get());
  ZdVector<uint16_t> fields;
  fields.push_back(0);
  file->Sort(fields, nullptr, dir.c_str(), 4, 0, false);
  const ZdRaised raised = RaisedBy([&] { GetNote(*kept); });
  EXPECT_EQ(raised.message, "The record was read from \"" + path +
                                "\" before this file object sorted its records, so its BLOB can no longer be read; "
                                "read the record again");
  file->GotoRecord(1, kept.get());
  EXPECT_EQ(GetNote(*kept), NoteOf("apple"));
  file->Close();
}

TEST_F(ZdKeptAcrossCommits, ARecordKeptFromAnEarlierLockNeverReadsAnotherRecordsBlob) {
  for (const Kind& kind : KindsWhere([](const Kind& k) { return Is(k, ".txd") || Is(k, ".zdf"); })) {
    for (const bool locked : {true, false}) {
      SCOPED_TRACE(std::string(kind.name) + (locked ? ", read under a new lock" : ", read without a lock"));
      const std::string dir = Dir() + "/notes_" + std::string(kind.extension + 1) + (locked ? "_l" : "_u");
      std::filesystem::create_directory(dir);
      const std::string path = MakeNotesTable(kind, dir, {"apple", "bravo", "cherry"});
      std::unique_ptr<ZdFile> reader = Open(kind, path, ZDIO_OPEN_READ);
      std::unique_ptr<ZdFileRecord> kept(reader->GetNewRecord());
      reader->Lock(ZdIOLock::READ);
      reader->GotoRecord(1, kept.get());
      reader->Unlock(ZdIOLock::READ);

      InOtherProcess([&] { ChangeNotes(kind, path, 1); });

      std::string note;
      std::string message;
      try {
        if (locked) reader->Lock(ZdIOLock::READ);
        note = GetNote(*kept);
      } catch (const ZdException& e) {
        message = e.GetErrorMessage();
      }
      if (locked && reader->GetSharedLockCount() > 0) reader->Unlock(ZdIOLock::READ);
      if (message.empty()) {
        // Only the blob of the commit it was read at.
        EXPECT_EQ(note, NoteOf("apple")) << "the kept record read another record's blob";
      } else {
        // A lasting condition, told alike by every type: not as a change in progress. The table was made
        // here, but before the reader opened it: no file object of this program had it open for writing
        // since, so the commit was another process's.
        EXPECT_EQ(message, "The record was read from \"" + path +
                               "\" before another process changed the table, so its BLOB can no longer be read; "
                               "read the record again");
      }
      // Read again, it has the blob of the commit read now.
      reader->Lock(ZdIOLock::READ);
      reader->GotoRecord(1, kept.get());
      EXPECT_EQ(GetNote(*kept), "new note of apple" + std::string(290, 'z'));
      reader->Unlock(ZdIOLock::READ);
    }
  }
}

// ------------------------------------------------------------------------------------ a kept selection

TEST_F(ZdKeptAcrossCommits, ASelectionKeptAcrossACommitThatChangedWhichRecordsFitIsNeverWalkedOverOthers) {
  const char* const statement = "{Name} = apple, cherry";
  const std::set<std::string> fitting = {"apple", "cherry"};
  for (const Kind& kind : KindsWhere([](const Kind& k) { return k.changesInPlace; })) {
    for (const bool locked : {true, false}) {
      SCOPED_TRACE(std::string(kind.name) + (locked ? ", walked under a lock" : ", walked without a lock"));
      const std::string dir = Dir() + "/sel_" + std::string(kind.extension + 1) + (locked ? "_l" : "_u");
      std::filesystem::create_directory(dir);
      const std::string path = MakeTable(kind, dir, "kept", {"apple", "bravo", "cherry", "echo"});
      std::unique_ptr<ZdFile> reader = Open(kind, path, ZDIO_OPEN_READ);
      ZdSearchFile(reader.get(), statement, 0, nullptr);
      ASSERT_EQ(reader->GetRecordsInSelection(), 2);

      // The count stays: "apple" becomes "delta", "bravo" becomes "apple".
      InOtherProcess([&] {
        std::unique_ptr<ZdFile> writer = Open(kind, path, kReadWrite);
        ZdTransaction* transaction = writer->BeginTransaction(true);
        for (const auto& [from, to] : {std::pair{"apple", "delta"}, std::pair{"bravo", "apple"}}) {
          const Names names = ReadNames(*writer);
          const auto at = std::find(names.begin(), names.end(), from);
          ASSERT_NE(at, names.end());
          writer->GotoRecord(static_cast<int32_t>(at - names.begin() + 1), nullptr);
          writer->GetCurrentRecord()->PutAlpha(0, to);
          writer->SaveRecord(transaction, nullptr);
        }
        writer->EndTransaction(transaction);
        writer->Close();
      });

      auto walk = [&](Names& walked) {
        if (locked) reader->Lock(ZdIOLock::READ);
        try {
          for (int32_t n = reader->GotoFirstRecord(nullptr); n != 0; n = reader->NextRecord(nullptr)) {
            char text[16] = {};
            reader->GetCurrentRecord()->GetAlpha(0, text, sizeof text, true);
            walked.emplace_back(text);
          }
        } catch (...) {
          if (locked) reader->Unlock(ZdIOLock::READ);
          throw;
        }
        if (locked) reader->Unlock(ZdIOLock::READ);
      };
      Names walked;
      std::string message;
      try {
        walk(walked);
      } catch (const ZdException& e) {
        message = e.GetErrorMessage();
      }
      if (message.empty()) {
        for (const std::string& name : walked) EXPECT_TRUE(fitting.count(name)) << name << " does not fit the search";
      } else {
        EXPECT_NE(message.find("search it again"), std::string::npos) << message;
      }
      // Searched again, the selection is walked: the records that fit now.
      ZdSearchFile(reader.get(), statement, 0, nullptr);
      Names again;
      walk(again);
      EXPECT_EQ(Sorted(again), (Names{"apple", "cherry"}));
      // Every record, whatever commit: the selection of all records follows the table.
      reader->AllRecords();
      Names all;
      walk(all);
      EXPECT_EQ(all.size(), 4u);
    }
  }
}

// Walks the selection (under a read lock when locked) into walked, the name of each record walked.
void WalkSelection(ZdFile& file, bool locked, Names& walked) {
  if (locked) file.Lock(ZdIOLock::READ);
  try {
    for (int32_t n = file.GotoFirstRecord(nullptr); n != 0; n = file.NextRecord(nullptr)) {
      char text[16] = {};
      file.GetCurrentRecord()->GetAlpha(0, text, sizeof text, true);
      walked.emplace_back(text);
    }
  } catch (...) {
    if (locked) file.Unlock(ZdIOLock::READ);
    throw;
  }
  if (locked) file.Unlock(ZdIOLock::READ);
}

TEST_F(ZdKeptAcrossCommits, ASelectionSearchedWhileAWriterHeldTheTableIsNeverWalkedOverItsLaterRecords) {
  // Another process commits a change that keeps the count, then holds the table's lock: a search in that
  // time cannot read the table afresh and answers from the records this file read before. Once the writer
  // is gone, a walk under a lock (which reads the new records) is refused or walks only records that fit,
  // whether or not a walk without a lock looked at the table in between.
  const char* const statement = "{Name} = apple, cherry";
  const std::set<std::string> fitting = {"apple", "cherry"};
  for (const Kind& kind : KindsWhere([](const Kind& k) { return k.changesInPlace; })) {
    for (const bool peeked : {true, false}) {
      SCOPED_TRACE(std::string(kind.name) + (peeked ? ", looked at without a lock first" : ""));
      const std::string dir = Dir() + "/held_" + std::string(kind.extension + 1) + (peeked ? "_p" : "");
      std::filesystem::create_directory(dir);
      const std::string path = MakeTable(kind, dir, "held", {"apple", "bravo", "cherry", "echo"});
      std::unique_ptr<ZdFile> reader = Open(kind, path, ZDIO_OPEN_READ);
      ZdSearchFile(reader.get(), statement, 0, nullptr);
      ASSERT_EQ(reader->GetRecordsInSelection(), 2);

      twoprocesses::Baton held, done;
      const pid_t writer = Spawn([&] {
        std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite);
        ZdTransaction* transaction = file->BeginTransaction(true);
        for (const auto& [from, to] : {std::pair{"apple", "delta"}, std::pair{"bravo", "apple"}}) {
          const Names names = ReadNames(*file);
          const auto at = std::find(names.begin(), names.end(), from);
          ASSERT_NE(at, names.end());
          file->GotoRecord(static_cast<int32_t>(at - names.begin() + 1), nullptr);
          file->GetCurrentRecord()->PutAlpha(0, to);
          file->SaveRecord(transaction, nullptr);
        }
        file->EndTransaction(transaction);
        // The table's lock held, nothing changed under it, until the reader has searched.
        transaction = file->BeginTransaction(true);
        held.Pass();
        done.Wait();
        file->EndTransaction(transaction);
        file->Close();
      });
      ASSERT_TRUE(held.Wait());
      if (peeked) {
        Names walked;
        try {
          WalkSelection(*reader, false, walked);
          for (const std::string& name : walked) EXPECT_TRUE(fitting.count(name)) << name << " does not fit";
        } catch (const ZdException& e) {
          EXPECT_NE(std::string(e.GetErrorMessage()).find("search it again"), std::string::npos) << e.GetErrorMessage();
        }
      }
      try {
        ZdSearchFile(reader.get(), statement, 0, nullptr);
      } catch (const ZdException& e) {
        // Told that the table is being changed: the selection must not be walked as an answer either.
        EXPECT_NE(std::string(e.GetErrorMessage()).find("being changed"), std::string::npos) << e.GetErrorMessage();
      }
      done.Pass();
      ExpectChildSucceeded(writer);

      Names walked;
      try {
        WalkSelection(*reader, true, walked);
        for (const std::string& name : walked) EXPECT_TRUE(fitting.count(name)) << name << " does not fit the search";
      } catch (const ZdException& e) {
        EXPECT_NE(std::string(e.GetErrorMessage()).find("search it again"), std::string::npos) << e.GetErrorMessage();
      }
      // Searched again, the selection is walked: the records that fit now.
      ZdSearchFile(reader.get(), statement, 0, nullptr);
      Names again;
      WalkSelection(*reader, true, again);
      EXPECT_EQ(Sorted(again), (Names{"apple", "cherry"}));
    }
  }
}

// A clustered file whose walk, once, lets another process commit just before it reads record pauseAt.
class PausingClustered : public PADFileClustered {
public:
  int32_t pauseAt = 0;
  const twoprocesses::Baton* pause = nullptr;
  const twoprocesses::Baton* committed = nullptr;
  void GotoRecord(int32_t n, ZdFileRecord* record) override {
    if (n == pauseAt) {
      pauseAt = 0;
      pause->Pass();
      EXPECT_TRUE(committed->Wait());
    }
    PADFileClustered::GotoRecord(n, record);
  }
};

TEST_F(ZdKeptAcrossCommits, AClusteredWalkOvertakenByACommitBetweenItsRecordsIsRefused) {
  // A clustered file read beside its writer takes no lock: a commit may come while a walk is under way,
  // between the walk's look at the commit and its read of the next record.
  const Kind clustered = KindsWhere([](const Kind& k) { return Is(k, ".zdf"); }).front();
  const std::string path = MakeTable(clustered, Dir(), "walked", {"apple", "bravo", "cherry", "echo"});
  PausingClustered reader;
  reader.Open(path.c_str(), ZDIO_OPEN_READ, nullptr, nullptr, nullptr);
  ZdSearchFile(&reader, "{Name} = apple, cherry", 0, nullptr);
  ASSERT_EQ(reader.GetRecordsInSelection(), 2);
  twoprocesses::Baton pause, committed;
  reader.pauseAt = 3;
  reader.pause = &pause;
  reader.committed = &committed;
  // "cherry" becomes "coral": the count and the record's place stay, and it no longer fits.
  const pid_t writer = Spawn([&] {
    ASSERT_TRUE(pause.Wait());
    std::unique_ptr<ZdFile> file = Open(clustered, path, kReadWrite);
    ZdTransaction* transaction = file->BeginTransaction(true);
    file->GotoRecord(3, nullptr);
    file->GetCurrentRecord()->PutAlpha(0, "coral");
    file->SaveRecord(transaction, nullptr);
    file->EndTransaction(transaction);
    file->Close();
    committed.Pass();
  });
  Names walked;
  std::string message;
  try {
    WalkSelection(reader, false, walked);
  } catch (const ZdException& e) {
    message = e.GetErrorMessage();
  }
  ExpectChildSucceeded(writer);
  // Refused at the record the commit changed: "apple" alone walked.
  EXPECT_EQ(walked, (Names{"apple"}));
  EXPECT_NE(message.find("search it again"), std::string::npos) << message;
  ZdSearchFile(&reader, "{Name} = apple, cherry", 0, nullptr);
  Names again;
  WalkSelection(reader, false, again);
  EXPECT_EQ(again, (Names{"apple"}));
  reader.Close();
}

// A table of Key A(8) and Flag A(4), kCount records, every second one's Flag "yes", the rest "no"; Key
// indexed when asked.
constexpr int kCount = 40;
std::string MakeFlaggedTable(const Kind& kind, const std::string& dir, bool keyIndexed = false) {
  const std::string path = dir + "/flags" + kind.extension;
  if (Is(kind, ".csv")) {
    testsupport::WriteFile(dir + "/flags.zds",
                           "[FileInfo]\r\nTitle=Flags\r\n\r\n"
                           "[Field1]\r\nFieldName=Key\r\nType=A\r\nLength=8\r\nByteOffset=0\r\n" +
                               std::string(keyIndexed ? "Index=1\r\n" : "") +
                               "\r\n"
                               "[Field2]\r\nFieldName=Flag\r\nType=A\r\nLength=4\r\nByteOffset=8\r\n\r\n");
    std::string data;
    for (int i = 0; i < kCount; ++i) data += "k" + std::to_string(100 + i) + "," + (i % 2 ? "yes" : "no") + "\r\n";
    testsupport::WriteFile(path, data);
    return path;
  }
  auto fields = MakeTestFields({{"Key", 'A', 8}, {"Flag", 'A', 4}});
  if (keyIndexed) TestField(*fields, 0).SetIndexCount(1);
  {
    std::unique_ptr<ZdFile> maker(kind.make());
    maker->Create(path.c_str(), *fields, Is(kind, ".zdf") ? 1 : 0, false);
  }
  std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite);
  ZdTransaction* transaction = file->BeginTransaction(true);
  std::unique_ptr<ZdFileRecord> record(file->GetNewRecord());
  for (int i = 0; i < kCount; ++i) {
    record->Clear();
    record->PutAlpha(0, ("k" + std::to_string(100 + i)).c_str());
    record->PutAlpha(1, i % 2 ? "yes" : "no");
    file->AppendRecord(transaction, record.get(), true);
  }
  file->EndTransaction(transaction);
  file->Close();
  return path;
}

std::string FlagOf(const ZdFileRecord& record) {
  char text[16] = {};
  record.GetAlpha(1, text, sizeof text, true);
  return text;
}

bool ToldBusy(const std::string& message) {
  return message.find("already open for writing") != std::string::npos ||
         message.find("is being changed") != std::string::npos;
}

// A read of a selection, or of the records, that another commit overtook.
bool ToldToReadAgain(const std::string& message) {
  return message.find("search it again") != std::string::npos || message.find("read them again") != std::string::npos;
}

TEST_F(ZdKeptAcrossCommits, SelectionsSearchedAndWalkedBesideAWriterWalkOnlyRecordsThatFit) {
  // Another process keeps swapping which records fit the search (one "yes" becomes "no" and one "no"
  // "yes" in each commit: the count and the number that fit stay); this one searches, waits a little and
  // walks the answer, under a read lock or without one. A walk is refused ("search it again") or walks
  // only records that fit.
  for (const Kind& kind : KindsWhere([](const Kind& k) { return k.changesInPlace; })) {
    SCOPED_TRACE(kind.name);
    const std::string dir = Dir() + "/loop_" + std::string(kind.extension + 1);
    std::filesystem::create_directory(dir);
    const std::string path = MakeFlaggedTable(kind, dir);
    twoprocesses::Baton stop;
    const pid_t writer = Spawn([&] {
      std::mt19937 random(4);
      for (;;) {
        pollfd p{stop.fds[0], POLLIN, 0};
        if (poll(&p, 1, 0) == 1) return;
        std::unique_ptr<ZdFile> file;
        try {
          file = Open(kind, path, kReadWrite);
        } catch (const ZdException& e) {
          if (!ToldBusy(e.GetErrorMessage())) throw;
          continue;
        }
        ZdTransaction* transaction = file->BeginTransaction(true);
        std::unique_ptr<ZdFileRecord> record(file->GetNewRecord());
        int32_t yes = 0, no = 0;
        for (int tries = 0; tries < 200 && (!yes || !no); ++tries) {
          const int32_t n = 1 + static_cast<int32_t>(random() % static_cast<unsigned>(kCount));
          file->GotoRecord(n, record.get());
          if (!yes && FlagOf(*record) == "yes") yes = n;
          if (!no && FlagOf(*record) == "no") no = n;
        }
        ASSERT_TRUE(yes && no);
        for (const auto& [n, flag] : {std::pair{yes, "no"}, std::pair{no, "yes"}}) {
          file->GotoRecord(n, record.get());
          record->PutAlpha(1, flag);
          file->DataModify(n, record.get());
        }
        file->EndTransaction(transaction);
        file->Close();
        std::this_thread::sleep_for(std::chrono::microseconds(300));
      }
    });
    std::unique_ptr<ZdFile> reader = Open(kind, path, ZDIO_OPEN_READ);
    std::mt19937 random(8);
    int wrong = 0, walkedLocked = 0;
    // Searches and walks for 1.2 s, and on until a walk under the lock has walked records (or a deadline far
    // past what an idle machine needs): how the machine shares its time with the writer decides nothing.
    const auto start = std::chrono::steady_clock::now();
    const auto more = [&] {
      const auto elapsed = std::chrono::steady_clock::now() - start;
      return elapsed < std::chrono::milliseconds(1200) || (walkedLocked == 0 && elapsed < std::chrono::seconds(30));
    };
    while (more() && wrong < 5) {
      const bool locked = random() % 2;
      try {
        ZdSearchFile(reader.get(), "{Flag} = yes", 0, nullptr);
      } catch (const ZdException& e) {
        // A search reads the records without a lock: a commit that overtakes it tells it to search again.
        EXPECT_TRUE(ToldBusy(e.GetErrorMessage()) || ToldToReadAgain(e.GetErrorMessage())) << e.GetErrorMessage();
        continue;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 2000));
      try {
        if (locked) reader->Lock(ZdIOLock::READ);
        for (int32_t n = reader->GotoFirstRecord(nullptr); n != 0; n = reader->NextRecord(nullptr)) {
          const std::string flag = FlagOf(*reader->GetCurrentRecord());
          if (locked) ++walkedLocked;
          if (flag != "yes" && ++wrong < 4)
            ADD_FAILURE() << "record " << n << " (" << flag << ") walked" << (locked ? " under a lock" : "");
          if (!locked && random() % 8 == 0) std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        if (locked) reader->Unlock(ZdIOLock::READ);
      } catch (const ZdException& e) {
        if (locked && reader->GetSharedLockCount() > 0) reader->Unlock(ZdIOLock::READ);
        const std::string message = e.GetErrorMessage();
        EXPECT_TRUE(ToldToReadAgain(message) || ToldBusy(message)) << message;
      }
    }
    stop.Pass();
    ExpectChildSucceeded(writer);
    EXPECT_EQ(wrong, 0);
    // The loop walked answers: a walk under a lock that the writer's commits do not overtake is not refused.
    EXPECT_GT(walkedLocked, 0);
  }
}

// A file object of type T whose open lets another process commit once it has read the data and before it
// is done: its first record of the open is made there (ZdFile::OpenFinish makes the file's own records).
template <class T>
class CommitsDuringOpen : public T {
public:
  template <class... Args>
  explicit CommitsDuringOpen(std::function<void()> commit, Args&&... args)
      : T(std::forward<Args>(args)...), commit_(std::move(commit)) {}
  ZdFileRecord* GetNewRecord() override {
    if (commit_) std::exchange(commit_, nullptr)();
    return T::GetNewRecord();
  }

private:
  std::function<void()> commit_;
};

TEST_F(ZdKeptAcrossCommits, AnOpenOvertakenByAnotherProcesssCommitNeverWalksASelectionOverTheNewRecords) {
  // Another process commits while the reader opens the table: after the open has read the data, before it
  // ends. One "yes" becomes "no" and one "no" "yes" (the count stays), or a record is appended. The reader
  // then searches "{Flag} = yes" and walks the answer under a read lock: refused (search it again) or only
  // records that fit, checked record by record.
  struct Type {
    const char* extension;
    ZdFile* (*make)(std::function<void()> commit);
  };
  const Type types[] = {
      {".csv", [](std::function<void()> commit) -> ZdFile* {
         return new CommitsDuringOpen<CSVFile>(std::move(commit), ',', '"', nullptr, nullptr);
       }},
      {".txd", [](std::function<void()> commit) -> ZdFile* { return new CommitsDuringOpen<TXDFile>(std::move(commit)); }},
      {".cbf", [](std::function<void()> commit) -> ZdFile* { return new CommitsDuringOpen<CBFFile>(std::move(commit)); }},
  };
  for (const Type& type : types) {
    const Kind& kind = *std::find_if(AllKinds().begin(), AllKinds().end(), [&](const Kind& k) { return Is(k, type.extension); });
    for (const bool append : {false, true}) {
      SCOPED_TRACE(std::string(kind.name) + (append ? ", one record appended" : ", the count kept"));
      const std::string dir = Dir() + "/open_" + std::string(kind.extension + 1) + (append ? "a" : "s");
      std::filesystem::create_directory(dir);
      const std::string path = MakeFlaggedTable(kind, dir);
      const auto commit = [&] {
        InOtherProcess([&] {
          std::unique_ptr<ZdFile> writer = Open(kind, path, kReadWrite);
          ZdTransaction* transaction = writer->BeginTransaction(true);
          std::unique_ptr<ZdFileRecord> record(writer->GetNewRecord());
          if (append) {
            record->Clear();
            record->PutAlpha(0, "k999");
            record->PutAlpha(1, "no");
            writer->AppendRecord(transaction, record.get(), true);
          } else {
            // Record 2 is the first "yes", record 1 the first "no".
            for (const auto& [n, flag] : {std::pair{2, "no"}, std::pair{1, "yes"}}) {
              writer->GotoRecord(n, record.get());
              record->PutAlpha(1, flag);
              writer->DataModify(n, record.get());
            }
          }
          writer->EndTransaction(transaction);
          writer->Close();
        });
      };
      std::unique_ptr<ZdFile> reader(type.make(commit));
      reader->Open(path.c_str(), ZDIO_OPEN_READ, nullptr, nullptr, nullptr);
      std::vector<std::pair<int32_t, std::string>> walked;
      std::string message;
      try {
        ZdSearchFile(reader.get(), "{Flag} = yes", 0, nullptr);
        reader->Lock(ZdIOLock::READ);
        for (int32_t n = reader->GotoFirstRecord(nullptr); n != 0; n = reader->NextRecord(nullptr))
          walked.emplace_back(n, FlagOf(*reader->GetCurrentRecord()));
      } catch (const ZdException& e) {
        message = e.GetErrorMessage();
      }
      if (reader->GetSharedLockCount() > 0) reader->Unlock(ZdIOLock::READ);
      if (!message.empty()) {
        EXPECT_NE(message.find("search it again"), std::string::npos) << message;
        continue;
      }
      EXPECT_FALSE(walked.empty());
      for (const auto& [n, flag] : walked) EXPECT_EQ(flag, "yes") << "record " << n << " walked";
      // The records that fit are all walked once the table is searched again.
      ZdSearchFile(reader.get(), "{Flag} = yes", 0, nullptr);
      EXPECT_EQ(reader->GetRecordsInSelection(), kCount / 2);
    }
  }
}

TEST_F(ZdKeptAcrossCommits, ASelectionKeptAcrossAnotherProcesssCommitIsNeverNarrowedOrRestoredOverOthers) {
  // "{Flag} = yes" searched, then another process commits: one record appended, or one "yes" swapped with
  // one "no" (the count stays). The kept selection is then narrowed by a second search, or put back from a
  // checkpoint taken of it, under a read lock or without one. Each is refused (search it again) or answers
  // only records that fit the first search in the records read now, checked record by record.
  struct Change {
    const char* name;
    void (*make)(ZdFile& file, ZdTransaction* transaction);
  };
  const Change changes[] = {
      {"one record appended",
       [](ZdFile& file, ZdTransaction* transaction) {
         std::unique_ptr<ZdFileRecord> record(file.GetNewRecord());
         record->Clear();
         record->PutAlpha(0, "k999");
         record->PutAlpha(1, "no");
         file.AppendRecord(transaction, record.get(), true);
       }},
      {"the count kept",
       [](ZdFile& file, ZdTransaction* transaction) {
         for (const auto& [n, flag] : {std::pair{2, "no"}, std::pair{1, "yes"}}) {
           file.GotoRecord(n, nullptr);
           file.GetCurrentRecord()->PutAlpha(1, flag);
           file.SaveRecord(transaction, nullptr);
         }
       }},
  };
  for (const Kind& kind : KindsWhere([](const Kind& k) { return k.changesInPlace; })) {
    for (const Change& change : changes) {
      for (const bool locked : {true, false}) {
        SCOPED_TRACE(std::string(kind.name) + ", " + change.name + (locked ? ", under a read lock" : ""));
        const std::string dir = Dir() + "/narrow_" + std::string(kind.extension + 1) + "_" +
                                std::to_string(&change - changes) + (locked ? "l" : "");
        std::filesystem::create_directory(dir);
        // The narrowing search's field is indexed: its leaf reads the index, under a lock of its own.
        const std::string path = MakeFlaggedTable(kind, dir, true);
        std::unique_ptr<ZdFile> reader = Open(kind, path, ZDIO_OPEN_READ);
        try {
          ZdSearchFile(reader.get(), "{Flag} = yes", 0, nullptr);
          ASSERT_EQ(reader->GetRecordsInSelection(), kCount / 2);
          std::unique_ptr<ZdFileCheckPoint> kept(reader->GetCheckPoint());
          InOtherProcess([&] {
            std::unique_ptr<ZdFile> writer = Open(kind, path, kReadWrite);
            ZdTransaction* transaction = writer->BeginTransaction(true);
            change.make(*writer, transaction);
            writer->EndTransaction(transaction);
            writer->Close();
          });
          // The kept selection narrowed, then put back from the checkpoint and walked.
          for (const bool checkpoint : {false, true}) {
            SCOPED_TRACE(checkpoint ? "checkpoint restored" : "narrowed");
            std::vector<std::pair<int32_t, std::string>> walked;
            std::string message;
            if (locked) reader->Lock(ZdIOLock::READ);
            try {
              if (checkpoint)
                reader->RestoreCheckPoint(*kept);
              else
                ZdSearchFile(reader.get(), "{Key} >= k", 1, nullptr);
              for (int32_t n = reader->GotoFirstRecord(nullptr); n != 0; n = reader->NextRecord(nullptr))
                walked.emplace_back(n, FlagOf(*reader->GetCurrentRecord()));
            } catch (const ZdException& e) {
              message = e.GetErrorMessage();
            }
            if (locked) reader->Unlock(ZdIOLock::READ);
            if (message.empty()) {
              for (const auto& [n, flag] : walked) EXPECT_EQ(flag, "yes") << "record " << n << " does not fit";
            } else {
              // Refused: the table changed since the selection was chosen (a checkpoint may have expired, and
              // a clustered file read beside its writer tells a changed count as a change under way).
              EXPECT_TRUE(message.find("search it again") != std::string::npos ||
                          message.find("expired checkpoint") != std::string::npos ||
                          message.find("is being changed") != std::string::npos)
                  << message;
            }
          }
          // Searched again under a read lock (which reads the records afresh), the narrowing answers the
          // records that fit now, every one of them.
          reader->Lock(ZdIOLock::READ);
          std::set<int32_t> fitting;
          try {
            ZdSearchFile(reader.get(), "{Flag} = yes", 0, nullptr);
            ZdSearchFile(reader.get(), "{Key} >= k", 1, nullptr);
            for (int32_t n = reader->GotoFirstRecord(nullptr); n != 0; n = reader->NextRecord(nullptr)) {
              EXPECT_EQ(FlagOf(*reader->GetCurrentRecord()), "yes") << "record " << n;
              fitting.insert(n);
            }
          } catch (...) {
            reader->Unlock(ZdIOLock::READ);
            throw;
          }
          reader->Unlock(ZdIOLock::READ);
          EXPECT_EQ(fitting.size(), static_cast<size_t>(kCount / 2));
        } catch (const ZdException& e) {
          ADD_FAILURE() << e.GetErrorMessage() << "\n" << e.GetCallpath();
        }
      }
    }
  }
}

// A kept selection refused because another holder committed names who did, as far as this program can tell:
// another file object of this program that has the table open for writing; another process when no file
// object of this program had the table open for writing since the reader opened it (the table was made here
// before, or one of this program had a table of the same name open, removed since: the new table's data file
// may take the old one's freed inode, with the same identity where the file system keeps no time of making);
// either of them when one of this program had it open for writing meanwhile and closed it since.
TEST_F(ZdKeptAcrossCommits, ASelectionRefusedForAnotherCommitNamesWhoCommitted) {
  const auto swapFlags = [](ZdFile& writer) {
    ZdTransaction* transaction = writer.BeginTransaction(true);
    for (const auto& [n, flag] : {std::pair{2, "no"}, std::pair{1, "yes"}}) {
      writer.GotoRecord(n, nullptr);
      writer.GetCurrentRecord()->PutAlpha(1, flag);
      writer.SaveRecord(transaction, nullptr);
    }
    writer.EndTransaction(transaction);
  };
  enum class Made { kHere, kElsewhereOverOneRemovedHere };
  enum class Changer { kOpenHere, kClosedHere, kAnotherProcess };
  const struct Case {
    const char* name;
    Made made;
    Changer changer;
    const char* who;
  } cases[] = {
      {"committed by another open here", Made::kHere, Changer::kOpenHere, "another open of it in this program"},
      {"committed by another open here, closed since", Made::kHere, Changer::kClosedHere,
       "another process or another open of it in this program"},
      {"made here, committed by another process", Made::kHere, Changer::kAnotherProcess, "another process"},
      {"made by another process over a table removed here, committed by another process",
       Made::kElsewhereOverOneRemovedHere, Changer::kAnotherProcess, "another process"},
  };
  for (const Kind& kind : KindsWhere([](const Kind& k) { return k.shifts; })) {
    int tables = 0;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(kind.name) + ", " + c.name);
      const std::string dir = Dir() + "/who_" + std::string(kind.extension + 1) + std::to_string(tables++);
      std::filesystem::create_directory(dir);
      const std::string path = dir + "/flags" + kind.extension;
      MakeFlaggedTable(kind, dir);
      if (c.made == Made::kElsewhereOverOneRemovedHere) {
        Open(kind, path, kReadWrite)->Close();
        std::filesystem::remove_all(dir);
        std::filesystem::create_directory(dir);
        InOtherProcess([&] { MakeFlaggedTable(kind, dir); });
      }
      std::unique_ptr<ZdFile> reader = Open(kind, path, ZDIO_OPEN_READ);
      ZdSearchFile(reader.get(), "{Flag} = yes", 0, nullptr);
      std::unique_ptr<ZdFile> writer;
      if (c.changer == Changer::kAnotherProcess) {
        InOtherProcess([&] { swapFlags(*Open(kind, path, kReadWrite)); });
      } else {
        writer = Open(kind, path, kReadWrite);
        swapFlags(*writer);
        if (c.changer == Changer::kClosedHere) writer.reset();
      }
      reader->Lock(ZdIOLock::READ);
      const ZdRaised refused = RaisedBy([&] { ZdSearchFile(reader.get(), "{Key} >= k", 1, nullptr); });
      reader->Unlock(ZdIOLock::READ);
      EXPECT_EQ(refused.message, "The selection of \"" + path + "\" was chosen from its records before " + c.who +
                                     " changed the table: its record numbers may name other records now; search "
                                     "it again");
    }
  }
}

TEST_F(ZdKeptAcrossCommits, AReaderUnderItsReadLockBesideACommittingWriterReadsWholeRecords) {
  // Another process keeps committing, each time one "yes" made "no" and one "no" made "yes": the file keeps
  // its length while the lines between the two move by a byte. This one reads a few records from a place
  // of its seeded choosing under its read lock, again and again, and now and then opens the table anew: every
  // record read is a whole record of the table, never a refusal as damage.
  for (const Kind& kind : KindsWhere([](const Kind& k) { return k.shifts; })) {
    SCOPED_TRACE(kind.name);
    const std::string dir = Dir() + "/beside_" + std::string(kind.extension + 1);
    std::filesystem::create_directory(dir);
    const std::string path = MakeFlaggedTable(kind, dir);
    twoprocesses::Baton stop;
    const pid_t writer = Spawn([&] {
      std::mt19937 random(6);
      std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite);
      std::unique_ptr<ZdFileRecord> record(file->GetNewRecord());
      for (;;) {
        pollfd p{stop.fds[0], POLLIN, 0};
        if (poll(&p, 1, 0) == 1) break;
        ZdTransaction* transaction = file->BeginTransaction(true);
        int32_t yes = 0, no = 0;
        while (!yes || !no) {
          const int32_t n = 1 + static_cast<int32_t>(random() % static_cast<unsigned>(kCount));
          file->GotoRecord(n, nullptr);
          const std::string flag = FlagOf(*file->GetCurrentRecord());
          if (!yes && flag == "yes") yes = n;
          if (!no && flag == "no") no = n;
        }
        for (const auto& [n, flag] : {std::pair{yes, "no"}, std::pair{no, "yes"}}) {
          file->GotoRecord(n, nullptr);
          file->GetCurrentRecord()->PutAlpha(1, flag);
          file->SaveRecord(transaction, nullptr);
        }
        // Now and then a record added at the end, or the one added last removed again.
        const unsigned more = random() % 4;
        if (more == 0 && file->GetNumRecords() < kCount + 8) {
          std::unique_ptr<ZdFileRecord> added(file->GetNewRecord());
          added->Clear();
          added->PutAlpha(0, ("k" + std::to_string(100 + file->GetNumRecords())).c_str());
          added->PutAlpha(1, "no");
          file->AppendRecord(transaction, added.get(), true);
        } else if (more == 1 && file->GetNumRecords() > kCount) {
          std::unique_ptr<ZdFileRecord> removed(file->GetNewRecord());
          const int32_t last = file->GetNumRecords();
          file->InvalidateIndexFiles();
          file->DataDelete(last, removed.get());
          file->SecondaryIndexDelete(last);
        }
        file->EndTransaction(transaction);
      }
      file->Close();
    });
    std::mt19937 random(9);
    std::unique_ptr<ZdFile> reader = Open(kind, path, ZDIO_OPEN_READ);
    int refused = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    while (std::chrono::steady_clock::now() < end && refused < 3) {
      try {
        if (random() % 16 == 0) reader = Open(kind, path, ZDIO_OPEN_READ);
        reader->Lock(ZdIOLock::READ);
        const int32_t count = reader->GetNumRecords();
        const int32_t from = 1 + static_cast<int32_t>(random() % static_cast<unsigned>(count));
        const bool backwards = random() % 2;
        for (int i = 0; i < 4; ++i) {
          const int32_t n = backwards ? std::max(1, from - i) : std::min(count, from + i);
          reader->GotoRecord(n, nullptr);
          char key[16] = {};
          reader->GetCurrentRecord()->GetAlpha(0, key, sizeof key, true);
          const std::string flag = FlagOf(*reader->GetCurrentRecord());
          EXPECT_EQ(std::string(key), "k" + std::to_string(99 + n)) << "record " << n;
          EXPECT_TRUE(flag == "yes" || flag == "no") << "record " << n << ": " << flag;
        }
        reader->Unlock(ZdIOLock::READ);
      } catch (const ZdException& e) {
        ++refused;
        ADD_FAILURE() << e.GetErrorMessage();
        if (reader && reader->GetSharedLockCount() > 0) reader->Unlock(ZdIOLock::READ);
      }
    }
    stop.Pass();
    ExpectChildSucceeded(writer);
  }
}

TEST_F(ZdKeptAcrossCommits, AClusteredReadOfARecordAnotherProcessRemovedSaysTheTableChanged) {
  const Kind clustered = KindsWhere([](const Kind& k) { return Is(k, ".zdf"); }).front();
  const std::string path = MakeTable(clustered, Dir(), "fewer", {"apple", "bravo", "cherry", "echo"});
  std::unique_ptr<ZdFile> reader = Open(clustered, path, ZDIO_OPEN_READ);
  ASSERT_EQ(reader->GetNumRecords(), 4);
  InOtherProcess([&] {
    std::unique_ptr<ZdFile> writer = Open(clustered, path, kReadWrite);
    ZdTransaction* transaction = writer->BeginTransaction(true);
    std::unique_ptr<ZdFileRecord> removed(writer->GetNewRecord());
    writer->DataDelete(4, removed.get());
    writer->EndTransaction(transaction);
    writer->Close();
  });
  try {
    reader->GotoRecord(4, nullptr);
    ADD_FAILURE() << "record 4 is gone";
  } catch (const ZdException& e) {
    const std::string message = e.GetErrorMessage();
    EXPECT_NE(message.find("Record 4 is outside 1 to 3"), std::string::npos) << message;
    EXPECT_NE(message.find("the table changed"), std::string::npos) << message;
  }
}

}  // namespace
