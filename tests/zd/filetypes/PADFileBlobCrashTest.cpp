// A clustered file with a Blob field whose writer dies: after any commit, and at any write or flush to
// disk, the reopened file's records read their own blob bytes, every blob's reference count equals the
// number of records that hold it, and a later normal session keeps it so; or the open reports the file
// as damaged.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../records/ZdFixedTestRecord.h"
#include "PADFile.h"
#include "PADTestSupport.h"
#include "TestSupport.h"
#include "ZdKillAtWrite.h"
#include "ZdBlob.h"
#include "ZdBlobFile.h"
#include "ZdException.h"
#include "ZdLibrary.h"
#include "ZdTransaction.h"

namespace {

using padtest::kReadWrite;
constexpr int16_t kKey = 0, kTag = 1, kDoc = 2;

// The blob of a tag: 1000 bytes that name it, so that any other blob's bytes differ.
std::string BlobOf(int tag) {
  std::string text;
  while (text.size() < 1000) text += "tag " + std::to_string(tag) + "; ";
  text.resize(1000);
  return text;
}

using Model = std::map<std::string, int>;  // key -> tag of the blob it holds (0: its blob field is blank)

// One change of a session; copy gives key the record (and so the very blob id) of source.
struct Change {
  enum Kind { kAdd, kDelete, kModify, kCopy } kind;
  std::string key;
  int tag = 0;
  std::string source = {};
};
using Session = std::vector<std::vector<Change>>;  // transactions of changes

void Put(ZdFileRecord& record, const std::string& key, int tag) {
  record.Clear();
  record.PutAlpha(kKey, key.c_str());
  record.PutLong(kTag, tag);
  const std::string bytes = BlobOf(tag);
  record.PutBLOB(kDoc, std::make_unique<ZdBlob>(bytes.data(), static_cast<uint32_t>(bytes.size())));
}

int32_t Find(PADFileClustered& file, ZdFileRecord& record, const std::string& key) {
  std::unique_ptr<ZdFileRecord> probe(file.GetNewRecord());
  probe->PutAlpha(kKey, key.c_str());
  return file.GotoRecordByPrimaryKeys(*probe, &record);
}

void Apply(PADFileClustered& file, const Change& change) {
  std::unique_ptr<ZdFileRecord> record(file.GetNewRecord());
  switch (change.kind) {
    case Change::kAdd:
      Put(*record, change.key, change.tag);
      file.DataAdd(record.get());
      break;
    case Change::kDelete:
      file.DataDelete(Find(file, *record, change.key), record.get());
      break;
    case Change::kModify: {
      const int32_t n = Find(file, *record, change.key);
      Put(*record, change.key, change.tag);
      file.DataModify(n, record.get());
      break;
    }
    case Change::kCopy:
      Find(file, *record, change.source);
      record->PutAlpha(kKey, change.key.c_str());
      file.DataAdd(record.get());
      break;
  }
}

// The data operations do not keep secondary indexes (the key's); they are kept off here.
void RunSession(PADFileClustered& file, const Session& session) {
  file.SetIndexingState(false);
  for (const auto& transaction : session) {
    ZdTransaction* t = file.BeginTransaction(true);
    for (const Change& change : transaction) Apply(file, change);
    file.EndTransaction(t);
  }
}

void Follow(Model& model, const Change& change) {
  if (change.kind == Change::kDelete)
    model.erase(change.key);
  else
    model[change.key] = change.kind == Change::kCopy ? model.at(change.source) : change.tag;
}

class PADFileBlobCrash : public ::testing::Test {
protected:
  void SetUp() override {
    ZdLibraryStartup();
    NewFile();
  }

  // A new empty file for the next case.
  void NewFile() {
    auto fields = MakeTestFields({{"KEY", 'A', 8}, {"TAG", 'I', 4}, {"DOC", 'B', 8}});
    PADFileClustered maker;
    maker.PackFields(*fields);
    path_ = dir_.file("docs" + std::to_string(files_++) + ".zdf");
    maker.Create(path_.c_str(), *fields, 1, false);
  }

  // What the file holds, checked: every record reads the blob of its tag, and every blob in use counts
  // exactly the records that hold it. Null when the open refuses the file as damaged.
  std::unique_ptr<Model> Check() {
    std::unique_ptr<PADFileClustered> file;
    try {
      file = std::make_unique<PADFileClustered>(path_.c_str(), kReadWrite);
    } catch (const ZdException& e) {
      EXPECT_NE(std::string(e.GetErrorMessage()).find("is damaged"), std::string::npos) << e.GetErrorMessage();
      return nullptr;
    }
    auto model = std::make_unique<Model>();
    std::map<int32_t, int32_t> references;
    std::unique_ptr<ZdFileRecord> record(file->GetNewRecord());
    for (int32_t n = 1; n <= file->GetNumRecords(); ++n) {
      file->GotoRecord(n, record.get());
      char key[16];
      record->GetAlpha(kKey, key, sizeof key, true);
      const int tag = record->GetLong(kTag);
      ZdBlob blob;
      record->GetBLOB(kDoc, blob);
      const std::string bytes(static_cast<const char*>(blob.GetBuffer()), blob.GetBufferSize());
      (*model)[key] = record->GetIsBlank(kDoc) ? 0 : tag;
      if (!record->GetIsBlank(kDoc)) {
        EXPECT_EQ(bytes, BlobOf(tag)) << "record " << key;
      }
      ++references[record->GetBLOBIndex(kDoc)];
    }
    report_ = file->GetRepairReport();
    padtest::ExpectBlobCounts(*file->GetBlobFile(), references);
    file->Close();
    return model;
  }

  // A normal session after the crash: the records change and new blobs take free ids; the file must
  // then hold exactly what the session left.
  void CheckLaterSession(Model model, int firstTag) {
    Session later(1);
    int tag = firstTag;
    bool remove = true;
    for (const auto& [key, _] : model) {
      later[0].push_back(remove ? Change{Change::kDelete, key, 0, {}} : Change{Change::kModify, key, tag++, {}});
      remove = !remove;
    }
    for (int i = 0; i < 4; ++i) later[0].push_back({Change::kAdd, "new" + std::to_string(i), tag++, {}});
    {
      PADFileClustered file(path_.c_str(), kReadWrite);
      RunSession(file, later);
      file.Close();
    }
    for (const Change& change : later[0]) Follow(model, change);
    const std::unique_ptr<Model> found = Check();
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, model);
  }

  // Runs session in a child that ends, as a crash would, once it has run; the parent waits for it.
  void RunAndDie(const Session& session) {
    padtest::InDyingWriter(path_, [&](PADFileClustered& file) { RunSession(file, session); });
  }

  // The file seeded with before, then a writer that dies inside a transaction of changes it has made
  // (never ended).
  void DieInsideATransaction(const Model& before, const std::vector<Change>& changes) {
    Seed(before);
    padtest::InDyingWriter(path_, [&](PADFileClustered& file) {
      file.SetIndexingState(false);
      file.BeginTransaction(true);
      for (const Change& change : changes) Apply(file, change);
    });
  }

  void Seed(const Model& records) {
    Session first(1);
    for (const auto& [key, tag] : records) first[0].push_back({Change::kAdd, key, tag, {}});
    PADFileClustered file(path_.c_str(), kReadWrite);
    RunSession(file, first);
    file.Close();
  }

  testsupport::TempDir dir_;
  std::string path_;
  int files_ = 0;
  std::string report_;  // what the last open of Check reported of its repair
};

// Sessions that commit and die; the committed records must read back exactly.
TEST_F(PADFileBlobCrash, ACommittedSessionSurvivesItsWriterDying) {
  struct Case {
    const char* name;
    Model before;  // closed normally
    Session session;
  };
  const std::vector<Case> cases = {
      {"a deleted record's id taken by a new blob", {{"A", 1}, {"B", 2}, {"C", 3}},
       {{{Change::kDelete, "C"}, {Change::kAdd, "D", 4}}}},
      {"a copied record sharing the blob", {{"A", 1}, {"B", 2}}, {{{Change::kCopy, "A2", 0, "A"}}}},
      {"the first session of a new file", {}, {{{Change::kAdd, "A", 1}, {Change::kAdd, "B", 2}}}},
      {"a blob changed and a copy removed", {{"A", 1}, {"B", 2}},
       {{{Change::kCopy, "A2", 0, "A"}}, {{Change::kModify, "A", 5}, {Change::kDelete, "B"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewFile();
    Seed(c.before);
    RunAndDie(c.session);
    Model expected = c.before;
    for (const auto& transaction : c.session)
      for (const Change& change : transaction) Follow(expected, change);
    const std::unique_ptr<Model> found = Check();
    ASSERT_TRUE(found) << "a committed session must not leave a damaged file";
    EXPECT_EQ(*found, expected);
    CheckLaterSession(expected, 100);
  }
}

// A writer that dies inside a transaction whose changes reached the records (the leaves are changed in
// place) but not the stored blob table: the open for writing puts the leaves back as the last commit left
// them and counts the references to each blob again, so the file opens with the committed records, each
// reading its own blob, and nothing to report.
TEST_F(PADFileBlobCrash, ADeathInsideATransactionLeavesTheRecordsAndBlobsOfTheLastCommit) {
  const Model before = {{"A", 1}, {"B", 2}, {"C", 3}};
  const struct Case {
    const char* name;
    std::vector<Change> changes;
  } cases[] = {
      {"a record deleted", {{Change::kDelete, "B"}}},
      {"a record copied", {{Change::kCopy, "A2", 0, "A"}}},
      {"a copy and the deletion of its source", {{Change::kCopy, "A2", 0, "A"}, {Change::kDelete, "A"}}},
      {"a record added with a new blob", {{Change::kAdd, "D", 4}}},
      // C holds the last blob of the table.
      {"a record given a new blob", {{Change::kModify, "C", 5}}},
      {"a new record and its copy", {{Change::kAdd, "D", 4}, {Change::kCopy, "E", 0, "D"}, {Change::kDelete, "A"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewFile();
    DieInsideATransaction(before, c.changes);
    const std::unique_ptr<Model> found = Check();
    ASSERT_TRUE(found) << "a file left inside a transaction is put back, not refused";
    EXPECT_EQ(*found, before);
    EXPECT_EQ(report_, "");
    // The next open finds nothing more to mend.
    ASSERT_TRUE(Check());
    EXPECT_EQ(report_, "");
    CheckLaterSession(before, 100);
  }
}

// A writer whose disk fills up (here: whose files may not grow past 64 KB): the write of a blob fails with
// the system's reason, the record that needed it is not stored, and a writer that then dies leaves a file
// that opens with every committed record and its blob.
TEST_F(PADFileBlobCrash, AFullDiskFailsTheBlobWithItsReasonAndCostsNoCommittedRecord) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  testsupport::RunInDyingChild([&] {
    close(fds[0]);
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{64 * 1024, RLIM_INFINITY};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    PADFileClustered* file = new PADFileClustered(path_.c_str(), kReadWrite);
    file->SetIndexingState(false);
    std::string said;
    try {
      for (int t = 0; t < 1000; ++t) {
        ZdTransaction* transaction = file->BeginTransaction(true);
        for (int i = 0; i < 3; ++i) Apply(*file, {Change::kAdd, "k" + std::to_string(100 + 3 * t + i), 3 * t + i + 1});
        file->EndTransaction(transaction);
        said += "C\n";
      }
    } catch (const ZdException& e) {
      said += std::string("E ") + e.GetErrorMessage() + "\n";
    }
    ASSERT_EQ(write(fds[1], said.data(), said.size()), static_cast<ssize_t>(said.size()));
  });
  close(fds[1]);
  const std::string said = testsupport::ReadUntilClosed(fds[0]);
  if (HasFatalFailure()) return;
  const size_t error = said.find("E ");
  ASSERT_NE(error, std::string::npos) << "the files never reached the limit";
  EXPECT_NE(said.find("File too large", error), std::string::npos) << said.substr(error);
  const int committed = static_cast<int>(std::count(said.begin(), said.begin() + static_cast<std::ptrdiff_t>(error), 'C'));
  ASSERT_GT(committed, 2);

  const std::unique_ptr<Model> found = Check();
  ASSERT_TRUE(found);
  for (int i = 0; i < 3 * committed; ++i) {
    const auto at = found->find("k" + std::to_string(100 + i));
    ASSERT_NE(at, found->end()) << "committed record " << i << " is gone";
    EXPECT_EQ(at->second, i + 1);
  }
  EXPECT_LE(found->size(), static_cast<size_t>(3 * committed + 3));
}

// The open that rebuilds such a file is itself killed, at each of its writes and flushes in turn: the next
// open still finds the file to rebuild, puts the committed records back and counts the references again,
// and never takes the rebuilt records with the old counts for a damaged file.
TEST_F(PADFileBlobCrash, ARebuildKilledBeforeItsCountsAreStoredIsDoneAgain) {
  const Model expected = {{"A", 1}, {"B", 2}, {"C", 3}};
  DieInsideATransaction(expected, {{Change::kDelete, "B"}, {Change::kModify, "C", 4}});

  // The files as the writer left them, put back before each killed rebuild.
  namespace fs = std::filesystem;
  const fs::path stem = fs::path(path_).stem();
  const fs::path saved = fs::path(path_).parent_path() / "saved";
  fs::create_directory(saved);
  auto tableFiles = [&](const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder))
      if (entry.is_regular_file() && entry.path().stem() == stem) files.push_back(entry.path());
    return files;
  };
  for (const fs::path& file : tableFiles(fs::path(path_).parent_path())) fs::copy_file(file, saved / file.filename());

  bool finished = false;
  for (int killAt = 1; !finished && killAt < 200; ++killAt) {
    SCOPED_TRACE(testing::Message() << "rebuild killed at write " << killAt);
    for (const fs::path& file : tableFiles(fs::path(path_).parent_path())) fs::remove(file);
    for (const fs::path& file : tableFiles(saved))
      fs::copy_file(file, fs::path(path_).parent_path() / file.filename());
    const testsupport::KilledRun run = testsupport::RunKilledAtWrite(killAt, [&] {
      PADFileClustered file(path_.c_str(), kReadWrite);
      file.Close();
    });
    if (run == testsupport::KilledRun::kNotTraceable) GTEST_SKIP() << "this system does not let a test trace its child";
    ASSERT_NE(run, testsupport::KilledRun::kFailed);
    finished = run == testsupport::KilledRun::kFinished;
    const std::unique_ptr<Model> found = Check();
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, expected);
  }
  EXPECT_TRUE(finished) << "the rebuild makes fewer than 200 writes";
}

// Seeded random sessions, each killed just before one of its writes or flushes to disk (a syscall the
// process makes on a file): the file holds one of the committed states (nothing of the transaction the
// writer was killed in), records reading their own blobs.
TEST_F(PADFileBlobCrash, AWriterKilledAtAnyWriteLeavesTheStateOfACommit) {
  std::mt19937 random(65);
  int damaged = 0, trials = 0;
  for (int trial = 0; trial < 10; ++trial) {
    SCOPED_TRACE(testing::Message() << "trial " << trial);
    NewFile();
    Model model;
    int tag = 1;
    for (int i = 0; i < 8; ++i) model["k" + std::to_string(i)] = tag++;
    Seed(model);

    // Three transactions of adds, deletes, changes and copies, drawn against the model.
    std::vector<Model> states = {model};
    Session session(3);
    int next = 100;
    for (auto& transaction : session) {
      for (int i = 0; i < 4; ++i) {
        std::vector<std::string> keys;
        for (const auto& [key, _] : model) keys.push_back(key);
        const std::string some = keys.empty() ? "" : keys[random() % keys.size()];
        Change change{Change::kAdd, "n" + std::to_string(next++), tag++, {}};
        switch (keys.empty() ? 0 : random() % 4) {
          case 1: change = {Change::kDelete, some, 0, {}}; break;
          case 2: change = {Change::kModify, some, tag++, {}}; break;
          case 3: change = {Change::kCopy, "c" + std::to_string(next++), 0, some}; break;
          default: break;
        }
        Follow(model, change);
        transaction.push_back(change);
      }
      states.push_back(model);
    }

    const int killAt = 1 + static_cast<int>(random() % 44);  // a session makes some 45 writes
    const testsupport::KilledRun run = testsupport::RunKilledAtWrite(killAt, [&] {
      auto* file = new PADFileClustered(path_.c_str(), kReadWrite);
      RunSession(*file, session);
      file->Close();
    });
    if (run == testsupport::KilledRun::kNotTraceable) GTEST_SKIP() << "this system does not let a test trace its child";
    ASSERT_NE(run, testsupport::KilledRun::kFailed);

    const std::unique_ptr<Model> found = Check();
    ++trials;
    if (!found) {
      ++damaged;
      continue;
    }
    bool known = false;
    for (const Model& state : states) known = known || *found == state;
    EXPECT_TRUE(known) << "the file holds " << found->size() << " records of no committed state";
    CheckLaterSession(*found, 1000);
    if (HasFailure()) break;
  }
  // A killed writer never leaves a file that has to be refused.
  EXPECT_EQ(damaged, 0) << "of " << trials;
}

}  // namespace
