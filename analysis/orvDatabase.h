// The foods and nutrients database of one analysis run, held in memory (TORVDatabase with its dimensions,
// TNutrients and TFoodData), and the daily food that the dictionary hands to the results writer (TDailyFood).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ZdString.h"
#include "orvUtil.h"

// A record's failure whose cause is the foods database, not the data file (a food missing from the sequence of
// Food IDs, the respondent's age group missing): shown with the record number, as the foods database's error.
class orvFoodsException : public orvQuestException {
public:
  using orvQuestException::orvQuestException;
};

class orvDbFile;
struct orvDbReading;
struct orvIniReading;
class orvProgressSink;

// The database's dimensions: age groups, sexes, sizes and nutrients.
class TdbDictionary {
public:
  virtual ~TdbDictionary() = default;

  // Each number must be 0 or greater (orvQuestException otherwise; nothing is stored then).
  void Set(int16_t ageGroups, int16_t sexes, int16_t sizes, int16_t nutrients);

  int16_t GetNumAgeGroups() const { return ageGroups_; }
  int16_t GetNumSexes() const { return sexes_; }
  int16_t GetNumSizes() const { return sizes_; }
  int16_t GetNumNutrients() const { return nutrients_; }

private:
  int16_t ageGroups_ = 0;
  int16_t sexes_ = 0;
  int16_t sizes_ = 0;
  int16_t nutrients_ = 0;
};

// One food's values per serving, addressed by (age group; sex, size, nutrient). The values lie in one
// block, age group slowest and nutrient fastest, so a lookup is a bounds test and one index.
class TNutrients {
public:
  TNutrients(int16_t ageGroups, int16_t sexes, int16_t sizes, int16_t nutrients);
  explicit TNutrients(const TdbDictionary& dimensions);
  TNutrients(const TNutrients& other) = default;
  TNutrients(TNutrients&& other) noexcept = default;
  TNutrients& operator=(const TNutrients& other) = default;
  TNutrients& operator=(TNutrients&& other) noexcept = default;
  virtual ~TNutrients() = default;

  double GetNutrient(int16_t ageGroup, int16_t sex, int16_t size, int16_t nutrient) const;
  void SetNutrient(double value, int16_t ageGroup, int16_t sex, int16_t size, int16_t nutrient);
  // Where the values of every nutrient for one age group, sex and size start in the food's block (they
  // are contiguous); raises as GetNutrient does for an index outside its dimension.
  size_t GetRowOffset(int16_t ageGroup, int16_t sex, int16_t size) const;
  // The food's block of values, in the order GetRowOffset counts.
  const std::vector<double>& GetValues() const { return values_; }
  // Every value back to 0, the dimensions kept.
  void ClearArray();

  int16_t GetNumAgeGroups() const { return ageGroups_; }
  int16_t GetNumSexes() const { return sexes_; }
  int16_t GetNumSizes() const { return sizes_; }
  int16_t GetNumNutrients() const { return nutrients_; }

private:
  // The position of a value; raises for an index outside its dimension.
  size_t IndexOf(int16_t ageGroup, int16_t sex, int16_t size, int16_t nutrient) const;
  // GetRowOffset without its call-path line.
  size_t RowOf(int16_t ageGroup, int16_t sex, int16_t size) const;

  int16_t ageGroups_ = 0;
  int16_t sexes_ = 0;
  int16_t sizes_ = 0;
  int16_t nutrients_ = 0;
  std::vector<double> values_;
};

// One food of the database: its Food ID (1 to 999) and its values.
class TFoodData {
public:
  TFoodData() = default;
  virtual ~TFoodData() = default;
  TFoodData(const TFoodData& other) = default;
  TFoodData(TFoodData&& other) noexcept = default;
  TFoodData& operator=(const TFoodData& other) = default;
  TFoodData& operator=(TFoodData&& other) noexcept = default;

  // Refuses an ID of 0 or less, or 1000 or more, with "ID out of Bounds".
  void Set(int16_t foodID, TNutrients nutrients);
  // The stored value rounded to single precision, as the database keeps its amounts.
  double GetNutrient(int16_t ageGroup, int16_t sex, int16_t size, int16_t nutrient) const;
  const TNutrients& GetNutrients() const { return nutrients_; }
  int16_t GetFoodID() const { return foodID_; }

private:
  int16_t foodID_ = 0;
  TNutrients nutrients_{0, 0, 0, 0};
};

// What the Recommendations file makes of a foods database's nutrients: which one is energy, and each one's
// kind with its calories per gram. Every output of a run (the results' percent-of-energy columns, the
// reports' percent rows) takes them from this one rule over the run's one reading of each file.
//
// A nutrient's sections are those whose name (without its brackets) equals the nutrient's name once both are
// upper-cased, as the reports find their texts; a section without any key, and [Default Recommendation], are
// none. Its kind is their "Type" (any case: energy, protein, fat, carbohydrate, alcohol; anything else, or no
// "Type", is other). Where its sections give it two kinds, or two nutrients are energy, the file says nothing
// one can work percents of energy from: Read refuses it (an orvException titled "Error in Recommendations"
// naming the sections or the nutrients and the files, and saying what to change).
struct orvNutrientTypes {
  // The codes of the reports' recommendation types.
  enum Kind : int8_t { Energy = 0, Protein = 1, Fat = 2, Carbohydrate = 3, Alcohol = 4, Other = 5 };

  // The nutrient whose figure the percents are shares of; -1 when no nutrient is energy, and then no percent
  // of energy has a figure.
  int16_t energyIndex = -1;
  // One kind per nutrient, in column order.
  std::vector<Kind> kinds;
  // Why the file cannot be read so (empty when it can): the text Read raises.
  std::string refusal;

  // The kind a "Type" value names.
  static Kind KindOf(std::string_view type);
  // Calories per gram of a kind that gives energy: protein and carbohydrate 4, fat 9, alcohol 7; 0 otherwise.
  static int16_t CaloriesPerGram(Kind kind);
  // The kinds of the nutrients named (the database's columns from the sixth on, in order) by the sections of
  // recommendations (null: no Recommendations file, every nutrient other). The paths name the files in a
  // refusal. With refuse false a refusal is only kept in refusal (no energy then, every kind still read).
  static orvNutrientTypes Read(const std::vector<ZdString>& names, const orvIniReading* recommendations,
                               const char* databasePath, bool refuse = true);
};

// The nutrient rows of one age group and sex of a two-sex database, found once per respondent: a food's
// row is then one multiply away. Find gives null for what it cannot answer alone (Food ID 0, a food or
// size beyond the table, an empty finder), which TORVDatabase::GetNutrientRow answers or refuses.
class TNutrientRows {
public:
  const float* Find(int16_t foodID, int16_t size) const noexcept {
    if (foodID <= 0 || foodID > numFoods_ || size < 0 || size >= numSizes_) return nullptr;
    return base_ + static_cast<size_t>(foodID - 1) * perFood_ + static_cast<size_t>(size) * perSize_;
  }

private:
  friend class TORVDatabase;
  const float* base_ = nullptr;
  size_t perFood_ = 0;
  size_t perSize_ = 0;
  int32_t numFoods_ = 0;
  int16_t numSizes_ = 0;
};

// The foods and nutrients database of one run, loaded from the CSV file written by the database editor,
// with the percent-of-energy rows of the Recommendations INI file. Read-only once constructed. The file is
// read as one version (orvDbFile), its names and numbers by the rule of every reader of the database.
class TORVDatabase {
public:
  // Loads the database; a progress sink (may be null) shows the load and can cancel it.
  // Given a reading of the Recommendations file (made by an earlier step of the run), its percent rows come
  // from that version and recommendationsPath is not read.
  TORVDatabase(const char* databasePath, const char* recommendationsPath, orvProgressSink* progress,
               std::shared_ptr<const orvIniReading> recommendations = nullptr);
  // The same from a reading of the file made before (the one version a run reads at all its steps): what
  // the file holds now, or whether it still exists, does not matter.
  TORVDatabase(std::shared_ptr<const orvDbReading> reading, const char* recommendationsPath,
               orvProgressSink* progress, std::shared_ptr<const orvIniReading> recommendations = nullptr);
  TORVDatabase(const TORVDatabase&) = delete;
  TORVDatabase& operator=(const TORVDatabase&) = delete;
  virtual ~TORVDatabase();

  // Nutrient n per serving of a food for a respondent's age group, sex and size, in single precision;
  // 0 for a Food ID beyond the last food. A one-sex database refuses a respondent of the other sex.
  double GetNutrient(int16_t foodID, int16_t ageGroup, int16_t sex, int16_t size, int16_t nutrient) const;
  // Every nutrient per serving of a food for a respondent's age group, sex and size: GetNumNutrients()
  // values, each what GetNutrient gives for it, checked once for the whole row and refused as GetNutrient
  // refuses. The row stays valid as long as the database. A food ID of 0 or beyond the last food gives a
  // row of zeros.
  const float* GetNutrientRow(int16_t foodID, int16_t ageGroup, int16_t sex, int16_t size) const {
    // Called for every food of every respondent: a row inside the table of a two-sex database is found
    // here; everything else (refusals included) goes the checked way.
    const int16_t sexes = dimensions_.GetNumSexes();
    if (foodID > 0 && static_cast<size_t>(foodID) <= foods_.size() && sexes != 1 && ageGroup >= 0 &&
        ageGroup < dimensions_.GetNumAgeGroups() && sex >= 0 && sex < sexes && size >= 0 &&
        size < dimensions_.GetNumSizes())
      return servedValues_.data() + static_cast<size_t>(foodID - 1) * valuesPerFood_ +
             ((static_cast<size_t>(ageGroup) * static_cast<size_t>(sexes) + static_cast<size_t>(sex)) *
                  static_cast<size_t>(dimensions_.GetNumSizes()) +
              static_cast<size_t>(size)) *
                 static_cast<size_t>(dimensions_.GetNumNutrients());
    return CheckedNutrientRow(foodID, ageGroup, sex, size);
  }

  // The finder of the rows GetNutrientRow gives for this age group and sex; an empty one (which finds
  // nothing) where GetNutrientRow would take its checked way for every food.
  TNutrientRows GetNutrientRows(int16_t ageGroup, int16_t sex) const noexcept {
    TNutrientRows rows;
    const int16_t sexes = dimensions_.GetNumSexes();
    if (sexes == 1 || ageGroup < 0 || ageGroup >= dimensions_.GetNumAgeGroups() || sex < 0 || sex >= sexes)
      return rows;
    rows.numSizes_ = dimensions_.GetNumSizes();
    rows.numFoods_ = static_cast<int32_t>(foods_.size());
    rows.perFood_ = valuesPerFood_;
    rows.perSize_ = static_cast<size_t>(dimensions_.GetNumNutrients());
    rows.base_ = servedValues_.data() + (static_cast<size_t>(ageGroup) * static_cast<size_t>(sexes) +
                                         static_cast<size_t>(sex)) *
                                            static_cast<size_t>(rows.numSizes_) * rows.perSize_;
    return rows;
  }

  int16_t GetNumNutrients() const { return dimensions_.GetNumNutrients(); }
  int16_t GetNumAgeGroups() const { return dimensions_.GetNumAgeGroups(); }
  int16_t GetNumSexes() const { return dimensions_.GetNumSexes(); }
  int16_t GetNumSizes() const { return dimensions_.GetNumSizes(); }
  int32_t GetNumFoods() const { return static_cast<int32_t>(foods_.size()); }
  int16_t GetNumPercents() const { return static_cast<int16_t>(percentIndexes_.size()); }
  // The nutrient index of the energy column; 0 when the Recommendations file names none (HasEnergy false),
  // and then no percent of energy has a figure.
  int16_t GetEnergyIndex() const { return energyIndex_ < 0 ? int16_t{0} : energyIndex_; }
  bool HasEnergy() const { return energyIndex_ >= 0; }
  // The kinds of the nutrients and the energy nutrient as the run's Recommendations reading gives them.
  const orvNutrientTypes& GetNutrientTypes() const { return types_; }
  // -1 before loading; the sex code of a one-sex database, else 0.
  int16_t GetSexCode() const { return sexCode_; }
  const char* GetDatabasePath() const { return databasePath_.GetCString(); }

  // The header name of nutrient column i, also copied into name.
  const char* GetNutrientName(int32_t i, ZdString& name) const;
  // "% Energy from " and the nutrient's name, for percent row i, also copied into label.
  const char* GetPercentLabel(int32_t i, ZdString& label) const;
  int16_t GetPercentIndex(int32_t i) const;
  int16_t GetCalsPerGram(int32_t i) const;

  // Drops every food, name and percent row.
  void Free();

private:
  void LoadDatabase(const std::shared_ptr<const orvDbReading>& reading, const char* recommendationsPath,
                    orvProgressSink* progress);
  // Reads the file, from one open (or takes the reading given), and checks that it has the columns and rows of a foods database.
  std::unique_ptr<orvDbFile> OpenFile(const std::shared_ptr<const orvDbReading>& reading);
  void LoadDictionary(orvDbFile& file);
  void LoadNutrientFile(orvDbFile& file, const char* recommendationsPath, orvProgressSink* progress);
  void SetIndexes(const char* recommendationsPath);
  void SetSexCode(int16_t sexCode) { sexCode_ = sexCode; }
  const float* CheckedNutrientRow(int16_t foodID, int16_t ageGroup, int16_t sex, int16_t size) const;
  // Refuses a food whose ID is not the next one (its first row at line), naming the food missing and the file.
  [[noreturn]] void RefuseOutOfSequence(int16_t foodID, int64_t line) const;
  // Refuses an age group the database has no values for, saying what it has.
  void RequireAgeGroup(int16_t ageGroup) const;
  // The sex index a respondent's sex code reads in this database; a one-sex database refuses the other.
  int16_t StoredSex(int16_t sex) const;

  // -1 until the Recommendations file names an energy nutrient.
  int16_t energyIndex_ = -1;
  int16_t sexCode_ = -1;
  orvNutrientTypes types_;
  // The run's reading of the Recommendations file, when one was given.
  std::shared_ptr<const orvIniReading> recommendations_;
  TdbDictionary dimensions_;
  std::vector<int16_t> calsPerGram_;
  ZdString databasePath_;
  std::vector<TFoodData> foods_;  // element i holds Food ID i + 1
  // Every food's values as served (single precision), food after food in the order of TNutrients, so that
  // the rows a respondent's foods need are read from one compact block.
  std::vector<float> servedValues_;
  size_t valuesPerFood_ = 0;
  // The row of a food the database does not hold; kept by Free, as GetNumNutrients is.
  std::vector<float> zeroRow_;
  std::vector<ZdString> nutrientNames_;
  std::vector<int16_t> percentIndexes_;
  std::vector<ZdString> percentLabels_;
};

// One food that the current respondent eats, with its daily frequency and the codes the detail file reports.
class TDailyFood {
public:
  // Only the first character of frequencyText is kept ('\0' for an empty text).
  TDailyFood(int32_t variableID, int16_t foodID, int16_t sizeCode, double dailyFrequency,
             const ZdString& frequencyText, char frequencyStatus, bool proportionFlag);
  // The same with the frequency character itself.
  TDailyFood(int32_t variableID, int16_t foodID, int16_t sizeCode, double dailyFrequency, char frequencyChar,
             char frequencyStatus, bool proportionFlag)
      : foodID_(foodID),
        dailyFrequency_(dailyFrequency),
        variableID_(variableID),
        sizeCode_(sizeCode),
        frequencyChar_(frequencyChar),
        frequencyStatus_(frequencyStatus),
        proportionFlag_(proportionFlag) {}
  TDailyFood(const TDailyFood& other) = default;
  TDailyFood& operator=(const TDailyFood& other) = default;
  virtual ~TDailyFood() = default;

  // 0 means no database food: it contributes 0 to every nutrient.
  int16_t GetFoodID() const { return foodID_; }
  double GetDailyFreq() const { return dailyFrequency_; }
  void SetDailyFreq(double dailyFrequency) { dailyFrequency_ = dailyFrequency; }
  int32_t GetVariableID() const { return variableID_; }
  int16_t GetSizeCode() const { return sizeCode_; }
  char GetFreqChar() const { return frequencyChar_; }
  // 0 valid, 1 missing, 2 scanning error.
  char GetFreqStatus() const { return frequencyStatus_; }
  bool GetPropFlag() const { return proportionFlag_; }

private:
  int16_t foodID_;
  double dailyFrequency_;
  int32_t variableID_;
  int16_t sizeCode_;
  char frequencyChar_;
  char frequencyStatus_;
  bool proportionFlag_;
};

// Daily foods kept from record to record: a run hands out the same objects again instead of allocating
// new ones for every food of every record. What Take hands out stays owned by the pool.
class TDailyFoodPool {
public:
  // Starts a record: the foods handed out so far may be given out again.
  void Restart() noexcept { used_ = 0; }
  // The next kept daily food set to these values, or a new one, kept from now on.
  TDailyFood* Take(int32_t variableID, int16_t foodID, int16_t sizeCode, double dailyFrequency, char frequencyChar,
                   char frequencyStatus, bool proportionFlag) {
    if (used_ == foods_.size()) return TakeNew(variableID, foodID, sizeCode, dailyFrequency, frequencyChar,
                                               frequencyStatus, proportionFlag);
    TDailyFood* food = foods_[used_++].get();
    *food = TDailyFood(variableID, foodID, sizeCode, dailyFrequency, frequencyChar, frequencyStatus, proportionFlag);
    return food;
  }

private:
  TDailyFood* TakeNew(int32_t variableID, int16_t foodID, int16_t sizeCode, double dailyFrequency,
                      char frequencyChar, char frequencyStatus, bool proportionFlag);

  std::vector<std::unique_ptr<TDailyFood>> foods_;
  size_t used_ = 0;
};

// Orders daily foods by Food ID: 1 when a's is greater, -1 when smaller, else 0.
int orvCompareDailyFoodID(const TDailyFood* a, const TDailyFood* b);
// The same for the library's sorted arrays, whose elements are TDailyFood pointers.
int orvCompareDailyFoodID(const void* a, const void* b);
