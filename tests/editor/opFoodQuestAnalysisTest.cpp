// Across the seam from the question wizards into the analysis: one question of every kind the food question
// wizard and the supplement wizard offer, built page by page with the wizards' models on an empty study,
// filed and saved as the editor saves; the saved dictionary loaded by the analysis engine, and hand-written
// respondents analysed, their daily foods and supplement estimates compared with figures worked out by hand.
// Then every question opened again and finished without a change leaves the saved file byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "ColumnEditSupport.h"
#include "FoodQuestSupport.h"
#include "ZdArray.h"
#include "ZdFileName.h"
#include "ZdIniFile.h"
#include "opFoodQuestEdit.h"
#include "opListChoice.h"
#include "opPropChecks.h"
#include "opSuppEstimates.h"
#include "opSuppWizard.h"
#include "opUtil.h"
#include "orvDataLine.h"
#include "orvDatabase.h"
#include "orvDictionary.h"

namespace {

using namespace foodquest;
using testsupport::ReadFile;

// An empty study of 50 columns: the respondent ID in 1-4, the age in 46-47, the other columns Empty Fields
// (5-45, 48-50). The frequency format
// counts code 0 never, 1 once a day, 2 twice a day; the size format gives size codes 0, 1, 2; season 2 (summer)
// is a quarter of the year; the proportions of codes 0-4 are 0, 0.25, 0.5, 0.75 and 1. Missing is M. One age
// group for every age.
const char kEmptyStudy[] =
    "[Questionnaire]\nDescription=Cross study\nNumber of Frequency Formats=1\nNumber of Size Formats=1\n"
    "Number of Season Formats=2\nNumber of Empty Fields=2\nNext Unique ID=50\nSupplement Option On=true\n"
    "Number of Food Questions=0\nNumber of Food List Questions=0\nNumber of Open Food Lists=0\n"
    "Number of Food Type Questions=0\nNumber of Food Groups=0\n"
    "\n[Respondent ID]\nDescription=Respondent ID\nStart Column=1\nLength=4\n"
    "\n[Line Format]\nLength=50\nStart Code=0\n"
    "\n[Prop Format]\nNum Prop Codes=5\nProp0=0\nProp1=0.25\nProp2=0.5\nProp3=0.75\nProp4=1\n"
    "\n[Frequency Format1]\nDescription=Daily\nFormat Type=0\nNumber of Codes=3\nTimes0=0\nUnit0=per Week\n"
    "Freq Text0=Never\nTimes1=1\nUnit1=per Day\nFreq Text1=Once a day\nTimes2=2\nUnit2=per Day\n"
    "Freq Text2=Twice a day\n"
    "\n[Size Format1]\nDescription=Small, medium, large\nNumber of Codes=3\nCode0=0\nCode1=1\nCode2=2\n"
    "\n[Season Format1]\nDescription=All year\nProportion=1\n"
    "\n[Season Format2]\nDescription=Summer\nProportion=0.25\n"
    "\n[Empty Field1]\nDescription=Empty Field1\nStart Column=5\nLength=41\n"
    "\n[Empty Field2]\nDescription=Empty Field2\nStart Column=48\nLength=3\n"
    "\n[Age]\nDescription=Age\nDefinition=Specified\nStart Column=46\nLength=2\n"
    "\n[Age Groups]\nNumber of Age Groups=1\nDefault Age Group=0\nAge0=0-99\n";

// One daily food as the analysis gives it: variable ID, food ID, size code, daily frequency.
using Food = std::tuple<int32_t, int16_t, int16_t, double>;

class WizardsIntoAnalysis : public FoodQuestTest {
protected:
  void SetUp() override {
    FoodQuestTest::SetUp();
    OpenText(kEmptyStudy);
    wizard_.SetFoodPicker([this](bool, const char*, std::string& selection) {
      if (chosen_.empty())
        return false;
      selection = chosen_.front();
      chosen_.erase(chosen_.begin());
      return true;
    });
    wizard_.SetPropDialog([this](TPropDialogEdit& dialog) {
      answer_(dialog);
      return dialog.OkClick() == opPropOk::Ok;
    });
  }

  // A new food variable of the kind, on its description page.
  void NewFood(uint8_t kind, const char* name) {
    AddNew();
    wizard_.Values().listQuestType = kind;
    wizard_.listQuestTypeClick();
    Next();
    wizard_.Values().ebName.text = name;
  }
  // The frequency page of a Food Frequency question: column, length, season (0 all year, 1 summer), and the
  // serving-size column (none for 0).
  void Frequency(const char* column, const char* length, int season, const char* size) {
    TFoodQuestValues& v = wizard_.Values();
    ASSERT_EQ("frameFreqSize", Frame()) << testing::PrintToString(Boxes());
    v.ebFreqColumn.text = column;
    v.ebFreqLength.text = length;
    v.comboFreqFormat.index = 0;
    v.comboSeason.index = season;
    v.cbSizePart.checked = *size != 0;
    wizard_.cbSizePartClick();
    v.ebSizeColumn.text = size;
    v.comboSizeFormat.index = 0;
  }
  // A new Food Frequency question whose varieties are chosen by the method (1 proportions, 2 one food from
  // a list, 3 foods from a list of choices), its frequency in column (length 1 or 2) all year, without a
  // serving size; for proportions the algorithm is chosen too. The wizard stands on the page after.
  void NewWithVarieties(const char* name, int variety, const char* column, const char* length, int algorithm = -1) {
    TFoodQuestValues& v = wizard_.Values();
    NewFood(fkFrequency, name);
    Next();
    v.rgSelectFoods = variety;
    wizard_.rgSelectFoodsClick();
    Next();
    Frequency(column, length, 0, "");
    Next();
    if (algorithm < 0)
      return;
    v.lbPropAlg = algorithm;
    wizard_.lbPropAlgClick();
    Next();
  }
  // Proportion questions through their dialog: column, default code, food (and for a split row its
  // alternate food, or "SP" as food for the split question itself).
  void AddProp(void (TFoodQuestEdit::*add)(), const char* column, int defaultIndex, const char* food,
               const char* alternate = "") {
    answer_ = [&](TPropDialogEdit& d) {
      TPropValues& values = d.Values();
      values.column = column;
      values.defaultIndex = defaultIndex;
      if (std::string(food) == "SP") {
        values.split = true;
        d.EnableFoods();
        return;
      }
      values.split = false;
      d.EnableFoods();
      values.food = food;
      values.splitter = *alternate != 0;
      d.EnableFoods();
      values.alternate = alternate;
    };
    (wizard_.*add)();
    EXPECT_EQ(Lines{}, Boxes()) << column;
  }
  // Finish, and the scratch copy put in place as the editor does after OK.
  void File() {
    ASSERT_TRUE(wizard_.pbFinishClick()) << testing::PrintToString(Boxes());
    Boxes();
    edit_->PutInPlace(context_);
    context_.LoadVarList();
    ASSERT_EQ(Lines{}, InvariantViolations(qdd()));
    ASSERT_EQ(Lines{}, Orphans(qdd()));
  }

  // The supplement wizard on a scratch copy of the dictionary; Finish puts it in place.
  void StartSupplement(const char* editDescription = nullptr) {
    suppScratch_ = std::make_unique<ZdIniFile>();
    CopyIniSections(&qdd(), suppScratch_.get());
    if (!editDescription) {
      supp_.AddSection(suppScratch_.get());
      return;
    }
    suppEdited_ = std::make_unique<ZdIniSection>(*suppScratch_->FindFirstSection("Description", editDescription));
    // Multivitamins and lists are taken out by the opener, which tells where they stood, a single supplement
    // by the wizard.
    int32_t position = -1;
    if (std::string(suppEdited_->GetName()).find("Single Supplement") == std::string::npos)
      position = DeleteSection(editDescription, suppScratch_.get(), false);
    supp_.EditSection(suppEdited_.get(), suppScratch_.get(), position);
  }
  void FileSupplement() {
    ASSERT_TRUE(supp_.pbFinishClick()) << testing::PrintToString(Boxes());
    // As the editor files a changed variable: the generated sections follow the new columns.
    EditExclusionSections(suppScratch_.get());
    context_.PutInPlace(*suppScratch_);
    context_.LoadVarList();
    ASSERT_EQ(Lines{}, Boxes());
    ASSERT_EQ(Lines{}, InvariantViolations(qdd()));
  }

  // Builds the whole study with the wizards.
  void BuildStudy();
  // Opens every question again, finishes it without a change and files it.
  void FinishEveryQuestionUnchanged();

  // The analysis of one record: its daily foods, sorted, and its supplement estimates.
  std::vector<Food> DailyFoods(TDictionary& analysis, const std::string& text) {
    TDataLine record(analysis.GetLineFormat());
    record = text.c_str();
    ZdArray foods(static_cast<int16_t>(sizeof(TDailyFood*)));
    analysis.Reset();
    analysis.GetDailyFoods(record, &foods);
    std::vector<Food> result;
    for (int32_t i = 0; i < foods.GetNumElements(); ++i) {
      TDailyFood* food = nullptr;
      foods.GetElement(&food, i);
      result.emplace_back(food->GetVariableID(), food->GetFoodID(), food->GetSizeCode(), food->GetDailyFreq());
      delete food;
    }
    std::sort(result.begin(), result.end());
    return result;
  }
  std::vector<double> Estimates(TDictionary& analysis, const std::string& text) {
    TDataLine record(analysis.GetLineFormat());
    record = text.c_str();
    ZdArray estimates(static_cast<int16_t>(sizeof(double)));
    analysis.CalcSupplements(record, &estimates);
    std::vector<double> values(static_cast<size_t>(estimates.GetNumElements()));
    for (int32_t j = 0; j < estimates.GetNumElements(); ++j)
      estimates.GetElement(&values[static_cast<size_t>(j)], j);
    return values;
  }
  void ExpectFoods(const std::vector<Food>& expected, const std::vector<Food>& actual) {
    ASSERT_EQ(expected.size(), actual.size()) << testing::PrintToString(actual);
    for (size_t i = 0; i < expected.size(); ++i) {
      SCOPED_TRACE(testing::PrintToString(expected[i]));
      EXPECT_EQ(std::get<0>(expected[i]), std::get<0>(actual[i]));
      EXPECT_EQ(std::get<1>(expected[i]), std::get<1>(actual[i]));
      EXPECT_EQ(std::get<2>(expected[i]), std::get<2>(actual[i]));
      EXPECT_NEAR(std::get<3>(expected[i]), std::get<3>(actual[i]), 1e-6);
    }
  }

  void ExpectNear(const std::vector<double>& expected, const std::vector<double>& actual) {
    ASSERT_EQ(expected.size(), actual.size()) << testing::PrintToString(actual);
    for (size_t j = 0; j < expected.size(); ++j)
      EXPECT_NEAR(expected[j], actual[j], 1e-9) << "estimate " << j;
  }

  std::vector<std::string> chosen_;
  std::function<void(TPropDialogEdit&)> answer_;
  ScriptedInsertPrompt prompt_;
  opInsertPromptScope promptScope_{prompt_};
  TSupplementWizard supp_;
  std::unique_ptr<ZdIniFile> suppScratch_;
  std::unique_ptr<ZdIniSection> suppEdited_;
};

// Columns: 5-6 Milk (frequency, size), 7-9 Bread (frequency, proportions), 10-13 Fish (never mark and code,
// proportions), 14-15 Cheese kinds (food type proportions), 16 Cheese, 17-19 Soda, 20-23 Eggs (frequency, split
// question, two proportions), 24-25 Kind of milk, 26-31 Spreads (frequency, 3 choices, 2 size columns), 32
// Butter on bread (its share of Bread's frequency), 33 Fruit (summary), 34-35 Snacks, 36-39 Empty, 40-41
// Vitamin C, 42-43 Prenatal (frequency, content), 44-45 Other supplements, 46-47 the age, 48-50 Empty.
void WizardsIntoAnalysis::BuildStudy() {
  TFoodQuestValues& v = wizard_.Values();

  // 1 Milk: one food, asked in summer only, with its serving size.
  NewFood(fkFrequency, "Milk");
  Next(2);
  Frequency("5", "1", 1, "6");
  Next();
  ASSERT_EQ("frameOneFoodName", Frame()) << testing::PrintToString(Boxes());
  chosen_ = {"001 Milk"};
  wizard_.pbSelectOneFoodClick();
  File();

  // 2 Bread: Standard Adjusted proportions, Bread (default 0.25) and Rye bread (default 0.75).
  NewWithVarieties("Bread", 1, "7", "1", 0);
  ASSERT_EQ("frameStdProp", Frame()) << testing::PrintToString(Boxes());
  wizard_.rbAdjustTo1Click();
  AddProp(&TFoodQuestEdit::pbAddStdPropClick, "8", 1, "002 Bread");
  AddProp(&TFoodQuestEdit::pbAddStdPropClick, "9", 3, "004 Rye bread");
  File();

  // 3 Fish: a 2-column frequency, Standard proportions with the remainder to Egg whites.
  NewWithVarieties("Fish", 1, "10", "2", 0);
  ASSERT_EQ("frameStdProp", Frame()) << testing::PrintToString(Boxes());
  wizard_.rbAddToOtherClick();
  AddProp(&TFoodQuestEdit::pbAddStdPropClick, "12", 0, "005 Eggs fried");
  AddProp(&TFoodQuestEdit::pbAddStdPropClick, "13", 0, "006 Eggs boiled");
  chosen_ = {"007 Egg whites"};
  wizard_.pbSelectOtherFoodClick();
  File();

  // Cheese kinds: a stand-alone Food Type Question, Regular (default 0.25) and Low fat (default 0.5), adjusted.
  NewFood(fkFoodType, "Cheese kinds");
  Next();
  ASSERT_EQ("frameFoodTypeProps", Frame()) << testing::PrintToString(Boxes());
  v.rbTypeAdjustTo1.checked = true;
  AddProp(&TFoodQuestEdit::pbAddFoodTypePropClick, "14", 1, "Regular");
  AddProp(&TFoodQuestEdit::pbAddFoodTypePropClick, "15", 2, "Low fat");
  File();

  // 4 Cheese: the food type's proportions, Regular Cheddar and Low fat Nuts.
  NewWithVarieties("Cheese", 1, "16", "1", 1);
  ASSERT_EQ("frameGetFoodType", Frame()) << testing::PrintToString(Boxes());
  v.comboFoodTypes.index = 0;
  Next();
  ASSERT_EQ("frameTypeFoods", Frame()) << testing::PrintToString(Boxes());
  v.lvTypeFoods.selected = 0;
  chosen_ = {"003 Cheddar", "012 Nuts"};
  wizard_.pbSelectTypeFoodClick();
  wizard_.pbSelectTypeFoodClick();
  File();

  // 5 Soda: diet or regular (default 1), decaf or caffeine (default 0).
  NewWithVarieties("Soda", 1, "17", "1", 2);
  ASSERT_EQ("frameSodaPropQuests", Frame()) << testing::PrintToString(Boxes());
  v.ebSodaCol[0].text = "18";
  v.comboSodaDefault[0].index = 4;
  v.ebSodaText[0].text = "diet";
  v.ebSodaAlt[0].text = "regular";
  v.ebSodaCol[1].text = "19";
  v.comboSodaDefault[1].index = 0;
  v.ebSodaText[1].text = "decaf";
  v.ebSodaAlt[1].text = "caffeine";
  Next();
  ASSERT_EQ("frameTypeFoods", Frame()) << testing::PrintToString(Boxes());
  // Rows: diet; decaf / diet; caffeine / regular; decaf / regular; caffeine.
  chosen_ = {"008 Cola", "009 Apple", "010 Green tea", "011 Crisps"};
  for (int i = 0; i < 4; ++i)
    wizard_.pbSelectTypeFoodClick();
  File();

  // 6 Eggs: a split question (default 0.5) over fried or boiled eggs (default 0.25), and Egg whites (default
  // 0.25).
  NewWithVarieties("Eggs", 1, "20", "1", 3);
  ASSERT_EQ("frameSplitProp", Frame()) << testing::PrintToString(Boxes());
  AddProp(&TFoodQuestEdit::pbAddSplitPropClick, "21", 2, "SP");
  AddProp(&TFoodQuestEdit::pbAddSplitPropClick, "22", 1, "005 Eggs fried", "006 Eggs boiled");
  AddProp(&TFoodQuestEdit::pbAddSplitPropClick, "23", 1, "007 Egg whites");
  File();

  // 7 Kind of milk: one food from a list, coded in 25; Bread the default.
  NewWithVarieties("Kind of milk", 2, "24", "1");
  ASSERT_EQ("frameListFoods", Frame()) << testing::PrintToString(Boxes());
  chosen_ = {"001 Milk~002 Bread~003 Cheddar"};
  wizard_.pbAddListClick();
  v.listFoods.SelectOnly(1);
  wizard_.pbSetDefaultClick();
  v.ebListColumn.text = "25";
  File();

  // 8 Butter on bread: Nuts added to a share of Bread's frequency, the share asked in 32 (default 0.5).
  NewFood(fkAddFood, "Butter on bread");
  Next();
  ASSERT_EQ("frameSelectFoods", Frame()) << testing::PrintToString(Boxes());
  Next();
  ASSERT_EQ("frameFreqSize", Frame()) << testing::PrintToString(Boxes());
  ASSERT_EQ((Lines{"Milk", "Bread", "Fish", "Cheese", "Soda", "Eggs", "Kind of milk"}), v.comboFoodQuests.items);
  v.comboFoodQuests.index = 1;
  wizard_.rbPropBaseFreqClick();
  v.ebAddFoodPropCol.text = "32";
  v.comboAddFoodDefaultProp.index = 2;
  v.cbSizePart.checked = false;
  wizard_.cbSizePartClick();
  Next();
  ASSERT_EQ("frameOneFoodName", Frame()) << testing::PrintToString(Boxes());
  chosen_ = {"012 Nuts"};
  wizard_.pbSelectOneFoodClick();
  File();

  // Spreads: a list of three choices marked in 27-29, each with its serving size asked: Butter (Crisps) and
  // Honey (Green tea, the default) in 30, Jam (Apple) in 31.
  NewWithVarieties("Spreads", 3, "26", "1");
  ASSERT_EQ("frameListColumns", Frame()) << testing::PrintToString(Boxes());
  v.ebFoodListColumn.text = "27";
  v.ebFoodListLength.text = "3";
  v.rbListAskSize.checked = true;
  v.rbListSetSize.checked = false;
  wizard_.EnableListSize();
  v.comboListSizeFormat.index = 0;
  Next();
  ASSERT_EQ("frameListProperties", Frame()) << testing::PrintToString(Boxes());
  const struct {
    const char* line;
    const char* food;
    const char* sizeColumn;
    bool isDefault;
  } choices[] = {{"1. Butter", "011 Crisps", "30", false},
                 {"2. Jam", "009 Apple", "31", false},
                 {"3. Honey", "010 Green tea", "30", true}};
  for (int i = 0; i < 3; ++i) {
    v.listChoices.SelectOnly(i);
    wizard_.listChoicesClick();
    ASSERT_EQ(Lines{}, Boxes()) << choices[i].line;
    v.listChoices.items[static_cast<size_t>(i)] = choices[i].line;
    v.listChoiceFoods.Clear();
    v.listChoiceFoods.Add(std::string("  ") + choices[i].food);
    v.ebChoiceSizeCol.text = choices[i].sizeColumn;
    v.cbDefaultChoice.checked = choices[i].isDefault;
    wizard_.cbDefaultChoiceClick();
  }
  File();

  // Fruit: a group of Apple and Green tea, adjusted (all members scaled) to the summary asked in 33.
  NewFood(fkSummary, "Fruit");
  v.ebSummaryFreqColumn.text = "33";
  v.comboSummaryFreqFormat.index = 0;
  Next();
  ASSERT_EQ("frameSummaryFoods", Frame()) << testing::PrintToString(Boxes());
  chosen_ = {"009 Apple~010 Green tea"};
  wizard_.pbAddSummaryFoodClick();
  v.cbAdjustGroup.checked = true;
  wizard_.cbAdjustGroupClick();
  v.rbGroupIncreaseAll.checked = true;
  File();

  // Snacks: Crisps and Nuts marked in 34-35, each once a day (7 a week) when marked, size code 1.
  NewFood(fkOpenList, "Snacks");
  v.ebOpenStartColumn.text = "34";
  v.ebOpenLength.text = "2";
  v.ebOpenFreq.text = "7";
  v.cbOpenServingSize.index = 1;
  Next();
  ASSERT_EQ("frameOpenFoods", Frame()) << testing::PrintToString(Boxes());
  chosen_ = {"011 Crisps", "012 Nuts"};
  wizard_.AddVar();
  wizard_.AddVar();
  File();

  // The estimates: Iron (18 mg a day by default) and Vitamin C (100 mg).
  for (const auto& [name, amount] : {std::pair<const char*, const char*>{"Iron", "18"}, {"Vitamin C", "100"}}) {
    TSupplementEstimate estimate(&qdd(), "");
    estimate.name = name;
    estimate.unit = "mg";
    estimate.amount = amount;
    opRefusal refusal;
    ASSERT_TRUE(estimate.Save(refusal));
  }

  // Vitamin C asked: frequency in 40, daily amount in 41 (code 0 250 mg, code 1 500 mg).
  StartSupplement();
  TSuppPages& p = supp_.Pages();
  p.kind = static_cast<int>(opSuppKind::Single);
  supp_.listTypeClick();
  p.supplement = 1;  // sorted: Iron, Vitamin C
  ASSERT_TRUE(supp_.pbNextClick());
  ASSERT_TRUE(supp_.pbNextClick()) << testing::PrintToString(Boxes());
  p.freqColumn.text = "40";
  p.freqLength.text = "1";
  p.freqFormat = 0;
  p.amountColumn.text = "41";
  p.numAmount.text = "2";
  ASSERT_TRUE(supp_.pbNextClick()) << testing::PrintToString(Boxes());
  p.amounts = {"250", "500"};
  FileSupplement();

  // Prenatal: frequency in 42, its content in 43 with 2 definitions (Iron 10 and Vitamin C 60, or Iron 30 and
  // Vitamin C 120), the second the default.
  StartSupplement();
  ASSERT_TRUE(supp_.pbNextClick());
  p.description.text = "Prenatal";
  ASSERT_TRUE(supp_.pbNextClick()) << testing::PrintToString(Boxes());
  p.freqColumn.text = "42";
  p.freqLength.text = "1";
  p.freqFormat = 0;
  p.type = true;
  supp_.cbTypeClick();
  p.typeQuestion.text = "strength";
  p.typeColumn.text = "43";
  p.numTypeAnswers.text = "2";
  supp_.ebNumTypeAnswersChange();
  ASSERT_TRUE(supp_.pbNextClick()) << testing::PrintToString(Boxes());
  p.content[0] = {"10", "60"};
  p.content[1] = {"30", "120"};
  p.typeDefault = 2;
  ASSERT_TRUE(supp_.pbNextClick()) << testing::PrintToString(Boxes());
  FileSupplement();

  // Other supplements: 2 choices marked in 44-45; the first counts for Iron 7 times a week, the second not.
  StartSupplement();
  p.kind = static_cast<int>(opSuppKind::List);
  supp_.listTypeClick();
  ASSERT_TRUE(supp_.pbNextClick());
  p.description.text = "Other supplements";
  p.listStart.text = "44";
  p.listNumChoices.text = "2";
  ASSERT_TRUE(supp_.pbNextClick()) << testing::PrintToString(Boxes());
  ZdIniFile copy;
  CopyIniSections(suppScratch_.get(), &copy);
  TListChoice choice(&supp_.Working(), &copy, 1);
  choice.option = opChoiceOption::Single;
  for (size_t i = 0; i < choice.singles.size(); ++i)
    if (choice.singles[i] == "Iron (mg)")
      choice.single = static_cast<int>(i);
  choice.singleFreq = "7";
  opRefusal refusal;
  ASSERT_TRUE(choice.CheckForm(refusal));
  choice.SaveChanges();
  supp_.ChoicePropertiesSaved(copy, 0);
  FileSupplement();
}

void WizardsIntoAnalysis::FinishEveryQuestionUnchanged() {
  for (const char* food : {"Milk", "Bread", "Fish", "Cheese kinds", "Cheese", "Soda", "Eggs", "Kind of milk",
                           "Butter on bread", "Spreads", "Fruit", "Snacks"}) {
    SCOPED_TRACE(food);
    Edit(food);
    NextToEnd();
    File();
  }
  for (const char* supplement : {"Vitamin C", "Prenatal", "Other supplements"}) {
    SCOPED_TRACE(supplement);
    StartSupplement(supplement);
    while (!supp_.Pages().finish)
      ASSERT_TRUE(supp_.pbNextClick()) << testing::PrintToString(Boxes());
    FileSupplement();
  }
}

// A record of the study: the respondent ID, every other column missing (M) but those given.
std::string Respondent(const char* id, std::initializer_list<std::pair<int, char>> answers) {
  std::string text(50, 'M');
  text.replace(0, 4, id);
  text.replace(45, 2, "40");  // the age
  for (const auto& [column, code] : answers)
    text[static_cast<size_t>(column - 1)] = code;
  return text;
}

TEST_F(WizardsIntoAnalysis, EveryKindOfQuestionIsAnalysedAsWorkedOutByHand) {
  BuildStudy();
  if (HasFatalFailure())
    return;
  ASSERT_TRUE(context_.SaveQDDFile()) << testing::PrintToString(Boxes());
  const std::string saved = ReadFile(qddPath_);
  const std::unique_ptr<TDictionary> loaded = LoadAnalysis("study.qdd");
  ASSERT_NE(nullptr, loaded);
  TDictionary& analysis = *loaded;
  ASSERT_EQ(8, analysis.GetNumFoodQuests());
  ASSERT_EQ(1, analysis.GetNumFoodLists());
  ASSERT_EQ(1, analysis.GetNumOpenFoodLists());
  ASSERT_EQ(1, analysis.GetNumFoodGroups());
  ASSERT_EQ(2, analysis.GetNumSuppEstimates());

  // Variable IDs: the food questions 1-8 in the order built (1 Milk, 2 Bread, 3 Fish, 4 Cheese, 5 Soda, 6 Eggs,
  // 7 Kind of milk, 8 Butter on bread), Spreads 8 + 1 = 9, Snacks 8 + 1 + 1 = 10. Foods: 1 Milk, 2 Bread,
  // 3 Cheddar, 4 Rye bread, 5 Eggs fried, 6 Eggs boiled, 7 Egg whites, 8 Cola, 9 Apple, 10 Green tea,
  // 11 Crisps, 12 Nuts. Frequency codes 0, 1, 2 are 0, 1 and 2 a day. A question without a size column takes
  // the default size code 1. Estimates: Iron, then Vitamin C.
  const std::string first = Respondent("0001", {
      {5, '2'}, {6, '2'},                          // Milk twice a day in summer: 2 x 0.25 = 0.5, size 2
      {7, '1'}, {8, '1'}, {9, '3'},                // Bread once a day: 0.25 + 0.75 = 1, no scaling
      {10, '0'}, {11, '2'}, {12, '1'}, {13, '2'},  // Fish twice a day: 0.25 x 2, 0.5 x 2, rest (1 - 0.75) x 2
      {14, '4'}, {15, '0'}, {16, '1'},             // Cheese once a day: Regular 1, Low fat 0 (no food)
      {17, '1'}, {18, '2'}, {19, '3'},             // Soda once a day: diet 0.5, decaf 0.75
      {20, '1'}, {21, '3'}, {22, '2'}, {23, '2'},  // Eggs once a day: split 0.75; 0.5 and 0.5 of the rest
      {24, '1'}, {25, '2'},                        // Kind of milk once a day: the third food, Cheddar
      {26, '2'}, {27, '1'}, {28, '1'}, {29, '0'},  // Spreads twice a day: Butter and Jam, 2 / 2 each
      {30, '0'}, {31, '2'},                        // Butter (and Honey) size 0, Jam size 2
      {32, '2'},                                   // Butter on bread: 0.5 of Bread's once a day
      {33, '1'},                                   // Fruit once a day in all
      {34, '1'}, {35, '0'},                        // Snacks: Crisps, 7 a week = 1 a day
      {40, '1'}, {41, '1'},                        // Vitamin C once a day, 500 mg
      {42, '1'},                                   // Prenatal once a day, its content skipped (43)
      {44, '1'}, {45, '0'}});                      // Iron chosen in the list
  // Soda: diet; decaf 0.5 x 0.75 = 0.375 Cola, diet; caffeine 0.5 x 0.25 = 0.125 Apple, regular; decaf
  // 0.5 x 0.75 = 0.375 Green tea, regular; caffeine 0.5 x 0.25 = 0.125 Crisps.
  // Eggs: Eggs fried 0.5 x 0.75 = 0.375, Eggs boiled 0.5 x 0.25 = 0.125, Egg whites 0.5.
  // Fruit: its members eaten are Apple 0.125 (Soda), Green tea 0.375 (Soda), Apple 1 (Jam): 1.5, above
  // 1.2 x 1, so each is scaled by 1 / 1.5: 0.125 / 1.5, 0.375 / 1.5 = 0.25, 1 / 1.5.
  ExpectFoods({{1, 1, 2, 0.5},
               {2, 2, 1, 0.25}, {2, 4, 1, 0.75},
               {3, 5, 1, 0.5}, {3, 6, 1, 1.0}, {3, 7, 1, 0.5},
               {4, 3, 1, 1.0},
               {5, 8, 1, 0.375}, {5, 9, 1, 0.125 / 1.5}, {5, 10, 1, 0.25}, {5, 11, 1, 0.125},
               {6, 5, 1, 0.375}, {6, 6, 1, 0.125}, {6, 7, 1, 0.5},
               {7, 3, 1, 1.0},
               {8, 12, 1, 0.5},
               {9, 9, 2, 1.0 / 1.5}, {9, 11, 0, 1.0},
               {10, 11, 1, 1.0}},
              DailyFoods(analysis, first));
  // Iron: the list's 7 a week / 7 x 18 = 18, and Prenatal's default (second) definition once a day, 30: 48.
  // Vitamin C: 500 once a day, and Prenatal's second definition, 120: 620.
  ExpectNear({48, 620}, Estimates(analysis, first));

  const std::string second = Respondent("0002", {
      {5, '1'},                                    // Milk once a day in summer: 0.25; size missing: 1
      {7, '2'},                                    // Bread twice a day, no answers: defaults 0.25 and 0.75
      {10, '1'}, {11, '1'},                        // Fish: never marked, nothing
      {17, '2'}, {19, '0'},                        // Soda twice a day: diet by default (1), caffeine (0)
      {20, '2'}, {22, '4'}, {23, '0'},             // Eggs twice a day: split by default 0.5; 1 and 0
      {24, '2'},                                   // Kind of milk twice a day, no answer: the default, Bread
      {26, '1'}, {27, '0'}, {28, '0'}, {29, '0'},  // Spreads once a day, none marked: the default, Honey
      {33, '2'},                                   // Fruit twice a day in all
      {34, '1'}, {35, '1'},                        // Snacks: Crisps and Nuts
      {40, '2'},                                   // Vitamin C twice a day, amount missing: its default 100
      {42, '1'}, {43, '0'},                        // Prenatal once a day, first definition
      {44, '0'}, {45, '1'}});                      // the choice not analysed
  // Soda: diet 1 x caffeine 1 = 1 for Apple, the other combinations 0: Apple 2.
  // Eggs: only the first question counts (share 1): Eggs fried 0.5 x 2 = 1, Eggs boiled 1.
  // Butter on bread: Bread's 2 a day x the default share 0.5 = 1.
  // Spreads: Honey alone, its size missing: the list's default size 0.
  // Fruit: Apple 2 (Soda) and Green tea 1 (Honey) = 3, above 1.2 x 2: scaled by 2 / 3.
  ExpectFoods({{1, 1, 1, 0.25},
               {2, 2, 1, 0.5}, {2, 4, 1, 1.5},
               {5, 9, 1, 2.0 * 2 / 3},
               {6, 5, 1, 1.0}, {6, 6, 1, 1.0},
               {7, 2, 1, 2.0},
               {8, 12, 1, 1.0},
               {9, 10, 0, 1.0 * 2 / 3},
               {10, 11, 1, 1.0}, {10, 12, 1, 1.0}},
              DailyFoods(analysis, second));
  // Iron: Prenatal's first definition once a day, 10. Vitamin C: 2 x 100, and 60: 260.
  ExpectNear({10, 260}, Estimates(analysis, second));

  // Every question opened and finished without a change: every section is filed back where it stood, its
  // lines in their order, and the saved file is the same byte for byte.
  FinishEveryQuestionUnchanged();
  ASSERT_TRUE(context_.SaveQDDFile()) << testing::PrintToString(Boxes());
  EXPECT_EQ(saved, ReadFile(qddPath_));
}

}  // namespace
