// CSV values read the fast way and the plain way alike: lines split by the tokenizer's rules (checked
// against a plain reading of those rules over random lines), numbers and integers converted as the C
// library converts them (tables of edge cases and random texts), and whole files walked with every value
// compared, lines ending anywhere in the read window.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "CSVFile.h"
#include "CSVLineCount.h"
#include "TestSupport.h"
#include "ZdConvert.h"
#include "ZdException.h"
#include "ZdIO.h"
#include "ZdLibrary.h"
#include "ZdRaised.h"

namespace {

std::string Alpha(const ZdFileRecord& record, int16_t n) {
  char text[1024];
  record.GetAlpha(n, text, sizeof text, false);
  return text;
}

std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* format, ...) {
  char text[4096];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// A structure file of text fields with the given lengths, read from columns 0, 1, ... in order.
std::string Structure(const std::vector<int>& lengths, char type = 'A') {
  std::string text = "[FileInfo]\r\nTitle=Test\r\n\r\n";
  int offset = 0;
  for (size_t i = 0; i < lengths.size(); ++i) {
    text += "[Field" + std::to_string(i + 1) + "]\r\nFieldName=f" + std::to_string(i) + "\r\nType=" + type +
            "\r\nLength=" + std::to_string(lengths[i]) + "\r\nByteOffset=" + std::to_string(offset) + "\r\n\r\n";
    offset += lengths[i];
  }
  return text;
}

class CSVFileRandomTest : public ::testing::Test {
protected:
  void SetUp() override { ZdLibraryStartup(); }

  // A file of one line with a value for each field.
  std::unique_ptr<CSVFile> OneLine(const std::vector<int>& lengths, char delimiter = ',', char quote = '"') {
    std::string line;
    for (size_t i = 0; i < lengths.size(); ++i) line += (i ? std::string(1, delimiter) : "") + "x";
    return Open(line + "\n", lengths, delimiter, quote);
  }

  std::unique_ptr<CSVFile> Open(const std::string& content, const std::vector<int>& lengths, char delimiter = ',',
                                char quote = '"', char type = 'A') {
    testsupport::WriteFile(dir.file("data.zds"), Structure(lengths, type));
    testsupport::WriteFile(dir.file("data.csv"), content);
    auto file = std::make_unique<CSVFile>(delimiter, quote, nullptr, nullptr);
    file->Open(dir.file("data.csv").c_str(), ZDIO_OPEN_READ, nullptr, nullptr, nullptr);
    return file;
  }

  testsupport::TempDir dir;
};

// ------------------------------------------------------------------------------------------ splitting

// The tokenizer's rules read plainly, one byte at a time: blanks before a value are skipped; a value that
// begins with the quote runs to the next quote and the rest up to the next delimiter is dropped; any other
// value runs to the next delimiter. Each value is cut to its field's length. A line that holds a NUL is
// refused, naming the column of its first NUL (from 1): the value whose stretch of the line, from the
// delimiter before it to the one after it, holds the byte.
struct Split {
  bool unclosed = false;
  std::vector<std::string> tokens;
  int nulColumn = 0;
};

Split PlainSplit(const std::string& line, char delimiter, char quote) {
  Split split;
  size_t p = 0;
  const size_t end = line.size();
  const size_t nul = line.find('\0');
  for (;;) {
    const size_t from = p;
    while (p < end && line[p] == ' ') ++p;
    size_t start = p, stop;
    size_t next = std::string::npos;
    if (quote != '\0' && p < end && line[p] == quote) {
      const size_t close = line.find(quote, p + 1);
      if (close == std::string::npos) {
        split.unclosed = true;
        return split;
      }
      start = p + 1;
      stop = close;
      next = line.find(delimiter, close + 1);
    } else {
      next = line.find(delimiter, p);
      stop = next == std::string::npos ? end : next;
    }
    split.tokens.push_back(line.substr(start, stop - start));
    if (split.nulColumn == 0 && nul != std::string::npos && nul >= from && nul < std::min(next, end))
      split.nulColumn = static_cast<int>(split.tokens.size());
    if (next == std::string::npos) break;
    p = next + 1;
  }
  return split;
}

std::string Stored(const std::string& token, int length) { return token.substr(0, static_cast<size_t>(length)); }

TEST_F(CSVFileRandomTest, LinesSplitAsTheTokenizerRulesSayWhateverTheirBytes) {
  struct Dialect {
    char delimiter;
    char quote;
  };
  const Dialect dialects[] = {{',', '"'}, {';', '\''}, {'\t', '"'}, {',', '\0'}, {' ', '"'}};
  const std::vector<int> lengths = {5, 30, 1, 256, 12, 70};
  for (const Dialect& dialect : dialects) {
    SCOPED_TRACE(Printf("delimiter %d, quote %d", dialect.delimiter, dialect.quote));
    auto file = OneLine(lengths, dialect.delimiter, dialect.quote);
    std::unique_ptr<ZdFileRecord> record(file->GetNewRecord());
    auto& csv = dynamic_cast<CSVRecord&>(*record);
    std::mt19937 random(11);
    // Mostly ordinary bytes, with delimiters, quotes, blanks, line ends and NULs among them; lengths around
    // the 64-byte steps the splitting works in.
    const char alphabet[] = {'a', '1', '.', '-', ' ', ' ', dialect.delimiter, dialect.delimiter, dialect.delimiter,
                             dialect.quote != '\0' ? dialect.quote : 'q', '\r', '\n', 'z', '9'};
    std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof alphabet) - 1), rare(0, 199), size(0, 300);
    std::vector<std::string> before(lengths.size());
    for (int i = 0; i < 20000; ++i) {
      std::string line;
      const int n = i < 300 ? i : size(random);
      for (int k = 0; k < n; ++k) line += rare(random) == 0 ? '\0' : alphabet[pick(random)];
      // Well-formed quoted values are common in real files: some lines are made of them.
      if (i % 3 == 0 && dialect.quote != '\0') {
        line.clear();
        // As many values as fields, and now and then one more (refused when it holds a value).
        const int columns = i % 6 == 0 ? 7 : 6;
        for (int column = 0; column < columns; ++column) {
          if (column) line += dialect.delimiter;
          std::string value;
          for (int k = size(random) % 20; k > 0; --k) value += alphabet[pick(random)];
          if (value.find(dialect.quote) != std::string::npos || rare(random) < 100)
            value = dialect.quote + value.substr(0, value.find(dialect.quote)) + dialect.quote;
          line += value;
        }
      }
      SCOPED_TRACE(testing::PrintToString(line));
      const Split expected = PlainSplit(line, dialect.delimiter, dialect.quote);
      const std::string message = ErrorOf([&] { csv.ReadFromLine(line.data(), line.size()); });
      std::vector<std::string> got(lengths.size());
      for (size_t f = 0; f < lengths.size(); ++f) got[f] = Alpha(csv, static_cast<int16_t>(f));
      if (expected.unclosed || expected.nulColumn > 0 || expected.tokens.size() < lengths.size()) {
        ASSERT_NE(message, "<no exception>");
        const std::string shown = line.c_str();
        if (!expected.unclosed && expected.nulColumn > 0) {
          const int column = expected.nulColumn;
          EXPECT_EQ(message, column <= static_cast<int>(lengths.size())
                                 ? Printf("Column %d (\"f%d\") holds a NUL byte", column, column - 1)
                                 : Printf("Column %d holds a NUL byte", column));
        } else if (!expected.unclosed) {
          EXPECT_EQ(message, Printf("\"%s\" has only %d fields, but we need %d", shown.c_str(),
                                    static_cast<int>(expected.tokens.size()), static_cast<int>(lengths.size())));
        } else if (shown.size() == line.size()) {
          EXPECT_EQ(message,
                    "A group token has no end delimeter.\nCannot retrieve token as specified.\nPlease correct.\n\n");
        }
        // A refused line leaves the record as it was.
        ASSERT_EQ(got, before);
        continue;
      }
      // A value past the last column is refused, never dropped; empty tokens there are nothing.
      size_t beyond = 0;
      for (size_t t = lengths.size(); t < expected.tokens.size() && beyond == 0; ++t)
        if (!expected.tokens[t].empty()) beyond = t + 1;
      if (beyond > 0) {
        EXPECT_EQ(message, Printf("\"%s\" has a value in column %d, but the file has %d columns", line.c_str(),
                                  static_cast<int>(beyond), static_cast<int>(lengths.size())));
        ASSERT_EQ(got, before);
        continue;
      }
      ASSERT_EQ(message, "<no exception>");
      for (size_t f = 0; f < lengths.size(); ++f) {
        ASSERT_EQ(got[f], Stored(expected.tokens[f], lengths[f])) << "field " << f;
        ASSERT_EQ(csv.GetIsBlank(static_cast<int16_t>(f)), got[f].empty()) << "field " << f;
      }
      before = got;
    }
  }
}

// A record keeps the values of the line it read after it is copied, after the next line fails, and
// alongside values put by the writers.
TEST_F(CSVFileRandomTest, ValuesReadFromALineStayWithTheRecord) {
  auto file = OneLine({4, 10, 10});
  std::unique_ptr<ZdFileRecord> record(file->GetNewRecord());
  auto& csv = dynamic_cast<CSVRecord&>(*record);
  const std::string line = "abcdefg, \"q,r\" tail ,12.5";
  csv.ReadFromLine(line.data(), line.size());
  std::unique_ptr<ZdFileRecord> copy(record->Clone());
  csv.PutAlpha(1, "put");
  const std::string other = "1,2,3";
  csv.ReadFromLine(other.data(), other.size());
  EXPECT_EQ(Alpha(*copy, 0), "abcd");
  EXPECT_EQ(Alpha(*copy, 1), "q,r");
  EXPECT_EQ(copy->GetNumber(2), 12.5);
  EXPECT_EQ(Alpha(csv, 1), "2");
  csv.PutAlpha(0, "w");
  EXPECT_EQ(ErrorOf([&] { csv.ReadFromLine("\"open", 5); }),
            "A group token has no end delimeter.\nCannot retrieve token as specified.\nPlease correct.\n\n");
  EXPECT_EQ(Alpha(csv, 0), "w");
  EXPECT_EQ(Alpha(csv, 2), "3");
  csv.Clear();
  EXPECT_TRUE(csv.GetIsBlank(2));
  EXPECT_EQ(csv.GetNumber(2), 0.0);
}

// ------------------------------------------------------------------------------------------ numbers

// What GetNumber gives for a text: 0 for the empty text, the C library's value when the whole text is one
// number in the decimal form, else the DOUBLE refusal.
std::optional<double> ReferenceNumber(const std::string& text) {
  if (text.empty()) return 0.0;
  const char* end = nullptr;
  const double value = ZdStrictStrtod(text.c_str(), &end);
  if (end == text.c_str() || *end != '\0') return std::nullopt;
  return value;
}

void ExpectNumber(const ZdFileRecord& record, int16_t n, const std::string& text) {
  const std::optional<double> expected = ReferenceNumber(text);
  double got = 0;
  const std::string message = ErrorOf([&] { got = record.GetNumber(n); });
  if (!expected) {
    ASSERT_EQ(message, "\"" + text + "\" is not a valid DOUBLE") << text;
    return;
  }
  ASSERT_EQ(message, "<no exception>") << text;
  ASSERT_EQ(std::memcmp(&got, &*expected, sizeof got), 0) << text << ": " << got << " against " << *expected;
}

std::vector<std::string> NumberEdgeCases() {
  return {"", "0", "-0", "0.0", "-0.0", "+0", "00", "007", "007.50", "-007.50", "1", "-1", "+1.5", " 1.5", "\t2",
          "1.5 ", "1 .5", ".5", "-.5", "5.", "-5.", ".", "-.", "-", "+", "--1", "-+1", "1-", "1..2", "1.2.3", "1e5",
          "1E5", "1e+5", "1.5e-3", "1e", "1e+", "0x10", "inf", "-inf", "nan", "1,5", "12a", "a12", "1\t",
          // Eight and nine digits on either side of the point.
          "12345678", "123456789", "12345678.12345678", "12345678.123456789", "123456789.12345678",
          "99999999.99999999", "-99999999.99999999", "0.00000001", "0.000000001", "00000000.00000000",
          // 15 to 19 digits, values near 2^53 and beyond it.
          "123456789012345", "1234567890123456", "12345678901234567", "123456789012345678", "1234567890123456789",
          "9007199254740991", "9007199254740992", "9007199254740993", "9007199254740994", "-9007199254740993",
          "900719925474099.3", "90071992.54740993", "90782541.79105733", "99099744.14579967", "0.9007199254740993",
          "9007199254740992.5", "1234567.1234567", "-123456.12345678", "12345678.1234567",
          "18446744073709551615", "18446744073709551616", "99999999999999999999",
          // 22 decimals and more.
          "0.1234567890123456789012", "0.12345678901234567890123", "1.0000000000000000000001",
          "0.0000000000000000000001", "0.00000000000000000000001", "3.141592653589793238462643383279",
          // Ties and hard roundings.
          "0.1", "0.2", "0.3", "2.5", "1.00000000000000011102230246251565404236316680908203125",
          "9007199254740993.0000000000000000001", "1e22", "1e23", "1e-320", "1e999", "-1e999"};
}

TEST_F(CSVFileRandomTest, NumbersMatchTheCLibraryOnEdgeCases) {
  auto file = OneLine({64, 5});
  std::unique_ptr<ZdFileRecord> record(file->GetNewRecord());
  auto& csv = dynamic_cast<CSVRecord&>(*record);
  for (const std::string& text : NumberEdgeCases()) {
    // Put by a writer (in the record's own buffer), and read from a line: first on it and last on it.
    record->PutAlpha(0, text.c_str());
    ExpectNumber(*record, 0, text);
    if (text.find(',') != std::string::npos) continue;
    const std::string value = text.substr(std::min(text.size(), text.find_first_not_of(' ')));
    const std::string first = text + ",y";
    csv.ReadFromLine(first.data(), first.size());
    ExpectNumber(*record, 0, value);
    const std::string last = "x," + text;
    csv.ReadFromLine(last.data(), last.size());
    // A number longer than its field of 5 is refused, not read cut short.
    if (value.size() > 5) {
      EXPECT_EQ(ErrorOf([&] { record->GetNumber(1); }), "Column 2 (\"f1\"): the number \"" + value.substr(0, 5) +
                                                             "...\" is longer than the 5 characters a number is read from")
          << value;
    } else {
      ExpectNumber(*record, 1, value);
    }
  }
  // The exact value and sign of the common forms.
  record->PutAlpha(0, "-0.00");
  EXPECT_TRUE(std::signbit(record->GetNumber(0)));
  record->PutAlpha(0, "123.45");
  EXPECT_EQ(record->GetNumber(0), 123.45);
}

TEST_F(CSVFileRandomTest, NumbersMatchTheCLibraryOnRandomTexts) {
  auto file = Open("x\n", {40});
  std::unique_ptr<ZdFileRecord> record(file->GetNewRecord());
  std::mt19937_64 random(1234);
  auto below = [&](uint64_t n) { return random() % n; };
  auto digits = [&](int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += static_cast<char>('0' + below(10));
    return text;
  };
  for (int i = 0; i < 1000000; ++i) {
    std::string text;
    switch (i % 4) {
      case 0:
      case 1:  // the common form: up to 10 digits on each side of an optional point
        if (below(3) == 0) text += '-';
        text += digits(static_cast<int>(below(11)));
        if (below(4) != 0) text += "." + digits(static_cast<int>(below(11)));
        break;
      case 2:  // 15 to 24 digits with a point anywhere, many near 2^53
        if (below(8) == 0) {
          text = std::to_string((uint64_t{1} << 53) - 8 + below(16));
          text.insert(below(text.size() + 1), ".");
        } else {
          text = digits(15 + static_cast<int>(below(10)));
          text.insert(below(text.size() + 1), ".");
        }
        break;
      default: {  // anything made of the bytes of numbers
        static const char kBytes[] = "0123456789.-+eE x/:";
        for (int k = static_cast<int>(below(14)); k > 0; --k) text += kBytes[below(sizeof kBytes - 1)];
        break;
      }
    }
    record->PutAlpha(0, text.c_str());
    ExpectNumber(*record, 0, text);
    if (HasFatalFailure()) return;
  }
}

// ------------------------------------------------------------------------------------------ integers

// What the integer getters give: blanks, a sign, decimal digits and nothing else (always decimal; the
// empty text is 0); the value saturates far beyond 32 bits.
struct ReferenceInteger {
  bool valid;
  bool negative;
  int64_t magnitude;
};

ReferenceInteger ParseReference(const std::string& text) {
  if (text.empty()) return {true, false, 0};
  size_t i = 0;
  while (i < text.size() && std::strchr(" \t\n\v\f\r", text[i]) && text[i] != '\0') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const size_t first = i;
  int64_t magnitude = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    magnitude = std::min<int64_t>(magnitude * 10 + (text[i] - '0'), int64_t{1} << 40);
  return {i > first && i == text.size(), negative, magnitude};
}

void ExpectIntegers(const ZdFileRecord& record, const std::string& text) {
  const ReferenceInteger parsed = ParseReference(text);
  const int64_t value = parsed.negative ? -parsed.magnitude : parsed.magnitude;
  const std::string notLong = "\"" + text + "\" is not a valid LONG";
  const std::string notUnsigned = "\"" + text + "\" is not a valid UNSIGNED LONG";
  const bool isLong = parsed.valid && value >= INT32_MIN && value <= INT32_MAX;
  const bool isUnsigned = parsed.valid && !parsed.negative && parsed.magnitude <= UINT32_MAX;

  // Each getter gives the value, or refuses a text that is no number of its wide type with that type's
  // message, or a value its narrow type cannot hold with the SHORT message.
  const struct {
    std::function<int64_t()> get;
    bool valid;
    const std::string& invalid;
    bool fits;
    std::string tooLarge;
  } getters[] = {
      {[&] { return record.GetLong(0); }, isLong, notLong, true, ""},
      {[&] { return record.GetShort(0); }, isLong, notLong, value >= INT16_MIN && value <= INT16_MAX,
       Printf("%d does not fit in a SHORT", static_cast<int>(value))},
      {[&] { return record.GetUnsignedLong(0); }, isUnsigned, notUnsigned, true, ""},
      {[&] { return record.GetUnsignedShort(0); }, isUnsigned, notUnsigned, value <= UINT16_MAX,
       Printf("%u does not fit in a SHORT", static_cast<unsigned>(value))},
  };
  for (const auto& getter : getters) {
    int64_t got = 0;
    const std::string message = ErrorOf([&] { got = getter.get(); });
    ASSERT_EQ(message, !getter.valid ? getter.invalid : !getter.fits ? getter.tooLarge : "<no exception>") << text;
    if (getter.valid && getter.fits) {
      ASSERT_EQ(got, value) << text;
    }
  }
}

TEST_F(CSVFileRandomTest, IntegersMatchTheirRulesOnEdgeCasesAndRandomTexts) {
  auto file = Open("x\n", {40});
  std::unique_ptr<ZdFileRecord> record(file->GetNewRecord());
  const char* const cases[] = {"", "0", "-0", "+0", "00000000", "000000000", "12345678", "123456789", "-12345678",
                               "-123456789", "99999999", "32767", "32768", "-32768", "-32769", "65535", "65536",
                               "2147483647", "2147483648", "-2147483648", "-2147483649", "4294967295", "4294967296",
                               "99999999999999999999", " 12", "\t12", "12 ", "1 2", "-", "+", "--1", "1-", "0x1A",
                               "1.0", "1e3", "\xff" "1", "12a"};
  for (const char* text : cases) {
    record->PutAlpha(0, text);
    ExpectIntegers(*record, text);
  }
  std::mt19937_64 random(99);
  static const char kBytes[] = "0123456789-+ .x/:";
  for (int i = 0; i < 100000; ++i) {
    std::string text;
    if (i % 2 == 0) {
      if (random() % 3 == 0) text += '-';
      for (int k = static_cast<int>(random() % 11); k > 0; --k) text += static_cast<char>('0' + random() % 10);
    } else {
      for (int k = static_cast<int>(random() % 12); k > 0; --k) text += kBytes[random() % (sizeof kBytes - 1)];
    }
    record->PutAlpha(0, text.c_str());
    ExpectIntegers(*record, text);
    if (HasFatalFailure()) return;
  }
}

// ------------------------------------------------------------------------------------------ whole files

// A file larger than the read window, of lines of every length around the 64-byte steps with numbers,
// quoted names holding delimiters, blanks and line ends, LF and CR LF line ends and a last line without its
// line end: every record walked forwards gives the values of its line.
TEST_F(CSVFileRandomTest, AWalkReadsEveryValueOfEveryLine) {
  std::mt19937_64 random(77);
  auto below = [&](uint64_t n) { return random() % n; };
  struct Row {
    std::string id, name, number, text;
  };
  std::vector<Row> rows;
  std::string content;
  while (content.size() < 600000) {
    Row row;
    row.id = std::to_string(static_cast<int64_t>(below(70000)) - 1000);
    for (int k = static_cast<int>(below(130)); k > 0; --k) row.name += "ab ,\n\r;"[below(7)];
    row.number = (below(4) == 0 ? "-" : "") + std::to_string(below(100000)) + "." + std::to_string(below(1000));
    if (below(10) == 0) row.number = std::to_string(below(100000000000ull)) + "." + std::to_string(below(1000000000));
    if (below(20) == 0) row.number = "1.5e" + std::to_string(below(30));
    for (int k = static_cast<int>(below(40)); k > 0; --k) row.text += static_cast<char>('a' + below(26));
    content += (below(5) == 0 ? "  " : "") + row.id + ",\"" + row.name + "\"," + row.number + "," + row.text +
               (below(2) ? "\r\n" : "\n");
    rows.push_back(row);
  }
  // The last line has no line end.
  content.erase(content.size() - (content.back() == '\n' && content[content.size() - 2] == '\r' ? 2 : 1));
  auto file = Open(content, {8, 200, 30, 60}, ',', '"', 'A');
  ASSERT_EQ(file->GetNumRecords(), static_cast<int32_t>(rows.size()));
  size_t n = 0;
  for (int32_t r = file->GotoFirstRecord(nullptr); r != 0; r = file->NextRecord(nullptr), ++n) {
    ASSERT_LT(n, rows.size());
    const ZdFileRecord& record = *file->GetCurrentRecord();
    const Row& row = rows[n];
    SCOPED_TRACE("record " + std::to_string(r));
    ASSERT_EQ(record.GetLong(0), std::stol(row.id));
    ASSERT_EQ(Alpha(record, 1), row.name);
    ExpectNumber(record, 2, row.number);
    if (HasFatalFailure()) return;
    ASSERT_EQ(Alpha(record, 3), row.text);
  }
  EXPECT_EQ(n, rows.size());
}

// Large files are counted by two readers, the second from the middle of the file on: whatever the quote
// state in the middle (inside a quoted value holding line ends, outside, on a line end), with or without a
// final line end and a header, the count is the number of line ends outside quotes (and one more for a
// last line without its end), and the last record reads back.
TEST_F(CSVFileRandomTest, LargeFilesAreCountedAlikeWhereverTheirMiddleFalls) {
  const std::string line = "12,\"a, b\",3.5\r\n";
  struct Case {
    const char* name;
    // The end of the first half and the start of the second: the middle of the file is the first byte of
    // the second half.
    const char* before;
    const char* after;
    bool lastLineEnd;
    bool header;
  };
  const Case cases[] = {
      {"inside quotes", "12,\"open\nvalue", "\n,still\",7\n", true, true},
      {"in an ordinary line", "12,", "ordinary,7\n", false, true},
      {"on a line end", "12,\"x\",7", "\n", true, false},
      {"inside quotes, no final line end", "12,\"", "x\",7\r\n", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string first = c.header ? "id,name,value\n" : "";
    while (first.size() < 5 * 1024 * 1024) first += line;
    first += c.before;
    std::string second = c.after;
    while (second.size() + 2 * line.size() < first.size()) second += line;
    // The last value fills the second half to the size of the first.
    const std::string end = c.lastLineEnd ? "\",1.25\n" : "\",1.25";
    const std::string last = "last" + std::string(first.size() - second.size() - 4 - end.size() - 4, 'x');
    second += "99,\"" + last + end;
    ASSERT_EQ(second.size(), first.size());
    const std::string whole = first + second;
    int32_t expected = CountCsvLines(whole);
    if (c.header) --expected;
    testsupport::WriteFile(dir.file("large.csv"), whole);
    CSVFile file(',', '"', nullptr, nullptr);
    file.GuessOpen(dir.file("large.csv").c_str(), ZDIO_OPEN_READ, c.header);
    EXPECT_EQ(file.GetNumRecords(), expected);
    file.GotoRecord(file.GetNumRecords(), nullptr);
    EXPECT_EQ(Alpha(*file.GetCurrentRecord(), 1), last);
  }
}

}  // namespace
