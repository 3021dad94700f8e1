// Damage that a clustered table meets besides a stopped writer, and what an open makes of it: a record's
// key changed inside a leaf, a separator of an index whose pages carry no check, and undo files beside a
// half-changed table that are damaged, cut short, forged, missing or another table's. A damaged table is
// rebuilt from its leaves or refused naming what is wrong; an undo file that cannot be trusted (or is missing
// where the writer wrote one) is refused with a message that says what to do, and never applied.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "PADFile.h"
#include "PADTestSupport.h"
#include "TestSupport.h"
#include "ZdBTreeIndex.h"
#include "ZdException.h"
#include "ZdLibrary.h"
#include "ZdRaised.h"
#include "ZdStream.h"
#include "ZdTransaction.h"

namespace {

namespace fs = std::filesystem;
using padtest::FillKeyNote;
using padtest::KeyOf;
using padtest::kReadWrite;

constexpr size_t kLeaf = 8192;

std::vector<std::string> Keys(int first, int count, const std::string& prefix = "k") {
  std::vector<std::string> keys;
  for (int i = 0; i < count; ++i) keys.push_back(prefix + std::to_string(first + i));
  return keys;
}

// Writes bytes over the file at offset, in place (the file keeps its length and its inode).
void Patch(const std::string& path, size_t offset, const std::string& bytes) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(static_cast<std::streamoff>(offset));
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(file.good()) << path;
}

// Where the record of key lies in the data file's bytes (records of a KEY A(8) first field), 0 when none.
size_t SlotOf(const std::string& data, uint32_t recordLength, const std::string& key) {
  for (size_t leaf = 0; leaf + kLeaf <= data.size(); leaf += kLeaf) {
    if (data.compare(leaf, 4, "LEAF") != 0) continue;
    const uint32_t count = ZdLoadLE32(reinterpret_cast<const unsigned char*>(data.data()) + leaf + 4);
    for (uint32_t i = 0; i < count; ++i) {
      const size_t slot = leaf + 8 + i * static_cast<size_t>(recordLength);
      if (std::string(data.data() + slot, strnlen(data.data() + slot, 8)) == key) return slot;
    }
  }
  return 0;
}

// Every record read by number is found by its key at that number; the keys in record order.
std::vector<std::string> KeysFoundByTheirKeys(PADFileClustered& file) {
  std::vector<std::string> keys;
  std::unique_ptr<ZdFileRecord> record(file.GetNewRecord()), found(file.GetNewRecord());
  for (int32_t n = 1; n <= file.GetNumRecords(); ++n) {
    file.GotoRecord(n, record.get());
    keys.push_back(KeyOf(*record));
    EXPECT_EQ(file.GotoRecordByPrimaryKeys(*record, found.get()), n) << keys.back() << " is not found by its key";
  }
  return keys;
}

// The message of adding a record of key to the file, in a transaction of its own.
std::string AddingFails(PADFileClustered& file, const std::string& key) {
  std::unique_ptr<ZdFileRecord> record(file.GetNewRecord());
  FillKeyNote(*record, key);
  ZdTransaction* transaction = file.BeginTransaction(true);
  const std::string error = ErrorOf([&] { file.AppendRecord(transaction, record.get(), false); });
  file.EndTransaction(transaction);
  return error;
}

class PADFileDamage : public ::testing::Test {
protected:
  void SetUp() override { ZdLibraryStartup(); }

  void Clear() {
    for (const auto& entry : fs::directory_iterator(dir_.path())) fs::remove_all(entry.path());
  }
  uint32_t RecordLength() const { return PADFileClustered(path_.c_str(), ZDIO_OPEN_READ).GetRecordLength(); }

  testsupport::TempDir dir_{testsupport::MemoryFolder()};
  std::string path_ = dir_.file("t.zdf");
  std::string index_ = dir_.file("t.zdx");
  std::string undo_ = dir_.file("t.zdu");
};

// One byte of a record's key changed in the data file by another hand, at each position of the key: a key
// that no longer fits its place in the leaf or in the index is found by the open for writing, which
// rebuilds the index when the leaves still hold their records in order and refuses naming the leaf when
// they do not; the table's check fails naming the leaf; and a table that opens finds every record by the
// key it holds and refuses a second record of the changed key.
TEST_F(PADFileDamage, AChangedKeyInALeafIsRefusedNamingTheLeafOrEveryRecordIsFoundByItsKey) {
  enum class Outcome { kRefused, kRebuilt, kFits };
  const struct Case {
    const char* record;  // k108 is the first record of its leaf, k110 the third
    size_t at;           // the byte of the 8-byte key field changed
    const char* bytes;
    Outcome outcome;
    const char* reader;  // what the check says of the leaf (with its number for %d, the one before for %p)
    const char* writer;  // what the refusal says
  } cases[] = {
      {"k110", 0, "a", Outcome::kRefused, "the records of leaf %d are out of key order", "the records of leaf %d are out of key order"},
      {"k110", 1, "0", Outcome::kRefused, "the records of leaf %d are out of key order", "the records of leaf %d are out of key order"},
      {"k110", 2, "3", Outcome::kRefused, "the records of leaf %d are out of key order", "the records of leaf %d are out of key order"},
      {"k110", 3, "9", Outcome::kRefused, "the records of leaf %d are out of key order", "the records of leaf %d are out of key order"},
      {"k110", 4, "x", Outcome::kFits, "", ""},  // "k110x" lies between its neighbours
      {"k110", 5, "x", Outcome::kFits, "", ""},  // behind the text's end: the key reads as before
      {"k110", 6, "x", Outcome::kFits, "", ""},
      {"k110", 7, "x", Outcome::kFits, "", ""},
      {"k108", 3, "7", Outcome::kRefused, "the first record of leaf %d lies before", "leaves %p and %d hold overlapping keys"},
      {"k108", 3, "7z", Outcome::kRebuilt, "the first record of leaf %d lies before", ""},  // "k107z": before the separator
      {"k108", 0, "a", Outcome::kRefused, "the first record of leaf %d lies before", "leaves %d and %p hold overlapping keys"},
  };
  const std::vector<std::string> keys = Keys(100, 40);  // five full leaves of eight
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.record << " byte " << c.at << " -> " << c.bytes);
    Clear();
    padtest::CreateKeyNoteTable(path_, keys);
    const uint32_t recordLength = RecordLength();
    const size_t slot = SlotOf(testsupport::ReadFile(path_), recordLength, c.record);
    ASSERT_NE(slot, 0u);
    const int leaf = static_cast<int>(slot / kLeaf);
    Patch(path_, slot + c.at, c.bytes);
    const std::string data = testsupport::ReadFile(path_);
    std::string changed(data.data() + slot, strnlen(data.data() + slot, 8));
    auto named = [&](std::string text) {
      for (size_t at; (at = text.find("%d")) != std::string::npos;) text.replace(at, 2, std::to_string(leaf));
      for (size_t at; (at = text.find("%p")) != std::string::npos;) text.replace(at, 2, std::to_string(leaf - 1));
      return text;
    };

    // The table's check, on a file open for reading.
    {
      PADFileClustered reader(path_.c_str(), ZDIO_OPEN_READ);
      const std::string error = ErrorOf([&] { reader.GetBTreeIndex()->CheckConsistency(); });
      if (c.outcome == Outcome::kFits)
        EXPECT_EQ(error, "<no exception>");
      else
        EXPECT_NE(error.find(named(c.reader)), std::string::npos) << error;
    }

    const ZdRaised opened = RaisedBy([&] {
      PADFileClustered file(path_.c_str(), kReadWrite);
      EXPECT_EQ(file.GetWasRepaired(), c.outcome == Outcome::kRebuilt);
      EXPECT_EQ(KeysFoundByTheirKeys(file).size(), keys.size());
      EXPECT_EQ(ErrorOf([&] { file.GetBTreeIndex()->CheckConsistency(); }), "<no exception>");
      EXPECT_NE(AddingFails(file, changed).find("already exists in file"), std::string::npos) << changed;
    });
    if (c.outcome == Outcome::kRefused) {
      EXPECT_NE(opened.message.find(named(c.writer)), std::string::npos) << opened.message;
      EXPECT_NE(opened.message.find("restore it from a copy"), std::string::npos) << opened.message;
      EXPECT_TRUE(testsupport::ReadFile(path_) == data) << "the refused open changed the data file";
      // A reader gives the writer's advice, not an open for writing that would only refuse again.
      const std::string reader = ErrorOf([&] { PADFileClustered file(path_.c_str(), ZDIO_OPEN_READ); });
      EXPECT_NE(reader.find("restore it from a copy"), std::string::npos) << reader;
      EXPECT_EQ(reader.find("open it for writing once"), std::string::npos) << reader;
    } else {
      EXPECT_FALSE(opened.raised) << opened.message;
      const ZdClusteredCheck check = padtest::TextKeyChecker(recordLength).Check(index_, path_);
      EXPECT_EQ(check.error, "");
      EXPECT_EQ(check.images.size(), keys.size());
    }
  }
}

// An index whose pages carry no check (written by an earlier version, or its tag damaged) with a wrong
// separator: half the records lay out of the descent's way, and a second record of a key the table holds
// went in. The first open for writing checks the leaves against the pages and rebuilds them, once.
TEST_F(PADFileDamage, AnIndexWithoutItsCheckAndAWrongSeparatorIsRebuiltOnce) {
  const struct Case {
    const char* name;
    std::string check;  // what takes the place of the check's 8 bytes
  } cases[] = {{"no check", std::string(8, '\0')}, {"the check's tag damaged", "CRX "}};
  const std::vector<std::string> keys = Keys(1000, 300);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Clear();
    padtest::CreateKeyNoteTable(path_, keys);
    const uint32_t recordLength = RecordLength();
    const std::string index = testsupport::ReadFile(index_);
    const auto* bytes = reinterpret_cast<const unsigned char*>(index.data());
    ASSERT_EQ(ZdLoadLE32(bytes + 40), 0u) << "one level of nodes";
    const size_t root = 4096 * (ZdLoadLE32(bytes + 36) + size_t{1});
    ASSERT_GT(ZdLoadLE32(bytes + root), 30u);
    // The separator before the leaf of record 150 says that the leaves from there on begin far later.
    const size_t separator = root + 16 + 18 * (8 + 8);
    Patch(index_, separator, std::string("k1299zz\0", 8));
    Patch(index_, ZdBTreeIndex::kCheckOffset, c.check);

    {
      PADFileClustered file(path_.c_str(), kReadWrite);
      EXPECT_TRUE(file.GetWasRepaired());
      EXPECT_EQ(KeysFoundByTheirKeys(file), keys);
      EXPECT_NE(AddingFails(file, keys[150]).find("already exists in file"), std::string::npos);
    }
    PADFileClustered again(path_.c_str(), kReadWrite);
    EXPECT_FALSE(again.GetWasRepaired()) << "rebuilt once";
    again.Close();
    const ZdClusteredCheck check = padtest::TextKeyChecker(recordLength).Check(index_, path_);
    EXPECT_EQ(check.error, "");
    EXPECT_TRUE(check.checked) << "the pages carry their check";
    EXPECT_EQ(check.images.size(), keys.size());
  }
}

// ---------------------------------------------------------------------------------------------------
// Undo files

// A half-changed table: forty records (keys p100 to p139, p the prefix) committed, then a writer that
// removes a run of them (leaves merge and go free), adds others (leaves split) and changes one, and stops
// before its commit.
class PADFileUndo : public PADFileDamage {
protected:
  void MakeHalfChanged(const std::string& path, const std::string& prefix) {
    padtest::CreateKeyNoteTable(path, Keys(100, 40, prefix));
    padtest::InDyingWriter(path, [&](PADFileClustered& writer) {
      ZdTransaction* transaction = writer.BeginTransaction(true);
      std::unique_ptr<ZdFileRecord> record(writer.GetNewRecord()), out(writer.GetNewRecord());
      for (int i = 110; i < 122; ++i) {
        FillKeyNote(*record, prefix + std::to_string(i));
        writer.DataRemove(record.get(), out.get());
      }
      for (int i = 0; i < 14; ++i) {
        FillKeyNote(*record, prefix + "x" + std::to_string(10 + i));
        writer.AppendRecord(transaction, record.get(), false);
      }
      FillKeyNote(*record, prefix + "130");
      record->PutLong(1, 99);
      writer.DataUpdate(record.get());
    });
  }

  // The undo file as the writer left it, put back with the rest of the table before each case.
  void Restore() { padtest::RestoreFolder(dir_.path(), saved_); }

  fs::path saved_;
};

TEST_F(PADFileUndo, AnUndoFileThatIsDamagedCutShortOrForgedIsRefusedAndNeverApplied) {
  MakeHalfChanged(path_, "k");
  if (HasFatalFailure()) return;
  saved_ = padtest::SaveFolder(dir_.path());
  const std::string undo = testsupport::ReadFile(undo_);
  const std::string data = testsupport::ReadFile(path_);
  const std::string index = testsupport::ReadFile(index_);

  // As the writer left it, the undo file puts the last commit back.
  {
    PADFileClustered file(path_.c_str(), kReadWrite);
    EXPECT_TRUE(file.GetWasRepaired());
    EXPECT_EQ(KeysFoundByTheirKeys(file), Keys(100, 40));
  }

  // Where the entries lie: "UNDO", kind, change, leaf, length, the bytes, CRC-32, "ODNU".
  std::vector<size_t> entries;
  for (size_t at = 0; at + 28 <= undo.size();) {
    entries.push_back(at);
    at += 28 + ZdLoadLE32(reinterpret_cast<const unsigned char*>(undo.data()) + at + 16);
  }
  ASSERT_GT(entries.size(), 3u) << "the change kept several leaves";

  struct Mutation {
    std::string name;
    std::string bytes;
  };
  std::vector<Mutation> mutations;
  // Bytes flipped: every byte of the first entry, the head and tail of every other one, and bytes
  // drawn (a fixed seed) from the leaves it keeps.
  auto flip = [&](size_t at) {
    std::string bytes = undo;
    bytes[at] = static_cast<char>(bytes[at] ^ 0x41);
    mutations.push_back({"byte " + std::to_string(at) + " flipped", bytes});
  };
  for (size_t at = 0; at < entries[1]; ++at) flip(at);
  for (size_t e = 1; e < entries.size(); ++e) {
    const size_t end = e + 1 < entries.size() ? entries[e + 1] : undo.size();
    for (size_t at : {entries[e], entries[e] + 4, entries[e] + 8, entries[e] + 12, entries[e] + 16, end - 8, end - 4})
      flip(at);
  }
  std::mt19937 random(7);
  for (int i = 0; i < 16; ++i) flip(entries[1] + 20 + random() % (undo.size() - entries[1] - 28));
  // Cut short: inside the first entry, at the end of an entry, inside one.
  for (size_t length : {size_t{0}, size_t{1}, size_t{27}, entries[1] - 1, entries[1], entries[2], entries[2] + 30,
                        undo.size() - 8, undo.size() - 1})
    mutations.push_back({"cut to " + std::to_string(length) + " bytes", undo.substr(0, length)});
  // A first entry that names 262,143 leaves, its check made to match.
  {
    std::string bytes = undo;
    auto* p = reinterpret_cast<unsigned char*>(bytes.data());
    ZdStoreLE32(p + 12, 262143);
    const size_t body = entries[1] - 8;
    ZdStoreLE32(p + body, static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), p, static_cast<uInt>(body))));
    mutations.push_back({"262,143 leaves", bytes});
  }
  // The undo file of an earlier version, 28 bytes: a first entry of the change that names 262,143 leaves.
  const uint32_t change = ZdLoadLE32(reinterpret_cast<const unsigned char*>(index.data()) + ZdBTreeIndex::kChangesOffset);
  std::string older(28, '\0');
  {
    auto* p = reinterpret_cast<unsigned char*>(older.data());
    std::memcpy(p, "ROLL", 4);
    ZdStoreLE32(p + 4, 1);
    ZdStoreLE32(p + 8, change);
    ZdStoreLE32(p + 12, 262143);
    ZdStoreLE32(p + 20, change);
    std::memcpy(p + 24, "LLOR", 4);
  }
  mutations.push_back({"an earlier version's 28 bytes", older});

  for (const Mutation& m : mutations) {
    SCOPED_TRACE(m.name);
    Restore();
    testsupport::WriteFile(undo_, m.bytes);
    const std::string error = ErrorOf([&] { PADFileClustered file(path_.c_str(), kReadWrite); });
    EXPECT_NE(error.find("its undo file \"" + undo_ + "\" "), std::string::npos) << error;
    EXPECT_NE(error.find("so the change cannot be undone"), std::string::npos) << error;
    // Nothing of it was applied, nor anything else changed.
    EXPECT_TRUE(testsupport::ReadFile(path_) == data) << "the data file changed";
    EXPECT_TRUE(testsupport::ReadFile(index_) == index) << "the index file changed";
  }

  // Beside a table that no writer of this version has opened (no identity, nothing said of the undo file),
  // the earlier version's undo file is read, only as far as the table's size allows: the data file does not
  // grow for the leaves it names.
  Restore();
  {
    std::string named = index;
    std::memset(named.data() + ZdBTreeIndex::kIdentityOffset, 0,
                ZdBTreeIndex::kIdentityLength + ZdBTreeIndex::kUndoStateLength);
    testsupport::WriteFile(index_, named);
  }
  testsupport::WriteFile(undo_, older);
  {
    PADFileClustered file(path_.c_str(), kReadWrite);
    EXPECT_TRUE(file.GetWasRepaired());
  }
  EXPECT_LE(fs::file_size(path_), data.size());
}

// The undo file the writer wrote is missing, or another table's of the same layout and size half changed
// in the same way (the same change number) lies in its place, while the index's header says how much of its
// own undo file the writer wrote: the table is refused naming the undo file and what to do, by a writer and
// by a reader (a reader never advises an open for writing that would only refuse again), and nothing
// changes; none of the other table's records comes in. With its own undo file put back, the table opens as
// its last commit left it.
TEST_F(PADFileUndo, AMissingOrForeignUndoFileIsRefusedUntilTheTablesOwnIsPutBack) {
  const std::string other = dir_.file("o.zdf");
  MakeHalfChanged(other, "b");
  MakeHalfChanged(path_, "k");
  if (HasFatalFailure()) return;
  const std::string own = testsupport::ReadFile(undo_);
  const std::string foreign = testsupport::ReadFile(dir_.file("o.zdu"));
  auto changeOf = [](const std::string& indexPath) {
    const std::string bytes = testsupport::ReadFile(indexPath);
    return ZdLoadLE32(reinterpret_cast<const unsigned char*>(bytes.data()) + ZdBTreeIndex::kChangesOffset);
  };
  ASSERT_EQ(changeOf(index_), changeOf(dir_.file("o.zdx"))) << "both undo files belong to the same change number";
  ASSERT_GE(foreign.size(), own.size());
  const std::string data = testsupport::ReadFile(path_);
  const std::string index = testsupport::ReadFile(index_);

  const struct Case {
    const char* name;
    bool present;
    const std::string& bytes;
    std::string says;
  } cases[] = {
      {"missing", false, own, "is missing (the writer that stopped wrote " + std::to_string(own.size()) + " bytes of it), so"},
      {"another table's", true, foreign, "is another table's, not the one the writer that stopped wrote"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(undo_);
    if (c.present) testsupport::WriteFile(undo_, c.bytes);
    for (const int32_t flags : {kReadWrite, static_cast<int32_t>(ZDIO_OPEN_READ)}) {
      const std::string error = ErrorOf([&] { PADFileClustered file(path_.c_str(), flags); });
      EXPECT_NE(error.find("its undo file \"" + undo_ + "\" " + c.says), std::string::npos) << error;
      EXPECT_NE(error.find("so the change cannot be undone; put back the undo file as that writer left it, or restore "
                           "the table from a copy"),
                std::string::npos)
          << error;
      EXPECT_TRUE(testsupport::ReadFile(path_) == data) << "the data file changed";
      EXPECT_TRUE(testsupport::ReadFile(index_) == index) << "the index file changed";
    }
  }

  testsupport::WriteFile(undo_, own);
  PADFileClustered file(path_.c_str(), kReadWrite);
  EXPECT_TRUE(file.GetWasRepaired());
  EXPECT_EQ(KeysFoundByTheirKeys(file), Keys(100, 40));
  EXPECT_EQ(ErrorOf([&] { file.GetBTreeIndex()->CheckConsistency(); }), "<no exception>");
}

}  // namespace
