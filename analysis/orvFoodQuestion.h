// A food frequency question of the data dictionary ([Food Question<n>], TFoodQuest): how often the respondent
// ate a food item, the usual serving size, and the database foods the item stands for with their shares.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ZdString.h"
#include "orvDataLine.h"
#include "orvFormats.h"
#include "orvFreqAnswer.h"
#include "orvProportion.h"

class ZdIniFile;
class ZdIniSection;
class TFoodType;

class TFoodQuest : public TFreqAnswer {
public:
  TFoodQuest();
  TFoodQuest(const TFoodQuest&) = delete;
  TFoodQuest& operator=(const TFoodQuest&) = delete;
  virtual ~TFoodQuest();

  // Reads [Food Question<n>]; a question sharing another's frequency reads that question's frequency keys.
  // numFoodTypes is the count of food type questions that [Questionnaire] announces.
  void LoadIni(ZdIniFile* qdd, int32_t questionNumber, TPropInfo* propInfo,
               const std::vector<std::unique_ptr<TFoodType>>& foodTypes, int16_t numFoodTypes,
               const std::vector<std::unique_ptr<TSizeFormat>>& sizeFormats);

  // The database serving-size code answered; *status is 0, or -2 / -3 when the size column holds the
  // missing / error code and the default stood in.
  int16_t GetSize(const TDataLine& line, int16_t defaultSize, int16_t* status) const {
    // A size answered with a code that the format knows is the usual case; everything else (no size
    // column, the missing and error codes, refusals) goes the checked way.
    int16_t code;
    if (sizeColumn_ > 0 && sizeFormat_ && line.TryRespIndex(sizeColumn_, code)) {
      const int16_t size = sizeFormat_->FindSize(code);
      if (size >= 0) {
        if (status) *status = 0;
        return size;
      }
    }
    return CheckedSize(line, defaultSize, status);
  }
  // Appends this record's (food ID, ratio) pairs of the question; *propDefault reports whether a default
  // proportion code stood in for an answer.
  void GetRatios(const TDataLine& line, std::vector<TFoodRatio>& ratios, char* propDefault);

  void GetQuestionText(ZdString& text) const { text = description_; }
  const ZdString& GetDescription() const { return description_; }
  void SetSizeFormat(const TSizeFormat* sizeFormat) { sizeFormat_ = sizeFormat; }

  int32_t GetQuestionNumber() const { return questionNumber_; }
  int32_t GetFoodQuestionID() const { return foodQuestionID_; }
  int16_t GetSizeColumn() const { return sizeColumn_; }
  const TSizeFormat* GetSizeFormat() const { return sizeFormat_; }
  const TFoodBanks* GetFoodBanks() const { return foodBanks_.get(); }
  const TFoodBanks* GetAddFoodBanks() const { return addFoodBanks_.get(); }

private:
  // The full form of GetSize, which names this question's read in an error.
  int16_t CheckedSize(const TDataLine& line, int16_t defaultSize, int16_t* status) const;
  void Init();

  ZdString description_;
  int32_t questionNumber_ = 0;
  int32_t foodQuestionID_ = -1;
  int16_t sizeColumn_ = -1;
  std::unique_ptr<TFoodBanks> foodBanks_;
  // Only with a shared proportion: the question's own foods, while foodBanks_ holds the proportion.
  std::unique_ptr<TFoodBanks> addFoodBanks_;
  const TSizeFormat* sizeFormat_ = nullptr;
  // The shared proportion's one ratio, kept between records so that no record allocates.
  std::vector<TFoodRatio> mainRatios_;
};
