// A food type question: proportion questions that several food questions or food-list members ask in
// common ([Food Type Question<n>]): the algorithm text, the record columns and their default codes.
#pragma once

#include <cstdint>
#include <vector>

#include "ZdString.h"

class ZdIniFile;

class TFoodType {
public:
  TFoodType() = default;
  virtual ~TFoodType() = default;

  // Reads [Food Type Question<n>].
  void LoadFoodTypeQuest(ZdIniFile* qdd, int16_t n);

  int16_t GetNumPropQuestions() const { return static_cast<int16_t>(propCols_.size()); }
  // 1-based record column of proportion question i (0-based).
  int16_t GetPropCol(int16_t i) const;
  int16_t GetPropDefault(int16_t i) const;
  // The "Prop Algorithm" text; the questions choose their calculator from it.
  const ZdString& GetPropFormat() const { return algorithm_; }
  const ZdString& GetDescription() const { return description_; }

private:
  ZdString description_;
  ZdString algorithm_;
  std::vector<int16_t> propCols_;
  std::vector<int16_t> defaultCodes_;
};
