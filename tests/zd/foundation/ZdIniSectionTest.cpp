// INI lines and sections: how key lines are read, the typed accessors, the setters and the written form.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "ZdException.h"
#include "ZdIO.h"
#include "ZdIniFile.h"
#include "ZdRaised.h"

namespace {

class ZdIniSectionTest : public ::testing::Test {
protected:
  // Loads the text as an INI file (all sections at once) and keeps it for the test.
  ZdIniSection* Load(const std::string& text) {
    const std::string path = dir_.file("section.ini");
    testsupport::WriteFile(path, text);
    file_ = std::make_unique<ZdIniFile>(path.c_str(), true, false, 0x301);
    return file_->GetSection(0);
  }

  // Writes the section alone to a file and returns the bytes.
  std::string Written(ZdIniSection& section) {
    const std::string path = dir_.file("written.ini");
    {
      ZdIO out(path.c_str(), 0x1A);
      section.Write(out);
      out.Close();
    }
    return testsupport::ReadFile(path);
  }

  testsupport::TempDir dir_;
  std::unique_ptr<ZdIniFile> file_;
};

TEST(ZdIniLineTest, SplitsAtTheFirstEqualsKeepingTheValueUntrimmed) {
  struct Case {
    const char* text;
    const char* key;
    const char* value;
  };
  const Case cases[] = {
      {"  Key  =  value  ", "Key", "  value  "},
      {"Key=a=b", "Key", "a=b"},
      {"Size", "Size", ""},
      {"\tTabbed\t=\"q\"", "Tabbed", "\"q\""},
      {"=orphan", "", "orphan"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ZdIniLine line(c.text);
    EXPECT_STREQ(line.GetKey(), c.key);
    EXPECT_STREQ(line.GetValue(), c.value);
  }

  ZdIniLine pair("  Spaced Key ", " kept ");
  EXPECT_STREQ(pair.GetKey(), "Spaced Key");
  EXPECT_STREQ(pair.GetValue(), " kept ");
  pair.SetLine("NoEquals");  // without '=' only the key changes
  EXPECT_STREQ(pair.GetKey(), "NoEquals");
  EXPECT_STREQ(pair.GetValue(), " kept ");
  pair.SetValue(nullptr);
  EXPECT_STREQ(pair.GetValue(), "");

  std::unique_ptr<ZdIniLine> clone(pair.Clone());
  clone->SetKey("Other");
  EXPECT_STREQ(pair.GetKey(), "NoEquals");
}

TEST_F(ZdIniSectionTest, ReadsKeyLinesTrimmedAndUnquoted) {
  struct Case {
    const char* line;
    const char* key;
    const char* value;
  };
  const Case cases[] = {
      {"  Key  =  value  ", "Key", "value"},
      {"Quoted=\"  padded both  \"", "Quoted", "  padded both  "},
      {"Lone=\"", "Lone", "\""},
      {"Empty=\"\"", "Empty", ""},
      {"Size", "Size", ""},
      {"Key=a=b", "Key", "a=b"},
      {"\"QuotedKey\"=x", "\"QuotedKey\"", "x"},  // keys are never unquoted
      {"Inner=\"a\" and \"b\"", "Inner", "a\" and \"b"},
      {"Tab=\tx\t", "Tab", "x"},
      {"Name=Cr\xC3\xA8me br\xC3\xBBl\xC3\xA9\xC3\xA9", "Name", "Cr\xC3\xA8me br\xC3\xBBl\xC3\xA9\xC3\xA9"},
      {"=orphan", "", "orphan"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ZdIniSection* section = Load(std::string("[S]\r\n") + c.line + "\r\n");
    ASSERT_EQ(section->GetNumLines(), 1);
    EXPECT_STREQ(section->GetLine(0)->GetKey(), c.key);
    EXPECT_STREQ(section->GetLine(0)->GetValue(), c.value);
  }
}

TEST_F(ZdIniSectionTest, CommentsAndBlankLinesAreNoLinesAndTheCommentsComeBackInPlace) {
  ZdIniSection* section = Load("[S]\n; a comment\n\n   \nA=1\r\n  ;indented comment\nB = 2\n");
  ASSERT_EQ(section->GetNumLines(), 2);
  EXPECT_STREQ(section->GetString("A", nullptr), "1");
  EXPECT_STREQ(section->GetString("B", nullptr), "2");
  EXPECT_EQ(section->FindKey("; a comment"), -1);
  EXPECT_EQ(Written(*section), "[S]\r\n; a comment\r\nA=1\r\n;indented comment\r\nB=2\r\n\r\n");
}

TEST_F(ZdIniSectionTest, AKeyGivenWithBlanksNamesTheLineItsTrimmedKeyNames) {
  ZdIniSection* section = Load("[S]\nk=1\n");
  for (const char* key : {"\tk", "k ", " K\t"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(section->FindKey(key), 0);
    section->SetString(key, "2");
    section->SetString(key, "3");
    EXPECT_EQ(section->GetNumLines(), 1);
    EXPECT_STREQ(section->GetString(key, nullptr), "3");
    EXPECT_EQ(section->GetInt(key, 0), 3);
  }
  EXPECT_TRUE(section->RemoveLine("\tk"));
  EXPECT_EQ(section->GetNumLines(), 0);
}

// A line that goes leaves its comments in front of the line after it, or at the end of the section; an
// emptied section keeps them all at its end; a copy has them too.
TEST_F(ZdIniSectionTest, CommentsOfALineThatGoesStayInTheSection) {
  const char text[] = "[S]\n;about a\na=1\n;about b\nb=2\n;end\n";
  struct Case {
    const char* label;
    void (*change)(ZdIniSection&);
    const char* written;
  };
  const Case cases[] = {
      {"first line removed", [](ZdIniSection& s) { s.SetString("a", ""); },
       "[S]\r\n;about a\r\n;about b\r\nb=2\r\n;end\r\n\r\n"},
      {"last line removed", [](ZdIniSection& s) { s.RemoveLine("b"); },
       "[S]\r\n;about a\r\na=1\r\n;about b\r\n;end\r\n\r\n"},
      {"emptied and written again", [](ZdIniSection& s) {
         s.ClearSection();
         s.SetString("c", "3");
       },
       "[S]\r\nc=3\r\n;about a\r\n;about b\r\n;end\r\n\r\n"},
      {"value changed", [](ZdIniSection& s) { s.SetInt("b", 5); },
       "[S]\r\n;about a\r\na=1\r\n;about b\r\nb=5\r\n;end\r\n\r\n"},
      {"copied", [](ZdIniSection& s) { s = ZdIniSection(s); },
       "[S]\r\n;about a\r\na=1\r\n;about b\r\nb=2\r\n;end\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ZdIniSection* section = Load(text);
    c.change(*section);
    EXPECT_EQ(Written(*section), c.written);
  }
}

TEST_F(ZdIniSectionTest, LoadSectionStopsAtTheNextHeaderAndLeavesTheStreamThere) {
  const std::string path = dir_.file("two.ini");
  testsupport::WriteFile(path, "[A]\r\nk=1\r\n\r\n  [B]\r\nx=2\r\n");
  ZdIO in(path.c_str(), 0x301);
  ZdString line;
  in.ReadLine(line);  // the header of [A]
  ZdIniSection section("A");
  section.LoadSection(in);
  EXPECT_TRUE(section.GetLoaded());
  EXPECT_FALSE(section.GetIsModified());
  ASSERT_EQ(section.GetNumLines(), 1);
  in.ReadLine(line);
  EXPECT_STREQ(line.GetCString(), "  [B]");
}

TEST_F(ZdIniSectionTest, FindsKeysWithoutRegardToCaseAndAnswersTheFirstOfTwins) {
  ZdIniSection* section = Load("[S]\nSize=1\nOther=x\nsize=2\n");
  EXPECT_EQ(section->FindKey("SIZE"), 0);
  EXPECT_EQ(section->FindKey("other"), 1);
  EXPECT_EQ(section->FindKey("Missing"), -1);
  EXPECT_EQ(section->FindKey(nullptr), -1);
  EXPECT_STREQ(section->GetString("size", "d"), "1");
  EXPECT_STREQ(section->GetString("Missing", "d"), "d");
  EXPECT_STREQ(section->GetString("Missing", nullptr), "");
}

TEST_F(ZdIniSectionTest, ValuesReadOneAfterAnotherAreHeldAtOnce) {
  // A loader reads the male code and then the female code; the first must not turn into the second.
  ZdIniSection* section = Load("[Sex]\nMale Code=1\nFemale Code=2\n");
  const char* male = section->GetString("Male Code", "0");
  const char* female = section->GetString("Female Code", "1");
  const char* missing = section->GetString("Column", "7");
  EXPECT_STREQ(male, "1");
  EXPECT_STREQ(female, "2");
  EXPECT_STREQ(missing, "7");
}

TEST_F(ZdIniSectionTest, GetStringIntoABufferTruncatesAndTerminates) {
  ZdIniSection section("S");
  section.SetString("Key", "abcdef");
  char buffer[8];
  std::memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(section.GetString("Key", "", buffer, 4), buffer);
  EXPECT_STREQ(buffer, "abc");
  section.GetString("Missing", "default", buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "default");
  std::memset(buffer, '#', sizeof buffer);
  section.GetString("Key", "", buffer, 0);  // no room even for the terminator: untouched
  EXPECT_EQ(buffer[0], '#');
}

TEST_F(ZdIniSectionTest, GetIntReadsDecimalAndHexadecimalText) {
  constexpr int32_t kDefault = 99;
  struct Case {
    const char* value;
    int32_t expected;
  };
  const Case cases[] = {
      {"0x1F", 31},
      {"0x1f", 31},
      {"0X1F", kDefault},
      {"12abc", kDefault},
      {"+5", kDefault},
      {"-7", -7},
      {" 42 ", 42},
      {"5-3", 5},
      {"-", 0},
      {"   ", 0},
      {"1.5", kDefault},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"2147483648", kDefault},
      {"-2147483649", kDefault},
      {"99999999999999999999999", kDefault},
      {"0xFFFFFFFF", -1},
      {"0x7fffffff", INT32_MAX},
      {"0x100000000", kDefault},
      {"0x1Fzz", 31},
      {"0x", kDefault},
      {"0xg", kDefault},
  };
  ZdIniSection section("S");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    section.SetString("Value", c.value);
    EXPECT_EQ(section.GetInt("Value", kDefault), c.expected);
  }
  section.AddLine("Empty=");
  EXPECT_EQ(section.GetInt("Empty", kDefault), kDefault);
  EXPECT_EQ(section.GetInt("Missing", kDefault), kDefault);
}

TEST_F(ZdIniSectionTest, GetBoolAcceptsTrueYesAndOne) {
  struct Case {
    const char* value;
    bool expected;
  };
  const Case cases[] = {
      {"YES", true},  {"True", true},   {"1", true},     {" yes ", true}, {"01", true},
      {"+1", true},   {"2", false},     {"no", false},   {"false", false}, {"   ", false},
      {"0", false},   {"4294967297", false},  // not wrapped round to 1
  };
  ZdIniSection section("S");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    section.SetString("Flag", c.value);
    EXPECT_EQ(section.GetBool("Flag", !c.expected), c.expected);
  }
  section.AddLine("Empty=");
  for (bool fallback : {false, true}) {
    EXPECT_EQ(section.GetBool("Missing", fallback), fallback);
    EXPECT_EQ(section.GetBool("Empty", fallback), fallback);
  }
}

TEST_F(ZdIniSectionTest, SetStringReplacesAppendsAndRemoves) {
  ZdIniSection* section = Load("[S]\nSize=1\nColour=red\n");
  EXPECT_FALSE(section->GetIsModified());

  section->SetString("Missing", "");  // nothing to remove: nothing changes
  EXPECT_FALSE(section->GetIsModified());
  EXPECT_EQ(section->GetNumLines(), 2);

  section->SetString("colour", " blue ");
  EXPECT_TRUE(section->GetIsModified());
  EXPECT_STREQ(section->GetString("Colour", nullptr), " blue ");  // stored as given

  section->SetString("  New Key  ", "v");
  EXPECT_STREQ(section->GetLine(2)->GetKey(), "New Key");

  section->SetString("Size", "");
  EXPECT_EQ(section->FindKey("Size"), -1);
  EXPECT_EQ(section->GetNumLines(), 2);

  section->SetString(nullptr, "x");
  section->SetString("Colour", nullptr);
  EXPECT_EQ(section->GetNumLines(), 2);
  EXPECT_STREQ(section->GetString("Colour", nullptr), " blue ");
}

TEST_F(ZdIniSectionTest, TypedSettersWriteTheirTextAndAlwaysMarkModified) {
  ZdIniSection section("S");
  section.SetInt("Count", -12);
  section.SetBool("On", true);
  section.SetBool("Off", false);
  const unsigned char bytes[] = {0x0A, 0xFF, 0x00, 0x5C};
  section.SetBinaryString("Password", bytes, sizeof bytes);
  EXPECT_STREQ(section.GetString("Count", nullptr), "-12");
  EXPECT_STREQ(section.GetString("On", nullptr), "true");
  EXPECT_STREQ(section.GetString("Off", nullptr), "false");
  EXPECT_STREQ(section.GetString("Password", nullptr), "0AFF005C");

  ZdIniSection untouched("T");
  EXPECT_FALSE(untouched.GetIsModified());
  untouched.SetBinaryString("Absent", bytes, 0);  // no bytes removes the key, here none: still marked
  EXPECT_TRUE(untouched.GetIsModified());
  EXPECT_EQ(untouched.GetNumLines(), 0);

  section.SetBinaryString("Password", nullptr, 0);
  EXPECT_EQ(section.FindKey("Password"), -1);
}

TEST_F(ZdIniSectionTest, GetBinaryStringDecodesUpperCaseHexPairs) {
  ZdIniSection section("S");
  const unsigned char bytes[] = {0x0A, 0xFF};
  section.SetBinaryString("Pair", bytes, 2);
  section.SetString("Lower", "0aff");
  section.SetString("Odd", "0AF");
  section.SetString("OddBad", "0AG");

  unsigned char out[3];
  section.GetBinaryString("Pair", out, 3, 0xEE);
  EXPECT_EQ(std::vector<unsigned char>(out, out + 3), (std::vector<unsigned char>{0x0A, 0xFF, 0x00}));
  section.GetBinaryString("Odd", out, 3, 0xEE);
  EXPECT_EQ(std::vector<unsigned char>(out, out + 3), (std::vector<unsigned char>{0x0A, 0x00, 0x00}));

  char filled[4];
  section.GetBinaryString("Missing", filled, 4, '*');
  EXPECT_EQ(std::string(filled, 4), std::string("***\0", 4));

  struct Case {
    const char* key;
    uint16_t size;
    const char* message;
  };
  const Case failures[] = {
      {"Lower", 3, "Invalid binary string"},
      {"OddBad", 3, "Invalid binary string"},
      {"Pair", 2, "sReturn string not big enough"},
      {"Pair", 0, "sReturn string not big enough"},
      {"Missing", 0, "sReturn string not big enough"},
  };
  for (const Case& c : failures) {
    SCOPED_TRACE(std::string(c.key) + " into " + std::to_string(c.size));
    char buffer[4] = {'#', '#', '#', '#'};
    const ZdRaised r = RaisedBy([&] { section.GetBinaryString(c.key, buffer, c.size, '*'); });
    ASSERT_TRUE(r.raised);
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(r.className, "ZdIniSection");
    EXPECT_EQ(r.callpath, "GetBinaryString() of ZdIniSection");
    if (c.size == 0) {
      EXPECT_EQ(buffer[0], '#');  // nothing written outside a zero-sized buffer
    }
  }
}

TEST_F(ZdIniSectionTest, AddLineAppendsAndRemoveLineMatchesTheValue) {
  ZdIniSection section("S");
  section.AddLine("");
  section.AddLine(nullptr);
  EXPECT_FALSE(section.GetIsModified());
  section.AddLine("  Key =  \"quoted\" ");
  EXPECT_TRUE(section.GetIsModified());
  EXPECT_STREQ(section.GetLine(0)->GetKey(), "Key");
  EXPECT_STREQ(section.GetLine(0)->GetValue(), "  \"quoted\" ");  // untrimmed, quotes kept
  section.AddLine("Key", "second");                                // even when the key is there
  ASSERT_EQ(section.GetNumLines(), 2);

  ZdIniSection* loaded = Load("[S]\nCode=Yes\nCode=No\nOther=1\n");
  EXPECT_FALSE(loaded->RemoveLine("Code", "no"));  // the first Code line holds Yes
  EXPECT_TRUE(loaded->RemoveLine("CODE", "yes"));
  EXPECT_STREQ(loaded->GetString("Code", nullptr), "No");
  EXPECT_TRUE(loaded->RemoveLine("Code"));
  EXPECT_FALSE(loaded->RemoveLine("Code"));
  EXPECT_FALSE(loaded->GetIsModified());  // removing lines does not mark the section
  loaded->ClearSection();
  EXPECT_EQ(loaded->GetNumLines(), 0);
  EXPECT_TRUE(loaded->GetIsModified());
}

TEST_F(ZdIniSectionTest, GetLineOutsideTheLinesRaisesTheRangeMessage) {
  ZdIniSection* section = Load("[S]\na=1\nb=2\nc=3\n");
  for (int32_t index : {3, -1}) {
    const ZdRaised r = RaisedBy([&] { section->GetLine(index); });
    ASSERT_TRUE(r.raised);
    EXPECT_EQ(r.message, "Index " + std::to_string(index) + " out of range; array is from 0 to 2");
    EXPECT_EQ(r.callpath, "GetLine() of ZdIniSection");
  }
}

TEST_F(ZdIniSectionTest, NamesCarryTheirBrackets) {
  struct Case {
    const char* given;
    const char* stored;
  };
  const Case cases[] = {{"Field1", "[Field1]"}, {"[Field1]", "[Field1]"}, {"[Open", "[Open"}, {"", "[]"}};
  for (const Case& c : cases) {
    ZdIniSection section(c.given);
    EXPECT_STREQ(section.GetName(), c.stored);
    EXPECT_FALSE(section.GetIsModified());
    EXPECT_FALSE(section.GetLoaded());
  }
  ZdIniSection section("A");
  section.SetName(nullptr);
  EXPECT_STREQ(section.GetName(), "[A]");
  EXPECT_FALSE(section.GetIsModified());
  section.SetName(section.GetName());
  EXPECT_STREQ(section.GetName(), "[A]");
  section.SetName("B");
  EXPECT_STREQ(section.GetName(), "[B]");
  EXPECT_TRUE(section.GetIsModified());
}

TEST_F(ZdIniSectionTest, CopiesAreIndependent) {
  ZdIniSection original("A");
  original.SetString("k", "1");
  ZdIniSection copy(original);
  std::unique_ptr<ZdIniSection> clone(original.Clone());
  ZdIniSection assigned("B");
  assigned.SetString("x", "y");
  assigned = original;
  assigned = assigned;
  for (ZdIniSection* s : {&copy, clone.get(), &assigned}) {
    EXPECT_STREQ(s->GetName(), "[A]");
    ASSERT_EQ(s->GetNumLines(), 1);
    EXPECT_TRUE(s->GetIsModified());
    s->SetString("k", "changed");
  }
  EXPECT_STREQ(original.GetString("k", nullptr), "1");
}

TEST_F(ZdIniSectionTest, WriteGivesCrLfLinesAndOneEmptyLine) {
  ZdIniSection section("Field1");
  section.SetString("Name", "Age");
  section.SetString("Label", "  Age in years");
  section.AddLine("Size");
  EXPECT_EQ(Written(section), "[Field1]\r\nName=Age\r\nLabel=\"  Age in years\"\r\nSize=\r\n\r\n");
  EXPECT_FALSE(section.GetIsModified());

  ZdIniSection empty("Empty");
  EXPECT_EQ(Written(empty), "");

  ZdIniSection nameless;
  nameless.SetString("k", "v");
  const ZdRaised r = RaisedBy([&] { Written(nameless); });
  ASSERT_TRUE(r.raised);
  EXPECT_EQ(r.message, "Cannot write a section which does not have a name.");
  EXPECT_EQ(r.className, "ZdIniSection");
}

// Whatever a value holds at its edges, writing and reading it again gives it back.
TEST_F(ZdIniSectionTest, WrittenValuesReadBackUnchanged) {
  struct Case {
    const char* value;
    const char* written;  // the value as it stands in the file
  };
  const Case cases[] = {
      {"plain", "plain"},
      {" lead", "\" lead\""},
      {"trail ", "\"trail \""},
      {"\tTab", "\"\tTab\""},
      {"ends in a control byte\x1F", "\"ends in a control byte\x1F\""},
      {"\"quoted\"", "\"\"quoted\"\""},
      {"\"\"", "\"\"\"\""},
      {"\"", "\""},
      {"\"half", "\"half"},
      {" ", "\" \""},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"\xE9t\xE9", "\xE9t\xE9"},
      {"a=b", "a=b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ZdIniSection section("S");
    section.SetString("Key", c.value);
    const std::string text = Written(section);
    EXPECT_EQ(text, std::string("[S]\r\nKey=") + c.written + "\r\n\r\n");
    ZdIniSection* reread = Load(text);
    EXPECT_STREQ(reread->GetString("Key", nullptr), c.value);
  }
}

// A saved file must read back as exactly what memory held. Every control byte and every byte with a
// meaning in the text form, at the start, in the middle and at the end of a key and of a value, is
// either refused before anything changes or written so that reading gives it back.
TEST_F(ZdIniSectionTest, EveryKeyAndValueIsRefusedOrReadBackUnchanged) {
  std::string specials;
  for (int b = 1; b < 32; ++b) specials.push_back(static_cast<char>(b));
  specials += ";[=\" ";
  enum Where { kStart, kMiddle, kEnd };
  auto placed = [](char c, Where where, const std::string& base) {
    switch (where) {
      case kStart: return std::string(1, c) + base;
      case kMiddle: return base + std::string(1, c) + "x";
      default: return base + std::string(1, c);
    }
  };

  ZdIniSection section("S");
  std::vector<std::string> givenValues;  // per line held: the value exactly as it was given
  std::vector<std::string> givenKeys;    // per line held: the key as given (stored trimmed)
  int refused = 0;
  int number = 0;
  for (const char c : specials) {
    for (const Where where : {kStart, kMiddle, kEnd}) {
      for (const bool inKey : {true, false}) {
        for (const bool byAddLine : {false, true}) {
          const std::string base = "k" + std::to_string(number++);
          const std::string key = inKey ? placed(c, where, base) : base;
          const std::string value = inKey ? "v" : placed(c, where, "v");
          SCOPED_TRACE(testing::Message() << "byte " << int(c) << " at " << int(where) << (inKey ? " of key" : " of value")
                                          << (byAddLine ? " by AddLine" : " by SetString"));
          const int32_t linesBefore = section.GetNumLines();
          const ZdRaised r = RaisedBy([&] {
            if (byAddLine) {
              section.AddLine(key.c_str(), value.c_str());
            } else {
              section.SetString(key.c_str(), value.c_str());
            }
          });
          if (r.raised) {
            ++refused;
            EXPECT_EQ(section.GetNumLines(), linesBefore);
            EXPECT_NE(r.message.find("in section [S]"), std::string::npos) << r.message;
            continue;
          }
          ASSERT_EQ(section.GetNumLines(), linesBefore + 1);
          EXPECT_STREQ(section.GetLine(linesBefore)->GetValue(), value.c_str());
          givenKeys.push_back(key);
          givenValues.push_back(value);
        }
      }
    }
  }
  // Line ends anywhere in a value, ';' and '[' in front of a key and '=' anywhere in one, and line ends
  // inside a key (at its edges they are trimmed away with the other control bytes): 2 ways each.
  EXPECT_EQ(refused, 2 * (3 * 2 + 2 + 3 + 2));

  ZdIniSection* reread = Load(Written(section));
  ASSERT_EQ(reread->GetNumLines(), section.GetNumLines());
  for (int32_t i = 0; i < reread->GetNumLines(); ++i) {
    SCOPED_TRACE(givenKeys[static_cast<size_t>(i)]);
    EXPECT_STREQ(reread->GetLine(i)->GetKey(), section.GetLine(i)->GetKey());
    EXPECT_STREQ(reread->GetLine(i)->GetValue(), givenValues[static_cast<size_t>(i)].c_str());
  }
}

TEST_F(ZdIniSectionTest, KeysAndValuesThatCannotBeSavedAreRefusedNamingSectionAndKey) {
  ZdIniSection* section = Load("[Questionnaire]\nName=Diet\n");
  struct Case {
    const char* key;
    const char* value;
    const char* message;
  };
  const Case cases[] = {
      {"Name", "two\r\nlines", "Cannot store key \"Name\" in section [Questionnaire]: a value cannot hold a line end."},
      {"Name", "ends\n", "Cannot store key \"Name\" in section [Questionnaire]: a value cannot hold a line end."},
      {";Name", "x", "Cannot store key \";Name\" in section [Questionnaire]: a key cannot begin with ';' or '['."},
      {" [Name]", "x", "Cannot store key \"[Name]\" in section [Questionnaire]: a key cannot begin with ';' or '['."},
      {"a\nb", "x", "Cannot store key \"a\\nb\" in section [Questionnaire]: a key cannot hold a line end."},
      {"a=b", "x", "Cannot store key \"a=b\" in section [Questionnaire]: a key cannot hold '='."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    for (int way = 0; way < 3; ++way) {
      const ZdRaised r = RaisedBy([&] {
        if (way == 0) section->SetString(c.key, c.value);
        if (way == 1) section->AddLine(c.key, c.value);
        if (way == 2) section->AddLine((std::string(c.key) + "=" + c.value).c_str());
      });
      if (way == 2 && std::strchr(c.key, '=')) {
        // As one text the first '=' splits it: a key "a" with the value "b=x", which is fine.
        EXPECT_FALSE(r.raised);
        section->RemoveLine("a");
        continue;
      }
      ASSERT_TRUE(r.raised);
      EXPECT_EQ(r.message, c.message);
      EXPECT_EQ(r.className, "ZdIniSection");
      // Nothing changed: the old value stands and nothing was added or marked.
      EXPECT_EQ(section->GetNumLines(), 1);
      EXPECT_STREQ(section->GetString("Name", nullptr), "Diet");
      EXPECT_FALSE(section->GetIsModified());
    }
  }
  EXPECT_TRUE(RaisedBy([&] { section->AddLine("[Other]"); }).raised);
  EXPECT_TRUE(RaisedBy([&] { section->AddLine("; a comment"); }).raised);

  // A line on its own names its key.
  ZdIniLine line("Key", "v");
  const ZdRaised r = RaisedBy([&] { line.SetValue("a\rb"); });
  ASSERT_TRUE(r.raised);
  EXPECT_EQ(r.message, "Cannot store key \"Key\": a value cannot hold a line end.");
  EXPECT_STREQ(line.GetValue(), "v");
  EXPECT_TRUE(RaisedBy([&] { line.SetKey("x=y"); }).raised);
  EXPECT_TRUE(RaisedBy([&] { line.SetLine("[x]=y"); }).raised);
  EXPECT_STREQ(line.GetKey(), "Key");
}

// A section whose name would not be found again as a header is not written: its lines would belong to
// no section on reading.
TEST_F(ZdIniSectionTest, ASectionWhoseNameIsNoHeaderIsNotWritten) {
  for (const char* name : {"[Open", "[A]\r\n[B]", "[A] x"}) {
    SCOPED_TRACE(name);
    ZdIniSection section(name);
    section.SetString("k", "v");
    const ZdRaised r = RaisedBy([&] { Written(section); });
    ASSERT_TRUE(r.raised);
    EXPECT_NE(r.message.find("does not read back as a section header"), std::string::npos) << r.message;
    EXPECT_TRUE(section.GetIsModified());
  }
}

// Many lines removed at once go as they go one after another: for each naming of a key (case aside, blanks
// around it aside) the first line of it still there, keys named twice, keys of no line, the comments of the
// lines that go in front of the next line that stays or at the section's end. Random batches (fixed seed) on
// sections of repeated keys below and above the size at which lookups go through a table.
TEST_F(ZdIniSectionTest, RemoveLinesRemovesWhatRemoveLineOneAfterAnotherRemoves) {
  std::mt19937 random(20261216);
  const std::vector<std::string> vocabulary = {"Prop Column1", "prop column1", "Prop Text1", "dBase Food1",
                                               "dBase Food2",  "DBASE FOOD2",  "Size Column1", "Length",
                                               "Text3",        "Missing Key",  " Prop Text1 ", ""};
  for (const int32_t size : {6, 15, 16, 40, 300}) {
    // A file of that many lines of the vocabulary's keys, some with comments in front, a comment at the end.
    std::string text = ";before\n[S]\n";
    for (int32_t i = 0; i < size; ++i) {
      if (random() % 3 == 0) text += ";note " + std::to_string(i) + "\n";
      const std::string& key = vocabulary[random() % (vocabulary.size() - 3)];
      text += key + "=" + std::to_string(i) + "\n";
    }
    text += ";end\n";
    const ZdIniSection* loaded = Load(text);
    for (int round = 0; round < 25; ++round) {
      SCOPED_TRACE(std::to_string(size) + " lines, round " + std::to_string(round));
      ZdIniSection batch(*loaded);
      ZdIniSection oneByOne(*loaded);
      // A lookup first, so that a large section holds its key table when the lines go.
      batch.FindKey("Length");
      oneByOne.FindKey("Length");
      std::vector<std::string> keys;
      const int32_t named = static_cast<int32_t>(random() % (round < 10 ? 4 : size + 4));
      for (int32_t k = 0; k < named; ++k) keys.push_back(vocabulary[random() % vocabulary.size()]);
      int32_t expected = 0;
      for (const std::string& key : keys) expected += oneByOne.RemoveLine(key.c_str()) ? 1 : 0;
      EXPECT_EQ(batch.RemoveLines(keys), expected);
      ASSERT_EQ(batch.GetNumLines(), oneByOne.GetNumLines());
      EXPECT_EQ(batch.GetTrailingComments(), oneByOne.GetTrailingComments());
      for (int32_t i = 0; i < batch.GetNumLines(); ++i) {
        EXPECT_STREQ(batch.GetLine(i)->GetKey(), oneByOne.GetLine(i)->GetKey());
        EXPECT_STREQ(batch.GetLine(i)->GetValue(), oneByOne.GetLine(i)->GetValue());
        EXPECT_EQ(batch.GetLine(i)->GetComments(), oneByOne.GetLine(i)->GetComments());
      }
      for (const std::string& key : vocabulary) EXPECT_EQ(batch.FindKey(key.c_str()), oneByOne.FindKey(key.c_str())) << key;
      EXPECT_EQ(Written(batch), Written(oneByOne));
      EXPECT_FALSE(batch.GetIsModified());  // as RemoveLine, it does not mark the section
    }
  }
}

// The key table follows every change of a large section's lines (lines appended, removed one at a time from
// anywhere, removed many at once, keys and values set and changed, repeated keys among them): after each, a
// lookup of every key gives the line a plain list of the same lines gives. Fixed seed.
TEST(ZdIniKeyTableTest, LookupsFollowManyRemovalsAndAdditionsAsAPlainListDoes) {
  std::mt19937 random(20261217);
  std::vector<std::string> vocabulary;
  for (int32_t i = 0; i < 45; ++i) vocabulary.push_back((i % 3 == 0 ? "PROP COLUMN" : "Prop Column") + std::to_string(i % 30));
  auto pick = [&] { return vocabulary[random() % vocabulary.size()]; };
  struct Model {
    std::vector<std::pair<std::string, std::string>> lines;
    int32_t Find(const std::string& key) const {
      for (size_t i = 0; i < lines.size(); ++i)
        if (ZdEqualNoCase(lines[i].first, key)) return static_cast<int32_t>(i);
      return -1;
    }
  } model;
  ZdIniSection section("[Food Question1]");
  for (int round = 0; round < 1200; ++round) {
    switch (random() % 11) {
      case 8: case 9: case 10:
      case 0: case 1: case 2: {
        const std::string key = pick();
        const std::string value = std::to_string(round);
        section.AddLine(key.c_str(), value.c_str());
        model.lines.emplace_back(key, value);
        break;
      }
      case 3: {
        const std::string key = pick();
        const int32_t at = model.Find(key);
        EXPECT_EQ(section.RemoveLine(key.c_str()), at >= 0);
        if (at >= 0) model.lines.erase(model.lines.begin() + at);
        break;
      }
      case 4: {
        // With a value: the first line of the key goes only when its value matches.
        const std::string key = pick();
        const int32_t at = model.Find(key);
        const std::string value = at >= 0 && random() % 2 ? model.lines[static_cast<size_t>(at)].second : "no such";
        const bool goes = at >= 0 && model.lines[static_cast<size_t>(at)].second == value;
        EXPECT_EQ(section.RemoveLine(key.c_str(), value.c_str()), goes);
        if (goes) model.lines.erase(model.lines.begin() + at);
        break;
      }
      case 5: {
        std::vector<std::string> keys;
        for (int k = static_cast<int>(random() % 6); k > 0; --k) keys.push_back(pick());
        int32_t expected = 0;
        for (const std::string& key : keys) {
          const int32_t at = model.Find(key);
          if (at < 0) continue;
          model.lines.erase(model.lines.begin() + at);
          ++expected;
        }
        EXPECT_EQ(section.RemoveLines(keys), expected);
        break;
      }
      case 6: {
        const std::string key = pick();
        const std::string value = random() % 4 == 0 ? "" : std::to_string(round);
        section.SetString(key.c_str(), value.c_str());
        const int32_t at = model.Find(key);
        if (at >= 0 && value.empty()) model.lines.erase(model.lines.begin() + at);
        else if (at >= 0) model.lines[static_cast<size_t>(at)].second = value;
        else if (!value.empty()) model.lines.emplace_back(key, value);
        break;
      }
      case 7:
        if (!model.lines.empty()) {
          const size_t at = random() % model.lines.size();
          const std::string key = pick();
          section.GetLine(static_cast<int32_t>(at))->SetKey(key.c_str());
          model.lines[at].first = key;
        }
        break;
    }
    ASSERT_EQ(section.GetNumLines(), static_cast<int32_t>(model.lines.size())) << "round " << round;
    for (const std::string& key : vocabulary) ASSERT_EQ(section.FindKey(key.c_str()), model.Find(key)) << "round " << round << ", " << key;
    if (round % 500 == 0) {
      for (size_t i = 0; i < model.lines.size(); ++i) {
        ASSERT_EQ(section.GetLine(static_cast<int32_t>(i))->GetKey(), model.lines[i].first);
        ASSERT_EQ(section.GetLine(static_cast<int32_t>(i))->GetValue(), model.lines[i].second);
      }
    }
  }
  // Most of the run had the section above the size at which lookups use a table.
  EXPECT_GT(section.GetNumLines(), 40);
}

}  // namespace
