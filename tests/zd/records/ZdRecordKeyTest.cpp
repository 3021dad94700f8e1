// Record keys: comparable forms of every key class and back, raw and stream forms, values in records,
// consolidated and composite keys, and the messages of the factories and comparisons.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../foundation/MemoryTestStream.h"
#include "ZdFixedTestRecord.h"
#include "ZdRaised.h"
#include "ZdRecordKey.h"
#include "ZdString.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Comparable sizes the buffer from GetComparableKeyLength and lets the key fill it. The vectors
// compare byte by byte as unsigned values, which is the order the keys promise.
Bytes Comparable(const ZdRecordKey& key) {
  Bytes bytes(key.GetComparableKeyLength());
  key.GetComparableKey(bytes.data());
  return bytes;
}

// DumpOf returns the key's readable form, written by Dump into a ZdString.
std::string DumpOf(const ZdRecordKey& key) {
  ZdString text;
  key.Dump(text);
  return text.GetCString();
}

// Fields turns a list of field numbers into the ZdVector the key factories take.
ZdVector<uint16_t> Fields(std::initializer_list<uint16_t> numbers) {
  ZdVector<uint16_t> fields;
  for (uint16_t n : numbers) fields.push_back(n);
  return fields;
}

// Signed integers flip the sign bit, so -1 becomes 7F FF FF FF and 0 becomes 80 00 00 00. Unsigned
// values are big-endian bytes. Positive doubles flip the sign bit, negative ones invert every bit,
// so -0.0 sorts just below 0.0. Dates keep their eight characters.
TEST(ZdRecordKeyTest, ComparableKeysOfNumbersAndDatesSortAsTheValuesAndReadBack) {
  struct Case {
    const char* name;
    std::function<ZdRecordKey*()> make;
    Bytes bytes;
  };
  // Each group is in ascending order of value.
  const std::vector<std::vector<Case>> groups = {
      {{"long min", [] { return new ZdRecordKeyLong(INT32_MIN); }, {0x00, 0x00, 0x00, 0x00}},
       {"long -1", [] { return new ZdRecordKeyLong(-1); }, {0x7F, 0xFF, 0xFF, 0xFF}},
       {"long 0", [] { return new ZdRecordKeyLong(0); }, {0x80, 0x00, 0x00, 0x00}},
       {"long 1", [] { return new ZdRecordKeyLong(1); }, {0x80, 0x00, 0x00, 0x01}},
       {"long 258", [] { return new ZdRecordKeyLong(258); }, {0x80, 0x00, 0x01, 0x02}}},
      {{"short -32768", [] { return new ZdRecordKeyShort(-32768); }, {0x00, 0x00}},
       {"short -1", [] { return new ZdRecordKeyShort(-1); }, {0x7F, 0xFF}},
       {"short 258", [] { return new ZdRecordKeyShort(258); }, {0x81, 0x02}}},
      {{"ushort 1", [] { return new ZdRecordKeyUnsignedShort(1); }, {0x00, 0x01}},
       {"ushort 32769", [] { return new ZdRecordKeyUnsignedShort(32769); }, {0x80, 0x01}}},
      {{"ulong 7", [] { return new ZdRecordKeyUnsignedLong(7); }, {0x00, 0x00, 0x00, 0x07}},
       {"ulong max", [] { return new ZdRecordKeyUnsignedLong(UINT32_MAX); }, {0xFF, 0xFF, 0xFF, 0xFF}}},
      {{"double -1", [] { return new ZdRecordKeyDouble(-1.0); }, {0x40, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
       {"double -0", [] { return new ZdRecordKeyDouble(-0.0); }, {0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
       {"double 0", [] { return new ZdRecordKeyDouble(0.0); }, {0x80, 0, 0, 0, 0, 0, 0, 0}},
       {"double 1", [] { return new ZdRecordKeyDouble(1.0); }, {0xBF, 0xF0, 0, 0, 0, 0, 0, 0}}},
      {{"false", [] { return new ZdRecordKeyBool(false); }, {0x00}},
       {"true", [] { return new ZdRecordKeyBool(true); }, {0x01}}},
      {{"date", [] { return new ZdRecordKeyDate("19991231"); }, {'1', '9', '9', '9', '1', '2', '3', '1'}},
       {"later date", [] { return new ZdRecordKeyDate("20000101"); }, {'2', '0', '0', '0', '0', '1', '0', '1'}}},
  };
  // previous starts empty in each group, so the first case is checked only against its bytes;
  // every later case must sort strictly after the one before it.
  for (const auto& group : groups) {
    Bytes previous;
    for (const Case& c : group) {
      SCOPED_TRACE(c.name);
      std::unique_ptr<ZdRecordKey> key(c.make());
      const Bytes bytes = Comparable(*key);
      EXPECT_EQ(bytes, c.bytes);
      if (!previous.empty()) {
        EXPECT_LT(previous, bytes);
      }
      previous = bytes;
      // Back from the comparable form: the same raw bits (the sign of -0.0 included).
      std::unique_ptr<ZdRecordKey> back(key->Clone());
      const Bytes zero(bytes.size(), 0);
      back->SetComparableKey(zero.data());
      back->SetComparableKey(bytes.data());
      Bytes raw(key->GetLength()), rawBack(key->GetLength());
      key->GetValue(raw.data());
      back->GetValue(rawBack.data());
      EXPECT_EQ(raw, rawBack);
    }
  }
  // Any non-zero byte reads back as true.
  ZdRecordKeyBool flag(false);
  const unsigned char seven = 7;
  flag.SetComparableKey(&seven);
  EXPECT_TRUE(flag.GetNumber());
}

// A text key pads its comparable form with zero bytes up to its length, so "AB" sorts before
// "ABC".
TEST(ZdRecordKeyTest, TextAndBinaryKeys) {
  ZdRecordKeyAlpha ab(5, "AB");
  EXPECT_EQ(Comparable(ab), (Bytes{0x41, 0x42, 0, 0, 0}));
  ZdRecordKeyAlpha abc(5, "ABC");
  EXPECT_TRUE(ab < abc);
  EXPECT_LT(Comparable(ab), Comparable(abc));
  ZdRecordKeyAlpha full(5, "ABCDE");
  EXPECT_EQ(Comparable(full), (Bytes{'A', 'B', 'C', 'D', 'E'}));

  ZdRecordKeyAlpha cut(3, nullptr);
  cut.SetValue("ABCDE");
  EXPECT_STREQ(cut.GetText(), "ABC");
  // GetLength counts the three characters and a terminator. GetValue writes "ABC" and a NUL and
  // leaves the fifth byte untouched.
  EXPECT_EQ(cut.GetLength(), 4);
  char raw[8];
  std::memset(raw, 'x', sizeof raw);
  cut.GetValue(raw);
  EXPECT_EQ(std::string(raw, 5), std::string("ABC\0x", 5));

  // Without regard to case abc comes before ABD; byte-wise it does not.
  ZdRecordKeyAlpha lower(5, "abc");
  ZdRecordKeyAlpha upper(5, "ABD");
  EXPECT_TRUE(lower.LessNoCase(upper));
  EXPECT_FALSE(lower < upper);
  EXPECT_TRUE(ZdRecordKeyAlpha(5, "Smith").EqualNoCase(ZdRecordKeyAlpha(5, "SMITH")));
  // '_' (0x5F) lies between the upper and the lower case letters.
  EXPECT_TRUE(ZdRecordKeyAlpha(5, "a_") < ZdRecordKeyAlpha(5, "ab"));
  EXPECT_TRUE(ZdRecordKeyAlpha(5, "ab").LessNoCase(ZdRecordKeyAlpha(5, "a_")));

  // Binary bytes stay as they are in the comparable form, and Dump shows them as hex after "B:0x".
  const unsigned char bytes[] = {0x00, 0x7F, 0x80, 0xFF};
  ZdRecordKeyBinary binary(4, bytes);
  EXPECT_EQ(Comparable(binary), (Bytes{0x00, 0x7F, 0x80, 0xFF}));
  EXPECT_EQ(DumpOf(binary), "B:0x007F80FF");
}

// A date key made with no text, or with empty text, dumps as 00000101. A text key of length 10 has
// a raw length of 11.
TEST(ZdRecordKeyTest, InstantiateDumpAndStreamForms) {
  std::unique_ptr<ZdRecordKey> date(ZdRecordKey::Instantiate('D', 0));
  EXPECT_EQ(DumpOf(*date), "D:00000101");
  ZdRecordKeyDate fromEmpty("");
  EXPECT_EQ(DumpOf(fromEmpty), "D:00000101");
  std::unique_ptr<ZdRecordKey> text(ZdRecordKey::Instantiate('A', 10));
  EXPECT_EQ(text->GetLength(), 11);
  EXPECT_EQ(DumpOf(*text), "A:");
  EXPECT_EQ(ErrorOf([] { delete ZdRecordKey::Instantiate('T', 9); }), "Field type is 'T', an unknown type.");

  struct DumpCase {
    std::function<ZdRecordKey*()> make;
    const char* dump;
  } dumps[] = {
      {[] { return new ZdRecordKeyShort(-5); }, "N:-5"},
      {[] { return new ZdRecordKeyLong(-70000); }, "N:-70000"},
      {[] { return new ZdRecordKeyUnsignedShort(65535); }, "N:65535"},
      {[] { return new ZdRecordKeyUnsignedLong(4294967295u); }, "N:4294967295"},
      {[] { return new ZdRecordKeyDouble(2.5); }, "N:2.500000"},
      {[] { return new ZdRecordKeyBool(true); }, "N:true"},
      {[] { return new ZdRecordKeyAlpha(6, "50%"); }, "A:50%"},
  };
  // Each key is written, and then read into a clone that was first cleared to zeros. Equality then
  // shows that Read itself restored the value.
  for (const DumpCase& c : dumps) {
    std::unique_ptr<ZdRecordKey> key(c.make());
    EXPECT_EQ(DumpOf(*key), c.dump);
    // Stream forms carry the bare value: written and read into a key of the same class, it is the same.
    MemoryTestStream stream;
    key->Write(stream);
    std::unique_ptr<ZdRecordKey> back(key->Clone());
    const Bytes zero(key->GetComparableKeyLength(), 0);
    back->SetComparableKey(zero.data());
    stream.Rewind();
    back->Read(stream);
    EXPECT_TRUE(*back == *key) << c.dump;
  }
  // The stream form of a text key is exactly its length.
  MemoryTestStream stream;
  // The length-4 text key writes "ab" and two zero bytes, with no extra terminator.
  ZdRecordKeyAlpha(4, "ab").Write(stream);
  EXPECT_EQ(stream.Bytes(), std::string("ab\0\0", 4));
}

// Comparing keys of different classes raises an error. The message names both instances, and a
// text key against a long raises from ZdRecordKey.
TEST(ZdRecordKeyTest, KeysOfDifferentClassesDoNotCompare) {
  ZdRecordKeyLong along(7);
  ZdRecordKeyShort ashort(7);
  EXPECT_EQ(ErrorOf([&] { (void)(along == ashort); }),
            "A ZdRecordKeyNumeric<long> cannot be compared with a ZdRecordKeyNumeric<short>");
  const ZdRaised raised = RaisedBy([&] { (void)(ZdRecordKeyAlpha(3, "a") < along); });
  EXPECT_TRUE(raised.raised);
  EXPECT_EQ(raised.className, "ZdRecordKey");
}

class ZdRecordKeyRecordTest : public ::testing::Test {
protected:
  // Fields: 0 Last (A 6), 1 First (A 5), 2 Short (S), 3 Count (I), 4 Born (D), 5 Weight (N), 6 Flag (L),
  // 7 Code (Y 3), 8 Tag (Y 2), 9 Time (T).
  std::unique_ptr<ZdPointerArray> fields = MakeTestFields({{"Last", 'A', 6},
                                                          {"First", 'A', 5},
                                                          {"Short", 'S', 2},
                                                          {"Count", 'I', 4},
                                                          {"Born", 'D', 9},
                                                          {"Weight", 'N', 8},
                                                          {"Flag", 'L', 1},
                                                          {"Code", 'Y', 3},
                                                          {"Tag", 'Y', 2},
                                                          {"Time", 'T', 10}});
  // Each test gets a new record laid out over the ten fixture fields.
  ZdFixedTestRecord record{*fields, nullptr};
};

// Extract builds the key class that matches the field's type. For the short field, -1 and 1 order
// as the values do.
TEST_F(ZdRecordKeyRecordTest, ExtractMakesTheKeyOfTheFieldsType) {
  record.PutShort(2, -1);
  std::unique_ptr<ZdRecordKey> minusOne(ZdRecordKey::Extract(record, 2));
  record.PutShort(2, 1);
  std::unique_ptr<ZdRecordKey> one(ZdRecordKey::Extract(record, 2));
  EXPECT_EQ(Comparable(*minusOne), (Bytes{0x7F, 0xFF}));
  EXPECT_EQ(Comparable(*one), (Bytes{0x80, 0x01}));
  EXPECT_TRUE(*minusOne < *one);

  // A key puts its value back into a record.
  record.PutShort(2, 99);
  // GetValue with a field number writes the key's -1 back over the 99 in the record.
  minusOne->GetValue(record, 2);
  EXPECT_EQ(record.GetShort(2), -1);

  // A blank date field reads as the empty text.
  record.PutBlank(4);
  std::unique_ptr<ZdRecordKey> blank(ZdRecordKey::Extract(record, 4));
  EXPECT_EQ(DumpOf(*blank), "D:00000101");
  record.PutDate(4, "20240229");
  std::unique_ptr<ZdRecordKey> born(ZdRecordKey::Extract(record, 4));
  EXPECT_EQ(DumpOf(*born), "D:20240229");

  // The unknown-type message names the field. An empty field list is refused, while a one-field
  // list gives a plain long key, not a composite.
  EXPECT_EQ(ErrorOf([&] { delete ZdRecordKey::Extract(record, 9); }), "Field type of field \"Time\" is 'T', an unknown type.");
  EXPECT_EQ(ErrorOf([&] { delete ZdRecordKey::Extract(record, Fields({})); }), "A key needs at least one field");
  std::unique_ptr<ZdRecordKey> single(ZdRecordKey::Extract(record, Fields({3})));
  EXPECT_NE(dynamic_cast<ZdRecordKeyLong*>(single.get()), nullptr);
}

// A consolidated text key keeps each field in its own slice, so it orders by the first field and then by
// the second, also when the first is shorter than its field.
TEST_F(ZdRecordKeyRecordTest, ConsolidatedKeysOrderFieldByField) {
  // Two text fields of 6 and 5 bytes give an 11-byte key. A list mixing in the long field gives
  // nullptr in either order.
  std::unique_ptr<ZdRecordKey> empty(ZdRecordKey::GetConsolidatedKey(record, Fields({0, 1})));
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->GetComparableKeyLength(), 11);
  EXPECT_EQ(Comparable(*empty), Bytes(11, 0));
  EXPECT_EQ(ZdRecordKey::GetConsolidatedKey(record, Fields({0, 3})), nullptr);
  EXPECT_EQ(ZdRecordKey::GetConsolidatedKey(record, Fields({3, 0})), nullptr);

  struct Name {
    const char* last;
    const char* first;
  };
  // Zero padding after "Li" sorts it below "Lim" whatever follows, so these four keys ascend by
  // last name and then by first name.
  const Name names[] = {{"Li", "Adam"}, {"Li", "Zoe"}, {"Lim", "A"}, {"Lima", ""}};
  std::vector<std::unique_ptr<ZdRecordKey>> keys;
  for (const Name& name : names) {
    record.PutAlpha(0, name.last);
    record.PutAlpha(1, name.first);
    keys.emplace_back(ZdRecordKey::Extract(record, Fields({0, 1})));
  }
  for (size_t i = 0; i + 1 < keys.size(); ++i) {
    SCOPED_TRACE(names[i].first);
    EXPECT_TRUE(*keys[i] < *keys[i + 1]);
    EXPECT_FALSE(*keys[i] == *keys[i + 1]);
    EXPECT_LT(Comparable(*keys[i]), Comparable(*keys[i + 1]));
  }
  EXPECT_EQ(Comparable(*keys[0]), (Bytes{'L', 'i', 0, 0, 0, 0, 'A', 'd', 'a', 'm', 0}));
  // And back into the fields.
  ZdFixedTestRecord other(*fields, nullptr);
  // GetValue splits the key back into the two text fields.
  keys[1]->GetValue(other, Fields({0, 1}));
  char text[8];
  other.GetAlpha(0, text, sizeof text, true);
  EXPECT_STREQ(text, "Li");
  other.GetAlpha(1, text, sizeof text, true);
  EXPECT_STREQ(text, "Zoe");

  // Binary fields consolidate too.
  const unsigned char code[] = {1, 2, 3};
  const unsigned char tag[] = {9, 8};
  record.PutBinary(7, code);
  record.PutBinary(8, tag);
  // Two binary fields of 3 and 2 bytes join into one five-byte comparable form.
  std::unique_ptr<ZdRecordKey> binary(ZdRecordKey::Extract(record, Fields({7, 8})));
  EXPECT_EQ(Comparable(*binary), (Bytes{1, 2, 3, 9, 8}));

  // A total beyond 65535 bytes is refused, not wrapped.
  auto wide = MakeTestFields({{"a", 'A', 40000}});
  // Together with the first field, this one makes 40000 + 30000 = 70000 key bytes, which is over
  // the 65535 limit.
  ZdField* second = new ZdField("b", 1, 'A', 30000, 0, -1);
  wide->AddElement(&second, -1);  // at offset 0 too: the record stays within 16 bits, the key would not
  ZdFixedTestRecord wideRecord(*wide, nullptr);
  EXPECT_EQ(ErrorOf([&] { delete ZdRecordKey::GetConsolidatedKey(wideRecord, Fields({0, 1})); }),
            "A key over these fields would be 70000 bytes long; keys hold at most 65535 bytes");
}

// The readable form of a consolidated text key shows every field, each at its place in the key, so that a
// message about a missing or duplicate key names the whole key.
TEST_F(ZdRecordKeyRecordTest, ConsolidatedTextKeysDumpEveryField) {
  // The dump pads each text field with spaces to its width, as "T6" to six characters. An empty
  // last field adds no trailing spaces, and a full first field leaves no gap.
  struct Case {
    const char* last;
    const char* first;
    const char* dump;
  } cases[] = {
      {"T6", "Anna", "A:T6    Anna"},
      {"Lima", "Zoe", "A:Lima  Zoe"},
      {"", "Anna", "A:      Anna"},
      {"T6", "", "A:T6"},
      {"Walker", "Kim", "A:WalkerKim"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dump);
    record.PutAlpha(0, c.last);
    record.PutAlpha(1, c.first);
    std::unique_ptr<ZdRecordKey> key(ZdRecordKey::Extract(record, Fields({0, 1})));
    EXPECT_EQ(DumpOf(*key), c.dump);
    // A key read back from its comparable form, as the clustered files' pages hold it.
    std::unique_ptr<ZdRecordKey> back(ZdRecordKey::GetConsolidatedKey(record, Fields({0, 1})));
    back->SetComparableKey(Comparable(*key).data());
    EXPECT_EQ(DumpOf(*back), c.dump);
  }
  // A key over one text field is its text.
  record.PutAlpha(0, "T6");
  std::unique_ptr<ZdRecordKey> single(ZdRecordKey::Extract(record, 0));
  EXPECT_EQ(DumpOf(*single), "A:T6");
}

// A text field plus a long makes a composite key. Its comparable form is the four-byte text slice
// followed by the long with its sign bit flipped.
TEST_F(ZdRecordKeyRecordTest, CompositeKeysCompareComponentByComponent) {
  auto layout = MakeTestFields({{"Name", 'A', 4}, {"N", 'I', 4}, {"S", 'S', 2}});
  ZdFixedTestRecord row(*layout, nullptr);
  auto make = [&](const char* name, int32_t n) {
    row.PutAlpha(0, name);
    row.PutLong(1, n);
    return std::unique_ptr<ZdRecordKey>(ZdRecordKey::Extract(row, Fields({0, 1})));
  };
  auto seven = make("AB", 7);
  auto ten = make("AB", 10);
  auto* composite = dynamic_cast<ZdMultiRecordKey*>(seven.get());
  ASSERT_NE(composite, nullptr);
  EXPECT_TRUE(*seven < *ten);
  EXPECT_FALSE(*ten < *seven);
  // FindFirstNotEqual returns the index of the first differing component: 1 here, and 2, the
  // component count, when all components match.
  EXPECT_EQ(composite->FindFirstNotEqual(dynamic_cast<ZdMultiRecordKey&>(*ten)), 1u);
  EXPECT_EQ(Comparable(*seven), (Bytes{0x41, 0x42, 0, 0, 0x80, 0, 0, 0x07}));
  EXPECT_EQ(Comparable(*ten), (Bytes{0x41, 0x42, 0, 0, 0x80, 0, 0, 0x0A}));
  auto again = make("AB", 7);
  EXPECT_TRUE(*seven == *again);
  EXPECT_EQ(composite->FindFirstNotEqual(dynamic_cast<ZdMultiRecordKey&>(*again)), 2u);
  EXPECT_EQ(DumpOf(*make("AB", 5)), "( A:AB, N:5 )");

  row.PutLong(1, 7);
  row.PutShort(2, 7);
  std::unique_ptr<ZdRecordKey> three(ZdRecordKey::Extract(row, Fields({0, 1, 2})));
  // Keys with different component counts cannot be compared. For long and short components the
  // message quotes their dumps, which are alike here because both hold 7.
  EXPECT_EQ(ErrorOf([&] { (void)(*seven < *three); }), "This ZdMultiRecordKey has 2 components, but the other one has 3");
  // Component 0 a long in one key and a short in the other: the message is built from the dumps.
  std::unique_ptr<ZdRecordKey> longFirst(ZdRecordKey::Extract(row, Fields({1, 0})));
  std::unique_ptr<ZdRecordKey> shortFirst(ZdRecordKey::Extract(row, Fields({2, 0})));
  const ZdRaised mismatch = RaisedBy([&] { (void)(*longFirst == *shortFirst); });
  EXPECT_EQ(mismatch.message, "Component 0was \"N:7\" in this object, but was \"N:7\" in the parameter.");
  EXPECT_EQ(mismatch.className, "ZdMultiRecordKey");
  EXPECT_NE(mismatch.callpath.find("FindFirstNotEqual() of ZdMultiRecordKey"), std::string::npos);

  // Single-field calls are refused on a two-component key, and so are vectors of the wrong size.
  EXPECT_EQ(ErrorOf([&] { seven->GetValue(row, uint16_t{1}); }), "Tried to retrieve a single field, but there are 2 components");
  EXPECT_EQ(ErrorOf([&] { seven->SetValue(row, Fields({0, 1, 2})); }),
            "ZdMultiRecordKey has 2 components, but passed in vector has 3");
  EXPECT_EQ(ErrorOf([&] { seven->GetValue(row, Fields({0})); }), "2 components in key, but passed in vector has 1 components");
  // SetValue with one field reduces the key to one component and takes the 7 from field 1.
  // GetValue then puts that 7 back over the 0.
  seven->SetValue(row, uint16_t{1});
  EXPECT_EQ(composite->GetNumComponents(), 1);
  row.PutLong(1, 0);
  seven->GetValue(row, uint16_t{1});
  EXPECT_EQ(row.GetLong(1), 7);

  // Raw and stream forms are the components' forms one after another.
  MemoryTestStream stream;
  ten->Write(stream);
  EXPECT_EQ(stream.Bytes().size(), 8u);
  auto other = make("ZZ", 1);
  stream.Rewind();
  other->Read(stream);
  EXPECT_TRUE(*other == *ten);
  Bytes raw(ten->GetLength());
  ten->GetValue(raw.data());
  auto fromRaw = make("QQ", 2);
  fromRaw->SetValue(raw.data());
  EXPECT_TRUE(*fromRaw == *ten);
  auto fromComparable = make("QQ", 2);
  fromComparable->SetComparableKey(Comparable(*ten).data());
  EXPECT_TRUE(*fromComparable == *ten);
  std::vector<char> types;
  ZdVector<uint16_t> lengths;
  // The type information lists each component's type letter and length.
  ten->GetTypeInformation(types, lengths);
  EXPECT_EQ(std::string(types.begin(), types.end()), "AI");
  EXPECT_EQ(std::vector<uint16_t>(lengths.begin(), lengths.end()), (std::vector<uint16_t>{4, 4}));
}

TEST_F(ZdRecordKeyRecordTest, CompositeLengths) {
  // Date, double and short give 8 + 8 + 2 = 18 bytes in both forms.
  std::unique_ptr<ZdRecordKey> dns(ZdRecordKey::Extract(record, Fields({4, 5, 2})));
  EXPECT_EQ(dns->GetComparableKeyLength(), 18);
  EXPECT_EQ(dns->GetLength(), 18);
  auto layout = MakeTestFields({{"Name", 'A', 5}, {"Flag", 'L', 1}});
  ZdFixedTestRecord row(*layout, nullptr);
  std::unique_ptr<ZdRecordKey> al(ZdRecordKey::Extract(row, Fields({0, 1})));
  // Text of 5 and a bool give a comparable form of 6 but a raw length of 7, because the text's raw
  // form carries a terminator.
  EXPECT_EQ(al->GetComparableKeyLength(), 6);
  EXPECT_EQ(al->GetLength(), 7);
}

}  // namespace
