/*
 * Loads one [Food Question<n>] section into a TFoodQuest and, for each record, yields its food
 * ratios and a checked serving size. The section supplies the description, ID, size column and
 * format, frequency, proportion setup and database foods. LoadIni calls Init first, so a reused
 * object keeps nothing from an earlier load. Proportion columns come either from a referenced food
 * type question or from the section's own "Prop" keys. A shared question ends with its own foods
 * in addFoodBanks_ and a one-food main bank reading the shared column; GetRatios then goes through
 * orvSharedRatios instead of calling the bank directly.
 */
#include "orvFoodQuestion.h"

#include <cstdio>

#include "ZdIniFile.h"
#include "orvDataLine.h"
#include "orvFoodType.h"
#include "orvFormats.h"
#include "orvUtil.h"

namespace {

const char kClass[] = "TFoodQuest";

// A database food ID of the dictionary: one that is no 16-bit number is refused naming its key.
int16_t ReadFoodID(const ZdIniSection& section, const char* key) { return GetQddShort(section, key, 0); }

}  // namespace

TFoodQuest::TFoodQuest() : TFreqAnswer(kClass) { Init(); }

TFoodQuest::~TFoodQuest() = default;

void TFoodQuest::Init() {
  description_ = "";
  questionNumber_ = 0;
  ResetFreqAnswer();
  foodQuestionID_ = -1;
  sizeColumn_ = -1;
  // A fresh bank and a dropped addFoodBanks_ undo any shared setup from an earlier load.
  foodBanks_ = std::make_unique<TFoodBanks>();
  addFoodBanks_.reset();
  sizeFormat_ = nullptr;
}

void TFoodQuest::LoadIni(ZdIniFile* qdd, int32_t questionNumber, TPropInfo* propInfo,
                         const std::vector<std::unique_ptr<TFoodType>>& foodTypes, int16_t numFoodTypes,
                         const std::vector<std::unique_ptr<TSizeFormat>>& sizeFormats) {
  char sectionName[48];
  // Example: question 7 gives "[Food Question7]", which is used both for tracing and for the
  // section lookup.
  std::snprintf(sectionName, sizeof sectionName, "[Food Question%ld]", static_cast<long>(questionNumber));
  orvTracedSection("LoadIni", kClass, sectionName, [&] {
    if (!qdd || !propInfo)
      ZdGenerateException("Invalid call to LoadIni", kClass);
    Init();
    LoadYesNoRule(*qdd);

    const int32_t index = qdd->GetSectionIndex(sectionName);
    ZdIniSection* section = index < 0 ? nullptr : qdd->GetSection(index);
    // A negative index means no such section, and a section with no lines is refused the same way.
    if (!section || section->GetNumLines() == 0)
      ThrowINIException("Invalid QDD file, missing [Food Question]", kClass);

    description_ = section->GetString("Description", "");
    description_.Deblank();
    questionNumber_ = questionNumber;
    foodQuestionID_ = GetQddShort(*section, "Food Question ID", -1);
    sizeColumn_ = GetQddShort(*section, "Size Column", -1);
    LoadFrequency(*qdd, *section);

    const int16_t sizeFormat = GetQddShort(*section, "Size Format", 1);
    if (sizeFormat < 1 || static_cast<size_t>(sizeFormat) > sizeFormats.size())
      ThrowINIException("Invalid Size Format", kClass);
    sizeFormat_ = sizeFormats[static_cast<size_t>(sizeFormat - 1)].get();

    const int16_t typeQuestion = GetQddShort(*section, "Food Type Question", 0);
    const int16_t numPropQuestions = GetQddShort(*section, "Num Prop Questions", 0);
    // A food type question takes precedence over "Num Prop Questions". It is checked against the
    // vector size, the announced count and a null entry before being used.
    if (typeQuestion >= 1) {
      if (static_cast<size_t>(typeQuestion) > foodTypes.size() || typeQuestion > numFoodTypes ||
          !foodTypes[static_cast<size_t>(typeQuestion - 1)])
        ZdGenerateException("Food Type Questions not Loaded From QDD", kClass);
      const TFoodType& type = *foodTypes[static_cast<size_t>(typeQuestion - 1)];
      const TPropCalculator* calculator =
          propInfo->GetPropCalc(type.GetPropFormat(), type.GetNumPropQuestions(), false);
      if (calculator->GetAlgorithm() == paSplit)
        ThrowINIException("Split proportion not allowed in Food Type", kClass);
      foodBanks_->SetPropCalc(calculator);
      for (int16_t i = 0; i < type.GetNumPropQuestions(); ++i)
        foodBanks_->AddColumn(type.GetPropCol(i), type.GetPropDefault(i), false);
    } else if (numPropQuestions >= 1) {
      const ZdString algorithm(section->GetString("Prop Algorithm", ""));
      if (algorithm.IsEmpty())
        ThrowINIException("Proportion Format Required", kClass);
      const TPropCalculator* calculator = propInfo->GetPropCalc(algorithm, numPropQuestions, false);
      foodBanks_->SetPropCalc(calculator);
      // "Split Prop" is 1-based and -1 when missing; for example, 3 proportion questions with
      // split 2 give index 1.
      if (calculator->GetAlgorithm() == paSplit) {
        const int16_t split = GetQddShort(*section, "Split Prop", -1);
        if (split == -1)
          ThrowINIException("Split proportion must be identified", kClass);
        if (split <= 0 || split > numPropQuestions)
          ThrowINIException("Invalid split proportion.", kClass);
        foodBanks_->SetSplitIndex(static_cast<int16_t>(split - 1));
      }
      // The standard algorithm reads no default codes and passes 0 for each column.
      const bool standard = calculator->GetAlgorithm() == paStandard;
      for (int i = 1; i <= numPropQuestions; ++i) {
        const int16_t propColumn = GetQddShort(*section, NumberedKey("Prop Column", i), 0);
        const int16_t defaultCode = standard ? int16_t{0} : GetQddShort(*section, NumberedKey("Prop Default Code", i), 0);
        const bool useSplit = section->GetBool(NumberedKey("Use Split", i), false);
        foodBanks_->AddColumn(propColumn, defaultCode, useSplit);
      }
    }

    // A missing "Number dBase Foods" reads -1, so the loop adds no foods.
    const int16_t numFoods = GetQddShort(*section, "Number dBase Foods", -1);
    for (int i = 1; i <= numFoods; ++i)
      foodBanks_->AddFood(ReadFoodID(*section, NumberedKey("dBase Food", i)));

    if (IsShared()) {
      const int16_t sharedColumn = GetQddShort(*section, "Shared Prop Column", 0);
      if (sharedColumn > 0) {
        // The question's own foods keep their proportions; the main bank only holds the share of the
        // other question's frequency that this question takes.
        addFoodBanks_ = std::move(foodBanks_);
        foodBanks_ = std::make_unique<TFoodBanks>();
        // The "Add Food" calculator with one column gives food 0 the share read from the shared
        // column.
        foodBanks_->SetPropCalc(propInfo->GetPropCalc(ZdString("Add Food"), 1, true));
        foodBanks_->AddColumn(sharedColumn, GetQddShort(*section, "Shared Default Code", 0), false);
        foodBanks_->AddFood(0);
        mainRatios_.reserve(1);
      }
    }
  });
}

int16_t TFoodQuest::CheckedSize(const TDataLine& line, int16_t defaultSize, int16_t* status) const {
  return orvTracedColumn("GetSize", kClass, sizeColumn_, [&]() -> int16_t {
    // Status 0 means the size was read or defaulted normally; -2 means a missing answer and -3 an
    // erroneous one, and in both of those cases the default size is returned.
    if (status)
      *status = 0;
    if (sizeColumn_ <= 0)
      return defaultSize;
    int16_t size = defaultSize;
    if (line.IsMissingOrError(sizeColumn_)) {
      if (status)
        *status = line.IsMissing(sizeColumn_) ? int16_t{-2} : int16_t{-3};
    } else {
      if (!sizeFormat_)
        ZdGenerateException("Size Format not Set", kClass);
      size = sizeFormat_->GetSize(line.GetRespIndex(sizeColumn_));
    }
    // A size of -1, from the format or as the default passed in, is refused.
    if (size == -1)
      ThrowQuestException("Invalid Serving Size Code", kClass);
    return size;
  });
}

void TFoodQuest::GetRatios(const TDataLine& line, std::vector<TFoodRatio>& ratios, char* propDefault) {
  orvTraced("GetRatios", kClass, [&] {
    if (!foodBanks_)
      ZdGenerateException("gpFoodBanks not set", kClass);
    if (foodBanks_->GetPropAlg() != paSharedProp) {
      foodBanks_->GetRatios(&line, ratios, propDefault);
      return;
    }
    orvSharedRatios(*foodBanks_, addFoodBanks_.get(), mainRatios_, line, ratios, propDefault, kClass);
  });
}
