// Other questions copied into the results file, and the fixed serving-size option.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "TestSupport.h"
#include "ZdIniFile.h"
#include "ZdRaised.h"
#include "orvDataLine.h"
#include "orvOther.h"
#include "orvUtil.h"

namespace {

// Each Load writes a fresh test.qdd holding only [Other Question1] and the given body, so a test
// may load several questions in turn and any key the body leaves out is absent.
class OtherQuestionTest : public ::testing::Test {
protected:
  // Loads [Other Question1] holding the given key lines.
  TOtherQuestion Load(const std::string& body) {
    testsupport::WriteFile(dir_.file("test.qdd"), "[Other Question1]\n" + body);
    ZdIniFile qdd(dir_.file("test.qdd").c_str(), true, false, 0x301);
    // The question is returned by value after the ini file closes, so every value read back below
    // is one that LoadIni kept.
    TOtherQuestion question;
    question.LoadIni(qdd.GetSection("Other Question1"));
    return question;
  }

  testsupport::TempDir dir_;
};

// Only the word true switches output on, in any case and within quotes and spaces; "yes", "1" and
// an absent key all leave it off.
TEST_F(OtherQuestionTest, OnlyTheWordTrueSwitchesTheOutputOn) {
  struct Case {
    const char* line;
    bool output;
  };
  const Case cases[] = {
      {"Output=TRUE\n", true}, {"Output=\" true \"\n", true}, {"Output=yes\n", false},
      {"Output=1\n", false},   {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(Load(std::string("Length=2\n") + c.line).IsOutput(), c.output);
  }
}

// Format names are trimmed and matched in any case; BLANKS and an absent key both give
// orvMissingNone.
TEST_F(OtherQuestionTest, MissingFormatsAreNamedWithoutRegardToCase) {
  struct Case {
    const char* line;
    uint8_t format;
  };
  const Case cases[] = {
      {"Missing Format=MISSINGCHAR\n", orvMissingChar},
      {"Missing Format= zeroes\n", orvMissingZeroes},
      {"Missing Format=BLANKS\n", orvMissingNone},
      {"", orvMissingNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(Load(std::string("Length=2\n") + c.line).GetMissingFormat(), c.format);
  }
}

TEST_F(OtherQuestionTest, LoadsDescriptionAndColumns) {
  // The quotes and outer spaces of the description are dropped, so "  Clinic  " reads back as
  // "Clinic".
  const TOtherQuestion question = Load("Description=\"  Clinic  \"\nStart Column=10\nLength=3\nOutput=true\n");
  EXPECT_STREQ(question.GetDescription(), "Clinic");
  EXPECT_EQ(question.GetStartColumn(), 10);
  EXPECT_EQ(question.GetLength(), 3);
}

TEST_F(OtherQuestionTest, IncompleteQuestionsAreRefused) {
  struct Case {
    const char* body;
    const char* message;
  };
  // An empty Missing Format is refused rather than taken as blanks, and 40000 is refused as a
  // whole number outside the int16 range.
  const Case cases[] = {
      {"Start Column=1\nLength=2\nMissing Format=\n", "No missing format was given"},
      {"Start Column=1\n", "Length not given or is 0."},
      {"Start Column=1\nLength=0\n", "Length not given or is 0."},
      {"Start Column=1\nLength=40000\n", "Section [Other Question1], key \"Length\": \"40000\" is not a whole number from -32768 to 32767."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const ZdRaised e = RaisedBy([&] { Load(c.body); });
    EXPECT_TRUE(e.raised) << "no exception";
    EXPECT_EQ(e.message, c.message);
    // The exact call path shows that each refusal comes from LoadIni itself.
    EXPECT_EQ(e.callpath, "LoadIni() of TOtherQuestion");
  }
}

TEST_F(OtherQuestionTest, ResponsesAreTheRecordsColumnsUnchanged) {
  TLineFormat format;
  format.Set('E', 'M', 14, '1', '0', '0');
  TDataLine line(format);
  const TOtherQuestion question = Load("Start Column=10\nLength=3\n");
  struct Case {
    const char* record;
    const char* response;
  };
  const Case cases[] = {{"123456789abc45", "abc"}, {"123456789   45", "   "}, {"123456789M E45", "M E"}};
  for (const Case& c : cases) {
    line = c.record;
    // The response starts as "old", so each case shows that GetOtherResponses replaces its
    // contents rather than appending to them.
    ZdString response("old");
    question.GetOtherResponses(response, line);
    EXPECT_STREQ(response, c.response);
  }

  // A range past the end of the record is the record's error.
  const TOtherQuestion beyond = Load("Start Column=13\nLength=3\n");
  ZdString response;
  EXPECT_THROW(beyond.GetOtherResponses(response, line), ZdException);
  const TOtherQuestion huge = Load("Start Column=32000\nLength=1000\n");
  EXPECT_THROW(huge.GetOtherResponses(response, line), ZdException);
}

TEST(OptionsTest, AFixedSizeIsOnlyGivenWhenSwitchedOn) {
  TOptions options;
  // Fixed size starts off, and GetSize refuses until SetFixedSize switches it on; after that it
  // gives the stored 3.
  EXPECT_FALSE(options.IsFixedSize());
  const ZdRaised e = RaisedBy([&] { options.GetSize(); });
  EXPECT_TRUE(e.raised) << "no exception";
  EXPECT_EQ(e.message, "Invalid call to GetSize().  Use specified serving size.");
  EXPECT_EQ(e.callpath, "GetSize of TOptions");
  options.SetFixedSize(true, 3);
  EXPECT_EQ(options.GetSize(), 3);
}

}  // namespace
