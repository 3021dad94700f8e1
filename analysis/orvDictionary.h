// The data dictionary in memory (TDictionary): everything the analysis builds from one QDD file, and the
// per-record driver that turns a respondent's answers into daily foods, supplement estimates and exclusion.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ZdFileName.h"
#include "ZdString.h"
#include "orvAgeSex.h"
#include "orvDataLine.h"
#include "orvProportion.h"

class ZdArray;
class ZdIniFile;
class ZdIniSection;
class TDailyFoodPool;
class TExclusions;
class TFoodFreqFormats;
class TFoodGroup;
class TFoodList;
class TFoodQuest;
class TFreqAnswer;
class TFoodType;
class TOpenFood;
class TOptions;
class TOtherQuestion;
class TSizeFormat;
class TSupplements;
struct orvIniReading;

class TDictionary {
 public:
  // Loads the whole dictionary; foodsDatabase may be empty (a dictionary read only for its texts). The QDD
  // file must exist: it is opened read-only and never created.
  TDictionary(const ZdFileName& qdd, const char* foodsDatabase);
  // The same from a reading of the QDD file made before (orvIniReading::ReadDictionary): the version it
  // holds, whatever the file holds now.
  TDictionary(const std::shared_ptr<const orvIniReading>& qdd, const char* foodsDatabase);
  // What a dictionary was read from: its QDD file's sections as they were read, the file's path, and its foods
  // database.
  struct TSource {
    std::shared_ptr<const ZdIniFile> qdd;
    ZdFileName foodsDatabase;
    std::string path;
  };
  // The same dictionary again, loaded from what another one was read from (its GetSource): no file is read,
  // so it is that dictionary whatever has become of the file since. Loading only reads the source, so
  // several dictionaries may be loaded from one at once.
  explicit TDictionary(const TSource& source);
  TDictionary(const TDictionary&) = delete;
  TDictionary& operator=(const TDictionary&) = delete;
  virtual ~TDictionary();

  // The foods database of the run, once it is loaded: food groups check that an other food they add can
  // be valued.
  void SetDatabaseShape(int32_t numFoods, int16_t numSizes);

  // Per record, in this order.
  void Reset();
  // Appends the record's daily foods (TDailyFood*, owned by the caller's array).
  void GetDailyFoods(const TDataLine& record, ZdArray* dailyFoods);
  // The same with daily foods taken from pool, which keeps them: the array's elements are the pool's, valid
  // until the pool is used again, and never deleted by the array's holder. The pool grows to the largest
  // record, so a run of records allocates no daily food after its first records.
  void GetDailyFoods(const TDataLine& record, ZdArray* dailyFoods, TDailyFoodPool& pool);
  // Fills estimates (a ZdArray of doubles) with one value per single supplement.
  void CalcSupplements(const TDataLine& record, ZdArray* estimates);
  bool ExcludeRecord(const TDataLine& record);

  // Accessors; indexes are 0-based.
  const char* GetDatabaseName();
  const TLineFormat& GetLineFormat() const;
  void GetID(const TDataLine& record, ZdString& out) const;
  void GetAgeText(ZdString& out, const TDataLine& record) const;
  int16_t GetAgeGroup(const TDataLine& record) const;
  int16_t GetSex(const TDataLine& record) const;
  // What this dictionary was read from (no sections when it is not loaded).
  TSource GetSource() const;
  bool IsAsked(const char* description);
  // The record columns first to last of the question with that description, when it is asked and they lie
  // within a record's reach: the columns GetVarText reads ("Unknown" when there are none). False, and first
  // and last left as they are, otherwise.
  bool GetVarColumns(const char* description, int16_t& first, int16_t& last);
  void GetVarText(ZdString& out, const TDataLine& record, const char* description);

  int16_t GetNumMissingFreqs() const;
  int16_t GetNumMissingSizes() const;
  int16_t GetNumScanningErrs() const;
  int16_t GetNumScanningErrsSizes() const;

  int16_t GetNumFoodGroups() const { return static_cast<int16_t>(foodGroups_.size()); }
  void GetGroupName(int16_t i, ZdString& out) const;
  double GetGroupFreq(int16_t i) const;
  int16_t GetGroupFlag(int16_t i) const;
  bool GetGroupAdjFlag(int16_t i) const;
  int16_t GetGroupAdjOption(int16_t i) const;

  int16_t GetNumOtherQuests() const { return static_cast<int16_t>(otherQuestions_.size()); }
  bool IsOtherOutput(int16_t i) const;
  void GetOtherDescription(ZdString& out, int16_t i) const;
  void GetOtherResponse(ZdString& out, int16_t i, const TDataLine& record) const;

  int16_t GetNumSuppEstimates() const;
  void GetSingleSuppName(int16_t i, ZdString& out) const;

  void GetFoodQuestText(ZdString& out, int16_t i) const;
  void GetListText(ZdString& out, int16_t i) const;
  // Entries of later open food lists stand in front of those of earlier ones.
  void GetOpenText(ZdString& out, int16_t i) const;
  void GetGroupText(ZdString& out, int16_t i) const;

  // The proportion of season format k (1-based); a question without a season format (k <= 0) gets 1.
  double GetSeasonProp(int16_t seasonFormat) const {
    // The editor writes season format 0 for a question asked all year round: nothing scales it.
    if (seasonFormat <= 0) return 1.0;
    if (seasonFormat <= numSeasonFormats_ && static_cast<size_t>(seasonFormat) <= seasonProps_.size())
      return seasonProps_[static_cast<size_t>(seasonFormat - 1)];
    return CheckedSeasonProp(seasonFormat);
  }

  bool IsLoaded() const { return loaded_; }
  bool GetCheckFreqMissing() const { return checkFrequencyMissing_; }
  int16_t GetDefaultSizeCode() const { return defaultSizeCode_; }
  int16_t GetIDFirstColumn() const { return idFirstColumn_; }
  int16_t GetIDLastColumn() const { return idLastColumn_; }
  int16_t GetNumFoodQuests() const { return numFoodQuests_; }
  int16_t GetNumFoodLists() const { return numFoodLists_; }
  int16_t GetNumOpenFoodLists() const { return numOpenFoodLists_; }
  int16_t GetNumOpenFoods() const { return static_cast<int16_t>(openFoods_.size()); }
  int16_t GetNumSeasonFormats() const { return numSeasonFormats_; }
  // The frequency status of the most recently counted coded frequency: 0 valid, 1 missing, 2 error.
  uint8_t GetFreqStatus() const { return freqStatus_; }
  const TExclusions* GetExclusions() const { return exclusions_.get(); }
  const TFoodGroup& GetFoodGroup(int16_t i) const;
  // Other question i: the list supplements first, then the [Other Question<n>] sections.
  const TOtherQuestion& GetOtherQuestion(int16_t i) const;

 private:
  // GetSeasonProp's full form, for a format the dictionary does not have.
  double CheckedSeasonProp(int16_t seasonFormat) const;
  void Init();
  // Runs a per-record step whose failure leaves the dictionary unusable: its parts are released before
  // the exception goes on with the step's call-path line.
  template <class F>
  auto Releasing(const char* label, F&& body) -> decltype(body());
  // Releases every part; a second call does nothing. The dictionary then reads as not loaded.
  void Free() noexcept;
  void LoadDictionary(const std::shared_ptr<const orvIniReading>& qdd, const char* foodsDatabase);
  // Every part of the dictionary from qdd_, whose foods database is set.
  void LoadSections();
  void LoadEverySection();
  // The first section of the QDD text whose Description is the one given (case aside), or null.
  const ZdIniSection* FindDescribed(const char* description);
  void LoadQuestionnaireSection();
  void LoadRespondentIDSection();
  void LoadSeasonProps();
  void LoadFrequencyFormats();
  void LoadFoodTypes();
  void LoadSizeFormats();
  void LoadSex();
  void LoadFoodGroups();
  // Fills the groups of each food ID from the loaded groups' members.
  void IndexFoodGroups();
  void LoadFoodLists();
  void LoadFoodQuests();
  void LoadOpenFoods();
  void LoadOtherQuestions();
  // Sets the respondent ID columns, refusing a first column of 0 or less.
  void SetIDColumns(int32_t start, int32_t length);

  void FromFoodQuests(const TDataLine& record, ZdArray* dailyFoods);
  void FromOpenFoods(const TDataLine& record, ZdArray* dailyFoods);
  void FromFoodLists(const TDataLine& record, ZdArray* dailyFoods);
  // The daily frequency of a food question's (fromQuestion) or a food list's answer in this record. A
  // question reads its code by its own read, which names it in a failure's call path, and gives a failure
  // its frequency column; a list's code is read from the record as it stands.
  template <bool fromQuestion>
  double GetFreq(const TFreqAnswer& answer, const TDataLine& record, double seasonProp);
  // A number-and-unit frequency: times x the daily frequency of the unit's code in the format.
  double GetNumberAndUnitFreq(int16_t format, int16_t times, int16_t unit, int16_t column, bool neverOrNo);
  // Appends a daily food (new, or the next of the pool in use) and offers it to every food group.
  void AddDailyFood(ZdArray* dailyFoods, int32_t variableID, int16_t foodID, int16_t sizeCode, double frequency,
                    char frequencyChar, char frequencyStatus, bool proportionFlag);
  void RequireLoaded() const;
  void RequireGroup(int16_t i) const;

  std::unique_ptr<ZdIniFile> qdd_;
  // The QDD file's sections as read, before loading asked anything of them (asking for a missing section
  // adds it): what dictionaries made from this one load from. Never changed once read.
  std::shared_ptr<const ZdIniFile> fileAsRead_;
  // The QDD file's path, which refusals name.
  std::string path_;
  TLineFormat lineFormat_;
  TSex sex_;
  uint8_t freqStatus_ = 0;
  std::unique_ptr<TAgeParams> ageParams_;
  int16_t defaultSizeCode_ = 1;
  int16_t idFirstColumn_ = 0;
  int16_t idLastColumn_ = 0;
  bool loaded_ = false;
  int16_t numFoodTypes_ = 0;
  int16_t numFoodGroups_ = 0;
  int16_t numFoodLists_ = 0;
  int16_t numFoodQuests_ = 0;
  int16_t numFrequencyFormats_ = 0;
  int16_t numOpenFoodLists_ = 0;
  int16_t numSeasonFormats_ = 0;
  int16_t numSizeFormats_ = 0;
  char propFlag_ = 0;
  bool checkFrequencyMissing_ = false;
  ZdFileName databaseName_;
  std::vector<std::unique_ptr<TFoodType>> foodTypes_;
  std::vector<std::unique_ptr<TFoodGroup>> foodGroups_;
  // The groups of each food ID, built at load so that a daily food goes straight to its groups: the groups
  // of food ID groupFoodBase_ + i are groupsOfFood_[groupFoodStarts_[i]] up to groupFoodStarts_[i + 1].
  int32_t groupFoodBase_ = 0;
  std::vector<uint32_t> groupFoodStarts_;
  std::vector<uint16_t> groupsOfFood_;
  std::vector<std::unique_ptr<TFoodList>> foodLists_;
  std::vector<std::unique_ptr<TFoodQuest>> foodQuests_;
  std::unique_ptr<TFoodFreqFormats> freqFormats_;
  std::vector<std::unique_ptr<TOpenFood>> openFoods_;
  std::unique_ptr<TOptions> options_;
  std::vector<std::unique_ptr<TOtherQuestion>> otherQuestions_;
  std::unique_ptr<TPropInfo> propInfo_;
  std::vector<double> seasonProps_;
  std::vector<std::unique_ptr<TSizeFormat>> sizeFormats_;
  std::unique_ptr<TSupplements> supplements_;
  std::unique_ptr<TExclusions> exclusions_;

  // Work space of one question, kept from record to record so that no record allocates for it.
  std::vector<TFoodRatio> ratios_;
  // The pool of the GetDailyFoods under way (none: every daily food is new).
  TDailyFoodPool* dailyFoodPool_ = nullptr;
  std::vector<int16_t> listSizes_;
  std::vector<int16_t> listSizeColumns_;
};
