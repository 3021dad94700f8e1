// Proportions: how a question's daily frequency is shared among its database foods. The dictionary's
// proportion format (TPropFormat), the algorithms bound to it (TPropCalculator, kept by TPropInfo), the
// foods and proportion columns of one question (TFoodBanks) and the resulting shares (TFoodRatio).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ZdString.h"
#include "ZdTable.h"

class ZdArray;
class ZdIniFile;
class ZdIniSection;
class TDataLine;

// How a food bank turns proportion answers into ratios.
enum PropAlgorithm : uint8_t {
  paOneFood = 0,     // no proportion questions: the one food gets everything
  paStandard = 1,    // "Standard": each food its answer, the extra last food the rest
  paAdjusted = 2,    // "Standard, Adjusted": the answers scaled to add up to 1
  paSodaPropAlg = 3, // "Soda Prop Alg": one food per yes/no pattern over the questions
  paSplit = 4,       // "Split": one question splits food pairs, the others share as Adjusted
  paList = 5,        // "List": the answer picks one food
  paSharedProp = 6,  // a frequency shared with another question: one proportion of one food
};

// One database food with its share of a question's daily frequency.
class TFoodRatio {
public:
  // Food ID 0 to 999, ratio 0 to 1. Made for every food of every record: the valid case is inline.
  TFoodRatio(int16_t foodID, double ratio) {
    if (foodID >= 0 && foodID <= 999 && ratio >= 0.0 && ratio <= 1.0) {
      foodID_ = foodID;
      ratio_ = ratio;
    } else {
      SetChecked(foodID, ratio);
    }
  }

  void Set(int16_t foodID, double ratio);
  void SetRatio(double ratio);
  // Multiplies the ratio by a factor of 0 to 1; the product is kept in single precision.
  void ModifyRatio(double factor);

  double GetRatio() const { return ratio_; }
  int16_t GetFoodID() const { return foodID_; }
  void Get(int16_t& foodID, double& ratio) const {
    foodID = foodID_;
    ratio = ratio_;
  }

private:
  // Set under the constructor's call-path line: the refusal of a value outside the bounds.
  void SetChecked(int16_t foodID, double ratio);

  int16_t foodID_ = 0;
  double ratio_ = 0;
};

// The proportion format ([Prop Format]): the proportion, 0 to 1, of each response code.
class TPropFormat {
public:
  TPropFormat() = default;
  TPropFormat(const TPropFormat& other) = default;
  TPropFormat& operator=(const TPropFormat& other) = default;
  virtual ~TPropFormat() = default;

  void LoadSection(const ZdIniSection* section);
  void Copy(const TPropFormat& other) { *this = other; }
  double GetPropForIndex(int16_t code) const;
  int16_t GetNumCodes() const { return static_cast<int16_t>(proportions_.size()); }

private:
  std::vector<double> proportions_;
  bool loaded_ = false;
};

// The proportion format bound to one algorithm; for "Soda Prop Alg" with a table computed once, whose
// row is the answers' codes read as base-k digits and whose column is the food.
class TPropCalculator {
public:
  // Questions above 0 and an algorithm 0 to 6; "Soda Prop Alg" with k^n or 2^n of 32768 or more is refused.
  TPropCalculator(PropAlgorithm algorithm, int16_t numQuestions, const TPropFormat* format);
  TPropCalculator(const TPropCalculator&) = delete;
  TPropCalculator& operator=(const TPropCalculator&) = delete;
  virtual ~TPropCalculator() = default;

  void Set(PropAlgorithm algorithm, int16_t numQuestions, const TPropFormat* format);
  void CreatePropTable();
  double GetProportion(int16_t code) const;
  // The "Soda Prop Alg" cell of the answers' codes (one per question) and a food index.
  double GetProportion(const ZdArray* codes, int16_t food) const;
  double GetProportion(const int16_t* codes, int16_t count, int16_t food) const;

  // The proportion of a code 0 to k - 1 in single precision, as a question's ratios take it; any other
  // code goes the checked way of GetProportion and its error.
  float GetSingleProportion(int16_t code) const {
    if (static_cast<uint16_t>(code) < singles_.size()) return singles_[static_cast<size_t>(code)];
    return static_cast<float>(GetProportion(code));
  }

  PropAlgorithm GetAlgorithm() const { return algorithm_; }
  int16_t GetNumCodes() const { return numCodes_; }
  int16_t GetNumQuestions() const { return numQuestions_; }
  // Rows of the "Soda Prop Alg" table (k^n), 0 without one.
  int32_t GetTableRows() const { return table_ ? table_->GetNumRows() : 0; }

private:
  PropAlgorithm algorithm_ = paOneFood;
  int16_t numCodes_ = 0;
  int16_t numQuestions_ = 0;
  std::unique_ptr<TPropFormat> format_;
  std::unique_ptr<ZdTable> table_;  // doubles, "Soda Prop Alg" only
  std::vector<float> singles_;       // the format's proportions in single precision, for GetSingleProportion
};

// The dictionary's proportion format and the calculators its questions share.
class TPropInfo {
public:
  TPropInfo() = default;
  TPropInfo(const TPropInfo&) = delete;
  TPropInfo& operator=(const TPropInfo&) = delete;
  virtual ~TPropInfo() = default;

  // Loads [Prop Format].
  void LoadPropFormats(ZdIniFile* qdd);
  // The calculator of an algorithm text (case-sensitive substrings: "Adjusted", "Standard", "List",
  // "Soda Prop Alg", "Split"; else the shared proportion when asked for, else algorithm 0); one calculator
  // per algorithm is shared, per number of questions for "Soda Prop Alg". Owned by this object.
  TPropCalculator* GetPropCalc(const ZdString& algorithmText, int16_t numQuestions, bool shared);
  void Free();

  const TPropFormat* GetPropFormat() const { return format_.get(); }
  int32_t GetNumCalculators() const { return static_cast<int32_t>(calculators_.size()); }

private:
  std::vector<std::unique_ptr<TPropCalculator>> calculators_;
  std::unique_ptr<TPropFormat> format_;
};

// The database foods behind one question (or food-list member) with the record columns of its proportion
// questions; per record it turns the answers into ratios.
class TFoodBanks {
public:
  TFoodBanks() = default;
  // Copies foods, columns, default codes, use-split flags, calculator and split index (not the flag).
  TFoodBanks(const TFoodBanks& other);
  TFoodBanks& operator=(const TFoodBanks& other);
  virtual ~TFoodBanks() = default;

  void Copy(const TFoodBanks& other) { *this = other; }
  // The calculator stays owned by TPropInfo; null means algorithm 0.
  void SetPropCalc(const TPropCalculator* calculator) {
    calculator_ = calculator;
    knownComplete_ = false;
  }
  void SetSplitIndex(int16_t index) {
    splitIndex_ = index;
    knownComplete_ = false;
  }
  // A proportion question: its 1-based column, the code that replaces a missing or invalid answer
  // (0 to k), and whether it is split by the split question.
  void AddColumn(int16_t column, int16_t defaultCode, bool useSplit);
  void AddFood(int16_t foodID);

  int16_t GetNumFoods() const { return static_cast<int16_t>(foodIDs_.size()); }
  int16_t GetNumColumns() const { return static_cast<int16_t>(propColumns_.size()); }
  PropAlgorithm GetPropAlg() const { return calculator_ ? calculator_->GetAlgorithm() : paOneFood; }
  const TPropCalculator* GetPropCalc() const { return calculator_; }
  int16_t GetSplitIndex() const { return splitIndex_; }
  int16_t GetFoodID(int16_t food) const;
  // Whether foods and columns fit the algorithm; no foods raises "No food ids.".
  bool IsComplete() const;

  // Appends this record's ratios, in food order, to ratios (which the caller clears and reuses from record
  // to record); *propDefault is set when an answer was missing or invalid and a default stood in.
  void GetRatios(const TDataLine* line, std::vector<TFoodRatio>& ratios, char* propDefault);

private:
  void GetOneFoodRatio(std::vector<TFoodRatio>& ratios);
  void GetOneToOneRatios(const TDataLine& line, std::vector<TFoodRatio>& ratios);
  void GetManyRatios(const TDataLine& line, std::vector<TFoodRatio>& ratios);
  void GetSplitRatios(const TDataLine& line, std::vector<TFoodRatio>& ratios);
  void GetChoiceFromList(const TDataLine& line, std::vector<TFoodRatio>& ratios);
  void GetOnePropRatio(const TDataLine& line, std::vector<TFoodRatio>& ratios);

  // The column's answer when it is a proportion code (0 to k - 1), else its default code with the flag set.
  int16_t AnswerOrDefault(const TDataLine& line, size_t column);
  // The answer's proportion in single precision, 0 for a missing or invalid answer (no flag).
  float AnswerProportion(const TDataLine& line, size_t column) const;
  float Proportion(int16_t code) const { return calculator_->GetSingleProportion(code); }
  int16_t FoodAt(int32_t index) const;

  std::vector<int16_t> defaultCodes_;
  std::vector<int16_t> foodIDs_;
  std::vector<int16_t> propColumns_;
  std::vector<uint8_t> useSplit_;
  const TPropCalculator* calculator_ = nullptr;
  int16_t splitIndex_ = -1;
  // IsComplete has answered yes for the bank as it stands (its lists and its calculator, which the
  // dictionary fixes as it loads): every record asks again otherwise.
  bool knownComplete_ = false;
  char propDefault_ = 0;
  std::vector<float> items_;  // per-column work space of one record, sized with the columns
};

// The ratios of a question or list member whose frequency is shared with another question: the main bank's
// one ratio (the share this one takes) multiplies every ratio the own bank appends to ratios. mainRatios is
// the caller's work space; where names the class in the errors ("Only one main food allowed",
// "gpAddFoodBanks not allocated.").
void orvSharedRatios(TFoodBanks& mainBank, TFoodBanks* ownBank, std::vector<TFoodRatio>& mainRatios,
                     const TDataLine& line, std::vector<TFoodRatio>& ratios, char* propDefault,
                     const char* where);
