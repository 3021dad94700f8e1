// ZdString and the C-string helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ZdAlloc.h"
#include "ZdRaised.h"
#include "ZdStream.h"
#include "ZdString.h"

namespace {

// An empty string starts with 32 bytes, 31 of them usable beside the terminator. The capacities
// after growth are pinned exactly, so any change to the growth rule fails here.
TEST(ZdStringTest, GrowthFollowsTheBlockRule) {
  ZdString s;
  EXPECT_EQ(s.GetCapacity(), 32u);
  EXPECT_EQ(s.GetAvailableSpace(), 31u);
  s.Append(std::string(40, 'x').c_str());
  EXPECT_EQ(s.GetCapacity(), 96u);

  ZdString big;
  big.Append(std::string(1000, 'y').c_str());
  EXPECT_EQ(big.GetCapacity(), 1536u);
  EXPECT_EQ(big.GetLength(), 1000u);

  // Appending into spare capacity keeps the buffer.
  const char* before = big.GetCString();
  big.Append(std::string(500, 'z').c_str());
  // The same pointer shows that the 1500 characters fit in the 1536 bytes without a new buffer.
  EXPECT_EQ(big.GetCString(), before);
  EXPECT_EQ(big.GetCapacity(), 1536u);

  // A long assignment replaces the buffer with the block as spare room; a short one reuses it.
  ZdString assigned;
  assigned = std::string(50, 'a').c_str();
  // 50 characters plus a 32-byte block of spare room give 82.
  EXPECT_EQ(assigned.GetCapacity(), 82u);
  const char* buffer = assigned.GetCString();
  assigned = "short";
  // "short" fits in the existing buffer, so both the pointer and the capacity stay.
  EXPECT_EQ(assigned.GetCString(), buffer);
  EXPECT_EQ(assigned.GetCapacity(), 82u);
  EXPECT_EQ(assigned, "short");
}

// Each row appends to an empty string. Integers become decimal text, floating values get six
// decimals, bools become words, and a NUL char adds nothing. Controls act on the string rather
// than adding text: ZdClearString empties it, and an unknown control value is ignored.
// AppendFormat takes printf-style formats, and a "%s" inside an argument is copied literally.
TEST(ZdStringTest, AppendFormsAndOperators) {
  struct Case {
    const char* name;
    std::function<void(ZdString&)> append;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"C string", [](ZdString& s) { s.Append("ab"); }, "ab"},
      {"ZdString", [](ZdString& s) { s.Append(ZdString("cd")); }, "cd"},
      {"char", [](ZdString& s) { s.Append('q'); }, "q"},
      {"NUL char", [](ZdString& s) { s.Append('\0'); }, ""},
      {"short", [](ZdString& s) { s.Append(static_cast<int16_t>(-32768)); }, "-32768"},
      {"int", [](ZdString& s) { s.Append(-7); }, "-7"},
      {"long", [](ZdString& s) { s.Append(INT32_MAX); }, "2147483647"},
      {"64-bit", [](ZdString& s) { s.Append(static_cast<int64_t>(5000000000)); }, "5000000000"},
      {"long long", [](ZdString& s) { s << -5000000000LL << ' ' << 18446744073709551615ULL; },
       "-5000000000 18446744073709551615"},
      {"size", [](ZdString& s) { s << sizeof(int32_t); }, "4"},
      {"unsigned short", [](ZdString& s) { s.Append(static_cast<uint16_t>(65535)); }, "65535"},
      {"unsigned", [](ZdString& s) { s.Append(static_cast<uint32_t>(4294967295u)); }, "4294967295"},
      {"float", [](ZdString& s) { s.Append(1.5f); }, "1.500000"},
      {"double", [](ZdString& s) { s.Append(-0.25); }, "-0.250000"},
      {"large double", [](ZdString& s) { s.Append(1e300); }, nullptr},
      {"bool", [](ZdString& s) { s << true << false; }, "truefalse"},
      {"chained", [](ZdString& s) { s << "n=" << 5 << ' ' << 2.0 << ZdNewLine; }, "n=5 2.000000\r\n"},
      {"control 0", [](ZdString& s) { s << "gone" << ZdClearString << "kept"; }, "kept"},
      {"other control", [](ZdString& s) { s << "x" << static_cast<ZdStringControl>(7); }, "x"},
      {"+=", [](ZdString& s) { s += "a"; s += 'b'; s += 12; s += static_cast<int16_t>(3); }, "ab123"},
      {"format", [](ZdString& s) { s.AppendFormat("%s=%03d", "k%s", 7); }, "k%s=007"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZdString s;
    c.append(s);
    // A null expected value marks the 1e300 case, which is checked by length only.
    if (c.expected)
      EXPECT_STREQ(s.GetCString(), c.expected);
    else
      EXPECT_EQ(s.GetLength(), 308u);  // 301 digits, the point and six decimals
  }
  ZdString self("ab");
  // Appending a string to itself leaves it as it was; it is not doubled.
  self.Append(self);
  EXPECT_EQ(self, "ab");
  // Appending part of the string's own text while it grows.
  ZdString own(std::string(31, 'o').c_str());
  // 31 characters fill the initial usable room exactly, so appending 30 of the string's own
  // characters forces growth while the source still points into the old buffer. The result must
  // still be 61 o's.
  own.Append(own.GetCString() + 1);
  EXPECT_EQ(std::string(own.GetCString()), std::string(61, 'o'));

  // Append refuses a null C string with an exception, whereas the constructor above turns null
  // into an empty string.
  const ZdRaised r = RaisedBy([] { ZdString().Append(static_cast<const char*>(nullptr)); });
  EXPECT_EQ(r.message, "Invalid string (null) passed to Append");
  EXPECT_EQ(r.callpath, "Append(char *) of ZdString");
  EXPECT_EQ(r.className, "ZdString");
}

TEST(ZdStringTest, ConstructionAssignmentAndComparison) {
  EXPECT_TRUE(ZdString(static_cast<const char*>(nullptr)).IsEmpty());
  EXPECT_EQ(ZdString('x'), "x");
  EXPECT_TRUE(ZdString('\0').IsEmpty());

  ZdString s("text");
  // Assigning the string to itself, to its own buffer, or to a tail of its own text must all leave
  // the expected text.
  s = s;
  EXPECT_EQ(s, "text");
  s = s.GetCString();
  EXPECT_EQ(s, "text");
  s = s.GetCString() + 2;  // a part of its own text
  EXPECT_EQ(s, "xt");
  s = static_cast<int16_t>(-4);
  EXPECT_EQ(s, "-4");
  s = 1.25f;
  EXPECT_EQ(s, "1.250000");
  s = 'c';
  EXPECT_EQ(s, "c");

  const ZdString a("abc"), b("abd");
  EXPECT_TRUE(a < b);
  EXPECT_TRUE(b > a);
  EXPECT_FALSE(a > a);
  EXPECT_TRUE(a != b);
  EXPECT_TRUE(a == ZdString("abc"));
  EXPECT_TRUE("abc" == a);
  EXPECT_STREQ(static_cast<const char*>(a), "abc");

  // Clone returns a new heap object with its own buffer. The caller owns it and deletes it below.
  ZdString* clone = a.Clone();
  EXPECT_EQ(*clone, a);
  EXPECT_NE(clone->GetCString(), a.GetCString());
  delete clone;

  ZdString moved("m");
  ZdString target("t");
  target = std::move(moved);
  EXPECT_EQ(target, "m");
}

TEST(ZdStringTest, IndexOperatorsBounds) {
  ZdString s("abc");
  s[1] = 'x';
  s[3] = '\0';  // the terminator itself is writable
  EXPECT_EQ(s, "axc");
  // Index 3 of "axc" is the terminator and may be written, but index 4 raises. The const operator
  // is stricter: it refuses the terminator's index too, and its exception carries an empty call
  // path.
  EXPECT_EQ(RaisedBy([&] { s[4] = 'x'; }).message, "Invalid index to ZdString element");
  const ZdString& constant = s;
  EXPECT_EQ(constant[2], 'c');
  const ZdRaised r = RaisedBy([&] { (void)constant[3]; });
  EXPECT_EQ(r.message, "Invalid index to ZdString element");
  EXPECT_EQ(r.callpath, "");
}

// Find returns the match's offset or -1. With last set it returns the rightmost match at or after
// start and counts overlapping matches, so "aa" in "aaaa" gives 2. Searching "abc" from 1 for "a"
// finds nothing even backward. An empty pattern matches at start. A start equal to the length
// finds nothing, while one past it raises.
TEST(ZdStringTest, Find) {
  struct Case {
    const char* text;
    const char* pattern;
    uint32_t start;
    bool last;
    int32_t expected;
  };
  const Case cases[] = {
      {"aaa", "aa", 0, false, 0}, {"aaa", "aa", 0, true, 1},  {"aaaa", "aa", 0, true, 2},
      {"abcabc", "c", 3, false, 5}, {"abcabc", "bc", 0, true, 4}, {"abc", "x", 0, false, -1},
      {"abc", "x", 0, true, -1},  {"abc", "abcd", 0, true, -1}, {"abc", "a", 1, true, -1},
      {"abc", "", 1, false, 1},   {"abc", "", 1, true, 1},   {"abc", "c", 3, false, -1},   {"", "a", 0, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.pattern);
    EXPECT_EQ(ZdString(c.text).Find(c.pattern, c.start, c.last), c.expected);
  }
  // The char and ZdString overloads follow the same rules: the last '.' in "a.b.c" is at offset 3.
  EXPECT_EQ(ZdString("a.b.c").Find('.', 0, true), 3);
  EXPECT_EQ(ZdString("a.b.c").Find(ZdString("b."), 0, false), 2);

  const ZdRaised beyond = RaisedBy([] { ZdString("abc").Find("a", 4); });
  EXPECT_EQ(beyond.message, "Start position is longer than string");
  EXPECT_EQ(beyond.callpath, "Find() of ZdString");
  EXPECT_EQ(RaisedBy([] { ZdString("abc").Find(static_cast<const char*>(nullptr)); }).message,
            "Invalid parameter (null) passed to Find()");
}

// Replace never rescans text it has inserted, so a→aa on "aaa" gives six a's rather than looping.
// With all false, only the first match changes. "abab" with ab→b gives "bb".
TEST(ZdStringTest, Replace) {
  struct Case {
    const char* text;
    const char* search;
    const char* replacement;
    bool all;
    const char* expected;
  };
  const Case cases[] = {
      {"aaa", "a", "aa", true, "aaaaaa"}, {"aaa", "a", "aa", false, "aaaa"}, {"a-b-c", "-", "", true, "abc"},
      {"a-b-c", "-", "::", false, "a::b-c"}, {"abc", "x", "y", true, "abc"},   {"abab", "ab", "b", true, "bb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ZdString s(c.text);
    s.Replace(c.search, c.replacement, c.all);
    EXPECT_STREQ(s.GetCString(), c.expected);
  }
  // Doubling 20 characters to 40 needs more room, and the capacity ends above the new length.
  ZdString grown(std::string(20, 'a').c_str());
  grown.Replace("a", "bb", true);
  EXPECT_EQ(std::string(grown.GetCString()), std::string(40, 'b'));
  EXPECT_GT(grown.GetCapacity(), 40u);

  // A null search, a null replacement and an empty search all raise the same message.
  for (const auto& bad : std::vector<std::pair<const char*, const char*>>{{nullptr, "x"}, {"a", nullptr}, {"", "x"}}) {
    const ZdRaised r = RaisedBy([&] { ZdString("aaa").Replace(bad.first, bad.second, true); });
    EXPECT_EQ(r.message, "Invalid parameter passed to Replace()");
    EXPECT_EQ(r.callpath, "Replace() of ZdString");
  }
}

TEST(ZdStringTest, InsertRemoveTruncateSubstring) {
  ZdString s("abc");
  // Inserting at a position equal to the length appends.
  s.Insert("XY", 3);
  EXPECT_EQ(s, "abcXY");
  s.Insert("-", 0);
  EXPECT_EQ(s, "-abcXY");
  // This overload inserts count copies of the character, here three.
  s.Insert('*', 1, 3);
  EXPECT_EQ(s, "-***abcXY");
  s.Insert(s, 0);
  EXPECT_EQ(s, "-***abcXY-***abcXY");
  // Position 15 of "-***abcXY-***abcXY" starts "cXY". It goes in after "-*" as that text stood
  // before the insert.
  s.Insert(s.GetCString() + 15, 2);  // part of its own text
  EXPECT_EQ(s, "-*cXY**abcXY-***abcXY");
  const ZdRaised past = RaisedBy([] { ZdString("abc").Insert("x", 4); });
  EXPECT_EQ(past.message, "Invalid Insert past end of string");
  EXPECT_EQ(past.callpath, "Insert() of ZdString");
  EXPECT_EQ(RaisedBy([] { ZdString("abc").Insert(static_cast<const char*>(nullptr), 0); }).message,
            "Invalid string (null) passed to Insert");

  ZdString r("abcdef");
  // A count of 0 changes nothing. position plus count may reach the length but not pass it, so
  // Remove(1, 2) on "ad" raises.
  r.Remove(2, 0);
  EXPECT_EQ(r, "abcdef");
  r.Remove(1, 2);
  EXPECT_EQ(r, "adef");
  r.Remove(2, 2);  // position + count = length removes the tail
  EXPECT_EQ(r, "ad");
  EXPECT_EQ(RaisedBy([&] { r.Remove(1, 2); }).message, "Invalid parameter passed to Remove()");
  ZdString chars("a,b,,c");
  // Every occurrence is removed, adjacent ones included.
  chars.RemoveCharacter(',');
  EXPECT_EQ(chars, "abc");

  ZdString t("abc");
  // Truncating to the current length changes nothing. Truncating to a larger length raises.
  t.Truncate(3);
  EXPECT_EQ(t, "abc");
  t.Truncate(1);
  EXPECT_EQ(t, "a");
  EXPECT_EQ(RaisedBy([&] { t.Truncate(2); }).message, "Invalid parameter passed to Truncate()");

  const ZdString source("hello");
  // A count of -1 takes the rest of the text. A start equal to the length with count 0 gives an
  // empty string.
  EXPECT_EQ(source.GetSubstring(1, -1), "ello");
  EXPECT_EQ(source.GetSubstring(1, 3), "ell");
  EXPECT_EQ(source.GetSubstring(5, 0), "");
  EXPECT_EQ(source.GetSubstring(0, 5), "hello");
  // A start past the length raises even with count 0, and so does start plus count past the
  // length, as with 4 + 2 on five characters.
  for (const auto& bad : std::vector<std::pair<uint32_t, int32_t>>{{6, -1}, {4, 2}, {6, 0}}) {
    const ZdRaised r2 = RaisedBy([&] { source.GetSubstring(bad.first, bad.second); });
    EXPECT_EQ(r2.message, "Invalid parameter passed to GetSubstring()");
    EXPECT_EQ(r2.callpath, "GetSubstring() of ZdString");
  }
  const std::string longText(100, 'L');
  // The 80-character result exceeds a new string's 31 usable bytes, so it must grow.
  EXPECT_EQ(ZdString(longText.c_str()).GetSubstring(10, 80).GetLength(), 80u);
}

TEST(ZdStringTest, BeginsEndsCaseAndDeblank) {
  const ZdString s("prefix.txt");
  EXPECT_TRUE(s.BeginsWith("pre"));
  // Every string begins with "", while an empty string ends with no character.
  EXPECT_TRUE(s.BeginsWith(""));
  EXPECT_FALSE(s.BeginsWith("prefix.txt2"));
  EXPECT_TRUE(s.EndsWith(".txt"));
  EXPECT_FALSE(s.EndsWith("xprefix.txt"));
  EXPECT_TRUE(s.EndsWith('t'));
  EXPECT_FALSE(ZdString().EndsWith('t'));
  EXPECT_EQ(RaisedBy([&] { s.BeginsWith(nullptr); }).message, "Invalid parameter in BeginsWith()");
  EXPECT_EQ(RaisedBy([&] { s.EndsWith(static_cast<const char*>(nullptr)); }).message, "Invalid parameter in EndsWith()");

  ZdString mixed("Crème BRÛLÉE 12");
  // Only ASCII letters change case. The accented letters stay as they were, whatever their case.
  mixed.ToUpper();
  EXPECT_EQ(mixed, "CRèME BRÛLÉE 12");
  mixed.ToLower();
  EXPECT_EQ(mixed, "crème brÛlÉe 12");

  ZdString blank("\t a b \r\n");
  // Tabs, CR and LF count as blanks at both ends, while the blank between the letters stays.
  blank.Deblank();
  EXPECT_EQ(blank, "a b");
  ZdString left("  x  ");
  left.DeblankLeft();
  EXPECT_EQ(left, "x  ");
  left.DeblankRight();
  EXPECT_EQ(left, "x");
  // Only bytes 0 to 32 are blanks: a trailing accented letter (Latin-1 0xE9 or UTF-8) stays.
  ZdString latin1("Cr\xE8me caf\xE9 ");
  latin1.Deblank();
  EXPECT_EQ(latin1, "Cr\xE8me caf\xE9");
  ZdString utf8(" Crème ");
  utf8.Deblank();
  EXPECT_EQ(utf8, "Crème");
  ZdString allBlank(" \t ");
  allBlank.Deblank();
  EXPECT_TRUE(allBlank.IsEmpty());
}

TEST(ZdStringTest, CStringHelpers) {
  char* text = nullptr;
  // The copy of "abc" gets 5 spare bytes, room for five more characters.
  ZdCopyString(text, "abc", 5);
  EXPECT_STREQ(text, "abc");
  std::strcat(text, "12345");  // the spare room is usable
  EXPECT_STREQ(text, "abc12345");
  const char* same = text;
  // Copying a string onto itself keeps the same buffer.
  ZdCopyString(text, text, 0);
  EXPECT_EQ(text, same);
  ZdCopyString(text, text + 3, 0);  // a source inside the destination's own text
  EXPECT_STREQ(text, "12345");
  // A null source gives an empty string, not null.
  ZdCopyString(text, nullptr, 2);
  EXPECT_STREQ(text, "");
  ZdFree(text);

  // A null address for the destination pointer raises.
  const ZdRaised noDestination = RaisedBy([] { ZdCopyString(static_cast<char**>(nullptr), "x"); });
  EXPECT_EQ(noDestination.message, "Invalid destination pointer");
  EXPECT_EQ(noDestination.callpath, "ZdCopyString of ZdAlloc");

  char buffer[32] = "tail";
  // ZdPrependString and ZdPadLeft work in the caller's buffer and return it. ZdPadLeft adds three
  // '0's here.
  EXPECT_STREQ(ZdPrependString(buffer, "head-"), "head-tail");
  EXPECT_STREQ(ZdPadLeft(buffer, '0', 3), "000head-tail");
  char blanks[] = "\x01 mid \x1f";
  // The flags choose the left end and the right end. 0x01 and 0x1f are bytes below 33, so both are
  // blanks. The text is changed in place, so the second call trims the right end of what the first
  // left.
  EXPECT_STREQ(ZdDeblank(blanks, true, false), "mid \x1f");
  EXPECT_STREQ(ZdDeblank(blanks, false, true), "mid");
  const ZdRaised nullText = RaisedBy([] { ZdDeblank(nullptr); });
  EXPECT_EQ(nullText.message, "Invalid (null) pointer passed to ZdDeblank");
  EXPECT_EQ(nullText.className, "ZdDeblank");
}

// Allocation failures leave strings usable and holding their text.
std::size_t refusedSize = 0;
// Any request of refusedSize bytes or more is reported as failing.
bool RefuseBySize(std::size_t bytes) { return bytes >= refusedSize; }

TEST(ZdStringTest, FailedGrowthKeepsTheText) {
  ZdString s("keep");
  char* text = nullptr;
  ZdCopyString(text, "old");
  refusedSize = 1000;
  ZdSetAllocFailureHook(RefuseBySize);
  const ZdRaised r = RaisedBy([&] { s.Append(std::string(2000, 'x').c_str()); });
  const ZdRaised copyFailure = RaisedBy([&] { ZdCopyString(text, std::string(2000, 'y').c_str()); });
  // The hook is cleared before any check runs, so later allocations, the checks' own included, are
  // not refused.
  ZdSetAllocFailureHook(nullptr);
  EXPECT_EQ(r.message, "Out of memory - tried to allocate 3040 bytes.");
  EXPECT_EQ(r.callpath, "Append(char *) of ZdString");
  // Once the append fails, the string keeps its text and still grows normally after the hook is
  // cleared.
  EXPECT_EQ(s, "keep");
  s.Append("!");
  EXPECT_EQ(s, "keep!");
  EXPECT_EQ(copyFailure.callpath, "ZdCopyString of ZdAlloc");
  EXPECT_STREQ(text, "old");
  ZdFree(text);
}

// A minimal in-memory stream for the counted-string form.
class BytesStream : public ZdStreamInterface {
public:
  // bytes holds everything written, and position is the read offset that Read advances.
  std::string bytes;
  size_t position = 0;

  ZdString& GetName(ZdString& name) const override { return name = "bytes"; }
  // Read copies at most count bytes from position. When mustRead is set, a short read raises
  // before anything is copied or position moves, which the failed-read case below relies on.
  int32_t Read(void* buffer, int32_t count, bool mustRead) override {
    const size_t n = std::min(static_cast<size_t>(count), bytes.size() - position);
    if (mustRead && n < static_cast<size_t>(count))
      ZdGenerateException("short read", "BytesStream");
    std::memcpy(buffer, bytes.data() + position, n);
    position += n;
    return static_cast<int32_t>(n);
  }
  void Write(const void* buffer, int32_t count) override {
    bytes.append(static_cast<const char*>(buffer), static_cast<size_t>(count));
  }
};

TEST(ZdStringTest, StreamRoundTrip) {
  BytesStream stream;
  ZdString("ab").Write(stream);
  // A ZdString is written in the counted form: a four-byte count including the NUL, then the text
  // and its NUL.
  EXPECT_EQ(stream.bytes, std::string("\x03\x00\x00\x00" "ab\x00", 7));
  ZdString().Write(stream);
  ZdString read("old");
  read.Read(stream);
  EXPECT_EQ(read, "ab");
  // A read sizes the buffer exactly, so "ab" plus its terminator gives a capacity of 3.
  EXPECT_EQ(read.GetCapacity(), 3u);
  read.Append("cdef");  // grows from the exact capacity
  EXPECT_EQ(read, "abcdef");
  // The second read gets the empty string written second.
  read.Read(stream);
  EXPECT_EQ(read, "");

  // A failed read keeps the old text.
  BytesStream truncated;
  // The count is 5 but only 2 bytes follow, so Read raises and the string keeps "kept".
  truncated.bytes = std::string("\x05\x00\x00\x00" "ab", 6);
  ZdString kept("kept");
  const ZdRaised r = RaisedBy([&] { kept.Read(truncated); });
  EXPECT_EQ(r.message, "short read");
  EXPECT_EQ(kept, "kept");
}

}  // namespace

// Only ASCII letters are folded, and the sign follows strcasecmp. A shorter text that matches the
// start of a longer one sorts first, so "ab" comes before "AB c".
TEST(ZdNoCaseTest, ComparesAsciiLettersOnlyAndOrdersLikeStrcasecmp) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {
      {"Energy", "energy", 0}, {"ABC", "abd", -1}, {"abd", "ABC", 1}, {"ab", "AB c", -1},
      {"", "", 0},             {"[Format=", "[format=Yes]", -1},
      // Bytes outside ASCII are compared as they are: no locale folds them.
      {"\xC3\x89", "\xC3\xA9", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " | " + c.b);
    const int got = ZdCompareNoCase(c.a, c.b);
    // The result is reduced to -1, 0 or 1 because only its sign is pinned.
    EXPECT_EQ((got > 0) - (got < 0), c.sign);
    // ZdEqualNoCase must agree with a zero comparison.
    EXPECT_EQ(ZdEqualNoCase(c.a, c.b), c.sign == 0);
  }
  EXPECT_TRUE(ZdStartsWithNoCase("Page Set12", "page set"));
  // A text shorter than the prefix never starts with it.
  EXPECT_FALSE(ZdStartsWithNoCase("Page", "page set"));
}
