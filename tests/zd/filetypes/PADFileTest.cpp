// Clustered PAD files through the record-file interface: creating, opening and closing the three files,
// the data operations in key order, transactions, blob reference counts and the undo of a failed count,
// refusals on read-only files and of a second writer, Copy, Rename and DeleteFile with the index file,
// CreateFrom and PackData that replace files only when complete, and the registry's descriptor.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "../records/ZdFakeProgress.h"
#include "../records/ZdFixedTestRecord.h"
#include "PADClusteredProvider.h"
#include "PADFile.h"
#include "PADTestSupport.h"
#include "TXDFile.h"
#include "TestSupport.h"
#include "ZdBTreeIndex.h"
#include "ZdBlob.h"
#include "ZdException.h"
#include "ZdFileListener.h"
#include "ZdFileType.h"
#include "ZdLibrary.h"
#include "ZdString.h"
#include "ZdTransaction.h"
#include "ZdRaised.h"

namespace {

using padtest::KeyOf;
using padtest::kReadWrite;

// The files of a folder, for checking what an operation left behind.
std::vector<std::string> FilesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  // Sorted because directory_iterator yields entries in no set order, while the tests compare
  // against lists written in alphabetical order.
  std::sort(names.begin(), names.end());
  return names;
}

// Each test gets its own temporary folder in dir_, and the table files it makes are named inside
// it, so tests cannot see each other's files.
class PADFileTest : public ::testing::Test {
protected:
  // Runs before every test, so the library is started before any file object in the test body is
  // made.
  void SetUp() override { ZdLibraryStartup(); }

  // A table of KEY A(8), N I, NOTE A(20) and, with blobs, DOC B(8); the key is KEY.
  std::string CreateTable(const std::string& name, bool blobs = false, int16_t keyFields = 1) {
    std::initializer_list<ZdTestFieldSpec> plain = {{"KEY", 'A', 8}, {"N", 'I', 4}, {"NOTE", 'A', 20}};
    std::initializer_list<ZdTestFieldSpec> withBlob = {{"KEY", 'A', 8}, {"N", 'I', 4}, {"NOTE", 'A', 20}, {"DOC", 'B', 8}};
    // With blobs, DOC comes last as field 3, which is the index the blob test writes to and reads
    // ids from.
    auto fields = MakeTestFields(blobs ? withBlob : plain);
    PADFileClustered maker;
    maker.PackFields(*fields);
    const std::string path = dir_.file(name + ".zdf");
    // The first keyFields fields form the primary key, so the default of 1 keys on KEY alone;
    // Create writes the .zds and .zdx files beside the .zdf whose path is returned.
    maker.Create(path.c_str(), *fields, keyFields, false);
    return path;
  }

  static void Fill(ZdFileRecord& record, const std::string& key, int32_t n, const std::string& note = "") {
    // Cleared first because the same record object is refilled many times; without this, a NOTE or
    // blob from an earlier key would be stored again.
    record.Clear();
    record.PutAlpha(0, key.c_str());
    record.PutLong(1, n);
    // NOTE is left cleared when no note is given, so most records differ only in KEY and N.
    if (!note.empty()) record.PutAlpha(2, note.c_str());
  }

  // count keys "k<first>", "k<first + 1>", ... in ascending order (first has as many digits as the last).
  static std::vector<std::string> AscendingKeys(int first, int count) {
    // For example, first 10000 and count 3000 give k10000 to k12999, all of one width, so text
    // order equals number order; first 9 and count 2 would give k9 and k10, which sort the other
    // way as text.
    std::vector<std::string> keys;
    for (int i = 0; i < count; ++i) keys.push_back("k" + std::to_string(first + i));
    return keys;
  }

  // Keys in record-number order; since a clustered file numbers its records by key, the tests
  // compare this with sorted key lists.
  static std::vector<std::string> Keys(PADFileClustered& file) { return padtest::KeysByNumber(file); }

  static void AddAll(PADFileClustered& file, const std::vector<std::string>& keys) {
    std::unique_ptr<ZdFileRecord> record(file.GetNewRecord());
    // All appends share one writing transaction, and EndTransaction is what commits them.
    ZdTransaction* transaction = file.BeginTransaction(true);
    int32_t n = 0;
    for (const std::string& key : keys) {
      // N counts from 1 in the order the keys are given, not in key order, so N tells which input
      // a stored record came from.
      Fill(*record, key, ++n);
      file.AppendRecord(transaction, record.get(), true);
    }
    file.EndTransaction(transaction);
  }

  testsupport::TempDir dir_;
};

TEST_F(PADFileTest, ANewTableIsThreeFilesAndOpensEmpty) {
  const std::string path = CreateTable("new");
  EXPECT_EQ(FilesIn(dir_.path()), (std::vector<std::string>{"new.zdf", "new.zds", "new.zdx"}));
  // The data file is a single 8192-byte leaf: the four bytes "LEAF" followed by 8188 zero bytes.
  EXPECT_EQ(testsupport::ReadFile(path), "LEAF" + std::string(8188, '\0'));
  // The index file starts as one block of the same size as a leaf.
  EXPECT_EQ(testsupport::ReadFile(dir_.file("new.zdx")).size(), 8192u);
  PADFileClustered file(path.c_str(), kReadWrite);
  EXPECT_EQ(file.GetNumRecords(), 0);
  EXPECT_EQ(file.GetPrimaryKeyFields(), 1);
  EXPECT_EQ(file.GetRecordLength(), 33u);  // 8 + 4 + 20 = 32 bytes of fields, then one byte of bits
  // An empty table reports its space as fully used rather than as zero.
  EXPECT_EQ(file.GetFractionUsed(), 1.0);
  EXPECT_EQ(std::string(file.GetFileType()->GetDescription()), "PAD File - Clustered");
  // A clustered table is not emptied in one call: the refusal names it and says what to do instead.
  EXPECT_EQ(ErrorOf([&] { file.Empty(); }),
            "Empty function not supported for \"" + path +
                "\": its file type cannot empty a table; delete its records one by one, or create it anew");
  file.Close();
  // Once closed, calls that need an open file raise an error naming what is missing instead of
  // acting on stale state.
  EXPECT_EQ(ErrorOf([&] { file.GetFractionUsed(); }), "Cannot retrieve fraction used without a file");
  EXPECT_EQ(ErrorOf([&] { file.PackData(nullptr); }), "PackData() can only be called on an open file");
}

TEST_F(PADFileTest, DataOperationsKeepKeyOrderAndReturnWhereTheRecordWent) {
  PADFileClustered file(CreateTable("ops").c_str(), kReadWrite);
  std::unique_ptr<ZdFileRecord> record(file.GetNewRecord());
  Fill(*record, "mike", 1);
  // Each data operation returns the record number where the record now lies; the first record of
  // an empty table is 1.
  EXPECT_EQ(file.DataAdd(record.get()), 1);
  Fill(*record, "carl", 2);
  // DataAppend also places by key: carl sorts before mike, so carl becomes record 1 and mike moves
  // to 2.
  EXPECT_EQ(file.DataAppend(record.get()), 1);
  Fill(*record, "zack", 3);
  EXPECT_EQ(file.DataInsert(1, record.get()), 3);  // the position given does not matter
  Fill(*record, "dora", 4);
  // A position past the end is neither refused nor used: dora lands at 2, between carl and mike.
  EXPECT_EQ(file.DataInsert(99, record.get()), 2);
  EXPECT_EQ(Keys(file), (std::vector<std::string>{"carl", "dora", "mike", "zack"}));

  // Reading by position and by key make the record current; an absent key gives 0.
  file.GotoRecord(3, nullptr);
  EXPECT_EQ(file.GetCurrentRecordNumber(), 3);
  EXPECT_EQ(KeyOf(*file.GetCurrentRecord()), "mike");
  Fill(*record, "dora", 0);
  // Only the key field is filled in the probe; the lookup returns dora's number and makes the
  // stored record, with N of 4, current.
  EXPECT_EQ(file.GotoRecordByPrimaryKeys(*record, nullptr), 2);
  EXPECT_EQ(file.GetCurrentRecord()->GetLong(1), 4);
  Fill(*record, "nobody", 0);
  EXPECT_EQ(file.GotoRecordByPrimaryKeys(*record, nullptr), 0);
  // A miss returns 0 and also leaves no record current.
  EXPECT_EQ(file.GetCurrentRecordNumber(), 0);
  Fill(*record, "zack", 0);
  EXPECT_EQ(file.GetRecordNumberByKey(*record), 4);

  // A changed key moves the record.
  std::unique_ptr<ZdFileRecord> changed(file.GetNewRecord());
  Fill(*changed, "anna", 5);
  // Record 3 (mike) is rewritten with key anna, so it leaves position 3 and returns as record 1,
  // ahead of carl.
  EXPECT_EQ(file.DataModify(3, changed.get()), 1);
  EXPECT_EQ(Keys(file), (std::vector<std::string>{"anna", "carl", "dora", "zack"}));
  Fill(*changed, "dora", 44, "updated");
  // DataUpdate finds its target by the key in the record itself; dora is third after anna's move,
  // so 3 is returned.
  EXPECT_EQ(file.DataUpdate(changed.get()), 3);
  file.GotoRecord(3, record.get());
  EXPECT_EQ(record->GetLong(1), 44);

  std::unique_ptr<ZdFileRecord> out(file.GetNewRecord());
  Fill(*record, "carl", 0);
  // Removing by key returns the number the record had and copies the removed record into out, here
  // carl with N of 2.
  EXPECT_EQ(file.DataRemove(record.get(), out.get()), 2);
  EXPECT_EQ(out->GetLong(1), 2);
  // Deleting by number also hands back the removed record, so the caller can see which one went.
  file.DataDelete(1, out.get());
  EXPECT_EQ(KeyOf(*out), "anna");
  EXPECT_EQ(Keys(file), (std::vector<std::string>{"dora", "zack"}));

  Fill(*record, "zack", 9);
  EXPECT_EQ(ErrorOf([&] { file.DataAdd(record.get()); }), "Key \"A:zack\" already exists in file");
  Fill(*record, "carl", 0);
  EXPECT_EQ(ErrorOf([&] { file.DataRemove(record.get(), out.get()); }),
            "Key \"A:carl\" does not exist in file; cannot be deleted");
  // Built on the same field array but not made by this file's GetNewRecord, so it is refused both
  // as the record to store and as the record to receive.
  ZdFixedTestRecord foreign(file.GetFieldArray(), nullptr);
  const std::string notOurs = "The record is not a record of the clustered file \"" + std::string(file.GetFileName()) + "\"";
  EXPECT_EQ(ErrorOf([&] { file.DataAdd(&foreign); }), notOurs);
  EXPECT_EQ(ErrorOf([&] { file.DataRemove(record.get(), &foreign); }), notOurs);
}

TEST_F(PADFileTest, KeysStoredWithBlanksAtEitherEndCompareAsTheirTrimmedText) {
  // A key is the text as read without blanks at either end: searches that compare keys where they lie
  // must give what reading them gives, whichever way the text was stored.
  PADFileClustered file(CreateTable("blanks").c_str(), kReadWrite);
  std::unique_ptr<ZdFileRecord> record(file.GetNewRecord());
  // Leading, trailing and tab blanks, a blank inside the text, and keys that are prefixes of
  // others such as b, bo and bob.
  const std::vector<std::string> stored = {"  bo", "al", "cy ", " dan ", "b", "bob", "\tce", "ann", "c", "z  z"};
  std::vector<std::string> trimmed;
  int32_t n = 0;
  for (const std::string& text : stored) {
    Fill(*record, text, ++n);
    file.DataAdd(record.get());
    // The expected keys come from ZdTrimmed, so they follow whatever that function strips.
    trimmed.push_back(std::string(ZdTrimmed(text)));
  }
  std::sort(trimmed.begin(), trimmed.end());
  ASSERT_EQ(Keys(file), trimmed);
  for (size_t i = 0; i < trimmed.size(); ++i) {
    Fill(*record, trimmed[i], 0);
    // Each trimmed text must find the record at its place in sorted order, counting from 1.
    EXPECT_EQ(file.GotoRecordByPrimaryKeys(*record, nullptr), static_cast<int32_t>(i) + 1) << trimmed[i];
  }
  // Near misses: bo b and z z keep their inner blanks, bobby extends bob, and cy! differs only in
  // its last byte.
  for (const char* absent : {"a", "bo b", "bobby", "cy!", "d", "zz"}) {
    Fill(*record, absent, 0);
    EXPECT_EQ(file.GotoRecordByPrimaryKeys(*record, nullptr), 0) << absent;
  }
  Fill(*record, "dan", 0);
  // dan clashes with the stored " dan ", since both trim to the same key.
  EXPECT_EQ(ErrorOf([&] { file.DataAdd(record.get()); }), "Key \"A:dan\" already exists in file");
  std::unique_ptr<ZdFileRecord> out(file.GetNewRecord());
  Fill(*record, "bo", 0);
  // bo is the fourth trimmed key in order, and the removed record carries N of 1, showing it was
  // the first stored text, "  bo".
  EXPECT_EQ(file.DataRemove(record.get(), out.get()), 4);
  EXPECT_EQ(out->GetLong(1), 1);
}

TEST_F(PADFileTest, TextKeysOfEveryLengthOrderAndAreFoundByTheirBytes) {
  // Key fields shorter than, as long as and longer than a machine word; texts of every length up to the
  // field's, with bytes above 127 (which sort after ASCII) and texts that are prefixes of others.
  const std::string alphabet = "0123456789AZabyz~\xC3\xA9";
  // One table per key length; a new file name for each, so the tables never meet.
  for (int32_t length : {3, 8, 12}) {
    SCOPED_TRACE(length);
    auto fields = MakeTestFields({{"KEY", 'A', length}, {"N", 'I', 4}});
    PADFileClustered maker;
    maker.PackFields(*fields);
    const std::string path = dir_.file("lengths" + std::to_string(length) + ".zdf");
    maker.Create(path.c_str(), *fields, 1, false);
    PADFileClustered file(path.c_str(), kReadWrite);

    // Seeded with the length, so each table draws the same keys on every run.
    std::mt19937 random(static_cast<uint32_t>(length));
    std::set<std::string> keys, absent;
    for (int i = 0; i < 4000; ++i) {
      // Lengths run from 1 to the field's length: random() modulo length, plus 1.
      std::string text(1 + random() % static_cast<uint32_t>(length), ' ');
      for (char& c : text) c = alphabet[random() % alphabet.size()];
      (random() % 4 == 0 ? absent : keys).insert(text);
    }
    // A text drawn for both sets is taken out of absent, so every probe in absent truly has no
    // record.
    for (const std::string& text : keys) absent.erase(text);
    std::vector<std::string> shuffled(keys.begin(), keys.end());
    // Added in shuffled order, so most adds land between existing keys rather than at the end.
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    AddAll(file, shuffled);
    ASSERT_GT(std::filesystem::file_size(path), 8192u);  // more than one leaf: the index is searched too

    const std::vector<std::string> sorted(keys.begin(), keys.end());  // std::string orders bytes unsigned
    ASSERT_EQ(Keys(file), sorted);
    std::unique_ptr<ZdFileRecord> record(file.GetNewRecord());
    for (size_t i = 0; i < sorted.size(); ++i) {
      Fill(*record, sorted[i], 0);
      // ASSERT stops at the first mismatch, so one error does not bring thousands of failure
      // lines.
      ASSERT_EQ(file.GotoRecordByPrimaryKeys(*record, nullptr), static_cast<int32_t>(i) + 1) << sorted[i];
    }
    for (const std::string& text : absent) {
      Fill(*record, text, 0);
      ASSERT_EQ(file.GotoRecordByPrimaryKeys(*record, nullptr), 0) << text;
    }
  }
}

TEST_F(PADFileTest, TransactionsAppendInKeyOrderAndEndOnTheDisk) {
  const std::string path = CreateTable("tx");
  std::vector<std::string> keys;
  // 7919 shares no factor with 500, so i from 0 to 499 yields 500 distinct values from 1000 to
  // 1499, all four digits wide; for example, i of 1 gives k1419.
  for (int i = 0; i < 500; ++i) keys.push_back("k" + std::to_string((i * 7919) % 500 + 1000));
  {
    PADFileClustered file(path.c_str(), kReadWrite);
    AddAll(file, keys);
    EXPECT_EQ(file.GetNumRecords(), 500);
    // Another reader sees the committed records at once.
    PADFileClustered reader(path.c_str(), ZDIO_OPEN_READ);
    EXPECT_EQ(reader.GetNumRecords(), 500);
    // A second writer on the same path is refused while file is open; the temporary would be
    // destroyed right away if it were made.
    EXPECT_EQ(ErrorOf([&] { PADFileClustered(path.c_str(), kReadWrite); }),
              "Clustered file \"" + path + "\" is already open for writing; it takes one writer at a time");
  }
  PADFileClustered file(path.c_str(), ZDIO_OPEN_READ);
  std::vector<std::string> sorted = keys;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(Keys(file), sorted);
  // The first record is current after opening; walking the selection gives key order.
  std::vector<std::string> walked;
  // GotoFirstRecord and NextRecord return the record number, and 0 at the end, which ends the
  // loop.
  for (int32_t n = file.GotoFirstRecord(nullptr); n; n = file.NextRecord(nullptr)) walked.push_back(KeyOf(*file.GetCurrentRecord()));
  EXPECT_EQ(walked, sorted);
}

TEST_F(PADFileTest, AReadOnlyFileRefusesEveryChangeAndStaysAsItWas) {
  const std::string path = CreateTable("ro");
  {
    PADFileClustered file(path.c_str(), kReadWrite);
    AddAll(file, {"a", "b", "c"});
  }
  // Byte copies of both files, to show after the refusals that nothing at all was written.
  const std::string data = testsupport::ReadFile(path);
  const std::string index = testsupport::ReadFile(dir_.file("ro.zdx"));
  {
    PADFileClustered file(path.c_str(), ZDIO_OPEN_READ);
    std::unique_ptr<ZdFileRecord> record(file.GetNewRecord());
    const std::string refusal = "Cannot change \"" + path + "\"; it is not open for writing";
    // Even starting a writing transaction is refused, with the same message as the data
    // operations.
    EXPECT_EQ(ErrorOf([&] { file.BeginTransaction(true); }), refusal);
    Fill(*record, "d", 4);
    EXPECT_EQ(ErrorOf([&] { file.DataAdd(record.get()); }), refusal);
    EXPECT_EQ(ErrorOf([&] { file.DataDelete(1, nullptr); }), refusal);
    EXPECT_EQ(ErrorOf([&] { file.DataModify(1, record.get()); }), refusal);
    EXPECT_EQ(ErrorOf([&] { file.PackData(nullptr); }), refusal);
    // Reading goes on, in a reading transaction too.
    ZdTransaction* transaction = file.BeginTransaction(false);
    file.GotoRecord(2, record.get());
    EXPECT_EQ(KeyOf(*record), "b");
    file.EndTransaction(transaction);
  }
  EXPECT_TRUE(testsupport::ReadFile(path) == data);
  EXPECT_TRUE(testsupport::ReadFile(dir_.file("ro.zdx")) == index);
}

TEST_F(PADFileTest, CreateRefusesExistingFilesAndNeedsAPrimaryKey) {
  const std::string other = CreateTable("other");
  // The object is open on another table while Create is called on it for a new path.
  PADFileClustered file(other.c_str(), kReadWrite);
  const std::string structure = testsupport::ReadFile(dir_.file("other.zds"));

  auto fields = MakeTestFields({{"A", 'A', 4}});
  // Packing gives the fields their lengths and offsets, which Create needs.
  file.PackFields(*fields);
  const std::string path = dir_.file("nokey.zdf");
  // Zero key fields are refused, since this file type needs a primary key.
  EXPECT_EQ(ErrorOf([&] { file.Create(path.c_str(), *fields, 0, false); }),
            "PAD Files currently require primary indexes: \"" + path + "\" has no primary key fields");
  EXPECT_TRUE(std::filesystem::exists(dir_.file("nokey.zds")));  // the structure file was written first
  // The object keeps its own table.
  EXPECT_EQ(std::string(file.GetFileName()), other);
  EXPECT_EQ(file.GetNumFields(), 3);
  EXPECT_EQ(file.GetPrimaryKeyFields(), 1);

  // Creating over an existing table is refused at its structure file, and that file is left
  // unchanged.
  EXPECT_EQ(ErrorOf([&] { file.Create(other.c_str(), *fields, 1, false); }),
            "Header file \"" + dir_.file("other.zds") + "\" already exists");
  EXPECT_EQ(testsupport::ReadFile(dir_.file("other.zds")), structure);
  std::filesystem::remove(dir_.file("nokey.zds"));
  // Only the data file exists here, so the structure-file check passes and the data-file check
  // refuses.
  testsupport::WriteFile(dir_.file("kept.zdf"), "records");
  EXPECT_EQ(ErrorOf([&] { file.Create(dir_.file("kept.zdf").c_str(), *fields, 1, false); }),
            "Data file \"" + dir_.file("kept.zdf") + "\" already exists");
  EXPECT_EQ(testsupport::ReadFile(dir_.file("kept.zdf")), "records");
  // No structure file is left behind, so this refusal comes before anything is written.
  EXPECT_FALSE(std::filesystem::exists(dir_.file("kept.zds")));
}

TEST_F(PADFileTest, PackFieldsGivesEachTypeItsLength) {
  auto fields = MakeTestFields({{"A", 'A', 7}, {"N", 'N', 1}, {"B", 'B', 2}, {"T", 'T', 1}, {"@", '@', 1}, {"W", 'W', 9},
                                {"L", 'L', 5}, {"S", 'S', 1}, {"D", 'D', 1}, {"Y", 'Y', 3}});
  PADFileClustered file;
  file.PackFields(*fields);
  // The packed lengths depend on the type alone: N becomes 8 and B becomes 5 whatever length was
  // given, and only A and Y keep the lengths given.
  const int lengths[] = {7, 8, 5, 9, 17, 4, 1, 2, 8, 3};
  int offset = 0;
  for (int16_t i = 0; i < 10; ++i) {
    EXPECT_EQ(TestField(*fields, i).GetLength(), lengths[i]) << i;
    EXPECT_EQ(TestField(*fields, i).GetByteOffset(), offset) << i;
    // Fields are laid end to end with no padding: N starts at 7, and B starts at 15.
    offset += lengths[i];
  }
  auto bad = MakeTestFields({{"X", 'X', 4}});
  EXPECT_EQ(ErrorOf([&] { file.PackFields(*bad); }), "Unknown field type 'X'");
}

TEST_F(PADFileTest, BlobCountsFollowTheRecordsAndAFailedCountUndoesTheIndexChange) {
  PADFileClustered file(CreateTable("blobs", true).c_str(), kReadWrite);
  // Kept as a reference to the file's own blob file, to read reference counts as records change.
  ZdBlobFile& blobs = *file.GetBlobFile();
  std::unique_ptr<ZdFileRecord> record(file.GetNewRecord());
  Fill(*record, "one", 1);
  record->PutBLOB(3, std::make_unique<ZdBlob>("a long blob", 11));
  EXPECT_EQ(record->GetBLOBIndex(3), 0) << "the blob takes its id when the file stores the record";
  file.DataAdd(record.get());
  // DataAdd writes the new blob id back into the record it was given.
  const int32_t id = record->GetBLOBIndex(3);
  ASSERT_GT(id, 0);
  Fill(*record, "two", 2);
  std::unique_ptr<ZdFileRecord> copy(file.GetNewRecord());
  // Reading record 1 gives a record that holds the same blob id; under a new key it becomes a
  // second holder.
  file.GotoRecord(1, copy.get());
  copy->PutAlpha(0, "two");
  file.DataAdd(copy.get());  // a second record holding the same blob
  EXPECT_EQ(blobs.GetDescriptor(id).GetReferenceCount(), 2);

  std::unique_ptr<ZdFileRecord> out(file.GetNewRecord());
  Fill(*record, "one", 0);
  // Removing one holder lowers the count by one and keeps the blob while another record holds it.
  file.DataRemove(record.get(), out.get());
  EXPECT_EQ(blobs.GetDescriptor(id).GetReferenceCount(), 1);

  // A record that holds an id the blob file does not have: the count fails and the record is not kept.
  std::vector<unsigned char> image(file.GetRecordLength());
  Fill(*record, "ghost", 3);
  record->WriteToBuffer(image.data());
  const size_t blobOffset = TestField(file.GetFieldArray(), 3).GetByteOffset();
  // The five-byte blob field written here: a zero first byte, then id 999 as four little-endian
  // bytes.
  image[blobOffset] = 0;
  ZdStoreLE32(image.data() + blobOffset + 1, 999);
  // The last byte holds the field-presence bits noted in the record-length check above.
  image[file.GetRecordLength() - 1] |= 0x10;  // field 3 present
  record->ReadFromBuffer(image.data());
  EXPECT_EQ(ErrorOf([&] { file.DataAdd(record.get()); }), "Cannot reference an unused BLOB.");
  // The failed add leaves the count at 1 and the ghost key unfindable, so its index entry was
  // taken back.
  EXPECT_EQ(file.GetNumRecords(), 1);
  EXPECT_EQ(file.GotoRecordByPrimaryKeys(*record, out.get()), 0);
  // The same for a change: the old record is back.
  EXPECT_EQ(ErrorOf([&] { file.DataModify(1, record.get()); }), "Cannot reference an unused BLOB.");
  // The failed change leaves record 1 as two, and 591 shows its blob count is not lowered either.
  EXPECT_EQ(Keys(file), (std::vector<std::string>{"two"}));
  EXPECT_EQ(blobs.GetDescriptor(id).GetReferenceCount(), 1);
}

TEST_F(PADFileTest, CopyRenameAndDeleteTakeTheIndexFileAlong) {
  const std::string path = CreateTable("orig");
  {
    PADFileClustered file(path.c_str(), kReadWrite);
    AddAll(file, {"x", "y"});
  }
  PADFileClustered tool;
  tool.Copy(dir_.file("copy.zdf").c_str(), path.c_str(), 0, true, true);
  // The copy carries the index file, byte for byte.
  EXPECT_TRUE(testsupport::ReadFile(dir_.file("copy.zdx")) == testsupport::ReadFile(dir_.file("orig.zdx")));
  {
    PADFileClustered copy(dir_.file("copy.zdf").c_str(), ZDIO_OPEN_READ);
    EXPECT_EQ(Keys(copy), (std::vector<std::string>{"x", "y"}));
  }
  tool.Rename(dir_.file("moved.zdf").c_str(), dir_.file("copy.zdf").c_str(), nullptr);
  // Renaming moves the index file too, leaving no copy.zdx behind.
  EXPECT_FALSE(std::filesystem::exists(dir_.file("copy.zdx")));
  {
    PADFileClustered moved(dir_.file("moved.zdf").c_str(), ZDIO_OPEN_READ);
    EXPECT_EQ(moved.GetNumRecords(), 2);
  }
  testsupport::WriteFile(dir_.file("taken.zdx"), "in the way");
  // An index file already at the target name blocks the rename, and the source stays in place.
  EXPECT_EQ(ErrorOf([&] { tool.Rename(dir_.file("taken.zdf").c_str(), dir_.file("moved.zdf").c_str(), nullptr); }),
            "Cannot rename to \"" + dir_.file("taken.zdx") + "\": the file already exists");
  EXPECT_TRUE(std::filesystem::exists(dir_.file("moved.zdf")));
  // Deleting the table removes its index file with the data file.
  tool.DeleteFile(dir_.file("moved.zdf").c_str(), 0, true, true);
  EXPECT_FALSE(std::filesystem::exists(dir_.file("moved.zdx")));
  EXPECT_FALSE(std::filesystem::exists(dir_.file("moved.zdf")));
}

// A fixed-width source whose records are not in key order.
std::unique_ptr<TXDFile> TextSource(const testsupport::TempDir& dir, const std::vector<std::string>& keys,
                                    const std::string& name = "source") {
  auto fields = MakeTestFields({{"KEY", 'A', 8}, {"N", 'I', 6}});
  const std::string path = dir.file(name + ".txd");
  TXDFile maker;
  // Create writes the text table's structure file, which is why source.zds later appears in the
  // folder.
  maker.Create(path.c_str(), *fields, 1, false);
  std::string lines;
  for (size_t i = 0; i < keys.size(); ++i) {
    std::string line = keys[i];
    // Each line is the key padded to 8 and the record number padded to 6, ending in CR LF; for
    // example, alfa as record 2 gives "alfa    2     ".
    line.resize(8, ' ');
    std::string number = std::to_string(i + 1);
    number.resize(6, ' ');
    lines += line + number + "\r\n";
  }
  testsupport::WriteFile(path, lines);
  // Reopened read-only, as the source of the copy.
  return std::make_unique<TXDFile>(path.c_str(), ZDIO_OPEN_READ);
}

class AddedKeys : public ZdFileListener {
public:
  // Keeps the key of each added record in the order the file reports adds.
  void FLRecordAdded(ZdFile&, int32_t, ZdFileRecord* record) override { keys.push_back(KeyOf(*record)); }
  std::vector<std::string> keys;
};

TEST_F(PADFileTest, CreateFromCopiesOddRecordsFirstAndSortsThemByKey) {
  auto source = TextSource(dir_, {"echo", "alfa", "delta", "bravo", "charlie"});
  PADFileClustered file;
  AddedKeys added;
  file.AddActionListener(&added);
  ZdFakeProgress progress;
  file.CreateFrom(dir_.file("copy.zdf").c_str(), *source, &progress);
  file.RemoveActionListener(&added);
  // The source records are 1 to 5; adds arrive as 1, 3, 5, then 2, 4.
  EXPECT_EQ(added.keys, (std::vector<std::string>{"echo", "delta", "charlie", "alfa", "bravo"}));
  EXPECT_EQ(Keys(file), (std::vector<std::string>{"alfa", "bravo", "charlie", "delta", "echo"}));
  EXPECT_EQ(progress.actions, (std::vector<std::string>{"Copying 5 records..."}));
  // The source is named without its folder or extension, and the target by its full path.
  EXPECT_EQ(progress.details, (std::vector<std::string>{"source --> " + dir_.file("copy.zdf")}));
  file.Close();
  // No temporary file remains, only the new table's three files and the source's two.
  EXPECT_EQ(FilesIn(dir_.path()), (std::vector<std::string>{"copy.zdf", "copy.zds", "copy.zdx", "source.txd", "source.zds"}));
  PADFileClustered reopened(dir_.file("copy.zdf").c_str(), ZDIO_OPEN_READ);
  EXPECT_EQ(reopened.GetNumRecords(), 5);

  // A target whose path is longer than the progress line keeps its file name there.
  const std::string folder = dir_.file(std::string(90, 'f'));
  std::filesystem::create_directory(folder);
  PADFileClustered far;
  ZdFakeProgress farProgress;
  far.CreateFrom((folder + "/copy.zdf").c_str(), *source, &farProgress);
  far.Close();
  ASSERT_EQ(farProgress.details.size(), 1u);
  EXPECT_LE(farProgress.details[0].size(), 64u) << farProgress.details[0];
  EXPECT_EQ(farProgress.details[0].rfind("source --> /", 0), 0u) << farProgress.details[0];
  // The middle of the path is cut and replaced by three dots, keeping the start of the path and
  // its file name.
  EXPECT_EQ(farProgress.details[0].substr(farProgress.details[0].size() - 12), ".../copy.zdf") << farProgress.details[0];
}

TEST_F(PADFileTest, AFailedOrCancelledCreateFromLeavesTheOldTableAndNoTemporaryFile) {
  const std::string target = CreateTable("target");
  {
    PADFileClustered file(target.c_str(), kReadWrite);
    AddAll(file, {"old1", "old2"});
  }
  const std::vector<std::string> before = FilesIn(dir_.path());
  const std::string data = testsupport::ReadFile(target);
  const std::string structure = testsupport::ReadFile(dir_.file("target.zds"));

  auto duplicates = TextSource(dir_, {"same", "other", "same"});
  // Taken after the source's files are written, so the check below sees only what CreateFrom left.
  const std::vector<std::string> withSource = FilesIn(dir_.path());
  PADFileClustered file;
  // Copy order is 1, 3, 2: the second "same" is record 3, met in the first pass.
  EXPECT_EQ(ErrorOf([&] { file.CreateFrom(target.c_str(), *duplicates, nullptr); }),
            "Key \"A:same\" already exists in file");
  EXPECT_EQ(FilesIn(dir_.path()), withSource);
  // The old table's data and structure are unchanged after the failed copy.
  EXPECT_TRUE(testsupport::ReadFile(target) == data);
  EXPECT_EQ(testsupport::ReadFile(dir_.file("target.zds")), structure);

  auto fine = TextSource(dir_, {"a", "b", "c"}, "fine");
  const std::vector<std::string> withBoth = FilesIn(dir_.path());
  // A progress that cancels: CreateFrom stops with a user-cancel error raised at level 3.
  ZdFakeProgress stop(0);
  const ZdRaised cancelled = RaisedBy([&] { file.CreateFrom(target.c_str(), *fine, &stop); });
  EXPECT_EQ(cancelled.message, "Copying from \"fine\" to \"" + target + "\" canceled by user");
  EXPECT_EQ(cancelled.level, 3);
  EXPECT_EQ(FilesIn(dir_.path()), withBoth);
  EXPECT_TRUE(testsupport::ReadFile(target) == data);
  // The old table still opens with its own records after the cancel.
  PADFileClustered old(target.c_str(), ZDIO_OPEN_READ);
  EXPECT_EQ(Keys(old), (std::vector<std::string>{"old1", "old2"}));
}

TEST_F(PADFileTest, PackDataFillsTheLeavesAndKeepsTheRecords) {
  const std::string path = CreateTable("pack");
  PADFileClustered file(path.c_str(), kReadWrite);
  const std::vector<std::string> keys = AscendingKeys(10000, 3000);
  AddAll(file, std::vector<std::string>(keys.rbegin(), keys.rend()));  // descending: half-full leaves
  const auto sizeBefore = std::filesystem::file_size(path);
  // Before packing, less than 60 percent of the leaf space holds records.
  EXPECT_LT(file.GetFractionUsed(), 0.6);
  ZdFakeProgress progress;
  file.PackData(&progress);
  EXPECT_EQ(progress.actions, (std::vector<std::string>{"Packing data..."}));
  EXPECT_EQ(progress.details, (std::vector<std::string>{"pack"}));
  // Packing cuts the file to less than 60 percent of its size and fills the leaves past 95
  // percent, all records kept in order.
  EXPECT_LT(std::filesystem::file_size(path), sizeBefore * 6 / 10);
  EXPECT_GT(file.GetFractionUsed(), 0.95);
  EXPECT_EQ(Keys(file), keys);
  // The file stays open with the same flags after packing, ready for more changes.
  EXPECT_EQ(file.GetOpenFlags(), kReadWrite);
  // The data, index and structure files and the key field's secondary index; no temporary file.
  EXPECT_EQ(FilesIn(dir_.path()), (std::vector<std::string>{"pack.000", "pack.zdf", "pack.zds", "pack.zdx"}));
  // Still a working file.
  std::unique_ptr<ZdFileRecord> record(file.GetNewRecord());
  Fill(*record, "k10000x", 1);
  // k10000x sorts after k10000 and before k10001, so it becomes record 2.
  EXPECT_EQ(file.DataAdd(record.get()), 2);
}

TEST_F(PADFileTest, AscendingAppendsFillTheLeaves) {
  const std::string path = CreateTable("ascending");
  PADFileClustered file(path.c_str(), kReadWrite);
  const std::vector<std::string> keys = AscendingKeys(10000, 3000);
  // Unlike the descending adds in the packing test, each ascending key lands past the last one,
  // and the leaves come out nearly full.
  AddAll(file, keys);
  // Records of 33 bytes: 248 to a leaf, so 13 leaves, the last one short.
  EXPECT_EQ(std::filesystem::file_size(path), 13u * 8192);
  EXPECT_GT(file.GetFractionUsed(), 0.95);
  EXPECT_EQ(Keys(file), keys);
}

TEST_F(PADFileTest, ACancelledPackLeavesBothFilesAndTheFileOpen) {
  const std::string path = CreateTable("keep");
  PADFileClustered file(path.c_str(), kReadWrite);
  const std::vector<std::string> keys = AscendingKeys(1000, 200);
  AddAll(file, keys);
  const std::string data = testsupport::ReadFile(path);
  const std::string index = testsupport::ReadFile(dir_.file("keep.zdx"));
  ZdFakeProgress stop(0);
  // Cancelled through the progress, packing raises at level 3 and leaves both files as they were
  // byte for byte.
  const ZdRaised cancelled = RaisedBy([&] { file.PackData(&stop); });
  EXPECT_EQ(cancelled.message, "File packing cancelled by user.");
  EXPECT_EQ(cancelled.level, 3);
  EXPECT_TRUE(testsupport::ReadFile(path) == data);
  EXPECT_TRUE(testsupport::ReadFile(dir_.file("keep.zdx")) == index);
  // The key index is kept in memory while the file is open (its file is written when it closes).
  EXPECT_EQ(FilesIn(dir_.path()), (std::vector<std::string>{"keep.zdf", "keep.zds", "keep.zdx"}));
  // The file stays open and readable with every record.
  EXPECT_EQ(Keys(file), keys);
}

TEST_F(PADFileTest, ClusteredFilesAreNotStreamableAndTheRegistryMakesThem) {
  const std::string path = CreateTable("streamed");
  PADFileClustered file(path.c_str(), ZDIO_OPEN_READ);
  ZdBlob stream;
  // Reading and writing the table as a stream are both refused with the same message and level.
  for (const ZdRaised& f : {RaisedBy([&] { file.Read(stream); }), RaisedBy([&] { file.Write(stream); })}) {
    EXPECT_EQ(f.message, "PADFileClustered is not streamable");
    EXPECT_EQ(f.level, 3);
  }
  // The registry's instance makes a file of this class, with no file open yet.
  std::unique_ptr<ZdFile> made(PADFileClusteredType::Instance().NewFile());
  ASSERT_NE(dynamic_cast<PADFileClustered*>(made.get()), nullptr);
  made->Open(path.c_str(), kReadWrite, nullptr, nullptr, nullptr);
  std::unique_ptr<ZdFileRecord> record(made->GetNewRecord());
  Fill(*record, "via", 1);
  ZdTransaction* transaction = made->BeginTransaction(true);
  // A file made through the registry works like one made directly: the first append is record 1.
  EXPECT_EQ(made->AppendRecord(transaction, record.get(), true), 1);
  made->EndTransaction(transaction);
  EXPECT_EQ(made->GetNumRecords(), 1);
}

}  // namespace
