// What a reader keeps across locks is checked against the commit it came from, on every file type, with the
// other side a second process: an open table whose files another process replaced (copied over, packed,
// rescrambled, deleted and made anew) reads the new records or is told that the table changed; a record kept
// from an earlier lock never reads another record's blob; a search's selection kept across a commit that
// changed which records fit is never walked over records that do not fit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "../records/ZdFixedTestRecord.h"
#include "TestSupport.h"
#include "ZdBlob.h"
#include "ZdLibrary.h"
#include "ZdSearch.h"
#include "ZdTableKinds.h"
#include "ZdTwoProcesses.h"

namespace {

using namespace tablekinds;
using twoprocesses::ExpectChildSucceeded;
using twoprocesses::Spawn;

class ZdKeptAcrossCommits : public ::testing::Test {
protected:
  void SetUp() override { ZdLibraryStartup(); }
  std::string Dir() const { return dir_.path().string(); }
  testsupport::TempDir dir_;
};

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
        // A lasting condition, told alike by every type: not as a change in progress.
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
