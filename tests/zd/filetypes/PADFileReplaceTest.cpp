// Operations that put a new set of files in place of a clustered table's (CreateFrom over an existing
// table or into a new name, PackData), killed at each of their writes, flushes, renames and removals in
// turn: the table then opens as the old one or as the new one, whole, every record found by its key and
// reading its own blob; and nothing the killed operation made is left beside it once the table was opened.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../records/ZdFixedTestRecord.h"
#include "PADFile.h"
#include "PADTestSupport.h"
#include "TestSupport.h"
#include "ZdBlob.h"
#include "ZdException.h"
#include "ZdKillAtWrite.h"
#include "ZdLibrary.h"
#include "ZdTransaction.h"

namespace {

namespace fs = std::filesystem;
using padtest::kReadWrite;
using padtest::Row;
using padtest::RowOf;
using padtest::Rows;


std::string BlobText(const std::string& key, int32_t n) {
  return "the blob of " + key + ", number " + std::to_string(n) + " of the table";
}

// KEY A(8), N I and, with blobs, DOC B(8), NOTE A(900): records of some 920 bytes, eight to a leaf, so a
// few dozen records take several leaves.
void MakeTable(const std::string& path, bool blobs, const std::vector<std::string>& keys, int32_t first) {
  auto fields = blobs ? MakeTestFields({{"KEY", 'A', 8}, {"N", 'I', 4}, {"DOC", 'B', 8}, {"NOTE", 'A', 900}})
                      : MakeTestFields({{"KEY", 'A', 8}, {"N", 'I', 4}, {"NOTE", 'A', 900}});
  PADFileClustered maker;
  maker.PackFields(*fields);
  maker.Create(path.c_str(), *fields, 1, false);
  PADFileClustered file(path.c_str(), kReadWrite);
  file.SetIndexingState(false);
  std::unique_ptr<ZdFileRecord> record(file.GetNewRecord());
  ZdTransaction* transaction = file.BeginTransaction(true);
  int32_t n = first;
  for (const std::string& key : keys) {
    record->Clear();
    record->PutAlpha(0, key.c_str());
    record->PutLong(1, n);
    if (blobs) {
      const std::string text = BlobText(key, n);
      record->PutBLOB(2, std::make_unique<ZdBlob>(text.data(), static_cast<uint32_t>(text.size())));
    }
    record->PutAlpha(blobs ? 3 : 2, ("note " + key).c_str());
    file.AppendRecord(transaction, record.get(), false);
    ++n;
  }
  file.EndTransaction(transaction);
  file.Close();
}

// The rows a table holds in key order, each also looked up by its key; the open's failure as a test
// failure (and no rows).
std::optional<Rows> ReadTable(const std::string& path, int32_t flags) {
  try {
    PADFileClustered file(path.c_str(), flags);
    bool blobs = false;
    for (int16_t i = 0; i < file.GetNumFields(); ++i) blobs = blobs || file.FieldGetInfo(i)->GetType() == 'B';
    Rows rows;
    std::unique_ptr<ZdFileRecord> record(file.GetNewRecord()), found(file.GetNewRecord());
    for (int32_t n = 1; n <= file.GetNumRecords(); ++n) {
      file.GotoRecord(n, record.get());
      rows.push_back(RowOf(*record, blobs));
      if (file.GotoRecordByPrimaryKeys(*record, found.get()) != n) {
        ADD_FAILURE() << rows.back().key << " is not found by its key";
        return std::nullopt;
      }
      if (!(RowOf(*found, blobs) == rows.back())) ADD_FAILURE() << rows.back().key << " reads otherwise by its key";
    }
    file.Close();
    return rows;
  } catch (const ZdException& e) {
    ADD_FAILURE() << "opening " << path << ": " << e.GetErrorMessage();
    return std::nullopt;
  }
}

Rows ExpectedRows(const std::vector<std::string>& keys, int32_t first, bool blobs) {
  Rows rows;
  int32_t n = first;
  for (const std::string& key : keys) {
    rows.push_back({key, n, blobs ? BlobText(key, n) : ""});
    ++n;
  }
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.key < b.key; });
  return rows;
}

std::vector<std::string> FilesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> HiddenFilesIn(const fs::path& folder) {
  std::vector<std::string> names = FilesIn(folder);
  names.erase(std::remove_if(names.begin(), names.end(), [](const std::string& n) { return n[0] != '.'; }),
              names.end());
  return names;
}

std::vector<std::string> Keys(const std::string& stem, int count) {
  std::vector<std::string> keys;
  for (int i = 0; i < count; ++i) keys.push_back(stem + std::to_string(100 + (i * 37) % 100));
  return keys;
}

// The table at source copied by CreateFrom into target.
void CopyTable(const std::string& source, const std::string& target) {
  PADFileClustered from(source.c_str(), ZDIO_OPEN_READ);
  PADFileClustered copy;
  copy.CreateFrom(target.c_str(), from, nullptr);
  copy.Close();
}

class PADFileReplace : public ::testing::Test {
protected:
  void SetUp() override { ZdLibraryStartup(); }

  // The folder's files as they are now, put back before each killed run.
  void Save() { saved_ = padtest::SaveFolder(dir_.path()); }

  // Runs operation killed at each of its writes, flushes, renames and removals in turn, and after each
  // kill lets check look at the folder; returns the number of kill points, or 0 when tracing is refused.
  template <class Operation, class Check>
  int Sweep(Operation operation, Check check) {
    for (int killAt = 1; killAt < 2000; ++killAt) {
      SCOPED_TRACE(testing::Message() << "killed at " << killAt);
      padtest::RestoreFolder(dir_.path(), saved_);
      const testsupport::KilledRun run = testsupport::RunKilledAtWrite(killAt, operation);
      if (run == testsupport::KilledRun::kNotTraceable) return 0;
      if (run == testsupport::KilledRun::kFailed) return -1;
      check(run == testsupport::KilledRun::kFinished);
      if (HasFailure() || run == testsupport::KilledRun::kFinished) {
        std::printf("[ sweep    ] %d kill points\n", killAt);
        return killAt;
      }
    }
    ADD_FAILURE() << "the operation never finished";
    return -1;
  }

  // Killed writers leave their writes in the system's cache whatever the medium: a folder in memory lets
  // the many syncs of each run cost nothing.
  testsupport::TempDir dir_{testsupport::MemoryFolder()};
  fs::path saved_;
};

TEST_F(PADFileReplace, CreateFromOverATableKilledAnywhereLeavesTheOldOrTheNewTable) {
  // The copy has another structure and no blob file, so the old blob file goes too; the copy into a new
  // name below brings a blob file of its own.
  const struct Case {
    const char* name;
    bool oldBlobs, newBlobs;
  } cases[] = {
      {"a table with blobs replaced by a plain one", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& entry : fs::directory_iterator(dir_.path())) fs::remove_all(entry.path());
    const std::string target = dir_.file("t.zdf");
    const std::string source = dir_.file("s.zdf");
    const std::vector<std::string> oldKeys = Keys("o", 12), newKeys = Keys("n", 20);
    MakeTable(target, c.oldBlobs, oldKeys, 1);
    MakeTable(source, c.newBlobs, newKeys, 500);
    Save();
    const Rows oldRows = ExpectedRows(oldKeys, 1, c.oldBlobs), newRows = ExpectedRows(newKeys, 500, c.newBlobs);
    int olds = 0, news = 0;
    const int points = Sweep(
        [&] { CopyTable(source, target); },
        [&](bool finished) {
          const std::optional<Rows> read = ReadTable(target, ZDIO_OPEN_READ);
          if (!read) return;
          EXPECT_TRUE(*read == oldRows || *read == newRows) << read->size() << " records of neither table";
          if (finished) {
            EXPECT_TRUE(*read == newRows);
          }
          (*read == newRows ? news : olds) += 1;
          EXPECT_EQ(ReadTable(target, kReadWrite), read);
          EXPECT_EQ(HiddenFilesIn(dir_.path()), std::vector<std::string>{}) << "left beside the table";
        });
    if (points == 0) GTEST_SKIP() << "this system does not let a test trace its child";
    ASSERT_GT(points, 0);
    EXPECT_GT(olds, 0);
    EXPECT_GT(news, 1) << "the new table from before the last of " << points << " kill points";
  }
}

TEST_F(PADFileReplace, CreateFromIntoANewNameKilledAnywhereLeavesNoTableOrTheNewOne) {
  const std::string target = dir_.file("c.zdf");
  const std::string source = dir_.file("s.zdf");
  const std::vector<std::string> keys = Keys("n", 20);
  MakeTable(source, true, keys, 500);
  Save();
  const std::vector<std::string> sourceOnly = FilesIn(dir_.path());
  const Rows rows = ExpectedRows(keys, 500, true);
  int none = 0, made = 0;
  const int points = Sweep(
      [&] { CopyTable(source, target); },
      [&](bool) {
        // Either no file of the table is there (its open fails, naming it) or the whole new table is.
        bool opens = true;
        try {
          PADFileClustered probe(target.c_str(), ZDIO_OPEN_READ);
        } catch (const ZdException& e) {
          opens = false;
          EXPECT_NE(std::string(e.GetErrorMessage()).find("c.zd"), std::string::npos) << e.GetErrorMessage();
        }
        if (!opens) {
          ++none;
          EXPECT_EQ(FilesIn(dir_.path()), sourceOnly) << "a part of the new table was left";
          return;
        }
        ++made;
        EXPECT_EQ(ReadTable(target, kReadWrite), rows);
        EXPECT_EQ(HiddenFilesIn(dir_.path()), std::vector<std::string>{}) << "left beside the table";
      });
  if (points == 0) GTEST_SKIP() << "this system does not let a test trace its child";
  ASSERT_GT(points, 0);
  EXPECT_GT(none, 0);
  EXPECT_GT(made, 1);
}

TEST_F(PADFileReplace, PackDataKilledAnywhereLeavesTheTableWhole) {
  const struct Case {
    const char* name;
    bool blobs;
  } cases[] = {{"a table with blobs", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& entry : fs::directory_iterator(dir_.path())) fs::remove_all(entry.path());
    const std::string path = dir_.file("p.zdf");
    // Keys in descending order leave every leaf half full, which the packing fills.
    std::vector<std::string> keys;
    for (int i = 0; i < 40; ++i) keys.push_back("k" + std::to_string(199 - i));
    MakeTable(path, c.blobs, keys, 1);
    Save();
    const Rows rows = ExpectedRows(keys, 1, c.blobs);
    const auto before = fs::file_size(path);
    bool packed = false;
    const int points = Sweep(
        [&] {
          PADFileClustered file(path.c_str(), kReadWrite);
          file.PackData(nullptr);
          file.Close();
        },
        [&](bool) {
          EXPECT_EQ(ReadTable(path, ZDIO_OPEN_READ), rows);
          EXPECT_EQ(ReadTable(path, kReadWrite), rows);
          packed = packed || fs::file_size(path) < before;
          EXPECT_EQ(HiddenFilesIn(dir_.path()), std::vector<std::string>{}) << "left beside the table";
        });
    if (points == 0) GTEST_SKIP() << "this system does not let a test trace its child";
    ASSERT_GT(points, 0);
    EXPECT_TRUE(packed);
  }
}

// CreateFrom over a table killed while its journal of renames was in place, then the table's files written
// anew by another hand before any open (a copy of the table kept elsewhere put back: in place, or written
// under another name and renamed over): the journal was not written for those files. The table opens with
// what the other hand put there, record by record, the journal is set aside (renamed, not deleted) and named
// in the repair report, and none of the killed operation's new files is left.
TEST_F(PADFileReplace, AReplacementJournalIsNeverCarriedOutOverFilesAnotherHandWrote) {
  const std::string target = dir_.file("t.zdf");
  const std::string source = dir_.file("s.zdf");
  const std::vector<std::string> oldKeys = Keys("o", 4), newKeys = Keys("n", 6), keptKeys = Keys("b", 5);
  MakeTable(target, true, oldKeys, 1);
  MakeTable(source, true, newKeys, 500);
  // The copy the other hand puts back: a table of the name made in a folder of its own.
  testsupport::TempDir keptDir{testsupport::MemoryFolder()};
  const fs::path keptFolder = keptDir.path();
  MakeTable((keptFolder / "t.zdf").string(), true, keptKeys, 900);
  const Rows keptRows = ExpectedRows(keptKeys, 900, true);
  Save();
  const std::string journal = dir_.file(".t.zdf-replace");
  auto killedAt = [&](int killAt) {
    padtest::RestoreFolder(dir_.path(), saved_);
    return testsupport::RunKilledAtWrite(killAt, [&] { CopyTable(source, target); });
  };
  // The journal is in place only over the last writes: the number of writes is found first (the least kill
  // point at which the copy finishes), then the kills are made from the last write back while they leave it.
  int low = 1, high = 1024;
  while (low < high) {
    const int middle = (low + high) / 2;
    const testsupport::KilledRun run = killedAt(middle);
    if (run == testsupport::KilledRun::kNotTraceable) GTEST_SKIP() << "this system does not let a test trace its child";
    ASSERT_NE(run, testsupport::KilledRun::kFailed);
    if (run == testsupport::KilledRun::kFinished)
      high = middle;
    else
      low = middle + 1;
  }
  int journalled = 0;
  for (int killAt = high - 1; killAt > 0; --killAt) {
    SCOPED_TRACE("killed at write " + std::to_string(killAt));
    ASSERT_EQ(killedAt(killAt), testsupport::KilledRun::kKilled);
    if (!fs::exists(journal)) {
      if (journalled > 0) break;
      continue;
    }
    const bool inPlace = journalled++ % 2 == 0;
    SCOPED_TRACE(inPlace ? "written in place" : "renamed over");
    for (const char* extension : {".zdf", ".zdx", ".zds", ".zdb"}) {
      const std::string from = (keptFolder / (std::string("t") + extension)).string();
      const std::string to = dir_.file(std::string("t") + extension);
      if (inPlace) {
        testsupport::WriteFile(to, testsupport::ReadFile(from));
      } else {
        testsupport::WriteFile(to + "~", testsupport::ReadFile(from));
        fs::rename(to + "~", to);
      }
    }
    {
      PADFileClustered file(target.c_str(), kReadWrite);
      EXPECT_NE(file.GetRepairReport().find("The journal \"" + journal + "\""), std::string::npos)
          << file.GetRepairReport();
      EXPECT_NE(file.GetRepairReport().find("set aside as \"" + journal + ".aside\""), std::string::npos)
          << file.GetRepairReport();
    }
    EXPECT_EQ(ReadTable(target, kReadWrite), keptRows);
    EXPECT_EQ(ReadTable(target, ZDIO_OPEN_READ), keptRows);
    EXPECT_EQ(HiddenFilesIn(dir_.path()), std::vector<std::string>{".t.zdf-replace.aside"}) << "left beside the table";
  }
  EXPECT_GT(journalled, 1) << "no kill left the journal in place";
}

// PackData killed once its journal was in place and before any of its renames, then one byte of its new
// index file changed: every step of the journal checks the files it names, so the journal is set aside and
// named in the repair report, and the table opens as it was before the pack, every record found by its key.
TEST_F(PADFileReplace, APackJournalIsNotCarriedOutOverAChangedNewIndex) {
  const std::string path = dir_.file("p.zdf");
  std::vector<std::string> keys;
  for (int i = 0; i < 40; ++i) keys.push_back("k" + std::to_string(199 - i));
  MakeTable(path, true, keys, 1);
  Save();
  const Rows rows = ExpectedRows(keys, 1, true);
  const std::string journal = dir_.file(".p.zdf-replace"), newIndex = dir_.file(".p.zdf-new.zdx");
  int changed = 0;
  for (int killAt = 1; killAt < 2000; ++killAt) {
    SCOPED_TRACE("killed at write " + std::to_string(killAt));
    padtest::RestoreFolder(dir_.path(), saved_);
    const testsupport::KilledRun run = testsupport::RunKilledAtWrite(killAt, [&] {
      PADFileClustered file(path.c_str(), kReadWrite);
      file.PackData(nullptr);
      file.Close();
    });
    if (run == testsupport::KilledRun::kNotTraceable) GTEST_SKIP() << "this system does not let a test trace its child";
    ASSERT_NE(run, testsupport::KilledRun::kFailed);
    if (run == testsupport::KilledRun::kFinished) break;
    // The journal in place, no rename made yet.
    if (!fs::exists(journal) || !fs::exists(newIndex) || !fs::exists(dir_.file(".p.zdf-new.zdf"))) continue;
    std::string bytes = testsupport::ReadFile(newIndex);
    ASSERT_GT(bytes.size(), 100u);
    bytes[bytes.size() - 100] = static_cast<char>(bytes[bytes.size() - 100] ^ 0x5A);
    testsupport::WriteFile(newIndex, bytes);
    ++changed;
    {
      PADFileClustered file(path.c_str(), kReadWrite);
      EXPECT_NE(file.GetRepairReport().find("set aside as \"" + journal + ".aside\""), std::string::npos)
          << file.GetRepairReport();
    }
    EXPECT_EQ(ReadTable(path, kReadWrite), rows);
    EXPECT_EQ(ReadTable(path, ZDIO_OPEN_READ), rows);
  }
  EXPECT_GT(changed, 0) << "no kill left the journal in place before its renames";
}

}  // namespace
