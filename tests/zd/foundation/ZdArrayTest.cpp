// Untyped arrays: element storage and bounds, sorted arrays and binary search, owning pointer arrays,
// and the array stream form.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "MemoryTestStream.h"
#include "ZdArray.h"
#include "ZdRaised.h"

namespace {

// Reads every element as a 4-byte value, from the first index up to first index plus count minus
// one, so it works for any first index; each array it is given here has 4-byte elements.
std::vector<int32_t> Longs(const ZdArray& array) {
  std::vector<int32_t> values;
  for (int32_t i = array.GetFirstIndex(); i < array.GetFirstIndex() + array.GetNumElements(); ++i) {
    int32_t value;
    array.GetElement(&value, i);
    values.push_back(value);
  }
  return values;
}

// Appending at first index plus the current count is the append position, so the values keep the
// order given whatever first index is chosen.
ZdArray LongArray(std::initializer_list<int32_t> values, int32_t firstIndex = 0) {
  ZdArray array(4, 0);
  array.SetFirstIndex(firstIndex);
  for (int32_t v : values) array.AddElement(&v, firstIndex + array.GetNumElements());
  return array;
}

TEST(ZdArrayTest, NewArrayHoldsZeroElements) {
  ZdArray three(4, 3);
  EXPECT_EQ(three.GetNumElements(), 3);
  EXPECT_EQ(Longs(three), (std::vector<int32_t>{0, 0, 0}));
  // The block size differs with element size: 128 is expected for 4-byte elements and 500 for
  // 100-byte ones below.
  EXPECT_EQ(three.GetAllocationBlockSize(), 128);

  ZdArray none(100, 0);
  EXPECT_EQ(none.GetNumElements(), 0);
  EXPECT_EQ(none.GetAllocationBlockSize(), 500);  // five elements of a large size
}

TEST(ZdArrayTest, SetupRefusesBadSizes) {
  struct Case {
    int16_t size;
    int32_t count;
    const char* message;
  };
  // In the last case 100 bytes times 30000000 elements is 3000000000, past 2147483647, so the size
  // must be checked in a type wider than 32 bits before anything is allocated.
  const Case cases[] = {
      {0, 1, "Array element size must be 1 or greater"},
      {-3, 1, "Array element size must be 1 or greater"},
      {4, -1, "Number of initial elements must be 0 or greater"},
      {100, 30000000, "Array size of 3000000000 bytes exceeds the limit of 2147483647 bytes"},
  };
  for (const auto& c : cases) {
    const ZdRaised e = RaisedBy([&] { ZdArray array(c.size, c.count); });
    ASSERT_TRUE(e.raised) << c.message;
    EXPECT_EQ(e.message, c.message);
    // The callpath lists the innermost method first, then the constructor that called it, joined
    // by CRLF.
    EXPECT_EQ(e.callpath, "Setup() of ZdArray\r\nConstructor of ZdArray");
  }
}

TEST(ZdArrayTest, AddElementInsertsAppendsAndRefusesGaps) {
  ZdArray array = LongArray({10, 20, 30}, 1);
  const int32_t five = 5, seven = 7, nine = 9;
  // Traced from {10, 20, 30} at indexes 1 to 3: 5 goes in at 1, 7 at 1 + 4 = 5 appends, 9 below
  // the first index appends at 6, and a null value inserts a zero at 3, giving the list checked
  // below.
  EXPECT_EQ(array.AddElement(&five, 1), 1);            // before the first
  EXPECT_EQ(array.AddElement(&seven, 5), 5);           // first index + count: append
  EXPECT_EQ(array.AddElement(&nine, -4), 6);           // below the first index: append
  EXPECT_EQ(array.AddElement(nullptr, 3), 3);          // null: zero bytes
  EXPECT_EQ(Longs(array), (std::vector<int32_t>{5, 10, 0, 20, 30, 7, 9}));

  // With first index 1 and 7 elements the append position is 8, so 9 is one past it; the count
  // stays 7, so the refusal comes before any change.
  const ZdRaised e = RaisedBy([&] { array.AddElement(&five, 9); });  // first index + count + 1
  ASSERT_TRUE(e.raised);
  EXPECT_EQ(e.message, "Invalid position parameter, position greater than number of elements + 1");
  EXPECT_EQ(e.className, "ZdArray");
  EXPECT_EQ(e.callpath, "");
  EXPECT_EQ(array.GetNumElements(), 7);
}

TEST(ZdArrayTest, ManyAppendsKeepEveryValue) {
  // 5000 appends cross many allocation blocks, so each growth must carry every earlier value over.
  ZdArray array(4, 0);
  std::vector<int32_t> expected;
  for (int32_t i = 0; i < 5000; ++i) {
    array.AddElement(&i, array.GetNumElements());
    expected.push_back(i);
  }
  EXPECT_EQ(Longs(array), expected);
}

// The typed forms keep what the untyped ones keep: appends past the allocated room, a first index other
// than 0, the bound exception, and a value whose size is not the element size is refused.
TEST(ZdArrayTest, TypedAppendsAndReadsMatchTheUntypedForms) {
  ZdArray array(static_cast<int16_t>(sizeof(int64_t)), 0);
  array.SetFirstIndex(3);
  // AppendValue returns the new element's index, which counts from the first index: 3 plus v.
  for (int64_t v = 0; v < 1000; ++v) EXPECT_EQ(array.AppendValue(v * 7), 3 + v);
  ASSERT_EQ(array.GetNumElements(), 1000);
  for (int32_t i = 3; i < 1003; ++i) {
    int64_t untyped = -1;
    array.GetElement(&untyped, i);
    EXPECT_EQ(array.GetValue<int64_t>(i), untyped);
    EXPECT_EQ(untyped, (i - 3) * 7);
  }
  // 1003 is the first index 3 plus 1000 elements, one past the last valid index.
  const ZdRaised bound = RaisedBy<ZdArrayBoundException>([&] { array.GetValue<int64_t>(1003); });
  EXPECT_EQ(bound.message, "Array index 1003 out of bounds");

  // A value of another size than the element size is refused rather than widened or cut; the count
  // at the end shows neither refusal added an element.
  EXPECT_EQ(ErrorOf<ZdException>([&] { array.AppendValue(int32_t{5}); }),
            "Element of 4 bytes in an array of 8-byte elements");
  EXPECT_EQ(ErrorOf<ZdException>([&] { array.GetValue<int16_t>(3); }),
            "Element of 2 bytes in an array of 8-byte elements");
  EXPECT_EQ(array.GetNumElements(), 1000);
}

TEST(ZdArrayTest, IndexesOutsideTheArrayRaiseTheBoundException) {
  ZdArray array = LongArray({10, 20}, 1);
  int32_t value = 0;
  array.GetElement(&value, 1);
  EXPECT_EQ(value, 10);
  // Valid indexes are 1 and 2 here, so 0, 3 and -1 each fall outside, below and above.
  for (int32_t bad : {0, 3, -1}) {
    const ZdRaised e = RaisedBy<ZdArrayBoundException>([&] { array.GetElement(&value, bad); });
    EXPECT_TRUE(e.raised) << bad;
    EXPECT_EQ(e.message, "Array index " + std::to_string(bad) + " out of bounds");
    EXPECT_EQ(e.className, "ZdArray");
    EXPECT_EQ(e.callpath, "GetElement() of ZdArray");
  }
  EXPECT_THROW(array.PutElement(&value, 0), ZdArrayBoundException);
  EXPECT_THROW(array.RemoveElement(3), ZdArrayBoundException);
}

TEST(ZdArrayTest, PutAndRemoveElements) {
  ZdArray array = LongArray({1, 2, 3, 4});
  const int32_t forty = 40;
  // Traced: {1, 2, 3, 4} becomes {1, 2, 3, 40}, then a null value zeroes index 0 to give {0, 2, 3,
  // 40}, and removing index 1 leaves {0, 3, 40}.
  array.PutElement(&forty, 3);
  array.PutElement(nullptr, 0);
  array.RemoveElement(1);
  EXPECT_EQ(Longs(array), (std::vector<int32_t>{0, 3, 40}));

  array.SetFirstIndex(1);
  // Emptying the array keeps its first index, so the next append position is 1 again.
  array.RemoveAllElements();
  EXPECT_EQ(array.GetNumElements(), 0);
  EXPECT_EQ(array.GetFirstIndex(), 1);
  EXPECT_EQ(array.AddElement(&forty, 1), 1);
}

TEST(ZdArrayTest, TruncateDropsTheLastElements) {
  ZdArray array = LongArray({1, 2, 3});
  struct Case {
    int32_t n;
    const char* message;
  };
  const Case refused[] = {
      {4, "Cannot truncate 4 elements, only 3 in array."},
      {-1, "Cannot truncate -1 elements"},
  };
  // Asking for more than the count or a negative number is refused and leaves all 3 elements in
  // place.
  for (const auto& c : refused) {
    const ZdRaised e = RaisedBy([&] { array.Truncate(c.n); });
    ASSERT_TRUE(e.raised) << c.n;
    EXPECT_EQ(e.message, c.message);
    EXPECT_EQ(e.callpath, "Truncate() of ZdArray");
    EXPECT_EQ(array.GetNumElements(), 3);
  }
  // Truncate returns how many it dropped; dropping 2 of {1, 2, 3} leaves {1}.
  EXPECT_EQ(array.Truncate(2), 2);
  EXPECT_EQ(Longs(array), (std::vector<int32_t>{1}));
  EXPECT_EQ(array.Truncate(1), 1);
  EXPECT_EQ(array.GetNumElements(), 0);
}

TEST(ZdArrayTest, SettersRefuseWhatWouldBreakTheArray) {
  ZdArray array = LongArray({1});
  ZdRaised e = RaisedBy([&] { array.SetAllocationBlockSize(0); });
  ASSERT_TRUE(e.raised);
  EXPECT_EQ(e.message, "Invalid block size argument of 0");
  EXPECT_EQ(e.callpath, "SetAllocationBlockSize() of ZdArray");

  // The element size can change only while the array holds no elements; after truncating to empty
  // it is accepted.
  e = RaisedBy([&] { array.SetElementSize(8); });
  ASSERT_TRUE(e.raised);
  EXPECT_EQ(e.message, "Invalid call to SetElementSize(), array already exists.");
  EXPECT_EQ(array.GetElementSize(), 4);

  array.Truncate(1);
  array.SetElementSize(8);
  EXPECT_EQ(array.GetElementSize(), 8);
  EXPECT_EQ(array.GetAllocationBlockSize(), 128);
}

TEST(ZdArrayTest, CopyIsExactAndIndependent) {
  ZdArray original = LongArray({7, 8, 9}, 1);
  original.SetAllocationBlockSize(64);
  // The copy keeps the first index and block size along with the values.
  ZdArray copy(original);
  EXPECT_EQ(copy.GetFirstIndex(), 1);
  EXPECT_EQ(copy.GetAllocationBlockSize(), 64);
  EXPECT_EQ(Longs(copy), (std::vector<int32_t>{7, 8, 9}));

  const int32_t zero = 0;
  // Changing the copy's first element leaves the original as it was, so the two hold separate
  // storage.
  copy.PutElement(&zero, 1);
  EXPECT_EQ(Longs(original), (std::vector<int32_t>{7, 8, 9}));

  ZdArray assigned(1, 0);
  assigned = original;
  EXPECT_EQ(Longs(assigned), (std::vector<int32_t>{7, 8, 9}));
  // Assigning an array to itself must leave its values intact.
  assigned = assigned;
  EXPECT_EQ(Longs(assigned), (std::vector<int32_t>{7, 8, 9}));
}

TEST(ZdArrayTest, SortOrdersTheElements) {
  // Duplicates and negatives are included so the order is checked for equal and signed values.
  ZdArray array = LongArray({5, -3, 9, 0, -3, 100000});
  array.Sort(ZdCompareLong);
  EXPECT_EQ(Longs(array), (std::vector<int32_t>{-3, -3, 0, 5, 9, 100000}));
}

TEST(ZdArrayTest, CompareFunctionsReadOnlyTheirOwnValue) {
  struct Case {
    int32_t left, right;
    int expected;
  };
  const Case cases[] = {{1, 2, -1}, {2, 1, 1}, {-5, -5, 0}, {-32768, 32767, -1}, {32767, -1, 1}};
  for (const auto& c : cases) {
    // Every case value fits in 16 bits, so the short and long comparisons must agree on each.
    const int16_t l16 = static_cast<int16_t>(c.left), r16 = static_cast<int16_t>(c.right);
    EXPECT_EQ(ZdCompareShort(&l16, &r16), c.expected) << c.left << " " << c.right;
    EXPECT_EQ(ZdCompareLong(&c.left, &c.right), c.expected) << c.left << " " << c.right;
  }
  EXPECT_EQ(ZdCompareLong(&cases[0].left, &cases[0].left), 0);
  // 70000 and -70000 need more than 16 bits, so this shows the long comparison reads all four
  // bytes.
  const int32_t big = 70000, small = -70000;
  EXPECT_EQ(ZdCompareLong(&big, &small), 1);
  // An element larger than the value is ordered by its leading bytes alone.
  const int16_t elementA[2] = {3, 999}, elementB[2] = {3, -999};
  // The short comparison reads only the first 16-bit value of each element, so elements differing
  // only in their second value compare equal.
  EXPECT_EQ(ZdCompareShort(elementA, elementB), 0);
}

// ---------------------------------------------------------------------------------------------------------
// Sorted arrays

ZdSortedArray SortedLongs(std::initializer_list<int32_t> values) {
  ZdSortedArray array(4, ZdCompareLong);
  // Passing false places each new value after any equal run, so the insertion order 3, 2, 1, 2, 2
  // still ends sorted.
  for (int32_t v : values) array.InsertElement(&v, false);
  return array;
}

TEST(ZdSortedArrayTest, FindElementFindsTheFirstOrLastOfARun) {
  const ZdSortedArray array = SortedLongs({3, 2, 1, 2, 2});
  EXPECT_EQ(Longs(array), (std::vector<int32_t>{1, 2, 2, 2, 3}));
  struct Case {
    int32_t key;
    bool first;
    int32_t index;
  };
  // In {1, 2, 2, 2, 3} the run of 2 spans indexes 1 to 3, so the first is 1 and the last 3; absent
  // keys 0 and 4 give -1.
  const Case cases[] = {{2, true, 1}, {2, false, 3}, {1, true, 0}, {1, false, 0},
                        {3, true, 4}, {3, false, 4}, {0, true, -1}, {4, false, -1}};
  for (const auto& c : cases) EXPECT_EQ(array.FindElement(&c.key, c.first), c.index) << c.key << c.first;
}

TEST(ZdSortedArrayTest, InsertionGoesBeforeOrAfterTheEqualRun) {
  struct Case {
    int32_t key;
    bool first;
    int32_t index;
    bool found;
  };
  // On {1, 2, 2, 3}, a found key gives the index of the first or last member of its run (1 or 2
  // for key 2, 3 for key 3); an absent key gives where it would go, 0 before everything and 4 at
  // the end.
  const Case cases[] = {{2, true, 1, true}, {2, false, 2, true}, {0, true, 0, false},
                        {9, true, 4, false}, {9, false, 4, false}, {3, false, 3, true}};
  const ZdSortedArray base = SortedLongs({1, 2, 2, 3});
  for (const auto& c : cases) {
    // found starts as the opposite of the expected answer, so each case shows it is written.
    bool found = !c.found;
    EXPECT_EQ(base.GetInsertionIndex(&c.key, &found, c.first), c.index) << c.key << c.first;
    EXPECT_EQ(found, c.found) << c.key << c.first;
  }

  ZdSortedArray before = SortedLongs({1, 2, 2, 3});
  const int32_t two = 2;
  EXPECT_EQ(before.InsertElement(&two, true), 1);
  ZdSortedArray after = SortedLongs({1, 2, 2, 3});
  // InsertElement with false places the new 2 one past the run's last member, at 3, where
  // GetInsertionIndex reported 2.
  EXPECT_EQ(after.InsertElement(&two, false), 3);
  EXPECT_EQ(Longs(after), (std::vector<int32_t>{1, 2, 2, 2, 3}));
}

TEST(ZdSortedArrayTest, IndexesCountFromTheFirstIndex) {
  ZdSortedArray array(2, ZdCompareShort);
  array.SetFirstIndex(1);
  // With first index 1 the sorted {10, 20, 30} sit at indexes 1 to 3, so 20 is found at 2.
  for (int16_t v : {30, 10, 20}) array.InsertElement(&v, true);
  const int16_t key = 20;
  EXPECT_EQ(array.FindElement(&key, true), 2);
  int16_t value;
  array.GetElement(&value, 1);
  EXPECT_EQ(value, 10);
}

TEST(ZdSortedArrayTest, BinarySearchOnNothingGivesTheStart) {
  const int32_t key = 5;
  const int32_t block[1] = {0};
  bool found = true;
  // With zero elements the search returns the start of the block and reports nothing found.
  EXPECT_EQ(ZdBinarySearch(&key, block, 0, 4, ZdCompareLong, found, true), block);
  EXPECT_FALSE(found);
}

TEST(ZdSortedArrayTest, CopyKeepsTheComparison) {
  const ZdSortedArray original = SortedLongs({5, 1});
  ZdSortedArray copy(original);
  const int32_t three = 3;
  // The copy still orders by the long comparison, so 3 lands between 1 and 5 at index 1.
  EXPECT_EQ(copy.InsertElement(&three, true), 1);
  EXPECT_EQ(Longs(copy), (std::vector<int32_t>{1, 3, 5}));
  EXPECT_EQ(Longs(original), (std::vector<int32_t>{1, 5}));
}

// ---------------------------------------------------------------------------------------------------------
// Pointer arrays

struct Counted : ZdArrayPointerObject {
  explicit Counted(int& deletions) : deletions(deletions) {}
  // Each destruction bumps the shared counter, so the test can count how many objects were
  // deleted.
  ~Counted() override { ++deletions; }
  int& deletions;
};

TEST(ZdPointerArrayTest, DeletesEachNonNullObjectOnce) {
  int deletions = 0;
  {
    ZdPointerArray array;
    EXPECT_EQ(array.GetElementSize(), static_cast<int16_t>(sizeof(void*)));
    for (int i = 0; i < 3; ++i) {
      ZdArrayPointerObject* object = new Counted(deletions);
      array.AddElement(&object, array.GetNumElements());
    }
    void* none = nullptr;
    // A null pointer at index 1 sits among the three objects; DeleteAllElements must skip it and
    // delete only the three.
    array.AddElement(&none, 1);
    array.DeleteAllElements();
    EXPECT_EQ(deletions, 3);
    EXPECT_EQ(array.GetNumElements(), 0);

    ZdArrayPointerObject* object = new Counted(deletions);
    // This object is left in the array so that the array's destructor has to delete it.
    array.AddElement(&object, 0);
  }
  EXPECT_EQ(deletions, 4);  // the destructor deleted the last one
}

TEST(ZdPointerArrayTest, GetObjectAddsTheOffset) {
  ZdPointerArray array(8);
  unsigned char block[16];
  // The array built with 8 gives back each stored address moved 8 bytes on, while null stays null.
  EXPECT_EQ(reinterpret_cast<unsigned char*>(array.GetObject(block)), block + 8);
  EXPECT_EQ(array.GetObject(nullptr), nullptr);
}

// ---------------------------------------------------------------------------------------------------------
// Stream form

TEST(ZdArrayStreamTest, WritesTheStreamFormByteForByte) {
  ZdArray array(2, 0);
  array.SetFirstIndex(1);
  for (int16_t v : {0x0102, -1}) array.AddElement(&v, 1 + array.GetNumElements());
  MemoryTestStream stream;
  array.Write(stream);
  // Every field is little-endian; version 400 is 0x0190, the byte count is 2 elements of 2 bytes,
  // and the elements follow a 24-byte header, 0x0102 as 02 01 and -1 as FF FF.
  EXPECT_EQ(stream.Bytes(), TestBytes({0x00, 0x00, 0x00, 0x00, 0x90, 0x01,  // header type 0, version 400
                                       0x02, 0x00,                          // element size
                                       0x80, 0x00, 0x00, 0x00,              // block 128
                                       0x04, 0x00, 0x00, 0x00,              // byte count
                                       0x02, 0x00, 0x00, 0x00,              // count
                                       0x01, 0x00, 0x00, 0x00,              // first index
                                       0x02, 0x01, 0xFF, 0xFF}));
}

TEST(ZdArrayStreamTest, ReadBackGivesTheSameArray) {
  ZdArray original = LongArray({-7, 0, 123456}, 3);
  original.SetAllocationBlockSize(77);
  MemoryTestStream stream;
  original.Write(stream);
  ZdArray empty(1, 0);
  // Two arrays go back to back in one stream, so each Read must stop exactly at its own array's
  // end.
  empty.Write(stream);
  stream.Rewind();

  ZdArray back(1, 0);
  back.Read(stream);
  EXPECT_EQ(back.GetElementSize(), 4);
  EXPECT_EQ(back.GetAllocationBlockSize(), 77);
  EXPECT_EQ(back.GetFirstIndex(), 3);
  EXPECT_EQ(Longs(back), (std::vector<int32_t>{-7, 0, 123456}));
  const int32_t more = 5;
  // First index 3 plus 3 elements makes 6 the append position.
  back.AddElement(&more, 6);  // the array read back grows as any other
  EXPECT_EQ(Longs(back), (std::vector<int32_t>{-7, 0, 123456, 5}));

  // The second Read replaces everything, element size included, with the empty 1-byte array.
  back.Read(stream);
  EXPECT_EQ(back.GetElementSize(), 1);
  EXPECT_EQ(back.GetNumElements(), 0);
}

void InvertBytesOfLongs(void* data, int32_t count) {
  auto* bytes = static_cast<unsigned char*>(data);
  // Inverting each byte twice restores it, so the same function serves both to write and to read.
  for (int32_t i = 0; i < count * 4; ++i) bytes[i] = static_cast<unsigned char>(~bytes[i]);
}

TEST(ZdArrayStreamTest, ConversionAppliesToTheStoredBytesOnly) {
  ZdArray array = LongArray({1, 2});
  MemoryTestStream stream;
  array.Write(stream, InvertBytesOfLongs);
  EXPECT_EQ(Longs(array), (std::vector<int32_t>{1, 2}));  // memory restored
  // 1 and 2 stored little-endian are inverted to FE FF FF FF and FD FF FF FF; the elements start
  // after the 24-byte header.
  EXPECT_EQ(stream.Bytes().substr(24), TestBytes({0xFE, 0xFF, 0xFF, 0xFF, 0xFD, 0xFF, 0xFF, 0xFF}));

  stream.Rewind();
  ZdArray back(1, 0);
  back.Read(stream, InvertBytesOfLongs);
  EXPECT_EQ(Longs(back), (std::vector<int32_t>{1, 2}));
}

// Writes the header fields in stream order, then the raw element bytes, so each test can make any
// one field disagree with the rest.
std::string ArrayBytes(int32_t type, int16_t version, int16_t size, int32_t block, int32_t bytes, int32_t count,
                       const std::string& elements, int32_t firstIndex = 0) {
  MemoryTestStream stream;
  stream.WriteLong(type);
  stream.WriteShort(version);
  stream.WriteShort(size);
  stream.WriteLong(block);
  stream.WriteLong(bytes);
  stream.WriteLong(count);
  stream.WriteLong(firstIndex);
  stream.Write(elements.data(), static_cast<int32_t>(elements.size()));
  return stream.Bytes();
}

TEST(ZdArrayStreamTest, ReadRefusesInconsistentHeaders) {
  struct Case {
    const char* name;
    std::string bytes;
    bool knowsLength;
    const char* message;
  };
  const std::string eight(8, 'x');
  const Case cases[] = {
      {"other version", ArrayBytes(0, 401, 4, 128, 8, 2, eight), true, "Invalid array header information"},
      {"other type", ArrayBytes(6, 400, 4, 128, 8, 2, eight), true, "Invalid array header information"},
      {"element size 0", ArrayBytes(0, 400, 0, 128, 0, 2, eight), true, "Invalid array header information"},
      {"negative count", ArrayBytes(0, 400, 4, 128, -8, -2, eight), true, "Invalid array header information"},
      {"byte count mismatch", ArrayBytes(0, 400, 4, 128, 8, 3, eight), true, "Invalid array header information"},
      {"overflowing product", ArrayBytes(0, 400, 16, 128, 0, 0x10000000, eight), true,
       "Invalid array header information"},
      {"block 0", ArrayBytes(0, 400, 4, 0, 8, 2, eight), true, "Invalid array header information"},
      {"indexes past 32 bits", ArrayBytes(0, 400, 4, 128, 8, 2, eight, INT32_MAX), true,
       "Invalid array header information"},
      {"more bytes than the stream holds", ArrayBytes(0, 400, 4, 128, 0x7FFFFFFC, 0x1FFFFFFF, eight), true,
       "Invalid array header information"},
      {"elements cut short, length unknown", ArrayBytes(0, 400, 4, 128, 12, 3, eight), false,
       "Read of 12 bytes past the end of the test stream"},
  };
  for (const auto& c : cases) {
    MemoryTestStream stream(c.bytes, c.knowsLength);
    ZdArray array = LongArray({42});
    const ZdRaised e = RaisedBy([&] { array.Read(stream); });
    ASSERT_TRUE(e.raised) << c.name;
    EXPECT_EQ(e.message, c.message) << c.name;
    // The callpath may hold lines from deeper calls before Read's own, so only its end is checked.
    EXPECT_TRUE(e.callpath.ends_with("Read() of ZdArray")) << c.name;
    // Whatever failed, the array stays usable and consistent.
    const int32_t v = 1;
    // Appending after the failure checks the array is still usable, whether it kept its old
    // element or was emptied.
    array.AddElement(&v, array.GetFirstIndex() + array.GetNumElements());
    EXPECT_GE(array.GetNumElements(), 1) << c.name;
  }
}

}  // namespace
