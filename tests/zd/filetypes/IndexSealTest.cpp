// An index file is used only for the table, the field layout and the data it was written for, on every file
// type that keeps secondary indexes: fields moved in the structure file, an index built by a holder whose
// buffer is older than the data file, a damaged header, a transaction that failed and the temporaries of
// killed writers are all met by an index built from the records, and every search through an index equals
// a scan of the records; a data file touched or copied with its times keeps its index files.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "ZdException.h"
#include "ZdIndexedTables.h"
#include "ZdKillAtWrite.h"
#include "ZdLibrary.h"
#include "ZdTransaction.h"

namespace {

using namespace indexedtables;
using testsupport::ReadFile;
using testsupport::WriteFile;
constexpr int32_t kReadWrite = ZDIO_OPEN_READ | ZDIO_OPEN_WRITE;

// Name A(8), the primary key, Color A(6), Shape A(6) and Grams I(6), every one indexed.
const char kStructure[] =
    "[FileInfo]\r\nTitle=Pantry\r\nNumberOfFields=4\r\nRecordLength=26\r\nPrimaryKeyFields=1\r\n\r\n"
    "[Field1]\r\nFieldName=Name\r\nType=A\r\nLength=8\r\nByteOffset=0\r\nIndex=1\r\n\r\n"
    "[Field2]\r\nFieldName=Color\r\nType=A\r\nLength=6\r\nByteOffset=8\r\nIndex=1\r\n\r\n"
    "[Field3]\r\nFieldName=Shape\r\nType=A\r\nLength=6\r\nByteOffset=14\r\nIndex=1\r\n\r\n"
    "[Field4]\r\nFieldName=Grams\r\nType=I\r\nLength=6\r\nByteOffset=20\r\nIndex=1\r\n\r\n";
constexpr int16_t kName = 0;
constexpr int16_t kGrams = 3;

struct Food {
  const char* name;
  const char* color;
  const char* shape;
  int grams;
};

const std::vector<Food> kPantry = {
    {"apple", "red", "round", 150}, {"banana", "yellow", "long", 120}, {"cherry", "purple", "round", 100},
    {"damson", "red", "oval", 90},   {"elder", "black", "tiny", 120},
};

std::string Lines(const std::vector<Food>& foods) {
  std::string lines;
  for (const Food& food : foods) {
    char line[40];
    std::snprintf(line, sizeof line, "%-8s%-6s%-6s%6d\r\n", food.name, food.color, food.shape, food.grams);
    lines += line;
  }
  return lines;
}

void ExpectEverySearchEqualsScan(ZdFile& file) {
  switch (file.GetNumFields()) {
    case 4: ExpectSearchesEqualScan(file, {0, 1, 2, 3}); break;
    case 3: ExpectSearchesEqualScan(file, {0, 1, 2}); break;
    default: ADD_FAILURE() << file.GetNumFields() << " fields";
  }
}

// Record n of the file takes the color, shape and grams of food, in a transaction of its own (its name, the
// key, stays).
void Rewrite(ZdFile& file, int32_t n, const Food& food) {
  ZdTransaction* transaction = file.BeginTransaction(true);
  file.GotoRecord(n, nullptr);
  ZdFileRecord& record = *file.GetCurrentRecord();
  record.PutAlpha(1, food.color);
  record.PutAlpha(2, food.shape);
  record.PutLong(kGrams, food.grams);
  file.SaveRecord(transaction, nullptr);
  file.EndTransaction(transaction);
}

// The sections of a structure file, in order: each its header line and the lines after it.
struct Section {
  std::string header;
  std::string body;
};

std::vector<Section> Sections(const std::string& text) {
  std::vector<Section> sections;
  size_t at = 0;
  while ((at = text.find('[', at)) != std::string::npos) {
    const size_t end = text.find("\r\n", at);
    const size_t next = text.find("\r\n[", end);
    sections.push_back({text.substr(at, end - at), text.substr(end, next == std::string::npos ? std::string::npos
                                                                                              : next - end + 2)});
    at = next == std::string::npos ? text.size() : next + 2;
  }
  return sections;
}

std::string Joined(const std::vector<Section>& sections) {
  std::string text;
  for (const Section& section : sections) text += section.header + section.body;
  return text;
}

class IndexSealTest : public ::testing::Test {
protected:
  void SetUp() override { ZdLibraryStartup(); }

  std::string Folder() const { return dir_.path().string(); }

  // The table holding foods (in folder, by default the test's), searched once (its index files written) and
  // closed.
  std::string IndexedTable(const Kind& kind, const std::string& name, const std::string& folder = "") {
    const std::string path = MakeTableFrom(kind, folder.empty() ? Folder() : folder, name, kStructure, Lines(kPantry));
    std::unique_ptr<ZdFile> file = OpenTable(kind, path, ZDIO_OPEN_READ);
    ExpectEverySearchEqualsScan(*file);
    file->Close();
    for (int16_t field = 0; field < 4; ++field) EXPECT_TRUE(std::filesystem::exists(IndexFile(path, field)));
    return path;
  }

  testsupport::TempDir dir_;
};

// ------------------------------------------------------------------------------------------- the layout

// Fields swapped or removed in the structure file: each index file was written for the field that had its
// number before, and is built again for the field that has it now.
TEST_F(IndexSealTest, FieldsMovedInTheStructureFileAreSearchedThroughIndexesOfTheirOwn) {
  struct Move {
    const char* name;
    void (*apply)(std::vector<Section>& fields);
  };
  const Move moves[] = {
      {"Color and Shape swapped", [](std::vector<Section>& fields) { std::swap(fields[1].body, fields[2].body); }},
      {"Color removed",
       [](std::vector<Section>& fields) {
         for (size_t i = 1; i + 1 < fields.size(); ++i) fields[i].body = fields[i + 1].body;
         fields.pop_back();
       }},
  };
  for (const Kind& kind : Kinds()) {
    for (const Move& move : moves) Case([&] {
      const std::string table = &move == moves ? "swapped" : "removed";
      SCOPED_TRACE(std::string(kind.name) + ", " + move.name);
      // A clustered table's record image is laid out from its fields, and a CSV table's fields are its
      // columns: neither can lose one.
      if ((Is(kind, ".zdf") || Is(kind, ".csv")) && &move != moves) return;
      const std::string path = IndexedTable(kind, table);
      const std::string structure = path.substr(0, path.size() - std::strlen(kind.extension)) + ".zds";
      std::vector<Section> sections = Sections(ReadFile(structure));
      std::vector<Section> fields;
      std::vector<Section> others;
      for (const Section& section : sections)
        (section.header.rfind("[Field", 0) == 0 ? fields : others).push_back(section);
      ASSERT_EQ(fields.size(), 4u);
      // A CSV field's column is its number unless the structure names another: each keeps its own.
      if (Is(kind, ".csv"))
        for (size_t i = 0; i < fields.size(); ++i)
          if (fields[i].body.find("WhichToken=") == std::string::npos)
            fields[i].body += "WhichToken=" + std::to_string(i) + "\r\n";
      move.apply(fields);
      const std::string count = "NumberOfFields=4";
      if (const size_t at = others[0].body.find(count); at != std::string::npos)
        others[0].body.replace(at, count.size(), "NumberOfFields=" + std::to_string(fields.size()));
      others.insert(others.end(), fields.begin(), fields.end());
      WriteFile(structure, Joined(others));

      std::unique_ptr<ZdFile> file = OpenTable(kind, path, ZDIO_OPEN_READ);
      ExpectEverySearchEqualsScan(*file);
      file->Close();
    });
  }
}

// ------------------------------------------------------------------------------------------ stale holders

// A holder reads the records (its buffer fills), another program rewrites one in place (indexing off, so
// that no index file is left), and the holder then builds the indexes: they describe the records as the
// file holds them, and so do the index files every later session reads.
TEST_F(IndexSealTest, AnIndexBuiltByAHolderWhoseBufferIsOlderThanTheFileDescribesTheFile) {
  for (const Kind& kind : Kinds()) Case([&] {
    SCOPED_TRACE(kind.name);
    const std::string path = MakeTableFrom(kind, Folder(), "stale", kStructure, Lines(kPantry));
    std::unique_ptr<ZdFile> holder = OpenTable(kind, path, ZDIO_OPEN_READ);
    std::unique_ptr<ZdFileRecord> record(holder->GetNewRecord());
    for (int32_t n = 1; n <= holder->GetNumRecords(); ++n) holder->GotoRecord(n, record.get());
    {
      std::unique_ptr<ZdFile> other = OpenTable(kind, path, kReadWrite);
      other->SetIndexingState(false);
      Rewrite(*other, 1, {"apple", "green", "round", 100});
      other->Close();
    }
    holder->Refresh();
    ExpectEverySearchEqualsScan(*holder);
    holder->Close();

    std::unique_ptr<ZdFile> later = OpenTable(kind, path, ZDIO_OPEN_READ);
    ExpectEverySearchEqualsScan(*later);
    later->GotoRecord(1, nullptr);
    EXPECT_EQ(later->GetCurrentRecord()->GetLong(kGrams), 100);
  });
}

// -------------------------------------------------------------------------------------- damaged headers

// The index files of the table as it was before record 3 (cherry) took another shape and weight, each with
// one byte of its header (the index type and the version) changed: never read as indexes (they would answer
// for the records as they were), they are built again from the records and written whole, and a later
// session reads those.
TEST_F(IndexSealTest, AnIndexFileWithADamagedHeaderIsBuiltAgain) {
  for (const Kind& kind : Kinds()) Case([&] {
    SCOPED_TRACE(kind.name);
    const std::string path = IndexedTable(kind, "header");
    std::vector<std::string> before;
    for (int16_t field = 0; field < 4; ++field) before.push_back(ReadFile(IndexFile(path, field)));
    {
      std::unique_ptr<ZdFile> file = OpenTable(kind, path, kReadWrite);
      Rewrite(*file, 3, {"cherry", "purple", "oval", 90});
      file->Close();
    }
    for (size_t at = 0; at < 6; ++at) Case([&] {
      SCOPED_TRACE(std::string(kind.name) + ", byte " + std::to_string(at));
      for (int16_t field = 0; field < 4; ++field) {
        std::string bytes = before[static_cast<size_t>(field)];
        bytes[at] = static_cast<char>(bytes[at] ^ 0x41);
        WriteFile(IndexFile(path, field), bytes);
      }
      std::unique_ptr<ZdFile> file = OpenTable(kind, path, ZDIO_OPEN_READ);
      ExpectEverySearchEqualsScan(*file);
      file->Close();
      for (int16_t field = 0; field < 4; ++field)
        EXPECT_EQ(ReadFile(IndexFile(path, field)).substr(0, 6), std::string("\x03\0\0\0\xFE\x01", 6))
            << "field " << field;
      std::unique_ptr<ZdFile> later = OpenTable(kind, path, ZDIO_OPEN_READ);
      ExpectEverySearchEqualsScan(*later);
    });
  });
}

// The same damaged index files in a folder that the session reading the table may not change: they stay as
// they are, never read as indexes, and the searches build the indexes from the records. Run in a child,
// which takes the identity of a user without rights to the folder when it runs as root (root writes
// anywhere).
TEST_F(IndexSealTest, ADamagedIndexFileThatCannotBeReplacedIsNotReadButBuiltAgainInMemory) {
  for (const Kind& kind : Kinds()) Case([&] {
    SCOPED_TRACE(kind.name);
    const std::string path = IndexedTable(kind, std::string("locked_") + (kind.extension + 1));
    std::vector<std::string> before;
    for (int16_t field = 0; field < 4; ++field) before.push_back(ReadFile(IndexFile(path, field)));
    {
      std::unique_ptr<ZdFile> file = OpenTable(kind, path, kReadWrite);
      Rewrite(*file, 3, {"cherry", "purple", "oval", 90});
      file->Close();
    }
    for (size_t at = 0; at < 4; ++at) Case([&] {
      SCOPED_TRACE(std::string(kind.name) + ", byte " + std::to_string(at));
      std::vector<std::string> damaged;
      for (int16_t field = 0; field < 4; ++field) {
        std::string bytes = before[static_cast<size_t>(field)];
        bytes[at] = static_cast<char>(bytes[at] ^ 0x41);
        WriteFile(IndexFile(path, field), bytes);
        damaged.push_back(bytes);
      }
      using std::filesystem::perms;
      std::filesystem::permissions(dir_.path(), perms::owner_read | perms::owner_exec | perms::group_read |
                                                    perms::group_exec | perms::others_read | perms::others_exec);
      struct Writable {
        const std::filesystem::path& folder;
        ~Writable() { std::filesystem::permissions(folder, perms::owner_all); }
      } writable{dir_.path()};
      testsupport::RunInDyingChild([&] {
        if (geteuid() == 0) {
          ASSERT_EQ(setgid(65534), 0);
          ASSERT_EQ(setuid(65534), 0);
        }
        ASSERT_NE(access(Folder().c_str(), W_OK), 0) << "the folder can be changed";
        std::unique_ptr<ZdFile> file = OpenTable(kind, path, ZDIO_OPEN_READ);
        ExpectEverySearchEqualsScan(*file);
        file->Close();
      });
      for (int16_t field = 0; field < 4; ++field)
        EXPECT_EQ(ReadFile(IndexFile(path, field)), damaged[static_cast<size_t>(field)]) << "field " << field;
    });
  });
}

// ------------------------------------------------------------------------------------ failed transactions

// In a folder held in memory (where a mapped file's writes move no modification time), a writer with its
// indexes loaded changes records in place, removes one and adds records under a file-size limit until the
// system refuses, and closes: no index file describes what the data file does not hold, and later sessions
// search what a scan reads. Run in a child, whose limit can be lowered without harm.
TEST_F(IndexSealTest, AFailedTransactionLeavesNoIndexFileThatDescribesIt) {
  std::vector<Food> foods;
  std::vector<std::string> names(400);
  for (size_t i = 0; i < names.size(); ++i) {
    names[i] = "f" + std::to_string(1000 + i);
    const int grams = 100 + static_cast<int>(i % 11);
    foods.push_back({names[i].c_str(), i % 3 ? "red" : "blue", i % 5 ? "round" : "long", grams});
  }
  for (const Kind& kind : Kinds()) Case([&] {
    SCOPED_TRACE(kind.name);
    testsupport::TempDir memory(testsupport::MemoryFolder());
    const std::string path = MakeTableFrom(kind, memory.path().string(), "limited", kStructure, Lines(foods));
    testsupport::RunInDyingChild([&] {
      std::signal(SIGXFSZ, SIG_IGN);
      std::unique_ptr<ZdFile> file = OpenTable(kind, path, kReadWrite);
      ZdTransaction* transaction = file->BeginTransaction(true);
      ExpectEverySearchEqualsScan(*file);
      const rlim_t limit = static_cast<rlim_t>(std::filesystem::file_size(path) + 16);
      const rlimit fileSize{limit, limit};
      ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &fileSize), 0);
      bool refused = false;
      try {
        for (int32_t n = 1; n <= 20; ++n) {
          file->GotoRecord(n, nullptr);
          file->GetCurrentRecord()->PutAlpha(1, "white");
          file->GetCurrentRecord()->PutLong(kGrams, 555);
          file->SaveRecord(transaction, nullptr);
        }
        std::unique_ptr<ZdFileRecord> record(file->GetNewRecord());
        file->GotoRecord(30, record.get());
        file->DataRemove(record.get(), nullptr);
        for (int i = 0; i < 2000; ++i) {
          record->Clear();
          record->PutAlpha(kName, ("z" + std::to_string(1000 + i)).c_str());
          record->PutAlpha(1, i % 2 ? "red" : "white");
          record->PutAlpha(2, "cube");
          record->PutLong(kGrams, 100 + i % 7);
          file->AppendRecord(transaction, record.get(), true);
        }
        file->EndTransaction(transaction);
      } catch (const ZdException&) {
        refused = true;
      }
      EXPECT_TRUE(refused) << "the system took every record";
      try {
        file->Close();
      } catch (const ZdException&) {
        // The failure was reported already.
      }
    });
    for (const int32_t flags : {kReadWrite, static_cast<int32_t>(ZDIO_OPEN_READ)}) {
      std::unique_ptr<ZdFile> file = OpenTable(kind, path, flags);
      ExpectEverySearchEqualsScan(*file);
      file->Close();
    }
  });
}

// ----------------------------------------------------------------------------------- killed writers

// The temporary index files beside a table (".<table>.<field number>.~zd-XXXXXX"), and the files named
// ".<table>.<field number>.XXXXXX" as they were before.
std::vector<std::string> IndexTemporaries(const std::string& folder, const std::string& table) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("." + table + ".", 0) != 0 || name.size() < table.size() + 12) continue;
    if (name[name.size() - 7] == '.' || name.compare(name.size() - 11, 5, ".~zd-") == 0) found.push_back(name);
  }
  return found;
}

// Sessions that write the index files of a table are killed at each of their writes in turn: the next open
// removes the temporary index files they left, and keeps files of the user's that are named alike (a copy of
// an index file kept as ".<index file>.backup" too).
TEST_F(IndexSealTest, TheTemporaryIndexFilesOfKilledWritersGoAtTheNextOpen) {
  for (const Kind& kind : Kinds()) Case([&] {
    SCOPED_TRACE(kind.name);
    const std::string table = std::string("killed_") + (kind.extension + 1);
    // One index, so that the writers' kill points are few.
    std::string structure = kStructure;
    for (const char* field : {"Color", "Shape", "Grams"}) {
      const size_t at = structure.find("Index=1", structure.find(field));
      structure.erase(at, std::strlen("Index=1\r\n"));
    }
    const std::string path = MakeTableFrom(kind, Folder(), table, structure, Lines(kPantry));
    const std::vector<std::pair<std::string, std::string>> users = {
        {"." + table + ".000.ab12CD", "notes of the user"},
        {"." + table + ".003.Zz9Zz9", ""},
        {"." + table + ".000.backup", std::string("\x03\0\0\0\xFE\x01", 6) + "an index file's bytes"}};
    for (const auto& [name, bytes] : users) WriteFile(dir_.file(name), bytes);
    int leftBehind = 0;
    for (int killAt = 1;; ++killAt) {
      std::filesystem::remove(IndexFile(path, kName));
      const testsupport::KilledRun run = testsupport::RunKilledAtWrite(killAt, [&] {
        std::unique_ptr<ZdFile> file = OpenTable(kind, path, ZDIO_OPEN_READ);
        ExpectSearchesEqualScan(*file, {kName});
        file->Close();
      });
      if (run == testsupport::KilledRun::kNotTraceable) GTEST_SKIP() << "the system does not let a test trace a child";
      ASSERT_NE(run, testsupport::KilledRun::kFailed);
      if (run == testsupport::KilledRun::kFinished) break;
      leftBehind += static_cast<int>(IndexTemporaries(Folder(), table).size() - users.size());
      std::unique_ptr<ZdFile> file = OpenTable(kind, path, ZDIO_OPEN_READ);
      ExpectSearchesEqualScan(*file, {kName});
      file->Close();
      for (const auto& [name, bytes] : users)
        EXPECT_EQ(ReadFile(dir_.file(name)), bytes) << "after the kill at write " << killAt;
      EXPECT_EQ(IndexTemporaries(Folder(), table).size(), users.size()) << "after the kill at write " << killAt;
    }
    EXPECT_GT(leftBehind, 0) << "no killed writer left a temporary index file";
  });
}

// ------------------------------------------------------------------------------------ the data's content

// Index files are built again only when the records differ from those they were built for: a data file
// touched, copied over itself with its times (cp -p) or put back by a rename keeps every index file as it
// is; the files of a twin table (made alike and changed as often since, one value different) put in its
// place get every index built again. Builds are counted as the index files whose bytes changed.
TEST_F(IndexSealTest, IndexesAreBuiltAgainOnlyWhenTheRecordsDiffer) {
  namespace fs = std::filesystem;
  enum class Action { kTouch, kCopyOver, kRename };
  const struct Change {
    const char* name;
    Action action;
    bool twin;    // the files put in place are the twin's
    int rebuilt;  // of the four index files
  } cases[] = {
      {"the data file touched", Action::kTouch, false, 0},
      {"its files copied over themselves with their times", Action::kCopyOver, false, 0},
      {"its files put back by a rename with their times", Action::kRename, false, 0},
      {"the twin's files copied over with their times", Action::kCopyOver, true, 4},
      {"the twin's files put in place by a rename with their times", Action::kRename, true, 4},
  };
  // In memory where the system has it: every commit syncs its files.
  testsupport::TempDir memory(testsupport::MemoryFolder());
  for (const Kind& kind : Kinds()) Case([&] {
    for (size_t i = 0; i < std::size(cases); ++i) {
      const Change& c = cases[i];
      SCOPED_TRACE(std::string(kind.name) + ", " + c.name);
      const std::string folder = memory.path().string();
      const std::string path = IndexedTable(kind, "table" + std::to_string(i), folder);
      const std::string twin = IndexedTable(kind, "twin" + std::to_string(i), folder);
      // One change each: a clustered table counts as many changes in both.
      for (const auto& [table, grams] : {std::pair{path, 121}, std::pair{twin, 122}}) {
        std::unique_ptr<ZdFile> file = OpenTable(kind, table, kReadWrite);
        Rewrite(*file, 2, {"banana", "yellow", "long", grams});
        file->Close();
      }
      {
        std::unique_ptr<ZdFile> file = OpenTable(kind, path, ZDIO_OPEN_READ);
        ExpectEverySearchEqualsScan(*file);
      }
      std::vector<std::string> indexes;
      for (int16_t field = 0; field < 4; ++field) indexes.push_back(ReadFile(IndexFile(path, field)));

      // The files that hold the records: the data file, and a clustered table's primary index file.
      std::vector<std::string> extensions = {kind.extension};
      if (Is(kind, ".zdf")) extensions.push_back(".zdx");
      for (const std::string& extension : extensions) {
        const std::string to = path.substr(0, path.size() - std::strlen(kind.extension)) + extension;
        const std::string from = c.twin ? twin.substr(0, twin.size() - std::strlen(kind.extension)) + extension : to;
        const auto written = fs::last_write_time(from);
        if (c.action == Action::kTouch) {
          if (extension == kind.extension) fs::last_write_time(to, written + std::chrono::seconds(5));
        } else if (c.action == Action::kCopyOver) {
          WriteFile(to, ReadFile(from));
          fs::last_write_time(to, written);
        } else {
          WriteFile(to + ".new", ReadFile(from));
          fs::last_write_time(to + ".new", written);
          fs::rename(to + ".new", to);
        }
      }

      std::unique_ptr<ZdFile> file = OpenTable(kind, path, ZDIO_OPEN_READ);
      ExpectEverySearchEqualsScan(*file);
      file->Close();
      int rebuilt = 0;
      for (int16_t field = 0; field < 4; ++field)
        if (ReadFile(IndexFile(path, field)) != indexes[static_cast<size_t>(field)]) ++rebuilt;
      EXPECT_EQ(rebuilt, c.rebuilt);
    }
  });
}

}  // namespace
