// Copy and CreateFrom onto an existing table, Rename and DeleteFile, killed at each of their writes, flushes,
// renames and removals in turn, on every record file type: each name then opens as one whole table (the old
// one or the new one, its structure over its own data) or as no table, and once the table was opened under
// each name, nothing the killed operation made is left in the folder; a new table made under the name of a
// table whose deletion was killed holds nothing of the old one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "PADTestSupport.h"
#include "TestSupport.h"
#include "ZdBlob.h"
#include "ZdException.h"
#include "ZdKillAtWrite.h"
#include "ZdLibrary.h"
#include "ZdTableKinds.h"

namespace {

namespace fs = std::filesystem;
using tablekinds::Kind;
using tablekinds::kReadWrite;

// What a table holds, as its fields' names and its records' values read as text.
struct Content {
  std::vector<std::string> fields;
  std::vector<std::vector<std::string>> records;
  bool operator==(const Content&) const = default;
};

struct Column {
  const char* name;
  int32_t length;
};

// A table of text fields made through the library (a CSV table: its structure and lines written as a person
// would); the clustered table's first field is its key.
void MakeTable(const Kind& kind, const std::string& path, const std::vector<Column>& columns, const Content& content) {
  const std::string structure = fs::path(path).replace_extension(".zds").string();
  if (std::string(kind.extension) == ".csv") {
    std::string text = "[FileInfo]\r\nTitle=Table\r\n\r\n";
    int32_t offset = 0;
    for (size_t i = 0; i < columns.size(); ++i) {
      text += "[Field" + std::to_string(i + 1) + "]\r\nFieldName=" + columns[i].name +
              "\r\nType=A\r\nLength=" + std::to_string(columns[i].length) + "\r\nByteOffset=" +
              std::to_string(offset) + "\r\n\r\n";
      offset += columns[i].length;
    }
    testsupport::WriteFile(structure, text);
    std::string data;
    for (const auto& record : content.records) {
      for (size_t i = 0; i < record.size(); ++i) data += (i ? "," : "") + record[i];
      data += "\r\n";
    }
    testsupport::WriteFile(path, data);
    return;
  }
  auto fields = columns.size() == 1 ? MakeTestFields({{columns[0].name, 'A', columns[0].length}})
                                    : MakeTestFields({{columns[0].name, 'A', columns[0].length},
                                                      {columns[1].name, 'A', columns[1].length}});
  {
    std::unique_ptr<ZdFile> maker(kind.make());
    maker->Create(path.c_str(), *fields, std::string(kind.extension) == ".zdf" ? 1 : 0, false);
  }
  std::unique_ptr<ZdFile> file = tablekinds::Open(kind, path, kReadWrite);
  ZdTransaction* transaction = file->BeginTransaction(true);
  std::unique_ptr<ZdFileRecord> record(file->GetNewRecord());
  for (const auto& values : content.records) {
    record->Clear();
    for (size_t i = 0; i < values.size(); ++i) record->PutAlpha(static_cast<int16_t>(i), values[i].c_str());
    file->AppendRecord(transaction, record.get(), true);
  }
  file->EndTransaction(transaction);
  file->Close();
}

// The table under path read through the library, or the open's message.
struct Reading {
  std::optional<Content> content;
  std::string error;
};
Reading ReadTable(const Kind& kind, const std::string& path, int32_t flags) {
  try {
    std::unique_ptr<ZdFile> file = tablekinds::Open(kind, path, flags);
    Content content;
    for (int16_t i = 0; i < file->GetNumFields(); ++i) content.fields.emplace_back(file->FieldGetInfo(i)->GetName());
    std::unique_ptr<ZdFileRecord> record(file->GetNewRecord());
    for (int32_t n = 1; n <= file->GetNumRecords(); ++n) {
      file->GotoRecord(n, record.get());
      std::vector<std::string> values;
      for (int16_t i = 0; i < file->GetNumFields(); ++i) {
        char text[64] = {};
        record->GetAlpha(i, text, sizeof text, true);
        values.emplace_back(text);
      }
      content.records.push_back(values);
    }
    file->Close();
    return {content, ""};
  } catch (const ZdException& e) {
    return {std::nullopt, e.GetErrorMessage()};
  }
}

// The names in the folder other than the saved copy.
std::vector<std::string> FilesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Files no table of the folder names as its own: hidden ones (new files, journals, lock files) and the
// temporary files of earlier copies.
std::vector<std::string> Leftovers(const fs::path& folder) {
  std::vector<std::string> left;
  for (const std::string& name : FilesIn(folder))
    if (name[0] == '.' || name.find("zdcopy") != std::string::npos) left.push_back(name);
  return left;
}

class ZdTableSetKill : public ::testing::Test {
protected:
  void SetUp() override { ZdLibraryStartup(); }

  // The old table: one field. The new one: two fields, wider, other records, so that one's structure over
  // the other's data reads as neither.
  const std::vector<Column> oldColumns_{{"Name", 8}};
  const std::vector<Column> newColumns_{{"Code", 12}, {"Note", 6}};
  const Content old_{{"Name"}, {{"alpha"}, {"bravo"}, {"charlie"}}};
  const Content new_{{"Code", "Note"}, {{"n-one", "x"}, {"n-three", "zz"}, {"n-two", "y"}}};

  std::string Path(const Kind& kind, const std::string& base) const {
    return dir_.file(base + kind.extension);
  }

  // Runs operation killed at each of its writes, flushes, renames and removals in turn, the folder put back
  // as saved before each, and after each kill lets check look at the folder; returns the number of kill
  // points, or 0 when tracing is refused.
  int Sweep(const std::function<void()>& operation, const std::function<void(bool finished)>& check) {
    const fs::path saved = padtest::SaveFolder(dir_.path());
    for (int killAt = 1; killAt < 1000; ++killAt) {
      SCOPED_TRACE(testing::Message() << "killed at " << killAt);
      padtest::RestoreFolder(dir_.path(), saved);
      const testsupport::KilledRun run = testsupport::RunKilledAtWrite(killAt, operation);
      if (run == testsupport::KilledRun::kNotTraceable) return 0;
      if (run == testsupport::KilledRun::kFailed) return -1;
      killAt_ = killAt;
      check(run == testsupport::KilledRun::kFinished);
      if (HasFailure() || run == testsupport::KilledRun::kFinished) {
        fs::remove_all(saved);
        return killAt;
      }
    }
    ADD_FAILURE() << "the operation never finished";
    return -1;
  }

  void Empty() {
    for (const auto& entry : fs::directory_iterator(dir_.path())) fs::remove_all(entry.path());
  }

  // Killed writers leave their writes in the system's cache whatever the medium: a folder in memory lets
  // the many syncs of each run cost nothing.
  testsupport::TempDir dir_{testsupport::MemoryFolder()};
  int killAt_ = 0;
};

// Copy (structure and data) and CreateFrom onto a table of the same type: the target opens, for reading and
// then for writing, as the old table or the new one; the source is untouched; the finished operation gives
// the new one; nothing of the operation is left once the target was opened. One case for each kind and
// operation, so that the sweeps run side by side.
enum class Op { kCopy, kCreateFrom };
class ZdTableSetCopyKill : public ZdTableSetKill, public ::testing::WithParamInterface<std::pair<size_t, Op>> {};

TEST_P(ZdTableSetCopyKill, ACopyOrCreateFromOntoATableKilledAnywhereLeavesTheOldOrTheNewTable) {
  const Kind& kind = tablekinds::AllKinds()[GetParam().first];
  const Op op = GetParam().second;
  SCOPED_TRACE(std::string(kind.name) + (op == Op::kCopy ? ", Copy" : ", CreateFrom"));
  Empty();
  const std::string target = Path(kind, "t"), source = Path(kind, "s");
  MakeTable(kind, target, oldColumns_, old_);
  MakeTable(kind, source, newColumns_, new_);
  int olds = 0, news = 0;
  const int points = Sweep(
      [&] {
        std::unique_ptr<ZdFile> file(kind.make());
        if (op == Op::kCopy) {
          file->Copy(target.c_str(), source.c_str(), 0, true, true);
        } else {
          std::unique_ptr<ZdFile> from = tablekinds::Open(kind, source, ZDIO_OPEN_READ);
          file->CreateFrom(target.c_str(), *from, nullptr);
          file->Close();
        }
      },
      [&](bool finished) {
        const Reading read = ReadTable(kind, target, ZDIO_OPEN_READ);
        ASSERT_TRUE(read.content) << read.error;
        const bool isOld = *read.content == old_, isNew = *read.content == new_;
        EXPECT_TRUE(isOld || isNew) << "a table of neither: " << read.content->records.size() << " records";
        if (finished) {
          EXPECT_TRUE(isNew);
        }
        (isNew ? news : olds) += 1;
        // A gzip table opened for writing starts anew.
        if (kind.addsToOld) {
          const Reading again = ReadTable(kind, target, kReadWrite);
          EXPECT_TRUE(again.content && *again.content == *read.content) << again.error;
        }
        EXPECT_EQ(ReadTable(kind, source, ZDIO_OPEN_READ).content, std::optional<Content>(new_));
        EXPECT_EQ(Leftovers(dir_.path()), std::vector<std::string>{});
      });
  if (points == 0) GTEST_SKIP() << "this system does not let a test trace its child";
  ASSERT_GT(points, 0);
  std::printf("[ sweep    ] %s: %d kill points, %d old, %d new\n", kind.name, points, olds, news);
  EXPECT_GT(olds, 0);
  EXPECT_GT(news, 1) << "the new table before the last kill point";
}

std::vector<std::pair<size_t, Op>> EveryKindAndOp() {
  std::vector<std::pair<size_t, Op>> cases;
  for (size_t k = 0; k < tablekinds::AllKinds().size(); ++k)
    for (const Op op : {Op::kCopy, Op::kCreateFrom}) cases.emplace_back(k, op);
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryKind, ZdTableSetCopyKill, ::testing::ValuesIn(EveryKindAndOp()),
                         [](const ::testing::TestParamInfo<std::pair<size_t, Op>>& info) {
                           return tablekinds::CaseName(tablekinds::AllKinds()[info.param.first].name) +
                                  (info.param.second == Op::kCopy ? "_Copy" : "_CreateFrom");
                         });

// Rename: the table is whole under exactly one of its two names (whichever name is opened first), the other
// name holds no file of it, and nothing of the rename is left once both names were opened. One case for each
// kind, so that the sweeps run side by side (as the deletes' below).
class ZdTableSetKindKill : public ZdTableSetKill, public ::testing::WithParamInterface<size_t> {};

TEST_P(ZdTableSetKindKill, ARenameKilledAnywhereLeavesTheTableWholeUnderOneName) {
  const Kind& kind = tablekinds::AllKinds()[GetParam()];
  SCOPED_TRACE(kind.name);
  Empty();
  const std::string from = Path(kind, "t"), to = Path(kind, "moved");
  MakeTable(kind, from, newColumns_, new_);
  int moved = 0, stayed = 0;
  const int points = Sweep(
      [&] {
        std::unique_ptr<ZdFile> file(kind.make());
        file->Rename(to.c_str(), from.c_str(), nullptr);
      },
      [&](bool finished) {
        // Either name may be the first one opened after the kill.
        const bool newFirst = killAt_ % 2 == 0;
        const Reading first = ReadTable(kind, newFirst ? to : from, ZDIO_OPEN_READ);
        const Reading second = ReadTable(kind, newFirst ? from : to, ZDIO_OPEN_READ);
        const Reading& underNew = newFirst ? first : second;
        const Reading& underOld = newFirst ? second : first;
        EXPECT_NE(underNew.content.has_value(), underOld.content.has_value())
            << "under the new name: " << underNew.error << "; under the old: " << underOld.error;
        const Reading& whole = underNew.content ? underNew : underOld;
        EXPECT_EQ(whole.content, std::optional<Content>(new_));
        if (finished) {
          EXPECT_TRUE(underNew.content.has_value());
        }
        (underNew.content ? moved : stayed) += 1;
        const std::string other = underNew.content ? "t" : "moved";
        for (const std::string& name : FilesIn(dir_.path()))
          EXPECT_NE(name.rfind(other + ".", 0), 0u) << name << " is left under the other name";
        EXPECT_EQ(Leftovers(dir_.path()), std::vector<std::string>{});
      });
  if (points == 0) GTEST_SKIP() << "this system does not let a test trace its child";
  ASSERT_GT(points, 0);
  std::printf("[ sweep    ] %s: %d kill points, %d stayed, %d moved\n", kind.name, points, stayed, moved);
  EXPECT_GT(stayed, 0);
  EXPECT_GT(moved, 1);
}

// A table with a blob file (where the type keeps blobs) and a secondary index file (where it keeps them) of
// records named "old-...": one whose records, blobs and index a later table of its name must never read.
struct DeletedTable {
  const Kind& kind;
  std::string path;

  bool Blobs() const { return std::string(kind.extension) == ".txd" || Clustered(); }
  bool Clustered() const { return std::string(kind.extension) == ".zdf"; }
  bool Indexes() const { return !Clustered() && std::string(kind.extension) != ".gz"; }
  static std::string BlobOf(const std::string& name) {
    std::string text;
    while (text.size() < 200) text += "blob of " + name + "; ";
    return text;
  }

  // Makes the table's files under path (through Create, or by hand for CSV), without records.
  void Create() const {
    if (std::string(kind.extension) == ".csv") {
      testsupport::WriteFile(fs::path(path).replace_extension(".zds").string(),
                             "[FileInfo]\r\nTitle=Names\r\n\r\n"
                             "[Field1]\r\nFieldName=Name\r\nType=A\r\nLength=8\r\nByteOffset=0\r\n\r\n");
      testsupport::WriteFile(path, "");
      return;
    }
    auto fields = Blobs() ? MakeTestFields({{"Name", 'A', 8}, {"Doc", 'B', Clustered() ? 8 : 16}})
                          : MakeTestFields({{"Name", 'A', 8}});
    std::unique_ptr<ZdFile> maker(kind.make());
    maker->Create(path.c_str(), *fields, Clustered() ? 1 : 0, false);
  }
  // Adds the records of those names, each with its blob, and an index of the names.
  void Fill(const std::vector<std::string>& names) const {
    std::unique_ptr<ZdFile> file = tablekinds::Open(kind, path, kReadWrite);
    ZdTransaction* transaction = file->BeginTransaction(true);
    std::unique_ptr<ZdFileRecord> record(file->GetNewRecord());
    for (const std::string& name : names) {
      record->Clear();
      record->PutAlpha(0, name.c_str());
      if (Blobs()) {
        const std::string blob = BlobOf(name);
        record->PutBLOB(1, std::make_unique<ZdBlob>(blob.data(), static_cast<int32_t>(blob.size())));
      }
      file->AppendRecord(transaction, record.get(), true);
    }
    file->EndTransaction(transaction);
    if (Indexes()) file->AddIndex(0, 0, 0, nullptr, ZdFile::kIndexVersion, nullptr);
    file->Close();
  }
  // The records' names, each checked to read its own blob and to be found through the index; none when
  // the open is refused (error tells why).
  std::optional<std::vector<std::string>> Read(std::string& error) const {
    try {
      std::unique_ptr<ZdFile> file = tablekinds::Open(kind, path, ZDIO_OPEN_READ);
      std::vector<std::string> names;
      std::unique_ptr<ZdFileRecord> record(file->GetNewRecord());
      for (int32_t n = 1; n <= file->GetNumRecords(); ++n) {
        file->GotoRecord(n, record.get());
        char name[16] = {};
        record->GetAlpha(0, name, sizeof name, true);
        names.emplace_back(name);
        if (Blobs()) {
          ZdBlob blob;
          record->GetBLOB(1, blob);
          EXPECT_EQ(std::string(blob.GetBuffer() ? blob.GetBuffer() : "", static_cast<size_t>(blob.GetLength())),
                    BlobOf(name));
        }
      }
      file->Close();
      return names;
    } catch (const ZdException& e) {
      error = e.GetErrorMessage();
      return std::nullopt;
    }
  }
};

// DeleteFile of a table (structure and data) killed at each of its writes and removals in turn, on every
// record file type: the table opens whole, its blobs read, or is gone (refused, and no file of it is left
// once it was opened). A new table made under its name, by Create (by hand for CSV) or by CreateFrom, straight
// after the kill or after an open, holds only its own record: no file of the folder holds a byte of the old
// table's records, blobs or index, and nothing of the delete is left.
TEST_P(ZdTableSetKindKill, ADeleteKilledAnywhereLeavesTheTableWholeOrGoneAndANewTableNothingOfIt) {
  const std::vector<std::string> olds{"old-a", "old-b", "old-c"}, news{"new-a"};
  const Kind& kind = tablekinds::AllKinds()[GetParam()];
  SCOPED_TRACE(kind.name);
  Empty();
  const DeletedTable table{kind, Path(kind, "t")}, source{kind, Path(kind, "s")};
  table.Create();
  table.Fill(olds);
  source.Create();
  source.Fill(news);
  const bool csv = std::string(kind.extension) == ".csv";
  int whole = 0, gone = 0;
  const int points = Sweep(
      [&] {
        std::unique_ptr<ZdFile> file(kind.make());
        file->DeleteFile(fs::path(table.path).replace_extension().c_str(), 0, true, true);
      },
      [&](bool finished) {
        // Half the kills are met by a new table's Create (CSV: CreateFrom) at once, half by an open first.
        const bool createFirst = killAt_ % 2 == 0;
        bool made = false;
        std::string error;
        if (createFirst) {
          try {
            if (csv) {
              std::unique_ptr<ZdFile> from = tablekinds::Open(kind, source.path, ZDIO_OPEN_READ);
              std::unique_ptr<ZdFile> file(kind.make());
              file->CreateFrom(table.path.c_str(), *from, nullptr);
              file->Close();
            } else {
              table.Create();
              made = true;
              table.Fill(news);
            }
            made = true;
          } catch (const ZdException& e) {
            EXPECT_FALSE(made) << "the new table, made, refuses its records: " << e.GetErrorMessage();
            if (made) return;
            EXPECT_NE(std::string(e.GetErrorMessage()).find("already exists"), std::string::npos)
                << e.GetErrorMessage();
          }
        }
        if (!made) {
          const std::optional<std::vector<std::string>> read = table.Read(error);
          if (read) {
            EXPECT_EQ(*read, olds) << "a table of neither";
            EXPECT_FALSE(finished) << "the finished delete left the table";
            ++whole;
            return;
          }
          for (const std::string& name : FilesIn(dir_.path()))
            EXPECT_NE(name.rfind("t.", 0), 0u) << name << " is left of the table refused as " << error;
          try {
            if (!csv) {
              table.Create();
            } else {
              testsupport::WriteFile(fs::path(table.path).replace_extension(".zds").string(),
                                     testsupport::ReadFile(fs::path(source.path).replace_extension(".zds").string()));
              testsupport::WriteFile(table.path, "");
            }
            table.Fill(news);
          } catch (const ZdException& e) {
            ADD_FAILURE() << "no new table under the name of one refused as " << error << ": "
                          << e.GetErrorMessage();
            return;
          }
        }
        ++gone;
        const std::optional<std::vector<std::string>> read = table.Read(error);
        EXPECT_EQ(read, std::optional<std::vector<std::string>>(news)) << error;
        for (const std::string& name : FilesIn(dir_.path()))
          EXPECT_EQ(testsupport::ReadFile((dir_.path() / name).string()).find("old-"), std::string::npos)
              << name << " holds bytes of the deleted table";
        EXPECT_EQ(Leftovers(dir_.path()), std::vector<std::string>{});
      });
  if (points == 0) GTEST_SKIP() << "this system does not let a test trace its child";
  ASSERT_GT(points, 0);
  std::printf("[ sweep    ] %s: %d kill points, %d whole, %d gone\n", kind.name, points, whole, gone);
  EXPECT_GT(whole, 0);
  EXPECT_GT(gone, 1) << "the table gone before the last kill point";
}

INSTANTIATE_TEST_SUITE_P(EveryKind, ZdTableSetKindKill, ::testing::Range<size_t>(0, tablekinds::AllKinds().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           return tablekinds::CaseName(tablekinds::AllKinds()[info.param].name);
                         });

}  // namespace
