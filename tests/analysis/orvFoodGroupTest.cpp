// Food groups: member lists, summing the record's member foods, and adjusting them to the summary answer.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "QddTestFile.h"
#include "ZdArray.h"
#include "ZdRaised.h"
#include "orvDatabase.h"
#include "orvFoodGroup.h"
#include "orvUtil.h"

namespace {

// 3 food questions, 2 food lists, 1 open food list: other foods are numbered from 7.
constexpr int16_t kQuestions = 3;
constexpr int16_t kLists = 2;
constexpr int16_t kOpenLists = 1;

// The record's daily foods as the dictionary keeps them: a ZdArray of TDailyFood* owning the foods.
class DailyFoods {
public:
  // Each element holds one TDailyFood pointer, so the element size is the pointer's size.
  DailyFoods() : array_(static_cast<int16_t>(sizeof(TDailyFood*))) {}
  // The array stores only pointers, so every food is deleted here; a food the group added to the
  // array is deleted with the rest.
  ~DailyFoods() {
    for (int32_t i = 0; i < array_.GetNumElements(); ++i)
      delete At(i);
  }
  TDailyFood* Add(int16_t foodID, double frequency, int32_t variableID = 1) {
    auto* food = new TDailyFood(variableID, foodID, 2, frequency, ZdString("1"), 0, false);
    // The address of the pointer is passed, so the array copies the pointer value and the food
    // stays owned by this wrapper.
    array_.AddElement(&food, -1);
    return food;
  }
  // Copies element i's pointer out of the array; no ownership moves.
  TDailyFood* At(int32_t i) const {
    TDailyFood* food = nullptr;
    array_.GetElement(&food, i);
    return food;
  }
  int32_t Count() const { return array_.GetNumElements(); }
  ZdArray* get() { return &array_; }

private:
  ZdArray array_;
};

// Holds the groups of one test in dictionary order, so that Group(i) is [Food Group<i+1>].
class FoodGroupTest : public ::testing::Test {
protected:
  // Loads every [Food Group<n>] of the text, in order, as the dictionary does.
  void Load(const std::string& text, int n) {
    // Kept as a member so the QDD outlives every LoadIni that read its sections.
    qdd_ = std::make_unique<QddFile>(text);
    // One counter is shared by reference across the loads; each "Add Other" adjusting group takes
    // the next other-food variable ID from it.
    int16_t otherFoodGroups = 0;
    for (int16_t i = 1; i <= n; ++i) {
      groups_.push_back(std::make_unique<TFoodGroup>(kQuestions, kLists, kOpenLists));
      groups_.back()->LoadIni(qdd_->get()->GetSection(("Food Group" + std::to_string(i)).c_str()), i,
                              otherFoodGroups);
    }
  }
  TFoodGroup& Group(int i) { return *groups_.at(static_cast<size_t>(i)); }

  // One record through the dictionary's steps: reset, summary frequency, offering each food, adjusting.
  void Run(DailyFoods& foods, const std::vector<double>& summaries) {
    // The order matters. Each group is reset and told its summary before any food is offered.
    // Every food goes to every group. Only then is each sum compared with its summary in Adjust.
    // summaries is indexed by group position and read only for adjusting groups, so an empty list
    // suits groups that do not adjust.
    for (size_t g = 0; g < groups_.size(); ++g) {
      groups_[g]->Reset();
      if (groups_[g]->IsAdjust())
        groups_[g]->SetAdjustFreq(summaries.at(g));
    }
    for (int32_t i = 0; i < foods.Count(); ++i)
      for (auto& group : groups_)
        group->AddIfMember(foods.At(i));
    for (auto& group : groups_)
      if (group->IsAdjust())
        group->Adjust(foods.get());
  }

  std::unique_ptr<QddFile> qdd_;
  std::vector<std::unique_ptr<TFoodGroup>> groups_;
};

// Members are sorted ascending ("20,3" gives 3 first), duplicates are kept (5, 5, 6), "<13" stops
// below 13, and a list without Number of Lists gives no members.
TEST_F(FoodGroupTest, MemberListsAreValueListsOfFoodIDs) {
  struct Case {
    const char* lists;
    std::vector<int16_t> members;
  };
  const Case cases[] = {
      {"Number of Lists=1\nList1=10-12, 15\n", {10, 11, 12, 15}},
      {"Number of Lists=2\nList1=20,3\nList2= 4-5 \n", {3, 4, 5, 20}},
      {"Number of Lists=2\nList1=5\nList2=5-6\n", {5, 5, 6}},
      {"Number of Lists=1\nList1=10-<13\n", {10, 11, 12}},
      {"List1=1-3\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lists);
    // Clearing makes Group(0) this case's group, not one left from an earlier case.
    groups_.clear();
    Load(std::string("[Food Group1]\nDescription=Fruit\n") + c.lists, 1);
    ASSERT_EQ(Group(0).GetNumMembers(), static_cast<int32_t>(c.members.size()));
    for (size_t i = 0; i < c.members.size(); ++i)
      EXPECT_EQ(Group(0).GetMemberId(static_cast<int32_t>(i)), c.members[i]);
    for (int16_t id : c.members)
      EXPECT_TRUE(Group(0).IsMember(id));
    EXPECT_FALSE(Group(0).IsMember(13));
  }
}

// Group 2 shows the defaults: no adjusting, column 0, format -1, other food 0, and scaling up.
TEST_F(FoodGroupTest, LoadsItsSettingsWithTheirDefaults) {
  Load("[Food Group1]\nDescription=Vegetables\nAdjust=true\nStart Column=40\nFrequency Format=2\n"
       "Other Food Id=12\nNumber of Lists=1\nList1=1\n"
       "[Food Group2]\nDescription=Sweets\nNumber of Lists=1\nList1=2\n",
       2);
  EXPECT_TRUE(Group(0).IsAdjust());
  EXPECT_EQ(Group(0).GetSummaryColumn(), 40);
  EXPECT_EQ(Group(0).GetFreqFormat(), 2);
  EXPECT_EQ(Group(0).GetOtherFoodID(), 12);
  EXPECT_EQ(Group(0).GetGroupNumber(), 1);
  ZdString description("unchanged");
  Group(0).GetDescription(description);
  EXPECT_STREQ(description.GetCString(), "Vegetables");

  EXPECT_FALSE(Group(1).IsAdjust());
  EXPECT_EQ(Group(1).GetSummaryColumn(), 0);
  EXPECT_EQ(Group(1).GetFreqFormat(), -1);
  EXPECT_EQ(Group(1).GetOtherFoodID(), 0);
  EXPECT_TRUE(Group(1).IsScaleUp());
}

// Only "add other" is matched, with case and blanks ignored; "Add Others" falls back to scaling
// up.
TEST_F(FoodGroupTest, UpAdjustOptionAddOtherIgnoresCaseAndBlanks) {
  struct Case {
    const char* option;
    bool scaleUp;
  };
  const Case cases[] = {
      {"Up Adjust Option=ADDOTHER\n", false}, {"Up Adjust Option=add other\n", false},
      {"Up Adjust Option=Add   Other\n", false}, {"Up Adjust Option=Scale\n", true},
      {"Up Adjust Option=Add Others\n", true}, {"", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    groups_.clear();
    Load(std::string("[Food Group1]\nAdjust=true\n") + c.option, 1);
    EXPECT_EQ(Group(0).IsScaleUp(), c.scaleUp);
    EXPECT_EQ(Group(0).AddsOtherFood(), !c.scaleUp);
  }
}

// Each adjusting "Add Other" group keeps one variable ID for its other food, after every question's ID.
TEST_F(FoodGroupTest, OtherFoodVariableIDsFollowTheQuestionsInGroupOrder) {
  // Group 2 does not adjust and group 3 scales, so only groups 1 and 4 take IDs, 7 and 8.
  Load("[Food Group1]\nAdjust=true\nUp Adjust Option=Add Other\n"
       "[Food Group2]\nAdjust=false\nUp Adjust Option=Add Other\n"
       "[Food Group3]\nAdjust=true\nUp Adjust Option=Scale\n"
       "[Food Group4]\nAdjust=true\nUp Adjust Option=ADDOTHER\n",
       4);
  EXPECT_EQ(Group(0).GetOtherFoodVariableID(), 7);
  EXPECT_EQ(Group(1).GetOtherFoodVariableID(), 0);
  EXPECT_EQ(Group(2).GetOtherFoodVariableID(), 0);
  EXPECT_EQ(Group(3).GetOtherFoodVariableID(), 8);
}

// The sum is 0.5 + 0.25 + 1.0 = 1.75. Food 13 lies outside 10-12 and is left out.
TEST_F(FoodGroupTest, MemberFoodsAreSummedInFoodIDOrder) {
  Load("[Food Group1]\nNumber of Lists=1\nList1=10-12\n", 1);
  DailyFoods foods;
  TDailyFood* first10 = foods.Add(10, 0.5);
  foods.Add(12, 0.25);
  foods.Add(13, 4.0);
  TDailyFood* second10 = foods.Add(10, 1.0);
  Run(foods, {});
  EXPECT_DOUBLE_EQ(Group(0).GetGroupFreq(), 1.75);
  ASSERT_EQ(Group(0).GetNumMemberFoods(), 3);
  // Equal food IDs come out with the later-added food first.
  EXPECT_EQ(Group(0).GetMemberFood(0), second10);
  EXPECT_EQ(Group(0).GetMemberFood(1), first10);
  EXPECT_EQ(Group(0).GetMemberFood(2)->GetFoodID(), 12);

  // Reset empties both the sum and the member list before the next record.
  Group(0).Reset();
  EXPECT_EQ(Group(0).GetGroupFreq(), 0.0);
  EXPECT_EQ(Group(0).GetNumMemberFoods(), 0);
}

// r is the summary frequency, s the members' sum (foods 10 and 11 of the group 10-11, other food 20).
TEST_F(FoodGroupTest, AdjustScalesOrAddsTheShortfall) {
  // 1.2 x 5 and 0.8 x 5 are exact, so 6 and 4 lie on the bounds.
  ASSERT_EQ(1.2 * 5.0, 6.0);
  ASSERT_EQ(0.8 * 5.0, 4.0);
  struct Case {
    const char* name;
    const char* option;
    int otherFoodID;
    double r;
    double member10, member11;
    double expected10, expected11;
    int16_t flag;
    double groupFreq;
    double addedFrequency;  // the other food added as a new daily food; 0: none
  };
  // A sum s above 1.2 r is scaled by r/s: 3 > 2.4, so ×2/3 gives 1.0 each, with flag 1. Below 0.8
  // r, Scale multiplies by r/s: 1 < 1.6, so ×2 gives flag 2. Add Other instead puts the shortfall
  // r − s = 1.0 in a new food, which is not a member, so the group frequency stays 1.0. An r of 0
  // or an s of 0 changes nothing.
  const Case cases[] = {
      {"too high scales down", "Scale", 20, 2, 1.5, 1.5, 1.0, 1.0, 1, 2.0, 0},
      {"too high scales down with add other", "Add Other", 20, 2, 1.5, 1.5, 1.0, 1.0, 1, 2.0, 0},
      {"too low scales up", "Scale", 20, 2, 0.5, 0.5, 1.0, 1.0, 2, 2.0, 0},
      {"exactly 1.2 r is kept", "Scale", 20, 5, 3, 3, 3, 3, 0, 6.0, 0},
      {"exactly 0.8 r is kept", "Add Other", 20, 5, 2, 2, 2, 2, 0, 4.0, 0},
      {"no summary answer changes nothing", "Scale", 20, 0, 1, 2, 1, 2, 0, 3.0, 0},
      {"nothing eaten cannot be scaled", "Scale", 20, 2, 0, 0, 0, 0, 0, 0.0, 0},
      {"shortfall goes to a new other food", "Add Other", 20, 2, 0.5, 0.5, 0.5, 0.5, 2, 1.0, 1.0},
      {"other food that is a member counts in the group", "Add Other", 11, 2, 1, 0, 1, 1, 2, 2.0, 0},
      {"no other food: nothing is added", "Add Other", 0, 2, 0.5, 0.5, 0.5, 0.5, 2, 1.0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    groups_.clear();
    Load(std::string("[Food Group1]\nAdjust=true\nNumber of Lists=1\nList1=10-11\nUp Adjust Option=") + c.option +
             "\nOther Food Id=" + std::to_string(c.otherFoodID) + "\n",
         1);
    DailyFoods foods;
    TDailyFood* food10 = foods.Add(10, c.member10);
    // A food of 0 times a day is not made; the member then only exists when the other food brings it.
    TDailyFood* food11 = c.member11 > 0 ? foods.Add(11, c.member11) : nullptr;
    const int32_t before = foods.Count();
    Run(foods, {c.r});

    EXPECT_DOUBLE_EQ(food10->GetDailyFreq(), c.expected10);
    if (food11) {
      EXPECT_DOUBLE_EQ(food11->GetDailyFreq(), c.expected11);
    }
    EXPECT_EQ(Group(0).GetAdjustFlag(), c.flag);
    EXPECT_DOUBLE_EQ(Group(0).GetGroupFreq(), c.groupFreq);
    // An other food is expected when a frequency is added, or when food 11 was not made but is
    // expected to end above 0.
    const bool otherAdded = c.addedFrequency > 0 || (!food11 && c.expected11 > 0);
    ASSERT_EQ(foods.Count(), before + (otherAdded ? 1 : 0));
    if (otherAdded) {
      const TDailyFood* other = foods.At(before);
      EXPECT_EQ(other->GetFoodID(), c.otherFoodID);
      EXPECT_EQ(other->GetVariableID(), 7);
      EXPECT_EQ(other->GetSizeCode(), 1);
      EXPECT_EQ(other->GetFreqStatus(), 0);
      EXPECT_FALSE(other->GetPropFlag());
      EXPECT_DOUBLE_EQ(other->GetDailyFreq(), c.addedFrequency > 0 ? c.addedFrequency : c.expected11);
    }
  }
}

// Food 10 already holds 0.25, so the shortfall 2 − 0.5 = 1.5 raises it to 1.75 and no food is
// added.
TEST_F(FoodGroupTest, OtherFoodAlreadyEatenIsRaisedWithoutANewFood) {
  Load("[Food Group1]\nAdjust=true\nNumber of Lists=1\nList1=10-12\nUp Adjust Option=Add Other\n"
       "Other Food Id=10\n",
       1);
  DailyFoods foods;
  TDailyFood* lowest = foods.Add(10, 0.25);
  TDailyFood* other = foods.Add(12, 0.25);
  Run(foods, {2.0});
  EXPECT_EQ(foods.Count(), 2);
  EXPECT_DOUBLE_EQ(lowest->GetDailyFreq(), 1.75);
  EXPECT_DOUBLE_EQ(other->GetDailyFreq(), 0.25);
  EXPECT_EQ(Group(0).GetAdjustFlag(), 2);
  EXPECT_DOUBLE_EQ(Group(0).GetGroupFreq(), 2.0);
}

// The second "Add Other" group's food has its fixed number whether or not the first group added one.
TEST_F(FoodGroupTest, TwoAddOtherGroupsNumberTheirOtherFoodsByGroup) {
  Load("[Food Group1]\nAdjust=true\nNumber of Lists=1\nList1=1\nUp Adjust Option=Add Other\nOther Food Id=30\n"
       "[Food Group2]\nAdjust=true\nNumber of Lists=1\nList1=2\nUp Adjust Option=Add Other\nOther Food Id=31\n",
       2);
  struct Case {
    double summary1;
    std::vector<int32_t> addedVariableIDs;
  };
  // With a summary of 1.0 equal to its sum, group 1 adds nothing, yet group 2's food still takes
  // ID 8.
  const Case cases[] = {{1.0, {8}}, {2.0, {7, 8}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.summary1);
    DailyFoods foods;
    foods.Add(1, 1.0);
    foods.Add(2, 1.0);
    Run(foods, {c.summary1, 2.0});
    ASSERT_EQ(foods.Count(), 2 + static_cast<int32_t>(c.addedVariableIDs.size()));
    for (size_t i = 0; i < c.addedVariableIDs.size(); ++i)
      EXPECT_EQ(foods.At(2 + static_cast<int32_t>(i))->GetVariableID(), c.addedVariableIDs[i]);
  }
}

// Other foods take serving size 1: a one-size database cannot value them, and the group says so, but only
// for a record that adds such a food the database holds.
TEST_F(FoodGroupTest, OneSizeDatabaseRefusesAnAddedOtherFood) {
  // SetDatabaseShape is given 30 and the case's serving size count. The error needs four things
  // together: a shortfall, an other food within 30, a food not already eaten, and only one size.
  struct Case {
    int otherFoodID;
    int16_t sizes;
    double r;
    const char* error;  // null: the record goes through
  };
  const Case cases[] = {
      {20, 1, 2.0,
       "Food Group 1 (Fruit) adds its other food, Food ID 20, in serving size 1, but the foods database has "
       "only 1 serving size(s)."},
      {20, 1, 1.0, nullptr},   // no shortfall
      {40, 1, 2.0, nullptr},   // beyond the last food: values 0
      {0, 1, 2.0, nullptr},    // no other food
      {10, 1, 2.0, nullptr},   // already eaten
      {20, 2, 2.0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.otherFoodID);
    groups_.clear();
    Load("[Food Group1]\nDescription=Fruit\nAdjust=true\nNumber of Lists=1\nList1=10\n"
         "Up Adjust Option=Add Other\nOther Food Id=" +
             std::to_string(c.otherFoodID) + "\n",
         1);
    Group(0).SetDatabaseShape(30, c.sizes);
    DailyFoods foods;
    foods.Add(10, 1.0);
    const ZdRaised raised = RaisedBy<orvQuestException>([&] { Run(foods, {c.r}); });
    if (c.error) {
      EXPECT_EQ(raised.message, c.error);
      // The group raises before the other food is added, so the record keeps its single food.
      EXPECT_EQ(foods.Count(), 1);
    } else {
      EXPECT_FALSE(raised.raised) << raised.message;
    }
  }
}

TEST_F(FoodGroupTest, CallErrors) {
  // Group 1 has two members, so the indexes 2 and -1 are out of range. Group 2 adjusts with no
  // members.
  Load("[Food Group1]\nNumber of Lists=1\nList1=1-2\n"
       "[Food Group2]\nAdjust=true\nUp Adjust Option=Add Other\nOther Food Id=5\n",
       2);
  EXPECT_EQ(ErrorOf<orvQuestException>([&] { Group(0).GetMemberId(2); }), "Error in call to GetMemberId");
  EXPECT_EQ(ErrorOf<orvQuestException>([&] { Group(0).GetMemberId(-1); }), "Error in call to GetMemberId");
  EXPECT_EQ(ErrorOf<orvQuestException>([&] { Group(0).SetAdjustFreq(1.0); }),
            "Invalid call to SetAdjustFreq - this is not an adjust group.");
  const ZdRaised adjust = RaisedBy<orvQuestException>([&] { Group(1).Adjust(nullptr); });
  EXPECT_EQ(adjust.message, "Error in call to Adjust");
  EXPECT_NE(adjust.callpath.find("Adjust"), std::string::npos);
  // A group that does not adjust ignores the call.
  EXPECT_FALSE(RaisedBy([&] { Group(0).Adjust(nullptr); }).raised);
}

TEST_F(FoodGroupTest, MalformedListIsRefused) {
  // "4-" has no upper bound. The refusal comes as an exception not tied to a single type, with a
  // callpath naming TFoodGroup.
  qdd_ = std::make_unique<QddFile>("[Food Group1]\nNumber of Lists=1\nList1=4-\n");
  TFoodGroup group(kQuestions, kLists, kOpenLists);
  int16_t otherFoodGroups = 0;
  const ZdRaised raised =
      RaisedBy([&] { group.LoadIni(qdd_->get()->GetSection("Food Group1"), 1, otherFoodGroups); });
  EXPECT_EQ(raised.message, "Invalid range");
  EXPECT_NE(raised.callpath.find("TFoodGroup"), std::string::npos);
}

}  // namespace
