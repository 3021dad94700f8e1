// Record sets: bit layout, searches, insertion and deletion, combinations, compression and the stream form.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ZdException.h"
#include "ZdRaised.h"
#include "ZdRecordValues.h"
#include "ZdSet.h"
#include "ZdStream.h"

namespace {

// A byte stream in memory; reading past the end with mustRead raises, as every library stream does.
class BytesStream : public ZdInputStreamInterface, public ZdOutputStreamInterface {
public:
  // Holds the bytes to read from, or collects written bytes when built empty; reading always
  // starts at offset zero.
  explicit BytesStream(std::string bytes = {}) : bytes_(std::move(bytes)) {}
  ZdString& GetName(ZdString& name) const override { return name; }
  // Copies at most count bytes from the current position and returns how many it copied; when
  // mustRead is set and fewer remain, it raises before copying, so the position stays where it
  // was.
  int32_t Read(void* buffer, int32_t count, bool mustRead) override {
    // position_ only advances by what was copied, so it never passes the end and this subtraction
    // cannot wrap.
    const size_t available = bytes_.size() - position_;
    const size_t n = std::min(static_cast<size_t>(count), available);
    if (mustRead && n < static_cast<size_t>(count)) ZdGenerateException("test stream ran dry", "BytesStream");
    std::memcpy(buffer, bytes_.data() + position_, n);
    position_ += n;
    return static_cast<int32_t>(n);
  }
  void Write(const void* buffer, int32_t count) override {
    bytes_.append(static_cast<const char*>(buffer), static_cast<size_t>(count));
  }
  const std::string& bytes() const { return bytes_; }
  size_t position() const { return position_; }

private:
  std::string bytes_;
  size_t position_ = 0;
};

// Each int becomes one char holding its low eight bits, so values 0x80..0xFF fit and expected
// stream bytes can be written as hex numbers.
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

// Record numbers start at 1; a member outside 1..n raises the out-of-range error tested below.
ZdSet MakeSet(int32_t n, std::initializer_list<int32_t> members) {
  ZdSet set(n);
  for (int32_t m : members) set.SelectRecord(m, true);
  return set;
}

using zdtest::Members;

// Drops the 18-byte header (type, version, N, byte count and selected count, laid out as head() in
// ReadRefusesCorruptStreams builds them) and keeps only the element bytes; writing also compresses
// the set in place.
std::string Elements(ZdSet& set) {
  BytesStream stream;
  set.Write(stream);
  return stream.bytes().substr(18);
}

using V = std::vector<int32_t>;

TEST(ZdSetTest, BitLayoutPutsTheFirstRecordOfEachByteInItsHighBit) {
  ZdSet set = MakeSet(20, {1, 2, 3, 4, 5, 6, 7, 8, 17});
  BytesStream stream;
  set.Write(stream);
  // Header: type 11, version 400, N 20, 3 bytes, 9 selected. Records 1..8 fill the first byte,
  // written as 0xFF with a run count of 1. Records 9..16 give one 0x00 byte, also with count 1.
  // Record 17 is the high bit of the third byte, 0x80, which is written alone with no count.
  EXPECT_EQ(stream.bytes(), Bytes({0x0B, 0, 0, 0, 0x90, 0x01, 0x14, 0, 0, 0, 0x03, 0, 0, 0, 0x09, 0, 0, 0, 0xFF,
                                   0x01, 0x00, 0x01, 0x80}));
  // Writing leaves the set in its compressed form.
  EXPECT_TRUE(set.GetIsCompressed());

  ZdSet back;
  BytesStream in(stream.bytes());
  back.Read(in);
  // Read consumes exactly the bytes that Write produced, no more.
  EXPECT_EQ(in.position(), stream.bytes().size());
  // The set is still compressed straight after Read; it is expanded by the time Members has walked
  // it.
  EXPECT_TRUE(back.GetIsCompressed());
  EXPECT_EQ(back.GetNumRecords(), 20);
  EXPECT_EQ(back.GetNumBytes(), 3);
  EXPECT_EQ(back.GetNumSelected(), 9);
  EXPECT_EQ(Members(back), (V{1, 2, 3, 4, 5, 6, 7, 8, 17}));
  EXPECT_FALSE(back.GetIsCompressed());
}

// The run count after a 0x00 or 0xFF byte is one byte, so longer runs are split: 4000 records are
// 500 bytes, written as 255 then 245 (0xF5); 255 bytes fit one run exactly, and 256 bytes need a
// second run of 1.
TEST(ZdSetTest, CompressionSplitsRunsAt255) {
  struct Case {
    int32_t records;
    std::string elements;
  } cases[] = {
      {4000, Bytes({0x00, 0xFF, 0x00, 0xF5})},  // 500 zero bytes
      {255 * 8, Bytes({0x00, 0xFF})},
      {256 * 8, Bytes({0x00, 0xFF, 0x00, 0x01})},
      {0, ""},
  };
  for (const Case& c : cases) {
    // A set with no records has an empty element part.
    ZdSet empty(c.records);
    EXPECT_EQ(Elements(empty), c.elements) << c.records;
    ZdSet full(c.records);
    full.AllRecords();
    std::string expected = c.elements;
    // A full set has the same runs with 0xFF in place of 0x00, so only the value bytes at even
    // offsets change and the counts stay.
    for (size_t i = 0; i < expected.size(); i += 2) expected[i] = static_cast<char>(0xFF);
    EXPECT_EQ(Elements(full), expected) << c.records;
    // AllRecords makes the selected count N, including N = 0.
    EXPECT_EQ(full.GetNumSelected(), c.records);
  }
}

// GetNextInSet(from) answers the lowest member above from, and both previous searches answer the
// highest matching record below from, counting only records 1..N; 0 means none found, and record
// numbers start at 1, so 0 cannot be mistaken for a record.
TEST(ZdSetTest, SearchesAnswerZeroAtTheEdges) {
  ZdSet empty(100);
  ZdSet none(0);
  EXPECT_EQ(empty.GetNextInSet(0), 0);
  EXPECT_EQ(none.GetNextInSet(0), 0);
  EXPECT_EQ(none.GetPreviousInSet(5), 0);

  // Members sit at both ends of the set and on either side of the 64/65 seam that the case names
  // call a word seam, with empty records between 65 and 130.
  ZdSet set = MakeSet(130, {1, 64, 65, 130});
  struct Case {
    const char* what;
    // A pointer to member lets one table drive all three searches.
    int32_t (ZdSet::*search)(int32_t) const;
    int32_t from, expected;
  } cases[] = {
      {"next from 0", &ZdSet::GetNextInSet, 0, 1},
      {"next across a word", &ZdSet::GetNextInSet, 1, 64},
      {"next at a word seam", &ZdSet::GetNextInSet, 64, 65},
      {"next skips zero words", &ZdSet::GetNextInSet, 65, 130},
      {"next from N", &ZdSet::GetNextInSet, 130, 0},
      {"next past N", &ZdSet::GetNextInSet, 500, 0},
      {"previous from 1", &ZdSet::GetPreviousInSet, 1, 0},
      {"previous from N + 5", &ZdSet::GetPreviousInSet, 135, 130},
      {"previous across words", &ZdSet::GetPreviousInSet, 130, 65},
      {"previous at a seam", &ZdSet::GetPreviousInSet, 65, 64},
      {"previous to the first", &ZdSet::GetPreviousInSet, 64, 1},
      {"not-in from N + 1", &ZdSet::GetPreviousNotInSet, 131, 129},
      {"not-in below a member", &ZdSet::GetPreviousNotInSet, 66, 63},
      {"not-in from 2", &ZdSet::GetPreviousNotInSet, 2, 0},
  };
  for (const Case& c : cases) EXPECT_EQ((set.*c.search)(c.from), c.expected) << c.what;

  ZdSet full(70);
  full.AllRecords();
  // Every record of a full set is a member, so no non-member lies below 71; records past N do not
  // count as non-members.
  EXPECT_EQ(full.GetPreviousNotInSet(71), 0);
}

// Valid record numbers are 1..N for selection and lookup; 0, negatives and N+1 are refused with a
// message that names the value and N.
TEST(ZdSetTest, RecordNumbersOutsideTheSetAreRefused) {
  ZdSet set(10);
  EXPECT_EQ(ErrorOf([&] { set.SelectRecord(11, true); }), "Set record value of 11 not valid for set with 10 records.");
  EXPECT_EQ(ErrorOf([&] { set.GetIsInSet(0); }), "Set record value of 0 not valid for set with 10 records.");
  EXPECT_EQ(ErrorOf([&] { set.DeleteFromSet(-3); }), "Set record value of -3 not valid for set with 10 records.");
  // Insertion accepts positions 1..N+1 (the random test inserts at N+1), so 12 is the first
  // refused position for 10 records.
  EXPECT_EQ(ErrorOf([&] { set.AddToSet(12); }), "Set record value of 12 not valid for set with 10 records.");
  EXPECT_EQ(ErrorOf([] { ZdSet bad(-1); }), "Invalid (negative) set size requested.");
  EXPECT_EQ(ErrorOf([&] { set.Reset(-2, true); }), "Invalid (negative) set size requested.");
  // The raised callpath names the method that refused the value.
  EXPECT_EQ(RaisedBy([&] { set.SelectRecord(11, true); }).callpath, "SelectRecord() of ZdSet");
}

TEST(ZdSetTest, InsertionAndDeletionMoveLaterMembers) {
  ZdSet set = MakeSet(10, {1, 9});
  // AddToSet(r, on) inserts a record at r in the given state and moves records r..N up by one: {1,
  // 9} in 10 records becomes {1, 2, 10} in 11, with the new record 1 selected and the old record 1
  // now at 2.
  set.AddToSet(1, true);
  EXPECT_EQ(set.GetNumRecords(), 11);
  EXPECT_EQ(Members(set), (V{1, 2, 10}));
  EXPECT_EQ(set.GetNumSelected(), 3);

  ZdSet del = MakeSet(10, {1, 9});
  EXPECT_EQ(del.GetNumSelected(), 2);
  // Deleting record 1, a member, removes it and moves 9 down to 8; the selected count follows.
  del.DeleteFromSet(1);
  EXPECT_EQ(del.GetNumRecords(), 9);
  EXPECT_EQ(Members(del), (V{8}));
  EXPECT_EQ(del.GetNumSelected(), 1);

  ZdSet full(16);
  full.AllRecords();
  // Appending at N+1 = 17 opens a third byte; the new record is clear and the count stays 16.
  full.AddToSet(17, false);
  EXPECT_EQ(full.GetNumRecords(), 17);
  EXPECT_EQ(full.GetNumBytes(), 3);
  EXPECT_FALSE(full.GetIsInSet(17));
  EXPECT_EQ(full.GetNumSelected(), 16);

  // Deleting the only record of the last byte shrinks the byte count and leaves no stray bit behind.
  ZdSet last = MakeSet(17, {16, 17});
  // Record 17 is alone in the third byte; deleting it leaves 16 records in 2 bytes.
  last.DeleteFromSet(17);
  EXPECT_EQ(last.GetNumBytes(), 2);
  // Adding 17 back as clear shows that its old set bit was wiped, not kept in the freed byte.
  last.AddToSet(17, false);
  EXPECT_EQ(Members(last), (V{16}));
}

// Random operations against a plain vector of flags, across byte and word seams.
TEST(ZdSetTest, AgreesWithASimpleModelUnderRandomOperations) {
  // The seed is fixed, so a failing round repeats on every run.
  std::mt19937 random(12345);
  for (int round = 0; round < 60; ++round) {
    // N is between 0 and 199, which covers empty sets and sets that end partway through a byte.
    int32_t n = static_cast<int32_t>(random() % 200);
    // model[0] is unused so that record r maps to model[r]; the vector grows and shrinks with the
    // set.
    std::vector<bool> model(static_cast<size_t>(n) + 1, false);
    ZdSet set(n);
    for (int step = 0; step < 150; ++step) {
      const int op = static_cast<int>(random() % 6);
      // Ops 0 and 1 both select, which gives selection twice the weight; they are skipped at n ==
      // 0, where random() % n would divide by zero.
      if (op <= 1 && n > 0) {
        const int32_t r = static_cast<int32_t>(random() % n) + 1;
        const bool on = random() % 2;
        set.SelectRecord(r, on);
        model[r] = on;
      } else if (op == 2) {
        // Insertion positions run 1..n+1, a range that is never empty, so insertion needs no guard
        // and can also grow an empty set.
        const int32_t r = static_cast<int32_t>(random() % (n + 1)) + 1;
        const bool on = random() % 2;
        set.AddToSet(r, on);
        // Inserting at model position r shifts the later flags up, as AddToSet moves later
        // records.
        model.insert(model.begin() + r, on);
        ++n;
      } else if (op == 3 && n > 0) {
        const int32_t r = static_cast<int32_t>(random() % n) + 1;
        set.DeleteFromSet(r);
        model.erase(model.begin() + r);
        --n;
      } else if (op == 4) {
        // Compressing between operations makes the operations that follow start from the
        // compressed form.
        set.Compress();
      } else if (op == 5) {
        // Only records 1..N flip; the checks after a later insertion would catch a bit past N
        // turning into a member.
        set.NotSet();
        for (int32_t r = 1; r <= n; ++r) model[r] = !model[r];
      }
    }
    ASSERT_EQ(set.GetNumRecords(), n);
    int32_t count = 0;
    for (int32_t r = 1; r <= n; ++r) {
      ASSERT_EQ(set.GetIsInSet(r), model[r]) << "round " << round << " record " << r;
      count += model[r];
    }
    EXPECT_EQ(set.GetNumSelected(), count);
    // from covers 0..n+1, so the searches are tried below the first record and past the last.
    for (int32_t from = 0; from <= n + 1; ++from) {
      int32_t next = 0, previous = 0, previousNot = 0;
      for (int32_t r = from + 1; r <= n && !next; ++r)
        if (model[r]) next = r;
      // Starting at min(from - 1, n) models searches from past N that still find the last record.
      for (int32_t r = std::min(from - 1, n); r >= 1 && !previous; --r)
        if (model[r]) previous = r;
      for (int32_t r = std::min(from - 1, n); r >= 1 && !previousNot; --r)
        if (!model[r]) previousNot = r;
      ASSERT_EQ(set.GetNextInSet(from), next) << from;
      ASSERT_EQ(set.GetPreviousInSet(from), previous) << from;
      ASSERT_EQ(set.GetPreviousNotInSet(from), previousNot) << from;
    }
    // The round trip runs on a copy, so set itself is left to be compared with what is read back.
    ZdSet copy(set);
    ZdSet back;
    BytesStream stream;
    copy.Write(stream);
    BytesStream in(stream.bytes());
    back.Read(in);
    EXPECT_EQ(Members(back), Members(set));
  }
}

TEST(ZdSetTest, CombinationsKeepBitsPastTheLastRecordClear) {
  ZdSet all(10);
  // Reset(10, true) selects all ten records; OR with an empty set of the same size must keep the
  // count at 10.
  all.Reset(10, true);
  all.OrSet(ZdSet(10));
  EXPECT_EQ(all.GetNumSelected(), 10);

  ZdSet one = MakeSet(10, {2});
  // NotSet flips only records 1..10, so 9 are selected and the six unused bits of the second byte
  // stay clear.
  one.NotSet();
  EXPECT_EQ(one.GetNumSelected(), 9);
  // Records 9 and 10 are the two high bits of the second byte; bits 11..16 stay clear.
  EXPECT_EQ(Elements(one), Bytes({0xBF, 0xC0}));

  struct Case {
    const char* what;
    void (ZdSet::*op)(const ZdSet&);
    V expected;
  } cases[] = {
      {"and", &ZdSet::AndSet, {3, 70}},
      {"or", &ZdSet::OrSet, {1, 3, 5, 70, 71}},
      {"xor", &ZdSet::XorSet, {1, 5, 71}},
      {"remove", &ZdSet::RemoveSet, {1, 71}},
  };
  for (const Case& c : cases) {
    ZdSet left = MakeSet(72, {1, 3, 70, 71});
    ZdSet right = MakeSet(72, {3, 5, 70});
    right.Compress();  // an operand is expanded as needed
    (left.*c.op)(right);
    EXPECT_EQ(Members(left), c.expected) << c.what;
    // After each operation the selected count must agree with the members.
    EXPECT_EQ(left.GetNumSelected(), static_cast<int32_t>(c.expected.size())) << c.what;
  }

  ZdSet masked = MakeSet(72, {1});
  // Adds only those members of the first operand that the mask also holds: {3, 5, 64} masked by
  // {5, 64, 70} gives {5, 64}, joined with the existing {1}.
  masked.MaskedOrSet(MakeSet(72, {3, 5, 64}), MakeSet(72, {5, 64, 70}));
  EXPECT_EQ(Members(masked), (V{1, 5, 64}));

  ZdSet small(9);
  // Operands must have the same N; the message gives both sizes.
  EXPECT_EQ(ErrorOf([&] { small.AndSet(ZdSet(10)); }),
            "The sets are not the same size; this set has 9 records and the other set has 10");
  // The mask's size is checked as well.
  EXPECT_EQ(ErrorOf([&] { small.MaskedOrSet(ZdSet(9), ZdSet(8)); }),
            "The sets are not the same size; this set has 9 records and the other set has 8");
}

TEST(ZdSetTest, ByteAppendJoinsBehindAWholeNumberOfBytes) {
  for (bool compressed : {false, true}) {
    ZdSet set = MakeSet(16, {16});
    ZdSet tail = MakeSet(3, {3});
    if (compressed) tail.Compress();
    // The tail's bytes go right after this set's last byte, so tail record r becomes N + r: record
    // 3 becomes 19, and N becomes 16 + 3.
    set.ByteAppend(tail);
    EXPECT_EQ(set.GetNumRecords(), 19) << compressed;
    EXPECT_EQ(set.GetNumBytes(), 3);
    EXPECT_EQ(Members(set), (V{16, 19})) << compressed;
    EXPECT_EQ(set.GetNumSelected(), 2);
  }
  ZdSet self = MakeSet(8, {1});
  // Appending a set to itself doubles it: 8 records holding {1} become {1, 9}.
  self.ByteAppend(self);
  EXPECT_EQ(Members(self), (V{1, 9}));

  ZdSet odd(15);
  // The tail has to start at a byte boundary, so N must be a multiple of 8; 15 is refused.
  EXPECT_EQ(ErrorOf([&] { odd.ByteAppend(ZdSet(3)); }), "15 is not a multiple of 8");
}

TEST(ZdSetTest, TruncateAndResetKeepTheInvariants) {
  ZdSet set(20);
  set.AllRecords();
  // Truncate(5) keeps records 1..5, and the count follows to 5.
  set.Truncate(5);
  EXPECT_EQ(set.GetNumRecords(), 5);
  EXPECT_EQ(set.GetNumSelected(), 5);
  set.AddToSet(6, false);
  EXPECT_FALSE(set.GetIsInSet(6));  // the truncated bits did not come back

  // Truncating to 0 frees every byte and leaves nothing selected.
  set.Truncate(0);
  EXPECT_EQ(set.GetNumRecords(), 0);
  EXPECT_EQ(set.GetNumBytes(), 0);
  EXPECT_TRUE(set.GetAllRecordsClear());
  set.Truncate(7);  // nothing: n >= N
  EXPECT_EQ(set.GetNumRecords(), 0);
  EXPECT_EQ(ErrorOf([&] { set.Truncate(-1); }), "Invalid (negative) set size requested.");

  ZdSet big(100);
  big.AllRecords();
  // Resetting to a smaller N clears every record, so the count is 0.
  big.Reset(3, false);
  EXPECT_EQ(big.GetNumSelected(), 0);
  big.Reset(100, false);  // bytes once in use do not come back as members
  EXPECT_EQ(Members(big), V{});
  // Init sets a fresh N with nothing selected, whatever the set held before.
  big.Init(40);
  EXPECT_EQ(big.GetNumRecords(), 40);
  EXPECT_TRUE(big.GetAllRecordsClear());
}

TEST(ZdSetTest, ShiftsPositionsAndClearTests) {
  ZdSet set = MakeSet(10, {3, 4, 6});
  set.LeftShiftBlock(3, 6, 2);  // copies 3..6 onto 1..4; 5 and 6 keep their bits
  EXPECT_EQ(Members(set), (V{1, 2, 4, 6}));
  ZdSet right = MakeSet(10, {1, 2});
  // RightShiftBlock(1, 3, 7) copies records 1..3 onto 8..10: members 1 and 2 land on 8 and 9,
  // record 10 takes record 3's clear bit, and records 1..3 keep their bits.
  right.RightShiftBlock(1, 3, 7);
  EXPECT_EQ(Members(right), (V{1, 2, 8, 9}));
  // A block whose target passes N is refused, naming the first record out of range: 4 + 7 = 11.
  EXPECT_EQ(ErrorOf([&] { right.RightShiftBlock(1, 4, 7); }),
            "Set record value of 11 not valid for set with 10 records.");
  // In the same way, 2 - 2 = 0 falls below record 1.
  EXPECT_EQ(ErrorOf([&] { right.LeftShiftBlock(2, 4, 2); }),
            "Set record value of 0 not valid for set with 10 records.");

  // GetPositionInSet(n, fromRecord, fromPosition) answers n's 1-based rank among the members,
  // counting on from a given record and rank; with members 5, 9, 70 and 150, record 70 has rank 3.
  ZdSet positions = MakeSet(200, {5, 9, 70, 150});
  struct Case {
    int32_t n, fromRecord, fromPosition, expected;
  } cases[] = {{5, 0, 0, 1},   {150, 0, 0, 4}, {70, 9, 2, 3}, {150, 5, 1, 4},
               {5, 150, 4, 1}, {9, 9, 2, 2},   {6, 0, 0, 0},  {70, 200, 5, 3}};
  // The cases include starting points after n, and a non-member n (6) gives 0.
  for (const Case& c : cases)
    EXPECT_EQ(positions.GetPositionInSet(c.n, c.fromRecord, c.fromPosition), c.expected) << c.n << " " << c.fromRecord;
  int32_t position = -1;
  // The position out-parameter receives n's rank when n is a member.
  EXPECT_TRUE(positions.GetIsInSet(70, &position, 0, 0));
  EXPECT_EQ(position, 3);
  EXPECT_FALSE(positions.GetIsInSet(71, &position, 0, 0));
  // When n is not a member, the position is set to 0.
  EXPECT_EQ(position, 0);

  // The count stays known through two flips, so the all-clear test can answer once the only member
  // is removed.
  ZdSet clear = MakeSet(30, {12});
  clear.NotSet();
  clear.NotSet();  // count stays known through both
  clear.SelectRecord(12, false);
  clear.Compress();
  EXPECT_TRUE(clear.GetAllRecordsClear());
  ZdSet unknown = MakeSet(30, {29});
  unknown.OrSet(ZdSet(30));  // count no longer known
  unknown.Compress();
  // With the count unknown, the bits decide: record 29 is set, so not every record is clear.
  EXPECT_FALSE(unknown.GetAllRecordsClear());
  EXPECT_TRUE(unknown.GetIsCompressed());
  ZdSet nothing(30);
  nothing.OrSet(ZdSet(30));
  nothing.Compress();
  // An empty set answers all clear and stays compressed.
  EXPECT_TRUE(nothing.GetAllRecordsClear());
  EXPECT_TRUE(nothing.GetIsCompressed());
}

TEST(ZdSetTest, CopiesAreIndependent) {
  ZdSet set = MakeSet(12, {2, 11});
  set.Compress();
  // Copy construction, Clone and assignment all start from a compressed set; selecting record 5
  // afterwards must change none of them.
  ZdSet copy(set);
  // Clone returns a new set owned by the caller, held here by unique_ptr.
  std::unique_ptr<ZdSet> clone(set.Clone());
  // Starting at 3 records shows that assignment replaces N as well.
  ZdSet assigned(3);
  assigned = set;
  set.SelectRecord(5, true);
  for (ZdSet* s : {&copy, clone.get(), &assigned}) {
    EXPECT_EQ(s->GetNumRecords(), 12);
    EXPECT_EQ(Members(*s), (V{2, 11}));
  }
  // Self-assignment must keep the contents.
  assigned = assigned;
  EXPECT_EQ(Members(assigned), (V{2, 11}));
}

// Stored sets are untrusted: every count is checked before anything is allocated for it.
TEST(ZdSetTest, ReadRefusesCorruptStreams) {
  // Builds the 18-byte header: a 32-bit little-endian type at 0, a 16-bit version at 4, then N,
  // the byte count and the selected count as 32-bit values at 6, 10 and 14.
  auto head = [](int type, int version, int32_t n, int32_t bytes, int32_t selected) {
    std::string s(18, '\0');
    auto put32 = [&](size_t at, int32_t v) {
      for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
    };
    put32(0, type);
    s[4] = static_cast<char>(version & 0xFF);
    s[5] = static_cast<char>((version >> 8) & 0xFF);
    put32(6, n);
    put32(10, bytes);
    put32(14, selected);
    return s;
  };
  struct Case {
    const char* what;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"another type", head(4, 400, 8, 1, 0) + Bytes({0x00, 0x01}), "Invalid header found"},
      {"another version", head(11, 401, 8, 1, 0) + Bytes({0x00, 0x01}), "Invalid set header information"},
      {"negative N", head(11, 400, -8, 1, 0), "Invalid set header information"},
      {"negative byte count", head(11, 400, 8, -1, 0), "Invalid set header information"},
      {"byte count far past N", head(11, 400, 8, 100000000, 0), "Invalid set header information"},
      {"selected count past N", head(11, 400, 8, 1, 9), "Invalid set header information"},
      {"selected count below -1", head(11, 400, 8, 1, -2), "Invalid set header information"},
      {"a run past the slack", head(11, 400, 8, 1, -1) + Bytes({0xFF, 0x20}),
       "Overrun! Wrote up to 32 bytes in a 1 byte chunk"},
      {"elements cut short", head(11, 400, 64, 8, -1) + Bytes({0x00, 0x04}), "test stream ran dry"},
  };
  // Type 11 with version 400 is the pair the layout test writes. The byte count may exceed what N
  // needs only slightly, the selected count must lie in -1..N, and runs may not write past the
  // declared bytes.
  for (const Case& c : cases) {
    ZdSet set = MakeSet(5, {4});
    BytesStream in(c.bytes);
    // The cut-short case holds a run of 4 zero bytes out of 8 declared, and the stream raises when
    // the next byte is read.
    EXPECT_EQ(ErrorOf([&] { set.Read(in); }), std::string(c.message)) << c.what;
    // Every case starts from member {4} of 5 records.
    EXPECT_EQ(Members(set), (V{4})) << c.what << ": a failed read leaves the set as it was";
  }

  // Bits past N and runs into the slack are tolerated but do not survive expansion.
  ZdSet set;
  // 3 records stored in 2 bytes with a run of two 0xFF bytes is accepted: one byte remains after
  // reading, bits past record 3 are not counted, and adding record 4 shows its bit was cleared.
  BytesStream in(head(11, 400, 3, 2, -1) + Bytes({0xFF, 0x02}));
  set.Read(in);
  EXPECT_EQ(set.GetNumBytes(), 1);
  EXPECT_EQ(set.GetNumSelected(), 3);
  EXPECT_EQ(Members(set), (V{1, 2, 3}));
  set.AddToSet(4, false);
  EXPECT_EQ(Members(set), (V{1, 2, 3}));
}

}  // namespace
