// Value formats: formatting and unformatting values, labels, and reading formats from dictionaries.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "TestSupport.h"
#include "ZdException.h"
#include "ZdFormat.h"
#include "ZdIniFile.h"
#include "ZdRaised.h"

namespace {

// The dictionary mixes CRLF and LF line ends and covers the loader's cases: a case-sensitivity
// section naming Answer, a quoted value list holding a comma, a range overlapped by a later single
// value, a format with no lines, and a format whose second value is not a number.
const char kDictionary[] =
    "[Format=Sex]\r\n"
    "1=Male\r\n"
    "2=Female\r\n"
    "[Format=Answer]\r\n"
    "Y=Yes\r\n"
    "N=No\r\n"
    "[FormatCaseSensitivity]\r\n"
    "Answer=false\r\n"
    "[Format=Groups]\n"
    "\"a,b\" = \" Both \"\n"
    "c-e=Middle\n"
    "c=Shadowed\n"
    "[Format=Empty]\n"
    "[Format=Broken]\n"
    "1=One\n"
    "x=Bad\n"
    "2=Two\n";

class ZdFormatTest : public ::testing::Test {
protected:
  void SetUp() override { testsupport::WriteFile(path_, kDictionary); }
  testsupport::TempDir dir_;
  // Declared after dir_, so the temporary directory already exists when path_ is built from it.
  std::string path_ = dir_.file("formats.dic");
};

TEST_F(ZdFormatTest, FormatsStoredValuesToLabels) {
  ZdFormat sex("Sex", path_.c_str(), 'I');
  EXPECT_STREQ(sex.GetName(), "Sex");
  EXPECT_EQ(sex.GetType(), 'I');
  EXPECT_TRUE(sex.GetCaseSensitive());
  ASSERT_EQ(sex.GetNumLines(), 2);
  EXPECT_STREQ(sex.GetLineValueString(1), "2");
  EXPECT_STREQ(sex.GetLineLabel(1), "Female");

  char buffer[32] = {};
  const int32_t two = 2;
  std::memcpy(buffer, &two, sizeof two);
  // The buffer starts as the raw bytes of the stored int 2; Format replaces them with the label
  // and returns the line index, here 1 for Female.
  EXPECT_EQ(sex.Format(buffer, sizeof buffer, false, true), 1);
  EXPECT_STREQ(buffer, "Female");

  char unchanged[32] = {};
  const int32_t three = 3;
  std::memcpy(unchanged, &three, sizeof three);
  char before[32];
  std::memcpy(before, unchanged, sizeof before);
  // A stored value with no line returns -1 and leaves all 32 bytes exactly as they were.
  EXPECT_EQ(sex.Format(unchanged, sizeof unchanged, false, true), -1);
  EXPECT_EQ(std::memcmp(unchanged, before, sizeof before), 0);

  char text[32] = " 1";
  EXPECT_EQ(sex.Format(text, sizeof text, true, true), 0);
  EXPECT_STREQ(text, "Male");
  char blankLed[32] = " 1";
  EXPECT_EQ(sex.Format(blankLed, sizeof blankLed, true, false), -1);

  int32_t value = 0;
  EXPECT_TRUE(sex.UnFormat("Male", &value));
  EXPECT_EQ(value, 1);
  EXPECT_FALSE(sex.UnFormat("male", &value));  // case sensitive
  EXPECT_FALSE(sex.UnFormat(nullptr, &value));
  EXPECT_EQ(sex.GetIndexFromLabel("Female"), 1);
  EXPECT_EQ(sex.GetIndexFromLabel("FEMALE"), -1);
}

TEST_F(ZdFormatTest, LabelsNeverOverrunTheBuffer) {
  ZdFormat sex("Sex", path_.c_str(), 'I');
  char small[5] = {};
  const int32_t two = 2;
  std::memcpy(small, &two, sizeof two);
  // Five bytes leave room for four characters and the terminator, so "Female" is cut to "Fema"
  // while the index is still returned.
  EXPECT_EQ(sex.Format(small, sizeof small, false, true), 1);
  EXPECT_STREQ(small, "Fema");
  // A null buffer and a zero size both raise the same error.
  EXPECT_EQ(ErrorOf([&] { sex.Format(nullptr, 10, false, true); }), "Null buffer");
  EXPECT_EQ(ErrorOf([&] { sex.Format(small, 0, false, true); }), "Null buffer");
}

TEST_F(ZdFormatTest, CaseInsensitiveTextFormats) {
  ZdFormat answer("Answer", path_.c_str(), 'A');
  EXPECT_FALSE(answer.GetCaseSensitive());
  char buffer[16] = "y";
  EXPECT_EQ(answer.Format(buffer, sizeof buffer, true, true), 0);
  EXPECT_STREQ(buffer, "Yes");
  EXPECT_EQ(answer.GetIndexFromLabel("NO"), 1);
  // Sized as the largest text value plus its terminator, since UnFormat writes the stored value
  // "N" here.
  char value[ZdFormatRange::kMaxText + 1] = {};
  EXPECT_TRUE(answer.UnFormat("no", value));
  EXPECT_STREQ(value, "N");
}

TEST_F(ZdFormatTest, DictionaryTextRules) {
  // Keys keep their quotes, labels lose one pair and their edge blanks; duplicate value lists give a line each.
  ZdFormat groups("Groups", path_.c_str(), 'A');
  // The range c-e and the later single c each keep their own line, giving three lines.
  ASSERT_EQ(groups.GetNumLines(), 3);
  EXPECT_STREQ(groups.GetLineValueString(0), "\"a,b\"");
  EXPECT_STREQ(groups.GetLineLabel(0), " Both ");
  char buffer[16] = "a,b";
  EXPECT_EQ(groups.Format(buffer, sizeof buffer, true, true), 0);
  char middle[16] = "c";
  EXPECT_EQ(groups.Format(middle, sizeof middle, true, true), 1);  // the first covering line wins
  EXPECT_STREQ(middle, "Middle");

  ZdFormat empty("Empty", path_.c_str(), 'I');
  EXPECT_EQ(empty.GetNumLines(), 0);
  ZdFormat absent("Absent", path_.c_str(), 'I');
  EXPECT_EQ(absent.GetNumLines(), 0);
  // Loading formats, present or absent, leaves the dictionary byte for byte unchanged.
  EXPECT_EQ(testsupport::ReadFile(path_), kDictionary);  // never written back

  // A missing dictionary holds no format and is not created by the lookup.
  const std::string missing = dir_.file("missing.dic");
  ZdFormat nowhere("Sex", missing.c_str(), 'I');
  EXPECT_EQ(nowhere.GetNumLines(), 0);
  EXPECT_FALSE(std::filesystem::exists(missing));

  // A bad value list fails the load with the line's error; the lines before it stay.
  ZdFormat broken;
  // LoadFormat keeps "1=One", then raises the long-conversion error at "x", so "2=Two" is never
  // reached and one line remains.
  EXPECT_EQ(ErrorOf([&] { broken.LoadFormat(path_.c_str(), "Broken", 'I'); }), "\"x\" is not a valid long");
  EXPECT_EQ(broken.GetNumLines(), 1);
}

TEST_F(ZdFormatTest, ReadTakesNameLinesAndCaseFromSections) {
  // The header ends in two closing brackets; Read drops only one of them from the name.
  ZdIniSection section("[Format=Colour]]");
  section.AddLine("1", "Red");
  section.AddLine("1", "Crimson");
  section.AddLine("2-3", "Blue");
  ZdIniSection cases("[FormatCaseSensitivity]");
  // The key is lower-case "colour" with the value "no", yet it still turns case sensitivity off
  // for Colour.
  cases.AddLine("colour", "no");

  ZdFormat colour("Sex", path_.c_str(), 'I');
  // Read replaces the name, type and lines the constructor loaded from the dictionary.
  colour.Read(section, 'S', &cases);
  EXPECT_STREQ(colour.GetName(), "Colour]");  // one trailing bracket goes with the header
  EXPECT_EQ(colour.GetType(), 'S');
  ASSERT_EQ(colour.GetNumLines(), 3);
  EXPECT_STREQ(colour.GetLineLabel(1), "Crimson");

  ZdIniSection plain("[Format=Colour]");
  plain.AddLine("1", "Red");
  colour.Read(plain, 'I', &cases);
  EXPECT_STREQ(colour.GetName(), "Colour");
  EXPECT_FALSE(colour.GetCaseSensitive());  // key names ignore case
  // Without a sensitivity section, Read sets the format back to case sensitive.
  colour.Read(plain, 'I', nullptr);
  EXPECT_TRUE(colour.GetCaseSensitive());
  EXPECT_EQ(colour.GetNumLines(), 1);
}

TEST(ZdFormatLinesTest, NamesHeadersAndLines) {
  ZdFormat format;
  EXPECT_STREQ(format.GetName(), "");
  EXPECT_EQ(format.GetType(), 'I');
  EXPECT_TRUE(format.GetCaseSensitive());
  struct Case {
    const char* given;
    const char* stored;
  } names[] = {{"Sex", "Sex"}, {"Sex]", "Sex"}, {"Sex]]", "Sex]"}, {"]", ""}, {nullptr, ""}};
  for (const Case& c : names) {
    format.SetName(c.given);
    EXPECT_STREQ(format.GetName(), c.stored);
  }
  format.SetName("Age");
  EXPECT_STREQ(format.CreateFormatHeader().GetCString(), "Format=Age");

  format.AddLine("2", "two");
  // An index of -1 or no index appends, 0 inserts at the front, and an index equal to the count
  // appends. So the order ends as one, two, three, four.
  format.AddLine("3", "three", -1);
  format.AddLine("1", "one", 0);
  format.AddLine("4", "four", 3);
  ASSERT_EQ(format.GetNumLines(), 4);
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(format.GetIndexFromLabel(format.GetLineLabel(i)), i);
  EXPECT_STREQ(format.GetLineLabel(0), "one");
  EXPECT_STREQ(format.GetLineLabel(3), "four");
  EXPECT_EQ(format.GetLine(2)->GetType(), 'I');
  // Index 9 is rejected with the range of the four existing lines.
  EXPECT_EQ(ErrorOf([&] { format.AddLine("5", "five", 9); }), "Index 9 out of range; array is from 0 to 3");
  EXPECT_EQ(ErrorOf([&] { format.GetLineLabel(4); }), "Index 4 out of range; array is from 0 to 3");
  // The value "x" raises before any line is added, so the count stays four.
  EXPECT_EQ(ErrorOf([&] { format.AddLine("x", "bad"); }), "\"x\" is not a valid long");
  EXPECT_EQ(format.GetNumLines(), 4);

  // The copy, the assignment and the Clone are checked after the source is destroyed. Each must
  // therefore keep its name and lines without the original.
  auto original = std::make_unique<ZdFormat>(format);
  ZdFormat assigned;
  assigned = *original;
  std::unique_ptr<ZdFormat> clone(original->Clone());
  original.reset();
  for (const ZdFormat* f : {&assigned, clone.get()}) {
    EXPECT_STREQ(f->GetName(), "Age");
    ASSERT_EQ(f->GetNumLines(), 4);
    EXPECT_STREQ(f->GetLineLabel(2), "three");
  }
  // Self-assignment keeps all four lines.
  assigned = assigned;
  EXPECT_EQ(assigned.GetNumLines(), 4);
  // Only format is emptied; the copies made earlier are unaffected.
  format.DeleteAllLines();
  EXPECT_EQ(format.GetNumLines(), 0);
}

}  // namespace
