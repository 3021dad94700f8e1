// Questions that share one frequency among several foods by marks in the record: food list questions
// ([Food List Question<n>], TFoodList with one TListMember per choice) and open food lists
// ([Open Food List<n>], one TOpenFood per mark column).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ZdString.h"
#include "orvFreqAnswer.h"
#include "orvProportion.h"

class ZdIniFile;
class ZdIniSection;
class TFoodType;
class TSizeFormat;

// One choice of a food list: its mark column, its own database foods and proportions, its serving size.
class TListMember {
public:
  TListMember();
  TListMember(const TListMember&) = delete;
  TListMember& operator=(const TListMember&) = delete;
  virtual ~TListMember();

  // Reads choice position + 1 of the list's section; the list's start column plus the position is its
  // mark column. numFoodTypes is the count of food type questions that [Questionnaire] announces.
  void LoadListMember(const ZdIniSection& section, TPropInfo* propInfo, int16_t startColumn, int16_t position,
                      const std::vector<std::unique_ptr<TFoodType>>& foodTypes, int16_t numFoodTypes,
                      const std::vector<std::unique_ptr<TSizeFormat>>& sizeFormats, bool shared);

  int16_t GetNumFoods() const;
  // Appends the member's (food ID, ratio) pairs for this record to ratios; with a shared proportion only
  // the pairs appended here are scaled by it.
  void GetRatios(const TDataLine& line, std::vector<TFoodRatio>& ratios, char* propDefault);
  // The database serving-size code; the list's "dBase Size" without a size column or for a missing or
  // erroneous answer.
  int16_t GetSize(const TDataLine& line) const;
  bool IsEaten(const TDataLine& line) const;
  bool IsDefault() const { return isDefault_; }

  int16_t GetEatenColumn() const { return eatenColumn_; }
  int16_t GetDefaultSize() const { return defaultSize_; }
  int16_t GetSizeColumn() const { return sizeColumn_; }
  const TSizeFormat* GetSizeFormat() const { return sizeFormat_; }
  const TFoodBanks* GetFoodBanks() const { return foodBanks_.get(); }
  const TFoodBanks* GetAddFoodBanks() const { return addFoodBanks_.get(); }

private:
  int16_t eatenColumn_ = -1;
  bool isDefault_ = false;
  int16_t defaultSize_ = 0;
  int16_t sizeColumn_ = -1;
  // Only for a shared proportion: the member's own foods, while foodBanks_ holds the proportion.
  std::unique_ptr<TFoodBanks> addFoodBanks_;
  std::unique_ptr<TFoodBanks> foodBanks_;
  const TSizeFormat* sizeFormat_ = nullptr;
  // The shared proportion's one ratio, kept between records so that no record allocates.
  std::vector<TFoodRatio> mainRatios_;
};

class TFoodList : public TFreqAnswer {
public:
  TFoodList();
  TFoodList(const TFoodList&) = delete;
  TFoodList& operator=(const TFoodList&) = delete;
  virtual ~TFoodList();

  // Reads the list's section (its number comes from the section's name) and every member.
  void LoadIni(ZdIniFile* qdd, const ZdIniSection* section, TPropInfo* propInfo,
               const std::vector<std::unique_ptr<TFoodType>>& foodTypes, int16_t numFoodTypes,
               const std::vector<std::unique_ptr<TSizeFormat>>& sizeFormats);

  // Appends, for this record, the ratios of the chosen members, each member getting an equal part of the
  // list's frequency, and per ratio its member's size code and size column. The chosen members are those
  // marked eaten, or the default members when none is marked.
  void GetInfo(const TDataLine& line, std::vector<TFoodRatio>& ratios, std::vector<int16_t>& sizes,
               std::vector<int16_t>& sizeColumns, char* propDefault);

  const ZdString& GetDescription() const { return description_; }
  int32_t GetListNumber() const { return listNumber_; }
  int32_t GetNumMembers() const { return static_cast<int32_t>(members_.size()); }
  const TListMember& GetMember(int32_t i) const;

private:
  ZdString description_;
  int32_t listNumber_ = 0;
  std::vector<std::unique_ptr<TListMember>> members_;
};

// One mark column of an open food list: a marked column counts its food with the list's fixed weekly
// frequency and serving size.
class TOpenFood {
public:
  TOpenFood() = default;
  virtual ~TOpenFood() = default;

  // Reads entry position (0-based) of the list's section, whose first mark column is startColumn.
  void LoadFood(const ZdIniSection& section, int16_t startColumn, int16_t position);

  int16_t GetMarkColumn() const { return markColumn_; }
  int16_t GetFoodID() const { return foodID_; }
  int32_t GetListNumber() const { return listNumber_; }
  int16_t GetSizeCode() const { return sizeCode_; }
  double GetDailyFreq() const { return dailyFrequency_; }
  void GetQuestText(ZdString& text) const { text = description_; }
  const ZdString& GetDescription() const { return description_; }

private:
  int16_t markColumn_ = 0;
  int16_t foodID_ = 0;
  int32_t listNumber_ = 0;
  ZdString description_;
  int16_t sizeCode_ = 0;
  double dailyFrequency_ = 0;
};
