// Food groups of the data dictionary (TFoodGroup): sets of database foods whose summed daily frequency the
// results report per respondent, optionally checked against a summary question and adjusted to it.
#pragma once

#include <cstdint>
#include <vector>

#include "ZdString.h"
#include "orvDatabase.h"

class ZdArray;
class ZdIniSection;

// Whether a food group's "Up Adjust Option" gives the shortfall to the group's other food: "Add Other" in any
// case and with any blanks. Anything else, a missing option included, scales the members up.
bool IsAddOtherOption(const char* option);

class TFoodGroup {
public:
  // The dictionary's numbers of food questions, food lists and open food lists: other foods are numbered
  // after every question's variable ID.
  TFoodGroup(int16_t numFoodQuestions, int16_t numFoodLists, int16_t numOpenFoodLists);
  TFoodGroup(const TFoodGroup&) = delete;
  TFoodGroup& operator=(const TFoodGroup&) = delete;
  virtual ~TFoodGroup() = default;

  // Reads [Food Group<n>] as group groupNumber. otherFoodGroups counts the groups loaded before this one
  // that adjust by adding an other food; a group that does so counts itself in and keeps the variable ID
  // food questions + food lists + open food lists + its count for its other food in every record, the
  // number the dictionary dump gives it.
  void LoadIni(const ZdIniSection* section, int16_t groupNumber, int16_t& otherFoodGroups);

  // The foods database of the run: with a single serving size, an other food the group adds (size code 1)
  // could not be valued, and Adjust stops with the group's name. Until it is set nothing is checked (the
  // dictionary also loads without a database).
  void SetDatabaseShape(int32_t numFoods, int16_t numSizes) {
    databaseFoods_ = numFoods;
    databaseSizes_ = numSizes;
  }

  bool IsAdjust() const { return adjust_; }
  // The description; a failure leaves text unchanged.
  void GetDescription(ZdString& text) const;
  const ZdString& GetDescription() const { return description_; }
  int32_t GetNumMembers() const { return static_cast<int32_t>(memberIDs_.size()); }
  // Member food ID i in ascending order (duplicates kept).
  int16_t GetMemberId(int32_t i) const;
  bool IsMember(int16_t foodID) const;

  // Starts a record: no member foods, both frequencies and the flag 0.
  void Reset();
  void SetAdjustFreq(double summaryFrequency);
  // Records the daily food when its food ID is a member and adds its frequency to the group's.
  bool AddIfMember(TDailyFood* food);
  // The same for a daily food already known to be a member (the dictionary keeps each food's groups).
  void AddMember(TDailyFood* food) {
    // Foods mostly arrive in ascending food ID: such a food goes to the end without a search.
    if (memberFoods_.empty() || memberFoods_.back()->GetFoodID() < food->GetFoodID())
      memberFoods_.push_back(food);
    else
      InsertMember(food);
    membersFrequency_ += food->GetDailyFreq();
  }
  // Compares the members' frequency with the summary frequency and corrects the members (see the .cpp);
  // dailyFoods, the record's ZdArray of TDailyFood*, receives an other food the group adds: taken from
  // pool when one is given (the pool keeps it), else new and owned by the array's holder.
  void Adjust(ZdArray* dailyFoods, TDailyFoodPool* pool = nullptr);
  // Members' frequency = the sum of the member daily foods' frequencies.
  void RecalcGroupFreq();

  double GetGroupFreq() const { return membersFrequency_; }
  double GetAdjustFreq() const { return summaryFrequency_; }
  // 0 none, 1 members scaled down, 2 frequency raised (members scaled up or other food added).
  int16_t GetAdjustFlag() const { return adjustmentFlag_; }
  // True: a shortfall scales the members up; false ("Up Adjust Option" ADDOTHER): it goes to the other food.
  bool IsScaleUp() const { return scaleUp_; }
  bool AddsOtherFood() const { return adjust_ && !scaleUp_; }
  int16_t GetSummaryColumn() const { return summaryColumn_; }
  int16_t GetFreqFormat() const { return frequencyFormat_; }
  int16_t GetGroupNumber() const { return groupNumber_; }
  int16_t GetOtherFoodID() const { return otherFoodID_; }
  // The variable ID of the group's other food; 0 for a group that adds none.
  int32_t GetOtherFoodVariableID() const { return otherFoodVariableID_; }
  int32_t GetNumMemberFoods() const { return static_cast<int32_t>(memberFoods_.size()); }
  const TDailyFood* GetMemberFood(int32_t i) const { return memberFoods_.at(static_cast<size_t>(i)); }

private:
  // Puts a member daily food before the held foods of its ID and after those of lower IDs.
  void InsertMember(TDailyFood* food);
  // The member daily food with that food ID (the first of equal IDs), or null.
  TDailyFood* FindMemberFood(int16_t foodID) const;
  void AddOtherFood(ZdArray* dailyFoods, TDailyFoodPool* pool, double shortfall);

  bool adjust_ = false;
  int16_t adjustmentFlag_ = 0;
  bool scaleUp_ = true;
  int16_t frequencyFormat_ = -1;
  double membersFrequency_ = 0;
  int16_t groupNumber_ = 0;
  int16_t otherFoodID_ = 0;
  int16_t summaryColumn_ = 0;
  double summaryFrequency_ = 0;
  ZdString description_;
  int16_t numFoodQuestions_;
  int16_t numFoodLists_;
  int16_t numOpenFoodLists_;
  int32_t otherFoodVariableID_ = 0;
  int32_t databaseFoods_ = -1;
  int16_t databaseSizes_ = -1;
  std::vector<int16_t> memberIDs_;          // ascending
  std::vector<TDailyFood*> memberFoods_;    // by food ID; the record's list owns the foods
};
