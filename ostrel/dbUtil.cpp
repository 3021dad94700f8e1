#include "dbUtil.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "CSVFile.h"
#include "ZdConvert.h"
#include "ZdException.h"
#include "ZdIO.h"
#include "ZdLineReader.h"
#include "orvUtil.h"
#include "orvWindowServices.h"

namespace {

constexpr const char* kClass = "TORVOstrel";
constexpr const char* kUtilClass = "dbUtil";
constexpr const char* kZero = "0.00";
// The analysis keeps foods 1 to 999.
constexpr int64_t kLastFoodID = 999;
constexpr int32_t kOutputBufferSize = 32000;

constexpr const char* kIncorrectIDCaption = "Error:  Incorrect Food ID";
constexpr const char* kSequenceText =
    "Food IDs must be an uninterrupted sequence.  The Food ID for a new food must be the next number after the "
    "last Food ID in the current database.\nEdit failed.";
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

// A token's text without the blanks around it and without one pair of surrounding quotes.
std::string Unquoted(const char* token) {
  std::string_view text = ZdTrimmed(token);
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = ZdTrimmed(text.substr(1, text.size() - 2));
  return std::string(text);
}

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

void Emit(ZdIO* out, const ZdString& line) {
  if (!out) return;
  out->Write(line.GetCString(), static_cast<int32_t>(line.GetLength()));
  out->Write("\n", 1);
}

std::string NegativeText(const char* foodID, const char* column, const char* value) {
  return "The value of " + Unquoted(column) + " for Food ID " + std::string(ZdTrimmed(foodID)) + " is negative (" +
         std::string(ZdTrimmed(value)) + ").  Values below 0 can not be used in the analysis.\nEdit failed.";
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
      // The guess needs a row after the header; a file without one is still a file with columns.
      ZdString header;
      ZdString line;
      bool headerOnly = false;
      try {
        ZdIO io(fileName, ZDIO_OPEN_READ);
        ZdLineReader reader(io);
        headerOnly = reader.ReadLine(header) > 0 && !IsBlank(header.GetCString());
        while (headerOnly && reader.ReadLine(line) > 0) headerOnly = IsBlank(line.GetCString());
      } catch (ZdException&) {
        headerOnly = false;
      }
      if (!headerOnly) throw;
      names_ = HeaderNames(header);
      return;
    }
    for (int16_t i = 0; i < file->GetNumFields(); ++i) names_.emplace_back(file->FieldGetInfo(i)->GetName());
    file_ = std::move(file);
  });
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
  value = 0;
  if (!text) return false;
  const char* end = nullptr;
  const double parsed = ZdStrictStrtod(text, &end);
  if (end == text || !IsBlank(end)) return false;
  value = parsed;
  return true;
}

int64_t dbParseFoodID(const char* text) {
  if (!text) return -1;
  while (*text == ' ' || *text == '\t') ++text;
  int64_t id = 0;
  int digits = 0;
  for (; ZdIsDigit(*text); ++text) {
    if (++digits > 12) return -1;
    id = id * 10 + (*text - '0');
  }
  if (digits == 0 || !IsBlank(text)) return -1;
  return id;
}

bool IsSameFieldName(const char* first, const char* second) {
  if (!first || !second) return first == second;
  for (;; ++first, ++second) {
    const unsigned char a = static_cast<unsigned char>(*first);
    const unsigned char b = static_cast<unsigned char>(*second);
    const unsigned char upperA = ZdIsLower(a) ? static_cast<unsigned char>(a - 'a' + 'A') : a;
    const unsigned char upperB = ZdIsLower(b) ? static_cast<unsigned char>(b - 'a' + 'A') : b;
    if (upperA != upperB) return false;
    if (a == '\0') return true;
  }
}

bool dbIsColumnsFile(const char* fileName, const char* notFitting,
                     const std::function<bool(const dbCSVColumns&)>& fits) {
  ZdString name(fileName);
  name.Deblank();
  std::string report;
  bool result = false;
  try {
    dbCSVColumns file(name);
    result = fits(file);
    file.Close();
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

bool bIsNutrientFile(const char* fileName) {
  return ZdTraced("bIsNutrientFile", kUtilClass, [&] {
    return dbIsColumnsFile(fileName, kNutrientFileText, [](const dbCSVColumns& file) {
      return file.GetNumberOfFields() >= 2 && file.GetFieldNumber("Food ID") >= 0 &&
             file.GetFieldNumber("Gram Weight") < 0;
    });
  });
}

// ---------------------------------------------------------------------------------------------------
// Reading a merge's files: line by line, empty lines left out (they hold no row, and writing them back
// would end the database early for its readers).

class TORVOstrel::LineSource {
public:
  explicit LineSource(const char* fileName) : io_(fileName, ZDIO_OPEN_READ), reader_(io_) {}

  bool Next(ZdString& line) {
    while (reader_.ReadLine(line) > 0) {
      if (!IsBlank(line.GetCString())) return true;
    }
    line.Clear();
    return false;
  }

private:
  ZdIO io_;
  ZdLineReader reader_;
};

// ---------------------------------------------------------------------------------------------------

TORVOstrel::TORVOstrel(const char* databaseName, const char* nutrientFileName, const char* gramFileName)
    : databaseRow_("", ",", "\"", true, "\"", false),
      gramRow_("", ",", "\"", true, "\"", false),
      nutrientRow_("", ",") {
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

TORVOstrel::Columns TORVOstrel::FindColumns(const dbCSVColumns& file) {
  Columns columns;
  columns.foodID = file.GetFieldNumber("Food ID");
  columns.name = file.GetFieldNumber("Name");
  columns.ageGroup = file.GetFieldNumber("Age Group");
  columns.sex = file.GetFieldNumber("Sex");
  columns.size = file.GetFieldNumber("Size");
  columns.gramWeight = file.GetFieldNumber("Gram Weight");
  return columns;
}

void TORVOstrel::GetFields() {
  ZdTraced("GetFields()", kClass, [&] {
    {
      dbCSVColumns file(databaseName_);
      database_ = FindColumns(file);
      if (database_.gramWeight < 0) database_.gramWeight = file.GetFieldNumber("Amount of food in grams");
      file.Close();
    }
    if (database_.gramWeight < 0) {
      error_ = true;
      orvGetWindowServices().MessageBox("One of the fields in the database is incorrectly named", "Error",
                                        orvButtons::OK, orvIcon::Error);
    }
    if (!gramName_.IsEmpty() && !error_) {
      dbCSVColumns file(gramName_);
      gram_ = FindColumns(file);
      file.Close();
    }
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
    return *databaseRow.GetToken(database_.foodID) == *gramRow.GetToken(gram_.foodID) &&
           *databaseRow.GetToken(database_.ageGroup) == *gramRow.GetToken(gram_.ageGroup) &&
           *databaseRow.GetToken(database_.sex) == *gramRow.GetToken(gram_.sex) &&
           *databaseRow.GetToken(database_.size) == *gramRow.GetToken(gram_.size);
  });
}

void TORVOstrel::BuildFoodRow(ZdString& row, int32_t columns, ZdStringTokenizer* databaseRow, bool keepName) {
  row.Clear();
  for (int32_t i = 0; i < columns; ++i) {
    if (i > 0) row << ',';
    if (i == database_.foodID) {
      row << *gramRow_.GetToken(gram_.foodID);
    } else if (i == database_.ageGroup) {
      row << *gramRow_.GetToken(gram_.ageGroup);
    } else if (i == database_.sex) {
      row << *gramRow_.GetToken(gram_.sex);
    } else if (i == database_.size) {
      row << *gramRow_.GetToken(gram_.size);
    } else if (i == database_.gramWeight) {
      row << *gramRow_.GetToken(gram_.gramWeight);
    } else if (i == database_.name) {
      const ZdString& name = *gramRow_.GetToken(gram_.name);
      if (keepName && databaseRow && IsBlank(name.GetCString())) {
        row << *databaseRow->GetToken(database_.name);
      } else {
        AppendQuotedName(row, name);
      }
    } else {
      row << kZero;
    }
  }
}

bool TORVOstrel::FoodsPass(ZdIO* out, std::vector<uint8_t>* matched) {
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
  gram.Next(gramLine);
  databaseRow_.SetString(databaseLine);
  const int32_t columns = databaseRow_.GetTokenCount();
  Emit(out, databaseLine);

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

  const auto rowsText = [&](int64_t id) {
    return "Food ID " + std::to_string(id) + " needs " + std::to_string(rowsPerFood) +
           " rows (age groups x sexes x sizes).\nEdit failed.";
  };
  const auto checkWeight = [&](double& weight, bool& numeric) {
    const char* text = gramRow_.GetToken(gram_.gramWeight)->GetCString();
    numeric = dbParseValue(text, weight);
    if (numeric && weight < 0) {
      return Stop(NegativeText(gramRow_.GetToken(gram_.foodID)->GetCString(), "Gram Weight", text).c_str(),
                  kNegativeCaption);
    }
    return true;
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
      lastID = dbParseFoodID(databaseRow_.GetToken(database_.foodID)->GetCString());
      if (dataRows++ == 0) firstID = lastID;
      if (inFirstFood) {
        if (lastID == firstID) {
          ++firstRows;
        } else {
          inFirstFood = false;
        }
      }
      if (IsMatch(databaseRow_, gramRow_)) {
        if (!checkWeight(weight, numeric)) return false;
        BuildFoodRow(row_, columns, &databaseRow_, true);
        Emit(out, row_);
        if (matched) matched->push_back(numeric ? 1 : 2);
        found = true;
        break;
      }
      Emit(out, databaseLine);
      if (matched) matched->push_back(0);
    }
    if (found) continue;

    // A new food: the first one follows the database's last food, each later one the previous new one,
    // and each has as many rows as every food of the database.
    const int64_t id = dbParseFoodID(gramRow_.GetToken(gram_.foodID)->GetCString());
    if (newID < 0) {
      if (id < 1 || id != lastID + 1) return Stop(kSequenceText, kIncorrectIDCaption);
      newID = id;
    } else if (id != newID) {
      if (id != newID + 1) return Stop(kSequenceText, kIncorrectIDCaption);
      if (rowsPerFood == 0) rowsPerFood = newRows;
      if (newRows != rowsPerFood) return Stop(rowsText(newID).c_str(), kIncorrectIDCaption);
      newID = id;
      newRows = 0;
    }
    if (id > kLastFoodID) return Stop(kAboveLastText, kIncorrectIDCaption);
    if (!checkWeight(weight, numeric)) return false;
    ++newRows;
    BuildFoodRow(row_, columns, nullptr, false);
    Emit(out, row_);
  }
  if (newID >= 0) {
    if (rowsPerFood == 0) rowsPerFood = newRows;
    if (newRows != rowsPerFood) return Stop(rowsText(newID).c_str(), kIncorrectIDCaption);
  }
  if (!databaseEnded) {
    while (database.Next(databaseLine)) Emit(out, databaseLine);
  }
  return true;
}

bool TORVOstrel::CheckNutrientValues(ZdStringTokenizer& nutrientRow, ZdStringTokenizer& header) {
  const int32_t count = std::min(nutrientRow.GetTokenCount(), header.GetTokenCount());
  for (int32_t j = 1; j < count; ++j) {
    double value = 0;
    const char* text = nutrientRow.GetToken(j)->GetCString();
    if (dbParseValue(text, value) && value < 0) {
      return Stop(
          NegativeText(nutrientRow.GetToken(0)->GetCString(), header.GetToken(j)->GetCString(), text).c_str(),
          kNegativeCaption);
    }
  }
  return true;
}

void TORVOstrel::BuildNutrientRow(ZdString& row, int32_t columns, ZdStringTokenizer& databaseRow,
                                  ZdStringTokenizer& nutrientRow, const char* gramWeight,
                                  const std::vector<int32_t>& columnMap) {
  double weight = 0;
  dbParseValue(gramWeight, weight);
  row.Clear();
  row << *databaseRow.GetToken(database_.foodID);
  char number[400];
  for (int32_t i = 1; i < columns; ++i) {
    row << ',';
    const int32_t source = i < static_cast<int32_t>(columnMap.size()) ? columnMap[i] : -1;
    if (source < 0) {
      row << *databaseRow.GetToken(i);
      continue;
    }
    double per100 = 0;
    dbParseValue(nutrientRow.GetToken(source)->GetCString(), per100);
    // The product is formed in extended precision and rounded once, to a double.
    double value = static_cast<double>(static_cast<long double>(weight) * static_cast<long double>(per100) *
                                       static_cast<long double>(0.01));
    if (!std::isfinite(value)) {
      ZdGenerateException("The value %s per 100 g for Food ID %s gives an amount too large to store.", kClass,
                          nutrientRow.GetToken(source)->GetCString(),
                          databaseRow.GetToken(database_.foodID)->GetCString());
    }
    if (value == 0) value = 0;  // no "-0.00"
    std::snprintf(number, sizeof number, "%1.2f", value);
    row << number;
  }
}

void TORVOstrel::AddNewNutrients(ZdString& row, int32_t columns, ZdStringTokenizer& nutrientRow,
                                 const char* gramWeight, const std::vector<int32_t>& columnMap) {
  ZdTraced("AddNewNutrients()", kClass, [&] {
    databaseRow_.SetString(row);
    BuildNutrientRow(row_, columns, databaseRow_, nutrientRow, gramWeight, columnMap);
    row = row_;
  });
}

bool TORVOstrel::NutrientsPass(ZdIO* out, const std::vector<uint8_t>* matched, std::vector<dbZeroedFood>* zeroed,
                               bool report) {
  RequireDatabaseColumn(database_.foodID, "Food ID");
  LineSource database(databaseName_);
  std::unique_ptr<LineSource> nutrients;
  if (!nutrientName_.IsEmpty()) nutrients = std::make_unique<LineSource>(nutrientName_);

  ZdString databaseLine;
  ZdString nutrientLine;
  ZdString header;
  database.Next(header);
  databaseRow_.SetString(header);
  const int32_t databaseColumns = databaseRow_.GetTokenCount();
  ZdStringTokenizer nutrientHeader("", ",");
  if (nutrients) {
    nutrients->Next(nutrientLine);
    nutrientHeader.SetString(nutrientLine);
  }
  const int32_t nutrientColumns = nutrients ? nutrientHeader.GetTokenCount() : 0;

  // Which nutrient column fills each database column; a nutrient column that fills none becomes a new
  // database column at the end.
  std::vector<int32_t> columnMap(static_cast<size_t>(databaseColumns), -1);
  std::vector<bool> isSource(static_cast<size_t>(nutrientColumns), false);
  for (int32_t i = 1; i < databaseColumns; ++i) {
    for (int32_t j = 1; j < nutrientColumns; ++j) {
      if (IsSameFieldName(*databaseRow_.GetToken(i), *nutrientHeader.GetToken(j))) {
        columnMap[i] = j;
        isSource[j] = true;
        break;
      }
    }
  }
  std::vector<std::string> names;
  if (zeroed) {
    for (int32_t i = 0; i < databaseColumns; ++i) names.push_back(Unquoted(*databaseRow_.GetToken(i)));
  }
  for (int32_t j = 1; j < nutrientColumns; ++j) {
    if (isSource[j]) continue;
    header << ',' << *nutrientHeader.GetToken(j);
    columnMap.push_back(j);
  }
  const int32_t columns = static_cast<int32_t>(columnMap.size());
  const int32_t newColumns = columns - databaseColumns;
  Emit(out, header);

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
    // A row shorter than the header fails here, whether or not a food takes it, so that the reading
    // pass finds it as the merge would.
    if (nutrientColumns > 0) nutrientRow_.GetToken(nutrientColumns - 1);
    current = true;
    applied = false;
    currentID = dbParseFoodID(nutrientRow_.GetToken(0)->GetCString());
    if (currentID >= 0) {
      if (currentID == previousID) return Stop(kDuplicateText, "Error:  Duplicate Food IDs");
      if (currentID < previousID) {
        const std::string text = "Food IDs in the nutrient file must be in ascending order: Food ID " +
                                 std::to_string(currentID) + " follows Food ID " + std::to_string(previousID) +
                                 ".\nEdit failed.";
        return Stop(text.c_str(), kIncorrectIDCaption);
      }
      previousID = currentID;
    }
    return CheckNutrientValues(nutrientRow_, nutrientHeader);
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
    const int64_t id = dbParseFoodID(databaseRow_.GetToken(database_.foodID)->GetCString());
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
        const bool weightIsNumber = reset != 0 ? reset == 1 : dbParseValue(gramWeight, number);
        const int32_t present = std::min(databaseColumns, databaseRow_.GetTokenCount());
        for (int32_t i = 0; i < present; ++i) {
          if (isKey(i) || IsZeroValue(*databaseRow_.GetToken(i))) continue;
          const int32_t source = apply ? columnMap[i] : -1;
          bool becomesZero = reset != 0;
          if (source >= 0) {
            becomesZero = !weightIsNumber || source >= nutrientRow_.GetTokenCount() ||
                          !dbParseValue(*nutrientRow_.GetToken(source), number);
          }
          if (becomesZero) {
            lost[i] = true;
            anyLost = true;
          }
        }
      }
    }

    if (apply) {
      BuildNutrientRow(row_, columns, databaseRow_, nutrientRow_, gramWeight, columnMap);
      applied = true;
      Emit(out, row_);
    } else if (out) {
      row_ = databaseLine;
      for (int32_t k = 0; k < newColumns; ++k) row_ << ',' << kZero;
      Emit(out, row_);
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

void TORVOstrel::ReplaceDatabase() { ZdIOInterface::Copy(databaseName_, outputName_, nullptr); }

bool TORVOstrel::CheckMerge(bool withFoods, std::vector<dbZeroedFood>& zeroed) {
  return ZdTraced("CheckMerge()", kClass, [&] {
    zeroed.clear();
    if (error_) return false;
    std::vector<uint8_t> matched;
    if (withFoods && !FoodsPass(nullptr, &matched)) return false;
    return NutrientsPass(nullptr, withFoods ? &matched : nullptr, &zeroed, false);
  });
}

bool TORVOstrel::AddFoods() {
  return ZdTraced("AddFoods()", kClass, [&] {
    if (error_) return false;
    {
      ZdIO out(outputName_, ZDIO_OPEN_WRITE | ZDIO_OPEN_CREATE | ZDIO_OPEN_TRUNCATE);
      out.SetBufferSize(kOutputBufferSize);
      if (!FoodsPass(&out, nullptr)) return false;
      out.Close();
    }
    ReplaceDatabase();
    if (!nutrientName_.IsEmpty()) AddNutrients();
    return true;
  });
}

bool TORVOstrel::AddNutrients() {
  return ZdTraced("AddNutrients()", kClass, [&] {
    if (error_) return false;
    {
      ZdIO out(outputName_, ZDIO_OPEN_WRITE | ZDIO_OPEN_CREATE | ZDIO_OPEN_TRUNCATE);
      out.SetBufferSize(kOutputBufferSize);
      if (!NutrientsPass(&out, nullptr, nullptr, true)) return false;
      out.Close();
    }
    ReplaceDatabase();
    return true;
  });
}
