#include "orvFoodGroup.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "ZdArray.h"
#include "ZdFormatRange.h"
#include "ZdIniFile.h"
#include "orvDatabase.h"
#include "orvFormats.h"
#include "orvIniReading.h"
#include "orvUtil.h"

namespace {

const char kGroupClass[] = "TFoodGroup";

bool FoodIDBelow(const TDailyFood* food, int16_t foodID) { return food->GetFoodID() < foodID; }

}  // namespace

bool IsAddOtherOption(const char* option) {
  // "Add Other", "add other" and "ADD  OTHER" all mean the same option.
  std::string text;
  for (const char* c = option ? option : ""; *c; ++c)
    if (static_cast<unsigned char>(*c) > ' ')
      text += ZdAsciiUpper(*c);
  return text == "ADDOTHER";
}

TFoodGroup::TFoodGroup(int16_t numFoodQuestions, int16_t numFoodLists, int16_t numOpenFoodLists)
    : numFoodQuestions_(numFoodQuestions), numFoodLists_(numFoodLists), numOpenFoodLists_(numOpenFoodLists) {}

void TFoodGroup::LoadIni(const ZdIniSection* section, int16_t groupNumber, int16_t& otherFoodGroups) {
  orvTracedSection("LoadIni", kGroupClass, section ? section->GetName() : "", [&] {
    if (!section)
      ZdGenerateException("Invalid call to LoadIni", kGroupClass);
    ZdString description(section->GetString("Description", ""));
    const bool adjust = section->GetBool("Adjust", false);
    const int16_t summaryColumn = GetQddShort(*section, "Start Column", 0);
    const int16_t frequencyFormat = GetQddShort(*section, "Frequency Format", -1);
    const bool scaleUp = !IsAddOtherOption(section->GetString("Up Adjust Option", ""));
    const int16_t otherFoodID = GetQddShort(*section, "Other Food Id", 0);

    std::vector<int16_t> members;
    const int16_t numLists = GetQddShort(*section, "Number of Lists", 0);
    ZdFormatLine line;
    for (int32_t i = 1; i <= numLists; ++i) {
      const std::string key = "List" + std::to_string(i);
      orvRequireQddKey(*section, key.c_str(), "Number of Lists", numLists);
      ZdString text(section->GetString(key.c_str(), ""));
      text.Deblank();
      line.SetValue(text.GetCString(), 'S');
      if (line.GetNumRanges() < 1)
        ThrowINIException("Error in Food Group Section of the QDD file.", kGroupClass);
      const std::vector<int16_t> listed = line.GetShortMembers();
      members.insert(members.end(), listed.begin(), listed.end());
    }
    std::sort(members.begin(), members.end());

    description_ = std::move(description);
    adjust_ = adjust;
    summaryColumn_ = summaryColumn;
    frequencyFormat_ = frequencyFormat;
    scaleUp_ = scaleUp;
    otherFoodID_ = otherFoodID;
    groupNumber_ = groupNumber;
    memberIDs_ = std::move(members);
    memberFoods_.clear();
    memberFoods_.reserve(memberIDs_.size());
    otherFoodVariableID_ = 0;
    if (AddsOtherFood()) {
      ++otherFoodGroups;
      otherFoodVariableID_ =
          int32_t{numFoodQuestions_} + numFoodLists_ + numOpenFoodLists_ + otherFoodGroups;
    }
    Reset();
  });
}

void TFoodGroup::GetDescription(ZdString& text) const {
  try {
    text = description_;
  } catch (...) {
    // The caller's text stays as it was.
  }
}

int16_t TFoodGroup::GetMemberId(int32_t i) const {
  return orvTraced("GetMemberId", kGroupClass, [&] {
    if (i < 0 || i >= GetNumMembers())
      ThrowQuestException("Error in call to GetMemberId", kGroupClass);
    return memberIDs_[static_cast<size_t>(i)];
  });
}

bool TFoodGroup::IsMember(int16_t foodID) const {
  return std::binary_search(memberIDs_.begin(), memberIDs_.end(), foodID);
}

void TFoodGroup::Reset() {
  membersFrequency_ = 0;
  summaryFrequency_ = 0;
  adjustmentFlag_ = 0;
  memberFoods_.clear();
}

void TFoodGroup::SetAdjustFreq(double summaryFrequency) {
  orvTraced("SetAdjustFreq", kGroupClass, [&] {
    if (!adjust_)
      ThrowQuestException("Invalid call to SetAdjustFreq - this is not an adjust group.", kGroupClass);
    summaryFrequency_ = summaryFrequency;
  });
}

bool TFoodGroup::AddIfMember(TDailyFood* food) {
  return ZdTracedStd("AddIfMember()", kGroupClass, [&] {
    if (!food || !IsMember(food->GetFoodID()))
      return false;
    AddMember(food);
    return true;
  });
}

void TFoodGroup::InsertMember(TDailyFood* food) {
  // Before the foods of equal ID already held, so the first of them is the latest.
  const auto at = std::lower_bound(memberFoods_.begin(), memberFoods_.end(), food->GetFoodID(), FoodIDBelow);
  memberFoods_.insert(at, food);
}

TDailyFood* TFoodGroup::FindMemberFood(int16_t foodID) const {
  const auto at = std::lower_bound(memberFoods_.begin(), memberFoods_.end(), foodID, FoodIDBelow);
  return at != memberFoods_.end() && (*at)->GetFoodID() == foodID ? *at : nullptr;
}

// With s the members' frequency and r the summary frequency: s above 1.2 r is too high, s below 0.8 r too
// low; the bounds themselves are within tolerance. Too high, or too low in a scaling group, scales every
// member by r / s (nothing when either is 0). Too low in an other-food group adds r - s to the other food.
void TFoodGroup::Adjust(ZdArray* dailyFoods, TDailyFoodPool* pool) {
  orvTraced("Adjust", kGroupClass, [&] {
    if (AddsOtherFood() && (!dailyFoods || dailyFoods->GetElementSize() != static_cast<int16_t>(sizeof(TDailyFood*))))
      ThrowQuestException("Error in call to Adjust", kGroupClass);
    if (!adjust_)
      return;
    const double s = membersFrequency_;
    const double r = summaryFrequency_;
    const bool tooHigh = !(1.2 * r >= s);
    const bool tooLow = !tooHigh && s < 0.8 * r;
    if (!tooHigh && !tooLow)
      return;
    if (tooLow && !scaleUp_) {
      AddOtherFood(dailyFoods, pool, r - s);
      adjustmentFlag_ = 2;
    } else if (r > 0 && s > 0) {
      const double factor = r / s;
      double total = 0;
      for (TDailyFood* food : memberFoods_) {
        food->SetDailyFreq(food->GetDailyFreq() * factor);
        total += food->GetDailyFreq();
      }
      adjustmentFlag_ = s > total ? 1 : (s < total ? 2 : 0);
    }
    RecalcGroupFreq();
  });
}

void TFoodGroup::AddOtherFood(ZdArray* dailyFoods, TDailyFoodPool* pool, double shortfall) {
  // Already eaten: that food takes the shortfall, and no second daily food of it is made.
  if (TDailyFood* eaten = FindMemberFood(otherFoodID_)) {
    eaten->SetDailyFreq(eaten->GetDailyFreq() + shortfall);
    return;
  }
  if (otherFoodID_ <= 0)
    return;
  // Other foods take serving size 1, which a one-size database does not have; a food beyond the last one
  // contributes nothing and is valued without a size.
  if (databaseSizes_ >= 0 && databaseSizes_ < 2 && otherFoodID_ <= databaseFoods_) {
    char message[400];
    std::snprintf(message, sizeof message,
                  "Food Group %d (%s) adds its other food, Food ID %d, in serving size 1, but the foods database "
                  "has only %d serving size(s).",
                  static_cast<int>(groupNumber_), description_.GetCString(), static_cast<int>(otherFoodID_),
                  static_cast<int>(databaseSizes_));
    ThrowQuestException(message, kGroupClass);
  }
  if (pool) {
    TDailyFood* added = pool->Take(otherFoodVariableID_, otherFoodID_, int16_t{1}, shortfall, '\0', char{0}, false);
    dailyFoods->AddElement(&added, -1);
    AddIfMember(added);
    return;
  }
  auto food = std::make_unique<TDailyFood>(otherFoodVariableID_, otherFoodID_, int16_t{1}, shortfall, '\0', char{0},
                                           false);
  TDailyFood* added = food.get();
  dailyFoods->AddElement(&added, -1);
  food.release();
  AddIfMember(added);
}

void TFoodGroup::RecalcGroupFreq() {
  double total = 0;
  for (const TDailyFood* food : memberFoods_)
    total += food->GetDailyFreq();
  membersFrequency_ = total;
}
