// Food type questions: proportion questions that several food questions share.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "ZdIniFile.h"
#include "ZdRaised.h"
#include "orvDataLine.h"
#include "orvFoodGroup.h"
#include "orvFoodType.h"
#include "orvProportion.h"
#include "orvUtil.h"

namespace {

const char kMeat[] =
    "[Prop Format]\nNum Prop Codes=4\nProp0=0\nProp1=0.25\nProp2=0.5\nProp3=1\n"
    "[Food Type Question1]\nDescription=\"  Kind of meat  \"\nNum Prop Questions=3\nProp Algorithm=Standard, Adjusted\n"
    "Prop Column1=4\nProp Default Code1=1\nProp Column2=5\nProp Default Code2=2\n"
    "Prop Column3=6\nProp Default Code3=0\n";

class FoodTypeTest : public ::testing::Test {
protected:
  ZdIniFile& Qdd(const std::string& text) {
    testsupport::WriteFile(dir_.file("test.qdd"), text);
    qdd_ = std::make_unique<ZdIniFile>(dir_.file("test.qdd").c_str(), true, false, 0x301);
    return *qdd_;
  }

  testsupport::TempDir dir_;
  std::unique_ptr<ZdIniFile> qdd_;
};

// The description is written with quotes and padding spaces, and the loader is expected to hand it
// back without either. Columns and default codes come back by zero-based index in the order of
// their 1-based keys: index 0 gives column 4 and default code 1.
TEST_F(FoodTypeTest, LoadsColumnsAndDefaultCodesInOrder) {
  TFoodType type;
  type.LoadFoodTypeQuest(&Qdd(kMeat), 1);
  EXPECT_STREQ(type.GetDescription(), "Kind of meat");
  EXPECT_STREQ(type.GetPropFormat(), "Standard, Adjusted");
  ASSERT_EQ(type.GetNumPropQuestions(), 3);
  const int16_t columns[] = {4, 5, 6};
  const int16_t defaults[] = {1, 2, 0};
  for (int16_t i = 0; i < 3; ++i) {
    EXPECT_EQ(type.GetPropCol(i), columns[i]);
    EXPECT_EQ(type.GetPropDefault(i), defaults[i]);
  }
}

// Three prop questions were loaded, so the valid indices are 0 to 2. Both 3 and -1 must raise, and
// the raise must carry its message and the accessor's name.
TEST_F(FoodTypeTest, AccessorsRefuseQuestionsOutOfRange) {
  TFoodType type;
  type.LoadFoodTypeQuest(&Qdd(kMeat), 1);
  // A lambda captures each call, so one loop can check every refusal without repeating the try and
  // catch.
  struct Case {
    std::function<void()> call;
    const char* message;
    const char* where;
  };
  const Case cases[] = {
      {[&] { type.GetPropCol(3); }, "wQuestion out of gpPropCols range.", "GetPropCol"},
      {[&] { type.GetPropCol(-1); }, "wQuestion out of gpPropCols range.", "GetPropCol"},
      {[&] { type.GetPropDefault(3); }, "wQuestion out of gpDefaultCodes range.", "GetPropDefault"},
  };
  for (const Case& c : cases) {
    const ZdRaised e = RaisedBy(c.call);
    EXPECT_TRUE(e.raised) << "no exception for " << c.message;
    EXPECT_EQ(e.message, c.message);
    EXPECT_EQ(e.className, c.where);
  }
}

TEST_F(FoodTypeTest, IncompleteSectionsAreRefused) {
  struct Case {
    const char* body;  // null: no section at all
    const char* message;
    bool dictionaryError;  // orvINIException, else orvQuestException
  };
  // Cases in order: the section is absent; the count is 0; the count key is missing; the count
  // does not fit 16 bits; the count is 2 but there is no Prop Algorithm key. Only the absent
  // section, the out-of-range number and the missing algorithm raise orvINIException.
  const Case cases[] = {
      {nullptr, "Invalid QDD file, missing Food Type Question", true},
      {"Num Prop Questions=0\nProp Algorithm=Standard\n", "QDD File Error - Food Type Question", false},
      {"Prop Algorithm=Standard\n", "QDD File Error - Food Type Question", false},
      {"Num Prop Questions=40000\nProp Algorithm=Standard\n",
       "Section [Food Type Question2], key \"Num Prop Questions\": \"40000\" is not a whole number from -32768 to 32767.", true},
      {"Num Prop Questions=2\nProp Column1=4\n", "Proportion Format Required", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // Every case has the same valid Prop Format section, so only the food type section differs.
    std::string text = "[Prop Format]\nNum Prop Codes=1\nProp0=1\n";
    if (c.body)
      text += std::string("[Food Type Question2]\n") + c.body;
    ZdIniFile& qdd = Qdd(text);
    TFoodType type;
    if (c.dictionaryError) {
      const std::optional<orvINIException> e = CaughtBy<orvINIException>([&] { type.LoadFoodTypeQuest(&qdd, 2); });
      ASSERT_TRUE(e) << "no exception";
      EXPECT_STREQ(e->GetErrorMessage(), c.message);
      // A number refused names its own section; the loader's other refusals leave that to their caller.
      EXPECT_STREQ(e->GetSectionName(), std::string(c.message).find("Section [") == 0 ? "Food Type Question2" : "");
    } else {
      EXPECT_EQ(ErrorOf<orvQuestException>([&] { type.LoadFoodTypeQuest(&qdd, 2); }), c.message);
    }
    // Looking for the section did not add it to the dictionary.
    if (!c.body) {
      EXPECT_EQ(qdd.GetSectionIndex("Food Type Question2"), -1);
    }
  }
}

// The loader accepts -2 without raising but keeps a count of 0. The refusal comes later, when a
// proportion calculation is asked for with that count.
TEST_F(FoodTypeTest, ANegativeCountLoadsNoColumnsAndFailsTheQuestionsThatUseIt) {
  TFoodType type;
  ZdIniFile& qdd = Qdd("[Prop Format]\nNum Prop Codes=1\nProp0=1\n"
                       "[Food Type Question1]\nNum Prop Questions=-2\nProp Algorithm=List\n");
  type.LoadFoodTypeQuest(&qdd, 1);
  EXPECT_EQ(type.GetNumPropQuestions(), 0);
  TPropInfo info;
  info.LoadPropFormats(&qdd);
  EXPECT_EQ(ErrorOf([&] { info.GetPropCalc(type.GetPropFormat(), type.GetNumPropQuestions(), false); }),
            "Invalid value for wNumPropQuestions");
}

// Both food questions get the type question's columns and default codes but their own food IDs.
// The check at the end expects both banks to get back the same prop calculation.
TEST_F(FoodTypeTest, TwoQuestionsShareTheColumnsButKeepTheirFoods) {
  ZdIniFile& qdd = Qdd(kMeat);
  TFoodType type;
  type.LoadFoodTypeQuest(&qdd, 1);
  TPropInfo info;
  info.LoadPropFormats(&qdd);

  // Two food questions built on the type question, as the question loaders build them.
  const std::vector<std::vector<int16_t>> foods = {{101, 102, 103}, {201, 202, 203}};
  std::vector<TFoodBanks> banks(2);
  for (size_t b = 0; b < banks.size(); ++b) {
    banks[b].SetPropCalc(info.GetPropCalc(type.GetPropFormat(), type.GetNumPropQuestions(), false));
    for (int16_t i = 0; i < type.GetNumPropQuestions(); ++i)
      banks[b].AddColumn(type.GetPropCol(i), type.GetPropDefault(i), false);
    for (int16_t food : foods[b])
      banks[b].AddFood(food);
  }
  EXPECT_EQ(banks[0].GetPropCalc(), banks[1].GetPropCalc());

  TLineFormat format;
  format.Set('E', 'M', 6, '1', '0', '0');
  TDataLine line(format);
  // Columns 4 to 6: one answer of 1 and two missing, then all missing (the default codes decide).
  const struct {
    const char* record;
    double ratios[3];
  } records[] = {{"xxx3MM", {1.0, 0.0, 0.0}}, {"xxxMMM", {0.25 / 0.75, 0.5 / 0.75, 0.0}}};
  for (const auto& r : records) {
    line = r.record;
    for (size_t b = 0; b < banks.size(); ++b) {
      std::vector<TFoodRatio> ratios;
      char flag = 0;
      banks[b].GetRatios(&line, ratios, &flag);
      EXPECT_EQ(flag, 1);
      size_t n = 0;
      // Foods with a zero ratio are expected to be left out of the result, and the rest kept in
      // column order. The counter n walks only the nonzero expectations, and the check after the
      // loop makes sure there are no extra ratios.
      for (size_t q = 0; q < 3; ++q) {
        if (r.ratios[q] == 0.0)
          continue;
        ASSERT_LT(n, ratios.size());
        EXPECT_EQ(ratios[n].GetFoodID(), foods[b][q]);
        EXPECT_FLOAT_EQ(static_cast<float>(ratios[n].GetRatio()), static_cast<float>(r.ratios[q]));
        ++n;
      }
      EXPECT_EQ(n, ratios.size());
    }
  }
}

// A count at the top of its range ends, and a numbered key it asks for that is missing or empty is refused
// naming the section and the key, by the food type question's and the food group's loaders alike (the loop of
// either never ended on a 16-bit counter; the deadline makes such a loop fail the test, not hang it).
TEST_F(FoodTypeTest, ACountsMissingKeyIsRefusedNamingSectionAndKeyAtTheTopOfTheRangeToo) {
  // An empty refusal means the case must load without raising.
  const struct {
    const char* name;
    std::string text;
    const char* refusal;
  } cases[] = {
      {"the plain type question", kMeat, ""},
      {"a type question's count at the top of the range",
       std::string(kMeat).replace(std::string(kMeat).find("Num Prop Questions=3"), 20, "Num Prop Questions=32767"),
       "Section [Food Type Question1], key \"Prop Column4\" is missing: \"Num Prop Questions\" is 32767"},
      {"a group's count at the top of the range", "[Food Group1]\nNumber of Lists=32767\nList1=1-3\n",
       "Section [Food Group1], key \"List2\" is missing: \"Number of Lists\" is 32767"},
      {"a group's list missing", "[Food Group1]\nNumber of Lists=2\nList1=1-3\n",
       "Section [Food Group1], key \"List2\" is missing: \"Number of Lists\" is 2"},
      {"a group's list empty", "[Food Group1]\nNumber of Lists=1\nList1=\n",
       "Section [Food Group1], key \"List1\" is missing: \"Number of Lists\" is 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The deadline is made again for each case and ends with it, so each loader gets its own time
    // limit.
    const testsupport::ScopedDeadline deadline(60);
    ZdIniFile& qdd = Qdd(c.text);
    std::string refusal;
    try {
      if (c.text.find("[Food Group1]") != std::string::npos) {
        TFoodGroup group(0, 0, 0);
        int16_t others = 0;
        // The group loader is given the section itself, not the whole dictionary, and a counter
        // passed by reference.
        group.LoadIni(qdd.GetSection("Food Group1"), 1, others);
      } else {
        TFoodType type;
        type.LoadFoodTypeQuest(&qdd, 1);
      }
    } catch (ZdException& e) {
      refusal = e.GetErrorMessage();
    }
    // Anything other than an empty refusal is matched as a prefix: rfind at position 0 succeeds
    // only if the message starts with the expected text, so text after the count is not checked.
    if (*c.refusal == '\0')
      EXPECT_EQ(refusal, "");
    else
      EXPECT_EQ(refusal.rfind(c.refusal, 0), 0u) << refusal;
  }
}

}  // namespace
