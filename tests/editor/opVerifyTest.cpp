// The column map: which variables use each record column and for what, its conflict flags and
// missing-variable texts, and one variable's uses of a column in both forms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SectionDiff.h"
#include "ZdIniFile.h"
#include "ZdRaised.h"
#include "opVerify.h"

namespace {

using Lines = std::vector<std::string>;

// The map as a table: per entry "column:type questions=n different=d sharing=s same=m", then the four
// report flags "flags different=.. format=.. missing=.. sharing=..", then one line per missing-variable text.
Lines Table(const TVerify& map) {
  // There is one line per map entry in the map's own order, then the flag line, then the
  // missing-variable texts.
  Lines lines;
  for (int32_t i = 0; i < map.GetNumColumns(); ++i) {
    const TCol* entry = map.GetColumnAt(i);
    lines.push_back(std::to_string(entry->GetColumn()) + ":" + std::to_string(entry->GetType()) +
                    " questions=" + std::to_string(entry->GetNumQuestions()) +
                    " different=" + std::to_string(entry->GetDifferentPurposes()) +
                    " sharing=" + std::to_string(entry->GetSharingState()) +
                    " same=" + std::to_string(entry->GetSamePurpose()));
  }
  // These are the map-wide flags that decide which report blocks appear.
  lines.push_back("flags different=" + std::to_string(map.GetDifferentPurposeErrors()) +
                  " format=" + std::to_string(map.GetFormatErrors()) +
                  " missing=" + std::to_string(map.GetMissingVariablesFlag()) +
                  " sharing=" + std::to_string(map.GetSharingWarnings()));
  for (const ZdString& text : map.GetMissingVariables())
    lines.push_back(std::string("missing ") + text.GetCString());
  return lines;
}

// This loads the whole dictionary, unlike Body's row list.
Lines MapOf(const std::string& text) {
  TestDictionary dictionary(text);
  TVerify map;
  map.LoadFromFile(dictionary.get());
  return Table(map);
}

const char kNoFlags[] = "flags different=0 format=0 missing=0 sharing=0";

TEST(opVerifyTest, MapsOfSmallDictionaries) {
  // Type numbers follow the TypeTexts order: 1 start, 2 skip, 3 and 4 frequency, 5 size, 6
  // duration, 7 proportion, 9 range, 10 list supplement, 11 type. In the cases, a field's first
  // column is type 1 and the rest are 9. A size and duration at one column by one variable keep
  // one entry of type 5 yet still set the different-purpose flag. Length without Start Column,
  // Empty Field sections, and values of 0, below 0 or not numeric add nothing.
  struct Case {
    const char* label;
    std::string text;
    Lines table;
  } const cases[] = {
      {"a field: start and range columns",
       "[Respondent ID]\nDescription=ID\nStart Column=10\nLength=3\n",
       {"10:1 questions=1 different=0 sharing=0 same=0", "11:9 questions=1 different=0 sharing=0 same=0",
        "12:9 questions=1 different=0 sharing=0 same=0", kNoFlags}},
      {"a 2-column frequency",
       "[Food Question1]\nDescription=F\nFrequency Column=20\nFrequency Length=2\n",
       {"20:3 questions=1 different=0 sharing=0 same=0", "21:4 questions=1 different=0 sharing=0 same=0", kNoFlags}},
      {"an Empty Field adds nothing",
       "[Empty Field3]\nDescription=Empty Field3\nStart Column=40\nLength=5\n",
       {kNoFlags}},
      {"every column key of a food question",
       "[Food Question1]\nDescription=F\nYes/No Column=3\nFrequency Column=4\nFrequency Length=1\nSize Column=5\n"
       "Duration Column=6\nNum Prop Questions=2\nProp Algorithm=Standard\nProp Column1=7\nProp Column2=8\n"
       "Shared Prop Column=9\nList Supp Column=10\nNum Type Questions=2\nType Column1=11\nType Column2=12\n"
       "Size Column1=13\nLength=2\nSize Column2=14\n",
       {"3:2 questions=1 different=0 sharing=0 same=0", "4:3 questions=1 different=0 sharing=0 same=0",
        "5:5 questions=1 different=0 sharing=0 same=0", "6:6 questions=1 different=0 sharing=0 same=0",
        "7:7 questions=1 different=0 sharing=0 same=0", "8:7 questions=1 different=0 sharing=0 same=0",
        "9:7 questions=1 different=0 sharing=0 same=0", "10:10 questions=1 different=0 sharing=0 same=0",
        "11:11 questions=1 different=0 sharing=0 same=0", "12:11 questions=1 different=0 sharing=0 same=0",
        "13:5 questions=1 different=0 sharing=0 same=0", "14:5 questions=1 different=0 sharing=0 same=0", kNoFlags}},
      {"two start columns at one place",
       "[Age]\nDescription=Age\nStart Column=30\nLength=1\n[Other Question1]\nDescription=O\nStart Column=30\n",
       {"30:1 questions=2 different=1 sharing=1 same=1", "flags different=1 format=0 missing=0 sharing=1"}},
      {"two skip columns at one place",
       "[Food Question1]\nDescription=A\nYes/No Column=15\n[Food Question2]\nDescription=B\nYes/No Column=15\n",
       {"15:2 questions=2 different=0 sharing=0 same=1", "flags different=0 format=0 missing=0 sharing=1"}},
      {"one proportion column, two algorithms",
       "[Food Question1]\nDescription=A\nNum Prop Questions=1\nProp Algorithm=Standard\nProp Column1=25\n"
       "[Food Question2]\nDescription=B\nNum Prop Questions=1\nProp Algorithm=Split\nProp Column1=25\n",
       {"25:7 questions=2 different=0 sharing=2 same=1", "flags different=0 format=1 missing=0 sharing=1"}},
      {"one size column, two size formats, then a use for another purpose",
       "[Food Question1]\nDescription=A\nSize Column=26\nSize Format=1\n"
       "[Food Question2]\nDescription=B\nSize Column=26\nSize Format=2\n"
       "[Food Question3]\nDescription=C\nFrequency Column=26\n",
       {"26:5 questions=3 different=1 sharing=1 same=1", "flags different=1 format=1 missing=0 sharing=1"}},
      {"one variable naming a column twice in a row is kept once",
       "[Food Question1]\nDescription=A\nSize Column=33\nDuration Column=33\n",
       {"33:5 questions=1 different=1 sharing=1 same=0", "flags different=1 format=0 missing=0 sharing=0"}},
      {"a length without a start column is no field",
       "[Food List Question1]\nDescription=L\nLength=4\n",
       {kNoFlags}},
      {"keys read as 0 or below add nothing",
       "[Food Question1]\nDescription=A\nYes/No Column=0\nSize Column=-3\nFrequency Column=x\nNum Prop Questions=1\n"
       "Prop Algorithm=Standard\nProp Column1=-1\n",
       {kNoFlags}},
  };
  // The label names the failing case.
  for (const Case& c : cases)
    EXPECT_EQ(c.table, MapOf(c.text)) << c.label;
}

// Each case is appended to a base holding Bread, with ID 4, and two food type questions, the
// second empty. A text is the trimmed description plus "~1" for a missing base food and "~2" for a
// missing food type, so " Jam " naming 7 and 3 gives "Jam~1~2".
TEST(opVerifyTest, MissingVariables) {
  struct Case {
    const char* label;
    std::string sections;
    Lines missing;
  } const cases[] = {
      {"base food gone", "[Food Question2]\nDescription=Jam\nShared Freq Question=7\n", {"missing Jam~1"}},
      {"base food there", "[Food Question2]\nDescription=Jam\nShared Freq Question=4\n", {}},
      {"food type gone", "[Food Question2]\nDescription=Milk\nFood Type Question=3\n", {"missing Milk~2"}},
      {"both gone", "[Food Question2]\nDescription= Jam \nShared Freq Question=7\nFood Type Question=3\n",
       {"missing Jam~1~2"}},
      // Food types are named by their number, not by their ID.
      {"food type 1 there", "[Food Question2]\nDescription=Milk\nFood Type Question=1\n", {}},
      {"food type 2 empty", "[Food Question2]\nDescription=Milk\nFood Type Question=2\n", {"missing Milk~2"}},
      {"a list choice's food type gone",
       "[Food List Question1]\nDescription=Cereal\nLength=3\nFood Type Question1=1\nFood Type Question2=0\n"
       "Food Type Question3=5\n",
       {"missing Cereal~2"}},
      {"a list beyond its length is not read",
       "[Food List Question1]\nDescription=Cereal\nLength=1\nFood Type Question1=1\nFood Type Question2=5\n", {}},
  };
  for (const Case& c : cases) {
    const Lines table = MapOf(
        "[Questionnaire]\nNumber of Food Type Questions=2\n"
        "[Food Question1]\nDescription=Bread\nFood Question ID=4\n"
        "[Food Type Question1]\nDescription=Milk types\nFood Type Question ID=3\n"
        "[Food Type Question2]\n" +
        c.sections);
    // The flag line comes first, with missing=1 whenever any text is expected.
    Lines expected{c.missing.empty() ? kNoFlags : "flags different=0 format=0 missing=1 sharing=0"};
    expected.insert(expected.end(), c.missing.begin(), c.missing.end());
    EXPECT_EQ(expected, table) << c.label;
  }
}

// Size Format 4 has no section, so A gets an empty description and no section is created. B, with
// no Size Format key, reads Size Format1's description. An empty Diff confirms the dictionary is
// unchanged.
TEST(opVerifyTest, TheMapNeverAddsSectionsToTheDictionary) {
  TestDictionary dictionary(
      "[Size Format1]\nDescription=Small, medium, large\n"
      "[Food Question1]\nDescription=A\nSize Column=5\nSize Format=4\n"
      "[Food Question2]\nDescription=B\nSize Column=6\n");
  const int32_t sections = dictionary.qdd().GetNumSections();
  TVerify map;
  map.LoadFromFile(dictionary.get());
  EXPECT_EQ(sections, dictionary.qdd().GetNumSections());
  EXPECT_STREQ("", map.GetColumn(5)->GetQuestion(0)->GetSizeFormatDescription().GetCString());
  EXPECT_STREQ("Small, medium, large", map.GetColumn(6)->GetQuestion(0)->GetSizeFormatDescription().GetCString());
  EXPECT_EQ(Lines{}, dictionary.Diff());
}

// Entries sort to columns 3, 5 and 8, so FindColumn(8) is 2. Column 4 is unused, so it gives no
// entry and a negative index. A column with one question raises on index 1.
TEST(opVerifyTest, LookupsAndLoading) {
  TestDictionary dictionary(
      "[Food Question1]\nDescription=A\nYes/No Column=8\n[Food Question2]\nDescription=B\nYes/No Column=3\n"
      "[Food Question3]\nDescription=C\nYes/No Column=5\n");
  TVerify map;
  EXPECT_EQ("Invalid call to LoadFromFile", ErrorOf([&] { map.LoadFromFile(nullptr); }));
  EXPECT_EQ("Invalid call to LoadFromVarList", ErrorOf([&] { map.LoadFromVarList(nullptr, {}); }));
  map.LoadFromFile(dictionary.get());
  EXPECT_EQ(dictionary.get(), map.GetDictionary());
  EXPECT_EQ(3, map.GetNumColumns());
  EXPECT_EQ(ctSkip, map.GetType(5));
  EXPECT_EQ(ctNotUsed, map.GetType(4));
  EXPECT_EQ(nullptr, map.GetColumn(4));
  EXPECT_LT(map.FindColumn(4), 0);
  EXPECT_EQ(2, map.FindColumn(8));
  EXPECT_STREQ("C", map.GetColumn(5)->GetQuestion(0)->GetDescription().GetCString());
  EXPECT_EQ("Invalid call to GetQuestion", ErrorOf([&] { map.GetColumn(5)->GetQuestion(1); }));

  // A change is seen after a reload of the dictionary bound before.
  dictionary.qdd().GetSection("Food Question1")->SetString("Yes/No Column", "4");
  // A null dictionary is refused before any has been bound; here it reloads the one bound earlier
  // and picks up A's move from 8 to 4.
  map.LoadFromFile(nullptr);
  EXPECT_EQ(ctSkip, map.GetType(4));
  EXPECT_EQ(ctNotUsed, map.GetType(8));

  // The variable list's rows, in their order; a row without a section adds nothing.
  map.LoadFromVarList(nullptr, {ZdString("c"), ZdString("Nothing"), ZdString(""), ZdString("A")});
  EXPECT_EQ((Lines{"4:2 questions=1 different=0 sharing=0 same=0", "5:2 questions=1 different=0 sharing=0 same=0",
                   kNoFlags}),
            Table(map));
}

// Entries compare by column alone: lower gives -1, higher gives 1, the same one gives 0.
TEST(opVerifyTest, EntriesAreOrderedByColumn) {
  TCol low(ctSkip, nullptr, 3);
  TCol high(ctSkip, nullptr, 12);
  const TCol* a = &low;
  const TCol* b = &high;
  EXPECT_EQ(-1, opCompareRecommend(&a, &b));
  EXPECT_EQ(1, opCompareRecommend(&b, &a));
  EXPECT_EQ(0, opCompareRecommend(&a, &a));
  // An entry built with a null question holds none; AddQuestion on it raises and leaves the count
  // at 0.
  EXPECT_EQ("Invalid call to AddQuestion.  Must use SetColumn first or use constructor with parameters.",
            ErrorOf([&] { low.AddQuestion(ctSkip, std::make_unique<TQuestion>()); }));
  EXPECT_EQ(0, low.GetNumQuestions());
}

// Types 3 and 4 share one text. Type 8, as well as 12 and 255 beyond the range, raise instead of
// giving a text.
TEST(opVerifyTest, TypeTexts) {
  const char* const texts[] = {"Not used", "Start Column", "Skip Column", "Frequency Column", "Frequency Column",
                               "Size Column", "Duration Column", "Proportion Column", nullptr, "Range",
                               "List Supp Column", "Type Column"};
  for (int type = 0; type <= 11; ++type) {
    ZdString text;
    if (texts[type]) {
      EXPECT_STREQ(texts[type], GetTypeText(text, static_cast<ColumnType>(type)).GetCString());
    } else {
      EXPECT_EQ("Invalid column type.", ErrorOf([&] { GetTypeText(text, static_cast<ColumnType>(type)); }));
    }
  }
  ZdString text;
  for (int type : {12, 255})
    EXPECT_EQ("Invalid column type.", ErrorOf([&] { GetTypeText(text, static_cast<ColumnType>(type)); }));
}

// Each case checks both overloads: the single type at a column, and the text naming all of this
// variable's uses there. A two-column frequency gives different texts for its first and second
// columns. A field's last column reads "End", and a skip and a frequency at one column join with a
// comma.
TEST(opVerifyTest, OneVariablesUsesOfAColumn) {
  struct Case {
    const char* label;
    const char* section;
    int16_t column;
    ColumnType type;
    const char* text;
  } const cases[] = {
      {"2-column frequency, first", "Frequency Column=20\nFrequency Length=2\n", 20, ctFrequency, "Freq Column (Never)"},
      {"2-column frequency, second", "Frequency Column=20\nFrequency Length=2\n", 21, ctFrequency2, "Frequency Column"},
      {"1-column frequency", "Frequency Column=20\nFrequency Length=1\n", 20, ctFrequency, "Frequency Column"},
      {"field start", "Start Column=10\nLength=3\n", 10, ctStartColumn, "Start Column"},
      {"field middle", "Start Column=10\nLength=3\n", 11, ctRange, "Range"},
      {"field end", "Start Column=10\nLength=3\n", 12, ctRange, "End"},
      {"beyond the field", "Start Column=10\nLength=3\n", 13, ctNotUsed, ""},
      {"length without start", "Length=6\n", 3, ctNotUsed, ""},
      {"skip and frequency", "Yes/No Column=12\nFrequency Column=12\nFrequency Length=1\n", 12, ctSkip,
       "Skip Column, Frequency Column"},
      {"size", "Size Column=5\n", 5, ctSize, "Size Column"},
      {"numbered size", "Size Column1=6\nSize Column2=7\n", 7, ctSize, "Size"},
      {"duration", "Duration Column=8\n", 8, ctDuration, "Duration"},
      {"shared proportion", "Shared Prop Column=9\n", 9, ctProportion, "Shared Prop"},
      {"proportions", "Num Prop Questions=2\nProp Algorithm=Standard\nProp Column1=4\nProp Column2=5\n", 5,
       ctProportion, "Prop"},
      {"list of foods", "Num Prop Questions=1\nProp Algorithm=List\nProp Column1=4\n", 4, ctListOfFoods,
       "List of Foods"},
      {"list supplement", "List Supp Column=3\n", 3, ctListSupp, "List Supp"},
      {"type", "Type Column=2\n", 2, ctType, "Type"},
      {"numbered types", "Num Type Questions=2\nType Column1=2\nType Column2=3\n", 3, ctType, "Type"},
  };
  for (const Case& c : cases) {
    ZdIniSection section("Food Question1");
    std::string text = std::string("Description=Q\n") + c.section;
    // Every case's text ends in a newline, so each find succeeds and the loop stops once start
    // passes the last one.
    for (size_t start = 0; start < text.size();) {
      const size_t end = text.find('\n', start);
      section.AddLine(text.substr(start, end - start).c_str());
      start = end + 1;
    }
    const TQuestion question(&section);
    EXPECT_EQ(c.type, question.GetColumnType(c.column)) << c.label;
    ZdString uses;
    EXPECT_STREQ(c.text, question.GetColumnType(uses, c.column).GetCString()) << c.label;
  }
}

// The description is trimmed of blanks and the tab. With no Length, the end column equals the
// start, 40. "Split" reads as algorithm 4, and the size format description comes from the
// constructor argument. An unknown algorithm name raises from the constructor.
TEST(opVerifyTest, AQuestionReadsItsSection) {
  ZdIniSection section("Food Question1");
  for (const char* line : {"Description=  Milk\t", "Start Column=40", "Page=3", "Size Format=2", "Prop Algorithm=Split"})
    section.AddLine(line);
  const TQuestion question(&section, ZdString("Cups"));
  EXPECT_STREQ("Milk", question.GetDescription().GetCString());
  EXPECT_EQ(40, question.GetStartColumn());
  EXPECT_EQ(40, question.GetEndColumn());
  EXPECT_EQ(3, question.GetPage());
  EXPECT_EQ(2, question.GetSizeFormat());
  EXPECT_EQ(4, question.GetPropAlgorithm());
  EXPECT_STREQ("Cups", question.GetSizeFormatDescription().GetCString());
  section.SetString("Prop Algorithm", "Mixed");
  const ZdRaised raised = RaisedBy([&] { TQuestion bad(&section); });
  EXPECT_EQ("Invalid Proportion Algorithm", raised.message);
  EXPECT_NE(std::string::npos, raised.callpath.find("SetQuestion() of TQuestion"));
}

}  // namespace
