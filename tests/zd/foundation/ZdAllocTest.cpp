// Checked allocation, the emergency reserve and resizable chunks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ZdAlloc.h"
#include "ZdRaised.h"

namespace {

// Allocation-failure seam: refuse requests of one size, or every request after a number of successes.
std::size_t refusedSize = 0;
int allowedBeforeFailure = -1;

bool RefuseBySize(std::size_t bytes) { return bytes == refusedSize; }
bool RefuseAfterCount(std::size_t) {
  if (allowedBeforeFailure == 0)
    return true;
  --allowedBeforeFailure;
  return false;
}

class ZdAllocTest : public ::testing::Test {
protected:
  void TearDown() override {
    ZdSetAllocFailureHook(nullptr);
    ZdFree(ZdAlloc(1));  // leave the reserve held for the next test
  }
};

TEST_F(ZdAllocTest, BlocksStartEmptyAndTakeTheReserve) {
  ZdReleaseMemoryReserve();
  EXPECT_FALSE(ZdMemoryReserveHeld());
  char* text = static_cast<char*>(ZdAlloc(10));
  EXPECT_EQ(text[0], '\0');
  EXPECT_TRUE(ZdMemoryReserveHeld());
  ZdFree(text);
  void* empty = ZdAlloc(0);
  EXPECT_NE(empty, nullptr);
  ZdFree(empty);
  ZdFree(nullptr);

  double* doubles = ZdAllocDoubleArray(4);
  doubles[3] = 1.5;
  ZdFree(doubles);
  int16_t* shorts = ZdAllocShortArray(3);
  shorts[2] = -7;
  ZdFree(shorts);
}

TEST_F(ZdAllocTest, FailuresReleaseTheReserveAndNameTheSize) {
  ZdFree(ZdAlloc(1));
  ASSERT_TRUE(ZdMemoryReserveHeld());
  ZdRaised e = RaisedBy<ZdMemoryException>([] { ZdAlloc(-1); });
  EXPECT_EQ(e.message, "Bad memory allocation request - tried to allocate -1 bytes.");
  EXPECT_EQ(e.level, 0);
  EXPECT_FALSE(ZdMemoryReserveHeld());
  e = RaisedBy<ZdMemoryException>([] { ZdAllocDoubleArray(-2); });
  EXPECT_EQ(e.message, "Bad memory allocation request - tried to allocate -16 bytes.");
  EXPECT_EQ(e.level, 0);

  // A refused block: no block is held afterwards and the reserve is gone.
  ZdFree(ZdAlloc(1));
  refusedSize = 5000;
  ZdSetAllocFailureHook(RefuseBySize);
  e = RaisedBy<ZdMemoryException>([] { ZdAlloc(5000); });
  EXPECT_EQ(e.message, "Out of memory - tried to allocate 5000 bytes.");
  EXPECT_EQ(e.level, 0);
  EXPECT_FALSE(ZdMemoryReserveHeld());

  // A block that succeeds while the reserve cannot be taken again fails too.
  refusedSize = ZdMemoryReserveSize;
  e = RaisedBy<ZdMemoryException>([] { ZdAlloc(16); });
  EXPECT_EQ(e.message, "Out of memory - tried to allocate 16 bytes.");
  EXPECT_EQ(e.level, 0);
  EXPECT_FALSE(ZdMemoryReserveHeld());

  ZdSetAllocFailureHook(nullptr);
  ZdFree(ZdAlloc(16));
  EXPECT_TRUE(ZdMemoryReserveHeld());
}

TEST_F(ZdAllocTest, ChunkResizeFillsAsAsked) {
  ZdResizableChunk chunk(4);
  ASSERT_EQ(chunk.GetSize(), 4u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(chunk.GetData()), 4), std::string(4, '\0'));

  std::memcpy(chunk.GetData(), "abcd", 4);
  chunk.ResizeAndFill(4, 'z');  // same size: nothing, not even the fill
  EXPECT_EQ(std::string(reinterpret_cast<char*>(chunk.GetData()), 4), "abcd");

  chunk.ResizeChunk(6, false, '.');  // growth fills only the new tail
  EXPECT_EQ(std::string(reinterpret_cast<char*>(chunk.GetData()), 6), "abcd..");
  chunk.ResizeChunk(2, false, '.');  // shrinking keeps the leading bytes
  EXPECT_EQ(std::string(reinterpret_cast<char*>(chunk.GetData()), 2), "ab");
  chunk.ResizeAndFill(3, 'x');
  EXPECT_EQ(std::string(reinterpret_cast<char*>(chunk.GetData()), 3), "xxx");

  chunk.ResizeChunk(0, false, 0);
  EXPECT_EQ(chunk.GetSize(), 0u);
  EXPECT_EQ(chunk.GetData(), nullptr);
  chunk.ResizeChunk(2, false, 'q');
  EXPECT_EQ(std::string(reinterpret_cast<char*>(chunk.GetData()), 2), "qq");
}

TEST_F(ZdAllocTest, ChunkCopiesAndRanges) {
  ZdResizableChunk source(5);
  std::memcpy(source.GetData(), "hello", 5);
  ZdResizableChunk copy(source);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(copy.GetData()), copy.GetSize()), "hello");
  ZdResizableChunk assigned(1);
  assigned = source;
  assigned = assigned;
  EXPECT_EQ(std::string(reinterpret_cast<char*>(assigned.GetData()), assigned.GetSize()), "hello");

  // A count past the source's remainder copies the remainder; a range past the end grows the target.
  ZdResizableChunk target(3);
  std::memcpy(target.GetData(), "XYZ", 3);
  target.CopyRange(source, 100, 2, 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(target.GetData()), target.GetSize()), "Xllo");

  // Overlapping ranges within one chunk.
  target.CopyRange(target, 3, 0, 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(target.GetData()), target.GetSize()), "XXll");

  const ZdRaised e = RaisedBy([&] { target.CopyRange(source, 1, 6, 0); });
  EXPECT_TRUE(e.raised);
  EXPECT_EQ(e.message, "Invalid source offset 6 passed to CopyRange()");
  EXPECT_EQ(e.callpath, "CopyRange() of ZdResizableChunk");
  EXPECT_THROW(target.CopyRange(source, 1, 0, 5), ZdException);
}

TEST_F(ZdAllocTest, FailedChunkGrowthKeepsTheChunk) {
  ZdResizableChunk chunk(3);
  std::memcpy(chunk.GetData(), "abc", 3);
  refusedSize = 1000;
  ZdSetAllocFailureHook(RefuseBySize);
  ZdRaised e = RaisedBy<ZdMemoryException>([&] { chunk.ResizeChunk(1000, false, 0); });
  EXPECT_TRUE(e.raised);
  EXPECT_EQ(e.message, "Could not reallocate chunk - tried to allocate 1000 bytes.");
  EXPECT_EQ(e.callpath, "ResizeChunk() of ZdResizableChunk");
  EXPECT_FALSE(ZdMemoryReserveHeld());
  EXPECT_EQ(chunk.GetSize(), 3u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(chunk.GetData()), 3), "abc");

  // The n-th allocation failing: a fresh chunk's construction reports it through its own line.
  allowedBeforeFailure = 0;
  ZdSetAllocFailureHook(RefuseAfterCount);
  e = RaisedBy<ZdMemoryException>([] { ZdResizableChunk failing(8); });
  EXPECT_TRUE(e.raised);
  EXPECT_EQ(e.callpath, "ResizeChunk() of ZdResizableChunk\r\nConstructor of ZdResizableChunk");
}

}  // namespace
