// The foods and nutrients database as every part of the suite reads it: one reading of its column names and
// numbers (blanks, tabs and double quotes around them left out alike), and the file read as one version, from
// one open, with each refusal naming the file, the line and the column.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A value of the database as it is meant: without the blanks (bytes 0 to 32) around it and without one pair of
// double quotes enclosing it, nor the blanks inside them (" 5 ", "\"Protein \"" and "5\t" read "5", "Protein",
// "5"). A value with a double quote anywhere else is left as it stands.
std::string_view orvDbValue(std::string_view text) noexcept;

// A column name of the header, read as every value is (orvDbValue); inside the quotes that enclose it, a quote
// written twice (as CSV writes a quote in a quoted value) is one quote of the name: "Vitamin ""C""" names
// Vitamin "C", as a person typed it.
std::string orvDbName(std::string_view text);

// A number is read from at most this many characters (its value's, orvDbValue).
inline constexpr size_t kOrvDbNumberLength = 30;

// How a value reads as a number.
enum class orvDbNumber {
  Valid,     // a number
  Empty,     // nothing but blanks and quotes: read as 0 where a number may be left out
  Invalid,   // no number, or something after it
  TooLong,   // a number longer than kOrvDbNumberLength characters
};

// The value (orvDbValue of text) as a decimal number in the "C" locale: an optional sign, digits with an
// optional '.', an optional exponent; "inf", "nan", hexadecimal and other decimal marks are no numbers, nor is a
// text that holds a NUL byte anywhere (the whole length given is read). value
// receives the number (also when it is TooLong), else 0.
orvDbNumber orvDbReadNumber(std::string_view text, double& value) noexcept;
// The value as a whole number: an optional minus sign and decimal digits (a leading 0 changes no base; a plus
// sign makes no whole number, since the database editor would write it as it stands). value
// receives the number (also when it is TooLong), else 0; one beyond 64 bits is Invalid.
orvDbNumber orvDbReadWholeNumber(std::string_view text, int64_t& value) noexcept;

// What is wrong with a value read as a number (empty reads 0) or as a whole number from -32768 to 32767 (empty
// is none): empty when nothing is, else the end of a refusal ("is not a number." and the like); value receives
// the number.
std::string orvDbNumberProblem(std::string_view text, double& value);
std::string orvDbShortProblem(std::string_view text, int16_t& value);

// The refusal of a value of a database file as every reader words it: "Line <n>, column "<name>": "<value>"
// <problem>" and "\nFile:  <file>" (the value shown as orvDbValue reads it, cut after 30 characters).
std::string orvDbValueRefusal(int64_t line, std::string_view column, std::string_view value,
                              std::string_view problem, std::string_view file);

// Why a file whose header names these columns (orvDbName of each) is no foods database, as every reader of the
// database tells it (the analysis, its check before a run, the dictionary editor's pick list, the dictionary
// dump, the database editor): empty when it is one. The analysis reads the Food ID from column 1 and the food's
// name from column 2, finds "Age Group", "Sex" and "Size" by name among columns 3 to 5, and reads a nutrient from
// every column after them, so a key column moved (by a spreadsheet) would be read as a nutrient, and a nutrient
// lost. A file of those columns and a gram weight alone is a gram weight file. A reader that reads no food's
// name (the engine's load: its results name foods by their ID) leaves namesRead false, and then takes the
// second column for the name whatever its header, so long as no key column stands there.
std::string orvDbLayoutProblem(const std::vector<std::string>& names, bool namesRead = true);

// How a line of a foods database, or of a file of its shape, splits into values: at its commas outside double
// quotes, a double quote opening or closing a quoted stretch wherever it stands (so a quoted value keeps its
// commas). The line is given without its line end.
struct orvDbLineSplit {
  enum class Problem {
    None,
    OpenQuote,  // a double quote opened in a value does not close on the line
    NulByte,    // a value holds a NUL byte: the file is not text there
  };
  Problem problem = Problem::None;
  // The value (from 0) the problem stands in.
  size_t column = 0;
};
// Splits line into the spans of its values (their offsets, plus base, and lengths), which a value as it is
// meant is read from with orvDbValue; the splitting stops at a NUL byte.
orvDbLineSplit orvDbSplitLine(std::string_view line, std::vector<std::pair<size_t, size_t>>& spans, size_t base = 0);

// One version of a foods database file: its bytes, read whole from one open, and the path they were read
// from. A rename of a new version over the file, or a change of it, after the reading is not seen. Every step
// of one run that needs the database reads the same reading (orvDbFile over it); they share the bytes, which
// are never copied.
struct orvDbReading {
  std::string path;
  std::string bytes;

  // Reads the file, raising the library's error for a file that cannot be read.
  static std::shared_ptr<const orvDbReading> Read(const char* path);
};

// The foods database file, read whole from one open at construction (or taken from a reading made before): a rename of a new version over the file,
// or a change of it, after that is not seen, so every read of this object sees one version. Rows are its
// lines after the header, separated by commas, a value enclosed in double quotes keeping the commas inside it;
// a byte-order mark in front of the header is skipped and lines of nothing but blanks hold no row. A line whose
// quotes do not close on it, one with another number of values than the header, and a NUL byte are refused
// with the line (and file) as they are reached. Refusals are orvQuestExceptions (a NUL byte in the analysis's
// wording a plain ZdException).
class orvDbFile {
public:
  // Reads the file (raising the library's error for a file that cannot be read) and its header. kind says
  // what the file is ("a nutrient file") for a reader whose every refusal names the column: a row whose quotes
  // do not close on it, one with another number of values than the header and a NUL byte are then refused as
  // "Line <n>, column "<name>": ..." and the file, each as an orvQuestException. Without kind they are refused
  // as the analysis has always worded them (a broken row by its line and file).
  explicit orvDbFile(const char* path, const char* kind = nullptr);
  // The same over a reading made before: the version it holds, whatever the file holds now.
  explicit orvDbFile(std::shared_ptr<const orvDbReading> reading, const char* kind = nullptr);
  orvDbFile(const orvDbFile&) = delete;
  orvDbFile& operator=(const orvDbFile&) = delete;

  const std::string& GetPath() const { return path_; }
  // The version read, to be read again by another step of the same run.
  const std::shared_ptr<const orvDbReading>& GetReading() const { return reading_; }
  int16_t GetNumberOfFields() const { return static_cast<int16_t>(names_.size()); }
  // The names of the columns, in file order (orvDbName of each header value).
  const std::vector<std::string>& GetFieldNames() const { return names_; }
  // Refuses a file that is no foods database (orvDbLayoutProblem): "File is not a valid Quenda Food
  // Database.", what is wrong, and the file.
  void RequireFoodsDatabase(bool namesRead = true) const;
  // The name of column i (orvDbName of its header value).
  const std::string& GetFieldName(int16_t i) const;
  // The column of that name, compared without regard to case; -1 when there is none.
  int16_t GetFieldNumber(std::string_view name) const;
  // The header's line as it stands in the file, without its line end.
  std::string_view GetHeaderLine() const { return std::string_view(bytes_).substr(headerBegin_, headerLength_); }
  // Whether a line holds a row after the header.
  bool HasRows() const;
  // The number of rows (lines after the header that are not blank).
  int32_t CountRows() const;

  // Goes back before the first row.
  void Rewind();
  // Makes the next row current; false after the last. The row is checked as the class says.
  bool NextRow();
  // Where the current row stands, to make it current again with Seek.
  struct Position {
    size_t begin = 0;
    size_t end = 0;
    size_t next = 0;
    int64_t line = 0;
    int32_t row = 0;
  };
  Position Tell() const { return {begin_, end_, next_, line_, rowNumber_}; }
  void Seek(const Position& position);
  // The current row's line in the file (the header is line 1) and its number among the rows (from 1).
  int64_t GetLine() const { return line_; }
  int32_t GetRowNumber() const { return rowNumber_; }
  // Column i of the current row: its value (orvDbValue), a number (an empty value reads 0) and a whole number
  // from -32768 to 32767 (an empty value is none). A value that is not what is asked is refused naming the
  // file, the line and the column.
  std::string_view GetValue(int16_t i) const;
  // Column i of the current row as it stands in the line, blanks and quotes included.
  std::string_view GetRawValue(int16_t i) const;
  // The current row's line as it stands in the file, without its line end.
  std::string_view GetLineText() const;
  // The header line's line end: "\r\n" or "\n" (also for a header that ends the file).
  std::string_view GetLineEnd() const { return crlf_ ? "\r\n" : "\n"; }
  double GetNumber(int16_t i) const;
  int16_t GetShort(int16_t i) const;
  // Refuses column i of the current row: "Line <n>, column "<name>": <what>" and the file.
  [[noreturn]] void RefuseValue(int16_t i, const std::string& what) const;
  // The text that names the file after a refusal: "\nFile:  <path>".
  std::string FileText() const { return "\nFile:  " + path_; }

private:
  // Reads the header of the reading's bytes.
  void Parse();
  // Splits the line [begin, end) at its commas into spans_; refuses it as the class says.
  void SplitLine(size_t begin, size_t end, int64_t line);
  // Refuses a broken row: a double quote opened in value column does not close on it, or it holds count
  // values against the header's.
  [[noreturn]] void RefuseOpenQuote(int64_t line, size_t column) const;
  [[noreturn]] void RefuseValueCount(int64_t line, size_t count) const;
  // The analysis's refusal of a broken row, by its line, the column where it goes wrong, and its file.
  [[noreturn]] void RefuseLine(int64_t line, size_t column) const;
  // The column as a refusal names it: its name, or its number when the header has none for it.
  std::string ColumnText(size_t column) const;
  // Where the next line after position at begins, and where the text of the line at at ends.
  size_t LineEnd(size_t at) const;

  std::string path_;
  // What the file is, for the refusals that name the column; empty for the analysis's wording.
  std::string kind_;
  std::shared_ptr<const orvDbReading> reading_;
  // The reading's bytes.
  std::string_view bytes_;
  std::vector<std::string> names_;
  size_t headerBegin_ = 0;
  size_t headerLength_ = 0;
  bool crlf_ = false;
  // Where the rows begin, where the next line to read begins, and the current row's values (offsets in bytes_).
  size_t rowsBegin_ = 0;
  size_t next_ = 0;
  size_t begin_ = 0;
  size_t end_ = 0;
  int64_t firstRowLine_ = 2;
  int64_t nextLine_ = 2;
  int64_t line_ = 0;
  int32_t rowNumber_ = 0;
  std::vector<std::pair<size_t, size_t>> spans_;
};
