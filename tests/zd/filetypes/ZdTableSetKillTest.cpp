// Copy and CreateFrom onto an existing table, and Rename, killed at each of their writes, flushes, renames
// and removals in turn, on every record file type: each name then opens as one whole table (the old one or
// the new one, its structure over its own data) or as no table, and once the table was opened under each
// name, nothing the killed operation made is left in the folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PADTestSupport.h"
#include "TestSupport.h"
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
// the new one; nothing of the operation is left once the target was opened.
TEST_F(ZdTableSetKill, ACopyOrCreateFromOntoATableKilledAnywhereLeavesTheOldOrTheNewTable) {
  enum class Op { kCopy, kCreateFrom };
  for (const Kind& kind : tablekinds::AllKinds()) {
    for (const Op op : {Op::kCopy, Op::kCreateFrom}) {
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
  }
}

// Rename: the table is whole under exactly one of its two names (whichever name is opened first), the other
// name holds no file of it, and nothing of the rename is left once both names were opened.
TEST_F(ZdTableSetKill, ARenameKilledAnywhereLeavesTheTableWholeUnderOneName) {
  for (const Kind& kind : tablekinds::AllKinds()) {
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
}

}  // namespace
