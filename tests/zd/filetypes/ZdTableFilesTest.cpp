// A table is the set of its files: a writer killed inside a change leaves a journal beside the data file (the
// shift journal of CSV, fixed-width and compressed binary files, the undo file of a clustered one), and the
// library's DeleteFile, Copy and Rename take it with the table; a copy of the table's folder carries it with
// the data file it names. A journal is trusted only for the file it was written for (never for a new file that
// got the old name, or the old inode) and a damaged one is refused, naming it, and never applied. A copy into
// another file type never writes over the structure file of its source or of another table.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "ZdBTreeIndex.h"
#include "ZdException.h"
#include "ZdFileTypeSupport.h"
#include "ZdKillAtWrite.h"
#include "ZdLibrary.h"
#include "ZdRaised.h"
#include "ZdStream.h"
#include "ZdTableKinds.h"

namespace {

using namespace tablekinds;
using testsupport::ReadFile;
using testsupport::WriteFile;
namespace fs = std::filesystem;

const Names kBefore = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot"};

// count names: stem followed by 100, 101, ...
Names ManyNames(const std::string& stem, int count) {
  Names names;
  for (int i = 0; i < count; ++i) names.push_back(stem + std::to_string(100 + i));
  return names;
}

bool IsClustered(const Kind& kind) { return std::string(kind.extension) == ".zdf"; }

// The journal a killed writer leaves beside a table of the kind.
std::string JournalOf(const Kind& kind, const std::string& path) {
  if (IsClustered(kind)) return ZdBTreeIndex::UndoFileNameOf(path.substr(0, path.size() - 4).append(".zdx").c_str());
  return ZdShiftJournalName(path.c_str());
}

std::string TableOf(const Kind& kind, const std::string& path) {
  return path.substr(0, path.size() - std::strlen(kind.extension));
}

class ZdTableFiles : public ::testing::Test {
protected:
  void SetUp() override { ZdLibraryStartup(); }

  // A folder of its own for a case.
  std::string Folder(const std::string& name) {
    const fs::path folder = dir_.path() / name;
    fs::create_directories(folder);
    return folder.string();
  }
  // A folder, made when missing.
  static std::string Made(const std::string& folder) {
    fs::create_directories(folder);
    return folder;
  }

  // A table of the kind holding names, named base in folder, left as a writer killed inside a change leaves
  // it: a change that moves the rest of the file (record 1 deleted) stopped after it had changed the data
  // file, its journal whole; for a clustered table, a transaction that added "zulu" and never ended. Returns
  // the data file's path; empty when this system lets no test trace its child (notTraceable_ is set) or
  // the kills went wrong (a test failure).
  std::string LeaveHalfChanged(const Kind& kind, const std::string& folder, const std::string& base,
                               const Names& names) {
    if (IsClustered(kind)) {
      const std::string path = MakeTable(kind, folder, base, names);
      testsupport::RunInDyingChild([&] {
        std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite);
        ZdTransaction* transaction = file->BeginTransaction(true);
        AppendNames(*file, transaction, {"zulu"});
        file.release();  // the writer dies with the file open
      });
      EXPECT_TRUE(fs::exists(JournalOf(kind, path)));
      return path;
    }
    // The kill point found for the kind first serves its later tables.
    int& first = firstKill_[kind.extension];
    for (int killAt = std::max(first, 1); killAt < 100; ++killAt) {
      const std::string path = MakeTable(kind, folder, base, names);
      const std::string before = ReadFile(path);
      const testsupport::KilledRun run = testsupport::RunKilledAtWrite(killAt, [&] {
        std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite);
        ZdTransaction* transaction = file->BeginTransaction(true);
        std::unique_ptr<ZdFileRecord> record(file->GetNewRecord());
        file->DataDelete(1, record.get());
        file->EndTransaction(transaction);
      });
      if (run == testsupport::KilledRun::kNotTraceable) {
        notTraceable_ = true;
        return "";
      }
      EXPECT_EQ(run, testsupport::KilledRun::kKilled) << "no kill left a change midway";
      if (run != testsupport::KilledRun::kKilled) return "";
      // The change's own journal is the one these tests judge: the transaction's undo journal (which would
      // undo the same deletion) goes.
      fs::remove(ZdUndoJournalName(path.c_str()));
      // A whole journal (a reader refuses the table) beside a data file the change has touched.
      if (RaisedBy([&] { Open(kind, path, ZDIO_OPEN_READ); }).raised && ReadFile(path) != before) {
        first = killAt;
        return path;
      }
      std::unique_ptr<ZdFile> maker(kind.make());
      maker->DeleteFile(TableOf(kind, path).c_str(), 0, true, true);
    }
    ADD_FAILURE() << "no kill left the data file changed beside a whole journal";
    return "";
  }

  testsupport::TempDir dir_;
  bool notTraceable_ = false;
  std::map<std::string, int> firstKill_;
};

// ------------------------------------------------------------------------------ a new table under the name

// The table was deleted (by the library, or by hand) while a killed writer's journal lay beside it, and a new
// table of two records made under its name (at once, on the same file system: the new data file mostly gets
// the old one's inode, told apart by its time of making). The new table reads its own two records, for a
// writer and for a reader, and the old journal is gone: removed with the table, or, beside a data file
// written by hand, set aside and named in the repair report.
TEST_F(ZdTableFiles, ANewTableUnderTheNameOfADeletedOneReadsOnlyItsOwnRecords) {
  struct Way {
    const char* name;
    bool byHand;
  };
  const Way ways[] = {{"deleted by DeleteFile, made anew", false}, {"data file removed and written by hand", true}};
  const Names fresh = {"one", "two"};
  for (const Kind& kind : AllKinds()) {
    if (!kind.shifts && !IsClustered(kind)) continue;
    for (const Way& way : ways) {
      if (way.byHand && IsClustered(kind)) continue;  // two files, not written by hand
      SCOPED_TRACE(std::string(kind.name) + ", " + way.name);
      const std::string folder = Folder(std::string(kind.extension + 1) + (way.byHand ? "-hand" : "-lib"));
      const std::string path = LeaveHalfChanged(kind, folder, "t", ManyNames("old", 40));
      if (path.empty()) {
        if (notTraceable_) GTEST_SKIP() << "this system does not let a test trace its child";
        continue;
      }
      const std::string journal = JournalOf(kind, path);
      ASSERT_TRUE(fs::exists(journal));
      struct stat old {};
      ::stat(path.c_str(), &old);

      // The new table's data file, made in a folder of its own through the library.
      const std::string made = MakeTable(kind, Made(folder + "-made"), "t", fresh);
      if (way.byHand) {
        fs::remove(path);
        WriteFile(path, ReadFile(made));
      } else {
        std::unique_ptr<ZdFile> deleter(kind.make());
        deleter->DeleteFile(TableOf(kind, path).c_str(), 0, true, true);
        EXPECT_FALSE(fs::exists(journal)) << "DeleteFile leaves the journal";
        EXPECT_EQ(MakeTable(kind, folder, "t", fresh), path);
      }
      struct stat now {};
      ::stat(path.c_str(), &now);
      if (now.st_ino != old.st_ino)
        std::printf("[ note     ] %s, %s: the new data file got another inode\n", kind.name, way.name);

      // A shift journal left beside a data file written by hand under its name is not that file's.
      if (way.byHand && kind.shifts) {
        const ZdRaised opened = RaisedBy([&] {
          std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite);
          EXPECT_EQ(ReadNames(*file), fresh);
          EXPECT_NE(RepairReportOf(*file).find("\"" + journal + "\""), std::string::npos) << RepairReportOf(*file);
        });
        EXPECT_FALSE(opened.raised) << opened.message;
        EXPECT_TRUE(fs::exists(journal + ".aside"));
      }
      const ZdRaised e = RaisedBy([&] {
        EXPECT_EQ(ReadNames(*Open(kind, path, ZDIO_OPEN_READ)), fresh);
        EXPECT_EQ(ReadNames(*Open(kind, path, kReadWrite)), fresh);
      });
      EXPECT_FALSE(e.raised) << e.message;
      EXPECT_FALSE(fs::exists(journal));
    }
  }
}

// ----------------------------------------------------------------------------------- copies and renames

// A table left half changed by a killed writer is copied, renamed, or its folder copied, before anything
// opens it. The copy (the renamed table) opens and walks as the table was before the change, every record
// once, and the source still opens right.
TEST_F(ZdTableFiles, ACopyOrRenameOfAHalfChangedTableHoldsEveryRecordOnce) {
  enum class Op { kCopy, kRename, kFolderCopy };
  const struct {
    const char* name;
    Op op;
  } ops[] = {{"Copy", Op::kCopy}, {"Rename", Op::kRename}, {"a copy of the folder", Op::kFolderCopy}};
  for (const Kind& kind : AllKinds()) {
    if (!kind.shifts && !IsClustered(kind)) continue;
    for (const auto& op : ops) {
      // A clustered table's undo file is settled by the library's operations; what an open of a folder's
      // copy makes of it is the undo file's own concern.
      if (op.op == Op::kFolderCopy && IsClustered(kind)) continue;
      SCOPED_TRACE(std::string(kind.name) + ", " + op.name);
      const std::string folder =
          Folder(std::string(kind.extension + 1) + "-" + std::to_string(static_cast<int>(op.op)));
      const std::string path = LeaveHalfChanged(kind, folder, "t", kBefore);
      if (path.empty()) {
        if (notTraceable_) GTEST_SKIP() << "this system does not let a test trace its child";
        continue;
      }
      const std::string table = TableOf(kind, path);
      std::string copy;
      std::unique_ptr<ZdFile> operations(kind.make());
      switch (op.op) {
        case Op::kCopy:
          copy = folder + "/copy" + kind.extension;
          operations->Copy(copy.c_str(), path.c_str(), 0, true, true);
          break;
        case Op::kRename:
          copy = folder + "/renamed" + kind.extension;
          operations->Rename(TableOf(kind, copy).c_str(), table.c_str(), nullptr);
          EXPECT_FALSE(fs::exists(path));
          EXPECT_FALSE(fs::exists(JournalOf(kind, path)));
          break;
        case Op::kFolderCopy:
          fs::copy(folder, folder + "-copy", fs::copy_options::recursive);
          copy = folder + "-copy/" + fs::path(path).filename().string();
          break;
      }
      EXPECT_EQ(ReadNames(*Open(kind, copy, kReadWrite)), kBefore);
      EXPECT_FALSE(fs::exists(JournalOf(kind, copy)));
      EXPECT_EQ(ReadNames(*Open(kind, copy, ZDIO_OPEN_READ)), kBefore);
      if (op.op != Op::kRename) {
        EXPECT_EQ(ReadNames(*Open(kind, path, kReadWrite)), kBefore);
      }
    }
  }
}

// Copy onto an existing table: the copy replaces its data file, and the target's own journal, which
// describes the data file replaced, goes with it instead of being applied to the copy.
TEST_F(ZdTableFiles, ACopyOntoATableDropsTheTargetsJournal) {
  for (const Kind& kind : AllKinds()) {
    if (!kind.shifts && !IsClustered(kind)) continue;
    SCOPED_TRACE(kind.name);
    const std::string folder = Folder(std::string("onto-") + (kind.extension + 1));
    const std::string target = LeaveHalfChanged(kind, folder, "target", ManyNames("old", 6));
    if (target.empty()) {
      if (notTraceable_) GTEST_SKIP() << "this system does not let a test trace its child";
      continue;
    }
    const std::string source = MakeTable(kind, folder, "source", kBefore);
    std::unique_ptr<ZdFile> operations(kind.make());
    operations->Copy(target.c_str(), source.c_str(), 0, true, true);
    EXPECT_FALSE(fs::exists(JournalOf(kind, target)));
    EXPECT_EQ(ReadNames(*Open(kind, target, kReadWrite)), kBefore);
  }
}

// ------------------------------------------------------------------------------------------ damaged journals

// A killed writer's whole journal, damaged afterwards: the table is refused, by a writer and a reader, with a
// message that names the journal; nothing of it is applied and the journal stays for the user to judge. A
// journal cut short after its head (its writer stopped while writing it, before the data file changed) is
// removed, and the table opens as it stands; one cut inside its head was damaged since, and is refused.
TEST_F(ZdTableFiles, ADamagedJournalIsRefusedNamingItAndNeverApplied) {
  struct Damage {
    const char* name;
    std::function<void(std::string&)> apply;
    bool refused;
  };
  // The journal: a head of 104 bytes (its mark, then the change's offset from byte 8, ...), the data file's
  // name, the saved bytes, the bytes written at the offset (none for a deletion), the check sum of name and
  // bytes (4 bytes) and the closing mark (8 bytes).
  auto flip = [](std::string& bytes, size_t at, char bits) { bytes[at] = static_cast<char>(bytes[at] ^ bits); };
  const Damage damages[] = {
      {"the last saved byte flipped", [&](std::string& j) { flip(j, j.size() - 13, 0x20); }, true},
      {"a byte of the data file's name flipped", [&](std::string& j) { flip(j, 105, 0x01); }, true},
      {"a byte of the change's offset flipped", [&](std::string& j) { flip(j, 8, 0x04); }, true},
      {"the mark at its start flipped", [&](std::string& j) { flip(j, 0, 0x40); }, true},
      {"the closing mark flipped", [&](std::string& j) { flip(j, j.size() - 1, 0x40); }, true},
      {"a byte more than its head says", [](std::string& j) { j += 'x'; }, true},
      // A writer's first write to its journal holds the whole head: a journal cut inside it was damaged since.
      {"cut inside its head", [](std::string& j) { j.resize(50); }, true},
      {"cut short", [](std::string& j) { j.resize(104 + (j.size() - 104) / 2); }, false},
  };
  for (const Kind& kind : KindsWhere([](const Kind& k) { return k.shifts; })) {
    SCOPED_TRACE(kind.name);
    const std::string folder = Folder(std::string("damaged-") + (kind.extension + 1));
    const std::string path = LeaveHalfChanged(kind, folder, "t", kBefore);
    if (path.empty()) {
      if (notTraceable_) GTEST_SKIP() << "this system does not let a test trace its child";
      continue;
    }
    const std::string journal = ZdShiftJournalName(path.c_str());
    const std::string halfChanged = ReadFile(path);
    const std::string whole = ReadFile(journal);
    // As it was before the change, for the journal cut short.
    const std::string before = ReadFile(MakeTable(kind, Folder(std::string("as-before-") + (kind.extension + 1)), "t",
                                                  kBefore));
    for (const Damage& damage : damages) {
      SCOPED_TRACE(damage.name);
      std::string bytes = whole;
      damage.apply(bytes);
      WriteFile(journal, bytes);
      WriteFile(path, damage.refused ? halfChanged : before);
      if (!damage.refused) {
        EXPECT_EQ(ReadNames(*Open(kind, path, ZDIO_OPEN_READ)), kBefore);
        EXPECT_FALSE(fs::exists(journal));
        continue;
      }
      for (const int32_t flags : {kReadWrite, static_cast<int32_t>(ZDIO_OPEN_READ)}) {
        const ZdRaised e = RaisedBy([&] { Open(kind, path, flags); });
        EXPECT_NE(e.message.find("the journal \"" + journal + "\" of a change that a writer stopped in is damaged"),
                  std::string::npos)
            << e.message;
        EXPECT_NE(e.message.find(path + " may be half changed"), std::string::npos) << e.message;
        EXPECT_EQ(ReadFile(path), halfChanged);
        EXPECT_EQ(ReadFile(journal), bytes);
      }
      // Nor does a copy carry it: the copy is refused in the same words.
      std::unique_ptr<ZdFile> operations(kind.make());
      const std::string copy = folder + "/copy" + kind.extension;
      const ZdRaised copied = RaisedBy([&] { operations->Copy(copy.c_str(), path.c_str(), 0, true, true); });
      EXPECT_NE(copied.message.find("is damaged"), std::string::npos) << copied.message;
      EXPECT_FALSE(fs::exists(copy));
    }
  }
}

// Journals written by earlier versions of the library, beside the data file their killed writer left. The
// version before (the mark "ZdShift2": check sums, but not the bytes the change writes at its offset) is
// still put back by a writer's open, the bytes it does not keep taken unread. The first version ("ZdShift1":
// no check sums, no growth) cannot tell its writer's file from another, nor a torn file from a whole one:
// the table is refused naming it, and nothing is changed.
TEST_F(ZdTableFiles, JournalsOfEarlierFormatsArePutBackOrSetAside) {
  for (const Kind& kind : KindsWhere([](const Kind& k) { return k.shifts; })) {
    SCOPED_TRACE(kind.name);
    const std::string folder = Folder(std::string("earlier-") + (kind.extension + 1));
    const std::string path = LeaveHalfChanged(kind, folder, "t", kBefore);
    if (path.empty()) {
      if (notTraceable_) GTEST_SKIP() << "this system does not let a test trace its child";
      continue;
    }
    const std::string journal = ZdShiftJournalName(path.c_str());
    // The journal's fields (of a deletion: no bytes written at the offset), under the earlier formats' heads.
    const std::string now = ReadFile(journal);
    const std::string data = ReadFile(path);
    const auto* bytes = reinterpret_cast<const unsigned char*>(now.data());
    const uint64_t offset = ZdLoadLE64(bytes + 8);
    const uint64_t length = ZdLoadLE64(bytes + 16);
    const uint64_t growth = ZdLoadLE64(bytes + 24);
    ASSERT_EQ(ZdLoadLE64(bytes + 32), 0u) << "a deletion writes nothing at its offset";
    // This version's head: 104 bytes, the name's length at byte 60.
    const uint32_t nameLength = ZdLoadLE32(bytes + 60);
    const std::string name = now.substr(104, nameLength);
    const std::string saved = now.substr(104 + nameLength, length - offset);
    const uint64_t anchor = std::min<uint64_t>(offset, 4096);
    const std::string anchored = data.substr(offset - anchor, anchor);
    auto crc = [](const std::string& text) {
      return static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(text.data()),
                                         static_cast<uInt>(text.size())));
    };
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);

    std::string second(72, '\0');
    {
      auto* head = reinterpret_cast<unsigned char*>(second.data());
      std::memcpy(head, "ZdShift2", 8);
      ZdStoreLE64(head + 8, offset);
      ZdStoreLE64(head + 16, length);
      ZdStoreLE64(head + 24, growth);
      ZdStoreLE64(head + 32, static_cast<uint64_t>(status.st_dev));
      ZdStoreLE64(head + 40, static_cast<uint64_t>(status.st_ino));
      ZdStoreLE32(head + 56, static_cast<uint32_t>(anchor));
      ZdStoreLE32(head + 60, crc(anchored));
      ZdStoreLE32(head + 64, nameLength);
      ZdStoreLE32(head + 68, crc(second.substr(0, 68)));
      second += name + saved;
      std::string tail(4, '\0');
      ZdStoreLE32(reinterpret_cast<unsigned char*>(tail.data()), crc(name + saved));
      second += tail + "ZdShift2";
    }
    // The version before ("ZdShift4"): this version's head up to its flags, no identities; the rest alike.
    std::string fourth = "ZdShift4" + now.substr(8, 60);
    {
      std::string sum(4, '\0');
      ZdStoreLE32(reinterpret_cast<unsigned char*>(sum.data()), crc(fourth));
      fourth += sum + now.substr(104, now.size() - 104 - 8) + "ZdShift4";
    }
    std::string first(48, '\0');
    {
      auto* head = reinterpret_cast<unsigned char*>(first.data());
      std::memcpy(head, "ZdShift1", 8);
      ZdStoreLE64(head + 8, offset);
      ZdStoreLE64(head + 16, length);
      ZdStoreLE64(head + 24, static_cast<uint64_t>(status.st_dev));
      ZdStoreLE64(head + 32, static_cast<uint64_t>(status.st_ino));
      ZdStoreLE64(head + 40, anchor);
      first += anchored + saved + "ZdShift1";
    }

    const struct Case {
      const char* name;
      const std::string& journal;
      bool putBack;
    } cases[] = {{"the version before", fourth, true}, {"an earlier version", second, true},
                 {"the first version", first, false}};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      fs::remove(journal + ".aside");
      WriteFile(path, data);
      WriteFile(journal, c.journal);
      if (c.putBack) {
        std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite);
        EXPECT_EQ(ReadNames(*file), kBefore);
        EXPECT_EQ(RepairReportOf(*file), "");
        EXPECT_FALSE(fs::exists(journal));
        continue;
      }
      const ZdRaised e = RaisedBy([&] { Open(kind, path, kReadWrite); });
      EXPECT_NE(e.message.find("may be half changed: the journal \"" + journal + "\""), std::string::npos) << e.message;
      EXPECT_EQ(ReadFile(path), data) << "a journal refused changes nothing";
      EXPECT_EQ(ReadFile(journal), c.journal);
      EXPECT_FALSE(fs::exists(journal + ".aside"));
    }
  }
}

// A journal whose head names lengths no file has (near 2^63), its check sums made to match: the head is
// damaged, and the table is refused naming the journal, without arithmetic that overflows on the way. One of
// the first version (no check sums, no growth) is refused unread, naming it.
TEST_F(ZdTableFiles, AJournalHeadOfImpossibleLengthsIsRefusedAsDamaged) {
  constexpr int64_t kNearMax = INT64_MAX - 8;
  auto crc = [](const std::string& text) {
    return static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(text.data()),
                                       static_cast<uInt>(text.size())));
  };
  // A whole journal of the version's format with the given head fields, naming name, with no saved bytes.
  auto journalOf = [&](int version, const std::string& name, int64_t offset, int64_t length, int64_t growth) {
    const std::string mark = "ZdShift" + std::to_string(version);
    if (version == 1) {
      std::string head(48, '\0');
      std::memcpy(head.data(), mark.data(), 8);
      ZdStoreLE64(reinterpret_cast<unsigned char*>(head.data()) + 8, static_cast<uint64_t>(offset));
      ZdStoreLE64(reinterpret_cast<unsigned char*>(head.data()) + 16, static_cast<uint64_t>(length));
      return head + mark;
    }
    std::string head(version == 2 ? 72 : 52, '\0');
    auto* p = reinterpret_cast<unsigned char*>(head.data());
    std::memcpy(p, mark.data(), 8);
    ZdStoreLE64(p + 8, static_cast<uint64_t>(offset));
    ZdStoreLE64(p + 16, static_cast<uint64_t>(length));
    ZdStoreLE64(p + 24, static_cast<uint64_t>(growth));
    ZdStoreLE32(p + (version == 2 ? 64 : 44), static_cast<uint32_t>(name.size()));
    ZdStoreLE32(p + head.size() - 4, crc(head.substr(0, head.size() - 4)));
    std::string tail(4, '\0');
    ZdStoreLE32(reinterpret_cast<unsigned char*>(tail.data()), crc(name));
    return head + name + tail + mark;
  };
  const struct Case {
    const char* name;
    int version;
    int64_t offset, length, growth;
  } cases[] = {
      {"a length near 2^63, shrinking to nothing", 3, 0, kNearMax, -kNearMax},
      {"an offset and length near 2^63", 3, kNearMax, kNearMax, 0},
      {"a growth near -2^63", 3, 0, 10, INT64_MIN + 1},
      {"the version before: a length near 2^63, shrinking to half of it", 2, 0, kNearMax, INT64_MAX / 2 - kNearMax},
      {"the version before: an offset and length near 2^63", 2, kNearMax, kNearMax, 0},
      {"the first version: a length near 2^63", 1, 0, kNearMax, 0},
  };
  for (const Kind& kind : KindsWhere([](const Kind& k) { return k.shifts; })) {
    const std::string path = MakeTable(kind, Folder(std::string("impossible-") + (kind.extension + 1)), "t", kBefore);
    const std::string data = ReadFile(path);
    const std::string journal = ZdShiftJournalName(path.c_str());
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(kind.name) + ": " + c.name);
      const std::string bytes = journalOf(c.version, fs::path(path).filename().string(), c.offset, c.length, c.growth);
      WriteFile(journal, bytes);
      std::string report;
      const ZdRaised e = RaisedBy([&] { report = RepairReportOf(*Open(kind, path, kReadWrite)); });
      EXPECT_EQ(ReadFile(path), data);
      EXPECT_NE(e.message.find("the journal \"" + journal + "\" of a change that a writer stopped in " +
                               (c.version == 1 ? "was written for this file" : "is damaged")),
                std::string::npos)
          << e.message;
      EXPECT_EQ(ReadFile(journal), bytes);
    }
    fs::remove(journal);
  }
}

// ------------------------------------------------------------------------------ a copy into another type

// A fixed-width a.txd copied into another type in the same folder would get a.zds, the source's own
// structure file, as its structure: the copy is refused before anything is written, and a.txd still reads
// apple|12. The same for a structure file that names another table's data file.
TEST_F(ZdTableFiles, ACopyNeverWritesOverTheStructureFileOfItsSourceOrOfAnotherTable) {
  const std::string folder = Folder("shared");
  const std::string source = folder + "/a.txd";
  {
    auto fields = MakeTestFields({{"Name", 'A', 8}, {"Grams", 'I', 4}});
    TXDFile().Create(source.c_str(), *fields, 0, false);
    TXDFile file(source.c_str(), kReadWrite);
    ZdTransaction* transaction = file.BeginTransaction(true);
    std::unique_ptr<ZdFileRecord> record(file.GetNewRecord());
    record->Clear();
    record->PutAlpha(0, "apple");
    record->PutLong(1, 12);
    file.AppendRecord(transaction, record.get(), true);
    file.EndTransaction(transaction);
  }
  const std::string structure = ReadFile(folder + "/a.zds");
  auto readSource = [&] {
    TXDFile file(source.c_str(), ZDIO_OPEN_READ);
    file.GotoRecord(1, nullptr);
    char name[16] = {};
    file.GetCurrentRecord()->GetAlpha(0, name, sizeof name, true);
    return std::string(name) + "|" + std::to_string(file.GetCurrentRecord()->GetLong(1));
  };
  ASSERT_EQ(readSource(), "apple|12");

  // Another table: a.csv of folder "other", whose a.zds names it.
  const std::string other = Folder("other");
  WriteFile(other + "/a.zds", "[FileInfo]\r\nFileName=a.csv\r\n\r\n"
                              "[Field1]\r\nFieldName=Name\r\nType=A\r\nLength=8\r\nByteOffset=0\r\n\r\n");
  WriteFile(other + "/a.csv", "pear\r\n");
  const std::string otherStructure = ReadFile(other + "/a.zds");

  for (const Kind& kind : AllKinds()) {
    if (std::string(kind.extension) == ".txd") continue;
    SCOPED_TRACE(kind.name);
    for (const std::string& target : {folder + "/a" + kind.extension, other + "/a" + kind.extension}) {
      if (target == other + "/a.csv") continue;
      const bool ofSource = target.rfind(folder, 0) == 0;
      TXDFile from(source.c_str(), ZDIO_OPEN_READ);
      std::unique_ptr<ZdFile> copy(kind.make());
      const ZdRaised e = RaisedBy([&] { copy->CreateFrom(target.c_str(), from, nullptr); });
      const std::string owner = ofSource ? source : other + "/a.csv";
      EXPECT_EQ(e.message, "Cannot copy into \"" + target + "\": its structure file \"" +
                               (ofSource ? folder : other) + "/a.zds\" is that of \"" + owner +
                               "\", which the copy would change; give the copy another name");
      EXPECT_FALSE(fs::exists(target));
    }
    EXPECT_EQ(ReadFile(folder + "/a.zds"), structure);
    EXPECT_EQ(readSource(), "apple|12");
    EXPECT_EQ(ReadFile(other + "/a.zds"), otherStructure);
  }
  // A copy under a name of its own is made as always.
  TXDFile from(source.c_str(), ZDIO_OPEN_READ);
  CBFFile copy;
  copy.CreateFrom((folder + "/b.cbf").c_str(), from, nullptr);
  copy.GotoRecord(1, nullptr);
  EXPECT_EQ(copy.GetCurrentRecord()->GetLong(1), 12);
  EXPECT_EQ(readSource(), "apple|12");
}

}  // namespace
