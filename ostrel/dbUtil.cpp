#include "dbUtil.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <unordered_map>
#include <utility>

#include "ZdConvert.h"
#include "ZdException.h"
#include "ZdIO.h"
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
// What the analysis's CSV reader holds of a row: 30 bytes for a column of numbers, 256 for one of text.
constexpr size_t kRowBytesPerNumber = 30;
constexpr size_t kRowBytesPerText = 256;
constexpr size_t kLongestRow = 65535;
constexpr const char* kHoldable = "a number the analysis can hold (at most 30 characters, and not above 3.4e+38)";

constexpr const char* kIncorrectIDCaption = "Error:  Incorrect Food ID";
// A row of a file that comes where its order does not allow it (a food's rows, the foods, a nutrient row).
constexpr const char* kOutOfOrderCaption = "Error:  Rows Out of Order";
// A food given fewer or more rows than every food has (age groups x sexes x sizes).
constexpr const char* kRowsMissingCaption = "Error:  Rows Missing";
constexpr const char* kTooManyRowsCaption = "Error:  Too Many Rows";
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
    "you intended to add these foods - go to the main screen and click ";
constexpr const char* kNutrientFileText =
    "is not a valid Nutrient Text file.\nPlease verify that the correct file has been specified.\nThe Nutrient "
    "Text file format is described in help.";

// A token's text without the blanks around it and without one pair of surrounding quotes, as every reader
// of the database reads a value.
std::string Unquoted(std::string_view token) { return std::string(orvDbValue(token)); }

// A stored value that holds nothing worth keeping: empty, or a number equal to 0.
bool IsZeroValue(std::string_view token) {
  const std::string_view text = orvDbValue(token);
  double value = 0;
  return text.empty() || (dbParseValue(text, value) && value == 0);
}

// Names are stored in double quotes, so that a name with a comma stays one value. A name that holds a
// double quote already is written as it stands: its quotes keep its commas, and more would undo that.
void AppendQuotedName(std::string& row, std::string_view name) {
  if (name.find('"') != std::string_view::npos) {
    row.append(name);
  } else {
    row.append(1, '"').append(name).append(1, '"');
  }
}

// Writes a line with the line end of the database it belongs to.
void Emit(dbOutputFile* out, std::string_view line, std::string_view lineEnd) {
  if (!out) return;
  out->Write(line.data(), line.size());
  out->Write(lineEnd.data(), lineEnd.size());
}

std::string NegativeText(std::string_view foodID, std::string_view column, std::string_view value) {
  return "The value of " + Unquoted(column) + " for Food ID " + std::string(ZdTrimmed(foodID)) + " is negative (" +
         std::string(ZdTrimmed(value)) + ").  Values below 0 can not be used in the analysis.\nEdit failed.";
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
const char* KeyColumnNamed(std::string_view name) {
  const std::string_view value = orvDbValue(name);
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

}  // namespace

dbCSVColumns::dbCSVColumns(const char* fileName, const char* kind) {
  ZdTraced("dbCSVColumns()", kUtilClass, [&] {
    file_ = std::make_unique<orvDbFile>(fileName, kind);
    names_.reserve(static_cast<size_t>(file_->GetNumberOfFields()));
    for (int16_t i = 0; i < file_->GetNumberOfFields(); ++i) names_.push_back(file_->GetFieldName(i));
  });
}

dbCSVColumns::~dbCSVColumns() = default;

int16_t dbCSVColumns::GetFieldNumber(const char* name) const {
  for (size_t i = 0; i < names_.size(); ++i) {
    if (ZdEqualNoCase(names_[i], name)) return static_cast<int16_t>(i);
  }
  return -1;
}

void dbCSVColumns::Close() { file_.reset(); }

bool dbParseValue(std::string_view text, double& value) {
  // The analysis's rule; a number longer than it reads is still a number here, for the merge to refuse it as
  // more than the analysis can hold.
  const orvDbNumber read = orvDbReadNumber(text, value);
  return read == orvDbNumber::Valid || read == orvDbNumber::TooLong;
}

int64_t dbParseFoodID(std::string_view text) {
  int64_t id = -1;
  if (orvDbReadWholeNumber(text, id) != orvDbNumber::Valid || id < 0) return -1;
  return id;
}

bool IsSameFieldName(const char* first, const char* second) {
  if (!first || !second) return first == second;
  // Names are read as every reader of the files reads a value: a spreadsheet that quotes every text cell,
  // or blanks around a name, name the same column.
  return ZdEqualNoCase(Unquoted(first), Unquoted(second));
}

namespace {

// A refusal of a file's reader without the line that names the file, for a box that names it after it.
std::string WithoutFileLine(std::string message, const std::string& fileName) {
  const std::string fileLine = "\nFile:  " + fileName;
  if (message.size() >= fileLine.size() && message.compare(message.size() - fileLine.size(), fileLine.size(), fileLine) == 0)
    message.resize(message.size() - fileLine.size());
  return message;
}

}  // namespace

bool dbIsColumnsFile(const char* fileName, const char* kind, const char* notFitting,
                     const std::function<bool(const dbCSVColumns&, std::string&)>& fits) {
  ZdString name(fileName);
  name.Deblank();
  std::string report;
  bool result = false;
  try {
    // Every row is read as the merge will read it, and the columns are named as the merge names them.
    dbCSVColumns columns(name, kind);
    while (columns.GetFile()->NextRow()) {
    }
    columns.Close();
    // An empty file has no columns at all, not one.
    if (columns.GetNumberOfFields() == 0) report = "The file is empty: it has no line of column names.";
    if (report.empty()) result = fits(columns, report);
    if (!report.empty()) result = false;
  } catch (ZdException& e) {
    result = false;
    report = WithoutFileLine(e.GetErrorMessage(), name.GetCString());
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
    return dbIsColumnsFile(fileName, kDbNutrientFileKind, kNutrientFileText, [](const dbCSVColumns& file,
                                                                                std::string& reason) {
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
        if (const char* key = i > 0 ? KeyColumnNamed(file.GetFieldName(i)) : nullptr) {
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
// The rows of a merge's files, as the merge copies their values.

namespace {

// A value as the merge copies it: a value in double quotes as its quotes enclose it, the blanks around them
// left out; any other as it stands after the blanks (spaces) in front of it.
std::string_view CopiedToken(std::string_view raw) {
  const std::string_view trimmed = ZdTrimmed(raw);
  if (trimmed.size() >= 2 && trimmed.front() == '"' && trimmed.back() == '"') return trimmed;
  const size_t first = raw.find_first_not_of(' ');
  return first == std::string_view::npos ? raw.substr(raw.size()) : raw.substr(first);
}

}  // namespace

void dbRowValues::Assign(const orvDbFile& file) {
  line_ = file.GetLineText();
  const int16_t count = file.GetNumberOfFields();
  tokens_.resize(static_cast<size_t>(count));
  for (int16_t i = 0; i < count; ++i) tokens_[static_cast<size_t>(i)] = CopiedToken(file.GetRawValue(i));
}

void dbRowValues::Assign(std::string_view line) {
  line_ = line;
  const orvDbLineSplit split = orvDbSplitLine(line, spans_);
  if (split.problem != orvDbLineSplit::Problem::None) {
    ZdGenerateException("Value %d of the row \"%s\" %s.", kUtilClass, static_cast<int>(split.column + 1),
                        std::string(line.substr(0, line.find('\0'))).c_str(),
                        split.problem == orvDbLineSplit::Problem::NulByte
                            ? "holds a NUL byte"
                            : "opens a double quote that does not close on its line");
  }
  tokens_.resize(spans_.size());
  for (size_t i = 0; i < spans_.size(); ++i) tokens_[i] = CopiedToken(line.substr(spans_[i].first, spans_[i].second));
}

void dbRowValues::Assign(ZdStringTokenizer& tokens) {
  line_ = std::string_view();
  tokens_.resize(static_cast<size_t>(tokens.GetTokenCount()));
  for (int32_t i = 0; i < tokens.GetTokenCount(); ++i) {
    const ZdString& token = *tokens.GetToken(i);
    tokens_[static_cast<size_t>(i)] = CopiedToken(std::string_view(token.GetCString(), token.GetLength()));
  }
}

std::string_view dbRowValues::GetToken(int32_t i) const {
  if (i < 0 || static_cast<size_t>(i) >= tokens_.size())
    ZdGenerateException("No value %d in the row \"%s\": it has %d.", kUtilClass, static_cast<int>(i + 1),
                        std::string(line_).c_str(), static_cast<int>(tokens_.size()));
  return tokens_[static_cast<size_t>(i)];
}

std::string_view dbRowValues::GetValue(int32_t i) const { return orvDbValue(GetToken(i)); }

// Reading a merge's files as every reader of the foods database reads them, the first line that is not
// blank the header. A row that reading refuses stops the merge, with its box naming the file, the line and
// the column, before anything is written over the database.
class TORVOstrel::LineSource {
public:
  LineSource(const char* fileName, const char* kind) : name_(fileName) {
    Read([&] { file_ = std::make_unique<orvDbFile>(fileName, kind); });
  }

  // The header's values.
  void Header(dbRowValues& row) const { row.Assign(file_->GetHeaderLine()); }
  std::string_view HeaderLine() const { return file_->GetHeaderLine(); }
  // Makes the next row current, into row; false after the last.
  bool Next(dbRowValues& row) {
    bool more = false;
    Read([&] { more = file_->NextRow(); });
    if (more) row.Assign(*file_);
    return more;
  }
  // The current row's line as it stands, without its line end.
  std::string_view Line() const { return file_->GetLineText(); }
  int64_t LineNumber() const { return file_->GetLine(); }
  std::string_view LineEnd() const { return file_->GetLineEnd(); }
  // Writes the header of a merged file made from this one: header, with this file's byte-order mark in
  // front when it has one (a spreadsheet's "CSV UTF-8" keeps its mark, as the line ends are kept).
  void EmitHeader(dbOutputFile* out, std::string_view header) const {
    if (out && ZdStartsWithByteOrderMark(file_->GetReading()->bytes))
      out->Write(kZdByteOrderMark.data(), kZdByteOrderMark.size());
    Emit(out, header, LineEnd());
  }
  const std::string& Name() const { return name_; }
  // The text of the box that refuses a value of the last row read: it is not what its column needs.
  std::string InvalidValueText(std::string_view value, std::string_view column, const char* wanted) const {
    return "The value \"" + std::string(value) + "\" of " + std::string(column) + " on line " +
           std::to_string(LineNumber()) + " of\n" + name_ + "\nis not " + wanted + ".\nEdit failed.";
  }

private:
  // The reader's refusals of the file's rows (orvQuestExceptions, with the file, line and column) stop the
  // merge; a file that cannot be read is raised as it is.
  template <class F>
  void Read(F&& read) {
    try {
      read();
    } catch (const orvQuestException& e) {
      StopMerge(std::string(e.GetErrorMessage()) + "\nEdit failed.", kInvalidRowCaption);
    }
  }

  std::string name_;
  std::unique_ptr<orvDbFile> file_;
};

// ---------------------------------------------------------------------------------------------------

TORVOstrel::TORVOstrel(const char* databaseName, const char* nutrientFileName, const char* gramFileName) {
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

TORVOstrel::Columns TORVOstrel::FindColumns(const char* fileName, const char* kind, const char* otherWeightName) {
  const dbCSVColumns header(fileName, kind);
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
  columns.count = header.GetNumberOfFields();
  return columns;
}

void TORVOstrel::GetFields() {
  ZdTraced("GetFields()", kClass, [&] {
    database_ = FindColumns(databaseName_, kDbDatabaseKind, "Amount of food in grams");
    if (database_.gramWeight < 0) {
      error_ = true;
      orvGetWindowServices().MessageBox("One of the fields in the database is incorrectly named", "Error",
                                        orvButtons::OK, orvIcon::Error);
    }
    if (!gramName_.IsEmpty() && !error_) gram_ = FindColumns(gramName_, kDbGramFileKind);
  });
}

bool TORVOstrel::Stop(const char* text, const char* caption) {
  orvGetWindowServices().MessageBox(text, caption, orvButtons::OK, orvIcon::Error);
  return false;
}

void TORVOstrel::RequireDatabaseColumn(int16_t column, const char* name) const {
  if (column < 0) ZdGenerateException("The database has no \"%s\" column.", kClass, name);
}

bool TORVOstrel::Matches(const dbRowValues& databaseRow, const dbRowValues& gramRow) const {
  // Each value as the files' readers read it: "1", 1 and " 1 " are one Food ID.
  const auto same = [&](int16_t databaseColumn, int16_t gramColumn) {
    return SameKeyValue(databaseRow.GetValue(databaseColumn), gramRow.GetValue(gramColumn));
  };
  return same(database_.foodID, gram_.foodID) && same(database_.ageGroup, gram_.ageGroup) &&
         same(database_.sex, gram_.sex) && same(database_.size, gram_.size);
}

bool TORVOstrel::IsMatch(ZdStringTokenizer& databaseRow, ZdStringTokenizer& gramRow) const {
  return ZdTraced("IsMatch()", kClass, [&] {
    dbRowValues database;
    dbRowValues gram;
    database.Assign(databaseRow);
    gram.Assign(gramRow);
    return Matches(database, gram);
  });
}

void TORVOstrel::BuildFoodRow(std::string& row, int32_t columns, const dbRowValues* databaseRow, bool keepName) {
  row.clear();
  // A row the gram row matched keeps its keys as the database writes them ("1" and 01 match 1); a new row
  // takes the gram row's values.
  const auto key = [&](int16_t databaseColumn, int16_t gramColumn) {
    if (databaseRow) {
      row.append(databaseRow->GetToken(databaseColumn));
    } else {
      row.append(gramRow_.GetValue(gramColumn));
    }
  };
  for (int32_t i = 0; i < columns; ++i) {
    if (i > 0) row += ',';
    if (i == database_.foodID) {
      key(database_.foodID, gram_.foodID);
    } else if (i == database_.ageGroup) {
      key(database_.ageGroup, gram_.ageGroup);
    } else if (i == database_.sex) {
      key(database_.sex, gram_.sex);
    } else if (i == database_.size) {
      key(database_.size, gram_.size);
    } else if (i == database_.gramWeight) {
      row.append(gramRow_.GetValue(gram_.gramWeight));
    } else if (i == database_.name) {
      const std::string_view name = gramRow_.GetToken(gram_.name);
      if (keepName && databaseRow && orvDbValue(name).empty()) {
        row.append(databaseRow->GetToken(database_.name));
      } else {
        AppendQuotedName(row, name);
      }
    } else {
      row += kZero;
    }
  }
}

bool TORVOstrel::FoodsPass(dbOutputFile* out, std::vector<uint8_t>* matched) {
  RequireDatabaseColumn(database_.foodID, "Food ID");
  RequireDatabaseColumn(database_.name, "Name");
  RequireDatabaseColumn(database_.ageGroup, "Age Group");
  RequireDatabaseColumn(database_.sex, "Sex");
  RequireDatabaseColumn(database_.size, "Size");

  LineSource database(databaseName_, kDbDatabaseKind);
  LineSource gram(gramName_, kDbGramFileKind);
  lineEnd_ = database.LineEnd();
  database.Header(databaseRow_);
  const int32_t columns = databaseRow_.GetCount();
  database.EmitHeader(out, database.HeaderLine());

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
              kOutOfOrderCaption);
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
    for (size_t k = 0; k < codes.size(); ++k) codes[k] = dbParseFoodID(databaseRow_.GetValue(columns[k]));
    return codes;
  };

  // The refusal of a new food's Food ID names the one expected and the line that gives another.
  const auto sequenceText = [&](int64_t next, int64_t given) {
    return std::string(kSequenceText) + "\nThe next Food ID is " + std::to_string(next) + "; line " +
           std::to_string(gram.LineNumber()) + " of\n" + gram.Name() + "\ngives Food ID " + std::to_string(given) +
           ".\nEdit failed.";
  };
  // The refusal of a new food with another number of rows names the lines that give it and the rows it lacks.
  int64_t newFoodLine = 0;
  const auto rowsText = [&](int64_t id) {
    const int64_t last = newFoodLine + newRows - 1;
    std::string text = "Food ID " + std::to_string(id) + " needs " + std::to_string(rowsPerFood) +
                       " rows (age groups x sexes x sizes); " +
                       (newRows == 1 ? "line " + std::to_string(newFoodLine)
                                     : "lines " + std::to_string(newFoodLine) + " to " + std::to_string(last)) +
                       " of\n" + gram.Name() + "\ngive it " + std::to_string(newRows) + ".";
    if (newRows < rowsPerFood && layout.size() >= static_cast<size_t>(rowsPerFood)) {
      text += "  The rows missing:";
      for (size_t row = static_cast<size_t>(newRows); row < static_cast<size_t>(rowsPerFood); ++row)
        text += "\n    " + CodesText(layout[row]);
    }
    return text + "\nEdit failed.";
  };
  const auto rowsCaption = [&] { return newRows < rowsPerFood ? kRowsMissingCaption : kTooManyRowsCaption; };
  // A weight is a number, or empty for one not yet known; anything else would be stored as it is and
  // refused by the analysis.
  const auto checkWeight = [&](double& weight, bool& numeric) {
    const std::string_view text = gramRow_.GetValue(gram_.gramWeight);
    numeric = dbParseValue(text, weight);
    if (!numeric && !text.empty())
      StopMerge(gram.InvalidValueText(text, "Gram Weight", "a number"), kInvalidValueCaption);
    // The weight is stored as it is written, and the analysis reads it as one of the nutrients.
    if (numeric && (text.size() > kNumberLength || weight > kLargestValue))
      StopMerge(gram.InvalidValueText(text, "Gram Weight", kHoldable), kInvalidValueCaption);
    if (numeric && weight < 0) {
      return Stop(NegativeText(gramRow_.GetToken(gram_.foodID), "Gram Weight", text).c_str(), kNegativeCaption);
    }
    return true;
  };
  // A new food's codes, which the analysis reads as whole numbers.
  const auto checkCodes = [&] {
    const std::pair<int16_t, const char*> columns[] = {
        {gram_.ageGroup, "Age Group"}, {gram_.sex, "Sex"}, {gram_.size, "Size"}};
    Codes codes{};
    for (size_t k = 0; k < codes.size(); ++k) {
      const std::string_view text = gramRow_.GetValue(columns[k].first);
      codes[k] = dbParseFoodID(text);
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
              kOutOfOrderCaption);
  };

  // A row of a food the database holds that no row of the database after the one before matched: given out of
  // the database's order (or a row the database does not have), after later foods or after the new foods.
  const auto databaseFoodText = [&](int64_t id) {
    return "Line " + std::to_string(gram.LineNumber()) + " of\n" + gram.Name() + "\ngives Food ID " +
           std::to_string(id) + ", a food of the database, a row of " + CodesText(checkCodes()) +
           " out of the database's order, or one the database does not have.  The rows of the database's foods "
           "come first, in the database's order (Food ID, then the order of each food's rows), and the new foods "
           "follow them.\nEdit failed.";
  };
  // A row of a new food given after the rows of a later new food.
  const auto newFoodApartText = [&](int64_t id) {
    return "Line " + std::to_string(gram.LineNumber()) + " of\n" + gram.Name() + "\ngives a row of Food ID " +
           std::to_string(id) + " after the rows of Food ID " + std::to_string(newID) +
           ".  The rows of a new food follow one another, and the new foods follow in ascending Food ID "
           "order.\nEdit failed.";
  };
  while (gram.Next(gramRow_)) {
    double weight = 0;
    bool numeric = false;
    bool found = false;
    // Copy database rows up to the one this gram row updates.
    while (!databaseEnded) {
      if (!database.Next(databaseRow_)) {
        databaseEnded = true;
        rowsPerFood = firstRows;
        break;
      }
      lastID = dbParseFoodID(databaseRow_.GetValue(database_.foodID));
      if (dataRows++ == 0) firstID = lastID;
      if (inFirstFood) {
        if (lastID == firstID) {
          ++firstRows;
          layout.push_back(databaseCodes());
        } else {
          inFirstFood = false;
        }
      }
      if (Matches(databaseRow_, gramRow_)) {
        if (!checkWeight(weight, numeric)) return false;
        BuildFoodRow(row_, columns, &databaseRow_, true);
        Emit(out, row_, lineEnd_);
        if (matched) matched->push_back(numeric ? 1 : 2);
        found = true;
        break;
      }
      Emit(out, database.Line(), lineEnd_);
      if (matched) matched->push_back(0);
    }
    if (found) continue;

    // A new food: the first one follows the database's last food, each later one the previous new one,
    // and each has as many rows as every food of the database.
    const std::string_view idText = gramRow_.GetValue(gram_.foodID);
    const int64_t id = dbParseFoodID(idText);
    if (id < 0) StopMerge(gram.InvalidValueText(idText, "Food ID", "a whole number"), kInvalidValueCaption);
    if (id >= 1 && id <= lastID) return Stop(databaseFoodText(id).c_str(), kOutOfOrderCaption);
    if (newID < 0) {
      if (id < 1 || id != lastID + 1) return Stop(sequenceText(lastID + 1, id).c_str(), kIncorrectIDCaption);
      newID = id;
      firstNewID = id;
      newFoodLine = gram.LineNumber();
    } else if (id != newID) {
      endFirstFood();
      if (id >= firstNewID && id < newID) return Stop(newFoodApartText(id).c_str(), kOutOfOrderCaption);
      if (id != newID + 1) return Stop(sequenceText(newID + 1, id).c_str(), kIncorrectIDCaption);
      if (rowsPerFood == 0) rowsPerFood = newRows;
      if (newRows != rowsPerFood) return Stop(rowsText(newID).c_str(), rowsCaption());
      newID = id;
      newRows = 0;
      newFoodLine = gram.LineNumber();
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
    if (newRows != rowsPerFood) return Stop(rowsText(newID).c_str(), rowsCaption());
  }
  if (!databaseEnded) {
    while (database.Next(databaseRow_)) Emit(out, database.Line(), lineEnd_);
  }
  return true;
}

bool TORVOstrel::CheckNutrientValues(const dbRowValues& nutrientRow, const dbRowValues& header,
                                     const LineSource& file) {
  const int32_t count = std::min(nutrientRow.GetCount(), header.GetCount());
  for (int32_t j = 1; j < count; ++j) {
    double value = 0;
    const std::string_view text = nutrientRow.GetValue(j);
    // An empty value is one not yet known (0.00); anything else that is no number is refused, not read as 0.
    if (!dbParseValue(text, value) && !text.empty())
      StopMerge(file.InvalidValueText(text, header.GetValue(j), "a number"), kInvalidValueCaption);
    if (value < 0)
      return Stop(NegativeText(nutrientRow.GetToken(0), header.GetToken(j), text).c_str(), kNegativeCaption);
  }
  return true;
}

std::string TORVOstrel::ColumnName(int32_t i) const {
  if (i >= 0 && static_cast<size_t>(i) < columnNames_.size()) return columnNames_[static_cast<size_t>(i)];
  return "column " + std::to_string(i + 1);
}

void TORVOstrel::BuildNutrientRow(std::string& row, int32_t columns, const dbRowValues& databaseRow,
                                  const dbRowValues& nutrientRow, std::string_view gramWeight,
                                  const std::vector<int32_t>& columnMap) {
  double weight = 0;
  dbParseValue(gramWeight, weight);
  row.clear();
  char number[400];
  // Columns are matched by name: only a column that the nutrient file names changes, wherever it stands.
  for (int32_t i = 0; i < columns; ++i) {
    if (i > 0) row += ',';
    const int32_t source = i < static_cast<int32_t>(columnMap.size()) && i != database_.foodID ? columnMap[i] : -1;
    if (source < 0) {
      row.append(databaseRow.GetToken(i));
      continue;
    }
    double per100 = 0;
    dbParseValue(nutrientRow.GetValue(source), per100);
    // The product is formed in extended precision and rounded once, to a double.
    double value = static_cast<double>(static_cast<long double>(weight) * static_cast<long double>(per100) *
                                       static_cast<long double>(0.01));
    if (value == 0) value = 0;  // no "-0.00"
    const int written = std::isfinite(value) ? std::snprintf(number, sizeof number, "%1.2f", value) : -1;
    // A value written longer than the analysis reads a number would be read cut short, or refused.
    if (written < 0 || static_cast<size_t>(written) > kNumberLength || value > kLargestValue) {
      StopMerge("The value of " + ColumnName(i) + " for Food ID " +
                    std::string(ZdTrimmed(databaseRow.GetToken(database_.foodID))) + " (" +
                    std::string(nutrientRow.GetValue(source)) + " per 100 g, gram weight " + Unquoted(gramWeight) +
                    ") would be " + (written < 0 ? std::string("beyond any number") : std::string(number)) +
                    " per serving: more than the analysis can hold (numbers of at most 30 characters, and not "
                    "above 3.4e+38).\nEdit failed.",
                kInvalidValueCaption);
    }
    row += number;
  }
}

void TORVOstrel::AddNewNutrients(ZdString& row, int32_t columns, ZdStringTokenizer& nutrientRow,
                                 const char* gramWeight, const std::vector<int32_t>& columnMap) {
  ZdTraced("AddNewNutrients()", kClass, [&] {
    // The row is split as every reader of the database splits it.
    const std::string text(row.GetCString(), row.GetLength());
    databaseRow_.Assign(text);
    nutrientRow_.Assign(nutrientRow);
    try {
      BuildNutrientRow(row_, columns, databaseRow_, nutrientRow_, gramWeight ? gramWeight : "", columnMap);
    } catch (const MergeStopped&) {
      // Its box has been shown; the caller learns that the row was not rebuilt.
      ZdGenerateException("The row of Food ID %s was not rebuilt.", kClass,
                          std::string(databaseRow_.GetToken(database_.foodID)).c_str());
    }
    row = row_.c_str();
  });
}

bool TORVOstrel::NutrientsPass(const char* databaseName, dbOutputFile* out, const std::vector<uint8_t>* matched,
                               std::vector<dbZeroedFood>* zeroed, bool report) {
  RequireDatabaseColumn(database_.foodID, "Food ID");
  LineSource database(databaseName, kDbDatabaseKind);
  std::unique_ptr<LineSource> nutrients;
  if (!nutrientName_.IsEmpty()) nutrients = std::make_unique<LineSource>(nutrientName_, kDbNutrientFileKind);

  std::string header(database.HeaderLine());
  lineEnd_ = database.LineEnd();
  database.Header(databaseRow_);
  const int32_t databaseColumns = databaseRow_.GetCount();
  dbRowValues nutrientHeader;
  if (nutrients) {
    nutrients->Header(nutrientHeader);
    // Every column after the first is a nutrient: one named as a key column would overwrite that column.
    std::vector<std::string> names;
    for (int32_t j = 0; j < nutrientHeader.GetCount(); ++j) {
      names.emplace_back(nutrientHeader.GetValue(j));
      if (const char* key = j > 0 ? KeyColumnNamed(nutrientHeader.GetToken(j)) : nullptr)
        StopMerge(KeyColumnText(key) + "\nFile:  " + nutrients->Name() + "\nEdit failed.", kInvalidRowCaption);
    }
    const std::string twice = TwiceNamedText(names, "a nutrient file");
    if (!twice.empty()) StopMerge(twice + "\nFile:  " + nutrients->Name() + "\nEdit failed.", kInvalidRowCaption);
  }
  const int32_t nutrientColumns = nutrients ? nutrientHeader.GetCount() : 0;

  // Which nutrient column fills each database column; a nutrient column that fills none becomes a new
  // database column at the end.
  std::vector<int32_t> columnMap(static_cast<size_t>(databaseColumns), -1);
  std::vector<bool> isSource(static_cast<size_t>(nutrientColumns), false);
  // Names are compared as IsSameFieldName compares them (a nutrient file names each column once).
  std::unordered_map<std::string, int32_t> nutrientColumn;
  for (int32_t j = 1; j < nutrientColumns; ++j)
    nutrientColumn.emplace(UpperCase(std::string(nutrientHeader.GetValue(j))), j);
  for (int32_t i = 0; i < databaseColumns && !nutrientColumn.empty(); ++i) {
    if (i == database_.foodID) continue;
    const auto found = nutrientColumn.find(UpperCase(std::string(databaseRow_.GetValue(i))));
    if (found == nutrientColumn.end()) continue;
    columnMap[i] = found->second;
    isSource[static_cast<size_t>(found->second)] = true;
  }
  std::vector<std::string> names;
  if (zeroed) {
    for (int32_t i = 0; i < databaseColumns; ++i) names.emplace_back(databaseRow_.GetValue(i));
  }
  for (int32_t j = 1; j < nutrientColumns; ++j) {
    if (isSource[j]) continue;
    // The new column is named by the name's value, in quotes when it was quoted (it may hold a comma).
    const std::string_view name = nutrientHeader.GetValue(j);
    header += ',';
    if (nutrientHeader.GetToken(j).substr(0, 1) == "\"") {
      header.append(1, '"').append(name).append(1, '"');
    } else {
      header.append(name);
    }
    columnMap.push_back(j);
  }
  const int32_t columns = static_cast<int32_t>(columnMap.size());
  const int32_t newColumns = columns - databaseColumns;
  columnNames_.clear();
  for (int32_t i = 0; i < databaseColumns; ++i) columnNames_.emplace_back(databaseRow_.GetValue(i));
  for (int32_t i = databaseColumns; i < columns; ++i)
    columnNames_.emplace_back(nutrientHeader.GetValue(columnMap[static_cast<size_t>(i)]));
  database.EmitHeader(out, header);

  // The current nutrient row: whether there is one, its Food ID (-1 when it is no number) and whether it
  // went into a database row. Food IDs must rise from row to row.
  bool current = false;
  bool applied = false;
  int64_t currentID = -1;
  int64_t previousID = -1;
  const auto nextNutrientRow = [&]() {
    current = false;
    if (!nutrients || !nutrients->Next(nutrientRow_)) return true;
    current = true;
    applied = false;
    const std::string_view idText = nutrientRow_.GetValue(0);
    currentID = dbParseFoodID(idText);
    if (currentID < 0) StopMerge(nutrients->InvalidValueText(idText, "Food ID", "a whole number"), kInvalidValueCaption);
    if (currentID == previousID) return Stop(kDuplicateText, "Error:  Duplicate Food IDs");
    if (currentID < previousID) {
      const std::string text = "Food IDs in the nutrient file must be in ascending order: Food ID " +
                               std::to_string(currentID) + " follows Food ID " + std::to_string(previousID) +
                               ".\nEdit failed.";
      return Stop(text.c_str(), kOutOfOrderCaption);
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

  std::string notFound;
  size_t dataRow = 0;
  while (database.Next(databaseRow_)) {
    const int64_t id = dbParseFoodID(databaseRow_.GetValue(database_.foodID));
    while (current && currentID < id) {
      if (!applied) notFound.append("Food ID ").append(nutrientRow_.GetToken(0)).append(" not found in database.\n");
      if (!nextNutrientRow()) return false;
    }
    const bool apply = current && id >= 0 && currentID == id;
    const std::string_view gramWeight =
        database_.gramWeight < databaseRow_.GetCount() ? databaseRow_.GetValue(database_.gramWeight) : "";

    if (zeroed) {
      const uint8_t reset = matched && dataRow < matched->size() ? (*matched)[dataRow] : 0;
      if (id != zeroFood) {
        flushZeroed();
        zeroFood = id;
      }
      if (reset != 0 || apply) {
        double number = 0;
        const bool weightIsNumber = reset != 0 ? reset == 1 : dbParseValue(gramWeight, number);
        const int32_t present = std::min(databaseColumns, databaseRow_.GetCount());
        for (int32_t i = 0; i < present; ++i) {
          if (isKey(i) || IsZeroValue(databaseRow_.GetToken(i))) continue;
          const int32_t source = apply ? columnMap[i] : -1;
          bool becomesZero = reset != 0;
          if (source >= 0) {
            becomesZero = !weightIsNumber || source >= nutrientRow_.GetCount() ||
                          !dbParseValue(nutrientRow_.GetValue(source), number);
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
      row_.assign(database.Line());
      for (int32_t k = 0; k < newColumns; ++k) row_.append(1, ',').append(kZero);
      Emit(out, row_, lineEnd_);
    }
    ++dataRow;
  }
  while (current) {
    if (!applied) notFound.append("Food ID:   ").append(nutrientRow_.GetToken(0)).append("\n");
    if (!nextNutrientRow()) return false;
  }
  if (zeroed) flushZeroed();
  if (report && !notFound.empty()) {
    notFound += kNotFoundText;
    // The button as its caption reads, without the mark of its access key.
    for (const char* c = kDbAddFoodCaption; *c; ++c)
      if (*c != '&') notFound += *c;
    notFound += '.';
    orvGetWindowServices().MessageBox(notFound.c_str(), "Warning:  Food IDs Not Found", orvButtons::OK,
                                      orvIcon::Warning);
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
  size_t count = 0;
  try {
    // The merged database is read as the analysis reads it, every row; one it would refuse is not put in place.
    dbCSVColumns columns(merged, kDbDatabaseKind);
    while (columns.GetFile()->NextRow()) {
    }
    count = static_cast<size_t>(columns.GetNumberOfFields());
  } catch (ZdException& e) {
    // The merged file is a temporary one the person never sees: it is named as what it is.
    std::string reason = e.GetErrorMessage();
    for (size_t at; (at = reason.find(merged)) != std::string::npos;) reason.replace(at, std::strlen(merged), "the merged database");
    StopMerge("The merged database could not be read as the analysis reads it:\n" + reason + "\nEdit failed.",
              kInvalidRowCaption);
  }
  // The analysis's results hold a column for each nutrient, and the respondent reports read them back as a
  // CSV file whose row takes at most 65,535 bytes: 30 for each column of numbers, 256 for each other. New
  // columns of a nutrient file may not take the database past that; a database that has more columns
  // already is the user's to keep.
  const size_t rowBytes = count * kRowBytesPerNumber + (database_.name >= 0 ? kRowBytesPerText - kRowBytesPerNumber : 0);
  if (count > static_cast<size_t>(database_.count) && rowBytes > kLongestRow) {
    StopMerge("With the nutrient file the database would have " + std::to_string(count) +
                  " columns: more than the analysis can read.  A row of the database may take at most 65,535 "
                  "bytes as the analysis reads it: 30 for each column of numbers and 256 for each other column "
                  "(such as the names).\nFile:  " + std::string(nutrientName_.GetCString()) + "\nEdit failed.",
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
