/*
 * Loads a foods database into one nutrient table per food and serves its values by food, age
 * group, sex, size and nutrient. A TORVDatabase constructor calls LoadDatabase, which opens the
 * file once and runs LoadDictionary before LoadNutrientFile: the first works out the table
 * dimensions from the first food's rows, and the second reads the nutrient names and then every
 * food. While names are read, SetIndexes runs orvNutrientTypes::Read over the Recommendations file
 * to find the energy nutrient and the nutrients counted in percent of energy. Each food is kept as
 * a TFoodData and is also copied into one flat single-precision array, servedValues_, that
 * CheckedNutrientRow points into. Lookups map the respondent's sex through StoredSex and give
 * zeros for food 0 or for a food beyond the last one loaded.
 */
#include "orvDatabase.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ZdIO.h"
#include "ZdIniFile.h"
#include "orvDbFile.h"
#include "orvIniReading.h"
#include "orvProgress.h"
#include "orvUtil.h"

namespace {

// Class name given with the database's exceptions and trace entries.
constexpr const char* kDatabaseClass = "TORVDatabase";
// The descriptive columns come first; every column after them is a nutrient.
constexpr int16_t kDescriptiveColumns = 5;
// Range LoadNutrientFile gives the progress sink; the position is set to it once every food is
// read.
constexpr int64_t kProgressMaximum = 300;

// Appends the food ID to the text, so "...lines for Food #" with ID 12 reads "...lines for Food
// #12".
[[noreturn]] void ThrowFoodError(const char* text, int32_t foodID) {
  const std::string message = std::string(text) + std::to_string(foodID);
  throw orvFoodsException(message.c_str(), kDatabaseClass);
}

// Zero passes, so an empty dimension is allowed here.
void RequireNotNegative(int16_t value, const char* message, const char* where) {
  if (value < 0) ThrowQuestException(message, where);
}

}  // namespace

// ------------------------------------------------------------------------------------------ orvNutrientTypes

namespace {

// Title of the exception thrown when Read is asked to refuse.
constexpr const char* kTypesTitle = "Error in Recommendations";

// Only a to z change; other bytes are copied as they are. Section names and nutrient names are
// both compared in this form, so "protein" and "[PROTEIN]" match.
std::string UpperAscii(std::string_view text) {
  std::string upper(text);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper;
}

// How a section's "Type" reads in a message.
std::string TypeShown(std::string_view type) {
  // An empty Type reads "no Type"; "fat" reads "Type=fat".
  return type.empty() ? std::string("no Type") : "Type=" + std::string(type);
}

// The foods database's column number (counted from 1) of a nutrient.
int32_t NutrientColumnNumber(size_t k) { return static_cast<int32_t>(k) + kDescriptiveColumns + 1; }

}  // namespace

// A whole-word match without regard to case; an empty or unknown Type gives Other.
orvNutrientTypes::Kind orvNutrientTypes::KindOf(std::string_view type) {
  if (ZdEqualNoCase(type, "energy")) return Energy;
  if (ZdEqualNoCase(type, "protein")) return Protein;
  if (ZdEqualNoCase(type, "fat")) return Fat;
  if (ZdEqualNoCase(type, "carbohydrate")) return Carbohydrate;
  if (ZdEqualNoCase(type, "alcohol")) return Alcohol;
  return Other;
}

// Energy and Other give 0, which SetIndexes takes as "not part of a percent of energy".
int16_t orvNutrientTypes::CaloriesPerGram(Kind kind) {
  switch (kind) {
    case Protein:
    case Carbohydrate:
      return 4;
    case Fat:
      return 9;
    case Alcohol:
      return 7;
    default:
      return 0;
  }
}

// Every nutrient starts as Other. A nutrient whose sections disagree on kind, or more than one
// energy nutrient, is a refusal: thrown when refuse is set, otherwise kept in refusal and returned
// with no energyIndex set.
orvNutrientTypes orvNutrientTypes::Read(const std::vector<ZdString>& names, const orvIniReading* recommendations,
                                        const char* databasePath, bool refuse) {
  orvNutrientTypes types;
  types.kinds.assign(names.size(), Other);
  // With no recommendations, every nutrient stays Other and nothing is refused.
  if (!recommendations || !recommendations->sections) return types;
  const ZdIniFile& ini = *recommendations->sections;
  const std::string iniPath = recommendations->path;
  const std::string dbPath = databasePath ? databasePath : "";

  // Each nutrient's sections, by the upper-cased name both are matched by.
  struct Section {
    std::string shown;  // as written, brackets included
    std::string type;   // its "Type" value as written
    Kind kind;
  };
  std::vector<std::pair<std::string, Section>> sections;
  // Collects every usable section once, so each nutrient is matched against the list without
  // reading the file again.
  for (int32_t i = 0; i < ini.GetNumSections(); ++i) {
    const ZdIniSection* section = ini.GetSection(i);
    std::string name = section->GetName();
    // Brackets are removed only for matching; the shown name keeps them for the message.
    std::erase(name, '[');
    std::erase(name, ']');
    // Sections with no lines and the default section describe no nutrient.
    if (section->GetNumLines() == 0 || ZdEqualNoCase(name, "Default Recommendation")) continue;
    const std::string type = section->GetString("Type", "");
    // The key is upper-cased; the kind is worked out from the Type once here.
    sections.push_back({UpperAscii(name), Section{section->GetName(), type, KindOf(type)}});
  }

  std::string refusal;
  std::vector<size_t> energy;
  // The loop stops at the first refusal, so the message names one nutrient only.
  for (size_t k = 0; k < names.size() && refusal.empty(); ++k) {
    const std::string wanted = UpperAscii(names[k].GetCString());
    const Section* first = nullptr;
    // Several sections may share a name as long as their Types give the same kind: "Type=Fat" and
    // "Type=fat" agree, while "Type=fat" and no Type (Other) are refused.
    for (const auto& [name, section] : sections) {
      if (name != wanted) continue;
      if (!first) {
        first = &section;
        continue;
      }
      if (section.kind == first->kind) continue;
      refusal = "The Recommendations file\n\n    " + iniPath + "\n\nhas two sections for the nutrient \"" +
                names[k].GetCString() + "\" of the foods database, " + first->shown + " with " +
                TypeShown(first->type) + " and " + section.shown + " with " + TypeShown(section.type) +
                ": the results and the reports cannot tell which kind of nutrient it is.\n\n"
                "Keep one section for the nutrient (section names are matched without regard to case), or give "
                "both the same Type.";
      break;
    }
    // A nutrient with no section of its name keeps the kind Other.
    if (!first) continue;
    types.kinds[k] = first->kind;
    if (first->kind == Energy) energy.push_back(k);
  }
  // Only checked when no section conflict was found first.
  if (refusal.empty() && energy.size() > 1) {
    refusal = "The Recommendations file\n\n    " + iniPath + "\n\ngives Type=energy to " +
              (energy.size() == 2 ? std::string("two") : std::to_string(energy.size())) +
              " nutrients of the foods database\n\n    " + dbPath + "\n\n";
    for (size_t i = 0; i < energy.size(); ++i) {
      // Items are joined by ", " with " and " before the last: three energy nutrients at k 0, 2
      // and 3 read "A" (column 6), "B" (column 8) and "C" (column 9).
      if (i > 0) refusal += i + 1 == energy.size() ? " and " : ", ";
      refusal += "\"" + std::string(names[energy[i]].GetCString()) + "\" (column " +
                 std::to_string(NutrientColumnNumber(energy[i])) + ")";
    }
    refusal +=
        ": a percent of energy is a share of one energy figure.\n\nGive Type=energy to one nutrient only, the one "
        "that counts energy in kilocalories (kcal): a percent of energy counts 4 kcal for each gram of protein and "
        "carbohydrate, 9 for fat and 7 for alcohol.";
  }
  // After a refusal, kinds already assigned are still returned but energyIndex is left unset.
  if (!refusal.empty()) {
    if (refuse) ThrowOrvException(refusal.c_str(), "orvNutrientTypes", kTypesTitle);
    types.refusal = std::move(refusal);
    return types;
  }
  // The single energy nutrient's position among the nutrients; with none, energyIndex keeps its
  // default.
  if (!energy.empty()) types.energyIndex = static_cast<int16_t>(energy.front());
  return types;
}

// --------------------------------------------------------------------------------------------- TdbDictionary

void TdbDictionary::Set(int16_t ageGroups, int16_t sexes, int16_t sizes, int16_t nutrients) {
  // All four counts are checked before any is stored, so a refused call leaves the old dimensions
  // in place.
  ZdTraced("Set()", "TdbDictionary", [&] {
    RequireNotNegative(ageGroups, "Number of age groups must be 0 or greater", "TdbDictionary");
    RequireNotNegative(nutrients, "Number of nutrients must be 0 or greater", "TdbDictionary");
    RequireNotNegative(sexes, "Number of sexes must be 0 or greater", "TdbDictionary");
    RequireNotNegative(sizes, "Number of sizes must be 0 or greater", "TdbDictionary");
    ageGroups_ = ageGroups;
    sexes_ = sexes;
    sizes_ = sizes;
    nutrients_ = nutrients;
  });
}

// ------------------------------------------------------------------------------------------------ TNutrients

TNutrients::TNutrients(int16_t ageGroups, int16_t sexes, int16_t sizes, int16_t nutrients) {
  // Every value starts at 0; for 3 age groups, 2 sexes, 2 sizes and 10 nutrients the table holds
  // 3*2*2*10 = 120 doubles.
  ZdTraced("TNutrients(short, short, short, short)", "TNutrients", [&] {
    RequireNotNegative(ageGroups, "Number of Age Groups must be 0 or greater", "TNutrients");
    RequireNotNegative(sexes, "Number of Sexes must be 0 or greater", "TNutrients");
    RequireNotNegative(sizes, "Number of Sizes must be 0 or greater", "TNutrients");
    RequireNotNegative(nutrients, "Number of Nutrients must be 0 or greater", "TNutrients");
    ageGroups_ = ageGroups;
    sexes_ = sexes;
    sizes_ = sizes;
    nutrients_ = nutrients;
    values_.assign(static_cast<size_t>(ageGroups) * static_cast<size_t>(sexes) * static_cast<size_t>(sizes) *
                       static_cast<size_t>(nutrients),
                   0.0);
  });
}

TNutrients::TNutrients(const TdbDictionary& dimensions)
    : TNutrients(dimensions.GetNumAgeGroups(), dimensions.GetNumSexes(), dimensions.GetNumSizes(),
                 dimensions.GetNumNutrients()) {}

// Rows are ordered by age group, then sex, then size, and each row holds nutrients_ values. With 2
// sexes, 3 sizes and 10 nutrients, age group 1, sex 0, size 2 starts at ((1*2+0)*3+2)*10 = 80.
size_t TNutrients::RowOf(int16_t ageGroup, int16_t sex, int16_t size) const {
  // An age group outside the table means the rows of a food are not in the order the loader expects.
  if (ageGroup < 0 || ageGroup >= ageGroups_)
    throw orvFoodsException("Age Group not expected - check database sort order.", "TNutrients");
  // Sex and size are range-checked the same way but reported through ZdGenerateException.
  if (sex < 0 || sex >= sexes_)
    ZdGenerateException("Invalid sex %d, (current range is 0 - %d)", "TNutrients", static_cast<int>(sex),
                        static_cast<int>(sexes_) - 1);
  if (size < 0 || size >= sizes_)
    ZdGenerateException("Invalid size %d, (current range is 0 - %d)", "TNutrients", static_cast<int>(size),
                        static_cast<int>(sizes_) - 1);
  return ((static_cast<size_t>(ageGroup) * static_cast<size_t>(sexes_) + static_cast<size_t>(sex)) *
              static_cast<size_t>(sizes_) +
          static_cast<size_t>(size)) *
         static_cast<size_t>(nutrients_);
}

// The offset of a row's first nutrient; CheckedNutrientRow adds it to the food's block in
// servedValues_.
size_t TNutrients::GetRowOffset(int16_t ageGroup, int16_t sex, int16_t size) const {
  return ZdTraced("GetRowOffset()", "TNutrients", [&] { return RowOf(ageGroup, sex, size); });
}

// The row is checked first, then the nutrient is checked against the row width and added to it.
size_t TNutrients::IndexOf(int16_t ageGroup, int16_t sex, int16_t size, int16_t nutrient) const {
  const size_t row = RowOf(ageGroup, sex, size);
  if (nutrient < 0 || nutrient >= nutrients_)
    ZdGenerateException("Invalid nutrient %d, (current range is 0 - %d)", "TNutrients", static_cast<int>(nutrient),
                        static_cast<int>(nutrients_) - 1);
  return row + static_cast<size_t>(nutrient);
}

double TNutrients::GetNutrient(int16_t ageGroup, int16_t sex, int16_t size, int16_t nutrient) const {
  return ZdTraced("GetNutrient()", "TNutrients",
                  [&] { return values_[IndexOf(ageGroup, sex, size, nutrient)]; });
}

void TNutrients::SetNutrient(double value, int16_t ageGroup, int16_t sex, int16_t size, int16_t nutrient) {
  ZdTraced("SetNutrient()", "TNutrients", [&] { values_[IndexOf(ageGroup, sex, size, nutrient)] = value; });
}

// Zeroes the values and keeps the dimensions.
void TNutrients::ClearArray() { std::fill(values_.begin(), values_.end(), 0.0); }

// ------------------------------------------------------------------------------------------------- TFoodData

void TFoodData::Set(int16_t foodID, TNutrients nutrients) {
  ZdTraced("Set()", "TFoodData", [&] {
    // The same 1 to 999 range LoadNutrientFile checks for each food ID.
    if (foodID <= 0 || foodID >= 1000) ThrowQuestException("ID out of Bounds", "TFoodData");
    foodID_ = foodID;
    nutrients_ = std::move(nutrients);
  });
}

double TFoodData::GetNutrient(int16_t ageGroup, int16_t sex, int16_t size, int16_t nutrient) const {
  return ZdTraced("GetNutrient()", "TFoodData", [&] {
    // Rounded through float, so this gives the same value as the single-precision row
    // CheckedNutrientRow serves.
    return static_cast<double>(static_cast<float>(nutrients_.GetNutrient(ageGroup, sex, size, nutrient)));
  });
}

// ---------------------------------------------------------------------------------------------- TORVDatabase

TORVDatabase::TORVDatabase(const char* databasePath, const char* recommendationsPath, orvProgressSink* progress,
                           std::shared_ptr<const orvIniReading> recommendations)
    : recommendations_(std::move(recommendations)) {
  // With no reading given, LoadDatabase opens the file from this path.
  ZdTraced("TORVDatabase(const char *, const char *, short)", kDatabaseClass, [&] {
    databasePath_ = databasePath;
    LoadDatabase(nullptr, recommendationsPath, progress);
  });
}

TORVDatabase::TORVDatabase(std::shared_ptr<const orvDbReading> reading, const char* recommendationsPath,
                           orvProgressSink* progress, std::shared_ptr<const orvIniReading> recommendations)
    : recommendations_(std::move(recommendations)) {
  ZdTraced("TORVDatabase(const char *, const char *, short)", kDatabaseClass, [&] {
    // The path of the reading stands for the database in every later message.
    if (!reading) ZdGenerateException("No reading of the foods database was given", kDatabaseClass);
    databasePath_ = reading->path.c_str();
    LoadDatabase(reading, recommendationsPath, progress);
  });
}

TORVDatabase::~TORVDatabase() { Free(); }

// Clears the loaded data; dimensions_, types_, energyIndex_ and the sex code keep their values.
void TORVDatabase::Free() {
  foods_.clear();
  servedValues_.clear();
  nutrientNames_.clear();
  percentLabels_.clear();
  percentIndexes_.clear();
  calsPerGram_.clear();
}

void TORVDatabase::LoadDatabase(const std::shared_ptr<const orvDbReading>& reading, const char* recommendationsPath,
                                orvProgressSink* progress) {
  // The dictionary must be loaded first: LoadNutrientFile sizes names, rows and zeroRow_ from
  // dimensions_.
  ZdTraced("LoadDatabase()", kDatabaseClass, [&] {
    // The whole load reads one version of the file: a new one put in its place meanwhile is not mixed in.
    const std::unique_ptr<orvDbFile> file = OpenFile(reading);
    LoadDictionary(*file);
    LoadNutrientFile(*file, recommendationsPath, progress);
  });
}

// A given reading is used as it is; only a path is checked for existence first. A file whose only
// row is the column names is refused.
std::unique_ptr<orvDbFile> TORVDatabase::OpenFile(const std::shared_ptr<const orvDbReading>& reading) {
  return ZdTraced("OpenFile()", kDatabaseClass, [&] {
    const char* path = databasePath_.GetCString();
    if (!reading && !ZdIOInterface::Exists(path))
      ZdGenerateException("Database file does not exist.\nFile:  %s", kDatabaseClass, path);
    // Both forms give one orvDbFile that the dictionary and nutrient passes share.
    auto file = reading ? std::make_unique<orvDbFile>(reading) : std::make_unique<orvDbFile>(path);
    if (!file->HasRows())
      ZdGenerateException("The foods database holds no foods: it has no row after its line of column names.\nFile:  %s",
                          kDatabaseClass, path);
    // The descriptive columns stand where the nutrients are not read, as every reader of the database has them.
    file->RequireFoodsDatabase(false);
    return file;
  });
}

// The dimensions come from the first food alone. Example: 12 rows with that ID, the last having
// age group 2 and size 1, give 3 age groups, 2 sizes and 12/(3*2) = 2 sexes.
void TORVDatabase::LoadDictionary(orvDbFile& file) {
  ZdTraced("LoadDictionary()", kDatabaseClass, [&] {
    const int16_t idColumn = file.GetFieldNumber("Food ID");
    const int16_t ageColumn = file.GetFieldNumber("Age Group");
    const int16_t sexColumn = file.GetFieldNumber("Sex");
    const int16_t sizeColumn = file.GetFieldNumber("Size");

    // Starts again from the first food, whatever was read before.
    file.Rewind();
    if (!file.NextRow())
      ZdGenerateException("File is not a valid Quenda Food Database.\nFile:  %s", kDatabaseClass,
                          databasePath_.GetCString());
    // The first food's rows give the dimensions: its row count, and the codes of its last row.
    const int16_t firstID = file.GetShort(idColumn);
    int32_t rows = 0;
    // The position of the current row is taken before moving on, so after the loop lastRow is the
    // first food's last row.
    orvDbFile::Position lastRow = file.Tell();
    bool more = true;
    // Stops at the first row with another ID or at the end of the file.
    while (more && file.GetShort(idColumn) == firstID) {
      ++rows;
      lastRow = file.Tell();
      more = file.NextRow();
    }
    // Goes back to that last row to read its codes.
    file.Seek(lastRow);

    // Codes count from 0, so the last row's code plus one is the count; this is done in 32 bits so
    // a code of 32767 gives 32768 and is refused below.
    const int32_t ageGroups = static_cast<int32_t>(file.GetShort(ageColumn)) + 1;
    const int32_t sizes = static_cast<int32_t>(file.GetShort(sizeColumn)) + 1;
    // Codes below 0 would leave nothing to divide the row count by.
    if (ageGroups < 1 || sizes < 1 || ageGroups > INT16_MAX || sizes > INT16_MAX)
      ThrowFoodError("Error in Nutrient File: Invalid Age Group or Size in the last line of Food #", firstID);
    // Integer division: 13 rows over 3*2 give 2 sexes, and the extra row later shows up as a
    // repeated food ID.
    const int64_t sexes = rows / (static_cast<int64_t>(ageGroups) * sizes);
    if (sexes < 1) ThrowFoodError("Error in Nutrient File: Not enough lines for Food #", firstID);
    if (sexes > INT16_MAX) ThrowFoodError("Error in Nutrient File: Too many lines for Food #", firstID);
    // Every column after the first five is a nutrient.
    const int16_t nutrients = static_cast<int16_t>(file.GetNumberOfFields() - kDescriptiveColumns);
    dimensions_.Set(static_cast<int16_t>(ageGroups), static_cast<int16_t>(sexes), static_cast<int16_t>(sizes),
                    nutrients);
    // With one sex, its code is kept for StoredSex; with several, the sex column is used as an
    // index instead.
    SetSexCode(sexes == 1 ? file.GetShort(sexColumn) : 0);
  });
}

void TORVDatabase::LoadNutrientFile(orvDbFile& file, const char* recommendationsPath, orvProgressSink* progress) {
  // Database rows are no respondent records: record number and column stay 0.
  orvTracedColumn("LoadNutrientFile", kDatabaseClass, 0, [&] {
    // The sink is optional; without it loading runs with no progress or cancel check.
    if (progress) {
      progress->SetRange(0, kProgressMaximum);
      progress->SetStatusText("Loading nutrient database, please wait...");
    }
    // The same columns LoadDictionary used; found again because that pass keeps no column numbers.
    const int16_t idColumn = file.GetFieldNumber("Food ID");
    const int16_t ageColumn = file.GetFieldNumber("Age Group");
    const int16_t sexColumn = file.GetFieldNumber("Sex");
    const int16_t sizeColumn = file.GetFieldNumber("Size");

    const int16_t nutrients = dimensions_.GetNumNutrients();
    nutrientNames_.clear();
    nutrientNames_.reserve(static_cast<size_t>(nutrients));
    // Names as every reader of the database reads them: " Energy " and "Protein " in quotes are Energy and
    // Protein, which the Recommendations file's sections and the results' columns are named by.
    for (int16_t k = 0; k < nutrients; ++k)
      nutrientNames_.emplace_back(file.GetFieldName(static_cast<int16_t>(kDescriptiveColumns + k)).c_str());
    // The percent rows are found by the nutrients' column names.
    SetIndexes(recommendationsPath);

    // The rows every food must have, one per combination of age group, sex and size.
    const int64_t rowsPerFood = static_cast<int64_t>(dimensions_.GetNumAgeGroups()) * dimensions_.GetNumSexes() *
                                dimensions_.GetNumSizes();
    // With one sex, the sex column is not read and every row is stored at sex 0.
    const bool oneSex = dimensions_.GetNumSexes() == 1;
    file.Rewind();
    bool more = file.NextRow();
    foods_.clear();
    servedValues_.clear();
    // The stride of one food in servedValues_; it equals the size of each food's TNutrients table.
    valuesPerFood_ = static_cast<size_t>(rowsPerFood) * static_cast<size_t>(nutrients);
    // One zero per nutrient, served for food 0 and for foods beyond the last one loaded.
    zeroRow_.assign(static_cast<size_t>(nutrients), 0.0f);
    // The message of the fault, then where the value stands.
    const auto refuseValue = [&](int16_t column, const char* message, const char* problem) {
      // The given message first, then the line, column, value and problem as orvDbValueRefusal
      // words them.
      const std::string text = std::string(message) + "\n" +
                               orvDbValueRefusal(file.GetLine(), file.GetFieldName(column), file.GetValue(column),
                                                 problem, file.GetPath());
      throw orvFoodsException(text.c_str(), "");
    };
    // Cancellation is checked once per food; a cancelled load leaves the foods read so far and is
    // reported below.
    while (more && !orvIsCancelled(progress)) {
      if (progress) progress->Step();
      // A food's ID is taken from its first row and checked before any value is read.
      const int16_t foodID = file.GetShort(idColumn);
      if (foodID <= 0 || foodID >= 1000)
        refuseValue(idColumn, "ID out of Bounds", "is not a Food ID from 1 to 999.");
      // Kept for the out-of-sequence message, which names the food's first line.
      const int64_t foodLine = file.GetLine();
      // Each food starts from zeros, so no value of an earlier food can stand in for a missing one.
      TNutrients values(dimensions_);
      // Exactly rowsPerFood rows are read per food; their order within the food is taken from
      // their codes, not from their position.
      for (int64_t i = 0; i < rowsPerFood; ++i) {
        // The end of the file, or the next food, before every combination was read.
        if (!more || (i > 0 && file.GetShort(idColumn) != foodID))
          ThrowFoodError("Error in Nutrient File: Not enough lines for Food #", foodID);
        // These codes are not checked here; SetNutrient refuses any outside the dimensions.
        const int16_t ageGroup = file.GetShort(ageColumn);
        const int16_t sex = oneSex ? 0 : file.GetShort(sexColumn);
        const int16_t size = file.GetShort(sizeColumn);
        for (int16_t k = 0; k < nutrients; ++k) {
          const auto column = static_cast<int16_t>(kDescriptiveColumns + k);
          const double value = file.GetNumber(column);
          // Written this way so a value that is not a number is refused along with negative ones.
          if (!(value >= 0))
            refuseValue(column, "Error in Nutrient File: Negative nutrient value(s)", "is below 0.");
          // Values are served in single precision; one beyond its range has no value to round to.
          if (value > std::numeric_limits<float>::max())
            refuseValue(column, "Error in Nutrient File: Nutrient value(s) too large",
                        "is beyond the single precision values are served in (3.4e+38).");
          // Stored in double precision; the float copy is made once the food is complete.
          values.SetNutrient(value, ageGroup, sex, size, k);
        }
        // The next row may belong to the next food; the outer loop starts from it.
        more = file.NextRow();
      }
      TFoodData food;
      // Set checks the ID range again and takes the table over by move.
      food.Set(foodID, std::move(values));
      // Foods are addressed by position, so their IDs must run 1, 2, 3 ... with no repeat, gap or step back.
      if (!foods_.empty() && foods_.back().GetFoodID() == foodID)
        ThrowFoodError("Error in Nutrient File: Too many lines for Food #", foodID);
      // With foods 1 and 2 loaded, ID 4 expects 3 and is refused; only ID 3 passes.
      if (static_cast<size_t>(foodID) != foods_.size() + 1) RefuseOutOfSequence(foodID, foodLine);
      // Foods are appended in ID order, so food f's block in servedValues_ starts at
      // (f-1)*valuesPerFood_.
      foods_.push_back(std::move(food));
      // Each value is rounded to float once here, in the table's row order.
      for (const double value : foods_.back().GetNutrients().GetValues())
        servedValues_.push_back(static_cast<float>(value));
    }

    // A cancelled load throws instead of leaving a partial database in use.
    if (progress) {
      if (orvIsCancelled(progress)) ThrowQuestException("Analysis Canceled by User", "");
      // Sets the bar to its end whatever the number of steps taken.
      progress->SetPosition(kProgressMaximum);
    }
  });
}

// Uses the recommendations given to the constructor, otherwise reads the file when the path is
// non-empty and exists; with neither, every nutrient is Other and no percent entries are made.
void TORVDatabase::SetIndexes(const char* recommendationsPath) {
  ZdTraced("SetIndexes()", kDatabaseClass, [&] {
    std::shared_ptr<const orvIniReading> reading = recommendations_;
    if (!reading && recommendationsPath && *recommendationsPath && ZdIOInterface::Exists(recommendationsPath))
      reading = orvIniReading::Read(recommendationsPath);
    // The one rule the reports read the file by: a file that gives two readings is refused here.
    types_ = orvNutrientTypes::Read(nutrientNames_, reading.get(), databasePath_.GetCString());
    energyIndex_ = types_.energyIndex;
    // The three percent lists are filled side by side, so entry i of each refers to the same
    // nutrient. With nutrients Energy, Protein, Fat, Fibre typed energy, protein, fat and none,
    // the entries are Protein (k 1, 4 kcal, "% Energy from Protein") and Fat (k 2, 9 kcal).
    for (size_t k = 0; k < nutrientNames_.size(); ++k) {
      const int16_t calories = orvNutrientTypes::CaloriesPerGram(types_.kinds[k]);
      if (calories == 0) continue;
      calsPerGram_.push_back(calories);
      percentIndexes_.push_back(static_cast<int16_t>(k));
      percentLabels_.emplace_back((std::string("% Energy from ") + nutrientNames_[k].GetCString()).c_str());
    }
  });
}

// With several sexes the code is passed on as the table index and is range-checked there. With one
// stored sex of code 1, respondents with 1 or 2 read row 0 and code 0 is refused; a stored code of
// 2 accepts anyone.
int16_t TORVDatabase::StoredSex(int16_t sex) const {
  if (dimensions_.GetNumSexes() != 1) return sex;
  // Code 2 on either side means both sexes: the only sex stored serves everyone.
  if (sex != sexCode_ && sex != 2 && sexCode_ != 2)
    ThrowQuestException("Respondent's code for sex does not match the sex code in the foods database",
                        kDatabaseClass);
  return 0;
}

void TORVDatabase::RefuseOutOfSequence(int16_t foodID, int64_t line) const {
  // Which food is missing, or which one steps back, and where: the message alone names only the food found.
  const size_t expected = foods_.size() + 1;
  std::string text = "Error in Foods Database: Food IDs out of sequence at Food #" + std::to_string(foodID) + "\n";
  const std::string found = "line " + std::to_string(line) + " gives Food #" + std::to_string(foodID);
  const std::string after =
      foods_.empty() ? " as the file's first food" : " after Food #" + std::to_string(foods_.back().GetFoodID());
  if (static_cast<size_t>(foodID) > expected)
    text += "Food #" + std::to_string(expected) + " is missing: " + found + after + ".";
  else
    text += "Food IDs run 1, 2, 3 ... in order, and " + found + after + ".";
  text += "\nFile:  ";
  text += databasePath_.GetCString();
  throw orvFoodsException(text.c_str(), kDatabaseClass);
}

// Checked before the table is read, so the respondent's age group is reported with the database's
// range rather than as a sort-order message.
void TORVDatabase::RequireAgeGroup(int16_t ageGroup) const {
  const int16_t groups = dimensions_.GetNumAgeGroups();
  if (ageGroup >= 0 && ageGroup < groups) return;
  // The rows were read in order; it is the respondent's age group that the database lacks.
  const std::string has = groups == 1 ? "one age group (code 0)"
                                      : std::to_string(groups) + " age groups (codes 0 to " + std::to_string(groups - 1) + ")";
  const std::string message = "The foods database has no values for the respondent's age group " +
                              std::to_string(ageGroup) + ": it has " + has +
                              ".  The data dictionary's age groups must be those of the foods database.\nFile:  " +
                              databasePath_.GetCString();
  throw orvFoodsException(message.c_str(), kDatabaseClass);
}

// The sex is checked before the food, so a mismatched sex is refused even for food 0; the age
// group is checked only for foods that exist, and size and nutrient by the food's table.
double TORVDatabase::GetNutrient(int16_t foodID, int16_t ageGroup, int16_t sex, int16_t size,
                                 int16_t nutrient) const {
  return orvTraced("GetNutrient", kDatabaseClass, [&] {
    const int16_t storedSex = StoredSex(sex);
    if (foodID < 0) ZdGenerateException("Invalid Food ID %d", kDatabaseClass, static_cast<int>(foodID));
    // Food 0 stands for no database food, and a food the database lacks contributes nothing either.
    if (foodID == 0 || static_cast<size_t>(foodID) > foods_.size()) return 0.0;
    RequireAgeGroup(ageGroup);
    // Food IDs run from 1, so food f is at position f-1.
    return foods_[static_cast<size_t>(foodID) - 1].GetNutrient(ageGroup, storedSex, size, nutrient);
  });
}

// Returns nutrients consecutive floats for one food, age group, sex and size, in column order. The
// pointer lives in servedValues_ or zeroRow_, so it serves only until the database is loaded again
// or freed.
const float* TORVDatabase::CheckedNutrientRow(int16_t foodID, int16_t ageGroup, int16_t sex, int16_t size) const {
  return orvTraced("GetNutrientRow", kDatabaseClass, [&]() -> const float* {
    const int16_t storedSex = StoredSex(sex);
    if (foodID < 0) ZdGenerateException("Invalid Food ID %d", kDatabaseClass, static_cast<int>(foodID));
    // For food 0 this wraps around, but foodID == 0 is tested first on the next line.
    const size_t food = static_cast<size_t>(foodID) - 1;
    if (foodID == 0 || food >= foods_.size()) return zeroRow_.data();
    RequireAgeGroup(ageGroup);
    return servedValues_.data() + food * valuesPerFood_ +
           foods_[food].GetNutrients().GetRowOffset(ageGroup, storedSex, size);
  });
}

// Copies the name into name and also returns the stored name's text.
const char* TORVDatabase::GetNutrientName(int32_t i, ZdString& name) const {
  return ZdTraced("GetNutrientName()", kDatabaseClass, [&] {
    if (i < 0 || static_cast<size_t>(i) >= nutrientNames_.size())
      ZdGenerateArrayBoundException("Array index %ld out of bounds", static_cast<long>(i));
    name = nutrientNames_[static_cast<size_t>(i)];
    return nutrientNames_[static_cast<size_t>(i)].GetCString();
  });
}

// i counts percent entries, not nutrients; GetPercentIndex turns it into the nutrient's position.
const char* TORVDatabase::GetPercentLabel(int32_t i, ZdString& label) const {
  return ZdTraced("GetPercentLabel()", kDatabaseClass, [&] {
    if (i < 0 || static_cast<size_t>(i) >= percentLabels_.size())
      ZdGenerateArrayBoundException("Array index %ld out of bounds", static_cast<long>(i));
    label = percentLabels_[static_cast<size_t>(i)];
    return percentLabels_[static_cast<size_t>(i)].GetCString();
  });
}

// The nutrient position of percent entry i, for use as a nutrient number in the lookups.
int16_t TORVDatabase::GetPercentIndex(int32_t i) const {
  return ZdTraced("GetPercentIndex()", kDatabaseClass, [&] {
    if (i < 0 || static_cast<size_t>(i) >= percentIndexes_.size())
      ZdGenerateArrayBoundException("Array index %ld out of bounds", static_cast<long>(i));
    return percentIndexes_[static_cast<size_t>(i)];
  });
}

// 4, 7 or 9 for percent entry i, never 0, since those nutrients are left out.
int16_t TORVDatabase::GetCalsPerGram(int32_t i) const {
  return ZdTraced("GetCalsPerGram()", kDatabaseClass, [&] {
    if (i < 0 || static_cast<size_t>(i) >= calsPerGram_.size())
      ZdGenerateArrayBoundException("Array index %ld out of bounds", static_cast<long>(i));
    return calsPerGram_[static_cast<size_t>(i)];
  });
}

// ------------------------------------------------------------------------------------------------ TDailyFood

TDailyFood::TDailyFood(int32_t variableID, int16_t foodID, int16_t sizeCode, double dailyFrequency,
                       const ZdString& frequencyText, char frequencyStatus, bool proportionFlag)
    : foodID_(foodID),
      dailyFrequency_(dailyFrequency),
      variableID_(variableID),
      sizeCode_(sizeCode),
      frequencyChar_(frequencyText.GetLength() > 0 ? frequencyText.GetCString()[0] : '\0'),
      frequencyStatus_(frequencyStatus),
      proportionFlag_(proportionFlag) {}

// Each call makes a new food owned by the pool; the returned pointer stays with the pool and
// counts as one more used entry.
TDailyFood* TDailyFoodPool::TakeNew(int32_t variableID, int16_t foodID, int16_t sizeCode, double dailyFrequency,
                                    char frequencyChar, char frequencyStatus, bool proportionFlag) {
  foods_.push_back(std::make_unique<TDailyFood>(variableID, foodID, sizeCode, dailyFrequency, frequencyChar,
                                                frequencyStatus, proportionFlag));
  return foods_[used_++].get();
}

// Ascending food ID; equal IDs compare as 0, so their order is left to the sort.
int orvCompareDailyFoodID(const TDailyFood* a, const TDailyFood* b) {
  if (a->GetFoodID() > b->GetFoodID()) return 1;
  if (a->GetFoodID() < b->GetFoodID()) return -1;
  return 0;
}

// The same order for a sort over an array of TDailyFood pointers, where each element is a pointer
// to a pointer.
int orvCompareDailyFoodID(const void* a, const void* b) {
  return orvCompareDailyFoodID(*static_cast<const TDailyFood* const*>(a), *static_cast<const TDailyFood* const*>(b));
}
