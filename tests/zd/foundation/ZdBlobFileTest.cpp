// Blob files: the .zdb layout, first-fit reuse, merging, give-back to the data end, trimming, stored
// reference counts, references released until a commit settles them, the checks on a table read from
// disk, and the explicit close.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>


#include "TestSupport.h"
#include "ZdKillAtWrite.h"
#include "ZdBlob.h"
#include "ZdBlobFile.h"
#include "ZdIO.h"
#include "ZdRaised.h"

namespace {

std::unique_ptr<ZdBlob> MakeBlob(const std::string& bytes) {
  return std::make_unique<ZdBlob>(bytes.data(), static_cast<int32_t>(bytes.size()));
}

std::string BlobText(ZdBlobFile& file, int32_t id) {
  ZdBlob blob;
  file.GetBlob(id, blob);
  return std::string(blob.GetBuffer(), blob.GetBufferSize());
}

int32_t Word(const std::string& bytes, size_t offset) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes.at(offset + i));
  return static_cast<int32_t>(value);
}

std::string Words(std::initializer_list<int32_t> values) {
  std::string bytes;
  for (int32_t v : values)
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(static_cast<uint32_t>(v) >> (8 * i)));
  return bytes;
}

struct Block {
  int32_t offset;
  int32_t size;
};

Block BlockOf(const ZdBlobFile& file, int32_t id) {
  const ZdBlobDescriptor& d = file.GetDescriptor(id);
  return {d.GetOffset(), d.GetAllocated()};
}

class ZdBlobFileTest : public ::testing::Test {
protected:
  testsupport::TempDir dir;
  std::string data = dir.file("foods.txd");
  std::string zdb = dir.file("foods.zdb");
};

TEST_F(ZdBlobFileTest, OneReferencedBlobGivesTheDocumentedLayout) {
  {
    ZdBlobFile file(data.c_str(), ZDIO_OPEN_READ | ZDIO_OPEN_WRITE);
    const int32_t id = file.AddBlob(MakeBlob("0123456789"));
    EXPECT_EQ(id, 1);
    file.IncrementReferenceCount(id);
    file.Close();
  }
  const std::string bytes = testsupport::ReadFile(zdb);
  ASSERT_EQ(bytes.size(), 4u + 64 + 12 + 16);
  EXPECT_EQ(Word(bytes, 0), 68);
  EXPECT_EQ(bytes.substr(4, 10), "0123456789");
  EXPECT_EQ(bytes.substr(68), Words({-1, -1, 1, 1, 4, 10, 64}));

  // Read back, then released: the block goes back to the data end and the descriptor is trimmed.
  {
    ZdBlobFile file(data.c_str(), ZDIO_OPEN_READ | ZDIO_OPEN_WRITE);
    EXPECT_EQ(BlobText(file, 1), "0123456789");
    file.DecrementReferenceCount(1);
    EXPECT_EQ(file.GetNumDescriptors(), 0);
    file.Close();
  }
  EXPECT_EQ(testsupport::ReadFile(zdb), Words({4, -1, -1, 0}));
}

TEST_F(ZdBlobFileTest, ReferenceCountChangesAloneAreStored) {
  {
    ZdBlobFile file(data.c_str(), 3);
    file.IncrementReferenceCount(file.AddBlob(MakeBlob("shared")));
  }
  {
    ZdBlobFile file(data.c_str(), 3);
    file.IncrementReferenceCount(1);  // a second record takes the blob
    EXPECT_TRUE(file.GetIsModified());
    file.Close();
  }
  {
    ZdBlobFile file(data.c_str(), 3);
    EXPECT_EQ(file.GetDescriptor(1).GetReferenceCount(), 2);
    file.DecrementReferenceCount(1);  // one of the two records lets go
    file.Close();
  }
  ZdBlobFile file(data.c_str(), 3);
  EXPECT_EQ(file.GetDescriptor(1).GetReferenceCount(), 1);
  EXPECT_EQ(BlobText(file, 1), "shared");
}

class ThreeBlobs : public ZdBlobFileTest {
protected:
  void SetUp() override {
    file = std::make_unique<ZdBlobFile>(data.c_str(), 3);
    for (char c : {'a', 'b', 'c'}) file->IncrementReferenceCount(file->AddBlob(MakeBlob(std::string(100, c))));
    ASSERT_EQ(BlockOf(*file, 1).offset, 4);
    ASSERT_EQ(BlockOf(*file, 2).offset, 104);
    ASSERT_EQ(BlockOf(*file, 3).offset, 204);
    ASSERT_EQ(file->GetDataEnd(), 304);
  }
  // Frees the middle blob, then the first: one merged free block of 200 bytes at 4 (descriptor 1).
  void FreeFirstTwo() {
    file->DecrementReferenceCount(2);
    ASSERT_EQ(file->GetFirstFree(), 2);
    ASSERT_EQ(BlockOf(*file, 2).size, 100);
    file->DecrementReferenceCount(1);
    ASSERT_EQ(file->GetFirstFree(), 1);
    ASSERT_EQ(BlockOf(*file, 1).offset, 4);
    ASSERT_EQ(BlockOf(*file, 1).size, 200);
    ASSERT_EQ(file->GetDescriptor(1).GetLink(), -1);
    ASSERT_EQ(file->GetFirstUnused(), 2);
  }
  std::unique_ptr<ZdBlobFile> file;
};

TEST_F(ThreeBlobs, FreedNeighboursMergeIntoOneBlock) {
  FreeFirstTwo();
  EXPECT_EQ(BlobText(*file, 3), std::string(100, 'c'));
}

TEST_F(ThreeBlobs, SmallBlobSplitsTheFirstFittingBlock) {
  FreeFirstTwo();
  const int32_t id = file->AddBlob(MakeBlob(std::string(20, 'x')));
  EXPECT_EQ(id, 2);  // the lowest unused id
  file->IncrementReferenceCount(id);
  EXPECT_EQ(BlockOf(*file, id).offset, 4);
  EXPECT_EQ(BlockOf(*file, id).size, 64);
  EXPECT_EQ(BlockOf(*file, 1).offset, 68);
  EXPECT_EQ(BlockOf(*file, 1).size, 136);
  EXPECT_EQ(file->GetDataEnd(), 304);
  EXPECT_EQ(BlobText(*file, id), std::string(20, 'x'));
  EXPECT_EQ(BlobText(*file, 3), std::string(100, 'c'));
}

TEST_F(ThreeBlobs, BlobTakesTheWholeBlockWhenTheRestIsTooSmall) {
  FreeFirstTwo();
  const int32_t id = file->AddBlob(MakeBlob(std::string(150, 'y')));
  file->IncrementReferenceCount(id);
  EXPECT_EQ(BlockOf(*file, id).offset, 4);
  EXPECT_EQ(BlockOf(*file, id).size, 200);  // 50 bytes left would be below the 64-byte minimum
  EXPECT_EQ(file->GetFirstFree(), -1);
  EXPECT_EQ(file->GetNumDescriptors(), 3);
  EXPECT_EQ(BlobText(*file, id), std::string(150, 'y'));
}

TEST_F(ThreeBlobs, SpaceAtTheEndIsGivenBackAndTrailingDescriptorsTrimmed) {
  file->DecrementReferenceCount(2);
  file->DecrementReferenceCount(3);  // reaches the end, and so does the free block before it
  EXPECT_EQ(file->GetDataEnd(), 104);
  EXPECT_EQ(file->GetFirstFree(), -1);
  EXPECT_EQ(file->GetFirstUnused(), -1);
  EXPECT_EQ(file->GetNumDescriptors(), 1);
  file->Close();
  const std::string bytes = testsupport::ReadFile(zdb);
  ASSERT_EQ(bytes.size(), 104u + 12 + 16);
  EXPECT_EQ(Word(bytes, 0), 104);
  EXPECT_EQ(bytes.substr(104), Words({-1, -1, 1, 1, 4, 100, 100}));
}

TEST_F(ThreeBlobs, FreedBlockIsReusedAfterReopening) {
  file->DecrementReferenceCount(2);
  file->Close();
  ZdBlobFile reopened(data.c_str(), 3);
  EXPECT_EQ(reopened.GetFirstFree(), 2);
  const int32_t id = reopened.AddBlob(MakeBlob("new"));
  EXPECT_EQ(id, 4);  // descriptor 2 describes the free block, so a new one is added
  reopened.IncrementReferenceCount(id);
  EXPECT_EQ(BlockOf(reopened, id).offset, 104);
  EXPECT_EQ(BlobText(reopened, 1), std::string(100, 'a'));
  EXPECT_EQ(BlobText(reopened, 3), std::string(100, 'c'));
  EXPECT_EQ(BlobText(reopened, id), "new");
}

// A record committed against the stored table may still hold an id freed since: no new blob takes that id
// (even one trimmed from the end of the table) before the next table is stored. A commit stores the table
// with a blob that a record buffer still holds in memory on disk at count 0, in use; the close then drops it.
TEST_F(ThreeBlobs, IdsOfTheStoredTableWaitForTheNextTable) {
  file->Commit();
  EXPECT_FALSE(file->GetIsModified());
  file->DecrementReferenceCount(1);
  file->DecrementReferenceCount(3);  // the last id: trimmed
  EXPECT_EQ(file->GetNumDescriptors(), 2);
  const int32_t first = file->AddBlob(MakeBlob("first"));
  const int32_t second = file->AddBlob(MakeBlob("second"));
  EXPECT_EQ(first, 4);
  EXPECT_EQ(second, 5);
  EXPECT_FALSE(file->GetDescriptor(1).GetIsInUse());
  EXPECT_FALSE(file->GetDescriptor(3).GetIsInUse());

  file->IncrementReferenceCount(first);
  file->Commit();
  EXPECT_TRUE(file->GetDescriptor(second).GetIsOnDisk());
  EXPECT_EQ(file->GetDescriptor(second).GetReferenceCount(), 0);
  EXPECT_EQ(BlobText(*file, second), "second");
  // Descriptor 1 now describes the free block at 4; 3 is unused, and the stored table no longer holds it.
  EXPECT_EQ(file->AddBlob(MakeBlob("reused")), 3);
  {
    ZdBlobFile stored(data.c_str(), ZDIO_OPEN_READ);
    EXPECT_EQ(BlobText(stored, 2), std::string(100, 'b'));
    EXPECT_EQ(BlobText(stored, first), "first");
    EXPECT_EQ(BlobText(stored, second), "second");
    EXPECT_EQ(stored.GetDescriptor(second).GetReferenceCount(), 0);
  }
  file->Close();
  ZdBlobFile closed(data.c_str(), 3);
  EXPECT_FALSE(closed.GetDescriptor(second).GetIsInUse());
  EXPECT_EQ(BlobText(closed, first), "first");
}

// Space freed in one session waits for the table that records it, then is reused: a record whose blob
// is replaced in every session keeps the file at a few blocks, and a session that only changes a count
// leaves the file as long as it was.
TEST_F(ZdBlobFileTest, SpaceFreedInOneSessionIsReusedInTheNext) {
  int32_t current = 0;
  std::vector<int64_t> lengths;
  for (int session = 0; session < 20; ++session) {
    ZdBlobFile file(data.c_str(), 3);
    const int32_t id = file.AddBlob(MakeBlob(std::string(1000, static_cast<char>('a' + session))));
    file.IncrementReferenceCount(id);
    file.DecrementReferenceCount(current);
    current = id;
    EXPECT_EQ(BlobText(file, current), std::string(1000, static_cast<char>('a' + session)));
    file.Close();
    lengths.push_back(static_cast<int64_t>(testsupport::ReadFile(zdb).size()));
  }
  EXPECT_LE(*std::max_element(lengths.begin(), lengths.end()), 4 + 3 * 1000 + 12 + 3 * 16);
  {
    ZdBlobFile file(data.c_str(), 3);
    file.IncrementReferenceCount(current);
    file.Close();
  }
  EXPECT_EQ(static_cast<int64_t>(testsupport::ReadFile(zdb).size()), lengths.back());
  ZdBlobFile file(data.c_str(), 3);
  EXPECT_EQ(file.GetDescriptor(current).GetReferenceCount(), 2);
  EXPECT_EQ(BlobText(file, current), std::string(1000, 'a' + 19));
}

TEST_F(ZdBlobFileTest, UnusedIdsAndCountsAreRefused) {
  ZdBlobFile file(data.c_str(), 3);
  EXPECT_EQ(ErrorOf([&] { BlobText(file, 5); }), "BLOB 5 is not in use in \"" + std::string(file.GetFileName()) + "\".");
  const int32_t id = file.AddBlob(MakeBlob("abc"));
  file.IncrementReferenceCount(id);
  file.DecrementReferenceCount(id);
  EXPECT_EQ(ErrorOf([&] { file.IncrementReferenceCount(id); }), "Cannot reference an unused BLOB.");
  EXPECT_EQ(ErrorOf([&] { file.DecrementReferenceCount(id); }), "Cannot reference an unused BLOB.");
  EXPECT_EQ(ErrorOf([&] { BlobText(file, id); }), "BLOB 1 is not in use in \"" + std::string(file.GetFileName()) + "\".");
}

TEST_F(ZdBlobFileTest, IdsOfZeroOrBelowAreNoBlob) {
  ZdBlobFile file(data.c_str(), 3);
  file.IncrementReferenceCount(0);
  file.DecrementReferenceCount(-1);
  EXPECT_FALSE(file.GetIsModified());
  file.Close();
  EXPECT_EQ(testsupport::ReadFile(zdb), "");
}

TEST_F(ZdBlobFileTest, BlobInMemoryIsReadableAndDroppedWhenNeverReferenced) {
  ZdBlobFile file(data.c_str(), 3);
  const int32_t id = file.AddBlob(MakeBlob("pending"));
  EXPECT_FALSE(file.GetDescriptor(id).GetIsOnDisk());
  EXPECT_EQ(BlobText(file, id), "pending");
  file.Close();
  EXPECT_EQ(testsupport::ReadFile(zdb), Words({4, -1, -1, 0}));
}

TEST_F(ZdBlobFileTest, EmptyForgetsEveryBlobAndEmptiesTheFile) {
  ZdBlobFile file(data.c_str(), 3);
  file.IncrementReferenceCount(file.AddBlob(MakeBlob("one")));
  file.WriteDescriptors();
  file.Empty();
  EXPECT_EQ(file.GetNumDescriptors(), 0);
  EXPECT_EQ(file.GetDataEnd(), 4);
  file.Close();
  EXPECT_EQ(testsupport::ReadFile(zdb), "");
}

TEST_F(ZdBlobFileTest, CloseReportsATableThatCannotBeWritten) {
  {
    ZdBlobFile file(data.c_str(), 3);
    file.IncrementReferenceCount(file.AddBlob(MakeBlob("kept")));
  }
  const std::string before = testsupport::ReadFile(zdb);
  ZdBlobFile file(data.c_str(), ZDIO_OPEN_READ);
  file.IncrementReferenceCount(1);
  EXPECT_EQ(ErrorOf([&] { file.Close(); }), "Attempt to write to a read-only file");
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(testsupport::ReadFile(zdb), before);
}

// A reference released for later keeps its blob counted, and its bytes in the file, until SettleReleases
// lowers the count and stores the table; released references that are dropped lower nothing. An unused id
// is refused before anything is noted. Abandon closes the file with the table last stored, whatever changed
// since.
TEST_F(ZdBlobFileTest, ReleasedReferencesFallOnlyWhenSettled) {
  ZdBlobFile file(data.c_str(), 3);
  const int32_t shared = file.AddBlob(MakeBlob("shared"));
  const int32_t single = file.AddBlob(MakeBlob("single"));
  for (int32_t id : {shared, shared, single}) file.IncrementReferenceCount(id);
  file.Commit();
  const std::string committed = testsupport::ReadFile(zdb);

  file.ReleaseLater(shared);
  file.ReleaseLater(single);
  file.ReleaseLater(0);
  EXPECT_EQ(ErrorOf([&] { file.ReleaseLater(9); }), "Cannot reference an unused BLOB.");
  EXPECT_TRUE(file.GetHasReleases());
  file.Commit();
  EXPECT_EQ(file.GetDescriptor(shared).GetReferenceCount(), 2);
  EXPECT_EQ(BlobText(file, single), "single");
  EXPECT_EQ(testsupport::ReadFile(zdb), committed) << "nothing changed before the settlement";

  file.SettleReleases();
  EXPECT_FALSE(file.GetHasReleases());
  EXPECT_EQ(file.GetDescriptor(shared).GetReferenceCount(), 1);
  EXPECT_EQ(file.GetNumDescriptors(), 1) << "the single blob is freed and its descriptor trimmed";
  const std::string settled = testsupport::ReadFile(zdb);
  EXPECT_NE(settled, committed) << "the table is stored";

  file.ReleaseLater(shared);
  file.DropReleases();
  file.SettleReleases();
  EXPECT_EQ(file.GetDescriptor(shared).GetReferenceCount(), 1);

  file.IncrementReferenceCount(file.AddBlob(MakeBlob("never stored")));
  file.DecrementReferenceCount(shared);
  file.Abandon();
  EXPECT_FALSE(file.IsOpen());
  // The new blob's bytes went behind the stored table, which nothing in the file points past.
  EXPECT_EQ(testsupport::ReadFile(zdb).substr(0, settled.size()), settled);
  file.Open(data.c_str(), 3);
  EXPECT_EQ(file.GetNumDescriptors(), 1);
  EXPECT_EQ(BlobText(file, shared), "shared");
}

TEST(ZdBlobDescriptorTest, StreamsItsFourIntegersLittleEndian) {
  ZdBlob stream;
  ZdBlobDescriptor free;
  free.Decode(reinterpret_cast<const unsigned char*>(Words({3, 104, -1, 200}).data()));
  EXPECT_TRUE(free.GetIsFree());
  EXPECT_EQ(free.GetLink(), 3);
  EXPECT_EQ(free.GetEndOffset(), 304);
  free.Write(stream);
  EXPECT_EQ(std::string(stream.GetBuffer(), stream.GetBufferSize()), Words({3, 104, -1, 200}));
  stream.Seek(0, 0);
  ZdBlobDescriptor back;
  back.Read(stream);
  EXPECT_EQ(back.GetOffset(), 104);
  EXPECT_EQ(back.GetAllocated(), 200);

  ZdBlobDescriptor inUse;
  inUse.Decode(reinterpret_cast<const unsigned char*>(Words({2, 4, 10, 64}).data()));
  EXPECT_EQ(ErrorOf([&] { inUse.GetLink(); }),
            "Attempt to link allocated ZdBlobDescriptor into ZdBlobFile free/unused list.");
  ZdBlobDescriptor inMemory;
  inMemory.Decode(reinterpret_cast<const unsigned char*>(Words({0, -1, 10, 0}).data()));
  EXPECT_EQ(ErrorOf([&] { inMemory.GetEndOffset(); }), "Cannot find offset following memory blob.");
}

struct CorruptCase {
  const char* name;
  std::string bytes;
  const char* detail;
};

class CorruptBlobFile : public ZdBlobFileTest, public ::testing::WithParamInterface<CorruptCase> {};

TEST_P(CorruptBlobFile, IsRefusedAndLeftUntouched) {
  const CorruptCase& c = GetParam();
  testsupport::WriteFile(zdb, c.bytes);
  EXPECT_EQ(ErrorOf([&] { ZdBlobFile file(data.c_str(), 3); }), zdb + " is a corrupt blob file: " + c.detail);
  EXPECT_EQ(testsupport::ReadFile(zdb), c.bytes);
}

// A valid 100-byte file for reference: T = 68, one blob (count 1, offset 4, length 10, block 64).
std::string Valid(std::initializer_list<int32_t> table) {
  return Words({68}) + std::string(64, 'z') + Words(table);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, CorruptBlobFile,
    ::testing::Values(
        CorruptCase{"TooShort", "\x04\x00", "it is too short to hold a table offset"},
        CorruptCase{"OffsetBelowFour", Words({2, -1, -1, 0}), "the table offset lies outside the file"},
        CorruptCase{"OffsetPastEnd", Words({400, -1, -1, 0}), "the table offset lies outside the file"},
        CorruptCase{"NegativeCount", Words({4, -1, -1, -1}), "the descriptor count does not fit the file"},
        CorruptCase{"CountPastEnd", Words({4, -1, -1, 1000000}), "the descriptor count does not fit the file"},
        CorruptCase{"BlockPastData", Valid({-1, -1, 1, 1, 40, 10, 64}), "a block lies outside the blob data"},
        CorruptCase{"BlockBelowFour", Valid({-1, -1, 1, 1, 0, 10, 64}), "a block lies outside the blob data"},
        CorruptCase{"BlobLongerThanBlock", Valid({-1, -1, 1, 1, 4, 65, 64}), "a blob is longer than its block"},
        CorruptCase{"MemoryBlobStored", Valid({-1, -1, 1, 0, -1, 10, 0}), "a descriptor is in no known state"},
        CorruptCase{"Overlap", Valid({-1, -1, 2, 1, 4, 10, 64, 1, 60, 4, 8}), "two blocks overlap"},
        CorruptCase{"FreeListNamesBlobInUse", Valid({1, -1, 1, 1, 4, 10, 64}), "the free list is broken"},
        CorruptCase{"FreeListOutOfRange", Valid({7, -1, 1, 1, 4, 10, 64}), "the free list is broken"},
        CorruptCase{"FreeListCycle", Valid({1, -1, 2, 2, 4, -1, 32, 1, 36, -1, 32}), "the free list is broken"},
        CorruptCase{"UnusedListCycle", Valid({-1, 2, 3, 1, 4, 10, 64, 3, -1, -1, -1, 2, -1, -1, -1}),
                    "the unused list is broken"},
        CorruptCase{"UnusedListNamesFreeBlock", Valid({-1, 1, 1, -1, 4, -1, 64}), "the unused list is broken"}),
    [](const auto& info) { return std::string(info.param.name); });

// Random traffic against a model: contents survive every reuse, split, merge and reopening, and the
// table keeps its shape (free list in offset order with no touching blocks and none at the data end, no
// trailing unused descriptor, no two blocks sharing bytes).
TEST_F(ZdBlobFileTest, RandomTrafficKeepsContentsAndInvariants) {
  std::mt19937 random(20240611);
  std::map<int32_t, std::pair<std::string, int32_t>> model;  // id -> bytes, count
  auto file = std::make_unique<ZdBlobFile>(data.c_str(), 3);

  auto check = [&] {
    for (const auto& [id, entry] : model) {
      ASSERT_EQ(BlobText(*file, id), entry.first) << "blob " << id;
      ASSERT_EQ(file->GetDescriptor(id).GetReferenceCount(), entry.second);
    }
    std::vector<std::pair<int32_t, int32_t>> blocks;
    for (int32_t id = 1; id <= file->GetNumDescriptors(); ++id) {
      const ZdBlobDescriptor& d = file->GetDescriptor(id);
      if (d.GetIsOnDisk()) blocks.emplace_back(d.GetOffset(), d.GetAllocated());
      if (d.GetIsInUse()) {
        ASSERT_TRUE(model.count(id)) << "stray blob " << id;
      }
    }
    std::sort(blocks.begin(), blocks.end());
    for (size_t i = 1; i < blocks.size(); ++i) ASSERT_LE(blocks[i - 1].first + blocks[i - 1].second, blocks[i].first);
    if (file->GetNumDescriptors() > 0) {
      const ZdBlobDescriptor& last = file->GetDescriptor(file->GetNumDescriptors());
      ASSERT_TRUE(last.GetIsInUse() || last.GetIsOnDisk());
    }
    int32_t end = -1;
    for (int32_t id = file->GetFirstFree(); id != -1; id = file->GetDescriptor(id).GetLink()) {
      const ZdBlobDescriptor& d = file->GetDescriptor(id);
      ASSERT_LT(end, d.GetOffset());
      ASSERT_GE(d.GetAllocated(), ZdBlobFile::kMinimumBlock);
      end = d.GetEndOffset();
      ASSERT_LT(end, file->GetDataEnd());
    }
  };

  for (int step = 0; step < 3000; ++step) {
    const int action = static_cast<int>(random() % 10);
    if (action < 4 || model.empty()) {
      std::string bytes(random() % 300, static_cast<char>('a' + step % 26));
      const int32_t id = file->AddBlob(MakeBlob(bytes));
      file->IncrementReferenceCount(id);
      model[id] = {bytes, 1};
    } else {
      auto it = model.begin();
      std::advance(it, random() % model.size());
      if (action < 6) {
        file->IncrementReferenceCount(it->first);
        ++it->second.second;
      } else {
        file->DecrementReferenceCount(it->first);
        if (--it->second.second == 0) model.erase(it);
      }
    }
    if (step % 250 == 0) {
      file->Close();
      file = std::make_unique<ZdBlobFile>(data.c_str(), 3);
    }
    if (step % 50 == 0) {
      check();
      if (HasFatalFailure()) return;
    }
  }
  check();
}

// ---------------------------------------------------------------------------------------------------
// Crash safety: a process that dies at any moment leaves a file that opens with every blob of the last
// table written (by Close or WriteDescriptors), each with its bytes and its count.

using BlobState = std::map<int32_t, std::pair<std::string, int32_t>>;  // id -> bytes, count

BlobState StateOf(ZdBlobFile& file) {
  BlobState state;
  for (int32_t id = 1; id <= file.GetNumDescriptors(); ++id)
    if (file.GetDescriptor(id).GetIsInUse()) state[id] = {BlobText(file, id), file.GetDescriptor(id).GetReferenceCount()};
  return state;
}

class BlobCrash : public ZdBlobFileTest {
protected:
  static constexpr int kSteps = 10;

  // Blobs 1 to 3, written and closed: the state a crash must never lose. Blobs are larger than the
  // stream's buffer, so that their bytes reach the file while the session runs.
  void SetUp() override {
    ZdBlobFile file(data.c_str(), 3);
    for (const auto& bytes : {std::string(10000, 'a'), std::string(12000, 'b'), std::string(3000, 'c')})
      file.IncrementReferenceCount(file.AddBlob(MakeBlob(bytes)));
    file.Close();
  }

  // One session of adding, growing (a blob replaced by a larger one, the file growing) and freeing,
  // with a table written half-way and at the end; step n runs the n-th piece. Returns whether the step
  // wrote a table.
  static bool Step(ZdBlobFile& file, int step) {
    auto add = [&](size_t size, char c) {
      const int32_t id = file.AddBlob(MakeBlob(std::string(size, c)));
      file.IncrementReferenceCount(id);
      return id;
    };
    switch (step) {
      case 1: add(20000, 'd'); return false;                  // grows over the stored table's place
      case 2: file.DecrementReferenceCount(2); return false;  // blob 2's block is free...
      case 3: add(11000, 'e'); return false;                  // ...and would fit this one
      case 4: add(30000, 'f'); return false;
      case 5: add(15000, 'g'); file.DecrementReferenceCount(1); return false;  // blob 1 replaced by a larger one
      case 6: file.WriteDescriptors(); return true;
      case 7: file.DecrementReferenceCount(file.GetNumDescriptors()); return false;  // the last block goes back
      case 8: add(9000, 'h'); return false;                                        // and is taken again
      case 9: file.DecrementReferenceCount(3); file.DecrementReferenceCount(4); return false;
      default: file.Close(); return true;
    }
  }

  // The states a crash may leave: at first the set-up's, then each table written by the session.
  std::vector<BlobState> WrittenStates() {
    const std::string copy = dir.file("copy.txd");
    std::filesystem::copy_file(zdb, dir.file("copy.zdb"));
    ZdBlobFile file(copy.c_str(), 3);
    std::vector<BlobState> states{StateOf(file)};
    for (int step = 1; step <= kSteps; ++step) {
      BlobState before = StateOf(file);
      if (Step(file, step)) states.push_back(std::move(before));
    }
    return states;
  }

  // Opens the file a dead process left: it must hold exactly one of the states, and take further work.
  size_t StateIndexAfterCrash(const std::vector<BlobState>& states) {
    try {
      return StateIndexOfFile(states);
    } catch (const ZdException& e) {
      ADD_FAILURE() << e.GetErrorMessage();
      return states.size();
    }
  }

  size_t StateIndexOfFile(const std::vector<BlobState>& states) {
    auto file = std::make_unique<ZdBlobFile>(data.c_str(), 3);
    const BlobState found = StateOf(*file);
    const auto match = std::find(states.begin(), states.end(), found);
    EXPECT_NE(match, states.end()) << "the file holds " << found.size() << " blobs of no written state";
    const int32_t id = file->AddBlob(MakeBlob(std::string(400, 'z')));
    file->IncrementReferenceCount(id);
    file->Close();
    file = std::make_unique<ZdBlobFile>(data.c_str(), 3);
    BlobState expected = found;
    expected[id] = {std::string(400, 'z'), 1};
    EXPECT_EQ(StateOf(*file), expected);
    file->Close();
    return static_cast<size_t>(match - states.begin());
  }
};

TEST_F(BlobCrash, AProcessEndingAfterAnyStepLeavesTheLastWrittenBlobs) {
  const std::vector<BlobState> states = WrittenStates();
  ASSERT_EQ(states.size(), 3u);
  const std::string original = testsupport::ReadFile(zdb);
  for (int crashAfter = 0; crashAfter <= kSteps; ++crashAfter) {
    SCOPED_TRACE(testing::Message() << "the process ends after step " << crashAfter);
    testsupport::WriteFile(zdb, original);
    // Nothing of the test's own state is unwound: the process ends as a crash would end it.
    testsupport::RunInDyingChild([&] {
      ZdBlobFile* file = new ZdBlobFile(data.c_str(), 3);
      for (int step = 1; step <= crashAfter; ++step) Step(*file, step);
    });
    const size_t expected = crashAfter < 6 ? 0 : crashAfter < kSteps ? 1 : 2;
    EXPECT_EQ(StateIndexAfterCrash(states), expected);
  }
}

// The same session, stopped just before each of its writes to the file (each write, truncation and
// flush to disk in turn): the file always holds the table before or the table after.
TEST_F(BlobCrash, AProcessKilledBeforeAnyWriteLeavesAWrittenState) {
  const std::vector<BlobState> states = WrittenStates();
  const std::string original = testsupport::ReadFile(zdb);
  size_t lastIndex = 0;
  for (int killAt = 1;; ++killAt) {
    SCOPED_TRACE(testing::Message() << "the process is killed at its write " << killAt);
    ASSERT_LT(killAt, 500);
    testsupport::WriteFile(zdb, original);
    const testsupport::KilledRun run = testsupport::RunKilledAtWrite(killAt, [&] {
      ZdBlobFile* file = new ZdBlobFile(data.c_str(), 3);
      for (int step = 1; step <= kSteps; ++step) Step(*file, step);
    });
    if (run == testsupport::KilledRun::kNotTraceable) GTEST_SKIP() << "this system does not let a test trace its child";
    ASSERT_NE(run, testsupport::KilledRun::kFailed);
    const bool killed = run == testsupport::KilledRun::kKilled;
    if (!killed) {
      EXPECT_EQ(StateIndexAfterCrash(states), states.size() - 1);
      EXPECT_GT(killAt, 10);  // the session wrote the file many times over
      break;
    }
    // Later deaths never find an earlier state.
    const size_t index = StateIndexAfterCrash(states);
    EXPECT_GE(index, lastIndex);
    lastIndex = index;
    if (HasFailure()) break;
  }
}

}  // namespace
