/*
 * Tests a line format, loaded from the "[Line Format]" section of a QDD file or set directly, and
 * the data lines built on it. The data-line tests cover record length checks, response indexes
 * counted from the start code, numbers, substrings, missing and error tests, and mark boxes, all
 * over 1-based columns. FailureOf runs a body and keeps the raised exception's message, class name
 * and call path, together with which exception type it was and that type's data. Format and Line
 * build what most tests use: a 10-character record with start '0', missing 'M', error 'E', marked
 * '1' and unmarked '0'.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "QddTestFile.h"
#include "TestSupport.h"
#include "ZdConvert.h"
#include "ZdIniFile.h"
#include "ZdRaised.h"
#include "orvDataLine.h"
#include "orvUtil.h"

namespace {

// What a failure looked like: its parts, its kind and the application data it carried.
struct Failure : ZdRaised {
  // Stays "none" when the body raises nothing; otherwise the handler sets "quest", "ini" or "zd",
  // the literals the tests compare against.
  std::string kind = "none";
  std::string section;
  // -1 here and in column means the failure was not an orvQuestException.
  int32_t record = -1;
  int16_t column = -1;
};

template <class F>
Failure FailureOf(F&& body) {
  Failure f;
  // Assigning through a base reference copies only the ZdRaised part (message, class name, call
  // path), so the kind, section, record and column that the handler wrote into f survive the
  // assignment.
  ZdRaised& parts = f;
  parts = RaisedBy(std::forward<F>(body), [&f](const ZdException& e) {
    // The quest check runs before the INI check; any other ZdException counts as "zd".
    if (const auto* quest = dynamic_cast<const orvQuestException*>(&e)) {
      f.kind = "quest";
      f.record = quest->GetRecordNumber();
      f.column = quest->GetColumn();
    } else if (const auto* ini = dynamic_cast<const orvINIException*>(&e)) {
      f.kind = "ini";
      f.section = ini->GetSectionName();
    } else {
      f.kind = "zd";
    }
  });
  return f;
}

// Set takes its codes in another order (error, missing, length, marked, unmarked, start) than this
// helper's parameters.
TLineFormat Format(char start = '0', int16_t length = 10, char missing = 'M', char error = 'E') {
  TLineFormat format;
  format.Set(error, missing, length, '1', '0', start);
  return format;
}

// The text is assigned after construction, and its length is not judged here: the record length
// checks surface later, in GetLength and GetRespIndex.
TDataLine Line(const char* text, char start = '0', int16_t length = 10, char missing = 'M', char error = 'E') {
  TDataLine line(Format(start, length, missing, error));
  line = text;
  return line;
}

// A section giving only Length takes the default codes; the second load into the same object uses
// lower-case section and key names.
TEST(TLineFormatTest, ASectionWithOnlyALengthTakesTheDefaultCodes) {
  QddFile qdd("[Line Format]\r\nLength=10\r\n");
  TLineFormat format;
  format.LoadSection(qdd.get());
  EXPECT_EQ(10, format.GetRecordLength());
  EXPECT_EQ('0', format.GetStartCode());
  EXPECT_EQ('M', format.GetMissingCode());
  EXPECT_EQ('E', format.GetErrorCode());
  EXPECT_EQ('1', format.GetMarkedCode());
  EXPECT_EQ('0', format.GetUnmarkedCode());

  // The expectations below show 'b' stored as 'B', only the first character of "*x" kept, and an
  // empty Unmarked Code giving '\0'.
  QddFile codes("[line format]\r\nlength=80\r\nStart Code=b\r\nMissing Code=*x\r\nError Code=#\r\n"
                "Marked Code=X\r\nUnmarked Code=\r\n");
  format.LoadSection(codes.get());
  EXPECT_EQ(80, format.GetRecordLength());
  EXPECT_EQ('B', format.GetStartCode());
  EXPECT_EQ('*', format.GetMissingCode());
  EXPECT_EQ('#', format.GetErrorCode());
  EXPECT_EQ('X', format.GetMarkedCode());
  EXPECT_EQ('\0', format.GetUnmarkedCode());
}

TEST(TLineFormatTest, LoadSectionFailuresNameTheLineFormatSection) {
  const struct {
    const char* qdd;
    const char* message;
    const char* where;
  } cases[] = {
      {"[Questionnaire]\r\nName=x\r\n", "Section not found in QDD file.", "TDictionary"},
      {"[Line Format]\r\n[Age]\r\nColumn=1\r\n", "Section not found in QDD file.", "TDictionary"},
      {"[Line Format]\r\nStart Code=1\r\n",
       "Error in QDD file - number of characters is not set or is invalid.", "TDictionary"},
      {"[Line Format]\r\nLength=0\r\n", "Error in QDD file - number of characters is not set or is invalid.",
       "TDictionary"},
      {"[Line Format]\r\nLength=-5\r\n", "Error in QDD file - number of characters is not set or is invalid.",
       "TDictionary"},
      // 65546 would wrap to 10 in 16 bits.
      {"[Line Format]\r\nLength=65546\r\n",
       "Section [Line Format], key \"Length\": \"65546\" is not a whole number from -32768 to 32767.",
       "TDictionary"},
      {"[Line Format]\r\nLength=10\r\nStart Code=a\r\n",
       "Error:  Start, missing, and error codes are letters.  If start code is a letter, missing and error codes "
       "must be symbols.",
       "TLineFormat"},
      {"[Line Format]\r\nLength=10\r\nMissing Code=9\r\n", "Error:  Missing and error codes can not be digits.",
       "TLineFormat"},
  };
  // Every failing load must raise an INI exception naming the "Line Format" section, and must
  // leave the record length at 0.
  for (const auto& c : cases) {
    QddFile qdd(c.qdd);
    TLineFormat format;
    const Failure f = FailureOf([&] { format.LoadSection(qdd.get()); });
    EXPECT_EQ("ini", f.kind) << c.qdd;
    EXPECT_EQ(c.message, f.message) << c.qdd;
    EXPECT_EQ(c.where, f.className) << c.qdd;
    EXPECT_EQ("Line Format", f.section) << c.qdd;
    EXPECT_EQ(0, format.GetRecordLength()) << c.qdd;
  }
  // Length is valid here, but the default missing and error codes are letters alongside a letter
  // start code, so Set refuses them; the call path lists Set before its caller.
  QddFile ok("[Line Format]\r\nLength=10\r\nStart Code=a\r\n");
  const Failure f = FailureOf([&] { TLineFormat().LoadSection(ok.get()); });
  EXPECT_EQ("Set() of TLineFormat\r\nLoadSection() of TLineFormat", f.callpath);

  // A null section source raises a plain ZdException, not an INI one.
  const Failure null = FailureOf([] { TLineFormat().LoadSection(nullptr); });
  EXPECT_EQ("zd", null.kind);
  EXPECT_EQ("Invalid call to LoadSection", null.message);
}

TEST(TLineFormatTest, SetChecksItsRulesInOrderAndStoresNothingOnFailure) {
  const struct {
    char error, missing, marked, unmarked, start;
    const char* message;
  } cases[] = {
      // Equal marked and unmarked codes fail first, whatever else is wrong.
      {'5', '5', 'X', 'X', 'A', "Error:  Same code for Marked and Unmarked."},
      {'E', 'E', '1', '0', '0', "Error:  Same code for Error and Missing."},
      {'E', '9', '1', '0', '0', "Error:  Missing and error codes can not be digits."},
      {'3', 'M', '1', '0', '0', "Error:  Missing and error codes can not be digits."},
      {'#', 'M', '1', '0', 'C',
       "Error:  Start, missing, and error codes are letters.  If start code is a letter, missing and error codes "
       "must be symbols."},
      {'E', '*', '1', '0', 'c',
       "Error:  Start, missing, and error codes are letters.  If start code is a letter, missing and error codes "
       "must be symbols."},
      // No response could ever be valid for a start code that is neither digit nor letter.
      {'E', 'M', '1', '0', '#', "Error:  Start code must be a digit or a letter."},
      {'E', 'M', '1', '0', ' ', "Error:  Start code must be a digit or a letter."},
  };
  // After each refusal the format must still hold a fresh format's values: record length 0 and
  // start code ' '.
  for (const auto& c : cases) {
    TLineFormat format;
    const Failure f = FailureOf([&] { format.Set(c.error, c.missing, 20, c.marked, c.unmarked, c.start); });
    EXPECT_EQ("ini", f.kind) << c.message;
    EXPECT_EQ(c.message, f.message);
    EXPECT_EQ("TLineFormat", f.className);
    EXPECT_EQ(0, format.GetRecordLength());
    EXPECT_EQ(' ', format.GetStartCode());
  }
  TLineFormat format;
  // A lower-case letter start with symbol codes is accepted and kept as 'C'.
  format.Set('#', '*', 20, 'Y', 'N', 'c');
  EXPECT_EQ('C', format.GetStartCode());
  EXPECT_EQ(20, format.GetRecordLength());
}

TEST(TDataLineTest, ANewDataLineChecksTheFormatItCopies) {
  // A default TLineFormat has equal marked and unmarked codes, so the constructor's call to Set
  // refuses it.
  const Failure f = FailureOf([] { TDataLine line{TLineFormat()}; });
  EXPECT_EQ("Error:  Same code for Marked and Unmarked.", f.message);
  EXPECT_EQ("Set() of TLineFormat\r\nTDataLine(TLineFormat) of TDataLine", f.callpath);
}

// Trailing blanks past the 10 characters are accepted and counted in GetLength (13), while a tab
// or a digit after them fails with the full count (14), as does an empty record with 0.
TEST(TDataLineTest, TheRecordMustFitTheRecordLength) {
  const struct {
    const char* text;
    int16_t length;  // -1: fails with n characters
    int n;
  } cases[] = {
      {"1234567890", 10, 10}, {"123456789", -1, 9},     {"1234567890   ", 13, 13},
      {"12345678901", -1, 11}, {"1234567890 \t 7", -1, 14}, {"", -1, 0},
  };
  for (const auto& c : cases) {
    TDataLine line = Line(c.text);
    // The comparison sits inside the body, so when GetLength raises, no value is compared and only
    // the failure is checked.
    const Failure f = FailureOf([&] { EXPECT_EQ(c.length, line.GetLength()) << c.text; });
    if (c.length >= 0) {
      EXPECT_EQ("none", f.kind) << c.text;
      continue;
    }
    EXPECT_EQ("quest", f.kind) << c.text;
    EXPECT_EQ("Questionnaire Data and Data Dictionary are not compatible:\n\nRecords in the questionnaire data "
              "file have " + std::to_string(c.n) + " characters.  Quenda is expecting 10 characters. ",
              f.message);
    EXPECT_EQ("TDataLine", f.className);
    // A line read on its own has no record number, so record and column are both 0 here.
    EXPECT_EQ(0, f.record);
    EXPECT_EQ(0, f.column);
    EXPECT_EQ("GetLength of TDataLine", f.callpath);
  }
}

// Whether a record fits is found when it is assigned; a record length set afterwards is checked anew.
TEST(TDataLineTest, ARecordLengthChangedAfterTheAssignmentIsCheckedAnew) {
  // GetLength reports the text's 13 characters, not the record length of 10.
  TDataLine line = Line("1234567890   ");
  EXPECT_EQ(13, line.GetLength());
  EXPECT_EQ(9, line.GetRespIndex(9));
  // Raising the record length to 13 matches the text; 14 then fails because the text has only 13
  // characters.
  line.Set('E', 'M', 13, '1', '0', '0');
  EXPECT_EQ(13, line.GetLength());
  line.Set('E', 'M', 14, '1', '0', '0');
  const Failure f = FailureOf([&] { line.GetRespIndex(10); });
  EXPECT_EQ("Questionnaire Data and Data Dictionary are not compatible:\n\nRecords in the questionnaire data "
            "file have 13 characters.  Quenda is expecting 14 characters. ",
            f.message);
  // Shorter than the digits: the '0' in column 10 no longer lies past the record.
  line.Set('E', 'M', 9, '1', '0', '0');
  // With a record length of 9, the digit in column 10 lies past the record, so reading any column
  // fails.
  EXPECT_EQ("quest", FailureOf([&] { line.GetRespIndex(9); }).kind);
}

// -100 marks a case expected to raise. The start code is index 0, so with start 'A' the data 'c'
// gives 2 (A=0, B=1, C=2); missing gives -2 and error -3.
TEST(TDataLineTest, ResponseIndexesCountFromTheStartCode) {
  const struct {
    char start, missing, error;
    char data;
    int16_t index;  // -100: "Data code in this column is not valid."
  } cases[] = {
      {'1', 'M', 'E', '1', 0},    {'1', 'M', 'E', '9', 8},    {'1', 'M', 'E', '0', -100},
      {'1', 'M', 'E', 'M', -2},   {'1', 'M', 'E', 'E', -3},   {'1', 'M', 'E', 'm', -2},
      {'1', 'M', 'E', 'A', -100}, {'A', '*', '#', 'c', 2},    {'A', '*', '#', 'C', 2},
      {'C', '*', '#', 'B', -100}, {'C', '*', '#', '*', -2},   {'C', '*', '#', '#', -3},
      {'C', '*', '#', '3', -100}, {'0', 'm', 'e', 'm', -2},   {'0', 'm', 'e', 'e', -3},
      {'0', 'm', 'e', 'M', -100},
  };
  for (const auto& c : cases) {
    // The tested byte is text[4], which is column 5, the column passed to GetRespIndex.
    std::string text(10, '0');
    text[4] = c.data;
    TDataLine line = Line(text.c_str(), c.start, 10, c.missing, c.error);
    const Failure f = FailureOf([&] { EXPECT_EQ(c.index, line.GetRespIndex(5)) << c.start << c.data; });
    if (c.index != -100) {
      EXPECT_EQ("none", f.kind) << c.start << c.data;
      continue;
    }
    EXPECT_EQ("Data code in this column is not valid.", f.message) << c.start << c.data;
    EXPECT_EQ(5, f.column);
    EXPECT_EQ("GetRespIndex of TDataLine", f.callpath);
  }
}

// A record of exactly the record length and one with blanks past it are both read through the format's
// table of responses: every byte must mean the same in both, under each kind of format.
TEST(TDataLineTest, EveryByteReadsTheSameWhateverTheRecordLength) {
  const struct {
    char start, missing, error;
  } formats[] = {{'0', 'M', 'E'}, {'1', 'm', 'e'}, {'A', '*', '#'}, {'K', '.', '-'}, {'5', '\0', 'X'}};
  for (const auto& format : formats) {
    // Each byte 1 to 255 in column 5 must give the same index, message and missing-or-error flag
    // whether or not two blanks follow the record.
    for (int b = 1; b < 256; ++b) {
      std::string text(10, '0');
      text[4] = static_cast<char>(b);
      const TDataLine exact = Line(text.c_str(), format.start, 10, format.missing, format.error);
      const TDataLine padded = Line((text + "  ").c_str(), format.start, 10, format.missing, format.error);
      const auto read = [&](const TDataLine& line) {
        std::string outcome;
        // When GetRespIndex raises, outcome stays empty and only the message part differs from
        // case to case.
        const Failure f = FailureOf([&] { outcome = std::to_string(line.GetRespIndex(5)); });
        outcome += "/" + f.message + "/" + std::to_string(line.IsMissingOrError(5));
        return outcome;
      };
      EXPECT_EQ(read(padded), read(exact)) << format.start << " byte " << b;
    }
  }
}

TEST(TDataLineTest, ColumnsOutsideTheRecordAreInvalid) {
  TDataLine line = Line("0123456789");
  // Columns are 1-based, so 0, 11 and negative columns lie outside a 10-character record.
  for (int16_t column : {int16_t{0}, int16_t{11}, int16_t{-3}}) {
    const Failure f = FailureOf([&] { line.GetRespIndex(column); });
    EXPECT_EQ("quest", f.kind);
    EXPECT_EQ("Invalid Column", f.message);
    EXPECT_EQ(0, f.record);
    EXPECT_EQ(column, f.column);
  }
  // Columns 9 to 11 run past column 10; the failure reports the starting column 9.
  const Failure f = FailureOf([&] { line.GetLong(9, 3); });
  EXPECT_EQ("Invalid Column", f.message);
  EXPECT_EQ(9, f.column);
  EXPECT_EQ("GetLong of TDataLine", f.callpath);
}

// GetLong(5, 3) reads columns 5 to 7. In these cases the first non-digit decides the result: the
// missing code gives -2, the error code -3, and a blank or any other character -1. So "x0M" gives
// -1 although it holds an M.
TEST(TDataLineTest, NumbersAndTheCodesThatStandForThem) {
  const struct {
    const char* columns;
    int32_t value;
  } cases[] = {
      {"0M7", -2}, {"0E7", -3}, {"0 7", -1}, {"012", 12}, {"M0x", -2}, {"x0M", -1}, {"999", 999},
  };
  for (const auto& c : cases) {
    TDataLine line = Line((std::string("1234") + c.columns + "890").c_str());
    EXPECT_EQ(c.value, line.GetLong(5, 3)) << c.columns;
  }
  // Ten digits reach 2147483647, the largest 32-bit value; eleven nines exceed it and fail at the
  // starting column 1.
  TDataLine wide = Line("12147483647", '0', 11);
  EXPECT_EQ(2147483647, wide.GetLong(2, 10));
  TDataLine huge = Line("99999999999", '0', 11);
  const Failure f = FailureOf([&] { huge.GetLong(1, 11); });
  EXPECT_EQ("quest", f.kind);
  EXPECT_EQ("\"99999999999\" does not fit in a long", f.message);
  EXPECT_EQ(1, f.column);
}

TEST(TDataLineTest, SubstringsAndTheirChecks) {
  TDataLine line = Line("AB3M5E7890");
  // Both columns are inclusive, so 2 to 4 gives "B3M", and 10 to 10 gives the single last
  // character.
  EXPECT_STREQ("B3M", line.GetSubStr(2, 4));
  EXPECT_STREQ("0", line.GetSubStr(10, 10));
  const struct {
    int16_t start, end;
  } bad[] = {{0, 3}, {4, 3}, {9, 11}, {3, 0}};
  for (const auto& c : bad) {
    const Failure f = FailureOf([&] { line.GetSubStr(c.start, c.end); });
    EXPECT_EQ("zd", f.kind);
    EXPECT_EQ("Invalid columns specified in request for substring.  Start = " + std::to_string(c.start) +
                  "  End Column = " + std::to_string(c.end),
              f.message);
    EXPECT_EQ("TDataLine", f.className);
  }
}

TEST(TDataLineTest, CodeTestsOverColumns) {
  // Columns 1 to 10 read: 1, 2, M, 4, E, 6, x, 1, blank, 0.
  TDataLine line = Line("12M4E6x1 0");
  const struct {
    int16_t column, end;
    bool missing, error, digit;
  } cases[] = {
      {1, 2, false, false, true}, {1, 3, true, false, true},  {3, 0, true, false, true},
      {4, 6, false, true, true},  {6, 7, false, false, false}, {9, 9, false, false, false},
      {2, 5, true, true, true},
  };
  for (const auto& c : cases) {
    // As expected here, IsDigit holds over digits mixed with the missing or error code, but fails
    // on 'x' or a blank.
    EXPECT_EQ(c.missing, line.IsMissing(c.column, c.end)) << c.column << "-" << c.end;
    EXPECT_EQ(c.error, line.IsError(c.column, c.end)) << c.column << "-" << c.end;
    EXPECT_EQ(c.missing || c.error, line.IsMissingOrError(c.column, c.end)) << c.column << "-" << c.end;
    EXPECT_EQ(c.digit, line.IsDigit(c.column, c.end)) << c.column << "-" << c.end;
  }
  // Every character in columns 6 and 7 ("6x") must be among the allowed ones, so "x" alone fails
  // on the '6'.
  EXPECT_TRUE(line.IsValid("x6", 6, 7));
  EXPECT_FALSE(line.IsValid("x", 6, 7));
  // IsMissing compares exactly: a lower-case m is not the missing code M.
  EXPECT_FALSE(Line("1m34567890").IsMissing(2));
  // An end column past the record is refused with the substring message, the same check GetSubStr
  // makes.
  EXPECT_EQ("Invalid columns specified in request for substring.  Start = 10  End Column = 11",
            FailureOf([&] { line.IsMissing(10, 11); }).message);
}

TEST(TDataLineTest, MarkBoxes) {
  // Column 1 holds the marked code '1', column 2 the unmarked '0', and column 3 'x', which is
  // neither.
  TDataLine line = Line("10x1M00000");
  EXPECT_TRUE(line.IsMarked(1));
  EXPECT_FALSE(line.IsUnMarked(1));
  EXPECT_TRUE(line.IsUnMarked(2));
  EXPECT_FALSE(line.IsMarked(3));
  EXPECT_FALSE(line.IsUnMarked(3));
  for (int16_t column : {int16_t{0}, int16_t{11}}) {
    const Failure f = FailureOf([&] { line.IsMarked(column); });
    EXPECT_EQ("zd", f.kind);
    EXPECT_EQ("Column out of bounds", f.message);
    EXPECT_EQ("IsMarked() of TDataLine", f.callpath);
  }
}

// With a digit start, digits from the start code to 9 are valid; with a letter start, letters from
// it onward are valid in either case. The missing and error codes count only when withCodes is
// true.
TEST(TDataLineTest, ValidCharactersFollowTheStartCode) {
  const struct {
    char start;
    char c;
    bool withCodes;
    bool valid;
  } cases[] = {
      {'1', '0', false, false}, {'1', '1', false, true}, {'1', '9', false, true}, {'1', 'M', false, false},
      {'1', 'M', true, true},   {'1', 'E', true, true},  {'1', 'A', true, false}, {'C', 'b', false, false},
      {'C', 'c', false, true},  {'C', 'Z', false, true}, {'C', '5', false, false}, {'C', '\0', true, false},
  };
  for (const auto& c : cases) {
    // A digit start takes letter codes and a letter start takes symbol codes, since Set refuses
    // letter codes with a letter start.
    const char missing = ZdIsDigit(c.start) ? 'M' : '*';
    const char error = ZdIsDigit(c.start) ? 'E' : '#';
    TDataLine line = Line("0123456789", c.start, 10, missing, error);
    EXPECT_EQ(c.valid, line.IsValidChar(c.c, c.withCodes)) << c.start << " " << c.c;
  }
}

}  // namespace
