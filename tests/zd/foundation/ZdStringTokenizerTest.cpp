// ZdStringTokenizer: cutting, groups, space skipping, errors and re-cutting after a delimiter change.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ZdRaised.h"
#include "ZdStringTokenizer.h"

namespace {

// Drains the tokenizer through HasMoreTokens and GetNextToken, so it moves the sequential cursor
// to the end. Callers use it last, or check that the remaining count is zero afterwards.
std::vector<std::string> AllTokens(ZdStringTokenizer& tokenizer) {
  std::vector<std::string> tokens;
  while (tokenizer.HasMoreTokens())
    tokens.emplace_back(tokenizer.GetNextToken()->GetCString());
  return tokens;
}

// Each case builds a fresh tokenizer and checks it three ways: the counts, random access through
// GetToken, and sequential draining. For example, "a::b:c::" cut at "::" gives "a", "b:c" and "".
// The lone colon is plain text, and the trailing delimiter yields a final empty token.
TEST(ZdStringTokenizerTest, CutsTexts) {
  // The fields follow the constructor's argument order, so they pass straight through. A null
  // group begin or group end means no grouping.
  struct Case {
    const char* name;
    const char* text;
    const char* delimiter;
    const char* groupBegin;
    bool keep;
    const char* groupEnd;
    // When this is false, the cases show that only leading spaces are dropped. Trailing spaces
    // stay ("a "), and tabs are not treated as spaces.
    bool noSpaceSkipping;
    std::vector<std::string> expected;
  };
  // Several cases pin down edges. Empty text still gives one empty token. Text after a closing
  // group delimiter, up to the next delimiter, is dropped whether or not the group delimiters are
  // kept. A quote that is not at the start of a token is ordinary text.
  const std::vector<Case> cases = {
      {"empty token between delimiters", "a,,b", ",", nullptr, false, nullptr, false, {"a", "", "b"}},
      {"delimiter at the end", "a,", ",", nullptr, false, nullptr, false, {"a", ""}},
      {"empty text", "", ",", nullptr, false, nullptr, false, {""}},
      {"leading spaces skipped", " a , b", ",", nullptr, false, nullptr, false, {"a ", "b"}},
      {"spaces kept", " a , b", ",", nullptr, false, nullptr, true, {" a ", " b"}},
      {"tabs are not spaces", "\ta,b", ",", nullptr, false, nullptr, false, {"\ta", "b"}},
      {"several characters", "a::b:c::", "::", nullptr, false, nullptr, false, {"a", "b:c", ""}},
      {"group", "\"x,y\",z", ",", "\"", false, nullptr, false, {"x,y", "z"}},
      {"group kept", "\"x,y\",z", ",", "\"", true, nullptr, false, {"\"x,y\"", "z"}},
      {"junk after group dropped", "\"x\"junk,z", ",", "\"", false, nullptr, false, {"x", "z"}},
      {"junk after kept group", "\"x\"junk,z", ",", "\"", true, nullptr, false, {"\"x\"", "z"}},
      {"group at the end", "a,\"b\"", ",", "\"", false, nullptr, false, {"a", "b"}},
      {"empty group", "\"\",z", ",", "\"", false, nullptr, false, {"", "z"}},
      {"quote inside a token", "a\"b,c", ",", "\"", false, nullptr, false, {"a\"b", "c"}},
      {"spaces before a group", "  \"a b\" ,c", ",", "\"", false, nullptr, false, {"a b", "c"}},
      {"bracket groups", "[a|b]|c|[d]", "|", "[", false, "]", false, {"a|b", "c", "d"}},
      {"bracket groups kept", "[a|b]|c", "|", "[", true, "]", false, {"[a|b]", "c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZdStringTokenizer tokenizer(c.text, c.delimiter, c.groupBegin, c.keep, c.groupEnd, c.noSpaceSkipping);
    EXPECT_EQ(tokenizer.GetTokenCount(), static_cast<int32_t>(c.expected.size()));
    EXPECT_EQ(tokenizer.GetRemainingTokenCount(), static_cast<int32_t>(c.expected.size()));
    for (size_t i = 0; i < c.expected.size(); ++i)
      EXPECT_STREQ(tokenizer.GetToken(static_cast<int32_t>(i))->GetCString(), c.expected[i].c_str());
    // The GetToken calls just above did not move the cursor, because draining still yields every
    // token from the first one.
    EXPECT_EQ(AllTokens(tokenizer), c.expected);
    EXPECT_EQ(tokenizer.GetRemainingTokenCount(), 0);
  }
}

// An opening group delimiter with no closing one makes the parse raise. The expected texts must
// match the library byte for byte, including its spelling and the CRLF that separates call-path
// frames.
TEST(ZdStringTokenizerTest, UnterminatedGroupRaises) {
  const ZdRaised r = RaisedBy<ZdStringTokenizerException>([] { ZdStringTokenizer("a,\"b,c", ",", "\""); });
  EXPECT_TRUE(r.raised);
  EXPECT_EQ(r.message, "A group token has no end delimeter.\nCannot retrieve token as specified.\nPlease correct.\n\n");
  EXPECT_EQ(r.className, "ZdStringTokenizer");
  EXPECT_EQ(r.level, 0);
  // The call path lists the innermost frame first, then the public method that was called: here
  // the constructor, below SetString().
  EXPECT_EQ(r.callpath, "ParseStringIntoTokens of ZdStringTokenizer\r\nConstructor of ZdStringTokenizer");

  // The tokens cut before the failure stay.
  ZdStringTokenizer tokenizer("x", ",", "\"");
  // SetString re-parses an existing tokenizer. The failure at "\"c" still leaves "a" and "b",
  // which were cut before it, available to hand out.
  const ZdRaised again = RaisedBy([&] { tokenizer.SetString("a,b,\"c"); });
  EXPECT_EQ(again.callpath, "ParseStringIntoTokens of ZdStringTokenizer\r\nSetString() of ZdStringTokenizer");
  EXPECT_EQ(AllTokens(tokenizer), (std::vector<std::string>{"a", "b"}));
}

// GetToken rejects -1 and the token count (2 for "a,b"), and its message quotes the text and the
// delimiter. Running GetNextToken past the end fails with a different message that gives the range
// 0 to count-1.
TEST(ZdStringTokenizerTest, AccessErrors) {
  ZdStringTokenizer tokenizer("a,b", ",");
  for (int32_t n : {-1, 2}) {
    const ZdRaised r = RaisedBy([&] { tokenizer.GetToken(n); });
    EXPECT_EQ(r.message, "No token " + std::to_string(n) + " in \"a,b\" with delimiter \",\"");
    EXPECT_EQ(r.callpath, "GetToken() of ZdStringTokenizer");
  }
  tokenizer.GetNextToken();
  tokenizer.GetNextToken();
  const ZdRaised past = RaisedBy([&] { tokenizer.GetNextToken(); });
  EXPECT_EQ(past.message, "Index 2 out of range; array is from 0 to 1");
  EXPECT_EQ(past.callpath, "GetNextToken() of ZdStringTokenizer");

  const ZdRaised nullText = RaisedBy([&] { tokenizer.SetString(nullptr); });
  EXPECT_EQ(nullText.message, "Cannot tokenize null string.");
  EXPECT_EQ(nullText.callpath, "SetString() of ZdStringTokenizer");
  // A null delimiter and an empty delimiter are both refused, by the setter and by the
  // constructor, with the same message.
  for (const char* delimiter : {static_cast<const char*>(nullptr), ""}) {
    EXPECT_EQ(RaisedBy([&] { tokenizer.SetStringDelimiter(delimiter); }).message, "Change of delimeter to nothing.");
    EXPECT_EQ(RaisedBy([&] { ZdStringTokenizer("a", delimiter); }).message, "Change of delimeter to nothing.");
  }
  const char* noBegin = "Group end delimeter specified without a group begin delimeter.";
  EXPECT_EQ(RaisedBy([] { ZdStringTokenizer("a", ",", nullptr, false, "]"); }).message, noBegin);
  const ZdRaised group = RaisedBy([&] { tokenizer.SetGroupDelimiter(nullptr, false, "]"); });
  EXPECT_EQ(group.message, noBegin);
  EXPECT_EQ(group.callpath, "SetGroupDelimiter() of ZdStringTokenizer");
}

// A delimiter change re-cuts only the part not yet handed out. After "a b" and "c d" are taken,
// the rest "e f,g h,i j" is cut at spaces into "e", "f,g", "h,i" and "j", which makes four
// remaining tokens.
TEST(ZdStringTokenizerTest, DelimiterChangeRecutsFromTheNextToken) {
  ZdStringTokenizer tokenizer("a b,c d,e f,g h,i j", ",");
  ASSERT_EQ(tokenizer.GetTokenCount(), 5);
  EXPECT_EQ(*tokenizer.GetNextToken(), "a b");
  EXPECT_EQ(*tokenizer.GetNextToken(), "c d");
  tokenizer.SetStringDelimiter(" ");
  EXPECT_EQ(*tokenizer.GetStringDelimiter(), " ");
  EXPECT_EQ(tokenizer.GetRemainingTokenCount(), 4);
  EXPECT_EQ(AllTokens(tokenizer), (std::vector<std::string>{"e", "f,g", "h,i", "j"}));

  // Group delimiters take effect the same way.
  ZdStringTokenizer grouped("x,'p,q',y", ",");
  EXPECT_EQ(*grouped.GetNextToken(), "x");
  // With keep set to true, the quotes stay in the token, and the quoted group carries its comma
  // past the "," delimiter.
  grouped.SetGroupDelimiter("'", true);
  EXPECT_EQ(*grouped.GetGroupBeginDelimiter(), "'");
  EXPECT_EQ(AllTokens(grouped), (std::vector<std::string>{"'p,q'", "y"}));

  // With every token handed out there is nothing left to cut.
  grouped.SetStringDelimiter(";");
  // Re-cutting an empty remainder yields no tokens at all. Constructing with empty text yields one
  // empty token, so the two behave differently, and GetTokenCount reports the re-cut count.
  EXPECT_FALSE(grouped.HasMoreTokens());
  EXPECT_EQ(grouped.GetTokenCount(), 0);
}

TEST(ZdStringTokenizerTest, SetStringStartsAgain) {
  ZdStringTokenizer tokenizer("a,b,c,d", ",");
  tokenizer.GetNextToken();
  // SetString throws away the old tokens and the cursor, so the half-consumed "a,b,c,d" leaves no
  // trace in the new counts.
  tokenizer.SetString("x,y");
  EXPECT_EQ(tokenizer.GetTokenCount(), 2);
  EXPECT_EQ(AllTokens(tokenizer), (std::vector<std::string>{"x", "y"}));
  tokenizer.SetString("1,2,3");
  EXPECT_EQ(AllTokens(tokenizer), (std::vector<std::string>{"1", "2", "3"}));

  // These checks probe characters of the current text "1,2,3" by position. Position 1 is a comma.
  // Positions 5 and -1 fall outside the five characters and return false instead of raising.
  EXPECT_TRUE(tokenizer.IsDelimiterAt(1));
  EXPECT_FALSE(tokenizer.IsDelimiterAt(0));
  EXPECT_FALSE(tokenizer.IsDelimiterAt(5));
  EXPECT_FALSE(tokenizer.IsDelimiterAt(-1));
  EXPECT_FALSE(tokenizer.IsGroupBeginAt(0));  // no groups
  EXPECT_FALSE(tokenizer.IsGroupEndAt(0));
}

}  // namespace
