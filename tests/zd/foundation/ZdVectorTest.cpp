// Container templates: checked access with a lower bound, owning pointer vectors, sorted vectors with
// their predicates, and the checked allocator beneath them.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "MemoryTestStream.h"
#include "ZdAlloc.h"
#include "ZdRaised.h"
#include "ZdVector.h"

namespace {

// An index is valid from the lower bound to bound + size - 1; with size 2 and bound 1, only 1 and
// 2 are accepted. An empty vector reports "0 to -1". INT32_MIN is printed exactly. Access adds no
// call-path frame.
TEST(ZdVectorTest, CheckedAccessCountsFromTheLowerBound) {
  struct Case {
    size_t size;
    int32_t bound;
    int32_t index;
    const char* message;  // null: accepted
  };
  const Case cases[] = {
      {3, 0, 2, nullptr},
      {3, 0, 3, "Index 3 out of range; array is from 0 to 2"},
      {3, 0, -1, "Index -1 out of range; array is from 0 to 2"},
      {2, 1, 1, nullptr},
      {2, 1, 2, nullptr},
      {2, 1, 0, "Index 0 out of range; array is from 1 to 2"},
      {2, 1, 3, "Index 3 out of range; array is from 1 to 2"},
      {2, 1, INT32_MIN, "Index -2147483648 out of range; array is from 1 to 2"},
      {2, -5, -4, nullptr},
      {0, 0, 0, "Index 0 out of range; array is from 0 to -1"},
  };
  for (const auto& c : cases) {
    // Every element starts as 7, so an accepted access also checks the value it read.
    ZdVector<int32_t> vector(c.size, c.bound, 7);
    const ZdRaised e = RaisedBy([&] { EXPECT_EQ(vector[c.index], 7); });
    if (!c.message) {
      EXPECT_FALSE(e.raised) << c.index;
      continue;
    }
    ASSERT_TRUE(e.raised) << c.index;
    EXPECT_EQ(e.message, c.message);
    EXPECT_EQ(e.className, "ZdVector");
    EXPECT_EQ(e.callpath, "");
  }
}

// Indexes written through operator[] count from the bound, so vector[1] is front(). A copy keeps
// the lower bound of 1.
TEST(ZdVectorTest, WritesGoToTheBoundedPositionAndCopiesKeepTheBound) {
  ZdVector<ZdString> vector(2, 1);
  vector[1] = "one";
  vector[2] = "two";
  EXPECT_STREQ(vector.front(), "one");
  const ZdVector<ZdString> copy(vector);
  EXPECT_EQ(copy.GetLowerBound(), 1);
  EXPECT_STREQ(copy[2], "two");
}

// A hook that returns true makes the allocator refuse the request. 4000 bytes is exactly 1000
// int32_t values.
bool FailLargeAllocations(std::size_t bytes) { return bytes >= 4000; }

TEST(ZdVectorTest, GrowthGoesThroughTheCheckedAllocator) {
  ZdVector<int32_t> vector;
  // The hook is global, so it is cleared again before the next reserve; otherwise later large
  // allocations would keep failing.
  ZdSetAllocFailureHook(FailLargeAllocations);
  const ZdRaised refused = RaisedBy<ZdMemoryException>([&] { vector.reserve(1000); });
  EXPECT_TRUE(refused.raised);
  EXPECT_EQ(refused.message, "Out of memory - tried to allocate 4000 bytes.");
  ZdSetAllocFailureHook(nullptr);
  vector.reserve(1000);
  EXPECT_GE(vector.capacity(), 1000u);
  // ZdAlloc takes a 32-bit size: larger requests never reach it.
  EXPECT_THROW(vector.reserve(vector.max_size() + 1), std::length_error);
}

// ---------------------------------------------------------------------------------------------------------
// Pointer vectors

int gLive = 0;
// Counts down the Clone calls that may still succeed. At 0, the next Clone throws; for example, 2
// lets two clones through and fails the third.
int gClonesBeforeFailure = -1;  // -1: Clone never fails
// Chooses the kind of failure: a ZdException raised through ZdGenerateException, or
// std::bad_alloc.
bool gFailWithZdException = false;

struct Item {
  explicit Item(int value) : value(value) { ++gLive; }
  Item(const Item& other) : value(other.value) { ++gLive; }
  virtual ~Item() { --gLive; }
  virtual Item* Clone() const {
    if (gClonesBeforeFailure == 0) {
      if (gFailWithZdException) ZdGenerateException("Clone failed", "Item");
      throw std::bad_alloc();
    }
    if (gClonesBeforeFailure > 0) --gClonesBeforeFailure;
    return new Item(*this);
  }
  bool operator<(const Item& other) const { return value < other.value; }
  bool operator==(const Item& other) const { return value == other.value; }
  // These compare only the last decimal digit, which gives an order unlike operator<: 21, 35, 19.
  bool NameIsLess(const Item& other) const { return value % 10 < other.value % 10; }
  bool NameIsEqual(const Item& other) const { return value % 10 == other.value % 10; }
  int value;
};

class ZdPointerVectorTest : public ::testing::Test {
protected:
  // Resets the globals so a failure setting from one test cannot leak into the next.
  void SetUp() override {
    gLive = 0;
    gClonesBeforeFailure = -1;
    gFailWithZdException = false;
  }
  void TearDown() override {
    gClonesBeforeFailure = -1;
    EXPECT_EQ(gLive, 0) << "objects leaked or deleted twice";
  }
  // A negative value stands for a null slot, and Values maps a null slot back to -1.
  static ZdPointerVector<Item> Items(std::initializer_list<int> values) {
    ZdPointerVector<Item> vector;
    for (int v : values) vector.push_back(v < 0 ? nullptr : new Item(v));
    return vector;
  }
  static std::vector<int> Values(const ZdPointerVector<Item>& vector) {
    std::vector<int> values;
    for (const Item* item : vector) values.push_back(item ? item->value : -1);
    return values;
  }
};

TEST_F(ZdPointerVectorTest, ConstructorClonesThePrototype) {
  const Item prototype(4);
  // The arguments are count, lower bound and prototype. Each slot gets its own clone, and a null
  // prototype leaves every slot null.
  ZdPointerVector<Item> clones(3, 0, &prototype);
  EXPECT_EQ(Values(clones), (std::vector<int>{4, 4, 4}));
  EXPECT_NE(clones[0], &prototype);
  EXPECT_NE(clones[0], clones[1]);
  ZdPointerVector<Item> nulls(2, 0, nullptr);
  EXPECT_EQ(Values(nulls), (std::vector<int>{-1, -1}));
}

TEST_F(ZdPointerVectorTest, CopiesOwnTheirOwnObjects) {
  ZdPointerVector<Item> original = Items({1, -1, 3});
  original.SetLowerBound(1);
  {
    ZdPointerVector<Item> copy(original);
    EXPECT_EQ(copy.GetLowerBound(), 1);
    EXPECT_EQ(Values(copy), (std::vector<int>{1, -1, 3}));
    EXPECT_NE(copy[1], original[1]);
    // 4 = 2 original Items + 2 clones, because null slots are not cloned and own nothing. Leaving
    // the scope deletes only the copy's clones.
    EXPECT_EQ(gLive, 4);
  }
  EXPECT_EQ(Values(original), (std::vector<int>{1, -1, 3}));

  ZdPointerVector<Item> assigned = Items({9});
  // Assignment deletes the old Item 9 and clones the source. Self-assignment keeps the contents,
  // so gLive stays 4.
  assigned = original;
  EXPECT_EQ(Values(assigned), (std::vector<int>{1, -1, 3}));
  assigned = assigned;
  EXPECT_EQ(Values(assigned), (std::vector<int>{1, -1, 3}));
  EXPECT_EQ(gLive, 4);

  // Copy appends clones of the source after the existing elements instead of replacing them.
  assigned.Copy(original);
  EXPECT_EQ(Values(assigned), (std::vector<int>{1, -1, 3, 1, -1, 3}));

  // A move takes over the pointers without cloning, so the moved-from vector's Items are not
  // counted twice.
  ZdPointerVector<Item> moved(std::move(assigned));
  EXPECT_EQ(moved.size(), 6u);
}

TEST_F(ZdPointerVectorTest, EraseAndRemoveDeleteTheirObjects) {
  ZdPointerVector<Item> vector = Items({1, 2, -1, 4, 5});
  // Erasing deletes the removed objects (2 and a null slot), leaving 3 live Items.
  vector.erase(vector.begin() + 1, vector.begin() + 3);
  EXPECT_EQ(Values(vector), (std::vector<int>{1, 4, 5}));
  EXPECT_EQ(gLive, 3);
  vector.SetLowerBound(10);
  // RemoveElement counts from the lower bound, so with bound 10, index 11 is the second element,
  // 4.
  vector.RemoveElement(11);
  EXPECT_EQ(Values(vector), (std::vector<int>{1, 5}));
  const ZdRaised e = RaisedBy([&] { vector.RemoveElement(12); });
  ASSERT_TRUE(e.raised);
  EXPECT_EQ(e.message, "Index 12 out of range; array is from 10 to 11");
  vector.clear();
  EXPECT_EQ(gLive, 0);
}

// The third Clone throws bad_alloc. Copy re-raises it as a ZdException carrying bad_alloc's what()
// text and keeps the two clones already appended. When Clone itself raises a ZdException, Copy
// keeps the message and adds its frame.
TEST_F(ZdPointerVectorTest, CopyTurnsAStandardFailureIntoAZdException) {
  const ZdPointerVector<Item> source = Items({1, 2, 3});
  ZdPointerVector<Item> target = Items({7});
  gClonesBeforeFailure = 2;
  ZdRaised e = RaisedBy([&] { target.Copy(source); });
  ASSERT_TRUE(e.raised);
  EXPECT_EQ(e.message, std::bad_alloc().what());
  EXPECT_EQ(e.callpath, "Copy() of ZdPointerVector");
  EXPECT_EQ(Values(target), (std::vector<int>{7, 1, 2}));  // the clones made so far are kept and owned

  gClonesBeforeFailure = 0;
  gFailWithZdException = true;
  e = RaisedBy([&] { target.Copy(source); });
  ASSERT_TRUE(e.raised);
  EXPECT_EQ(e.message, "Clone failed");
  EXPECT_EQ(e.callpath, "Copy() of ZdPointerVector");
}

// The second Clone fails during copy construction. gLive 3 shows that the one clone already made
// was deleted and the source is untouched. The frame named is InplaceCopy().
TEST_F(ZdPointerVectorTest, AFailedCopyConstructionLeavesTheSourceIntact) {
  const ZdPointerVector<Item> source = Items({1, 2, 3});
  gClonesBeforeFailure = 1;
  gFailWithZdException = true;
  const ZdRaised e = RaisedBy([&] { ZdPointerVector<Item> copy(source); });
  ASSERT_TRUE(e.raised);
  EXPECT_EQ(e.callpath, "InplaceCopy() of ZdPointerVector");
  EXPECT_EQ(gLive, 3);
  EXPECT_EQ(Values(source), (std::vector<int>{1, 2, 3}));
}

// ---------------------------------------------------------------------------------------------------------
// Sorted vectors

ZdSortedVector<int32_t> SortedInts(std::initializer_list<int32_t> values, int32_t bound = 0) {
  ZdSortedVector<int32_t> vector(0, bound);
  for (int32_t v : values) vector.Insert(v, false);
  return vector;
}

// Insert with true goes before the equal elements and with false after them. Inserting 5 into 3 5
// 5 7 lands at index 1 or at index 3, and the returned iterator points at the new element.
TEST(ZdSortedVectorTest, InsertGoesBeforeOrAfterTheEqualElements) {
  ZdSortedVector<int32_t> first = SortedInts({7, 5, 3, 5});
  EXPECT_EQ(std::vector<int32_t>(first.begin(), first.end()), (std::vector<int32_t>{3, 5, 5, 7}));
  const auto before = first.Insert(5, true);
  EXPECT_EQ(before - first.begin(), 1);
  ZdSortedVector<int32_t> last = SortedInts({3, 5, 5, 7});
  const auto after = last.Insert(5, false);
  EXPECT_EQ(after - last.begin(), 3);

  // Indexes count from the lower bound: 3 5 7 at 1 2 3, so 6 goes to 3.
  ZdSortedVector<int32_t> bounded = SortedInts({3, 5, 7}, 1);
  const int32_t six = 6;
  EXPECT_EQ(bounded.InsertElement(&six, true), 3);
  EXPECT_EQ(bounded[3], 6);
}

// Find returns end() when the key is absent, for example 4 or 8. Otherwise the flag picks the
// first or the last equal element, so 5 is found at 1 or at 2.
TEST(ZdSortedVectorTest, FindLocatesTheFirstOrLastEqualElement) {
  const ZdSortedVector<int32_t> vector = SortedInts({3, 5, 5, 7});
  struct Case {
    int32_t key;
    bool first;
    std::ptrdiff_t position;  // 4 = end
  };
  const Case cases[] = {{5, true, 1}, {5, false, 2}, {4, true, 4}, {4, false, 4},
                        {3, false, 0}, {7, true, 3}, {8, false, 4}, {2, true, 4}};
  for (const auto& c : cases)
    EXPECT_EQ(vector.Find(c.key, c.first) - vector.begin(), c.position) << c.key << c.first;
}

// For an absent key, false gives the element before it and true gives the insertion point: 4 gives
// 0 or 1, 9 gives 2, and 1 with true gives 0. A present key, 5, gives 1 either way when the found
// flag is passed.
TEST(ZdSortedVectorTest, FindPositionReportsWhetherTheKeyIsThere) {
  const ZdSortedVector<int32_t> vector = SortedInts({3, 5, 7});
  struct Case {
    int32_t key;
    bool first;
    int32_t index;
    bool found;
  };
  const Case cases[] = {{4, false, 0, false}, {4, true, 1, false}, {5, false, 1, true},
                        {5, true, 1, true},   {9, false, 2, false}, {1, true, 0, false}};
  for (const auto& c : cases) {
    // The flag starts at the opposite value, so the check proves that FindPosition writes it.
    bool found = !c.found;
    EXPECT_EQ(vector.FindPosition(&c.key, &found, c.first), c.index) << c.key << c.first;
    EXPECT_EQ(found, c.found) << c.key << c.first;
  }
  const int32_t five = 5;
  EXPECT_EQ(vector.FindPosition(&five, nullptr, false), 2);  // without the flag: the bound itself
}

TEST(ZdSortedVectorTest, NullKeysAreRefused) {
  ZdSortedVector<int32_t> vector = SortedInts({1});
  ZdRaised e = RaisedBy([&] { vector.FindPosition(nullptr); });
  ASSERT_TRUE(e.raised);
  EXPECT_EQ(e.message, "Null pointer passed to FindPosition");
  EXPECT_EQ(e.className, "ZdSortedVector");
  e = RaisedBy([&] { vector.InsertElement(nullptr); });
  ASSERT_TRUE(e.raised);
  EXPECT_EQ(e.message, "Null pointer passed to InsertElement");
}

// The texts are ordered by byte value, so "Zebra" (uppercase) comes before the lowercase words and
// the prefix "apple" comes before "apples". Find compares text, because the key points into a
// separate std::string.
TEST(ZdSortedVectorTest, TextsAreOrderedByTheirBytes) {
  ZdSortedVector<const char*> texts;
  for (const char* t : {"pear", "apple", "Zebra", "apples"}) texts.Insert(t);
  std::vector<std::string> order(texts.begin(), texts.end());
  EXPECT_EQ(order, (std::vector<std::string>{"Zebra", "apple", "apples", "pear"}));
  const std::string key = "apple";  // another pointer to the same text
  ASSERT_NE(texts.Find(key.c_str()), texts.end());
  EXPECT_STREQ(*texts.Find(key.c_str()), "apple");
  EXPECT_EQ(texts.Find("apricot"), texts.end());
}

// With ZdPointerVector storage, comparisons use the pointed-to Items. Find returns the stored
// pointer, not the key, and the container deletes its Items when it goes out of scope.
TEST_F(ZdPointerVectorTest, SortedPointerVectorsCompareTheObjects) {
  {
    ZdSortedVector<Item*, ZdPointerVector<Item>> items;
    for (int v : {30, 10, 20}) items.Insert(new Item(v));
    EXPECT_EQ(Values(items), (std::vector<int>{10, 20, 30}));
    const Item key(20);
    ASSERT_NE(items.Find(const_cast<Item*>(&key)), items.end());
    EXPECT_NE(*items.Find(const_cast<Item*>(&key)), &key);
  }
  EXPECT_EQ(gLive, 0);
}

TEST_F(ZdPointerVectorTest, MemberPredicatesOrderByTheMemberFunction) {
  using ByLastDigit = ZdSortedVector<Item*, ZdPointerVector<Item>, ZdPredicateMbrPtr<Item, &Item::NameIsLess>,
                                     ZdPredicateMbrPtr<Item, &Item::NameIsEqual>>;
  ByLastDigit items;
  for (int v : {19, 21, 35}) items.Insert(new Item(v));
  // The member predicates order the Items by last digit (1, 5, 9). Key 5 matches 35 through
  // NameIsEqual, at index 1.
  EXPECT_EQ(Values(items), (std::vector<int>{21, 35, 19}));
  Item key(5);
  Item* keyPointer = &key;
  bool found = false;
  EXPECT_EQ(items.FindPosition(&keyPointer, &found, true), 1);
  EXPECT_TRUE(found);
}

}  // namespace
