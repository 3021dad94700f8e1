// The general formats: the codes of [Line Format] as the dialog shows and writes them, its key filters,
// the range of response codes a start code leaves, and the checks of OK.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SectionDiff.h"
#include "ZdIniFile.h"
#include "opGenFormat.h"
#include "orvDataLine.h"

namespace {

using Lines = std::vector<std::string>;

// Each start code fixes a range that ends at the last digit or the last letter of its case. For
// example, 'B' runs to 'Z', which is 25 codes.
TEST(opGenFormatTest, AStartCodeLeavesItsRangeOfResponseCodes) {
  // The expected count is last minus start plus one. For example, '0' to '9' gives 10 codes and
  // 'Z' to 'Z' gives 1.
  struct Case {
    char start;
    char last;
    int32_t allowed;
  } const cases[] = {
      {'0', '9', 10}, {'1', '9', 9}, {'9', '9', 1}, {'A', 'Z', 26}, {'a', 'z', 26}, {'B', 'Z', 25}, {'Z', 'Z', 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.last, opLastCode(c.start)) << c.start;
    EXPECT_EQ(c.allowed, opAllowedCodes(c.start)) << c.start;
    // A format may hold exactly as many codes as the range has.
    EXPECT_TRUE(opCanAddCode(c.start, c.allowed - 1)) << c.start;
    // A count equal to the range is full, so the next code is refused. For example, start '1'
    // refuses a tenth code once nine are in use.
    EXPECT_FALSE(opCanAddCode(c.start, c.allowed)) << c.start;
  }
  // A start that is neither digit nor letter allows no code, even when no codes are in use yet.
  EXPECT_FALSE(opCanAddCode('#', 0)) << "a start code that is neither digit nor letter opens no codes";
  // A one-character start code gives back its own character, so only the empty one is mapped.
  EXPECT_EQ('0', opStartCharOf("")) << "an empty start code is the analysis's default";
  EXPECT_EQ('a', opStartCharOf("a"));

  // The refusal text names the start code and spells out its range, here 0-9, along with missing
  // and error.
  const opRefusal refusal = opCanNotAddCode('0');
  EXPECT_EQ("Error: Can Not Add a Response Code", std::string(refusal.caption));
  EXPECT_EQ("The maximum number of codes are in use.\nStart Code = 0.  Therefore, the responses to this question must "
            "be coded as 0-9, missing, or error.\n\nThe Start Code, Missing Code, and Error Code are used for all "
            "Formatted Questions are set in General Formats.",
            std::string(refusal.text));
}

// Missing and error keys take letters, the listed punctuation, blank and backspace, but no digit.
// Start code keys take only letters, digits and backspace.
TEST(opGenFormatTest, KeyFiltersOfTheCodeFields) {
  for (char key : std::string("aZ?!@#$%^&*+_=-><,. \b"))
    EXPECT_TRUE(opValidMissingErrorKey(key)) << key;
  for (char key : std::string("07/;:'\"(){}|~"))
    EXPECT_FALSE(opValidMissingErrorKey(key)) << key;
  for (char key : std::string("b0Z9\b"))
    EXPECT_TRUE(opValidStartCodeKey(key)) << key;
  for (char key : std::string("#. -?"))
    EXPECT_FALSE(opValidStartCodeKey(key)) << key;
  // Each message begins with the key that was refused.
  EXPECT_EQ("7 is not a valid code for missing or error.\nLetters, punctuation marks, and blank are valid.",
            std::string(opInvalidMissingErrorKeyText('7')));
  EXPECT_EQ("# is not a valid Start Code.\nStart Code must be a letter or a digit.",
            std::string(opInvalidStartCodeKeyText('#')));
}

TEST(opGenFormatTest, CodesAreReadWithTheAnalysisDefaultsAndWrittenInOrder) {
  // The dictionary's [Line Format] holds only Length, so all five codes come back as the analysis
  // defaults.
  TestDictionary dictionary("[Questionnaire]\nNumber of Food Questions=0\n[Line Format]\nLength=20\n");
  TGenFormatCodes codes = opReadGenFormats(dictionary.qdd());
  EXPECT_EQ("0", std::string(codes.start));
  EXPECT_EQ("M", std::string(codes.missing));
  EXPECT_EQ("E", std::string(codes.error));
  EXPECT_EQ("1", std::string(codes.filled));
  EXPECT_EQ("0", std::string(codes.blank));

  codes.start = "A";
  codes.missing = ".";
  codes.error = "*";
  codes.filled = "X";
  codes.blank = "";  // removes the key: the analysis reads "0"
  // New keys follow the existing Length key in the order Missing, Error, Marked, Start. The empty
  // blank code writes no Unmarked Code key at all.
  opWriteGenFormats(dictionary.qdd(), codes);
  EXPECT_EQ((Lines{"Length=20", "Missing Code=.", "Error Code=*", "Marked Code=X", "Start Code=A"}),
            SectionLines(dictionary.qdd(), "Line Format"));
  // Writing the file and reading it back lets TLineFormat read the saved dictionary as the
  // analysis would.
  dictionary.WriteAndReopen();
  TLineFormat format;
  format.LoadSection(dictionary.get());
  EXPECT_EQ('A', format.GetStartCode());
  EXPECT_EQ('.', format.GetMissingCode());
  // Unmarked Code was not written, so the reader falls back to '0'.
  EXPECT_EQ('0', format.GetUnmarkedCode());

  // Keys already there keep their place and take the new values.
  TestDictionary coded("[Line Format]\nStart Code=1\nLength=20\nUnmarked Code=0\n");
  // The braces give the codes in the order start, missing, error, filled, blank.
  opWriteGenFormats(coded.qdd(), TGenFormatCodes{"0", "M", "E", "1", "2"});
  // Start Code and Unmarked Code are updated where they stand. The three absent keys are appended
  // in the same order as in the first write.
  EXPECT_EQ((Lines{"Start Code=0", "Length=20", "Unmarked Code=2", "Missing Code=M", "Error Code=E", "Marked Code=1"}),
            SectionLines(coded.qdd(), "Line Format"));
}

// Three frequency formats of 6, 9 and 12 codes.
const char kThreeFormats[] =
    "[Questionnaire]\nNumber of Frequency Formats=3\n[Line Format]\nLength=20\n"
    "[Frequency Format1]\nDescription=Six\nNumber of Codes=6\n"
    "[Frequency Format2]\nDescription=Nine\nNumber of Codes=9\n"
    "[Frequency Format3]\nDescription=Twelve\nNumber of Codes=12\n";

TEST(opGenFormatTest, TheStartCodeMustLeaveRoomForEveryFrequencyFormat) {
  TestDictionary dictionary(kThreeFormats);
  // The required count is the largest Number of Codes among the frequency formats, here the 12 of
  // the third.
  EXPECT_EQ(12, opRequiredCodes(dictionary.qdd()));
  opRefusal refusal;
  // Start '1' allows only 9 codes, fewer than 12, so the check fails and fills the refusal.
  EXPECT_FALSE(opVerifyNumCodes(dictionary.qdd(), '1', refusal));
  EXPECT_EQ("Error:  Start Code Incompatible with Existing Frequency Formats", std::string(refusal.caption));
  EXPECT_EQ("Based on frequency formats defined in this dictionary, 12 codes are required.  The start code that you "
            "have specified only allows for 9 valid codes:  1-9",
            std::string(refusal.text));
  // Either letter case allows 26 codes, enough for 12.
  EXPECT_TRUE(opVerifyNumCodes(dictionary.qdd(), 'a', refusal));
  EXPECT_TRUE(opVerifyNumCodes(dictionary.qdd(), 'A', refusal));
  // Start '0' allows 10 codes, still short of 12.
  EXPECT_FALSE(opVerifyNumCodes(dictionary.qdd(), '0', refusal));
  // An empty start code is checked as the "0" the analysis reads.
  EXPECT_FALSE(opVerifyGenFormats(dictionary.qdd(), TGenFormatCodes{"", ".", "*", "1", "0"}, refusal));
  // The message quotes the count and range of the '0' the empty start code is read as.
  EXPECT_NE(std::string::npos, std::string(refusal.text).find("allows for 10 valid codes:  0-9"));

  TestDictionary none("[Questionnaire]\nNumber of Food Questions=0\n[Line Format]\nLength=20\n");
  // With no frequency formats none are required, so even '9', with a single code, passes.
  EXPECT_EQ(0, opRequiredCodes(none.qdd()));
  EXPECT_TRUE(opVerifyNumCodes(none.qdd(), '9', refusal));
}

TEST(opGenFormatTest, OkRefusesWhatTheAnalysisCouldNotRead) {
  TestDictionary dictionary(kThreeFormats);
  // A case whose codes leave missing and error empty is read with the defaults M and E, which are
  // letters.
  struct Case {
    const char* label;
    TGenFormatCodes codes;
    const char* refusal;  // null: accepted
  } const cases[] = {
      {"letters with a letter start", {"a", "M", "*", "1", "0"},
       "Start Code is a letter.  Therefore, the Missing and Error codes can not be letters."},
      {"a letter error code", {"a", ".", "e", "1", "0"},
       "Start Code is a letter.  Therefore, the Missing and Error codes can not be letters."},
      {"symbols with a letter start", {"a", ".", "*", "1", "0"}, nullptr},
      {"the defaults with a letter start", {"A", "", "", "1", "0"},
       "Error:  Start, missing, and error codes are letters.  If start code is a letter, missing and error codes "
       "must be symbols."},
      {"filled in as left blank", {"a", ".", "*", "1", "1"}, "Error:  Same code for Marked and Unmarked."},
      {"an empty blank code is read as 0", {"a", ".", "*", "0", ""}, "Error:  Same code for Marked and Unmarked."},
      {"error as missing", {"a", ".", ".", "1", "0"}, "Error:  Same code for Error and Missing."},
      {"a pasted digit", {"a", "7", "*", "1", "0"}, "Error:  Missing and error codes can not be digits."},
      {"a pasted symbol as start", {"#", ".", "*", "1", "0"}, "Error:  Start code must be a digit or a letter."},
      {"a blank missing code", {"a", " ", "*", "Y", "N"}, nullptr},
  };
  for (const Case& c : cases) {
    opRefusal refusal;
    // Every case checks the same dictionary, whose 12 required codes any letter start satisfies.
    const bool accepted = opVerifyGenFormats(dictionary.qdd(), c.codes, refusal);
    if (!c.refusal) {
      // An unexpected refusal prints its text to show which rule fired.
      EXPECT_TRUE(accepted) << c.label << ": " << refusal.text.GetCString();
      continue;
    }
    EXPECT_FALSE(accepted) << c.label;
    // All of these refusals share the caption "Error", unlike the frequency-format refusal.
    EXPECT_EQ("Error", std::string(refusal.caption)) << c.label;
    EXPECT_EQ(c.refusal, std::string(refusal.text)) << c.label;
  }
  // The dictionary is compared with its starting text afterwards, so any write by the checks would
  // show here.
  EXPECT_EQ(Lines{}, dictionary.Diff()) << "checks change nothing";
}

}  // namespace
