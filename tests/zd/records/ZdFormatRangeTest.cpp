// Value ranges and format lines: value-list parsing, matching, largest values and compression.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ZdException.h"
#include "ZdFormatRange.h"
#include "ZdRaised.h"

namespace {

// The text is matched against the line's own type. In each call in this file, the three flags mark
// the value as text, allow a leading blank and compare letters by case.
bool Covers(const ZdFormatLine& line, const std::string& text) {
  return line.GetIsInFormatLine(text.c_str(), line.GetType(), true, true, true);
}

// A '<' beside the dash opens that end: '1<-5' excludes 1 and '1-<5' excludes 5. An empty list
// gives one range holding the type's blank value, which is -2147483648, -1e30, -32768, 0 or "".
// Quotes keep 'a,b' as one value and let '-5' be a value rather than a range.
TEST(ZdFormatLineTest, ValueListsCoverTheirValues) {
  struct Case {
    const char* list;
    char type;
    int ranges;
    std::vector<std::string> in, out;
  } cases[] = {
      {"1-5,7", 'I', 2, {"1", "3", "5", "7"}, {"0", "6", "8"}},
      {"1<-5", 'I', 1, {"2", "5"}, {"1", "6"}},
      {"1<-<5", 'I', 1, {"2", "4"}, {"1", "5"}},
      {"1-<5", 'N', 1, {"1", "4.999"}, {"5", "0.999"}},
      {"", 'I', 1, {"-2147483648"}, {"0"}},
      {"", 'N', 1, {"-1e30"}, {"0"}},
      {"", 'S', 1, {"-32768"}, {"0"}},
      {"", 'U', 1, {"0"}, {"1"}},
      {"", 'W', 1, {"0"}, {"1"}},
      {"", 'A', 1, {""}, {"a", " "}},
      {"\"a,b\"", 'A', 1, {"a,b"}, {"a", "b", "\"a"}},
      {"\"-5\"", 'I', 1, {"-5"}, {"5"}},
      {"1, 2", 'I', 2, {"1", "2"}, {"3"}},
      {"a-c,x", 'A', 2, {"a", "b", "c", "x"}, {"d", "A"}},
      {"10-<20,30", 'S', 2, {"10", "19", "30"}, {"20", "9"}},
      {"65535", 'U', 1, {"65535"}, {"0"}},
      {"4000000000-4294967295", 'W', 1, {"4294967295"}, {"3999999999"}},
      {"1-<", 'I', 1, {}, {"0", "1", "5"}},  // the empty high bound stays 0
  };
  // Each line keeps the value list and label exactly as given. '1, 2' parses, so a leading blank
  // in an item is accepted.
  for (const Case& c : cases) {
    ZdFormatLine line(c.list, "label", c.type);
    EXPECT_EQ(line.GetNumRanges(), c.ranges) << c.list;
    EXPECT_STREQ(line.GetValueString(), c.list);
    EXPECT_STREQ(line.GetLabel(), "label");
    for (const std::string& v : c.in) EXPECT_TRUE(Covers(line, v)) << c.list << " should cover " << v;
    for (const std::string& v : c.out) EXPECT_FALSE(Covers(line, v)) << c.list << " should not cover " << v;
  }
}

// A bare leading or trailing dash is not a range, trailing blanks are not trimmed, and a
// 33-character text item is too long for a range. 'X' and 'D' are refused as line types.
TEST(ZdFormatLineTest, BadValueListsAreRefused) {
  struct Case {
    const char* list;
    char type;
    const char* message;
  } cases[] = {
      {"-5", 'I', "Invalid range"},
      {"5-", 'I', "Invalid range"},
      {"1,-", 'I', "Invalid range"},
      {"x", 'I', "\"x\" is not a valid long"},
      {"1-x", 'N', "\"x\" is not a valid double"},
      {"70000", 'S', "\"70000\" does not fit in a short"},
      {"1 ", 'I', "\"1 \" is not a valid long"},  // items are not trimmed
      {"abcdefghijklmnopqrstuvwxyz0123456", 'A', "Invalid format range"},
      {"1", 'X', "Invalid character type"},
      {"1", 'D', "Invalid character type"},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorOf([&] { ZdFormatLine line(c.list, "l", c.type); }), c.message) << c.list;

  // Ranges parsed before the failing item stay; the value list is the new one.
  ZdFormatLine line("9", "nine", 'I');
  // The call path nests four deep, innermost first, and the range for '1' parsed before the
  // failure stays.
  const ZdRaised bad = RaisedBy([&] { line.SetValue("1,2-x,3", 'I'); });
  ASSERT_TRUE(bad.raised);
  EXPECT_EQ(bad.callpath, "CreateRange(char *sLow) of ZdFormatLine\r\nCreateRange(char* sRange) of ZdFormatLine\r\n"
                          "SetAllRanges() of ZdFormatLine\r\nSetValue() of ZdFormatLine");
  EXPECT_EQ(line.GetNumRanges(), 1);
  EXPECT_STREQ(line.GetValueString(), "1,2-x,3");
  EXPECT_TRUE(Covers(line, "1"));
  EXPECT_EQ(ErrorOf([&] { line.GetRange(1); }), "Index 1 out of range; array is from 0 to 0");
}

// With the case flag set, 'yes' no longer matches 'Yes'. With the second flag cleared, ' 3' no
// longer matches. A null text matches nothing, and unparsable text or an unknown type raises.
TEST(ZdFormatLineTest, MatchingTextsAndValues) {
  ZdFormatLine yes("Yes", "Yes", 'A');
  EXPECT_TRUE(yes.GetIsInFormatLine("yes", 'A', true, false, false));
  EXPECT_FALSE(yes.GetIsInFormatLine("yes", 'A', true, false, true));
  EXPECT_FALSE(yes.GetIsInFormatLine(nullptr, 'A', true, true, true));

  ZdFormatLine small("1-5", "small", 'I');
  EXPECT_TRUE(small.GetIsInFormatLine(" 3", 'I', true, true, true));
  EXPECT_FALSE(small.GetIsInFormatLine(" 3", 'I', true, false, true));
  EXPECT_EQ(ErrorOf([&] { small.GetIsInFormatLine("3x", 'I', true, true, true); }), "\"3x\" is not a valid long");
  EXPECT_EQ(ErrorOf([&] { small.GetIsInFormatLine("3", 'Q', true, true, true); }), "Invalid character type");

  // Values of the type itself, as a record hands them over.
  const int32_t three = 3, six = 6;
  // With the first flag cleared, the pointer is read as a value of the named type, not as text.
  EXPECT_TRUE(small.GetIsInFormatLine(&three, 'I', false, true, true));
  EXPECT_FALSE(small.GetIsInFormatLine(&six, 'I', false, true, true));
  const int16_t s = -7;
  EXPECT_TRUE(ZdFormatLine("\"-7\"", "", 'S').GetIsInFormatLine(&s, 'S', false, true, true));
  const uint16_t u = 65535;
  EXPECT_TRUE(ZdFormatLine("60000-65535", "", 'U').GetIsInFormatLine(&u, 'U', false, true, true));
  const uint32_t w = 4294967295u;
  EXPECT_TRUE(ZdFormatLine("4294967295", "", 'W').GetIsInFormatLine(&w, 'W', false, true, true));
  const double n = 2.5, blank = -1e30;
  EXPECT_TRUE(ZdFormatLine("2-<3", "", 'N').GetIsInFormatLine(&n, 'N', false, true, true));
  // -1e30 is the blank number, so it matches the empty list's range.
  EXPECT_TRUE(ZdFormatLine("", "", 'N').GetIsInFormatLine(&blank, 'N', false, true, true));
}

TEST(ZdFormatRangeTest, KindsBoundsAndTypes) {
  struct Case {
    char kind;
    // Kind 0 covers only the low end, 1 both ends, 2 and 3 one end each, 4 only the inside, and 7
    // nothing. Text ranges follow the same table, and 'C' matches with case ignored.
    bool at1, at2, at3;  // range 1..3
  } cases[] = {{0, true, false, false}, {1, true, true, true}, {2, true, true, false},
               {3, false, true, true},  {4, false, true, false}, {7, false, false, false}};
  for (const Case& c : cases) {
    const ZdFormatRange range(int32_t{1}, int32_t{3}, c.kind);
    EXPECT_EQ(range.GetIsInRange(int32_t{1}), c.at1) << int(c.kind);
    EXPECT_EQ(range.GetIsInRange(int32_t{2}), c.at2) << int(c.kind);
    EXPECT_EQ(range.GetIsInRange(int32_t{3}), c.at3) << int(c.kind);
    const ZdFormatRange text("b", "d", c.kind);
    EXPECT_EQ(text.GetIsInRange("b", true), c.at1) << int(c.kind);
    EXPECT_EQ(text.GetIsInRange("C", false), c.at2) << int(c.kind);
    EXPECT_EQ(text.GetIsInRange("d", true), c.at3) << int(c.kind);
  }

  const ZdFormatRange range(int16_t{-2}, int16_t{9}, 1);
  EXPECT_EQ(range.GetType(), 'S');
  int16_t low = 0, high = 0;
  range.GetLow(&low, 'S');
  range.GetHigh(&high, 'S');
  EXPECT_EQ(low, -2);
  EXPECT_EQ(high, 9);
  const ZdFormatRange number(1.5, 2.5, 1);
  double d = 0;
  number.GetHigh(&d, 'N');
  EXPECT_EQ(d, 2.5);
  // A text of exactly kMaxText characters is accepted, and the buffer adds one byte for the
  // terminating zero.
  const std::string longest(ZdFormatRange::kMaxText, 'z');
  const ZdFormatRange text(longest.c_str(), "", 2);
  char buffer[ZdFormatRange::kMaxText + 1];
  text.GetLow(buffer, 'A');
  EXPECT_EQ(std::string(buffer), longest);
  text.GetHigh(buffer, 'A');
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(ErrorOf([&] { text.GetLow(buffer, 'Z'); }), "Invalid character type");
  // A null low bound or a high bound one character too long is refused.
  EXPECT_EQ(ErrorOf([&] { ZdFormatRange bad(nullptr, "a", 0); }), "Invalid format range");
  EXPECT_EQ(ErrorOf([&] { ZdFormatRange bad("a", (longest + "z").c_str(), 0); }), "Invalid format range");
}

TEST(ZdFormatLineTest, LargestValue) {
  int32_t largest = 0;
  // GetMaxValue returns the number of ranges and writes the largest value: '1-5,70,3' has 3
  // ranges, the largest being 70.
  EXPECT_EQ(ZdFormatLine("1-5,70,3", "", 'I').GetMaxValue(&largest, 'I'), 3);
  EXPECT_EQ(largest, 70);
  double number = 0;
  EXPECT_EQ(ZdFormatLine("\"-9\"", "", 'N').GetMaxValue(&number, 'N'), 1);
  EXPECT_EQ(number, -9);
  char text[ZdFormatRange::kMaxText + 1];
  // Texts compare as strings, so 'pear' beats 'grape' and 'apple'.
  EXPECT_EQ(ZdFormatLine("apple,pear,fig-grape", "", 'A').GetMaxValue(text, 'A'), 3);
  EXPECT_STREQ(text, "pear");
  ZdFormatLine empty;
  int32_t untouched = 42;
  // A line without ranges returns 0 and leaves the output untouched.
  EXPECT_EQ(empty.GetMaxValue(&untouched, 'I'), 0);
  EXPECT_EQ(untouched, 42);
  const ZdRaised badType = RaisedBy([&] { empty.GetMaxValue(&untouched, 'T'); });
  ASSERT_TRUE(badType.raised);
  EXPECT_EQ(badType.message, "Invalid character type");
  EXPECT_EQ(badType.className, "ZdFormat");
}

// Ranges are sorted and merged, and open ends become closed: '1-<5,5,2-3' covers 1 to 4, plus 5,
// plus 2 to 3, which gives '1-5'. A range that holds no integer, such as '1<-<2', disappears.
TEST(ZdFormatLineTest, CompressLineMergesIntegerRuns) {
  struct Case {
    const char* list;
    char type;
    const char* compressed;
  } cases[] = {
      {"3,1,2,9", 'I', "1-3,9"},
      {"4,5", 'I', "4-5"},
      {"7,1-3,5,4", 'I', "1-5,7"},
      {"1-<5,5,2-3", 'I', "1-5"},
      {"1<-<3", 'S', "2"},
      {"1<-<2,8", 'I', "8"},                          // an open range that covers nothing
      {"0,65535,1", 'U', "0-1,65535"},
      {"1-2147483647", 'I', "1-2147483647"},           // no set of 2^31 records is needed
      {"1-4294967295,0", 'W', "0-4294967295"},         // nor one past the 32-bit set size
      {"10-20,15-30,31", 'I', "10-31"},
  };
  for (const Case& c : cases) {
    ZdFormatLine line(c.list, "label", c.type);
    line.CompressLine(c.type);
    EXPECT_STREQ(line.GetValueString(), c.compressed) << c.list;
    EXPECT_STREQ(line.GetLabel(), "label");
    // Every range left after compressing has kind 0 or 1.
    for (int32_t i = 0; i < line.GetNumRanges(); ++i) EXPECT_LE(line.GetRange(i)->GetKind(), 1) << c.list;
  }

  struct Refusal {
    const char* list;
    char type;
    const char* message;
  } refusals[] = {
      {"1-5", 'N', "Can only compress integer values"},
      {"a", 'A', "Can only compress integer values"},
      {"1", 'L', "Invalid character type"},
      {"\"-1\"", 'I', "Set record value of 0 not valid for set with 0 records."},
      {"\"-5\"", 'I', "Invalid (negative) set size requested."},
      {"", 'I', "Invalid (negative) set size requested."},  // the blank value -2147483648
  };
  for (const Refusal& r : refusals) {
    // Only CompressLine gets the refused type: the N, A and L rows build the line from '1', and
    // the L row builds it as 'I'. Negative values and the blank -2147483648 are refused with
    // set-size messages.
    ZdFormatLine line(r.type == 'N' || r.type == 'A' || r.type == 'L' ? "1" : r.list, "", r.type == 'L' ? 'I' : r.type);
    EXPECT_EQ(ErrorOf([&] { line.CompressLine(r.type); }), r.message) << r.list;
  }
}

TEST(ZdFormatLineTest, CopiesOwnTheirRanges) {
  auto line = std::make_unique<ZdFormatLine>("1-5", "low", 'I');
  // The copy, the clone and the assignment over an 'S' line must all still work after the original
  // is destroyed.
  ZdFormatLine copy(*line);
  std::unique_ptr<ZdFormatLine> clone(line->Clone());
  ZdFormatLine assigned("9", "nine", 'S');
  assigned = *line;
  line.reset();
  for (const ZdFormatLine* l : {&copy, clone.get(), &assigned}) {
    EXPECT_EQ(l->GetType(), 'I');
    EXPECT_STREQ(l->GetLabel(), "low");
    EXPECT_STREQ(l->GetValueString(), "1-5");
    EXPECT_TRUE(Covers(*l, "4"));
  }

  ZdFormatLine bare;
  EXPECT_EQ(bare.GetNumRanges(), 0);
  EXPECT_STREQ(bare.GetValueString(), "");
  // A null value list gives the single blank range, just as an empty one does.
  ZdFormatLine labelOnly(nullptr, "Missing", 'I');
  EXPECT_EQ(labelOnly.GetNumRanges(), 1);  // the blank value
  EXPECT_TRUE(Covers(labelOnly, "-2147483648"));
  // SetValueString replaces only the text, so the ranges still hold the blank value and 2 is not
  // covered.
  labelOnly.SetValueString("1-3");  // stored, not parsed
  EXPECT_STREQ(labelOnly.GetValueString(), "1-3");
  EXPECT_FALSE(Covers(labelOnly, "2"));
  labelOnly.DeleteRange(0);
  EXPECT_EQ(labelOnly.GetNumRanges(), 0);
}

}  // namespace
