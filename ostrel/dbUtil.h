// The foods and nutrients database as the database editor changes it: the merge of new foods (a gram-weight
// file) and of new or changed nutrient values (a nutrient file, amounts per 100 g) into a database, and
// the checks of a nutrient file. No windows: boxes go through the window services.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ZdString.h"
#include "ZdStringTokenizer.h"

#include "ZdException.h"

class orvDbFile;
class dbOutputFile;

// The database editor's settings key of the current user.
inline constexpr const char* kOstrelRegKey = "Software\\Corvane, Inc.\\Quenda DB Utility";

// The key columns of a foods database and its gram weight: the columns that hold no nutrient.
inline constexpr const char* kDbKeyColumns[] = {"Food ID", "Name", "Age Group", "Sex", "Size", "Gram Weight",
                                                "Amount of food in grams"};

// The caption of the main window's button that adds foods ('&' marks its access key); a merge's message
// that sends the user to it names it as it reads.
inline constexpr const char* kDbAddFoodCaption = "&Add Food";

// What the files the database editor reads are, as its refusals name them.
inline constexpr const char* kDbDatabaseKind = "a foods database";
inline constexpr const char* kDbGramFileKind = "a gram weight file";
inline constexpr const char* kDbNutrientFileKind = "a nutrient file";

// The columns of a CSV file with a header row (its first line that is not blank), read as every reader of
// the foods database reads it (orvDbFile, which also reads the rows): names and values without the blanks,
// tabs and one pair of double quotes around them, blank lines and a byte-order mark in front left out. A
// file without even a header row (empty, or blank lines alone) has no columns. Refusals name the file, the
// line and the column, the file told as kind ("a nutrient file").
class dbCSVColumns {
public:
  explicit dbCSVColumns(const char* fileName, const char* kind = kDbDatabaseKind);
  dbCSVColumns(const dbCSVColumns&) = delete;
  dbCSVColumns& operator=(const dbCSVColumns&) = delete;
  ~dbCSVColumns();

  int16_t GetNumberOfFields() const { return static_cast<int16_t>(names_.size()); }
  // The number of the column of that name, compared without regard to case; -1 when there is none.
  int16_t GetFieldNumber(const char* name) const;
  const std::string& GetFieldName(int16_t n) const { return names_.at(static_cast<size_t>(n)); }
  // The file, before its first row; null after Close.
  orvDbFile* GetFile() { return file_.get(); }
  // Lets go of the file's bytes.
  void Close();

private:
  std::unique_ptr<orvDbFile> file_;
  std::vector<std::string> names_;
};

// Whether the named file (blanks around the name trimmed) is a CSV file whose rows every reader of the
// foods database reads (orvDbFile: each row with as many values as the header, its quotes closed on its
// line, no NUL byte), and whose columns fit. When it is not, a box captioned "Error:  Invalid File" shows
// why (the open's failure, the first row that breaks the rule with its line and column, or the reason fits
// gave), the file name, an empty line and notFitting; the result is then false. kind says what the file is
// ("a nutrient file").
bool dbIsColumnsFile(const char* fileName, const char* kind, const char* notFitting,
                     const std::function<bool(const dbCSVColumns&, std::string& reason)>& fits);

// The values of one row of a file the merge reads, split as every reader of the foods database splits it
// (orvDbSplitLine), each as the merge copies it into the rows it writes: as it stands in its line without
// the blanks in front of it; a value in double quotes without the blanks, tabs and line-end bytes around
// its quotes. Views into the line the row was split from, which must outlive them.
class dbRowValues {
public:
  // The current row of file.
  void Assign(const orvDbFile& file);
  // The values of a line (without its line end); a line whose quotes do not close, or that holds a NUL
  // byte, is refused.
  void Assign(std::string_view line);
  // The tokens of a row the caller split.
  void Assign(ZdStringTokenizer& tokens);

  int32_t GetCount() const { return static_cast<int32_t>(tokens_.size()); }
  // Value i as the merge copies it; a row without it is refused naming the row.
  std::string_view GetToken(int32_t i) const;
  // Value i as every reader reads it (orvDbValue).
  std::string_view GetValue(int32_t i) const;

private:
  std::string_view line_;
  std::vector<std::string_view> tokens_;
  std::vector<std::pair<size_t, size_t>> spans_;
};

// Why a file whose header names a column twice (names compared without regard to case) or leaves one
// without a name is refused, the file named as file ("a nutrient file"); empty when every name is its own.
std::string dbTwiceNamedText(const std::vector<std::string>& names, const char* file);

// Whether two header names name the same column: each read as a value is read (the blanks around it and
// one pair of enclosing double quotes left out), then compared without regard to letter case.
bool IsSameFieldName(const char* first, const char* second);

// Whether the file opens as a nutrient file: a CSV file with at least 2 columns, one of them "Food ID",
// none of them "Gram Weight", after the first none named as a key column of the database ("Food ID",
// "Name", "Age Group", "Sex", "Size", "Amount of food in grams"), no column named twice, whose rows every
// reader of the foods database reads. When it is not, a box says why; the result is then false.
bool bIsNutrientFile(const char* fileName);

// An existing food whose nutrient values a merge would turn from non-zero into "0.00": its Food ID and
// those columns, in the database's column order.
struct dbZeroedFood {
  int32_t foodID = 0;
  std::vector<std::string> columns;
};

// A merge whose output could not be written (a full disk, a file-size limit). Nothing of the merge went
// into the database. The message is the writer's; the reason is the system's text alone.
class dbMergeFailure : public virtual ZdException {
public:
  // what: what failed, up to the database's name ("The new foods could not be added to the database");
  // folder: where the output was to be written.
  dbMergeFailure(const ZdException& cause, std::string what, std::string reason, std::string folder);
  dbMergeFailure(const dbMergeFailure& other) = default;

  // What the person is told: what failed in which database (database: its name as the person knows it,
  // not the working copy the merge wrote to; empty to name none), why, and that the database is unchanged.
  std::string Explanation(const std::string& database = std::string()) const;

private:
  std::string what_;
  std::string reason_;
  std::string folder_;
};

// One merge into a database: AddFoods merges the gram-weight file (and then the nutrient file, when one is
// named), AddNutrients the nutrient file alone. Each writes a complete new database into a temporary
// output file and copies it over the database only when it found no error, so a stopped merge leaves the
// database as it was. The output file is deleted with the object. All three files are read as the analysis
// reads the database (orvDbFile: its rows, each with as many values as its file's header, and its names and
// numbers, quotes and blanks around them aside), and what the merge writes the analysis loads: a value
// that is no number or more than the analysis can hold, a row that reading refuses and a nutrient column
// named as a key column stop the merge with a box that names the file, the line and the column, and an
// output that the analysis would not read (a row it refuses, too many columns) is not put in place. An output
// that cannot be written raises a dbMergeFailure. Columns are matched by name wherever they stand: a merge
// writes only the cells its files name. The lines written keep the database's line end (LF or CR LF).
class TORVOstrel {
public:
  // Null or empty names mean no such file. Finds the columns of the database and the gram file; a
  // database without a gram-weight column is reported in a box and sets the error flag.
  TORVOstrel(const char* databaseName, const char* nutrientFileName, const char* gramFileName);
  TORVOstrel(const TORVOstrel&) = delete;
  TORVOstrel& operator=(const TORVOstrel&) = delete;
  ~TORVOstrel();

  // Set when the database has no gram-weight column: no merge may run.
  bool GetErrorFlag() const { return error_; }
  const char* GetOutputName() const { return outputName_.GetCString(); }

  // The trial that goes before a merge and changes nothing: the gram file and the nutrient file (withFoods,
  // as the define-food merge uses them) or the nutrient file alone, merged into scratch files that are
  // deleted afterwards. Everything that would stop the merge is found here and shown in its box (the
  // result is then false). zeroed receives, food by food, the values of existing foods that the merge
  // would turn from non-zero into "0.00" without a number of the user's saying so: values reset by
  // matched gram rows that no nutrient value fills again, and values filled from an empty nutrient value
  // or gram weight.
  bool CheckMerge(bool withFoods, std::vector<dbZeroedFood>& zeroed);

  // Merges the gram file and, when a nutrient file is named, the nutrient file into the new foods' rows:
  // both go into the database in one replacement, or nothing does. True when the database was replaced.
  bool AddFoods();
  // Merges the nutrient file; true when the database was replaced.
  bool AddNutrients();

  // Whether the database row and the gram row have the same "Food ID", "Age Group", "Sex" and "Size"
  // tokens, compared as text.
  bool IsMatch(ZdStringTokenizer& databaseRow, ZdStringTokenizer& gramRow) const;
  // Rebuilds one database row (text in and out) with the values of a nutrient row: a mapped column gets
  // gram weight x value per 100 g x 0.01, printed with "%1.2f"; the others keep their tokens. columnMap
  // holds, for each of the row's columns, the nutrient column that fills it or -1.
  void AddNewNutrients(ZdString& row, int32_t columns, ZdStringTokenizer& nutrientRow, const char* gramWeight,
                       const std::vector<int32_t>& columnMap);

private:
  struct Columns {
    int16_t foodID = -1;
    int16_t name = -1;
    int16_t ageGroup = -1;
    int16_t sex = -1;
    int16_t size = -1;
    int16_t gramWeight = -1;
    // The number of columns.
    int16_t count = 0;
  };
  class LineSource;

  // The columns of the key fields and of the gram weight in a file's header, -1 for each that is missing.
  // Without a "Gram Weight" column the weight is the column named otherWeightName, when one is given.
  static Columns FindColumns(const char* fileName, const char* kind, const char* otherWeightName = nullptr);
  void GetFields();
  // The food merge: into out, or only read when out is null. matched (when given) gets, for each data
  // row of the database, 0 when no gram row matched it, 1 when one did with a numeric gram weight, 2
  // when with another one. False when an error stopped it (its box shown).
  bool FoodsPass(dbOutputFile* out, std::vector<uint8_t>* matched);
  // The nutrient merge of the nutrient file into database (the database, or the output of a food merge),
  // into out; without a nutrient file the rows are copied. Without out it only reads: it checks the
  // nutrient rows and fills zeroed (matched tells which rows a food merge reset). report shows the Food
  // IDs that were not found.
  bool NutrientsPass(const char* database, dbOutputFile* out, const std::vector<uint8_t>* matched,
                     std::vector<dbZeroedFood>* zeroed, bool report);
  // Writes the file name by pass; false when the pass stopped. A file that cannot be written raises a
  // dbMergeFailure that says what (the sentence what).
  bool WriteMerged(const char* name, const char* what, const std::function<bool(dbOutputFile&)>& pass);
  // Stops the merge, with its box, when the analysis would not read the merged database: a row its reader
  // refuses, or more columns than its results can hold brought in by the nutrient file.
  void ReadBack(const char* merged) const;
  // A row of the merged database from a gram row: the gram row's keys and weight, "0.00" elsewhere; the
  // name from the gram row, or (keepName) the database row's when the gram row's is blank.
  void BuildFoodRow(std::string& row, int32_t columns, const dbRowValues* databaseRow, bool keepName);
  void BuildNutrientRow(std::string& row, int32_t columns, const dbRowValues& databaseRow,
                        const dbRowValues& nutrientRow, std::string_view gramWeight,
                        const std::vector<int32_t>& columnMap);
  // Whether the two rows have the same keys (IsMatch).
  bool Matches(const dbRowValues& databaseRow, const dbRowValues& gramRow) const;
  // Stops a merge: shows the box and gives false.
  static bool Stop(const char* text, const char* caption);
  // Checks the values of a nutrient row (of file): each a number (or empty) and not below 0. False when
  // one is below 0, its box shown; a value that is no number stops the merge with its box.
  bool CheckNutrientValues(const dbRowValues& nutrientRow, const dbRowValues& header, const LineSource& file);
  void RequireDatabaseColumn(int16_t column, const char* name) const;
  // The name of column i of the merged database, as its header gives it.
  std::string ColumnName(int32_t i) const;
  // Puts the output in place of the database; a failure raises a dbMergeFailure that says what.
  void ReplaceDatabase(const char* what);

  ZdString databaseName_;
  ZdString outputName_;
  ZdString nutrientName_;
  ZdString gramName_;
  bool error_ = false;
  Columns database_;
  Columns gram_;

  // Rows kept from row to row, so that splitting a line reuses their room.
  dbRowValues databaseRow_;
  dbRowValues gramRow_;
  dbRowValues nutrientRow_;
  std::string row_;
  // The names of the merged database's columns, for the boxes of a nutrient merge.
  std::vector<std::string> columnNames_;
  // The database's line end (LF or CR LF), which every line the merge writes keeps.
  std::string lineEnd_ = "\n";
};

// Number parsing shared by the merge and its checks, by the rule of every reader of the database
// (orvDbReadNumber): a decimal number in the "C" locale, blanks, tabs and one pair of double quotes around it
// left out; anything else (an empty value included) is no number. A number longer than the analysis reads one
// is a number here (the merge refuses it as more than the analysis can hold).
bool dbParseValue(std::string_view text, double& value);
inline bool dbParseValue(const char* text, double& value) { return dbParseValue(std::string_view(text ? text : ""), value); }
// A Food ID: a whole number not below 0, read by the same rule (orvDbReadWholeNumber); -1 for anything else.
int64_t dbParseFoodID(std::string_view text);
inline int64_t dbParseFoodID(const char* text) { return dbParseFoodID(std::string_view(text ? text : "")); }
