#include "dbUtil.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <unordered_map>
#include <utility>

#include "CSVFile.h"
#include "ZdConvert.h"
#include "ZdException.h"
#include "ZdIO.h"
#include "ZdLineReader.h"
#include "dbFiles.h"
#include "orvDbFile.h"
#include "orvUtil.h"
#include "orvWindowServices.h"

namespace {

constexpr const char* kClass = "TORVOstrel";
constexpr const char* kUtilClass = "dbUtil";
constexpr const char* kZero = "0.00";
// The analysis keeps foods 1 to 999.
constexpr int64_t kLastFoodID = 999;

// What the analysis can hold of a number written into the database: its CSV reader reads a number column
// of digits from at most 30 characters, and it serves values in single precision.
constexpr size_t kNumberLength = 30;
constexpr double kLargestValue = std::numeric_limits<float>::max();
constexpr const char* kHoldable = "a number the analysis can hold (at most 30 characters, and not above 3.4e+38)";

constexpr const char* kIncorrectIDCaption = "Error:  Incorrect Food ID";
constexpr const char* kSequenceText =
    "Food IDs must be an uninterrupted sequence.  The Food ID for a new food must be the next number after the "
    "last Food ID in the current database.";
constexpr const char* kAboveLastText = "Food IDs above 999 can not be used in the analysis.\nEdit failed.";
constexpr const char* kDuplicateText =
    "Two or more records have the same Food ID.  Only one entry allowed per food.\nEdit failed.";
constexpr const char* kNegativeCaption = "Error:  Negative Value";
constexpr const char* kNotFoundText =
    "\nNutrient values can only be added/modified for existing foods.  Nutrient values for the above Food IDs "
    "were ignored.  If these IDs are incorrect - correct the nutrient text file and recreate this database.  If "
    "you intended to add these foods - go to the main screen and click Add Foods.";
constexpr const char* kNutrientFileText =
    "is not a valid Nutrient Text file.\nPlease verify that the correct file has been specified.\nThe Nutrient "
    "Text file format is described in help.";

bool IsBlank(const char* text) {
  for (; *text; ++text) {
    if (static_cast<unsigned char>(*text) > ' ') return false;
  }
  return true;
}

// A token's text without the blanks around it and without one pair of surrounding quotes, as every reader
// of the database reads a value.
std::string Unquoted(const char* token) { return std::string(orvDbValue(token ? token : "")); }

// A stored value that holds nothing worth keeping: empty, or a number equal to 0.
bool IsZeroValue(const char* token) {
  const std::string text = Unquoted(token);
  double value = 0;
  return text.empty() || (dbParseValue(text.c_str(), value) && value == 0);
}

// Names are stored in double quotes, so that a name with a comma stays one value.
void AppendQuotedName(ZdString& row, const ZdString& name) {
  const uint32_t length = name.GetLength();
  if (length >= 2 && name[0] == '"' && name[length - 1] == '"') {
    row << name;
  } else {
    row << '"' << name << '"';
  }
}

// Writes a line with the line end of the database it belongs to.
void Emit(dbOutputFile* out, const ZdString& line, const std::string& lineEnd) {
  if (!out) return;
  out->Write(line.GetCString(), line.GetLength());
  out->Write(lineEnd.data(), lineEnd.size());
}

std::string NegativeText(const char* foodID, const char* column, const char* value) {
  return "The value of " + Unquoted(column) + " for Food ID " + std::string(ZdTrimmed(foodID)) + " is negative (" +
         std::string(ZdTrimmed(value)) + ").  Values below 0 can not be used in the analysis.\nEdit failed.";
}

// A token's value as the CSV reader reads it: without the blanks around it and without its quotes.
std::string ValueOf(const ZdString* token) { return Unquoted(token->GetCString()); }

// A token's value as ValueOf reads it, without a copy (the scan of a merge compares every row's keys).
std::string_view ValueView(const ZdString* token) {
  std::string_view text = ZdTrimmed(token->GetCString());
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = ZdTrimmed(text.substr(1, text.size() - 2));
  return text;
}

// A value of digits alone as its number; -1 for anything else.
int64_t WholeNumber(std::string_view text) {
  if (text.empty() || text.size() > 12) return -1;
  int64_t number = 0;
  for (const char c : text) {
    if (!ZdIsDigit(c)) return -1;
    number = number * 10 + (c - '0');
  }
  return number;
}

// Whether two values of a key column (Food ID, Age Group, Sex, Size) are the same key: the same whole
// number however written ("1", "01"), else the same text.
bool SameKeyValue(std::string_view first, std::string_view second) {
  if (first == second) return true;
  const int64_t a = WholeNumber(first);
  return a >= 0 && a == WholeNumber(second);
}

// The byte-order mark that spreadsheets put in front of a "CSV UTF-8" file; no part of the first name.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

void SkipByteOrderMark(ZdString& line) {
  if (std::string_view(line.GetCString()).substr(0, kByteOrderMark.size()) == kByteOrderMark)
    line = ZdString(line.GetCString() + kByteOrderMark.size());
}

// A merge that stopped on its own box: thrown past the passes to the merge's entry, which gives false.
struct MergeStopped {};

[[noreturn]] void StopMerge(const std::string& text, const char* caption) {
  orvGetWindowServices().MessageBox(text.c_str(), caption, orvButtons::OK, orvIcon::Error);
  throw MergeStopped{};
}

// Runs a merge step; false when it stopped on its own box.
template <class F>
bool UnlessStopped(F&& step) {
  try {
    return step();
  } catch (const MergeStopped&) {
    return false;
  }
}

constexpr const char* kInvalidRowCaption = "Error:  Invalid File";
constexpr const char* kInvalidValueCaption = "Error:  Invalid Value";

// The key column a nutrient column's name stands for (quotes, blanks and letter case aside), or null.
const char* KeyColumnNamed(const char* name) {
  const std::string value = Unquoted(name);
  // A nutrient file may not fill the database's keys nor its gram weight.
  for (const char* key : kDbKeyColumns) {
    if (ZdEqualNoCase(value, key)) return key;
  }
  return nullptr;
}

// The text with its ASCII letters in upper case: names compared without regard to case.
std::string UpperCase(std::string text) {
  for (char& c : text) c = ZdAsciiUpper(c);
  return text;
}

// Why a file whose header names a column twice, or leaves one without a name, is refused (file names its
// kind): in a nutrient file both columns would be merged, the second one into a new database column of the
// same name that no reader finds, and a column without a name would become a database column that its
// readers can not read. Empty when every name is its own; names are the header's values.
std::string TwiceNamedText(const std::vector<std::string>& names, const char* file) {
  std::unordered_map<std::string, size_t> seen;
  for (size_t j = 0; j < names.size(); ++j) {
    if (names[j].empty()) {
      return "Column " + std::to_string(j + 1) + " has no name in the first line: each column of " + file +
             " needs a name of its own.";
    }
    const auto [at, added] = seen.emplace(UpperCase(names[j]), j);
    if (!added) {
      return "The column \"" + names[j] + "\" is named twice (columns " + std::to_string(at->second + 1) + " and " +
             std::to_string(j + 1) + "): each column of " + file + " needs a name of its own.";
    }
  }
  return std::string();
}

std::string KeyColumnText(const char* key) {
  return std::string("The column \"") + key +
         "\" is a key column of the database: a nutrient file can not fill it.  Rename or remove that column "
         "of the nutrient file.";
}

// The codes of a row: Age Group, Sex, Size.
using RowCodes = std::array<int64_t, 3>;

std::string CodesText(const RowCodes& c) {
  return "Age Group " + std::to_string(c[0]) + ", Sex " + std::to_string(c[1]) + ", Size " + std::to_string(c[2]);
}

// The rows of a database's first food, which fix the layout of every food for the analysis: it counts
// the rows and takes the numbers of age groups and sizes from the last one. So the rows are every
// combination once, in ascending order (age group, then sex, then size), age groups and sizes numbered
// from 0, and either one sex code (0, 1 or 2) on every row or the two sexes 0 and 1. The rows are given
// one by one; each answer is empty when the rows so far keep to that, else what is wrong.
class FirstFoodRows {
public:
  std::string Add(const RowCodes& row) {
    if (rows_ == 0) {
      ++rows_;
      first_ = previous_ = row;
      if (row[0] != 0 || row[2] != 0 || row[1] > 2) return "as its first row";
      return std::string();
    }
    const RowCodes before = previous_;
    previous_ = row;
    ++rows_;
    const std::string after = "after one of " + CodesText(before);
    if (row[0] == before[0] && row[1] == before[1]) {
      if (row[2] != before[2] + 1 || (sizes_ >= 0 && row[2] >= sizes_)) return after;
      return std::string();
    }
    // A row of another sex or age group: the sizes of the row before are complete.
    if (row[2] != 0 || !SizesEndWith(before)) return after;
    if (row[0] == before[0]) {
      // The second sex of an age group: sexes 0 and 1.
      if (before[1] != 0 || row[1] != 1 || sexes_ == 1) return after;
      return std::string();
    }
    if (row[0] != before[0] + 1 || row[1] != first_[1] || !SexesEndWith(before)) return after;
    return std::string();
  }
  // After the last row: the sizes and sexes of the last age group are complete.
  std::string End() {
    if (rows_ == 0) return std::string();
    if (!SizesEndWith(previous_) || !SexesEndWith(previous_)) return "as its last row";
    return std::string();
  }

private:
  bool SizesEndWith(const RowCodes& row) {
    if (sizes_ < 0) sizes_ = row[2] + 1;
    return row[2] + 1 == sizes_;
  }
  bool SexesEndWith(const RowCodes& row) {
    if (sexes_ == 0) sexes_ = row[1] == first_[1] ? 1 : 2;
    return sexes_ == 1 ? row[1] == first_[1] : row[1] == 1;
  }

  int64_t rows_ = 0;
  RowCodes first_{};
  RowCodes previous_{};
  int64_t sizes_ = -1;
  int sexes_ = 0;
};

constexpr const char* kFirstFoodRule =
    "The first food fixes the rows of every food: one row for each age group, sex and size, in ascending order "
    "(age group, then sex, then size), age groups and sizes numbered from 0, and one sex code (0, 1 or 2) on "
    "every row or the two sexes 0 and 1.";

// Lines of a merge's files, read one after another: empty lines are left out (they hold no row, and
// writing them back would end the database early for its readers), a byte-order mark in front of the
// first line is skipped, and each row is read by the row rule: problem says what is wrong with one that
// breaks it or whose values are not as many as the header's (the first row).
class RowReader {
public:
  explicit RowReader(const char* fileName)
      : io_(fileName, ZDIO_OPEN_READ), reader_(io_), nul_(CSVFindNulByte(fileName, ',', '"')) {}

  bool Next(ZdString& line, std::string& problem) {
    problem.clear();
    for (int32_t read; (read = reader_.ReadLine(line)) > 0;) {
      if (++lineNumber_ == 1) {
        // The count holds the line end: two bytes more than the text for CR LF.
        if (read == static_cast<int64_t>(line.GetLength()) + 2) lineEnd_ = "\r\n";
        SkipByteOrderMark(line);
      }
      // The line read stops at a NUL byte; the CSV reader refuses the file.
      if (lineNumber_ == nul_.line) {
        problem = "Line " + std::to_string(lineNumber_) + ": value " + std::to_string(nul_.column) +
                  " holds a NUL byte.";
        return true;
      }
      if (IsBlank(line.GetCString())) continue;
      std::string reason;
      const int32_t count = dbCountRowValues(line.GetCString(), reason);
      if (count < 0) {
        problem = "Line " + std::to_string(lineNumber_) + ": " + reason;
      } else if (columns_ < 0) {
        columns_ = count;
      } else if (count != columns_) {
        problem = "Line " + std::to_string(lineNumber_) + " has " + std::to_string(count) +
                  (count == 1 ? " value" : " values") + ", but the first line names " + std::to_string(columns_) +
                  " columns.";
      }
      return true;
    }
    line.Clear();
    return false;
  }
  int64_t LineNumber() const { return lineNumber_; }
  // The line end of the first line (LF or CR LF), which the lines written after the file's keep.
  const std::string& LineEnd() const { return lineEnd_; }

private:
  ZdIO io_;
  ZdLineReader reader_;
  CSVNulPlace nul_;
  int64_t lineNumber_ = 0;
  std::string lineEnd_ = "\n";
  int32_t columns_ = -1;
};

// The values of a file's header (its first row that is not empty) read by the row rule, as the merge reads
// its column names; none for a file without a header.
std::vector<std::string> HeaderValues(const char* fileName) {
  RowReader rows(fileName);
  ZdString line;
  std::string problem;
  std::vector<std::string> names;
  if (!rows.Next(line, problem)) return names;
  ZdStringTokenizer header(line, ",", "\"", true, "\"", false);
  for (int32_t i = 0; i < header.GetTokenCount(); ++i) names.push_back(ValueOf(header.GetToken(i)));
  return names;
}

// The names of a header row as the CSV reader takes them: a quote character toggles quoting and is not
// kept, a comma outside quotes ends a name, a carriage return ends the row; at most 254 bytes a name.
std::vector<std::string> HeaderNames(const ZdString& line) {
  std::vector<std::string> names(1);
  bool quoted = false;
  for (const char* c = line.GetCString(); *c && *c != '\r'; ++c) {
    if (*c == '"') {
      quoted = !quoted;
    } else if (*c == ',' && !quoted) {
      names.emplace_back();
    } else if (names.back().size() < 254) {
      names.back() += *c;
    }
  }
  return names;
}

}  // namespace

dbCSVColumns::dbCSVColumns(const char* fileName) {
  ZdTraced("dbCSVColumns()", kUtilClass, [&] {
    auto file = std::make_unique<CSVFile>(',', '"', nullptr, nullptr);
    try {
      file->GuessOpen(fileName, ZDIO_OPEN_READ, true);
    } catch (ZdException&) {
      // The guess needs a row after the header; a file without one is still a file with columns, and a
      // file without even a header (empty, or nothing but empty lines) one without any.
      ZdString header;
      ZdString line;
      bool headerOnly = false;
      bool empty = false;
      try {
        ZdIO io(fileName, ZDIO_OPEN_READ);
        ZdLineReader reader(io);
        while (reader.ReadLine(header) > 0 && IsBlank(header.GetCString())) {
        }
        empty = IsBlank(header.GetCString());
        headerOnly = !empty;
        while (headerOnly && reader.ReadLine(line) > 0) headerOnly = IsBlank(line.GetCString());
      } catch (ZdException&) {
        headerOnly = empty = false;
      }
      if (empty) return;
      if (!headerOnly) throw;
      SkipByteOrderMark(header);
      names_ = HeaderNames(header);
      for (std::string& name : names_) name = orvDbName(name);
      return;
    }
    for (int16_t i = 0; i < file->GetNumFields(); ++i) names_.push_back(orvDbName(file->FieldGetInfo(i)->GetName()));
    file_ = std::move(file);
  });
}

dbCSVColumns::dbCSVColumns(std::vector<std::string> names) : names_(std::move(names)) {
  if (names_.size() > static_cast<size_t>(INT16_MAX)) names_.resize(INT16_MAX);
}

dbCSVColumns::~dbCSVColumns() {
  try {
    Close();
  } catch (...) {
    // A destructor never throws; reading needs no closing write.
  }
}

int16_t dbCSVColumns::GetFieldNumber(const char* name) const {
  for (size_t i = 0; i < names_.size(); ++i) {
    if (ZdEqualNoCase(names_[i], name)) return static_cast<int16_t>(i);
  }
  return -1;
}

void dbCSVColumns::Close() {
  if (file_) {
    std::unique_ptr<CSVFile> file = std::move(file_);
    file->Close();
  }
}

bool dbParseValue(const char* text, double& value) {
  // The analysis's rule; a number longer than it reads is still a number here, for the merge to refuse it as
  // more than the analysis can hold.
  const orvDbNumber read = orvDbReadNumber(text ? text : "", value);
  return read == orvDbNumber::Valid || read == orvDbNumber::TooLong;
}

int64_t dbParseFoodID(const char* text) {
  int64_t id = -1;
  if (orvDbReadWholeNumber(text ? text : "", id) != orvDbNumber::Valid || id < 0) return -1;
  return id;
}

int16_t dbRecordFoodID(const ZdFileRecord& record, int16_t field, const char* fileName) {
  char text[300];
  record.GetAlpha(field, text, sizeof text, false);
  int16_t id = 0;
  std::string problem = orvDbShortProblem(text, id);
  // A value as long as its field may be the first part of a longer one, which is no Food ID to read.
  if (problem.empty() && std::strlen(text) >= record.GetFieldInfo(field).GetLength())
    problem = "is longer than the " + std::to_string(kOrvDbNumberLength) + " characters a number is read from.";
  if (!problem.empty()) {
    const auto* row = dynamic_cast<const CSVRecord*>(&record);
    const std::string message = orvDbValueRefusal(row ? row->GetRow() : 0, orvDbName(record.GetFieldInfo(field).GetName()),
                                                  text, problem, fileName ? fileName : "");
    ZdGenerateException("%s", kUtilClass, message.c_str());
  }
  return id;
}

int32_t dbCountRowValues(const char* line, std::string& reason) {
  reason.clear();
  int32_t count = 0;
  const char* p = line ? line : "";
  for (;;) {
    ++count;
    while (*p == ' ') ++p;
    if (*p == '"') {
      const char* close = std::strchr(p + 1, '"');
      if (!close) {
        reason = "value " + std::to_string(count) + " opens a quote that is not closed on its line.";
        return -1;
      }
      for (p = close + 1; *p == ' ';) ++p;
      if (*p != ',' && *p != '\0') {
        reason = "value " + std::to_string(count) +
                 " goes on after its closing quote.  A value is enclosed in double quotes as a whole and holds "
                 "no double quote itself.";
        return -1;
      }
    } else {
      for (; *p != ',' && *p != '\0'; ++p) {
        if (*p == '"') {
          reason = "value " + std::to_string(count) +
                   " holds a double quote.  A value is enclosed in double quotes as a whole and holds no double "
                   "quote itself.";
          return -1;
        }
      }
    }
    if (*p == '\0') return count;
    ++p;
  }
}

std::string dbRowProblem(const char* fileName) {
  return ZdTraced("dbRowProblem()", kUtilClass, [&] {
    RowReader rows(fileName);
    ZdString line;
    std::string problem;
    while (rows.Next(line, problem)) {
      if (!problem.empty()) return problem;
    }
    return std::string();
  });
}

bool IsSameFieldName(const char* first, const char* second) {
  if (!first || !second) return first == second;
  // Names are read as every reader of the files reads a value: a spreadsheet that quotes every text cell,
  // or blanks around a name, name the same column.
  return ZdEqualNoCase(Unquoted(first), Unquoted(second));
}

bool dbIsColumnsFile(const char* fileName, const char* notFitting,
                     const std::function<bool(const dbCSVColumns&, std::string&)>& fits) {
  ZdString name(fileName);
  name.Deblank();
  std::string report;
  bool result = false;
  try {
    // Every row is read as the merge will read it, not only the rows the CSV reader looks at to open it,
    // and the columns are named as the merge names them.
    report = dbRowProblem(name);
    const std::vector<std::string> names = report.empty() ? HeaderValues(name) : std::vector<std::string>();
    // An empty file has no columns at all, not one.
    if (report.empty() && names.empty()) report = "The file is empty: it has no line of column names.";
    if (report.empty()) result = fits(dbCSVColumns(names), report);
    if (!report.empty()) result = false;
  } catch (ZdException& e) {
    result = false;
    report = e.GetErrorMessage();
  }
  if (!result) {
    if (!report.empty() && report.back() != '\n') report += '\n';
    const std::string text = report + name.GetCString() + "\n\n" + notFitting;
    orvGetWindowServices().MessageBox(text.c_str(), "Error:  Invalid File", orvButtons::OK, orvIcon::Error);
  }
  return result;
}

std::string dbTwiceNamedText(const std::vector<std::string>& names, const char* file) {
  return TwiceNamedText(names, file);
}

bool bIsNutrientFile(const char* fileName) {
  return ZdTraced("bIsNutrientFile", kUtilClass, [&] {
    return dbIsColumnsFile(fileName, kNutrientFileText, [](const dbCSVColumns& file, std::string& reason) {
      if (file.GetNumberOfFields() < 2) {
        reason = "The file has one column: a nutrient file has the column \"Food ID\" and a column for each nutrient.";
        return false;
      }
      if (file.GetFieldNumber("Food ID") < 0) {
        reason = "The file has no column \"Food ID\".";
        return false;
      }
      if (file.GetFieldNumber("Gram Weight") >= 0) {
        reason = KeyColumnText("Gram Weight");
        return false;
      }
      // Every column after the first is a nutrient: one named as a key column would overwrite that column.
      std::vector<std::string> names;
      for (int16_t i = 0; i < file.GetNumberOfFields(); ++i) {
        names.push_back(file.GetFieldName(i));
        if (const char* key = i > 0 ? KeyColumnNamed(file.GetFieldName(i).c_str()) : nullptr) {
          reason = KeyColumnText(key);
          return false;
        }
      }
      reason = TwiceNamedText(names, "a nutrient file");
      return reason.empty();
    });
  });
}

// ---------------------------------------------------------------------------------------------------
// Reading a merge's files: rows by the row rule, the first one the header. A row that breaks the rule or
// holds another number of values than the header stops the merge before anything is written over the
// database.

class TORVOstrel::LineSource {
public:
  explicit LineSource(const char* fileName) : name_(fileName), rows_(fileName) {}

  bool Next(ZdString& line) {
    std::string problem;
    if (!rows_.Next(line, problem)) return false;
    if (!problem.empty()) StopMerge(problem + "\nFile:  " + name_ + "\nEdit failed.", kInvalidRowCaption);
    return true;
  }
  int64_t LineNumber() const { return rows_.LineNumber(); }
  const std::string& LineEnd() const { return rows_.LineEnd(); }
  const std::string& Name() const { return name_; }
  // The text of the box that refuses a value of the last row read: it is not what its column needs.
  std::string InvalidValueText(const std::string& value, const char* column, const char* wanted) const {
    return "The value \"" + value + "\" of " + column + " on line " + std::to_string(LineNumber()) + " of\n" +
           name_ + "\nis not " + wanted + ".\nEdit failed.";
  }

private:
  std::string name_;
  RowReader rows_;
};

// ---------------------------------------------------------------------------------------------------

TORVOstrel::TORVOstrel(const char* databaseName, const char* nutrientFileName, const char* gramFileName)
    : databaseRow_("", ",", "\"", true, "\"", false),
      gramRow_("", ",", "\"", true, "\"", false),
      nutrientRow_("", ",", "\"", true, "\"", false) {
  ZdTraced("TORVOstrel(char*, char*, char*)", kClass, [&] {
    databaseName_ = databaseName;
    nutrientName_ = nutrientFileName;
    gramName_ = gramFileName;
    databaseName_.Deblank();
    nutrientName_.Deblank();
    gramName_.Deblank();
    ZdIOInterface::GetTempFileName(outputName_, nullptr, nullptr);
    try {
      GetFields();
    } catch (...) {
      try {
        ZdIOInterface::Delete(outputName_);
      } catch (...) {
        // The failure of the construction is the one to pass on.
      }
      throw;
    }
  });
}

TORVOstrel::~TORVOstrel() {
  // The output holds a copy of the user's data; nothing reads it after the merge.
  try {
    if (!outputName_.IsEmpty()) ZdIOInterface::Delete(outputName_);
  } catch (...) {
    // A destructor never throws; a leftover temporary file is all that remains.
  }
}

TORVOstrel::Columns TORVOstrel::FindColumns(const char* fileName, const char* otherWeightName) {
  const dbCSVColumns header(HeaderValues(fileName));
  if (header.GetNumberOfFields() == 0) ZdGenerateException("The file \"%s\" has no header line.", kClass, fileName);
  const auto find = [&](const char* name) { return header.GetFieldNumber(name); };
  Columns columns;
  columns.foodID = find("Food ID");
  columns.name = find("Name");
  columns.ageGroup = find("Age Group");
  columns.sex = find("Sex");
  columns.size = find("Size");
  columns.gramWeight = find("Gram Weight");
  if (columns.gramWeight < 0 && otherWeightName) columns.gramWeight = find(otherWeightName);
  return columns;
}

void TORVOstrel::GetFields() {
  ZdTraced("GetFields()", kClass, [&] {
    database_ = FindColumns(databaseName_, "Amount of food in grams");
    if (database_.gramWeight < 0) {
      error_ = true;
      orvGetWindowServices().MessageBox("One of the fields in the database is incorrectly named", "Error",
                                        orvButtons::OK, orvIcon::Error);
    }
    if (!gramName_.IsEmpty() && !error_) gram_ = FindColumns(gramName_);
  });
}

bool TORVOstrel::Stop(const char* text, const char* caption) {
  orvGetWindowServices().MessageBox(text, caption, orvButtons::OK, orvIcon::Error);
  return false;
}

void TORVOstrel::RequireDatabaseColumn(int16_t column, const char* name) const {
  if (column < 0) ZdGenerateException("The database has no \"%s\" column.", kClass, name);
}

bool TORVOstrel::IsMatch(ZdStringTokenizer& databaseRow, ZdStringTokenizer& gramRow) const {
  return ZdTraced("IsMatch()", kClass, [&] {
    // Each value as the files' readers read it: "1", 1 and " 1 " are one Food ID.
    const auto same = [&](int16_t databaseColumn, int16_t gramColumn) {
      return SameKeyValue(ValueView(databaseRow.GetToken(databaseColumn)), ValueView(gramRow.GetToken(gramColumn)));
    };
    return same(database_.foodID, gram_.foodID) && same(database_.ageGroup, gram_.ageGroup) &&
           same(database_.sex, gram_.sex) && same(database_.size, gram_.size);
  });
}

void TORVOstrel::BuildFoodRow(ZdString& row, int32_t columns, ZdStringTokenizer* databaseRow, bool keepName) {
  row.Clear();
  // A row the gram row matched keeps its keys as the database writes them ("1" and 01 match 1); a new row
  // takes the gram row's values.
  const auto key = [&](int16_t databaseColumn, int16_t gramColumn) {
    if (databaseRow) {
      row << *databaseRow->GetToken(databaseColumn);
    } else {
      row << ValueOf(gramRow_.GetToken(gramColumn)).c_str();
    }
  };
  for (int32_t i = 0; i < columns; ++i) {
    if (i > 0) row << ',';
    if (i == database_.foodID) {
      key(database_.foodID, gram_.foodID);
    } else if (i == database_.ageGroup) {
      key(database_.ageGroup, gram_.ageGroup);
    } else if (i == database_.sex) {
      key(database_.sex, gram_.sex);
    } else if (i == database_.size) {
      key(database_.size, gram_.size);
    } else if (i == database_.gramWeight) {
      row << ValueOf(gramRow_.GetToken(gram_.gramWeight)).c_str();
    } else if (i == database_.name) {
      const ZdString& name = *gramRow_.GetToken(gram_.name);
      if (keepName && databaseRow && ValueOf(&name).empty()) {
        row << *databaseRow->GetToken(database_.name);
      } else {
        AppendQuotedName(row, name);
      }
    } else {
      row << kZero;
    }
  }
}

bool TORVOstrel::FoodsPass(dbOutputFile* out, std::vector<uint8_t>* matched) {
  RequireDatabaseColumn(database_.foodID, "Food ID");
  RequireDatabaseColumn(database_.name, "Name");
  RequireDatabaseColumn(database_.ageGroup, "Age Group");
  RequireDatabaseColumn(database_.sex, "Sex");
  RequireDatabaseColumn(database_.size, "Size");

  LineSource database(databaseName_);
  LineSource gram(gramName_);
  ZdString databaseLine;
  ZdString gramLine;
  database.Next(databaseLine);
  lineEnd_ = database.LineEnd();
  gram.Next(gramLine);
  databaseRow_.SetString(databaseLine);
  const int32_t columns = databaseRow_.GetTokenCount();
  Emit(out, databaseLine, lineEnd_);

  // The database's foods: the last Food ID read (a database without rows counts as 0) and the number
  // of rows of its first food, which every food must have.
  int64_t lastID = 0;
  bool databaseEnded = false;
  int64_t dataRows = 0;
  int64_t firstID = -1;
  int32_t firstRows = 0;
  bool inFirstFood = true;
  int32_t rowsPerFood = 0;
  // The new food being read and its rows so far.
  int64_t newID = -1;
  int32_t newRows = 0;
  int64_t firstNewID = -1;
  // The codes of the first food's rows (Age Group, Sex, Size), from the database or, in a database without
  // foods, from the first new food.
  using Codes = RowCodes;
  std::vector<Codes> layout;
  // A database without foods takes the layout of its first new food, which is checked row by row.
  FirstFoodRows firstFood;
  int64_t firstFoodLine = 0;
  const auto refuseFirstFood = [&](const std::string& where, int64_t line, const Codes& codes) {
    StopMerge("Line " + std::to_string(line) + " of\n" + gram.Name() + "\ngives Food ID " + std::to_string(firstNewID) +
                  ", the first food of the database, a row of " + CodesText(codes) + " " + where + ".\n" +
                  kFirstFoodRule + "\nEdit failed.",
              kIncorrectIDCaption);
  };
  const auto endFirstFood = [&] {
    if (dataRows != 0 || firstNewID < 0 || firstFoodLine == 0) return;
    const std::string wrong = firstFood.End();
    if (!wrong.empty()) refuseFirstFood(wrong, firstFoodLine, layout.back());
    firstFoodLine = 0;
  };
  const auto databaseCodes = [&] {
    Codes codes{};
    const int16_t columns[] = {database_.ageGroup, database_.sex, database_.size};
    for (size_t k = 0; k < codes.size(); ++k)
      codes[k] = dbParseFoodID(ValueOf(databaseRow_.GetToken(columns[k])).c_str());
    return codes;
  };

  // The refusal of a new food's Food ID names the one expected and the line that gives another.
  const auto sequenceText = [&](int64_t next, int64_t given) {
    return std::string(kSequenceText) + "\nThe next Food ID is " + std::to_string(next) + "; line " +
           std::to_string(gram.LineNumber()) + " of\n" + gram.Name() + "\ngives Food ID " + std::to_string(given) +
           ".\nEdit failed.";
  };
  const auto rowsText = [&](int64_t id) {
    return "Food ID " + std::to_string(id) + " needs " + std::to_string(rowsPerFood) +
           " rows (age groups x sexes x sizes).\nEdit failed.";
  };
  // A weight is a number, or empty for one not yet known; anything else would be stored as it is and
  // refused by the analysis.
  const auto checkWeight = [&](double& weight, bool& numeric) {
    const std::string text = ValueOf(gramRow_.GetToken(gram_.gramWeight));
    numeric = dbParseValue(text.c_str(), weight);
    if (!numeric && !text.empty())
      StopMerge(gram.InvalidValueText(text, "Gram Weight", "a number"), kInvalidValueCaption);
    // The weight is stored as it is written, and the analysis reads it as one of the nutrients.
    if (numeric && (text.size() > kNumberLength || weight > kLargestValue))
      StopMerge(gram.InvalidValueText(text, "Gram Weight", kHoldable), kInvalidValueCaption);
    if (numeric && weight < 0) {
      return Stop(NegativeText(gramRow_.GetToken(gram_.foodID)->GetCString(), "Gram Weight", text.c_str()).c_str(),
                  kNegativeCaption);
    }
    return true;
  };
  // A new food's codes, which the analysis reads as whole numbers.
  const auto checkCodes = [&] {
    const std::pair<int16_t, const char*> columns[] = {
        {gram_.ageGroup, "Age Group"}, {gram_.sex, "Sex"}, {gram_.size, "Size"}};
    Codes codes{};
    for (size_t k = 0; k < codes.size(); ++k) {
      const std::string text = ValueOf(gramRow_.GetToken(columns[k].first));
      codes[k] = dbParseFoodID(text.c_str());
      if (codes[k] < 0 || codes[k] > INT16_MAX)
        StopMerge(gram.InvalidValueText(text, columns[k].second, "a whole number"), kInvalidValueCaption);
    }
    return codes;
  };
  // The analysis finds a food's values by its codes, in the layout of the first food: the rows of every
  // new food carry the codes of the first food's rows, in their order.
  const auto checkLayout = [&](const Codes& codes) {
    if (dataRows == 0 && newID == firstNewID) {
      const std::string wrong = firstFood.Add(codes);
      if (!wrong.empty()) refuseFirstFood(wrong, gram.LineNumber(), codes);
      firstFoodLine = gram.LineNumber();
      layout.push_back(codes);
      return;
    }
    const size_t row = static_cast<size_t>(newRows);
    if (row >= layout.size() || codes == layout[row]) return;
    StopMerge("Line " + std::to_string(gram.LineNumber()) + " of\n" + gram.Name() + "\ngives Food ID " +
                  std::to_string(newID) + " a row of " + CodesText(codes) + " where every food has a row of " +
                  CodesText(layout[row]) + ".\nEdit failed.",
              kIncorrectIDCaption);
  };

  while (gram.Next(gramLine)) {
    gramRow_.SetString(gramLine);
    double weight = 0;
    bool numeric = false;
    bool found = false;
    // Copy database rows up to the one this gram row updates.
    while (!databaseEnded) {
      if (!database.Next(databaseLine)) {
        databaseEnded = true;
        rowsPerFood = firstRows;
        break;
      }
      databaseRow_.SetString(databaseLine);
      lastID = dbParseFoodID(ValueOf(databaseRow_.GetToken(database_.foodID)).c_str());
      if (dataRows++ == 0) firstID = lastID;
      if (inFirstFood) {
        if (lastID == firstID) {
          ++firstRows;
          layout.push_back(databaseCodes());
        } else {
          inFirstFood = false;
        }
      }
      if (IsMatch(databaseRow_, gramRow_)) {
        if (!checkWeight(weight, numeric)) return false;
        BuildFoodRow(row_, columns, &databaseRow_, true);
        Emit(out, row_, lineEnd_);
        if (matched) matched->push_back(numeric ? 1 : 2);
        found = true;
        break;
      }
      Emit(out, databaseLine, lineEnd_);
      if (matched) matched->push_back(0);
    }
    if (found) continue;

    // A new food: the first one follows the database's last food, each later one the previous new one,
    // and each has as many rows as every food of the database.
    const std::string idText = ValueOf(gramRow_.GetToken(gram_.foodID));
    const int64_t id = dbParseFoodID(idText.c_str());
    if (id < 0) StopMerge(gram.InvalidValueText(idText, "Food ID", "a whole number"), kInvalidValueCaption);
    if (newID < 0) {
      if (id < 1 || id != lastID + 1) return Stop(sequenceText(lastID + 1, id).c_str(), kIncorrectIDCaption);
      newID = id;
      firstNewID = id;
    } else if (id != newID) {
      endFirstFood();
      if (id != newID + 1) return Stop(sequenceText(newID + 1, id).c_str(), kIncorrectIDCaption);
      if (rowsPerFood == 0) rowsPerFood = newRows;
      if (newRows != rowsPerFood) return Stop(rowsText(newID).c_str(), kIncorrectIDCaption);
      newID = id;
      newRows = 0;
    }
    if (id > kLastFoodID) return Stop(kAboveLastText, kIncorrectIDCaption);
    checkLayout(checkCodes());
    if (!checkWeight(weight, numeric)) return false;
    ++newRows;
    BuildFoodRow(row_, columns, nullptr, false);
    Emit(out, row_, lineEnd_);
  }
  if (newID >= 0) {
    endFirstFood();
    if (rowsPerFood == 0) rowsPerFood = newRows;
    if (newRows != rowsPerFood) return Stop(rowsText(newID).c_str(), kIncorrectIDCaption);
  }
  if (!databaseEnded) {
    while (database.Next(databaseLine)) Emit(out, databaseLine, lineEnd_);
  }
  return true;
}

bool TORVOstrel::CheckNutrientValues(ZdStringTokenizer& nutrientRow, ZdStringTokenizer& header,
                                     const LineSource& file) {
  const int32_t count = std::min(nutrientRow.GetTokenCount(), header.GetTokenCount());
  for (int32_t j = 1; j < count; ++j) {
    double value = 0;
    const std::string text = ValueOf(nutrientRow.GetToken(j));
    // An empty value is one not yet known (0.00); anything else that is no number is refused, not read as 0.
    if (!dbParseValue(text.c_str(), value) && !text.empty()) {
      StopMerge(file.InvalidValueText(text, Unquoted(header.GetToken(j)->GetCString()).c_str(), "a number"),
                kInvalidValueCaption);
    }
    if (value < 0) {
      return Stop(
          NegativeText(nutrientRow.GetToken(0)->GetCString(), header.GetToken(j)->GetCString(), text.c_str()).c_str(),
          kNegativeCaption);
    }
  }
  return true;
}

std::string TORVOstrel::ColumnName(int32_t i) const {
  if (i >= 0 && static_cast<size_t>(i) < columnNames_.size()) return columnNames_[static_cast<size_t>(i)];
  return "column " + std::to_string(i + 1);
}

void TORVOstrel::BuildNutrientRow(ZdString& row, int32_t columns, ZdStringTokenizer& databaseRow,
                                  ZdStringTokenizer& nutrientRow, const char* gramWeight,
                                  const std::vector<int32_t>& columnMap) {
  double weight = 0;
  dbParseValue(Unquoted(gramWeight).c_str(), weight);
  row.Clear();
  char number[400];
  // Columns are matched by name: only a column that the nutrient file names changes, wherever it stands.
  for (int32_t i = 0; i < columns; ++i) {
    if (i > 0) row << ',';
    const int32_t source = i < static_cast<int32_t>(columnMap.size()) && i != database_.foodID ? columnMap[i] : -1;
    if (source < 0) {
      row << *databaseRow.GetToken(i);
      continue;
    }
    double per100 = 0;
    dbParseValue(ValueOf(nutrientRow.GetToken(source)).c_str(), per100);
    // The product is formed in extended precision and rounded once, to a double.
    double value = static_cast<double>(static_cast<long double>(weight) * static_cast<long double>(per100) *
                                       static_cast<long double>(0.01));
    if (value == 0) value = 0;  // no "-0.00"
    const int written = std::isfinite(value) ? std::snprintf(number, sizeof number, "%1.2f", value) : -1;
    // A value written longer than the analysis reads a number would be read cut short, or refused.
    if (written < 0 || static_cast<size_t>(written) > kNumberLength || value > kLargestValue) {
      StopMerge("The value of " + ColumnName(i) + " for Food ID " +
                    std::string(ZdTrimmed(databaseRow.GetToken(database_.foodID)->GetCString())) + " (" +
                    ValueOf(nutrientRow.GetToken(source)) + " per 100 g, gram weight " + Unquoted(gramWeight) +
                    ") would be " + (written < 0 ? std::string("beyond any number") : std::string(number)) +
                    " per serving: more than the analysis can hold (numbers of at most 30 characters, and not "
                    "above 3.4e+38).\nEdit failed.",
                kInvalidValueCaption);
    }
    row << number;
  }
}

void TORVOstrel::AddNewNutrients(ZdString& row, int32_t columns, ZdStringTokenizer& nutrientRow,
                                 const char* gramWeight, const std::vector<int32_t>& columnMap) {
  ZdTraced("AddNewNutrients()", kClass, [&] {
    databaseRow_.SetString(row);
    try {
      BuildNutrientRow(row_, columns, databaseRow_, nutrientRow, gramWeight, columnMap);
    } catch (const MergeStopped&) {
      // Its box has been shown; the caller learns that the row was not rebuilt.
      ZdGenerateException("The row of Food ID %s was not rebuilt.", kClass,
                          databaseRow_.GetToken(database_.foodID)->GetCString());
    }
    row = row_;
  });
}

bool TORVOstrel::NutrientsPass(const char* databaseName, dbOutputFile* out, const std::vector<uint8_t>* matched,
                               std::vector<dbZeroedFood>* zeroed, bool report) {
  RequireDatabaseColumn(database_.foodID, "Food ID");
  LineSource database(databaseName);
  std::unique_ptr<LineSource> nutrients;
  if (!nutrientName_.IsEmpty()) nutrients = std::make_unique<LineSource>(nutrientName_);

  ZdString databaseLine;
  ZdString nutrientLine;
  ZdString header;
  database.Next(header);
  lineEnd_ = database.LineEnd();
  databaseRow_.SetString(header);
  const int32_t databaseColumns = databaseRow_.GetTokenCount();
  ZdStringTokenizer nutrientHeader("", ",", "\"", true, "\"", false);
  if (nutrients) {
    nutrients->Next(nutrientLine);
    nutrientHeader.SetString(nutrientLine);
    // Every column after the first is a nutrient: one named as a key column would overwrite that column.
    std::vector<std::string> names;
    for (int32_t j = 0; j < nutrientHeader.GetTokenCount(); ++j) {
      names.push_back(ValueOf(nutrientHeader.GetToken(j)));
      if (const char* key = j > 0 ? KeyColumnNamed(nutrientHeader.GetToken(j)->GetCString()) : nullptr)
        StopMerge(KeyColumnText(key) + "\nFile:  " + nutrients->Name() + "\nEdit failed.", kInvalidRowCaption);
    }
    const std::string twice = TwiceNamedText(names, "a nutrient file");
    if (!twice.empty()) StopMerge(twice + "\nFile:  " + nutrients->Name() + "\nEdit failed.", kInvalidRowCaption);
  }
  const int32_t nutrientColumns = nutrients ? nutrientHeader.GetTokenCount() : 0;

  // Which nutrient column fills each database column; a nutrient column that fills none becomes a new
  // database column at the end.
  std::vector<int32_t> columnMap(static_cast<size_t>(databaseColumns), -1);
  std::vector<bool> isSource(static_cast<size_t>(nutrientColumns), false);
  // Names are compared as IsSameFieldName compares them (a nutrient file names each column once).
  std::unordered_map<std::string, int32_t> nutrientColumn;
  for (int32_t j = 1; j < nutrientColumns; ++j)
    nutrientColumn.emplace(UpperCase(ValueOf(nutrientHeader.GetToken(j))), j);
  for (int32_t i = 0; i < databaseColumns && !nutrientColumn.empty(); ++i) {
    if (i == database_.foodID) continue;
    const auto found = nutrientColumn.find(UpperCase(ValueOf(databaseRow_.GetToken(i))));
    if (found == nutrientColumn.end()) continue;
    columnMap[i] = found->second;
    isSource[static_cast<size_t>(found->second)] = true;
  }
  std::vector<std::string> names;
  if (zeroed) {
    for (int32_t i = 0; i < databaseColumns; ++i) names.push_back(Unquoted(*databaseRow_.GetToken(i)));
  }
  for (int32_t j = 1; j < nutrientColumns; ++j) {
    if (isSource[j]) continue;
    // The new column is named by the name's value, in quotes when it was quoted (it may hold a comma).
    const ZdString& token = *nutrientHeader.GetToken(j);
    const std::string name = ValueOf(&token);
    header << ',';
    if (ZdTrimmed(token.GetCString()).substr(0, 1) == "\"") {
      header << '"' << name.c_str() << '"';
    } else {
      header << name.c_str();
    }
    columnMap.push_back(j);
  }
  const int32_t columns = static_cast<int32_t>(columnMap.size());
  const int32_t newColumns = columns - databaseColumns;
  columnNames_.clear();
  for (int32_t i = 0; i < databaseColumns; ++i) columnNames_.push_back(ValueOf(databaseRow_.GetToken(i)));
  for (int32_t i = databaseColumns; i < columns; ++i)
    columnNames_.push_back(ValueOf(nutrientHeader.GetToken(columnMap[static_cast<size_t>(i)])));
  Emit(out, header, lineEnd_);

  // The current nutrient row: whether there is one, its Food ID (-1 when it is no number) and whether it
  // went into a database row. Food IDs must rise from row to row.
  bool current = false;
  bool applied = false;
  int64_t currentID = -1;
  int64_t previousID = -1;
  const auto nextNutrientRow = [&]() {
    current = false;
    if (!nutrients || !nutrients->Next(nutrientLine)) return true;
    nutrientRow_.SetString(nutrientLine);
    current = true;
    applied = false;
    const std::string idText = ValueOf(nutrientRow_.GetToken(0));
    currentID = dbParseFoodID(idText.c_str());
    if (currentID < 0) StopMerge(nutrients->InvalidValueText(idText, "Food ID", "a whole number"), kInvalidValueCaption);
    if (currentID == previousID) return Stop(kDuplicateText, "Error:  Duplicate Food IDs");
    if (currentID < previousID) {
      const std::string text = "Food IDs in the nutrient file must be in ascending order: Food ID " +
                               std::to_string(currentID) + " follows Food ID " + std::to_string(previousID) +
                               ".\nEdit failed.";
      return Stop(text.c_str(), kIncorrectIDCaption);
    }
    previousID = currentID;
    return CheckNutrientValues(nutrientRow_, nutrientHeader, *nutrients);
  };
  if (!nextNutrientRow()) return false;

  // Values of existing foods that would become "0.00" without a number saying so, food by food.
  int64_t zeroFood = -1;
  std::vector<bool> lost(static_cast<size_t>(databaseColumns), false);
  bool anyLost = false;
  const auto flushZeroed = [&]() {
    if (!anyLost) return;
    dbZeroedFood food;
    food.foodID = static_cast<int32_t>(zeroFood);
    for (int32_t i = 0; i < databaseColumns; ++i) {
      if (lost[i]) food.columns.push_back(names[i]);
    }
    zeroed->push_back(std::move(food));
    lost.assign(lost.size(), false);
    anyLost = false;
  };
  const auto isKey = [&](int32_t i) {
    return i == database_.foodID || i == database_.name || i == database_.ageGroup || i == database_.sex ||
           i == database_.size || i == database_.gramWeight;
  };

  ZdString notFound;
  size_t dataRow = 0;
  while (database.Next(databaseLine)) {
    databaseRow_.SetString(databaseLine);
    const int64_t id = dbParseFoodID(ValueOf(databaseRow_.GetToken(database_.foodID)).c_str());
    while (current && currentID < id) {
      if (!applied) notFound << "Food ID " << *nutrientRow_.GetToken(0) << " not found in database.\n";
      if (!nextNutrientRow()) return false;
    }
    const bool apply = current && id >= 0 && currentID == id;
    const char* gramWeight = database_.gramWeight < databaseRow_.GetTokenCount()
                                 ? databaseRow_.GetToken(database_.gramWeight)->GetCString()
                                 : "";

    if (zeroed) {
      const uint8_t reset = matched && dataRow < matched->size() ? (*matched)[dataRow] : 0;
      if (id != zeroFood) {
        flushZeroed();
        zeroFood = id;
      }
      if (reset != 0 || apply) {
        double number = 0;
        const bool weightIsNumber = reset != 0 ? reset == 1 : dbParseValue(Unquoted(gramWeight).c_str(), number);
        const int32_t present = std::min(databaseColumns, databaseRow_.GetTokenCount());
        for (int32_t i = 0; i < present; ++i) {
          if (isKey(i) || IsZeroValue(*databaseRow_.GetToken(i))) continue;
          const int32_t source = apply ? columnMap[i] : -1;
          bool becomesZero = reset != 0;
          if (source >= 0) {
            becomesZero = !weightIsNumber || source >= nutrientRow_.GetTokenCount() ||
                          !dbParseValue(ValueOf(nutrientRow_.GetToken(source)).c_str(), number);
          }
          if (becomesZero) {
            lost[i] = true;
            anyLost = true;
          }
        }
      }
    }

    if (apply) {
      // Only a row that is written is computed: a reading pass sees the gram weights the food merge replaces.
      if (out) {
        BuildNutrientRow(row_, columns, databaseRow_, nutrientRow_, gramWeight, columnMap);
        Emit(out, row_, lineEnd_);
      }
      applied = true;
    } else if (out) {
      row_ = databaseLine;
      for (int32_t k = 0; k < newColumns; ++k) row_ << ',' << kZero;
      Emit(out, row_, lineEnd_);
    }
    ++dataRow;
  }
  while (current) {
    if (!applied) notFound << "Food ID:   " << *nutrientRow_.GetToken(0) << "\n";
    if (!nextNutrientRow()) return false;
  }
  if (zeroed) flushZeroed();
  if (report && !notFound.IsEmpty()) {
    notFound << kNotFoundText;
    orvGetWindowServices().MessageBox(notFound, "Warning:  Food IDs Not Found", orvButtons::OK, orvIcon::Warning);
  }
  return true;
}

dbMergeFailure::dbMergeFailure(const ZdException& cause, std::string what, std::string reason, std::string folder)
    : ZdException(cause), what_(std::move(what)), reason_(std::move(reason)), folder_(std::move(folder)) {}

std::string dbMergeFailure::Explanation(const std::string& database) const {
  // The database is named as the person knows it; the temporary files of the merge only by their folder.
  const std::string named = database.empty() ? std::string(".") : ":\n" + database;
  return what_ + named + "\n\nThe merged database could not be written to the temporary folder\n" + folder_ +
         "\n\n" + reason_ + "\n\nThe database is unchanged: nothing of this merge went into it.";
}

namespace {

constexpr const char* kFoodsFailed = "The new foods could not be added to the database";
constexpr const char* kNutrientsFailed = "The nutrient values could not be merged into the database";

std::string FolderOfFile(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// A scratch file of the trial before a merge, deleted with the object.
struct ScratchFile {
  ScratchFile() { ZdIOInterface::GetTempFileName(name, nullptr, nullptr); }
  ~ScratchFile() {
    try {
      ZdIOInterface::Delete(name);
    } catch (...) {
      // Nothing reads it again.
    }
  }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  ZdString name;
};

}  // namespace

bool TORVOstrel::WriteMerged(const char* name, const char* what, const std::function<bool(dbOutputFile&)>& pass) {
  try {
    dbOutputFile out(name);
    if (!pass(out)) return false;
    out.Close();
    return true;
  } catch (dbWriteFailure& e) {
    throw dbMergeFailure(e, what, e.Reason(), FolderOfFile(e.File()));
  }
}

void TORVOstrel::ReadBack(const char* merged) const {
  try {
    dbCSVColumns columns(merged);
  } catch (ZdException& e) {
    // The analysis opens the database as the editor's reader does; one it cannot open is not put in place.
    const size_t count = HeaderValues(merged).size();
    // The merged file is a temporary one the person never sees: it is named as what it is.
    std::string reason = e.GetErrorMessage();
    for (size_t at; (at = reason.find(merged)) != std::string::npos;) reason.replace(at, std::strlen(merged), "the merged database");
    if (reason.rfind("Record length of ", 0) == 0 && !nutrientName_.IsEmpty()) {
      StopMerge("With the nutrient file the database would have " + std::to_string(count) +
                    " columns: more than the analysis can read.  A row of the database may take at most 65,535 "
                    "bytes as the analysis reads it: 30 for each column of numbers and 256 for each other column "
                    "(such as the names).\nFile:  " + std::string(nutrientName_.GetCString()) + "\nEdit failed.",
                kInvalidRowCaption);
    }
    StopMerge("The merged database could not be read as the analysis reads it:\n" + reason + "\nEdit failed.",
              kInvalidRowCaption);
  }
}

void TORVOstrel::ReplaceDatabase(const char* what) {
  try {
    dbReplaceFile(databaseName_, outputName_);
  } catch (dbWriteFailure& e) {
    throw dbMergeFailure(e, what, e.Reason(), FolderOfFile(e.File()));
  }
}

bool TORVOstrel::CheckMerge(bool withFoods, std::vector<dbZeroedFood>& zeroed) {
  return ZdTraced("CheckMerge()", kClass, [&] {
    zeroed.clear();
    if (error_) return false;
    const char* what = withFoods ? kFoodsFailed : kNutrientsFailed;
    return UnlessStopped([&] {
      // The merge itself, into scratch files: what it would write is checked as the merge writes it.
      std::vector<uint8_t> matched;
      ScratchFile foods;
      ScratchFile merged;
      ZdString source = databaseName_;
      if (withFoods) {
        if (!WriteMerged(foods.name, what, [&](dbOutputFile& out) { return FoodsPass(&out, &matched); }))
          return false;
        source = foods.name;
      }
      if (!WriteMerged(merged.name, what,
                       [&](dbOutputFile& out) { return NutrientsPass(source, &out, nullptr, nullptr, false); }))
        return false;
      ReadBack(merged.name);
      // The values of existing foods that would be lost: the database's values before the merge.
      return NutrientsPass(databaseName_, nullptr, withFoods ? &matched : nullptr, &zeroed, false);
    });
  });
}

bool TORVOstrel::AddFoods() {
  return ZdTraced("AddFoods()", kClass, [&] {
    if (error_) return false;
    // The foods and their nutrient values go into the database in one replacement: a merge that stops or
    // fails at any step leaves it as it was, never with the new foods and without their values.
    const bool merged = UnlessStopped([&] {
      if (nutrientName_.IsEmpty()) {
        if (!WriteMerged(outputName_, kFoodsFailed, [&](dbOutputFile& out) { return FoodsPass(&out, nullptr); }))
          return false;
      } else {
        ScratchFile foods;
        if (!WriteMerged(foods.name, kFoodsFailed, [&](dbOutputFile& out) { return FoodsPass(&out, nullptr); }))
          return false;
        if (!WriteMerged(outputName_, kFoodsFailed, [&](dbOutputFile& out) {
              return NutrientsPass(foods.name, &out, nullptr, nullptr, true);
            }))
          return false;
      }
      ReadBack(outputName_);
      return true;
    });
    if (!merged) return false;
    ReplaceDatabase(kFoodsFailed);
    return true;
  });
}

bool TORVOstrel::AddNutrients() {
  return ZdTraced("AddNutrients()", kClass, [&] {
    if (error_) return false;
    const bool merged = UnlessStopped([&] {
      if (!WriteMerged(outputName_, kNutrientsFailed, [&](dbOutputFile& out) {
            return NutrientsPass(databaseName_, &out, nullptr, nullptr, true);
          }))
        return false;
      ReadBack(outputName_);
      return true;
    });
    if (!merged) return false;
    ReplaceDatabase(kNutrientsFailed);
    return true;
  });
}
