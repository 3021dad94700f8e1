// CSV values and the blanks at their ends: a value in quotes is read as it stands between them, one without
// quotes loses the blanks around it; values written, rewritten and copied read back as they were.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CSVFile.h"
#include "TXDFile.h"
#include "TestSupport.h"
#include "ZdLibrary.h"
#include "ZdRaised.h"
#include "ZdTransaction.h"

namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;

// Text (A 12) and Count (I 4).
const char kStructure[] =
    "[FileInfo]\r\nTitle=Values\r\nNumberOfFields=2\r\nRecordLength=16\r\n\r\n"
    "[Field1]\r\nFieldName=Text\r\nType=A\r\nLength=12\r\nByteOffset=0\r\n\r\n"
    "[Field2]\r\nFieldName=Count\r\nType=I\r\nLength=4\r\nByteOffset=12\r\n\r\n";

// Field n as the library's copies, indexes and searches read it (trimmed where the value allows it).
std::string Trimmed(const ZdFileRecord& record, int16_t n) {
  char text[64];
  record.GetAlpha(n, text, sizeof text, true);
  return text;
}

class CSVQuotedValueTest : public ::testing::Test {
protected:
  void SetUp() override { ZdLibraryStartup(); }

  std::string Path(const std::string& name) const { return dir.file(name); }

  std::unique_ptr<CSVFile> OpenCSV(const std::string& name, int32_t flags = ZDIO_OPEN_READ | ZDIO_OPEN_WRITE) {
    WriteFile(Path(name + ".zds"), kStructure);
    auto file = std::make_unique<CSVFile>(',', '"', nullptr, nullptr);
    file->Open(Path(name + ".csv").c_str(), flags, nullptr, nullptr, nullptr);
    return file;
  }

  testsupport::TempDir dir;
};

TEST_F(CSVQuotedValueTest, AQuotedValueIsReadAsItStandsAndAnUnquotedOneTrimmed) {
  const struct {
    const char* line;
    const char* value;
    bool blank;
  } cases[] = {
      {"\" lead\",1", " lead", false},
      {"\"trail  \",1", "trail  ", false},
      {"\"  both  \",1", "  both  ", false},
      {"  \"  inner\"  ,1", "  inner", false},  // the blanks outside the quotes are no part of it
      {"\"\ttab\",1", "\ttab", false},
      {"\"   \",1", "   ", false},
      {"\"\",1", "", true},
      {"\"a,b \",1", "a,b ", false},
      {"  plain  ,1", "plain", false},
      {"\tx\t,1", "x", false},
      {"   ,1", "", true},
  };
  std::string content;
  for (const auto& c : cases) content += std::string(c.line) + "\n";
  WriteFile(Path("values.csv"), content);
  auto file = OpenCSV("values", ZDIO_OPEN_READ);
  ASSERT_EQ(file->GetNumRecords(), static_cast<int32_t>(std::size(cases)));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].line);
    file->GotoRecord(static_cast<int32_t>(i) + 1, nullptr);
    const ZdFileRecord& record = *file->GetCurrentRecord();
    EXPECT_EQ(Trimmed(record, 0), cases[i].value);
    EXPECT_EQ(record.GetIsBlank(0), cases[i].blank);
    // The raw field, as the index keeps a text, holds the same.
    char raw[16] = {};
    record.GetField(0, raw, sizeof raw);
    EXPECT_EQ(std::string(raw), cases[i].value);
  }
}

// A value put into a record reads, before it is written, as the file gives it back after; rewriting a record
// leaves the values it did not change reading as before.
TEST_F(CSVQuotedValueTest, ValuesReadTheSameBeforeAndAfterTheyAreWritten) {
  const std::vector<std::string> values = {" lead",  "trail ", "  padded  ", "\tlead tab", "tab\t",
                                           "a,b ",   " ",      "plain",      "in side",   ""};
  WriteFile(Path("put.csv"), "");
  auto file = OpenCSV("put");
  ZdTransaction* transaction = file->BeginTransaction(true);
  ZdFileRecord& record = *file->GetCurrentRecord();
  std::vector<std::string> before;
  for (size_t i = 0; i < values.size(); ++i) {
    record.PutAlpha(0, values[i].c_str());
    record.PutLong(1, static_cast<int32_t>(i));
    before.push_back(Trimmed(record, 0));
    file->AppendRecord(transaction, &record, true);
  }
  file->EndTransaction(transaction);
  file->Close();
  auto again = OpenCSV("put", ZDIO_OPEN_READ);
  ASSERT_EQ(again->GetNumRecords(), static_cast<int32_t>(values.size()));
  for (size_t i = 0; i < values.size(); ++i) {
    again->GotoRecord(static_cast<int32_t>(i) + 1, nullptr);
    EXPECT_EQ(Trimmed(*again->GetCurrentRecord(), 0), before[i]) << "\"" << values[i] << "\"";
    // A value with blanks at its ends keeps them.
    if (!values[i].empty() && (values[i].front() == ' ' || values[i].back() == ' ')) {
      EXPECT_EQ(before[i], values[i]);
    }
  }

  // A line of another program: a value without quotes and blanks after it, one in quotes. Changing the count
  // rewrites the line; both texts read as before, and the unquoted one is written as it stood.
  WriteFile(Path("other.csv"), "x  ,\"  y \",1\n");
  WriteFile(Path("other.zds"),
            "[FileInfo]\r\nTitle=Other\r\n\r\n"
            "[Field1]\r\nFieldName=A\r\nType=A\r\nLength=8\r\nByteOffset=0\r\n\r\n"
            "[Field2]\r\nFieldName=B\r\nType=A\r\nLength=8\r\nByteOffset=8\r\n\r\n"
            "[Field3]\r\nFieldName=Count\r\nType=I\r\nLength=4\r\nByteOffset=16\r\n\r\n");
  {
    CSVFile other(',', '"', nullptr, nullptr);
    other.Open(Path("other.csv").c_str(), ZDIO_OPEN_READ | ZDIO_OPEN_WRITE, nullptr, nullptr, nullptr);
    ZdTransaction* rewrite = other.BeginTransaction(true);
    other.GotoRecord(1, nullptr);
    EXPECT_EQ(Trimmed(*other.GetCurrentRecord(), 0), "x");
    EXPECT_EQ(Trimmed(*other.GetCurrentRecord(), 1), "  y ");
    other.GetCurrentRecord()->PutLong(2, 2);
    other.SaveRecord(rewrite, nullptr);
    other.EndTransaction(rewrite);
    other.GotoRecord(1, nullptr);
    EXPECT_EQ(Trimmed(*other.GetCurrentRecord(), 0), "x");
    EXPECT_EQ(Trimmed(*other.GetCurrentRecord(), 1), "  y ");
    other.Close();
  }
  // The file keeps its own line end.
  EXPECT_EQ(ReadFile(Path("other.csv")), "x  ,\"  y \",2\n");
}

// A fixed-width table copied into a CSV file and back holds the same texts, leading blanks included.
TEST_F(CSVQuotedValueTest, AFixedWidthTableCopiedThroughCSVComesBackUnchanged) {
  const std::vector<std::string> texts = {" lead", "   three", "plain", "a, b", "  ", "x y"};
  std::string data;
  for (size_t i = 0; i < texts.size(); ++i) {
    std::string line = texts[i];
    line.resize(12, ' ');
    std::string count = std::to_string(i);
    count.resize(4, ' ');
    data += line + count + "\r\n";
  }
  WriteFile(Path("source.zds"), kStructure);
  WriteFile(Path("source.txd"), data);
  TXDFile source;
  source.Open(Path("source.txd").c_str(), ZDIO_OPEN_READ, nullptr, nullptr, nullptr);
  CSVFile csv(',', '"', nullptr, nullptr);
  ASSERT_EQ(ErrorOf([&] { csv.CreateFrom(Path("copy.csv").c_str(), source, nullptr); }), "<no exception>");
  TXDFile back;
  ASSERT_EQ(ErrorOf([&] { back.CreateFrom(Path("back.txd").c_str(), csv, nullptr); }), "<no exception>");
  ASSERT_EQ(back.GetNumRecords(), static_cast<int32_t>(texts.size()));
  for (size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE("\"" + texts[i] + "\"");
    source.GotoRecord(static_cast<int32_t>(i) + 1, nullptr);
    csv.GotoRecord(static_cast<int32_t>(i) + 1, nullptr);
    back.GotoRecord(static_cast<int32_t>(i) + 1, nullptr);
    const std::string expected = Trimmed(*source.GetCurrentRecord(), 0);
    EXPECT_EQ(Trimmed(*csv.GetCurrentRecord(), 0), expected);
    EXPECT_EQ(Trimmed(*back.GetCurrentRecord(), 0), expected);
    EXPECT_EQ(back.GetCurrentRecord()->GetLong(1), static_cast<int32_t>(i));
  }
  EXPECT_EQ(ReadFile(Path("back.txd")), data);
  back.Close();
  csv.Close();
  source.Close();
}

}  // namespace
