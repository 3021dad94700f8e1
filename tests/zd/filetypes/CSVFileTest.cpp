// CSV files: guessing a structure from the first rows, counting and walking records, navigation in both
// directions, typed access to values, writing lines, the write operations, locks and refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <typeinfo>
#include <utility>
#include <vector>

#include "CSVFile.h"
#include "CSVLineCount.h"
#include "TestSupport.h"
#include "ZdBlob.h"
#include "ZdDate.h"
#include "ZdException.h"
#include "ZdFileType.h"
#include "ZdIO.h"
#include "ZdIniFile.h"
#include "ZdKillAtWrite.h"
#include "ZdFileTypeSupport.h"
#include "ZdLibrary.h"
#include "ZdRaised.h"
#include "ZdTransaction.h"
#include "ZdTwoProcesses.h"
#include "ZdWriterPacing.h"

namespace {

// One field of a structure file written by a test.
struct FieldSpec {
  const char* name;
  char type;
  int length;
  int whichToken = -1;  // -1: no key
};

// Builds the text of a structure file: a [FileInfo] section, then one [FieldN] section per field
// numbered from 1, with CR LF line ends. ByteOffset is the running sum of the lengths before the
// field, so fields of lengths 10 and 30 get offsets 0 and 10. WhichToken is written only when the
// spec gives one, so the default -1 leaves the key out.
std::string Structure(const std::vector<FieldSpec>& fields) {
  std::string text = "[FileInfo]\r\nTitle=Test\r\n\r\n";
  int offset = 0;
  for (size_t i = 0; i < fields.size(); ++i) {
    text += "[Field" + std::to_string(i + 1) + "]\r\nFieldName=" + fields[i].name + "\r\nType=" + fields[i].type +
            "\r\nLength=" + std::to_string(fields[i].length) + "\r\nByteOffset=" + std::to_string(offset) + "\r\n";
    if (fields[i].whichToken >= 0) text += "WhichToken=" + std::to_string(fields[i].whichToken) + "\r\n";
    text += "\r\n";
    offset += fields[i].length;
  }
  return text;
}

// Reads field n as text without trimming. The 70000-byte buffer is larger than the 65535 bytes a
// whole record may hold, so no field is cut to fit the buffer.
std::string Alpha(const ZdFileRecord& record, int16_t n) {
  char text[70000];
  record.GetAlpha(n, text, sizeof text, false);
  return text;
}

class CSVFileTest : public ::testing::Test {
protected:
  // Runs the library start-up before every test, ahead of any CSVFile the test builds.
  void SetUp() override { ZdLibraryStartup(); }

  // Each test writes into its own temporary directory. Writing a name again replaces the file,
  // which lets the loops below reuse data.csv and data.zds case after case.
  std::string Write(const std::string& name, const std::string& content) {
    const std::string path = dir.file(name);
    testsupport::WriteFile(path, content);
    return path;
  }

  // A file opened by guessing its structure.
  std::unique_ptr<CSVFile> Guess(const std::string& content, bool header = true, int32_t flags = ZDIO_OPEN_READ) {
    // Comma as delimiter and double quote as quote character, the pair every helper here uses;
    // other pairs are built by hand further down.
    auto file = std::make_unique<CSVFile>(',', '"', nullptr, nullptr);
    // The data is always written as data.csv, so each call replaces the bytes of the one before. A
    // refusal from GuessOpen reaches the caller as an exception, not a flag.
    file->GuessOpen(Write("data.csv", content).c_str(), flags, header);
    return file;
  }

  // A file opened with a structure file beside it (line 1 is record 1).
  std::unique_ptr<CSVFile> WithStructure(const std::string& content, const std::vector<FieldSpec>& fields,
                                         int32_t flags = ZDIO_OPEN_READ | ZDIO_OPEN_WRITE) {
    // The structure is written under the same base name as the data, and before the data and the
    // Open, so both are in place when the file opens.
    Write("data.zds", Structure(fields));
    auto file = std::make_unique<CSVFile>(',', '"', nullptr, nullptr);
    file->Open(Write("data.csv", content).c_str(), flags, nullptr, nullptr, nullptr);
    return file;
  }

  // Moves the file's current record to the given number before reading, so each call also changes
  // where NextRecord and PreviousRecord go on from. A read that fails leaves its exception to the
  // caller.
  std::string Field(CSVFile& file, int32_t record, int16_t n) {
    file.GotoRecord(record, nullptr);
    return Alpha(*file.GetCurrentRecord(), n);
  }

  // Reads the data file's raw bytes, so expectations can compare line ends (LF against CR LF) and
  // quoting exactly.
  std::string Bytes() { return testsupport::ReadFile(dir.file("data.csv")); }

  testsupport::TempDir dir;
};

// ----------------------------------------------------------------------------------------- guessing

TEST_F(CSVFileTest, GuessesNamesTypesAndLengthsOfAFoodsLikeFile) {
  // Worked type guesses from the two rows: "-12" and "7" make Code a number, but "1-2" makes Dash
  // text. The quoted "123" and "45" still count as numbers, while "1e5" makes Exp text, and " 5"
  // with its leading blank makes Blank text. A number column gets length 30 and a text column 256.
  auto file = Guess(
      "Id,\"Food name\",Energy,Protein,Code,Note,Neg,Dash,QuotedNum,Exp,Blank\r\n"
      "1,\"Apple, raw\",52,0.26,-12,x,-1.5,1-2,\"123\",1e5, 5\r\n"
      "2,\"Bread\",265,9.0,7,,-0.5,3,\"45\",2,6\r\n");
  struct Expected {
    const char* name;
    char type;
    int length;
  };
  const Expected expected[] = {
      {"Id", 'N', 30},     {"Food name", 'A', 256}, {"Energy", 'N', 30},    {"Protein", 'N', 30},
      {"Code", 'N', 30},   {"Note", 'A', 256},      {"Neg", 'N', 30},       {"Dash", 'A', 256},
      {"QuotedNum", 'N', 30}, {"Exp", 'A', 256},    {"Blank", 'A', 256},
  };
  // All eleven header names become fields, in header order, with the quotes around "Food name"
  // removed.
  ASSERT_EQ(file->GetNumberOfFields(), 11);
  // After GuessOpen the current record already holds record 1, the first row after the header,
  // which is why Apple is read below without a GotoRecord.
  ZdFileRecord& record = *file->GetCurrentRecord();
  for (int16_t i = 0; i < 11; ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_STREQ(record.GetField(i), expected[i].name);
    EXPECT_EQ(file->GetFieldNumber(expected[i].name), i);
    EXPECT_EQ(file->FieldGetInfo(i)->GetType(), expected[i].type);
    EXPECT_EQ(file->FieldGetInfo(i)->GetLength(), expected[i].length);
  }
  // The header row is not counted: three lines give two records.
  EXPECT_EQ(file->GetNumRecords(), 2);
  EXPECT_EQ(Alpha(record, 1), "Apple, raw");
  EXPECT_EQ(record.GetShort(4), -12);
  EXPECT_DOUBLE_EQ(record.GetNumber(3), 0.26);
  EXPECT_EQ(Alpha(record, 10), "5");  // data values lose their leading blanks
}

TEST_F(CSVFileTest, OnlyTheFirstFiftyLinesDecideTheTypes) {
  for (int letterLine : {50, 51}) {
    SCOPED_TRACE(letterLine);
    std::string content = "a,b\n";
    for (int line = 2; line <= 60; ++line) content += (line == letterLine ? "x" : std::to_string(line)) + ",1\n";
    auto file = Guess(content);
    EXPECT_EQ(file->FieldGetInfo(0)->GetType(), letterLine <= 50 ? 'A' : 'N');
    EXPECT_EQ(file->GetNumRecords(), 59);
  }
}

TEST_F(CSVFileTest, WithoutHeaderFieldsAreNumberedAndRowOneTakesPart) {
  // Without a header the first line is record 1 and takes part in the guess: "abc" alone makes
  // field 1 text, while "1" and "3" leave field 2 a number.
  auto file = Guess("abc,1\n2,3\n", false);
  EXPECT_STREQ(file->FieldGetInfo(0)->GetName(), "Field 1");
  EXPECT_STREQ(file->FieldGetInfo(1)->GetName(), "Field 2");
  EXPECT_EQ(file->FieldGetInfo(0)->GetType(), 'A');
  EXPECT_EQ(file->FieldGetInfo(1)->GetType(), 'N');
  EXPECT_EQ(file->GetNumRecords(), 2);
  EXPECT_EQ(Field(*file, 1, 0), "abc");
  EXPECT_EQ(Field(*file, 2, 1), "3");
}

TEST_F(CSVFileTest, HeaderLineEndingsAndBlanks) {
  struct Case {
    const char* content;
    std::vector<std::string> names;
    std::vector<std::string> firstRow;
  };
  const Case cases[] = {
      // A delimiter before the line end gives one more field with an empty name, whatever the line end.
      {"a,b,\r\n1,2,\r\n3,4,\r\n", {"a", "b", ""}, {"1", "2", ""}},
      {"a,b,\n1,2,\n3,4,\n", {"a", "b", ""}, {"1", "2", ""}},
      // Names keep their blanks; values lose the blanks in front.
      {"a, b\n1, 2\n", {"a", " b"}, {"1", "2"}},
      // The byte-order mark a spreadsheet puts in front of a "CSV UTF-8" file is no part of the first name,
      // quoted or not.
      {"\xEF\xBB\xBF" "Food ID,b\n1,2\n", {"Food ID", "b"}, {"1", "2"}},
      {"\xEF\xBB\xBF\"Food ID\",b\n1,2\n", {"Food ID", "b"}, {"1", "2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    auto file = Guess(c.content);
    ASSERT_EQ(file->GetNumberOfFields(), static_cast<int16_t>(c.names.size()));
    for (size_t i = 0; i < c.names.size(); ++i) {
      // Names are compared as whole strings, so an empty third name and a name that starts with a
      // blank are both checked exactly.
      EXPECT_EQ(file->FieldGetInfo(static_cast<int32_t>(i))->GetName(), c.names[i]);
      EXPECT_EQ(Field(*file, 1, static_cast<int16_t>(i)), c.firstRow[i]);
    }
  }
  // Names are matched with their blanks: " b" from the header "a, b" is field 1, and "b" is not
  // found at all.
  auto file = Guess("a, b\n1, 2\n");
  EXPECT_EQ(file->GetFieldNumber(" b"), 1);
  EXPECT_THROW(file->GetFieldNumber("b"), ZdFieldNotFoundException);
}

TEST_F(CSVFileTest, ALongHeaderNameKeeps254CharactersAndTheNextNameStaysInPlace) {
  // The 300-character first name is cut to 254 characters. Reading of the header goes on after the
  // rest of it, so "b" is still the second name and the row values stay lined up.
  auto file = Guess(std::string(300, 'x') + ",b\n1,2\n");
  ASSERT_EQ(file->GetNumberOfFields(), 2);
  EXPECT_EQ(file->FieldGetInfo(0)->GetName(), std::string(254, 'x'));
  EXPECT_STREQ(file->FieldGetInfo(1)->GetName(), "b");
  EXPECT_EQ(Field(*file, 1, 1), "2");
}

TEST_F(CSVFileTest, GuessingRefusesRowsThatDoNotFitTheHeader) {
  // Guessing counts the header as row 1, so the first data line is row 2 in these messages.
  const std::string path = dir.file("data.csv");
  struct Case {
    std::string content;
    std::string message;
  };
  const Case cases[] = {
      {"a,b,c\n1,2\n", "Row 2 does not have enough fields in file '" + path + "'"},
      {"a,b,c\n1,2,3,4\n", "Row 2 has too many fields in file '" + path + "'"},
      {"a,b\n1,2\n3\n", "Row 3 does not have enough fields in file '" + path + "'"},
      {"a,b\n1,2\n3,4,5", "Row 3 has too many fields in file '" + path + "'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    CSVFile file(',', '"', nullptr, nullptr);
    Write("data.csv", c.content);
    EXPECT_EQ(ErrorOf([&] { file.GuessOpen(path.c_str(), ZDIO_OPEN_READ, true); }), c.message);
    // After a refused guess the file holds no fields at all, not the fields of the header.
    EXPECT_EQ(file.GetNumberOfFields(), 0);
  }
  // Rows after line 50 are not examined.
  std::string content = "a,b\n";
  for (int i = 0; i < 49; ++i) content += "1,2\n";
  auto file = Guess(content + "1,2,3\n7\n");
  EXPECT_EQ(file->GetNumRecords(), 51);
  EXPECT_EQ(Field(*file, 49, 1), "2");
  // A value beyond the columns is refused when its line is read, never dropped.
  EXPECT_EQ(ErrorOf([&] { file->GotoRecord(50, nullptr); }),
            "Line 51 of \"" + dir.file("data.csv") + "\": \"1,2,3\" has a value in column 3, but the file has 2 columns");
  EXPECT_EQ(ErrorOf([&] { file->GotoRecord(51, nullptr); }),
            "Line 52 of \"" + dir.file("data.csv") + "\": \"7\" has only 1 fields, but we need 2");
}

// A file of its header row alone (a table emptied by its own deletes) opens with no records; LF and CR LF
// line ends open alike; a line ended by CR alone, which no record can be read from, is refused naming its
// row and the file before anything is guessed from it.
TEST_F(CSVFileTest, GuessingOpensAHeaderAloneAndRefusesALineEndedByCRAlone) {
  const std::string path = dir.file("data.csv");
  // Every CR-alone case shares this tail; the row named is the first row whose end is a lone CR,
  // counting the header as row 1.
  const std::string crAlone = " of file '" + path + "' ends in a CR that no LF follows; only LF and CR LF end a line";
  struct Case {
    const char* name;
    std::string content;
    bool header;
    std::vector<std::string> names;   // with the type letters below
    std::string types;
    std::vector<std::string> last;    // the values of the last record, when there is one
    int32_t records;
    std::string refusal;              // empty: opens
  };
  const Case cases[] = {
      {"a header alone, LF", "Code,Name\n", true, {"Code", "Name"}, "NN", {}, 0, ""},
      {"a header alone, CR LF", "Code,Name\r\n", true, {"Code", "Name"}, "NN", {}, 0, ""},
      {"a header alone without its line end", "Code,Name", true, {"Code", "Name"}, "NN", {}, 0, ""},
      {"LF", "Code,Name\n1,x\n2,y\n", true, {"Code", "Name"}, "NA", {"2", "y"}, 2, ""},
      {"CR LF", "Code,Name\r\n1,x\r\n2,y\r\n", true, {"Code", "Name"}, "NA", {"2", "y"}, 2, ""},
      {"a single row without a header", "1,x\n", false, {"Field 1", "Field 2"}, "NA", {"1", "x"}, 1, ""},
      {"CR alone", "Code,Name\r1,x\r2,y\r", true, {}, "", {}, 0, "Row 1" + crAlone},
      {"CR alone after the first rows", "Code,Name\r\n1,x\r\n2,y\r3,z\r\n", true, {}, "", {}, 0, "Row 3" + crAlone},
      {"CR alone without a header", "1,x\r2,y\r", false, {}, "", {}, 0, "Row 1" + crAlone},
      // A header alone ending in CR would open, and no record could be added after it.
      {"a header alone ending in CR", "Code,Name\r", true, {}, "", {}, 0, "Row 1" + crAlone},
      {"a last row ending in CR", "Code,Name\r\n1,x\r\n2,y\r", true, {}, "", {}, 0, "Row 3" + crAlone},
  };
  // Each case rewrites data.csv and uses a fresh CSVFile. A refused case only checks the message;
  // a case that opens checks names, type letters, the record count and the values of the last
  // record. Worked: a header alone has no data row to look at, and both columns come out 'N'; with
  // rows, "x" and "y" make Name 'A'.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write("data.csv", c.content);
    CSVFile file(',', '"', nullptr, nullptr);
    const std::string error = ErrorOf([&] { file.GuessOpen(path.c_str(), ZDIO_OPEN_READ, c.header); });
    if (!c.refusal.empty()) {
      EXPECT_EQ(error, c.refusal);
      continue;
    }
    // ErrorOf gives "<no exception>" when the call returns normally, so an open that should
    // succeed is stopped here with the message it threw.
    ASSERT_EQ(error, "<no exception>");
    ASSERT_EQ(file.GetNumberOfFields(), static_cast<int16_t>(c.names.size()));
    for (size_t i = 0; i < c.names.size(); ++i) {
      EXPECT_EQ(file.FieldGetInfo(static_cast<int32_t>(i))->GetName(), c.names[i]);
      EXPECT_EQ(file.FieldGetInfo(static_cast<int32_t>(i))->GetType(), c.types[i]);
    }
    EXPECT_EQ(file.GetNumRecords(), c.records);
    // GotoFirstRecord returns the number it moved to, and 0 when the file has no records.
    EXPECT_EQ(file.GotoFirstRecord(nullptr), c.records > 0 ? 1 : 0);
    for (size_t i = 0; i < c.last.size(); ++i) EXPECT_EQ(Field(file, c.records, static_cast<int16_t>(i)), c.last[i]);
  }
}

// A table emptied by its own deletes keeps its header row, and opens by guessing again, with no records,
// to take new ones.
TEST_F(CSVFileTest, ATableEmptiedByItsOwnDeletesOpensByGuessingAgain) {
  const std::string path = Write("data.csv", "Code,Amount\r\n1,2.5\r\n2,3.5\r\n3,4.5\r\n");
  // RaisedBy runs the block and reports whether it threw, with the message and call path, so a
  // failure anywhere inside prints where it came from.
  const ZdRaised raised = RaisedBy([&] {
    {
      // The inner block ends this first CSVFile before its bytes are read and the file is opened a
      // second time.
      CSVFile file(',', '"', nullptr, nullptr);
      file.GuessOpen(path.c_str(), ZDIO_OPEN_READ | ZDIO_OPEN_WRITE, true);
      ZdTransaction* transaction = file.BeginTransaction(true);
      std::unique_ptr<ZdFileRecord> record(file.GetNewRecord());
      while (file.GetNumRecords() > 0) file.DataDelete(1, record.get());
      file.EndTransaction(transaction);
    }
    EXPECT_EQ(Bytes(), "Code,Amount\r\n");
    CSVFile file(',', '"', nullptr, nullptr);
    // The header alone guesses both columns as numbers, so the short 7 and the number 1.5 fit
    // them.
    file.GuessOpen(path.c_str(), ZDIO_OPEN_READ | ZDIO_OPEN_WRITE, true);
    EXPECT_EQ(file.GetNumRecords(), 0);
    ZdTransaction* transaction = file.BeginTransaction(true);
    file.GetCurrentRecord()->PutShort(0, 7);
    file.GetCurrentRecord()->PutNumber(1, 1.5);
    // The new row is the current record's values, appended with the header's CR LF line end.
    file.AppendRecord(transaction, nullptr, true);
    file.EndTransaction(transaction);
    file.Close();
    EXPECT_EQ(Bytes(), "Code,Amount\r\n7,1.5\r\n");
  });
  EXPECT_FALSE(raised.raised) << raised.message << "\n" << raised.callpath;
}

// A writer killed at each of its writes inside a transaction that deletes every row, or rewrites a text
// column as numbers: an open by guessing settles what the writer left before it guesses, so it reads the last
// commit with the fields that commit's rows give (never fields guessed from a half-made transaction, which
// would refuse the table's own records).
TEST_F(CSVFileTest, AGuessReadsTheLastCommitOfAWriterKilledInsideATransaction) {
  // Four rows whose Name values "A12", "B7" and so on are text, so the Name column guesses 'A'
  // before the change.
  const std::string before = "Code,Name\r\n1,A12\r\n2,B7\r\n3,C3\r\n4,D9\r\n";
  struct Change {
    const char* name;
    std::function<void(CSVFile&)> make;
    std::string after;
  };
  const Change changes[] = {
      {"every row deleted",
       [](CSVFile& file) {
         std::unique_ptr<ZdFileRecord> record(file.GetNewRecord());
         while (file.GetNumRecords() > 0) file.DataDelete(1, record.get());
       },
       "Code,Name\r\n"},
      {"the text column rewritten as numbers",
       [](CSVFile& file) {
         // Each record's Name becomes a number: record 1 gets "11" and record 4 gets "44", which
         // makes Name a number column once all four are committed.
         for (int32_t n = 1; n <= file.GetNumRecords(); ++n) {
           file.GotoRecord(n, nullptr);
           file.GetCurrentRecord()->PutAlpha(1, std::to_string(n * 11).c_str());
           file.DataModify(n, file.GetCurrentRecord());
         }
       },
       "Code,Name\r\n1,11\r\n2,22\r\n3,33\r\n4,44\r\n"},
  };
  const std::string path = dir.file("data.csv");
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    bool finished = false, sawHalf = false;
    // killAt counts the child's writes. A run that the child finishes sets finished and ends the
    // loop, and 200 bounds it. Each round starts from the original bytes with no journal left from
    // the round before.
    for (int killAt = 1; !finished && killAt < 200; ++killAt) {
      SCOPED_TRACE("killed at write " + std::to_string(killAt));
      Write("data.csv", before);
      for (const std::string& journal : {ZdShiftJournalName(path.c_str()), ZdUndoJournalName(path.c_str())})
        std::filesystem::remove(journal);
      // The child opens, changes and commits. RunKilledAtWrite ends it at write killAt, or lets it
      // finish when it makes fewer writes.
      const testsupport::KilledRun run = testsupport::RunKilledAtWrite(killAt, [&] {
        CSVFile file(',', '"', nullptr, nullptr);
        file.GuessOpen(path.c_str(), ZDIO_OPEN_READ | ZDIO_OPEN_WRITE, true);
        ZdTransaction* transaction = file.BeginTransaction(true);
        change.make(file);
        file.EndTransaction(transaction);
        file.Close();
      });
      if (run == testsupport::KilledRun::kNotTraceable) GTEST_SKIP() << "this system does not let a test trace its child";
      ASSERT_NE(run, testsupport::KilledRun::kFailed);
      finished = run == testsupport::KilledRun::kFinished;
      const std::string left = Bytes();
      // sawHalf records whether some kill left bytes that are in neither state, which shows the
      // guess below had something to settle.
      sawHalf = sawHalf || (left != before && left != change.after);
      CSVFile file(',', '"', nullptr, nullptr);
      // The guess opens for reading and writing. Afterwards the bytes on disk must be exactly one
      // of the two committed states.
      const ZdRaised raised = RaisedBy([&] { file.GuessOpen(path.c_str(), ZDIO_OPEN_READ | ZDIO_OPEN_WRITE, true); });
      ASSERT_FALSE(raised.raised) << raised.message;
      const std::string now = Bytes();
      ASSERT_TRUE(now == before || now == change.after) << now;
      // The fields are those the commit's rows give, and every record reads.
      EXPECT_EQ(file.FieldGetInfo(1)->GetType(), now == before ? 'A' : 'N');
      std::vector<std::string> names;
      const ZdRaised read = RaisedBy([&] {
        for (int32_t n = 1; n <= file.GetNumRecords(); ++n) {
          file.GotoRecord(n, nullptr);
          names.push_back(Alpha(*file.GetCurrentRecord(), 1));
          // GetNumber on Code runs for each record, so a row that the guessed numbers could not
          // read would raise here.
          file.GetCurrentRecord()->GetNumber(0);
        }
      });
      EXPECT_FALSE(read.raised) << read.message;
      // Four records in the state before the change and after the rewrite; none after every row
      // was deleted.
      EXPECT_EQ(static_cast<int32_t>(names.size()), now == before ? 4 : change.after == "Code,Name\r\n" ? 0 : 4);
    }
    EXPECT_TRUE(finished) << "the change makes fewer than 200 writes";
    EXPECT_TRUE(sawHalf) << "no kill left the transaction half made";
  }
}

// Guesses beside another process that commits, again and again, one transaction that moves the one text
// value from the first row's Left to the last row's Right, or back (each line changes length, so each change
// reaches the file at once and moves the rows after it): each guess reads one commit, which has exactly one
// text column. A guess that read half a transaction, or rows of two commits, finds text in both columns or in
// neither, or rows torn by a change under way. The rows are long, so that a guess reads the file in pieces.
TEST_F(CSVFileTest, AGuessBesideACommittingWriterReadsOneCommit) {
  constexpr int32_t kRows = 40;
  const std::string note(1500, 'n');
  // Left of the first row and Right of the last, the text in Left or in Right.
  auto ends = [](bool textLeft) {
    return textLeft ? std::make_pair(std::string("x"), std::string("12345"))
                    : std::make_pair(std::string("12345"), std::string("x"));
  };
  std::string content = "Code,Left,Right,Note\r\n";
  for (int32_t n = 1; n <= kRows; ++n) {
    // The file starts in the textLeft state: "x" in Left of row 1, "12345" in Right of row 40, and
    // the numbers "7" and "8" everywhere else.
    const std::string left = n == 1 ? ends(true).first : "7", right = n == kRows ? ends(true).second : "8";
    content += std::to_string(n) + "," + left + "," + right + "," + note + "\r\n";
  }
  const std::string path = Write("data.csv", content);
  // The writer reads the header line as record 1 and every value as text.
  Write("data.zds", Structure({{"Code", 'A', 10}, {"Left", 'A', 10}, {"Right", 'A', 10}, {"Note", 'A', 1600}}));
  // The pacing object links the two processes: the writer asks it whether to go on and reports its
  // end, and the loop below asks whether the writer is still at work and counts each answered
  // guess.
  zdtest::WriterPacing pacing(1, 200, std::chrono::milliseconds(1500));
  const pid_t writer = twoprocesses::Spawn([&] {
    CSVFile file(',', '"', nullptr, nullptr);
    file.Open(path.c_str(), ZDIO_OPEN_READ | ZDIO_OPEN_WRITE, nullptr, nullptr, nullptr);
    // The first commit uses textLeft false, which moves the text from Left of row 1 to Right of
    // row 40; each later commit moves it back.
    for (bool textLeft = false; pacing.WriterGoesOn(); textLeft = !textLeft) {
      ZdTransaction* transaction = file.BeginTransaction(true);
      const auto [left, right] = ends(textLeft);
      // Each tuple is row, field and value; field 1 is Left and field 2 is Right. The record
      // number is the row plus one because the writer reads the header line as record 1.
      for (const auto& [n, field, value] : {std::tuple(1, 1, left), std::tuple(kRows, 2, right)}) {
        file.GotoRecord(n + 1, nullptr);
        file.GetCurrentRecord()->PutAlpha(static_cast<int16_t>(field), value.c_str());
        file.DataModify(n + 1, file.GetCurrentRecord());
      }
      file.EndTransaction(transaction);
      // Room for the guesses between commits: a writer that took its lock again at once could keep them
      // waiting for it.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    pacing.WriterEnded();
    file.Close();
  });
  long guesses = 0, mixed = 0;
  std::string firstMixed;
  while (pacing.WriterAtWork()) {
    CSVFile file(',', '"', nullptr, nullptr);
    // Guesses open for reading only, beside the writer's commits. A guess that throws counts as
    // wrong, with its message.
    const ZdRaised raised = RaisedBy([&] { file.GuessOpen(path.c_str(), ZDIO_OPEN_READ, true); });
    std::string wrong = raised.raised ? raised.message : "";
    if (!raised.raised) {
      const char left = file.FieldGetInfo(1)->GetType(), right = file.FieldGetInfo(2)->GetType();
      // Exactly one of Left and Right must be 'A'. Both text or both numbers means the guess saw a
      // torn or mixed state.
      if ((left == 'A') == (right == 'A')) wrong = std::string("Left ") + left + ", Right " + right;
    }
    // Every wrong answer is counted, and only the first is kept for the failure message.
    if (!wrong.empty() && mixed++ == 0) firstMixed = wrong;
    pacing.Answered(guesses);
  }
  // The writer must have ended without failure; the checks below only count when it ran.
  twoprocesses::ExpectChildSucceeded(writer);
  EXPECT_GT(guesses, 0);
  EXPECT_EQ(mixed, 0) << "of " << guesses << " guesses; the first: " << firstMixed;
}

// A missing file reaches the caller as a plain ZdException, not one of its subclasses. The message
// carries the system's reason, and the call path names GuessOpen.
TEST_F(CSVFileTest, OpeningFailuresReachTheCallerAsPlainExceptions) {
  CSVFile file(',', '"', nullptr, nullptr);
  const std::string missing = dir.file("missing.csv");
  try {
    file.GuessOpen(missing.c_str(), ZDIO_OPEN_READ, true);
    FAIL() << "no exception";
  } catch (const ZdException& e) {
    EXPECT_EQ(typeid(e), typeid(ZdException));
    EXPECT_EQ(std::string(e.GetErrorMessage()), "Error in opening file '" + missing + "'.  No such file or directory.");
    EXPECT_NE(std::string(e.GetCallpath()).find("GuessOpen() of CSVFile"), std::string::npos);
  }
}

TEST_F(CSVFileTest, TooManyTextColumnsForARecordAreRefused) {
  // 257 columns of "a" all guess as text of 256 bytes: 257 × 256 = 65792 bytes, just over the
  // 65535 a record may hold, so the open refuses.
  std::string header, row;
  for (int i = 0; i < 257; ++i) {
    header += (i ? "," : "") + std::string("c") + std::to_string(i);
    row += i ? ",a" : "a";
  }
  CSVFile file(',', '"', nullptr, nullptr);
  const std::string path = Write("data.csv", header + "\n" + row + "\n");
  EXPECT_EQ(ErrorOf([&] { file.GuessOpen(path.c_str(), ZDIO_OPEN_READ, true); }),
            "Record length of 65792 bytes is outside 0 to 65535");
}

// ----------------------------------------------------------------------------------------- counting

TEST_F(CSVFileTest, CountsRecords) {
  // The count is also checked through the last record's first value, so a miscount shows as a
  // wrong value too.
  struct Case {
    const char* content;
    bool header;
    int32_t count;
    const char* lastValue;
  };
  // Worked: in the third file "x\ny" is quoted, so four lines after the header hold three records.
  // In the fifth, the quoted "3\r\n" keeps its CR LF, and the last line still counts without its
  // end.
  const Case cases[] = {
      {"a,b\n1,2\n3,4\n5,6\n", true, 3, "5"},
      {"a,b\r\n1,2\r\n3,4\r\n5,6\r\n", true, 3, "5"},
      {"a,b\n\"x\ny\",2\n3,4\n5,6\n", true, 3, "5"},
      // A last line without a line end is a record.
      {"a,b\n1,2\n3,4\n5,6", true, 3, "5"},
      {"a,b\r\n1,2\r\n\"3\r\n\",4", true, 2, "3\r\n"},
      {"1,2\n3,4\n", false, 2, "3"},
      {"1,2\n3,4", false, 2, "3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    auto file = Guess(c.content, c.header);
    EXPECT_EQ(file->GetNumRecords(), c.count);
    EXPECT_EQ(Field(*file, c.count, 0), c.lastValue);
  }
}

// Generated files of short and long lines, quoted values holding line ends and delimiters, lines that end
// in CR LF, and quotes that stay open across lines, blocks and the reading window: the count is the number
// of line ends outside quotes, and one more for a last line without its end.
TEST_F(CSVFileTest, CountsLineEndsOutsideQuotesAcrossEveryBoundary) {
  // The two text fields only give Open a structure; the count does not depend on them.
  const std::vector<FieldSpec> two = {{"a", 'A', 10}, {"b", 'A', 10}};
  std::mt19937 random(99);
  std::uniform_int_distribution<int> piece(0, 9), length(0, 300), lines(0, 3000);
  for (int round = 0; round < 60; ++round) {
    // A first line that reads, as the open reads it.
    std::string content = "a,b\n";
    // Rounds 0 to 9 take exactly round lines, so the smallest files are covered; later rounds take
    // up to 3000.
    const int wanted = round < 10 ? round : lines(random);
    for (int line = 0; line < wanted; ++line) {
      // Case 0 writes a quoted stretch of q's that holds a line end and a delimiter. Cases 2 and 3
      // each add a lone quote, so a quote can stay open across many lines and blocks. Case 1 makes
      // lines of up to 3000 bytes.
      switch (piece(random)) {
        case 0: content += "\"" + std::string(static_cast<size_t>(length(random)), 'q') + "\n,\""; break;
        case 1: content += std::string(static_cast<size_t>(length(random)) * 10, 'L'); break;
        case 2: content += "\"open"; break;
        case 3: content += "close\""; break;
        default: content += "v," + std::to_string(line); break;
      }
      content += piece(random) < 3 ? "\r\n" : "\n";
    }
    if (round % 3 == 0) content += "tail,without,end";
    // The expected count comes from CountCsvLines on the same text, apart from the file's own
    // counting.
    int32_t expected = CountCsvLines(content);
    SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(content.size()) + " bytes");
    auto file = WithStructure(content, two, ZDIO_OPEN_READ);
    EXPECT_EQ(file->GetNumRecords(), expected);
  }
}

// Generated files of short and long lines, LF and CR LF line ends, and quoted values holding line ends,
// lone CRs and delimiters across the 64-byte stretches and the reading window: walking forward, every
// record is the line written for it, and a lone CR outside quotes is its line's error.
TEST_F(CSVFileTest, EveryLineIsFoundWhereverItsEndFalls) {
  // Field a holds 40 characters, so each expected value is the first 40 characters of what was
  // written.
  const std::vector<FieldSpec> two = {{"a", 'A', 40}, {"b", 'A', 10}};
  std::mt19937 random(5);
  std::uniform_int_distribution<int> kind(0, 9), length(0, 200), piece(0, 5);
  for (int round = 0; round < 20; ++round) {
    std::string content;
    std::vector<std::string> expected;  // each record's "a|b", or "error"
    const int lines = 1 + length(random) * 5;
    for (int i = 1; i <= lines; ++i) {
      std::string first;
      std::string written;
      const int k = i == 1 ? 9 : kind(random);
      if (k < 3) {
        // Quoted, holding line ends, lone CRs and delimiters.
        for (int n = length(random) / 4; n > 0; --n) {
          // Pieces inside quotes are text, delimiters, LF, CR LF and a lone CR, none of which may
          // end the record.
          static const char* const inside[] = {"y", ",", "\n", "\r\n", "\r", "yy"};
          first += inside[piece(random)];
        }
        written = "\"" + first + "\"";
      } else if (k == 3) {
        first = std::string(static_cast<size_t>(length(random)) * 15, 'z');
        written = first;
      } else {
        first = std::string(static_cast<size_t>(length(random) % 50), 'x');
        written = first;
      }
      const std::string marker = "r" + std::to_string(i);
      // Kind 4 lines after the first get "\rq" after their marker: a CR outside quotes with no LF
      // after it. Worked: "xx,r7\rq\n" is record 7, whose read must fail while its neighbours
      // read.
      const bool loneReturn = k == 4 && i > 1;
      content += written + "," + marker + (loneReturn ? "\rq" : "") + (kind(random) < 5 ? "\r\n" : "\n");
      expected.push_back(loneReturn ? "error" : first.substr(0, 40) + "|" + marker);
    }
    SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(content.size()) + " bytes");
    auto file = WithStructure(content, two, ZDIO_OPEN_READ);
    // A lone CR does not end a record for the count: each written line, lone CR or not, is exactly
    // one record.
    ASSERT_EQ(file->GetNumRecords(), lines);
    for (int32_t n = 1; n <= lines; ++n) {
      std::string got;
      const std::string message = ErrorOf([&] {
        file->GotoRecord(n, nullptr);
        got = Alpha(*file->GetCurrentRecord(), 0) + "|" + Alpha(*file->GetCurrentRecord(), 1);
      });
      // Any failure must be the lone-CR message for its own line; the record is then marked
      // "error" and compared with the expected list.
      if (message != "<no exception>") {
        EXPECT_TRUE(message.starts_with("Line ")) << message;
        EXPECT_TRUE(message.ends_with(" of \"" + dir.file("data.csv") +
                                      "\": Return character not followed by newline; unknown end of line type"))
            << message;
        got = "error";
      }
      ASSERT_EQ(got, expected[static_cast<size_t>(n - 1)]) << "record " << n;
    }
  }
}

// ----------------------------------------------------------------------------------------- navigation

std::string Rows(int count) {
  // Rows(2) gives "name,number,note\nr1,10,x\nr2,20,x\n": record i has the name "ri" and the
  // number 10·i.
  std::string content = "name,number,note\n";
  for (int i = 1; i <= count; ++i) content += "r" + std::to_string(i) + "," + std::to_string(i * 10) + ",x\n";
  return content;
}

TEST_F(CSVFileTest, GotoRecordMovesForwardAndBackward) {
  auto file = Guess(Rows(10));
  struct Step {
    int32_t record;
    const char* name;
  };
  // Steps go forward and backward, stay on a record (3 then 3) and jump to both ends, so each
  // direction of movement is checked against the record it lands on.
  const Step steps[] = {{2, "r2"}, {5, "r5"}, {1, "r1"}, {10, "r10"}, {9, "r9"}, {3, "r3"},
                        {3, "r3"}, {8, "r8"}, {1, "r1"}, {2, "r2"}, {1, "r1"}, {7, "r7"}, {4, "r4"}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.record);
    EXPECT_EQ(Field(*file, s.record, 0), s.name);
    EXPECT_EQ(file->GetCurrentRecordNumber(), s.record);
  }
}

TEST_F(CSVFileTest, AFailedGotoRecordLeavesTheNextNavigationRight) {
  auto file = Guess(Rows(10));
  file->GotoRecord(4, nullptr);
  // Record 12 of 10 fails as the reading runs into the end of the file. The current record stays
  // 4, and the next moves from there still land right.
  EXPECT_EQ(ErrorOf([&] { file->GotoRecord(12, nullptr); }), "Could not find ','; hit the end of the file");
  EXPECT_EQ(file->GetCurrentRecordNumber(), 4);
  EXPECT_EQ(Field(*file, 5, 0), "r5");
  EXPECT_EQ(Field(*file, 3, 0), "r3");

  // A malformed line in the middle: reading it fails, and the records around it stay reachable.
  auto broken = WithStructure("r1,1,x\nr2,2,x\nr3,3,x\nr4,4,x\nr5,5,x\nr6\nr7,7,x\n",
                              {{"name", 'A', 10}, {"number", 'N', 30}, {"note", 'A', 10}});
  broken->GotoRecord(3, nullptr);
  EXPECT_EQ(ErrorOf([&] { broken->GotoRecord(6, nullptr); }),
            "Line 6 of \"" + dir.file("data.csv") + "\": \"r6\" has only 1 fields, but we need 3");
  EXPECT_EQ(Field(*broken, 4, 0), "r4");
  // After the failed read of 6, moving to 4 and stepping forward gives 5, the record just before
  // the broken line.
  EXPECT_EQ(broken->NextRecord(nullptr), 5);
  EXPECT_EQ(Alpha(*broken->GetCurrentRecord(), 0), "r5");
}

TEST_F(CSVFileTest, ExtraDelimitersInALineDoNotDisturbForwardNavigation) {
  auto file = WithStructure("r1,1,x\nr2,2,x,,\nr3,3,x\nr4,4,x,extra,more\nr5,5,x\n",
                            {{"name", 'A', 10}, {"number", 'N', 30}, {"note", 'A', 10}});
  EXPECT_EQ(Field(*file, 3, 0), "r3");
  EXPECT_EQ(Field(*file, 2, 2), "x");
  EXPECT_EQ(Field(*file, 5, 0), "r5");
  EXPECT_EQ(Field(*file, 1, 0), "r1");
  // Values past the last column are refused, not dropped; the navigation goes on from where it was.
  EXPECT_EQ(ErrorOf([&] { file->GotoRecord(4, nullptr); }),
            "Line 4 of \"" + dir.file("data.csv") + "\": \"r4,4,x,extra,more\" has a value in column 4, but the file "
            "has 3 columns");
  EXPECT_EQ(Field(*file, 3, 0), "r3");
}

TEST_F(CSVFileTest, QuotedLineEndsAndDelimitersAreValuesInBothDirections) {
  auto file = Guess(
      "name,n\r\n"
      "\"a\r\nb\",1\r\n"
      "\"c,d\",2\r\n"
      "\"e\nf,g\",3\r\n"
      "plain,4\r\n");
  ASSERT_EQ(file->GetNumRecords(), 4);
  const char* names[] = {"a\r\nb", "c,d", "e\nf,g", "plain"};
  // Walking backward first means the first reads start from the end, where a quoted CR LF or LF
  // must not be taken as a record's end.
  for (int32_t r = 4; r >= 1; --r) EXPECT_EQ(Field(*file, r, 0), names[r - 1]);
  for (int32_t r = 1; r <= 4; ++r) EXPECT_EQ(Field(*file, r, 0), names[r - 1]);
  file->GotoRecord(4, nullptr);
  EXPECT_EQ(file->PreviousRecord(nullptr), 3);
  EXPECT_EQ(Alpha(*file->GetCurrentRecord(), 0), "e\nf,g");
  EXPECT_EQ(file->PreviousRecord(nullptr), 2);
  EXPECT_EQ(file->PreviousRecord(nullptr), 1);
  EXPECT_EQ(Alpha(*file->GetCurrentRecord(), 0), "a\r\nb");
}

TEST_F(CSVFileTest, NavigatesAFileLargerThanItsReadWindow) {
  // Lines of different lengths, some quoted with delimiters and line ends, and one value far longer than
  // the window, so that lines cross window boundaries in every direction.
  std::string content;
  std::vector<std::string> names;
  // Worked names: i % 97 adds that many 'z's. Every 7th name gets ",q" and every 11th gets
  // "\r\nline", both of which call for quotes. Record 1500 is 300000 'L's without quotes. Names
  // are expected cut to the field's 256 characters.
  for (int i = 1; i <= 3000; ++i) {
    std::string name = "n" + std::to_string(i) + std::string(static_cast<size_t>(i % 97), 'z');
    if (i % 7 == 0) name += ",q";
    if (i % 11 == 0) name += "\r\nline";
    if (i == 1500) name = std::string(300000, 'L');
    names.push_back(name.size() > 256 ? name.substr(0, 256) : name);
    // find_first_of(",\n") catches the CR LF piece through its LF.
    const bool quote = name.find_first_of(",\n") != std::string::npos;
    content += (quote ? "\"" + name + "\"" : name) + "," + std::to_string(i) + "\r\n";
  }
  auto file = WithStructure(content, {{"name", 'A', 256}, {"number", 'N', 30}}, ZDIO_OPEN_READ);
  ASSERT_EQ(file->GetNumRecords(), 3000);
  int32_t expected = 1;
  // A forward walk from the first record must return consecutive numbers and end with 0 after
  // record 3000.
  for (int32_t r = file->GotoFirstRecord(nullptr); r != 0; r = file->NextRecord(nullptr), ++expected) {
    ASSERT_EQ(r, expected);
    ASSERT_EQ(Alpha(*file->GetCurrentRecord(), 0), names[static_cast<size_t>(r - 1)]);
    ASSERT_EQ(file->GetCurrentRecord()->GetLong(1), r);
  }
  EXPECT_EQ(expected, 3001);
  file->GotoRecord(3000, nullptr);
  for (int32_t r = 2999; r >= 1; --r) {
    ASSERT_EQ(file->PreviousRecord(nullptr), r);
    ASSERT_EQ(file->GetCurrentRecord()->GetLong(1), r);
  }
  // Multiply-and-add steps of the seed give the same 300 record numbers on every run, each in 1 to
  // 3000.
  uint32_t seed = 12345;
  for (int i = 0; i < 300; ++i) {
    seed = seed * 1103515245u + 12345u;
    const int32_t r = static_cast<int32_t>(seed % 3000) + 1;
    file->GotoRecord(r, nullptr);
    ASSERT_EQ(file->GetCurrentRecord()->GetLong(1), r);
    ASSERT_EQ(Alpha(*file->GetCurrentRecord(), 0), names[static_cast<size_t>(r - 1)]);
  }
}

TEST_F(CSVFileTest, WalksAThousandRecordsInOrder) {
  std::string content = "Id,\"Food name\",Energy\r\n";
  for (int i = 1; i <= 1000; ++i)
    content += std::to_string(i) + ",\"Food " + std::to_string(i) + ", raw\"," + std::to_string(i) + ".5\r\n";
  auto file = Guess(content);
  const int16_t id = file->GetFieldNumber("Id");
  // "food NAME" finds "Food name": field names are matched without regard to case, though, as
  // checked above, not without regard to blanks.
  const int16_t name = file->GetFieldNumber("food NAME");
  const int16_t energy = file->GetFieldNumber("Energy");
  int32_t expected = 1;
  for (int32_t r = file->GotoFirstRecord(nullptr); r != 0; r = file->NextRecord(nullptr), ++expected) {
    ASSERT_EQ(r, expected);
    ZdFileRecord& record = *file->GetCurrentRecord();
    ASSERT_EQ(record.GetShort(id), r);
    ASSERT_EQ(Alpha(record, name), "Food " + std::to_string(r) + ", raw");
    // Energy "1.5", "2.5" and so on reads as r + 0.5.
    ASSERT_DOUBLE_EQ(record.GetNumber(energy), r + 0.5);
  }
  EXPECT_EQ(expected, 1001);
  // After the last record has been passed, NextRecord returns 0 again.
  EXPECT_EQ(file->NextRecord(nullptr), 0);
  file->Close();
  // Closing forgets the records and the fields.
  EXPECT_EQ(file->GetNumRecords(), 0);
  EXPECT_EQ(file->GetNumberOfFields(), 0);
}

// ----------------------------------------------------------------------------------------- reading lines

// The place is the line as an editor shows it: a line end inside quotes counts as well.
TEST_F(CSVFileTest, ALineThatCannotBeReadIsNamedByItsFileAndLine) {
  auto file = WithStructure("r1,\"two\nlines\"\nr2\nr3,3\n", {{"name", 'A', 10}, {"note", 'A', 10}});
  ASSERT_EQ(file->GetNumRecords(), 3);
  EXPECT_EQ(ErrorOf([&] { file->GotoRecord(2, nullptr); }),
            "Line 3 of \"" + dir.file("data.csv") + "\": \"r2\" has only 1 fields, but we need 2");
  EXPECT_EQ(Field(*file, 3, 0), "r3");
}

TEST_F(CSVFileTest, LinesThatCannotBeRead) {
  const std::vector<FieldSpec> six = {{"a", 'A', 10}, {"b", 'A', 10}, {"c", 'A', 10},
                                      {"d", 'A', 10}, {"e", 'A', 10}, {"f", 'A', 10}};
  struct Case {
    const char* secondLine;
    const char* message;
  };
  // Three ways a line fails: too few values, a quote that never closes, and a CR that no LF
  // follows. Each message gets its line and file in front.
  const Case cases[] = {
      {"p,q\n", "\"p,q\" has only 2 fields, but we need 6"},
      {"1,\"open,3,4,5,6\n", "A group token has no end delimeter.\nCannot retrieve token as specified.\nPlease correct.\n\n"},
      {"1,2\r3,4,5,6\n", "Return character not followed by newline; unknown end of line type"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.secondLine);
    auto file = WithStructure(std::string("1,2,3,4,5,6\n") + c.secondLine + "7,8,9,10,11,12\n", six);
    EXPECT_EQ(ErrorOf([&] { file->GotoRecord(2, nullptr); }),
              "Line 2 of \"" + dir.file("data.csv") + "\": " + c.message);
    // After the failure, record 1 still reads its sixth value.
    EXPECT_EQ(Field(*file, 1, 5), "6");
  }
  auto file = WithStructure("1,2,3,4,5,6\n1,\"open,3,4,5,6\n", six);
  // The unclosed quote is raised as a ZdStringTokenizerException, so a caller can catch it by that
  // type.
  EXPECT_THROW(file->GotoRecord(2, nullptr), ZdStringTokenizerException);
}

TEST_F(CSVFileTest, ReadRecordFromAStreamKeepsQuotedLineEndsInTheValue) {
  // This file's record is used only for its fields; the lines come from a separate stream.
  auto file = WithStructure("x,1\n", {{"name", 'A', 20}, {"n", 'N', 30}});
  const std::string path = Write("lines.txt", "\"two\r\nlines\",2\r\nnext,3\nbad\r,4\n");
  ZdIO stream(path.c_str(), ZDIO_OPEN_READ);
  std::unique_ptr<ZdFileRecord> record(file->GetNewRecord());
  // Each ReadRecord takes one record from the stream: the quoted CR LF stays in the first value,
  // and the next call starts at "next".
  record->ReadRecord(stream);
  EXPECT_EQ(Alpha(*record, 0), "two\r\nlines");
  EXPECT_EQ(record->GetLong(1), 2);
  record->ReadRecord(stream);
  EXPECT_EQ(Alpha(*record, 0), "next");
  // The lone CR in "bad\r,4" fails the third read, and the record keeps "next" from the read
  // before.
  EXPECT_EQ(ErrorOf([&] { record->ReadRecord(stream); }),
            "Return character not followed by newline; unknown end of line type");
  EXPECT_EQ(Alpha(*record, 0), "next");
}

TEST_F(CSVFileTest, ReadFromBufferIgnoresSurplusTokensAndCutsLongValues) {
  auto file = WithStructure("x,y\n", {{"a", 'A', 3}, {"b", 'A', 5}});
  std::unique_ptr<ZdFileRecord> record(file->GetNewRecord());
  // Worked: "abcdef" is cut to the 3-byte field as "abc". In "  \"q,r\" tail", the blanks before
  // the quote and the text after it are dropped, giving "q,r". The trailing empty and blank tokens
  // are ignored.
  record->ReadFromBuffer("abcdef,  \"q,r\" tail,, ");
  EXPECT_EQ(Alpha(*record, 0), "abc");
  EXPECT_EQ(Alpha(*record, 1), "q,r");
  // A surplus token that holds a value is refused rather than dropped; the record stays as it was.
  EXPECT_EQ(ErrorOf([&] { record->ReadFromBuffer("x,y,extra"); }),
            "\"x,y,extra\" has a value in column 3, but the file has 2 columns");
  EXPECT_EQ(Alpha(*record, 0), "abc");
  EXPECT_EQ(ErrorOf([&] { record->ReadFromBuffer("only"); }), "\"only\" has only 1 fields, but we need 2");
  EXPECT_EQ(Alpha(*record, 0), "abc");
}

// Only the first 50 lines decide a guessed column's type: a text met later in a number column is refused
// naming its row, column and field and the file, by every way of reading a number.
TEST_F(CSVFileTest, TextInAGuessedNumberColumnIsRefusedNamingRowFieldAndFile) {
  std::string content = "Id,Amount\n";
  // Data row i sits on file line i + 1, so the "A12" of row 55 is named Row 56 by the message,
  // which counts the header; "x7,1" becomes record 61 and Row 62.
  for (int i = 1; i <= 60; ++i) content += std::to_string(i) + "," + (i == 55 ? "A12" : "2.5") + "\n";
  content += "x7,1\n";
  auto file = Guess(content);
  ASSERT_EQ('N', file->FieldGetInfo(1)->GetType());
  const ZdFileRecord& record = *file->GetCurrentRecord();
  const std::string where = " of \"" + dir.file("data.csv") + "\": ";
  file->GotoRecord(55, nullptr);
  EXPECT_EQ(ErrorOf([&] { record.GetNumber(1); }), "Row 56, column 2 (\"Amount\")" + where + "\"A12\" is not a valid DOUBLE");
  file->GotoRecord(61, nullptr);
  EXPECT_EQ(ErrorOf([&] { record.GetNumber(0); }), "Row 62, column 1 (\"Id\")" + where + "\"x7\" is not a valid DOUBLE");
  EXPECT_EQ(ErrorOf([&] { record.GetLong(0); }), "Row 62, column 1 (\"Id\")" + where + "\"x7\" is not a valid LONG");
  // GetShort reports its refusal as a LONG.
  EXPECT_EQ(ErrorOf([&] { record.GetShort(0); }), "Row 62, column 1 (\"Id\")" + where + "\"x7\" is not a valid LONG");
  EXPECT_EQ(ErrorOf([&] { record.GetUnsignedLong(0); }),
            "Row 62, column 1 (\"Id\")" + where + "\"x7\" is not a valid UNSIGNED LONG");
  // Record 61's Amount "1" still reads.
  EXPECT_EQ(1.0, record.GetNumber(1));
}

TEST_F(CSVFileTest, ANumberLongerThanItsFieldIsRefusedWithItsRowAndColumnNotReadCut) {
  // A guessed number column holds 30 characters: a longer number read from its first 30 characters would
  // be another number (5e36 written out read as 5e29), with no word of it.
  const std::string long37 = "5" + std::string(36, '0');
  const std::string exact30 = "123456789012345678901234567.50";
  ASSERT_EQ(30u, exact30.size());
  // Records: "1,A,2.5", then "2,B,long37", then "long37,C,exact30". Id holds only digits, so Id
  // and Energy both guess as numbers, and each holds one 37-character value.
  auto file = Guess("Id,Name,Energy\n1,\"A\",2.5\n2,\"B\"," + long37 + "\n" + long37 + ",\"C\"," + exact30 + "\n");
  ASSERT_EQ('N', file->FieldGetInfo(2)->GetType());
  ASSERT_EQ(30, file->FieldGetInfo(2)->GetLength());
  const ZdFileRecord& record = *file->GetCurrentRecord();
  const std::string cut = long37.substr(0, 30) + "...\" is longer than the 30 characters a number is read from";
  // Messages name rows counting the header, so record 2 is Row 3.
  file->GotoRecord(1, nullptr);
  EXPECT_EQ(2.5, record.GetNumber(2));
  file->GotoRecord(2, nullptr);
  EXPECT_EQ(ErrorOf([&] { record.GetNumber(2); }), "Row 3, column 3 (\"Energy\"): the number \"" + cut);
  // The text itself is read as it always was.
  EXPECT_EQ(Alpha(record, 2), long37.substr(0, 30));
  file->GotoRecord(3, nullptr);
  EXPECT_EQ(std::stod(exact30), record.GetNumber(2));
  // Every integer getter refuses the 37-character Id of record 3 the same way.
  for (const auto& get : std::vector<std::function<void()>>{[&] { record.GetShort(0); }, [&] { record.GetLong(0); },
                                                            [&] { record.GetUnsignedLong(0); },
                                                            [&] { record.GetUnsignedShort(0); }})
    EXPECT_EQ(ErrorOf(get), "Row 4, column 1 (\"Id\"): the number \"" + cut);
  // Walking back to a row that fits reads it whole again.
  file->GotoRecord(1, nullptr);
  EXPECT_EQ(1, record.GetShort(0));

  // A short field of a structure file: the fast ways of reading refuse a cut value too.
  auto short8 = WithStructure("x,123456789\n12345678,123456.5\n", {{"a", 'N', 8, 1}, {"b", 'N', 8, 0}});
  const ZdFileRecord& row = *short8->GetCurrentRecord();
  short8->GotoRecord(1, nullptr);
  EXPECT_EQ(ErrorOf([&] { row.GetLong(0); }),
            "Row 1, column 2 (\"a\"): the number \"12345678...\" is longer than the 8 characters a number is read from");
  short8->GotoRecord(2, nullptr);
  // Record 2's "123456.5" and "12345678" are exactly 8 characters and read whole.
  EXPECT_EQ(123456.5, row.GetNumber(0));
  EXPECT_EQ(12345678, row.GetLong(1));
  // A line read without the file knows no row.
  std::unique_ptr<ZdFileRecord> loose(short8->GetNewRecord());
  // A record read from a buffer has no row, so the message begins with the column.
  loose->ReadFromBuffer("1,123456789.5");
  EXPECT_EQ(ErrorOf([&] { loose->GetNumber(0); }),
            "Column 2 (\"a\"): the number \"12345678...\" is longer than the 8 characters a number is read from");

  // A date or time field too short for the text its format writes (12/31/2005 in eight characters would
  // read as the year 20) is refused the same way.
  auto dated = WithStructure("12/31/2005,13:45:20\n1/5/2005,1:2:3\n", {{"d", 'D', 8, 0}, {"t", 'T', 6, 1}});
  const ZdFileRecord& day = *dated->GetCurrentRecord();
  ZdDate date;
  ZdTime time;
  dated->GotoRecord(1, nullptr);
  EXPECT_EQ(ErrorOf([&] { day.GetDate(0, date); }),
            "Row 1, column 1 (\"d\"): the date \"12/31/20...\" is longer than the 8 characters a date is read from");
  EXPECT_EQ(ErrorOf([&] { day.GetTime(1, time); }),
            "Row 1, column 2 (\"t\"): the time \"13:45:...\" is longer than the 6 characters a time is read from");
  dated->GotoRecord(2, nullptr);
  day.GetDate(0, date);
  EXPECT_STREQ(date.GetString(), "20050105");
  day.GetTime(1, time);
  EXPECT_STREQ(time.GetString(), "010203000");
}

TEST_F(CSVFileTest, ANulByteIsRefusedWithItsLineAndColumnNotReadAsTheEndOfTheValue) {
  // A NUL ends a value for every reader that takes it as a C string: Energy 1<NUL>2 would read as 1. Every
  // open refuses a file that holds one anywhere, naming the line (every line end counted, as an editor
  // counts them) and the column; a line read after the open refuses it too.
  using namespace std::string_literals;
  std::string afterFifty = "Id,Name,Energy\n";
  for (int row = 1; row <= 58; ++row) afterFifty += std::to_string(row) + ",\"x\",1\n";
  // The s suffix makes a std::string that keeps the embedded NUL, and the literal is split after
  // "\0" so the digit after it does not join the octal escape.
  afterFifty += "59,\"x\",1\0" "2\n"s;
  const struct {
    const char* name;
    std::string content;
    bool guess;
    std::string message;  // after "Line ... of <path>: "
  } cases[] = {
      {"a number", "Id,Name,Energy\n1,\"Milk\",2\n2,\"Egg\",1\0" "2\n"s, true, "3:Column 3 (\"Energy\")"},
      {"the first value", "Id,Name,Energy\n\0" "1,\"Milk\",2\n"s, true, "2:Column 1 (\"Id\")"},
      {"in quotes, after a quoted comma", "Id,Name,Energy\n1,\"Milk, \0whole\",2\n"s, true, "2:Column 2 (\"Name\")"},
      {"after the closing quote", "Id,Name,Energy\n1,\"Milk\" \0,2\n"s, true, "2:Column 2 (\"Name\")"},
      {"after a line end in quotes", "Id,Name,Energy\n1,\"two\nlines\",2\n2,\"b\",1\0\n"s, true,
       "4:Column 3 (\"Energy\")"},
      {"after the rows the guess reads", afterFifty, true, "60:Column 3 (\"Energy\")"},
      {"in the header", "Id,Na\0me,Energy\n1,\"Milk\",2\n"s, true, "1:Column 2"},
      {"in a column no field reads", "1,\"Milk\",2,\0\n"s, false, "1:Column 4"},
      {"with a structure file", "1,\"Milk\",2\n2,\"Egg\",\0\n"s, false, "2:Column 3 (\"c\")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write("data.csv", c.content);
    // Each case's message holds the line number, a colon, then the column part; splitting at the
    // first colon builds the full expected text.
    const size_t colon = c.message.find(':');
    const std::string expected =
        "Line " + c.message.substr(0, colon) + " of \"" + path + "\": " + c.message.substr(colon + 1) + " holds a NUL byte";
    CSVFile file(',', '"', nullptr, nullptr);
    if (c.guess) {
      // The guessed cases refuse at GuessOpen itself, whether the NUL is in the guessed rows or
      // after them.
      EXPECT_EQ(ErrorOf([&] { file.GuessOpen(path.c_str(), ZDIO_OPEN_READ, true); }), expected);
    } else {
      Write("data.zds", Structure({{"a", 'N', 5}, {"b", 'A', 10}, {"c", 'N', 5}}));
      EXPECT_EQ(ErrorOf([&] { file.Open(path.c_str(), ZDIO_OPEN_READ, nullptr, nullptr, nullptr); }), expected);
      // The structure file is removed after each structure case, leaving data.csv alone for the
      // cases that guess.
      std::remove(dir.file("data.zds").c_str());
    }
    // CSVFindNulByte names the same line the opens report, found from the path, delimiter and
    // quote alone.
    const CSVNulPlace place = CSVFindNulByte(path.c_str(), ',', '"');
    EXPECT_EQ(std::to_string(place.line), c.message.substr(0, colon));
  }
  EXPECT_EQ(CSVFindNulByte(Write("data.csv", "1,2\n").c_str(), ',', '"').line, 0);
  // A file large enough that a second reader counts its second half, the NUL in that half.
  std::string large = "Id,Name,Energy\n";
  // Rows are added until the file passes 9 MiB; the line ends counted before the NUL row give its
  // line number, lines + 1.
  for (int row = 1; large.size() < 9u * 1024 * 1024; ++row) large += std::to_string(row) + ",\"x\",1\n";
  const int64_t lines = std::count(large.begin(), large.end(), '\n');
  large += "0,\"y\",\0\n"s;
  {
    CSVFile big(',', '"', nullptr, nullptr);
    const std::string path = Write("data.csv", large);
    EXPECT_EQ(ErrorOf([&] { big.GuessOpen(path.c_str(), ZDIO_OPEN_READ, true); }),
              "Line " + std::to_string(lines + 1) + " of \"" + path + "\": Column 3 (\"Energy\") holds a NUL byte");
  }

  // A NUL that another program writes after the open: the line is refused when it is read, and the record
  // keeps the values it held.
  auto file = Guess("Id,Name,Energy\n1,\"Milk\",2\n2,\"Egg\",12\n");
  const ZdFileRecord& record = *file->GetCurrentRecord();
  EXPECT_EQ(Alpha(record, 1), "Milk");
  {
    ZdIO other(dir.file("data.csv").c_str(), ZDIO_OPEN_READ | ZDIO_OPEN_WRITE);
    other.WriteTo(std::strlen("Id,Name,Energy\n1,\"Milk\",2\n2,\"Egg\",1"), "\0", 1);
    other.Close();
  }
  // The read of record 2 is made under a read lock the test takes and then releases.
  ASSERT_TRUE(file->TryLock(ZdIOLock::READ));
  EXPECT_EQ(ErrorOf([&] { file->GotoRecord(2, nullptr); }),
            "Line 3 of \"" + dir.file("data.csv") + "\": Column 3 (\"Energy\") holds a NUL byte");
  // The failed read leaves the record holding Milk from record 1.
  EXPECT_EQ(Alpha(record, 1), "Milk");
  file->GotoRecord(1, nullptr);
  EXPECT_EQ(record.GetNumber(2), 2.0);
  EXPECT_TRUE(file->Unlock(ZdIOLock::READ));
  // A line handed to the record.
  std::unique_ptr<ZdFileRecord> loose(file->GetNewRecord());
  const std::string line = "3,\"Pie\",1\0" "2"s;
  // ReadFromLine takes a length, so the NUL inside the line is seen rather than ending it.
  EXPECT_EQ(ErrorOf([&] { dynamic_cast<CSVRecord&>(*loose).ReadFromLine(line.data(), line.size()); }),
            "Column 3 (\"Energy\") holds a NUL byte");
}

TEST_F(CSVFileTest, ColumnsFollowWhichToken) {
  // Worked: field a reads token 2 ("z"), b token 0 ("x") and c token 1 ("y"). Writing puts each
  // value back in its own column, so the line is "x,y,z" again.
  auto file = WithStructure("x,y,z\n", {{"a", 'A', 5, 2}, {"b", 'A', 5, 0}, {"c", 'A', 5, 1}});
  EXPECT_EQ(Field(*file, 1, 0), "z");
  EXPECT_EQ(Field(*file, 1, 1), "x");
  EXPECT_EQ(Field(*file, 1, 2), "y");
  std::vector<char> line(file->GetCurrentRecord()->GetRecordLength());
  file->GetCurrentRecord()->WriteToBuffer(line.data());
  EXPECT_STREQ(line.data(), "x,y,z");

  ZdIniFile structure;
  // WriteStructure keeps the WhichToken of fields that read another column: Field1 (a) has 2 and
  // Field3 (c) has 1.
  file->WriteStructure(&structure);
  EXPECT_STREQ(structure.GetSection("Field1")->GetString("WhichToken", "none"), "2");
  EXPECT_STREQ(structure.GetSection("Field3")->GetString("WhichToken", "none"), "1");
  // When no WhichToken was given, none is written.
  auto same = WithStructure("x,y\n", {{"a", 'A', 5}, {"b", 'A', 5}});
  ZdIniFile plain;
  same->WriteStructure(&plain);
  EXPECT_STREQ(plain.GetSection("Field2")->GetString("WhichToken", "none"), "none");
}

TEST_F(CSVFileTest, WhichTokenValuesMustBeAPermutation) {
  struct Case {
    std::vector<FieldSpec> fields;
    const char* message;
  };
  const Case cases[] = {
      {{{"a", 'A', 5, 5}, {"b", 'A', 5, 1}}, "WhichToken 5 of field 0 is not below the number of fields (2)"},
      {{{"a", 'A', 5, 0}, {"b", 'A', 5, 0}}, "Fields 0 and 1 both have WhichToken 0"},
      {{{"a", 'A', 5, 70000}, {"b", 'A', 5}},
       "Invalid value 70000 for \"WhichToken\" of field 0; it must lie between 0 and 65535."},
  };
  // Each structure must map its fields to distinct columns below the field count. A value out of
  // range, repeated, or above 65535 refuses the open with its own message.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(ErrorOf([&] { WithStructure("x,y\n", c.fields); }), c.message);
  }
}

// ----------------------------------------------------------------------------------------- typed access

class CSVRecordTest : public CSVFileTest {
protected:
  void SetUp() override {
    CSVFileTest::SetUp();
    // One text field of 30 characters, opened on the line "x"; each test puts text into it and
    // reads it back by type.
    file = WithStructure("x\n", {{"v", 'A', 30}});
    record = file->GetCurrentRecord();
  }
  std::unique_ptr<CSVFile> file;
  ZdFileRecord* record = nullptr;
};

TEST_F(CSVRecordTest, IntegerGetters) {
  enum Kind { Long, Short, ULong, UShort };
  struct Case {
    const char* text;
    Kind kind;
    int64_t value;
    const char* message;
  };
  const Case cases[] = {
      // Always decimal: zero-padded identifiers keep their value, prefixes are not numbers.
      {"0x1A", Long, 0, "\"0x1A\" is not a valid LONG"},
      {"019", Long, 19, nullptr},
      {"019", Short, 19, nullptr},
      {"00042", UShort, 42, nullptr},
      {" 12", Long, 12, nullptr},
      {"12 ", Long, 0, "\"12 \" is not a valid LONG"},
      {"", Long, 0, nullptr},
      {"-12", Long, -12, nullptr},
      {"+7", Long, 7, nullptr},
      {"010", Long, 10, nullptr},
      {"08", Long, 8, nullptr},
      {"0x", Long, 0, "\"0x\" is not a valid LONG"},
      {"-2147483648", Long, INT32_MIN, nullptr},
      {"-0x80000000", Long, 0, "\"-0x80000000\" is not a valid LONG"},
      {"2147483647", Long, INT32_MAX, nullptr},
      {"2147483648", Long, 0, "\"2147483648\" is not a valid LONG"},
      {"99999999999", Long, 0, "\"99999999999\" is not a valid LONG"},
      {"-", Long, 0, "\"-\" is not a valid LONG"},
      {"1.5", Long, 0, "\"1.5\" is not a valid LONG"},
      {"40000", Short, 0, "40000 does not fit in a SHORT"},
      {"-32768", Short, -32768, nullptr},
      {"4294967295", ULong, 4294967295LL, nullptr},
      {"0xFFFFFFFF", ULong, 0, "\"0xFFFFFFFF\" is not a valid UNSIGNED LONG"},
      {"0042", ULong, 42, nullptr},
      {"4294967296", ULong, 0, "\"4294967296\" is not a valid UNSIGNED LONG"},
      {"-1", ULong, 0, "\"-1\" is not a valid UNSIGNED LONG"},
      {"65535", UShort, 65535, nullptr},
      {"65536", UShort, 0, "65536 does not fit in a SHORT"},
      {"4000000000", UShort, 0, "4000000000 does not fit in a SHORT"},
  };
  // Worked: "019" reads 19 and "08" reads 8, never as octal. " 12" reads 12, but "12 " is refused,
  // and "" reads 0. 40000 passes as a number and is refused only as a SHORT; GetUnsignedShort
  // reports SHORT too.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    record->PutAlpha(0, c.text);
    // int64_t holds every result of the four getters, 4294967295 included.
    int64_t value = 0;
    const std::string message = ErrorOf([&] {
      switch (c.kind) {
        case Long: value = record->GetLong(0); break;
        case Short: value = record->GetShort(0); break;
        case ULong: value = record->GetUnsignedLong(0); break;
        case UShort: value = record->GetUnsignedShort(0); break;
      }
    });
    if (c.message) {
      EXPECT_EQ(message, c.message);
    } else {
      EXPECT_EQ(message, "<no exception>");
      EXPECT_EQ(value, c.value);
    }
  }
}

TEST_F(CSVRecordTest, NumberGetter) {
  struct Case {
    const char* text;
    double value;
    bool valid;
  };
  const Case cases[] = {
      {"", 0.0, true},       {"1.5", 1.5, true},   {"-0.25", -0.25, true}, {" 3", 3.0, true},
      {"1e3", 1000.0, true}, {"2.5E-3", 0.0025, true}, {".5", 0.5, true},  {"5.", 5.0, true},
      {"0x10", 0, false},    {"inf", 0, false},    {"nan", 0, false},      {"1,5", 0, false},
      {"12 ", 0, false},     {"-", 0, false},      {".", 0, false},        {"1e", 0, false},
      {"1e999", 0, false},
  };
  // "1e999" overflows a double and is refused like "inf" and "nan"; ".5" and "5." read.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    record->PutAlpha(0, c.text);
    if (c.valid) {
      EXPECT_EQ(record->GetNumber(0), c.value);
    } else {
      EXPECT_EQ(ErrorOf([&] { record->GetNumber(0); }), "\"" + std::string(c.text) + "\" is not a valid DOUBLE");
    }
  }
  record->PutAlpha(0, "");
  EXPECT_TRUE(record->GetIsBlank(0));
  EXPECT_EQ(record->GetNumber(0), 0.0);
  record->PutAlpha(0, "-0");
  // "-0" is kept as a negative zero, which == with 0.0 could not show, hence signbit.
  EXPECT_TRUE(std::signbit(record->GetNumber(0)));
}

TEST_F(CSVRecordTest, NumberGetterAgreesWithTheCLibraryOnDecimalText) {
  uint64_t seed = 0x9E3779B97F4A7C15ull;
  // Shifts and xors a 64-bit seed, so the same 20000 texts come out on every run.
  auto next = [&] {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  };
  for (int i = 0; i < 20000; ++i) {
    std::string text = next() % 2 ? "-" : "";
    const int digits = 1 + static_cast<int>(next() % 20);
    // point lies in 0 to digits + 1, and a point is put only before a digit. With 3 digits, point
    // 0 gives ".ddd", point 2 gives "dd.d", and point 3 or 4 gives no point.
    const int point = static_cast<int>(next() % (digits + 2));
    for (int d = 0; d < digits; ++d) {
      if (d == point) text += '.';
      text += static_cast<char>('0' + next() % 10);
    }
    record->PutAlpha(0, text.c_str());
    // strtod on the same text is the reference; signbit is compared first so that -0 and 0 are
    // told apart.
    const double expected = std::strtod(text.c_str(), nullptr);
    const double got = record->GetNumber(0);
    ASSERT_EQ(std::signbit(got), std::signbit(expected)) << text;
    ASSERT_EQ(got, expected) << text;
  }
}

TEST_F(CSVRecordTest, AlphaBooleanAndBlank) {
  record->PutAlpha(0, "abc");
  char buffer[20];
  std::memset(buffer, 'Z', sizeof buffer);
  record->GetAlpha(0, buffer, sizeof buffer, false);
  EXPECT_STREQ(buffer, "abc");
  // A size of 3 leaves room for two characters and the NUL.
  record->GetAlpha(0, buffer, 3, false);
  EXPECT_STREQ(buffer, "ab");
  // Trimming takes the blanks off a value read without quotes; a value put here keeps them, as it does once
  // written (in quotes) and read again.
  record->ReadFromBuffer("  padded  ");
  record->GetAlpha(0, buffer, sizeof buffer, true);
  EXPECT_STREQ(buffer, "padded");
  record->PutAlpha(0, "  padded  ");
  record->GetAlpha(0, buffer, sizeof buffer, true);
  EXPECT_STREQ(buffer, "  padded  ");
  // A text that fills its field has no NUL of its own; the copy still ends right after it.
  record->PutAlpha(0, std::string(40, 'w').c_str());
  // 40 'w's put into the 30-character field keep 30; the 'Z' fill shows the copy is ended right
  // after them.
  char wide[40];
  std::memset(wide, 'Z', sizeof wide);
  record->GetAlpha(0, wide, sizeof wide, false);
  EXPECT_EQ(std::string(wide), std::string(30, 'w'));

  struct Case {
    const char* text;
    bool value;
  };
  // Worked: "Y", "yes", "T", "true" and "1" read true; "N", "0", "" and "2" read false.
  const Case cases[] = {{"Y", true}, {"yes", true}, {"T", true}, {"true", true}, {"1", true},
                        {"N", false}, {"0", false}, {"", false}, {"2", false}};
  for (const Case& c : cases) {
    record->PutAlpha(0, c.text);
    EXPECT_EQ(record->GetBoolean(0), c.value) << c.text;
  }
  record->PutBoolean(0, true);
  // PutBoolean writes true as "1".
  EXPECT_EQ(Alpha(*record, 0), "1");
  record->PutBlank(0);
  EXPECT_TRUE(record->GetIsBlank(0));
}

TEST_F(CSVFileTest, BinaryValues) {
  auto file = WithStructure("x\n", {{"v", 'Y', 6}});
  ZdFileRecord& record = *file->GetCurrentRecord();
  struct Case {
    const char* text;
    std::vector<unsigned char> bytes;
    const char* message;
  };
  const Case cases[] = {
      {"", {0, 0, 0, 0, 0, 0}, nullptr},
      {"0x1A2B", {0x1A, 0x2B}, nullptr},
      {"0X1a", {0x1A, 0}, nullptr},
      {"1A2B", {}, "\"1A2B\" is not valid BINARY data; does not begin with \"0x\""},
      {"0x1G", {}, "Illegal hex digit 'G' in \"0x1G\""},
      {"0x1", {}, "\"0x1\" has an odd number of digits"},
  };
  // Worked: "0X1a" gives the byte 0x1A and zeros after it; "" gives six zeros. A value without the
  // 0x prefix, with a non-hex digit or with an odd number of digits is refused. out starts filled
  // with 0xEE, so unwritten bytes would show.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    record.PutAlpha(0, c.text);
    unsigned char out[6];
    std::memset(out, 0xEE, sizeof out);
    if (c.message) {
      EXPECT_EQ(ErrorOf([&] { record.GetBinary(0, out); }), c.message);
    } else {
      record.GetBinary(0, out);
      EXPECT_EQ(std::vector<unsigned char>(out, out + c.bytes.size()), c.bytes);
    }
  }
  const unsigned char bytes[] = {0xAB, 0x01};
  record.PutBinary(0, bytes);
  EXPECT_EQ(Alpha(record, 0), "0xAB01");
}

TEST_F(CSVFileTest, IntegerWritersFillTheFieldOrRefuse) {
  enum Kind { Long, Short, ULong, UShort };
  struct Case {
    Kind kind;
    int64_t value;
    int length;
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {Long, -12, 3, "-12", nullptr},
      {Long, -12, 2, nullptr, "Unable to fit long into field of size 2"},
      {Long, INT32_MIN, 11, "-2147483648", nullptr},
      {ULong, 4294967295LL, 10, "4294967295", nullptr},
      {ULong, 10, 1, nullptr, "Unable to fit unsigned long into field of size 1"},
      {Short, -32768, 5, nullptr, "Unable to fit short into field of size 5"},
      {Short, 7, 5, "7", nullptr},
      {UShort, 65535, 4, nullptr, "Unable to fit unsigned short into field of size 4"},
  };
  // Worked: -12 needs 3 characters, INT32_MIN needs 11, -32768 needs six (so a field of 5
  // refuses), and 65535 needs five (so a field of 4 refuses). After a refusal the field keeps
  // "old" as read into its length: in a 2-character field that is "ol".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // The record starts from the line "old,next"; field w holds "next", so the written line shows
    // where field v ends.
    auto file = WithStructure("old,next\n", {{"v", 'I', c.length}, {"w", 'A', 5}});
    ZdFileRecord& record = *file->GetCurrentRecord();
    const std::string message = ErrorOf([&] {
      switch (c.kind) {
        case Long: record.PutLong(0, static_cast<int32_t>(c.value)); break;
        case Short: record.PutShort(0, static_cast<int16_t>(c.value)); break;
        case ULong: record.PutUnsignedLong(0, static_cast<uint32_t>(c.value)); break;
        case UShort: record.PutUnsignedShort(0, static_cast<uint16_t>(c.value)); break;
      }
    });
    std::vector<char> line(record.GetRecordLength());
    record.WriteToBuffer(line.data());
    if (c.message) {
      EXPECT_EQ(message, c.message);
      // The field keeps its old value.
      EXPECT_EQ(std::string(line.data()), std::string("old").substr(0, static_cast<size_t>(c.length)) + ",next");
    } else {
      EXPECT_EQ(message, "<no exception>");
      EXPECT_EQ(std::string(line.data()), std::string(c.text) + ",next");
      // A value above INT32_MAX is read back by GetUnsignedLong.
      if (c.kind == ULong) {
        EXPECT_EQ(record.GetUnsignedLong(0), static_cast<uint32_t>(c.value));
      } else {
        EXPECT_EQ(record.GetLong(0), static_cast<int32_t>(c.value));
      }
    }
  }
}

TEST_F(CSVFileTest, NumberWriterUsesLengthLessOneDigitsAndFitsTheField) {
  struct Case {
    double value;
    int length;
    const char* text;  // null: only the value read back is checked
    double readBack;
    const char* message;
  };
  const Case cases[] = {
      {0.5, 30, "0.5", 0.5, nullptr},
      // "%.29g" would give 31 characters ("0." and 29 digits); one digit less fits the field exactly.
      {0.1, 30, "0.1000000000000000055511151231", 0.1, nullptr},
      {1.0 / 3, 5, "0.333", 0.333, nullptr},
      {-3.14, 30, nullptr, -3.14, nullptr},
      {-1.2345678901234567e-300, 30, nullptr, -1.2345678901234567e-300, nullptr},
      {123456, 7, "123456", 123456, nullptr},
      // Four digits would read back as another value (1e+05, 1.2345679e+11): the exact text fits.
      {99999, 5, "99999", 99999, nullptr},
      {123456789012, 12, "123456789012", 123456789012, nullptr},
      {123456, 4, nullptr, 0, "Unable to fit number into field of size 4"},
      {1e300, 3, nullptr, 0, "Unable to fit number into field of size 3"},
  };
  // Worked: 1/3 in 5 characters is "0.333", and 99999 in 5 stays "99999". 123456 cannot fit 4
  // characters and 1e300 cannot fit 3, so both are refused and the field keeps "x".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    auto file = WithStructure("x\n", {{"v", 'N', c.length}});
    ZdFileRecord& record = *file->GetCurrentRecord();
    const std::string message = ErrorOf([&] { record.PutNumber(0, c.value); });
    if (c.message) {
      EXPECT_EQ(message, c.message);
      EXPECT_EQ(Alpha(record, 0), "x");
      continue;
    }
    EXPECT_EQ(message, "<no exception>");
    const std::string text = Alpha(record, 0);
    if (c.text) {
      EXPECT_EQ(text, c.text);
    }
    // Every accepted text fits its field, and it reads back as the expected value.
    EXPECT_LE(text.size(), static_cast<size_t>(c.length));
    EXPECT_EQ(record.GetNumber(0), c.readBack);
  }
}

TEST_F(CSVFileTest, DatesAndTimesGoThroughTheFilters) {
  // Fields d and t hold 10 characters. The 5-character date and 4-character time fields are too
  // narrow for "3/15/2024" (9) and "13:45:2" (7).
  auto file = WithStructure("x,y,z,w\n", {{"d", 'D', 10}, {"t", 'T', 10}, {"short", 'D', 5}, {"tiny", 'T', 4}});
  ZdFileRecord& record = *file->GetCurrentRecord();
  // The date goes in as YYYYMMDD text, is written month/day/year without leading zeros, and reads
  // back as the same YYYYMMDD.
  record.PutDate(0, "20240315");
  EXPECT_EQ(Alpha(record, 0), "3/15/2024");
  ZdDate date;
  record.GetDate(0, date);
  EXPECT_STREQ(date.GetString(), "20240315");
  ZdTime time;
  time.SetHour(13);
  time.SetMinute(45);
  time.SetSecond(2);
  record.PutTime(1, time);
  EXPECT_EQ(Alpha(record, 1), "13:45:2");
  ZdTime back;
  record.GetTime(1, back);
  EXPECT_EQ(back.GetHour(), 13);
  EXPECT_EQ(back.GetMinute(), 45);
  EXPECT_EQ(back.GetSecond(), 2);
  EXPECT_EQ(ErrorOf([&] { record.PutDate(2, "20240315"); }), "Unable to fit date into field of size 5");
  EXPECT_EQ(ErrorOf([&] { record.PutTime(3, time); }), "Unable to fit time into field of size 4");
  // After the refused date the field keeps "z" from the line.
  EXPECT_EQ(Alpha(record, 2), "z");
}

TEST_F(CSVFileTest, BlobsAreRefusedNamingTheFieldAndTheFile) {
  auto file = WithStructure("1\n", {{"b", 'B', 10}});
  ZdFileRecord& record = *file->GetCurrentRecord();
  const std::string refusal = "Field \"b\" of \"" + dir.file("data.csv") + "\" cannot hold a BLOB: CSV files keep no BLOBs";
  // Both directions of BLOB access are refused with the field and file named. GetBLOBIndex still
  // answers 1, and a timestamp read is refused with a fixed message.
  EXPECT_EQ(ErrorOf([&] { record.PutBLOB(0, std::make_unique<ZdBlob>("abc", 4)); }), refusal);
  ZdBlob blob;
  EXPECT_EQ(ErrorOf([&] { record.GetBLOB(0, blob); }), refusal);
  EXPECT_EQ(record.GetBLOBIndex(0), 1);
  ZdTimestamp timestamp;
  EXPECT_EQ(ErrorOf([&] { record.GetTimestamp(0, timestamp); }),
            "Retrieval of TIMESTAMP not supported");
}

// ----------------------------------------------------------------------------------------- writing lines

TEST_F(CSVFileTest, WriteToBufferQuotesWhereNeededAndRefusesQuotes) {
  std::vector<FieldSpec> eight;
  // Eight text fields of 256 characters; each case's values are put into the one current record
  // and written.
  for (int i = 0; i < 8; ++i) eight.push_back({"f", 'A', 256});
  struct Case {
    std::vector<std::string> values;
    std::string line;
    const char* message;
  };
  const Case cases[] = {
      {{"a", "b,c", "d", "", "", "", "", ""}, "a,\"b,c\",d,,,,,", nullptr},
      {{"x\ny", "1", "", "", "", "", "", "e"}, "\"x\ny\",1,,,,,,e", nullptr},
      {{" lead", "trail ", " ", "in side", "", "", "", ""}, "\" lead\",\"trail \",\" \",in side,,,,", nullptr},
      {{"a", "say \"hi\"", "", "", "", "", "", ""}, "", nullptr},
  };
  auto file = WithStructure("1,2,3,4,5,6,7,8\n", eight);
  // Worked: "b,c" and "x\ny" are quoted. " lead", "trail " and " " are quoted for their blanks,
  // while "in side" is not. Empty values write nothing between delimiters. A value holding the
  // quote character is refused; an empty expected line stands for that.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.substr(0, 20));
    ZdFileRecord& record = *file->GetCurrentRecord();
    for (int16_t i = 0; i < 8; ++i) record.PutAlpha(i, c.values[static_cast<size_t>(i)].c_str());
    // The buffer starts filled with '#', so the comparison sees where the written NUL ends the
    // line.
    std::vector<char> line(record.GetRecordLength(), '#');
    const std::string message = ErrorOf([&] { record.WriteToBuffer(line.data()); });
    if (c.line.empty()) {
      EXPECT_EQ(message, "Field \"f\" of \"" + dir.file("data.csv") +
                             "\": the value holds the quote character '\"', which this file cannot hold in a value");
    } else {
      EXPECT_EQ(message, "<no exception>");
      EXPECT_EQ(std::string(line.data()), c.line);
    }
  }
}

// The raw form of a record (its line and NUL) fits the record length whatever the values hold, so the sort
// and every other copy of raw records can size their buffers by it.
TEST_F(CSVFileTest, TheRawFormFitsTheRecordLength) {
  struct Case {
    std::vector<FieldSpec> fields;
    std::vector<std::string> values;
  };
  // full holds 256 plain characters; commas holds 256 delimiters, which each value must quote.
  const std::string full(256, 'v');
  const std::string commas(256, ',');
  const Case cases[] = {
      // Two filled 30-byte values already make a line longer than the 60 bytes of their fields.
      {{{"a", 'N', 30}, {"b", 'N', 30}}, {std::string(30, '1'), std::string(30, '2')}},
      {{{"a", 'A', 30}, {"b", 'A', 30}}, {std::string(30, ','), " " + std::string(29, 'x')}},
      // Eight quoted values of 256 bytes: a line of 2071 bytes.
      {std::vector<FieldSpec>(8, FieldSpec{"f", 'A', 256}), std::vector<std::string>(8, commas)},
      {std::vector<FieldSpec>(9, FieldSpec{"f", 'A', 256}), std::vector<std::string>(9, full)},
      {{{"only", 'A', 1}}, {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fields.size());
    // n - 1 commas make one line of n empty values: record 1 of a file with n fields.
    auto file = WithStructure(std::string(c.fields.size() - 1, ',') + "\n", c.fields);
    ZdFileRecord& record = *file->GetCurrentRecord();
    for (size_t i = 0; i < c.values.size(); ++i) record.PutAlpha(static_cast<int16_t>(i), c.values[i].c_str());
    // Exactly GetRecordLength() bytes on the heap: a write past them is caught.
    auto raw = std::make_unique<char[]>(record.GetRecordLength());
    record.WriteToBuffer(raw.get());
    // The written text and its NUL fit within the length, and ReadFromBuffer must restore every
    // value from them.
    EXPECT_LE(std::strlen(raw.get()) + 1, record.GetRecordLength());
    std::unique_ptr<ZdFileRecord> copy(file->GetNewRecord());
    copy->ReadFromBuffer(raw.get());
    for (size_t i = 0; i < c.values.size(); ++i) EXPECT_EQ(Alpha(*copy, static_cast<int16_t>(i)), c.values[i]);
    // The same line goes into the file and reads back.
    ZdTransaction* transaction = file->BeginTransaction(true);
    file->AppendRecord(transaction, &record, true);
    file->EndTransaction(transaction);
    // GotoRecord with a record reads record 2, the appended line, into that record.
    file->GotoRecord(2, copy.get());
    for (size_t i = 0; i < c.values.size(); ++i) EXPECT_EQ(Alpha(*copy, static_cast<int16_t>(i)), c.values[i]);
  }
}

// Every value the writer writes reads back unchanged, through a record's raw form and through the file.
TEST_F(CSVFileTest, WrittenValuesReadBackUnchanged) {
  // The values mix blanks, tabs, delimiters, LF, CR, CR LF and texts that look like numbers.
  const std::vector<std::string> values = {
      "plain", "", " ", "  padded", "padded  ", "  both  ", "\tlead tab", "a,b", ",", "line\nend", "cr\rhere",
      "crlf\r\nin", " , \n ", "0x1A", "010", "-", "trailing,", "tab\t"};
  auto file = WithStructure("x,y\n", {{"v", 'A', 40}, {"n", 'I', 11}});
  ZdTransaction* transaction = file->BeginTransaction(true);
  ZdFileRecord& record = *file->GetCurrentRecord();
  // Each value goes through the raw form, then is appended with its index in n.
  for (size_t i = 0; i < values.size(); ++i) {
    record.PutAlpha(0, values[i].c_str());
    record.PutLong(1, static_cast<int32_t>(i));
    std::vector<char> raw(record.GetRecordLength());
    record.WriteToBuffer(raw.data());
    std::unique_ptr<ZdFileRecord> copy(file->GetNewRecord());
    copy->ReadFromBuffer(raw.data());
    EXPECT_EQ(Alpha(*copy, 0), values[i]) << "raw form of \"" << values[i] << "\"";
    file->AppendRecord(transaction, &record, true);
  }
  file->EndTransaction(transaction);
  file->Close();
  // The line "x,y" is record 1, so the appended values are records 2 onward.
  auto again = WithStructure(Bytes(), {{"v", 'A', 40}, {"n", 'I', 11}});
  ASSERT_EQ(again->GetNumRecords(), static_cast<int32_t>(values.size()) + 1);
  for (size_t i = 0; i < values.size(); ++i) {
    again->GotoRecord(static_cast<int32_t>(i) + 2, nullptr);
    EXPECT_EQ(Alpha(*again->GetCurrentRecord(), 0), values[i]) << "file line of \"" << values[i] << "\"";
    EXPECT_EQ(again->GetCurrentRecord()->GetLong(1), static_cast<int32_t>(i));
  }
  // Without a quote character, a value that would need quotes is refused rather than changed.
  CSVFile bare(',', '\0', nullptr, nullptr);
  Write("data.zds", Structure({{"v", 'A', 10}}));
  bare.Open(Write("data.csv", "x\n").c_str(), ZDIO_OPEN_READ, nullptr, nullptr, nullptr);
  bare.GetCurrentRecord()->PutAlpha(0, " lead");
  std::vector<char> raw(bare.GetCurrentRecord()->GetRecordLength());
  EXPECT_EQ(ErrorOf([&] { bare.GetCurrentRecord()->WriteToBuffer(raw.data()); }),
            "Field \"v\" of \"" + dir.file("data.csv") +
                "\": the value begins with a blank, and the file has no quote character");
}

// ----------------------------------------------------------------------------------------- write operations

// A value that a line of the file cannot hold is refused naming the record it would be, its field and the
// file, whichever operation writes it; the file keeps its bytes.
TEST_F(CSVFileTest, AValueALineCannotHoldIsRefusedNamingRecordFieldAndFile) {
  const std::vector<FieldSpec> two = {{"name", 'A', 20}, {"n", 'I', 11}};
  const std::string quoteChar = ": the value holds the quote character '\"', which this file cannot hold in a value";
  const std::string noQuotes = ": the value holds the delimiter or a line end, and the file has no quote character";
  const std::string blank = ": the value begins with a blank, and the file has no quote character";
  struct Case {
    const char* name;
    char quote;
    const char* value;
    std::function<void(CSVFile&, ZdFileRecord&)> write;
    int32_t record;  // the number the record would have
    std::string why;
  } cases[] = {
      {"append", '"', "say \"hi\"", [](CSVFile& f, ZdFileRecord& r) { f.DataAppend(&r); }, 4, quoteChar},
      {"insert", '"', "\"", [](CSVFile& f, ZdFileRecord& r) { f.DataInsert(2, &r); }, 2, quoteChar},
      {"modify", '"', "a\"b", [](CSVFile& f, ZdFileRecord& r) { f.DataModify(3, &r); }, 3, quoteChar},
      {"delimiter, no quotes", '\0', "a,b", [](CSVFile& f, ZdFileRecord& r) { f.DataAppend(&r); },
       4, noQuotes},
      {"leading blank, no quotes", '\0', " a", [](CSVFile& f, ZdFileRecord& r) { f.DataModify(1, &r); },
       1, blank},
  };
  // Each case starts from the same three lines and a scratch record. Worked record numbers: an
  // append would be 4, an insert at 2 is 2, a modify of 3 is 3. After Close the bytes must equal
  // the content.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string content = "a,1\nb,2\nc,3\n";
    Write("data.zds", Structure(two));
    const std::string path = Write("data.csv", content);
    CSVFile file(',', c.quote, nullptr, nullptr);
    file.Open(path.c_str(), ZDIO_OPEN_READ | ZDIO_OPEN_WRITE, nullptr, nullptr, nullptr);
    std::unique_ptr<ZdFileRecord> record(file.GetNewRecord());
    record->PutAlpha(0, c.value);
    record->PutLong(1, 7);
    const std::string expected = "Record " + std::to_string(c.record) + ", field \"name\" of \"" + path + "\"" + c.why;
    EXPECT_EQ(ErrorOf([&] { c.write(file, *record); }), expected);
    file.Close();
    EXPECT_EQ(Bytes(), content);
  }
}

TEST_F(CSVFileTest, WriteOperationsRewriteTheFile) {
  const std::vector<FieldSpec> two = {{"name", 'A', 20}, {"n", 'N', 30}};
  struct Case {
    const char* name;
    std::string content;
    std::function<void(CSVFile&, ZdFileRecord&)> change;
    std::string bytes;
    std::vector<std::string> names;
  };
  // set fills both fields of the scratch record.
  auto set = [](ZdFileRecord& record, const char* name, int n) {
    record.PutAlpha(0, name);
    record.PutLong(1, n);
  };
  const Case cases[] = {
      {"append", "a,1\nb,2\n", [&](CSVFile& f, ZdFileRecord& r) { set(r, "c", 3); EXPECT_EQ(f.DataAppend(&r), 3); },
       "a,1\nb,2\nc,3\n", {"a", "b", "c"}},
      {"append after an unterminated line", "a,1\nb,2",
       [&](CSVFile& f, ZdFileRecord& r) { set(r, "c", 3); EXPECT_EQ(f.DataAppend(&r), 3); },
       "a,1\nb,2\nc,3\n", {"a", "b", "c"}},
      {"insert", "a,1\nb,2\n", [&](CSVFile& f, ZdFileRecord& r) { set(r, "new, one", 9); EXPECT_EQ(f.DataInsert(2, &r), 2); },
       "a,1\n\"new, one\",9\nb,2\n", {"a", "new, one", "b"}},
      {"insert past the end appends", "a,1\n", [&](CSVFile& f, ZdFileRecord& r) { set(r, "z", 0); EXPECT_EQ(f.DataInsert(7, &r), 2); },
       "a,1\nz,0\n", {"a", "z"}},
      {"modify longer", "a,1\nb,2\nc,3\n",
       [&](CSVFile& f, ZdFileRecord& r) { set(r, "longer", 22); EXPECT_EQ(f.DataModify(2, &r), 2); },
       "a,1\nlonger,22\nc,3\n", {"a", "longer", "c"}},
      {"modify shorter", "a,1\nbbbbbbbb,2\nc,3\n",
       [&](CSVFile& f, ZdFileRecord& r) { set(r, "b", 2); EXPECT_EQ(f.DataModify(2, &r), 2); },
       "a,1\nb,2\nc,3\n", {"a", "b", "c"}},
      {"modify an unterminated last line", "a,1\nb,2",
       [&](CSVFile& f, ZdFileRecord& r) { set(r, "B", 20); EXPECT_EQ(f.DataModify(2, &r), 2); },
       "a,1\nB,20\n", {"a", "B"}},
      {"modify a quoted multi-line value", "a,1\n\"x\ny\",2\nc,3\n",
       [&](CSVFile& f, ZdFileRecord& r) { set(r, "b", 2); EXPECT_EQ(f.DataModify(2, &r), 2); },
       "a,1\nb,2\nc,3\n", {"a", "b", "c"}},
      {"delete", "a,1\nb,2\nc,3\n",
       [&](CSVFile& f, ZdFileRecord& r) {
         // DataDelete hands the deleted row back in the record, so its name reads "b".
         f.DataDelete(2, &r);
         EXPECT_EQ(Alpha(r, 0), "b");
       },
       "a,1\nc,3\n", {"a", "c"}},
      {"delete the last line", "a,1\nb,2",
       [&](CSVFile& f, ZdFileRecord& r) { f.DataDelete(2, &r); },
       "a,1\n", {"a"}},
      // A file keeps its own line end: CR LF lines get CR LF, LF lines LF (above), whatever the change.
      {"append to CR LF lines", "a,1\r\nb,2\r\n",
       [&](CSVFile& f, ZdFileRecord& r) { set(r, "c", 3); EXPECT_EQ(f.DataAppend(&r), 3); },
       "a,1\r\nb,2\r\nc,3\r\n", {"a", "b", "c"}},
      {"insert into CR LF lines", "a,1\r\nb,2\r\n",
       [&](CSVFile& f, ZdFileRecord& r) { set(r, "new", 9); EXPECT_EQ(f.DataInsert(1, &r), 1); },
       "new,9\r\na,1\r\nb,2\r\n", {"new", "a", "b"}},
      {"modify CR LF lines longer", "a,1\r\nb,2\r\n",
       [&](CSVFile& f, ZdFileRecord& r) { set(r, "longer", 22); EXPECT_EQ(f.DataModify(1, &r), 1); },
       "longer,22\r\nb,2\r\n", {"longer", "b"}},
      {"append to a file of one unterminated line", "a,1",
       [&](CSVFile& f, ZdFileRecord& r) { set(r, "b", 2); EXPECT_EQ(f.DataAppend(&r), 2); },
       "a,1\r\nb,2\r\n", {"a", "b"}},
  };
  // Worked line ends: an append after an unended "b,2" first ends that line with LF like the
  // others. A file of one unended line has no line end to follow and gets CR LF after both lines.
  // An insert at 7 into one record appends and returns 2.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = WithStructure(c.content, two);
    std::unique_ptr<ZdFileRecord> record(file->GetNewRecord());
    c.change(*file, *record);
    // Flush puts the changes on disk before the bytes are compared; the records are then read back
    // in both directions.
    file->Flush();
    EXPECT_EQ(Bytes(), c.bytes);
    ASSERT_EQ(file->GetNumRecords(), static_cast<int32_t>(c.names.size()));
    for (int32_t r = static_cast<int32_t>(c.names.size()); r >= 1; --r) EXPECT_EQ(Field(*file, r, 0), c.names[static_cast<size_t>(r - 1)]);
    for (int32_t r = 1; r <= static_cast<int32_t>(c.names.size()); ++r) EXPECT_EQ(Field(*file, r, 0), c.names[static_cast<size_t>(r - 1)]);
  }
}

TEST_F(CSVFileTest, WriteOperationsRefuseRecordsThatDoNotExist) {
  auto file = WithStructure("a,1\nb,2\n", {{"name", 'A', 20}, {"n", 'N', 30}});
  // With 2 records, 3 is out of range for modify and delete, and 0 for insert; nothing is written.
  const std::string expected = "Record 3 does not exist; \"" + dir.file("data.csv") + "\" has 2 records";
  EXPECT_EQ(ErrorOf([&] { file->DataModify(3, nullptr); }), expected);
  EXPECT_EQ(ErrorOf([&] { file->DataDelete(3, nullptr); }), expected);
  EXPECT_EQ(ErrorOf([&] { file->DataInsert(0, nullptr); }),
            "Record 0 does not exist; \"" + dir.file("data.csv") + "\" has 2 records");
  EXPECT_EQ(Bytes(), "a,1\nb,2\n");
}

TEST_F(CSVFileTest, TransactionsAppendAndSaveThroughTheRecordFile) {
  auto file = Guess("name,n\r\nfirst,1\r\nsecond,2\r\n", true, ZDIO_OPEN_READ | ZDIO_OPEN_WRITE);
  ZdTransaction* transaction = file->BeginTransaction(true);
  ZdFileRecord& record = *file->GetCurrentRecord();
  // GotoRecord(2) loads "second,2" into the current record; its values are then replaced, and the
  // record is appended as record 3.
  file->GotoRecord(2, nullptr);
  record.PutAlpha(0, "third, with comma");
  record.PutLong(1, 3);
  EXPECT_EQ(file->AppendRecord(transaction, &record, true), 3);
  // The current record stays at 2 after the append.
  EXPECT_EQ(file->GetCurrentRecordNumber(), 2);
  file->GotoRecord(1, nullptr);
  record.PutAlpha(0, "FIRST");
  // SaveRecord writes to the current record number, 1, after the GotoRecord(1) above, and leaves
  // it current; NextRecord then reads record 2 unchanged.
  EXPECT_EQ(file->SaveRecord(transaction, &record), 1);
  EXPECT_EQ(file->GetCurrentRecordNumber(), 1);
  EXPECT_EQ(file->NextRecord(nullptr), 2);
  EXPECT_EQ(Alpha(record, 0), "second");
  file->EndTransaction(transaction);
  file->Flush();
  // The appended value holds a comma, so it is quoted, and the CR LF of the guessed file is kept.
  EXPECT_EQ(Bytes(), "name,n\r\nFIRST,1\r\nsecond,2\r\n\"third, with comma\",3\r\n");
  EXPECT_EQ(file->GetNumRecords(), 3);
  file->Close();
  auto again = Guess(Bytes());
  EXPECT_EQ(again->GetNumRecords(), 3);
  EXPECT_EQ(Field(*again, 3, 0), "third, with comma");
}

// ----------------------------------------------------------------------------------------- locks and refusals

TEST_F(CSVFileTest, LocksHoldTheDataFileAndCountOnTheRecordFile) {
  auto file = Guess("a,b\n1,2\n", true, ZDIO_OPEN_READ | ZDIO_OPEN_WRITE);
  ZdIO other(dir.file("data.csv").c_str(), ZDIO_OPEN_READ | ZDIO_OPEN_WRITE);
  // A second handle on the same data file tries a write lock on the records range and gives it
  // back at once; granted means that no lock of the CSVFile stands in the way.
  auto otherCanWrite = [&] {
    const bool granted = other.TryLock(ZdIOLock::WRITE, 0, ZdFile::kRecordsLockLength);
    if (granted) other.UnLock(ZdIOLock::WRITE, 0, ZdFile::kRecordsLockLength);
    return granted;
  };
  EXPECT_TRUE(file->TryLock(ZdIOLock::READ));
  EXPECT_EQ(file->GetSharedLockCount(), 1);
  EXPECT_FALSE(otherCanWrite());
  EXPECT_TRUE(file->Unlock(ZdIOLock::READ));
  EXPECT_EQ(file->GetSharedLockCount(), 0);
  EXPECT_TRUE(otherCanWrite());

  // Two write locks need two unlocks: the first returns false with the lock still held, and only
  // the second frees it.
  file->Lock(ZdIOLock::WRITE);
  file->Lock(ZdIOLock::WRITE);
  EXPECT_FALSE(file->Unlock(ZdIOLock::WRITE));
  EXPECT_FALSE(otherCanWrite());
  EXPECT_TRUE(file->Unlock(ZdIOLock::WRITE));
  EXPECT_TRUE(otherCanWrite());

  // A transaction holds the file's lock until EndTransaction.
  ZdTransaction* transaction = file->BeginTransaction(true);
  EXPECT_FALSE(otherCanWrite());
  file->EndTransaction(transaction);
  EXPECT_TRUE(otherCanWrite());

  // While the other handle holds the write lock, a read TryLock fails and the shared count stays
  // 0.
  ASSERT_TRUE(other.TryLock(ZdIOLock::WRITE, 0, ZdFile::kRecordsLockLength));
  EXPECT_FALSE(file->TryLock(ZdIOLock::READ));
  EXPECT_EQ(file->GetSharedLockCount(), 0);
  other.UnLock(ZdIOLock::WRITE, 0, ZdFile::kRecordsLockLength);

  // Counts that went apart are reported.
  file->ZdFile::Lock(ZdIOLock::READ);
  file->ZdFile::Lock(ZdIOLock::READ);
  EXPECT_EQ(ErrorOf([&] { file->Unlock(ZdIOLock::READ); }), "ZdIO and ZdFile lock counts do not match");
}

TEST_F(CSVFileTest, RefusalsAndDescriptor) {
  auto file = Guess("a,b\n1,2\n");
  // Reading or writing the whole file through a stream is refused with ZdNotImplementedError at
  // notification level.
  try {
    ZdIO stream(dir.file("data.csv").c_str(), ZDIO_OPEN_READ);
    file->Read(stream);
    FAIL() << "no exception";
  } catch (const ZdNotImplementedError& e) {
    EXPECT_STREQ(e.GetErrorMessage(), "CSVFile is not streamable");
    EXPECT_STREQ(e.GetClassName(), "CSVFile");
    EXPECT_STREQ(e.GetCallpath(), "Read() of CSVFile");
    EXPECT_EQ(e.GetLevel(), ZdNotificationLevel);
  }
  try {
    ZdIO output(dir.file("out.bin").c_str(), ZDIO_OPEN_READ | ZDIO_OPEN_WRITE | ZDIO_OPEN_CREATE);
    file->Write(output);
    FAIL() << "no exception";
  } catch (const ZdNotImplementedError& e) {
    EXPECT_STREQ(e.GetClassName(), "CSVFile");
    EXPECT_STREQ(e.GetCallpath(), "Write() of CSVFile");
  }
  // Any record file answers its number of fields.
  const ZdFile& any = *file;
  EXPECT_EQ(any.GetNumberOfFields(), 2);
  ZdArray fields(static_cast<int16_t>(sizeof(ZdField*)));
  // Create is refused, and the refusals leave the file readable: GotoRecord(1) still works.
  EXPECT_EQ(ErrorOf([&] { file->Create(dir.file("new.csv").c_str(), fields, 0, false); }),
            "This driver can not create a new file.");
  EXPECT_EQ(ErrorOf([&] { file->GotoRecord(1, nullptr); }), "<no exception>");
  EXPECT_STREQ(file->GetFileType()->GetDescription(), "Comma Separated Value File");
  EXPECT_STREQ(file->GetDefaultExtension(), ".csv");
  EXPECT_EQ(file->GetTypeCode(), -1);
  EXPECT_TRUE(file->GetHasHeader());

  // A record of another file type cannot be loaded, and fields of another type cannot be mapped to columns.
  class OtherRecord : public ZdFileRecord {
  public:
    using ZdFileRecord::ZdFileRecord;
    // A minimal record over the same fields that is not a CSV record: blank everywhere, of length
    // 0, with no buffer form.
    ZdFileRecord* Clone() const override { return new OtherRecord(*this); }
    bool GetIsBlank(int16_t) const override { return true; }
    uint32_t GetRecordLength() const override { return 0; }
    void ReadFromBuffer(const void*) override {}
    void WriteToBuffer(void*) const override {}
  };
  // GotoRecord and DataAppend both refuse it, naming the file.
  OtherRecord other(file->GetFieldArray(), nullptr);
  const std::string notOurs = "The record is not a record of the CSV file \"" + std::string(file->GetFileName()) + "\"";
  EXPECT_EQ(ErrorOf([&] { file->GotoRecord(1, &other); }), notOurs);
  EXPECT_EQ(ErrorOf([&] { file->DataAppend(&other); }), notOurs);
  // A plain ZdField is not a CSV field, so the descriptor refuses to map it to columns.
  ZdField plain("plain", 0, 'A', 5, 0, 0);
  ZdField* plainField = &plain;
  ZdArray plainFields(static_cast<int16_t>(sizeof(ZdField*)));
  plainFields.AddElement(&plainField, -1);
  EXPECT_EQ(ErrorOf([&] { file->GetDescriptor().SetupSwapVectors(plainFields); }), "CSV files require CSV fields");

  // A file made through the file type gets the comma and the double quote as its delimiter and
  // quote.
  std::unique_ptr<ZdFile> made(CSVFileTypeNewFile());
  auto* csv = dynamic_cast<CSVFile*>(made.get());
  ASSERT_NE(csv, nullptr);
  EXPECT_EQ(csv->GetDescriptor().GetDelimiter(), ',');
  EXPECT_EQ(csv->GetDescriptor().GetQuote(), '"');
}

// ----------------------------------------------------------------------------------------- mended faults

// A walk that changes and saves every record visits each of them: saving and appending keep the current
// record where it was.
TEST_F(CSVFileTest, AWalkThatSavesOrAppendsVisitsEveryRecord) {
  auto file = Guess("name,n\n1,a\n2,b\n3,c\n4,d\n", true, ZDIO_OPEN_READ | ZDIO_OPEN_WRITE);
  ZdTransaction* transaction = file->BeginTransaction(true);
  ZdFileRecord& record = *file->GetCurrentRecord();
  std::vector<int32_t> visited;
  // Each record gets "!" added to its second value and is saved; the walk must still reach 1 to 4
  // in order.
  for (int32_t n = file->GotoFirstRecord(nullptr); n != 0; n = file->NextRecord(nullptr)) {
    visited.push_back(n);
    record.PutAlpha(1, (Alpha(record, 1) + "!").c_str());
    file->SaveRecord(transaction, &record);
    EXPECT_EQ(file->GetCurrentRecordNumber(), n);
  }
  EXPECT_EQ(visited, (std::vector<int32_t>{1, 2, 3, 4}));
  // Appending a copy of each of the first two records while walking them.
  visited.clear();
  // Two copies are appended while records 1 and 2 are walked; they go to the end, after record 4.
  for (int32_t n = file->GotoFirstRecord(nullptr); n != 0 && n <= 2; n = file->NextRecord(nullptr)) {
    visited.push_back(n);
    file->AppendRecord(transaction, &record, true);
    EXPECT_EQ(file->GetCurrentRecordNumber(), n);
  }
  EXPECT_EQ(visited, (std::vector<int32_t>{1, 2}));
  file->EndTransaction(transaction);
  file->Flush();
  EXPECT_EQ(Bytes(), "name,n\n1,a!\n2,b!\n3,c!\n4,d!\n1,a!\n2,b!\n");
}

// A line end where the last value begins ends the row with that value empty, with LF as with CR LF.
TEST_F(CSVFileTest, GuessingAcceptsAnEmptyLastValueWhateverTheLineEnd) {
  const std::string path = dir.file("data.csv");
  struct Case {
    std::string content;
    int32_t records;  // 0: refused with message
    std::string message;
  };
  const Case cases[] = {
      {"id,name,fat\n1,Apple,0.2\n2,Bread,\n", 2, ""},
      {"id,name,fat\r\n1,Apple,0.2\r\n2,Bread,\r\n", 2, ""},
      {"id,name,fat\n1,Apple,0.2\n2,Bread,", 2, ""},
      {"id,name,fat\n1,,\n2,,\n", 2, ""},
      {"id\n1\n\n3\n", 3, ""},
      {"id,name,fat\n1,Apple\n", 0, "Row 2 does not have enough fields in file '" + path + "'"},
      {"id,name,fat\n1,\n", 0, "Row 2 does not have enough fields in file '" + path + "'"},
      {"id,name,fat\n1,Apple,0.2\n2,Bread\r\n", 0, "Row 3 does not have enough fields in file '" + path + "'"},
  };
  // Worked: "2,Bread," with LF, CR LF or the end of the file ends row 3 with an empty fat value.
  // "id\n1\n\n3\n" has one column, and its empty line is record 2 with a blank id. "1," gives two
  // values of three, so it is refused.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    Write("data.csv", c.content);
    CSVFile file(',', '"', nullptr, nullptr);
    const std::string message = ErrorOf([&] { file.GuessOpen(path.c_str(), ZDIO_OPEN_READ, true); });
    if (c.records == 0) {
      EXPECT_EQ(message, c.message);
      continue;
    }
    ASSERT_EQ(message, "<no exception>");
    EXPECT_EQ(file.GetNumRecords(), c.records);
    const int16_t last = static_cast<int16_t>(file.GetNumberOfFields() - 1);
    // Record 2 is checked because in each case that opens, its last value is blank.
    file.GotoRecord(2, nullptr);
    EXPECT_TRUE(file.GetCurrentRecord()->GetIsBlank(last));
  }
}

// The record count, forward and backward navigation and GotoRecord(n) agree on where every record starts:
// a line end outside quotes ends a record, and a short or long line is that record's own error.
// A header row is read by one rule whatever its line ends: a delimiter before the line end (LF, CR LF, or
// the end of the file) leaves one more column, whose name is empty, and a value in that column is kept in
// every row, after row 50 too. A value beyond the header's columns is refused naming its line and column,
// within the guessed rows and after them alike, never dropped.
TEST_F(CSVFileTest, AHeaderRowHasTheSameColumnsWhateverItsLineEnds) {
  const std::string path = dir.file("data.csv");
  for (const std::string end : {"\n", "\r\n"}) {
    // Rows as the header has them: with an empty last cell when the header ends in a delimiter.
    const auto rows = [&](const std::string& header, int count, const std::string& last) {
      const std::string cell = header.back() == ',' ? "," : "";
      std::string text = header + end;
      for (int r = 1; r < count; ++r) text += std::to_string(r) + ",n" + std::to_string(r) + cell + end;
      return text + last + end;
    };
    struct Case {
      const char* name;
      std::string content;
      std::vector<std::string> names;  // empty: refused with message
      std::string lastValue;           // the last record's third value
      std::string message;
    };
    const Case cases[] = {
        {"an empty last name, a value in it at row 61", rows("id,name,", 60, "60,x,7"), {"id", "name", ""}, "7", ""},
        {"an empty last name, a value in it at row 3", rows("id,name,", 2, "2,x,7"), {"id", "name", ""}, "7", ""},
        {"a header alone ending in a delimiter", "id,name," + end, {"id", "name", ""}, "", ""},
        {"a header ending in a delimiter at the end of the file", "id,name,", {"id", "name", ""}, "", ""},
        {"two columns, rows with an empty cell after them", "id,name" + end + "1,a," + end + "2,b," + end,
         {"id", "name"}, "", ""},
        {"two columns, a third value at row 61", rows("id,name", 60, "60,x,7"), {}, "",
         "Line 61 of \"" + path + "\": \"60,x,7\" has a value in column 3, but the file has 2 columns"},
        {"two columns, a third value at row 3", rows("id,name", 2, "2,x,7"), {}, "",
         "Row 3 has too many fields in file '" + path + "'"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (end == "\n" ? ", LF" : ", CR LF"));
      Write("data.csv", c.content);
      CSVFile file(',', '"', nullptr, nullptr);
      // The walk reads every record, so a value refused only when it is read shows up in the
      // message.
      const std::string message = ErrorOf([&] {
        file.GuessOpen(path.c_str(), ZDIO_OPEN_READ, true);
        for (int32_t r = file.GotoFirstRecord(nullptr); r; r = file.NextRecord(nullptr)) {
        }
      });
      if (c.names.empty()) {
        EXPECT_EQ(message, c.message);
        continue;
      }
      ASSERT_EQ(message, "<no exception>");
      ASSERT_EQ(file.GetNumberOfFields(), static_cast<int16_t>(c.names.size()));
      for (size_t i = 0; i < c.names.size(); ++i)
        EXPECT_EQ(file.FieldGetInfo(static_cast<int32_t>(i))->GetName(), c.names[i]);
      // Only cases with a third column and some records check the last record's third value.
      if (file.GetNumRecords() > 0 && c.names.size() > 2) {
        EXPECT_EQ(Field(file, file.GetNumRecords(), 2), c.lastValue);
      }
    }
  }
}

TEST_F(CSVFileTest, EveryRecordIsTheSameLineWhicheverWayItIsReached) {
  const std::vector<FieldSpec> two = {{"a", 'A', 10}, {"b", 'A', 10}};
  // Files with short, long, empty and quoted multi-line lines, and one CR LF file without a final
  // line end.
  const char* const files[] = {
      "1,2\nx\n3,4\n5,6\n",
      "1,2\n3,4,5,6\n7,8\n",
      "1,2\n\n3,4\nx\ny\n5,6\n",
      "1,2\n3,4\nlong,line,here\nx\n",
      "1,\"a\nb\"\nshort\n\"q,\nr\",2\n9,9\n",
      "1,2\r\nx\r\n3,4\r\n5,6",
  };
  // The line of a record as "a|b", or the error of reading it.
  auto outcome = [](CSVFile& file, int32_t n) {
    std::string text;
    const std::string message = ErrorOf([&] {
      file.GotoRecord(n, nullptr);
      text = Alpha(*file.GetCurrentRecord(), 0) + "|" + Alpha(*file.GetCurrentRecord(), 1);
    });
    return message == "<no exception>" ? text : "error: " + message;
  };
  for (const char* content : files) {
    SCOPED_TRACE(content);
    auto file = WithStructure(content, two, ZDIO_OPEN_READ);
    const int32_t count = file->GetNumRecords();
    std::vector<std::string> byNumber;
    for (int32_t n = 1; n <= count; ++n) {
      // Each record number gets a fresh file, so its outcome is that of a GotoRecord made first.
      // The shared file must then agree going forward, backward and skipping.
      auto fresh = WithStructure(content, two, ZDIO_OPEN_READ);
      byNumber.push_back(outcome(*fresh, n));
    }
    // Each line of the file is one record, in order.
    std::vector<std::string> lines;
    for (int32_t n = 1; n <= count; ++n) {
      EXPECT_EQ(outcome(*file, n), byNumber[static_cast<size_t>(n - 1)]) << "forward, record " << n;
    }
    for (int32_t n = count; n >= 1; --n) {
      EXPECT_EQ(outcome(*file, n), byNumber[static_cast<size_t>(n - 1)]) << "backward, record " << n;
    }
    for (int32_t n = 1; n <= count; n += 2) {
      EXPECT_EQ(outcome(*file, n), byNumber[static_cast<size_t>(n - 1)]) << "every other, record " << n;
    }
  }
  // The first file, record by record.
  auto file = WithStructure(files[0], two, ZDIO_OPEN_READ);
  ASSERT_EQ(file->GetNumRecords(), 4);
  EXPECT_EQ(outcome(*file, 1), "1|2");
  EXPECT_EQ(outcome(*file, 2), "error: Line 2 of \"" + dir.file("data.csv") + "\": \"x\" has only 1 fields, but we need 2");
  EXPECT_EQ(outcome(*file, 3), "3|4");
  EXPECT_EQ(outcome(*file, 4), "5|6");
  EXPECT_EQ(outcome(*file, 2), "error: Line 2 of \"" + dir.file("data.csv") + "\": \"x\" has only 1 fields, but we need 2");
  EXPECT_EQ(outcome(*file, 1), "1|2");
  auto longLines = WithStructure(files[1], two, ZDIO_OPEN_READ);
  ASSERT_EQ(longLines->GetNumRecords(), 3);
  EXPECT_EQ(outcome(*longLines, 3), "7|8");
  EXPECT_EQ(outcome(*longLines, 2), "error: Line 2 of \"" + dir.file("data.csv") +
                                        "\": \"3,4,5,6\" has a value in column 3, but the file has 2 columns");
}

// Listeners told of the destruction of a file deleted without Close still see the whole file.
TEST_F(CSVFileTest, DeletingAnOpenFileAnnouncesItWhileTheFileIsWhole) {
  class Watcher : public ZdFileListener {
  public:
    // Each callback records the record count it sees. FLClose also removes the listener, which the
    // reference count of 0 confirms.
    void FLDestroy(ZdFile& file) override { seen.push_back("Destroy " + std::to_string(file.GetNumRecords())); }
    void FLClose(ZdFile& file) override {
      seen.push_back("Close " + std::to_string(file.GetNumRecords()) + " " + file.GetDescription());
      file.RemoveActionListener(this);
    }
    std::vector<std::string> seen;
  } watcher;
  auto file = Guess("a,b\n1,2\n3,4\n");
  file->AddActionListener(&watcher);
  // The checkpoint is taken before the file is destroyed without Close.
  std::unique_ptr<ZdFileCheckPoint> checkpoint(file->GetCheckPoint());
  file.reset();
  // Destroy is heard first, then Close, both still seeing 2 records and the description.
  EXPECT_EQ(watcher.seen, (std::vector<std::string>{"Destroy 2", "Close 2 Comma Separated Value File"}));
  EXPECT_EQ(watcher.GetReferenceCount(), 0);
  EXPECT_TRUE(checkpoint->GetIsModified());
}

TEST_F(CSVFileTest, ABlankDateReadsAsTheBlankDate) {
  // Record 1 has a date and an empty second value; record 2 has an empty date and "x".
  auto file = WithStructure("3/15/2024,\n,x\n", {{"d", 'D', 10}, {"e", 'D', 10}});
  ZdFileRecord& record = *file->GetCurrentRecord();
  ZdDate date;
  record.GetDate(0, date);
  EXPECT_STREQ(date.GetString(), "20240315");
  EXPECT_EQ(ErrorOf([&] { record.GetDate(1, date); }), "<no exception>");
  // An empty date reads as "00000000" without an exception, while "x" is refused.
  EXPECT_STREQ(date.GetString(), "00000000");
  record.GetDate(0, date);
  file->GotoRecord(2, nullptr);
  EXPECT_EQ(ErrorOf([&] { record.GetDate(0, date); }), "<no exception>");
  EXPECT_STREQ(date.GetString(), "00000000");
  EXPECT_EQ(ErrorOf([&] { record.GetDate(1, date); }), "\"x\" must start with a digit");
}

TEST_F(CSVFileTest, OtherDelimitersAndQuotes) {
  CSVFile file(';', '\'', nullptr, nullptr);
  // A semicolon as delimiter and a single quote as quote character: "'a;b'" is one value, and the
  // guess counts two records.
  file.GuessOpen(Write("data.csv", "name;n\n'a;b';1\nc;2\n").c_str(), ZDIO_OPEN_READ, true);
  EXPECT_EQ(file.GetNumRecords(), 2);
  EXPECT_EQ(Field(file, 1, 0), "a;b");
  EXPECT_EQ(Field(file, 2, 1), "2");
  EXPECT_EQ(Field(file, 1, 1), "1");
}

}  // namespace
