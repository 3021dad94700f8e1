// The query language: grammar messages, keywords, tree shapes, value lists, field references, #Missing#,
// fields with a value format, and nothing left behind by a statement that fails.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "QueryTestSupport.h"
#include "ZdField.h"
#include "ZdFormat.h"
#include "ZdRaised.h"
#include "ZdSearch.h"
#include "ZdSearchLeafAlpha.h"
#include "ZdSearchParser.h"

namespace {

using querytest::Field;

// Fixture shared by every test below: a file named "data" with six fields and two records, a
// search stump over it, and the count of listeners the file has before any statement is parsed.
class ZdSearchParserTest : public querytest::QueryTest {
protected:
  void SetUp() override {
    QueryTest::SetUp();
    // Field 4, "Food name", holds a blank, so a statement must write it in brackets as {data.[Food
    // name]}; field 5, "Code", is the one the value-format tests give a format to.
    file = Open("data",
                {{"F", 'I', 6}, {"G", 'I', 6}, {"Name", 'A', 10}, {"Other", 'A', 10}, {"Food name", 'A', 10},
                 {"Code", 'I', 4}},
                {{"1", "2", "a"}, {"", "5", "b"}});
    // The stump gives the parser a single-file tree, so statements can name fields with or without
    // the "data." prefix.
    stump = std::make_unique<ZdSearchStump>(file.get());
    // Leaves register with the file as listeners, so comparing against this count after a parse
    // shows whether every leaf was deleted.
    base = file->GetListeners().GetNumListeners();
  }

  // Builds a fresh parser for each statement and hands the tree to a unique_ptr; when a caller
  // discards the result, the tree and its leaves are deleted at the end of that statement.
  std::unique_ptr<ZdSearchNode> Parse(const char* statement) {
    ZdSearchParser parser(stump.get(), nullptr, nullptr);
    return std::unique_ptr<ZdSearchNode>(parser.ParseStatement(statement));
  }

  // The tree as text: a leaf is its field name and operator code, "NOT " before a negated one.
  std::string Shape(ZdSearchNode* node) {
    // A leaf prints as its field name, '#' and its operator code, so "{F} != 1" gives "NOT F#0".
    if (auto* leaf = dynamic_cast<ZdSearchLeaf*>(node))
      return std::string(leaf->GetNot() ? "NOT " : "") + file->FieldGetInfo(leaf->GetFieldNumber())->GetName() +
             "#" + std::to_string(leaf->GetOperator());
    // Any node that is not a leaf is printed as an interior node in parentheses; every connective
    // other than ZdSearchAnd is shown as OR.
    auto* interior = dynamic_cast<ZdSearchInteriorNode*>(node);
    return "(" + Shape(interior->GetLeftChild()) + (interior->GetConnective() == ZdSearchAnd ? " AND " : " OR ") +
           Shape(interior->GetRightChild()) + ")";
  }

  // The single values and the ranges ("low-high") of the root leaf of a statement.
  std::vector<std::string> Values(const char* statement) {
    // Reads only a root that is a leaf; an interior root yields "<no leaf>", so the mismatch shows
    // in the failure message instead of crashing.
    auto root = Parse(statement);
    auto* leaf = dynamic_cast<ZdSearchLeaf*>(root.get());
    if (!leaf) return {"<no leaf>"};
    ZdSearchValueTexts singles;
    ZdSearchRangeTexts ranges;
    leaf->GetSingleValues(singles);
    leaf->GetRangeValues(ranges);
    std::vector<std::string> texts;
    // Single values come first, in the order the leaf keeps them, and ranges follow, so "{F} =
    // 1-5, 7" gives {"7", "1-5"}.
    for (const ZdString& text : singles) texts.emplace_back(text.GetCString());
    // Both ends are joined by one '-', so the range from -5 to -1 prints as "-5--1".
    for (const auto& range : ranges) texts.push_back(std::string(range.first) + "-" + range.second.GetCString());
    return texts;
  }

  std::unique_ptr<TXDFile> file;
  std::unique_ptr<ZdSearchStump> stump;
  int32_t base = 0;
};

TEST_F(ZdSearchParserTest, GrammarErrorsHaveTheirMessagesAndLeaveNothingBehind) {
  // "{F} = 1 ORDER" shows that the tokenizer takes "OR" as a connective before it checks what
  // follows, which leaves "DER" unparsed.
  const struct {
    const char* statement;
    const char* message;
  } cases[] = {
      {"", "Search statement can not be empty."},
      {" \t\r\n ", "Search statement can not be empty."},
      {"AND {F} = 1", "Search string must start with a simple search."},
      {"{F} = 1 {G} = 2", "Simple searches must be connected with AND or OR."},
      {"{F} = 1 NOT {G} = 2", "Simple searches must be connected with AND or OR."},
      {"NOT AND {F} = 1", "Simple search expected."},
      {"NOT NOT {F} = 1", "Consecutive NOTs are not permitted."},
      {"({F} = 1", "Mismatched parentheses."},
      {"()", "Mismatched parentheses."},
      {"({F} = 1 AND {G} = 2", "Mismatched parentheses."},
      {"{F} = 1 AND OR {G} = 2", "AND cannot be immediately followed by a connective."},
      {"{F} = 1 AND", "Unexpected end of search statement."},
      {"{F} = 1 OR AND {G} = 2", "OR cannot be immediately followed by a connective."},
      {"{F} = 1)", "Parse error : Final reduction, but unexpended input."},
      {"{F} = 1 ORDER", "Invalid token; this portion of string \"DER\" unparsed."},
      {"{Name} = a b", "Invalid token; this portion of string \"b\" unparsed."},
      {"{F} = 1 XOR {G} = 2", "Invalid token; this portion of string \"XOR {G} = 2\" unparsed."},
      {"{F = 1", "File and field name must be followed by '}'."},
      {"{data[F]} = 1", "No period preceding '['."},
      {"{data.[F} = 1", "No closing brace found."},
      {"{F} ~ 1", "Unrecognized operator in simple search."},
      {"{F} ! 1", "Unrecognized operator in simple search."},
      {"{F} | 1", "Unrecognized operator in simple search."},
      {"{F}", "Unrecognized operator in simple search."},
      {"{Name} = \"abc", "Unterminated value in search statement."},
      {"{Name} = 'abc\"", "Unterminated value in search statement."},
      {"{Name} = {Other", "Unterminated value in search statement."},
      {"{F} < #Missing#", "NULL valid only in '=' expression"},
      {"{F} = 1 AND {Nothing} = 2", "Unknown field Nothing in search statement."},
      {"{} = 1", "Missing file and field name in {} of search statement."},
      {"{data.} = 1", "Missing field name in {data.} of search statement."},
      {"{F} =[Select First]", "Numeric fields do not support given operator"},
      {"{Name} =[Select Last]", "Alpha fields do not support given operator"},
      {"{Name} || \"x\"", "Alpha fields do not support given operator"},
  };
  // Each statement must raise exactly its message, and the listener count must be back at base
  // afterwards, even when the failure comes after some leaves were built.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statement);
    // The tree is never kept: Parse is expected to raise before it returns.
    const ZdRaised raised = RaisedBy([&] { Parse(c.statement); });
    EXPECT_EQ(raised.message, c.message);
    // Every leaf built before the failure is gone and no longer listens to the file.
    EXPECT_EQ(file->GetListeners().GetNumListeners(), base);
  }
  // Grammar errors are raised by the parser itself, and its call path names ParseStatement.
  const ZdRaised grammar = RaisedBy([&] { Parse("{F} = 1 AND"); });
  EXPECT_EQ(grammar.className, "ZdSearchParser");
  EXPECT_NE(grammar.callpath.find("ParseStatement() of ZdSearchParser"), std::string::npos);
  // Operator errors come from the tokenizer instead, which is also the class that rejects a null
  // statement.
  EXPECT_EQ(RaisedBy([&] { Parse("{F} ~ 1"); }).className, "ZdSearchStringTokenizer");
  EXPECT_EQ(ErrorOf([&] { ZdSearchParser(stump.get(), nullptr, nullptr).ParseStatement(nullptr); }),
            "ZdSearchStringTokenizer requires a string to work with.");
}

TEST_F(ZdSearchParserTest, TreesFollowThePrecedenceOfAndOverOrAndPushNotToTheLeaves) {
  // Operator codes seen here: '=' is 0, "<=" is 2, ">=" is 3, '&' is 6, "&>" is 8 and #Missing# is
  // 12. NOT over a group is pushed down by swapping AND and OR, so NOT (A OR B) becomes (NOT A AND
  // NOT B).
  const struct {
    const char* statement;
    const char* shape;
  } cases[] = {
      {"{F} = 1", "F#0"},
      {"{F} = 1 OR {G} = 2 AND {Name} = \"x\"", "(F#0 OR (G#0 AND Name#0))"},
      {"{F} = 1 AND {G} = 2 AND {Name} = \"x\"", "((F#0 AND G#0) AND Name#0)"},
      {"{F} = 1 OR {G} = 2 OR {Name} = \"x\"", "((F#0 OR G#0) OR Name#0)"},
      {"({F} = 1 OR {G} = 2) AND {Name} = \"x\"", "((F#0 OR G#0) AND Name#0)"},
      {"NOT ({F} = 1 OR {G} = 2)", "(NOT F#0 AND NOT G#0)"},
      {"NOT {F} = 1 AND NOT ({G} = 2 AND NOT {Name} = \"x\")", "(NOT F#0 AND (NOT G#0 OR Name#0))"},
      {"\t{F}\r\n=\t1\r\nand\n{G}=2 oR nOt {Name}&\"x\"", "((F#0 AND G#0) OR NOT Name#6)"},
      {"{F}=1 AND{G}=2", "(F#0 AND G#0)"},
      // "!=" is "=" negated, "<" is ">=" negated, ">" is "<=" negated, "!&" is "&" negated.
      {"{F} != 1 OR {F} < 1 OR {F} > 1", "((NOT F#0 OR NOT F#3) OR NOT F#2)"},
      {"{Name} !& \"x\" AND {Name} &> \"y\"", "(NOT Name#6 AND Name#8)"},
      {"{data.F} = 1 AND {AnyName.G} = 2", "(F#0 AND G#0)"},
      {"{data.[Food name]} = \"x\"", "Food name#0"},
      {"{F} = #Missing#", "F#12"},
      {"{F} != #Missing#", "NOT F#12"},
      {"{F} = 1, #Missing#", "(F#0 OR F#12)"},
      {"{F} != 1, #Missing#", "(NOT F#0 AND NOT F#12)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statement);
    // Checked runs the expectation and reports anything the parse raises as a failure, instead of
    // letting it end the test.
    querytest::Checked([&] { EXPECT_EQ(Shape(Parse(c.statement).get()), c.shape); });
  }
  // Every tree from the loop has been destroyed by now, so no leaf may still be listening to the
  // file.
  for (auto& file : {file.get()}) EXPECT_EQ(file->GetListeners().GetNumListeners(), base);
}

TEST_F(ZdSearchParserTest, ValuesAreCutIntoSinglesRangesAndFieldReferences) {
  using Texts = std::vector<std::string>;
  // Singles are ordered as text, so "3, 1, 2" gives 1, 2, 3 but "10, 9" keeps "10" first. Commas
  // with nothing between them are skipped when a value follows, and "{Name} = " yields one empty
  // single.
  const struct {
    const char* statement;
    Texts values;
  } cases[] = {
      {"{F} = 1-5, 7", {"7", "1-5"}},
      {"{F} = -5-10", {"-5-10"}},
      {"{F} = -5--1", {"-5--1"}},
      {"{F} = 1 - 5", {"1-5"}},
      {"{Name} = \"a-b\"", {"a-b"}},
      {"{Name} = \"a\" - \"c\", 'x'", {"x", "a-c"}},
      {"{Name} = 'it\"s'", {"it\"s"}},
      {"{Name} = 3, 1, 2", {"1", "2", "3"}},
      {"{Name} = 10, 9", {"10", "9"}},
      {"{Name} = ", {""}},
      {"{Name} = \"#Missing#\"", {"#Missing#"}},
      {"{Name} =[x]", {"[x]"}},
      {"{Name} = ,, a ,b", {"a", "b"}},
      {"{F} = 1 AND {G} = 2-3", {"1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statement);
    // A statement with AND has an interior root that Values cannot read, so its two leaves are
    // checked directly: the left holds the single "1" and the right holds one range.
    if (std::string(c.statement).find(" AND ") != std::string::npos) {
      auto root = Parse(c.statement);
      ZdSearchValueTexts texts;
      static_cast<ZdSearchLeaf*>(root->GetLeftChild())->GetSingleValues(texts);
      ASSERT_EQ(texts.size(), 1u);
      EXPECT_STREQ(texts[0], "1");
      ZdSearchRangeTexts ranges;
      static_cast<ZdSearchLeaf*>(root->GetRightChild())->GetRangeValues(ranges);
      ASSERT_EQ(ranges.size(), 1u);
      continue;
    }
    querytest::Checked([&] { EXPECT_EQ(Values(c.statement), c.values); });
  }
  // A field reference: the text leaf compares with the other field, not with a text.
  auto root = Parse("{Name} = {Other}, \"b\"");
  auto& leaf = dynamic_cast<ZdSearchLeafAlphaEquals<ZdAlphaCompareNoCase>&>(*root);
  EXPECT_EQ(leaf.GetNumFieldValues(), 1);
  EXPECT_EQ(leaf.GetNumSingleValues(), 1);
  // A field named inside a value is looked up like the field being tested, and fails with the same
  // message.
  EXPECT_EQ(ErrorOf([&] { Parse("{Name} = {Nothing}"); }), "Unknown field Nothing in search statement.");
}

TEST_F(ZdSearchParserTest, ValuesOfAnyLengthSurviveTheValueBufferGrowing) {
  // Well beyond the value buffer's first 16384 bytes: the values already read must stay intact.
  std::string statement = "{Name} = ";
  std::vector<std::string> expected;
  // Six quoted values of 5001 characters each add up to more than 30000 bytes, so the buffer must
  // grow at least once while earlier values are still held.
  for (int i = 0; i < 6; ++i) {
    const std::string value = std::string(1, static_cast<char>('a' + i)) + std::string(5000, 'x');
    statement += (i ? ", \"" : "\"") + value + "\"";
    expected.push_back(value);
  }
  // A range whose high end alone is 9000 characters must come back whole after the singles.
  statement += ", \"m\" - \"" + std::string(9000, 'z') + "\"";
  expected.push_back("m-" + std::string(9000, 'z'));
  querytest::Checked([&] { EXPECT_EQ(Values(statement.c_str()), expected); });
}

TEST_F(ZdSearchParserTest, FileNamesBeforeTheLastPeriodNameNodesOfTheTree) {
  // The root file's own name contains a period, so {A.B.C} is split at its last period into file
  // "A.B" and field "C".
  auto dotted = Open("A.B", {{"C", 'I', 4}}, {{"1"}});
  ZdRelateTree tree(dotted.get());
  ZdRelateNode child(file.get());
  // The "data" file is attached under "A.B", so {data.[Food name]} resolves to that node and to
  // field 4.
  tree.AddNode("A.B", child);
  ZdSearchParser parser(&tree, nullptr, nullptr);
  std::unique_ptr<ZdSearchNode> root(parser.ParseStatement("{A.B.C} = 1 AND {data.[Food name]} = \"x\""));
  auto* left = dynamic_cast<ZdSearchLeaf*>(root->GetLeftChild());
  auto* right = dynamic_cast<ZdSearchLeaf*>(root->GetRightChild());
  EXPECT_EQ(left->GetFile(), dotted.get());
  EXPECT_EQ(right->GetFile(), file.get());
  EXPECT_EQ(right->GetFieldNumber(), 4);
  // The leaf list is ordered by node name, then field number.
  ASSERT_EQ(parser.GetLeafList().size(), 2u);
  EXPECT_EQ(parser.GetLeafList()[0], left);
  EXPECT_EQ(parser.GetLeafList()[1], right);
  // The unknown file raises ZdRelateNodeNotFound, and the deleted tree must also empty the
  // parser's leaf list.
  EXPECT_EQ(ErrorOf<ZdRelateNodeNotFound>([&] { delete parser.ParseStatement("{A.X.C} = 1"); }),
            "Unknown file A.X in search statement.");
  EXPECT_TRUE(parser.GetLeafList().empty());
}

TEST_F(ZdSearchParserTest, LabelsOfAValueFormatStandForTheValuesOfTheirLines) {
  ZdFormat format;
  format.SetName("Levels");
  // The label "Low" stands for the values 1-5 and 7, and "High" stands for 9, on the Code field
  // (field 5).
  format.AddLine("1-5,7", "Low");
  format.AddLine("9", "High");
  file->FieldGetInfo(5)->SetFormat(format);
  using Texts = std::vector<std::string>;
  const struct {
    const char* statement;
    Texts values;
  } cases[] = {
      {"{Code} = Low", {"7", "1-5"}},
      {"{Code} = \"Low\"", {"7", "1-5"}},
      {"{Code} = Low - High", {"1-5", "7-9"}},
      {"{Code} = 8, High", {"8", "9"}},
      {"{Code} = 2-3", {"2-3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statement);
    querytest::Checked([&] { EXPECT_EQ(Values(c.statement), c.values); });
  }
  // Text that is no label is read as written, and so cut at its first blank.
  EXPECT_EQ(ErrorOf([&] { Parse("{Code} = 8 9"); }), "Invalid token; this portion of string \"9\" unparsed.");
  // A format does not turn the bare #Missing# into a label lookup; it stays operator 12.
  querytest::Checked([&] { EXPECT_EQ(Shape(Parse("{Code} = #Missing#").get()), "Code#12"); });
}

TEST_F(ZdSearchParserTest, ANegativeHighEndKeepsItsSign) {
  using Texts = std::vector<std::string>;
  const struct {
    const char* statement;
    Texts values;
  } cases[] = {
      {"{F} = -5--1", {"-5--1"}},
      {"{F} = -3 - -1", {"-3--1"}},
      {"{F} = 2--3", {"-3-2"}},
      // A single '-' only parts the two ends.
      {"{F} = 1 -5", {"1-5"}},
      {"{F} = 1 - 5", {"1-5"}},
      {"{Name} = a--b", {"a-b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statement);
    querytest::Checked([&] { EXPECT_EQ(Values(c.statement), c.values); });
  }
  // The records selected lie between the two negative ends.
  auto scores = Open("scores", {{"Score", 'I', 4}}, {{"-6"}, {"-5"}, {"-2"}, {"-1"}, {"0"}, {"1"}, {"2"}});
  const querytest::SearchCase selections[] = {
      {"{Score} = -5--1", {2, 3, 4}},
      {"{Score} = -3 - -1", {3, 4}},
      {"{Score} != -5--2", {1, 4, 5, 6, 7}},
  };
  // ExpectSelections takes its files as ZdFile owners, so the opened file is moved into the list.
  std::vector<std::unique_ptr<ZdFile>> files;
  files.push_back(std::move(scores));
  querytest::ExpectSelections(files, selections);
}

TEST_F(ZdSearchParserTest, AValueLeftOutOfAListOrARangeIsRefused) {
  ZdFormat format;
  format.SetName("Levels");
  format.AddLine("1-5,7", "Low");
  file->FieldGetInfo(5)->SetFormat(format);
  const struct {
    const char* statement;
    const char* message;
  } cases[] = {
      {"{F} = 1,", "Missing value after ',' in simple search."},
      {"{F} = 1, ", "Missing value after ',' in simple search."},
      {"{F} = 1,,", "Missing value after ',' in simple search."},
      {"({F} = 1,) AND {G} = 2", "Missing value after ',' in simple search."},
      {"{F} = 5-", "Missing high end of range in simple search."},
      {"{F} = 5 - ", "Missing high end of range in simple search."},
      {"{F} = 1, 5-6 AND {G} = 2", "<no exception>"},
      {"({F} = 5-) OR {G} = 2", "Missing high end of range in simple search."},
      {"{Code} = Low,", "Missing value after ',' in simple search."},
      {"{Code} = 1-", "Missing high end of range in simple search."},
      // A list of nothing but commas leaves out its first value too.
      {"{F} = ,", "Missing value after ',' in simple search."},
      {"{F} = , ,", "Missing value after ',' in simple search."},
      {"({F} = ,) AND {G} = 2", "Missing value after ',' in simple search."},
      {"{Code} = ,", "Missing value after ',' in simple search."},
      {"{F} = , 5", "<no exception>"},
      {"{F} =", "<no exception>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statement);
    EXPECT_EQ(ErrorOf([&] { Parse(c.statement); }), c.message);
    // Refused statements must not leave leaves listening either.
    EXPECT_EQ(file->GetListeners().GetNumListeners(), base);
  }
  // An empty value that is written stays a value.
  querytest::Checked([&] {
    EXPECT_EQ(Values("{Name} = \"\""), std::vector<std::string>{""});
    EXPECT_EQ(Values("{Name} = b, ''"), (std::vector<std::string>{"", "b"}));
    // An empty quoted high end sorts below "a", so the ends are swapped and the range prints as
    // "-a".
    EXPECT_EQ(Values("{Name} = a - \"\""), std::vector<std::string>{"-a"});
  });
}

TEST_F(ZdSearchParserTest, OnAFieldWithAValueFormatOnlyLabelsAreReadAgain) {
  ZdFormat format;
  format.SetName("Cities");
  // Type 'A' makes this a text format, bound to Name (field 2), whose lines hold text values and
  // ranges.
  format.SetType('A');
  format.AddLine("a-c,x", "Near");
  format.AddLine("Boston,Denver", "Far");
  file->FieldGetInfo(2)->SetFormat(format);
  using Texts = std::vector<std::string>;
  const struct {
    const char* statement;
    Texts values;
  } cases[] = {
      // Values that are no label are kept as written, as on a field without a format.
      {"{Name} = \"New York\"", {"New York"}},
      {"{Name} = 'a,b'", {"a,b"}},
      {"{Name} = \"x-y\"", {"x-y"}},
      {"{Name} = \"#Missing#\"", {"#Missing#"}},
      {"{Name} = \"p q\" - 'r s'", {"p q-r s"}},
      {"{Name} = m, 'n o'", {"m", "n o"}},
      // A label stands for the values of its line, whose text is read as values.
      {"{Name} = Near", {"x", "a-c"}},
      {"{Name} = Far", {"Boston", "Denver"}},
      {"{Name} = Near - \"z z\"", {"a-c", "x-z z"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statement);
    querytest::Checked([&] { EXPECT_EQ(Values(c.statement), c.values); });
  }
  // A quoted #Missing# is a text, not a test for a blank field.
  querytest::Checked([&] { EXPECT_EQ(Shape(Parse("{Name} = \"#Missing#\"").get()), "Name#0"); });
  querytest::Checked([&] { EXPECT_EQ(Shape(Parse("{Name} = #Missing#").get()), "Name#12"); });
}

}  // namespace
