/*
 * Loads the dictionary's proportion format, binds it to algorithms in calculators that TPropInfo
 * caches, and turns each record's proportion answers into food ratios. LoadPropFormats builds the
 * format, and GetPropCalc finds or creates a calculator that holds its own copy of that format;
 * for "Soda Prop Alg" the calculator also precomputes a table. A TFoodBanks takes a calculator,
 * then its columns and foods. Its GetRatios checks completeness once, then dispatches on the
 * algorithm for each record. The helpers set the shared propDefault_ flag when a default stands in
 * for an answer. orvSharedRatios scales one bank's ratios by another bank's single ratio.
 */
#include "orvProportion.h"

#include <array>
#include <cmath>
#include <utility>
#include <cstdio>

#include "ZdArray.h"
#include "ZdConvert.h"
#include "ZdIniFile.h"
#include "orvDataLine.h"
#include "orvFormats.h"
#include "orvIniReading.h"
#include "orvUtil.h"

namespace {

const char kRatioClass[] = "TFoodRatio";
const char kFormatClass[] = "TPropFormat";
const char kCalculatorClass[] = "TPropCalculator";
const char kInfoClass[] = "TPropInfo";
const char kBanksClass[] = "TFoodBanks";

// The "Soda Prop Alg" table counts its rows (k^n) and columns (2^n) in 16 bits.
constexpr int64_t kMaxTableDimension = 32767;
// So 2^n stays below 32768: at most 14 questions.
constexpr int16_t kMaxSodaQuestions = 14;

void CheckRatio(double ratio) {
  // The test is negated so that a NaN, which fails every comparison, is refused along with values
  // outside 0 to 1.
  if (!(ratio >= 0.0 && ratio <= 1.0))
    ThrowQuestException("Ratio out of Bounds", kRatioClass);
}

void CheckFoodID(int16_t foodID) {
  // Food IDs run from 0 to 999 inclusive.
  if (foodID < 0 || foodID > 999)
    ThrowQuestException("ID out of Bounds", kRatioClass);
}

// True when the text opens with a decimal number (sign, digits, point) that the strict parser refused,
// which it does only for a value beyond the range of a double.
bool LooksLikeNumber(const char* text) {
  // The text may start with blanks or tabs, an optional sign and an optional point, and then must
  // have a digit: "-.5" qualifies, while "abc" and "" do not.
  while (*text == ' ' || *text == '\t')
    ++text;
  if (*text == '+' || *text == '-')
    ++text;
  if (*text == '.')
    ++text;
  return ZdIsDigit(*text);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// TFoodRatio

void TFoodRatio::SetChecked(int16_t foodID, double ratio) {
  // Goes through Set, so the bounds checks run and raise for the value the inline constructor
  // refused.
  ZdTraced("TFoodRatio(short, double)", kRatioClass, [&] { Set(foodID, ratio); });
}

void TFoodRatio::Set(int16_t foodID, double ratio) {
  orvTraced("Set", kRatioClass, [&] {
    // Both values are checked before either member changes, so a refused pair leaves the ratio as
    // it was.
    CheckRatio(ratio);
    CheckFoodID(foodID);
    foodID_ = foodID;
    ratio_ = ratio;
  });
}

void TFoodRatio::SetRatio(double ratio) {
  orvTraced("SetRatio", kRatioClass, [&] {
    CheckRatio(ratio);
    ratio_ = ratio;
  });
}

void TFoodRatio::ModifyRatio(double factor) {
  orvTraced("ModifyRatio", kRatioClass, [&] {
    // Negated for the same reason as CheckRatio: a NaN factor is refused.
    if (!(factor >= 0.0 && factor <= 1.0))
      ThrowQuestException("Ratio factor out of bounds", kRatioClass);
    // The product is rounded through float before being stored in the double, so scaled ratios
    // carry single precision.
    ratio_ = static_cast<float>(ratio_ * factor);
  });
}

// ---------------------------------------------------------------------------------------------------
// TPropFormat

void TPropFormat::LoadSection(const ZdIniSection* section) {
  ZdTraced("LoadSection()", kFormatClass, [&] {
    // A section with no lines is refused along with a null one.
    if (!section || section->GetNumLines() == 0)
      ZdGenerateException("Invalid call to LoadSection", kFormatClass);
    // A count below the missing key's -1, or beyond 16 bits, is as unusable as a missing one.
    const int16_t count = GetQddShort(*section, "Num Prop Codes", -1);
    if (count < 0)
      ThrowINIException("Error in QDD File:  could not load proportion format.", kFormatClass);
    std::vector<double> proportions;
    proportions.reserve(static_cast<size_t>(count));
    char key[32];
    for (int16_t i = 0; i < count; ++i) {
      // The keys run Prop0 to Prop<count-1>, one per response code.
      std::snprintf(key, sizeof key, "Prop%d", static_cast<int>(i));
      const char* text = section->GetString(key, "");
      const char* end = text;
      ZdStrictStrtod(text, &end);
      // The strict parser read nothing, yet the text opens like a number, which the parser refuses
      // only when the value overflows a double.
      if (end == text && LooksLikeNumber(text))
        ThrowINIException("Error in proportion format.  Proportion value is larger then a double", kFormatClass);
      // A missing value reads as -1, which the range refuses.
      const double value = orvGetQddDecimal(*section, key, -1);
      if (value < 0.0 || value > 1.0)
        ThrowINIException("Error in value specified in proportion format.", kFormatClass);
      proportions.push_back(value);
    }
    // The values are collected locally and assigned only after every one has passed, so a refused
    // section keeps the earlier proportions and loaded_ flag.
    proportions_ = std::move(proportions);
    loaded_ = true;
  });
}

double TPropFormat::GetPropForIndex(int16_t code) const {
  return ZdTraced("GetPropForIndex(short)", kFormatClass, [&] {
    if (!loaded_)
      ZdGenerateException("Array not allocated", kFormatClass);
    if (code < 0 || code >= static_cast<int32_t>(proportions_.size()))
      ZdGenerateException("Invalid index", kFormatClass);
    return proportions_[static_cast<size_t>(code)];
  });
}

// ---------------------------------------------------------------------------------------------------
// TPropCalculator

TPropCalculator::TPropCalculator(PropAlgorithm algorithm, int16_t numQuestions, const TPropFormat* format) {
  ZdTraced("TPropCalculator(PropAlgorithm, short, ZdArray *)", kCalculatorClass,
           [&] { Set(algorithm, numQuestions, format); });
}

void TPropCalculator::Set(PropAlgorithm algorithm, int16_t numQuestions, const TPropFormat* format) {
  ZdTraced("Set()", kCalculatorClass, [&] {
    // PropAlgorithm is unsigned, so only the upper bound needs a test.
    if (numQuestions <= 0 || algorithm > paSharedProp || !format)
      ZdGenerateException("Invalid call to Set()", kCalculatorClass);
    // The calculator keeps its own copy, so it does not depend on the lifetime of the format it
    // was given.
    format_ = std::make_unique<TPropFormat>(*format);
    algorithm_ = algorithm;
    numQuestions_ = numQuestions;
    numCodes_ = format_->GetNumCodes();
    // The list is cleared so that another Set rebuilds it from the new format rather than
    // appending to it.
    singles_.clear();
    for (int16_t code = 0; code < numCodes_; ++code)
      singles_.push_back(static_cast<float>(format_->GetPropForIndex(code)));
    if (algorithm_ == paSodaPropAlg)
      CreatePropTable();
  });
}

void TPropCalculator::CreatePropTable() {
  ZdTraced("CreatePropTable()", kCalculatorClass, [&] {
    // A calculator that already has a table refuses to build a second one.
    if (table_ || !format_ || algorithm_ != paSodaPropAlg)
      ZdGenerateException("Invalid call to CreatePropTable()", kCalculatorClass);
    const int16_t n = numQuestions_;
    const int16_t k = numCodes_;
    // k^n rows and 2^n columns must fit the table's 16-bit counts; a dictionary asking for more is refused
    // here, while it loads, rather than overflowing them.
    int64_t rows = 1;
    // The loop stops once rows passes the limit, so the product can never overflow: k=3 with n=10
    // stops at 59049 and is refused. k=2 with n=14 gives 16384 rows and 16384 columns and passes.
    for (int16_t q = 0; q < n && rows <= kMaxTableDimension; ++q)
      rows *= k;
    if (n > kMaxSodaQuestions || rows > kMaxTableDimension) {
      char message[200];
      std::snprintf(message, sizeof message,
                    "Too many proportion questions for Soda Prop Alg: %d questions with %d proportion codes "
                    "need more than 32767 table rows or columns.",
                    static_cast<int>(n), static_cast<int>(k));
      ThrowINIException(message, kCalculatorClass);
    }
    const int32_t columns = int32_t{1} << n;
    auto table = std::make_unique<ZdTable>(static_cast<int16_t>(sizeof(double)), static_cast<int32_t>(rows), columns);
    std::array<double, kMaxSodaQuestions> p{};
    // Decoding example with k=3 and n=2: row 5 gives 5%3=2 to question 1, leaves 1, and gives
    // 1%3=1 to question 0, so row 5 holds the codes (1,2).
    for (int32_t r = 0; r < rows; ++r) {
      // Row r holds the answers as base-k digits, question 0 the most significant.
      int32_t digits = r;
      for (int16_t q = static_cast<int16_t>(n - 1); q >= 0; --q) {
        p[static_cast<size_t>(q)] = format_->GetPropForIndex(static_cast<int16_t>(digits % k));
        digits /= k;
      }
      // Food f is a yes/no pattern: question q is bit 2^(n-1-q), set meaning the complement.
      for (int32_t f = 0; f < columns; ++f) {
        double cell = 1.0;
        for (int16_t q = 0; q < n; ++q) {
          // With n=2 and f=2 (binary 10), question 0 takes 1-p0 and question 1 takes p1. Across
          // all 2^n columns a row's cells multiply out to a sum of 1.
          const bool complement = (f >> (n - 1 - q)) & 1;
          cell *= complement ? 1.0 - p[static_cast<size_t>(q)] : p[static_cast<size_t>(q)];
        }
        table->SetElement(&cell, r, f);
      }
    }
    table_ = std::move(table);
  });
}

double TPropCalculator::GetProportion(int16_t code) const {
  return ZdTraced("GetProportion(short)", kCalculatorClass, [&] {
    if (!format_)
      ZdGenerateException("Invalid call to GetProportion()", kCalculatorClass);
    // Only codes 0 to k-1 have a proportion.
    if (code < 0 || code >= numCodes_)
      ZdGenerateException("Invalid proportion code.", kCalculatorClass);
    return format_->GetPropForIndex(code);
  });
}

double TPropCalculator::GetProportion(const ZdArray* codes, int16_t food) const {
  return ZdTraced("GetProportion(ZdArray, short)", kCalculatorClass, [&] {
    // The codes must be 16-bit elements, between 1 and 14 of them.
    if (!codes || codes->GetNumElements() <= 0 || codes->GetNumElements() > kMaxSodaQuestions ||
        codes->GetElementSize() != static_cast<int16_t>(sizeof(int16_t)))
      ZdGenerateException("Invalid call to GetProportion(ZdArray *, short)", kCalculatorClass);
    std::array<int16_t, kMaxSodaQuestions> values{};
    const int32_t count = codes->GetNumElements();
    for (int32_t i = 0; i < count; ++i)
      codes->GetElement(&values[static_cast<size_t>(i)], codes->GetFirstIndex() + i);
    return GetProportion(values.data(), static_cast<int16_t>(count), food);
  });
}

double TPropCalculator::GetProportion(const int16_t* codes, int16_t count, int16_t food) const {
  return ZdTraced("GetProportion(ZdArray, short)", kCalculatorClass, [&] {
    if (!codes || count <= 0 || algorithm_ != paSodaPropAlg || !table_ || count != numQuestions_)
      ZdGenerateException("Invalid call to GetProportion(ZdArray *, short)", kCalculatorClass);
    // Encodes the codes the way CreatePropTable decodes them, with question 0 most significant:
    // codes (1,2) with k=3 give row 1*3+2=5.
    int32_t row = 0;
    for (int16_t q = 0; q < count; ++q) {
      // A code outside 0..k-1 would alias another row of answers.
      if (codes[q] < 0 || codes[q] >= numCodes_)
        ZdGenerateException("Invalid proportion code.", kCalculatorClass);
      row = row * numCodes_ + codes[q];
    }
    double cell = 0;
    table_->GetElement(&cell, row, food);
    return cell;
  });
}

// ---------------------------------------------------------------------------------------------------
// TPropInfo

void TPropInfo::LoadPropFormats(ZdIniFile* qdd) {
  orvTracedSection("LoadPropFormats", kInfoClass, "Prop Format", [&] {
    // On any failure, Free discards the calculators and any format already held, and the rethrow
    // passes the original error on.
    try {
      if (!qdd)
        ZdGenerateException("Invalid call to LoadPropFormats", kInfoClass);
      const int32_t index = qdd->GetSectionIndex("Prop Format");
      const ZdIniSection* section = index < 0 ? nullptr : qdd->GetSection(index);
      if (!section || section->GetNumLines() == 0)
        ThrowINIException("Invalid QDD file, missing Proportion Format", kInfoClass);
      auto format = std::make_unique<TPropFormat>();
      format->LoadSection(section);
      // The new format replaces the old one only after LoadSection has succeeded.
      format_ = std::move(format);
    } catch (...) {
      Free();
      throw;
    }
  });
}

TPropCalculator* TPropInfo::GetPropCalc(const ZdString& algorithmText, int16_t numQuestions, bool shared) {
  return ZdTraced("GetPropCalc()", kInfoClass, [&] {
    ZdString text(algorithmText);
    text.Deblank();
    if (text.IsEmpty())
      ZdGenerateException("Invalid call to GetPropCalc", kInfoClass);
    if (numQuestions <= 0)
      ZdGenerateException("Invalid value for wNumPropQuestions", kInfoClass);
    if (!format_)
      ZdGenerateException("Member variables not allocated", kInfoClass);
    // Substrings, case included, so "Standard, Adjusted" is Adjusted.
    PropAlgorithm algorithm;
    // The order matters: "Adjusted" is tested before "Standard" because its text contains both
    // words.
    if (text.Find("Adjusted") >= 0)
      algorithm = paAdjusted;
    else if (text.Find("Standard") >= 0)
      algorithm = paStandard;
    else if (text.Find("List") >= 0)
      algorithm = paList;
    else if (text.Find("Soda Prop Alg") >= 0)
      algorithm = paSodaPropAlg;
    else if (text.Find("Split") >= 0)
      algorithm = paSplit;
    else
      algorithm = shared ? paSharedProp : paOneFood;
    // Any algorithm other than Soda reuses the first calculator with the same algorithm whatever
    // numQuestions is. Soda's table depends on n, so Soda questions with 3 and with 4 questions
    // get two separate calculators.
    for (const auto& calculator : calculators_) {
      if (calculator->GetAlgorithm() == algorithm &&
          (algorithm != paSodaPropAlg || calculator->GetNumQuestions() == numQuestions))
        return calculator.get();
    }
    calculators_.push_back(std::make_unique<TPropCalculator>(algorithm, numQuestions, format_.get()));
    return calculators_.back().get();
  });
}

void TPropInfo::Free() {
  // Pointers handed out by GetPropCalc refer to destroyed calculators after this call.
  calculators_.clear();
  format_.reset();
}

// ---------------------------------------------------------------------------------------------------
// TFoodBanks

TFoodBanks::TFoodBanks(const TFoodBanks& other)
    : defaultCodes_(other.defaultCodes_),
      foodIDs_(other.foodIDs_),
      propColumns_(other.propColumns_),
      useSplit_(other.useSplit_),
      calculator_(other.calculator_),
      splitIndex_(other.splitIndex_),
      items_(other.items_.size()) {}

TFoodBanks& TFoodBanks::operator=(const TFoodBanks& other) {
  if (this != &other) {
    // The copy is built before anything here changes, so a copy that fails leaves this bank
    // untouched.
    TFoodBanks copy(other);
    std::swap(defaultCodes_, copy.defaultCodes_);
    std::swap(foodIDs_, copy.foodIDs_);
    std::swap(propColumns_, copy.propColumns_);
    std::swap(useSplit_, copy.useSplit_);
    std::swap(items_, copy.items_);
    calculator_ = other.calculator_;
    splitIndex_ = other.splitIndex_;
    // The lists changed, so the next GetRatios runs IsComplete again.
    knownComplete_ = false;
  }
  return *this;
}

void TFoodBanks::AddColumn(int16_t column, int16_t defaultCode, bool useSplit) {
  orvTraced("AddColumn", kBanksClass, [&] {
    // The calculator's code count is needed to check the default code.
    if (!calculator_)
      ThrowQuestException("Proportion Format must be set before adding columns.", kBanksClass);
    // The accepted range is 0 to k inclusive.
    if (defaultCode < 0 || defaultCode > calculator_->GetNumCodes())
      ThrowQuestException("Invalid Default Code", kBanksClass);
    // The four lists grow together, so a refused column leaves the bank as it was.
    propColumns_.reserve(propColumns_.size() + 1);
    defaultCodes_.reserve(defaultCodes_.size() + 1);
    useSplit_.reserve(useSplit_.size() + 1);
    items_.reserve(items_.size() + 1);
    knownComplete_ = false;
    propColumns_.push_back(column);
    defaultCodes_.push_back(defaultCode);
    useSplit_.push_back(useSplit ? 1 : 0);
    items_.push_back(0.0f);
  });
}

void TFoodBanks::AddFood(int16_t foodID) {
  // A new food can change whether the bank fits its algorithm.
  knownComplete_ = false;
  foodIDs_.push_back(foodID);
}

int16_t TFoodBanks::GetFoodID(int16_t food) const {
  return ZdTraced("GetFoodID()", kBanksClass, [&] { return FoodAt(food); });
}

int16_t TFoodBanks::FoodAt(int32_t index) const {
  if (index < 0 || index >= static_cast<int32_t>(foodIDs_.size()))
    ZdGenerateArrayBoundException("Array index %ld out of bounds", static_cast<long>(index));
  return foodIDs_[static_cast<size_t>(index)];
}

bool TFoodBanks::IsComplete() const {
  return orvTraced("IsComplete", kBanksClass, [&] {
    const int32_t foods = static_cast<int32_t>(foodIDs_.size());
    const int32_t columns = static_cast<int32_t>(propColumns_.size());
    // No foods, or a default-code list whose length differs from the columns, raises rather than
    // returning false.
    if (foods == 0 || static_cast<int32_t>(defaultCodes_.size()) != columns)
      ThrowQuestException("No food ids.", kBanksClass);
    switch (GetPropAlg()) {
      case paOneFood:
        return columns == 0 && foods == 1;
      case paStandard:
        // Standard needs one extra last food to take the rest: 2 columns need 3 foods.
        return foods == columns + 1;
      case paAdjusted:
        return foods == columns || (foods == 1 && columns == 0);
      case paSodaPropAlg:
        // 3 columns need 8 foods, one per yes/no pattern.
        return columns <= kMaxSodaQuestions && foods == (int32_t{1} << columns) &&
               columns == calculator_->GetNumQuestions();
      case paSplit:
        // The split column gets no food of its own, and each other column gets one or two, which
        // gives the upper bound 2*columns-2. With 3 columns, 3 or 4 foods pass.
        return columns >= 2 && columns <= foods && foods <= 2 * columns - 2 &&
               static_cast<int32_t>(useSplit_.size()) == columns && splitIndex_ >= 0 && splitIndex_ < columns;
      case paList:
        return columns == 1 && foods >= 1;
      case paSharedProp:
        return columns == 1 && foods == 1;
    }
    // Reached only when the algorithm matches none of the cases.
    ThrowQuestException("Invalid proportion algorithm.", kBanksClass);
  });
}

void TFoodBanks::GetRatios(const TDataLine* line, std::vector<TFoodRatio>& ratios, char* propDefault) {
  orvTraced("GetRatios", kBanksClass, [&] {
    // The flag reports this computation only.
    propDefault_ = 0;
    if (!line)
      ZdGenerateException("Invalid call to GetRatios", kBanksClass);
    // Completeness is checked once and cached; AddColumn, AddFood, SetPropCalc, SetSplitIndex and
    // assignment all clear the cache.
    if (!knownComplete_) {
      if (!IsComplete())
        ThrowQuestException("Error: Incomplete FoodBank - cannot GetRatio.", kBanksClass);
      knownComplete_ = true;
    }
    switch (GetPropAlg()) {
      case paOneFood:
        GetOneFoodRatio(ratios);
        break;
      case paStandard:
      case paAdjusted:
        GetOneToOneRatios(*line, ratios);
        break;
      case paSodaPropAlg:
        GetManyRatios(*line, ratios);
        break;
      case paSplit:
        GetSplitRatios(*line, ratios);
        break;
      case paList:
        GetChoiceFromList(*line, ratios);
        break;
      case paSharedProp:
        GetOnePropRatio(*line, ratios);
        break;
      default:
        ThrowQuestException("Invalid proportion algorithm.", kBanksClass);
    }
    // The caller may pass null when it does not want the flag.
    if (propDefault)
      *propDefault = propDefault_;
  });
}

int16_t TFoodBanks::AnswerOrDefault(const TDataLine& line, size_t column) {
  const int16_t code = line.GetRespIndex(propColumns_[column]);
  // A response is usable only as a code from 0 to k-1; anything else takes the column's default.
  if (code >= 0 && code < calculator_->GetNumCodes())
    return code;
  propDefault_ = 1;
  return defaultCodes_[column];
}

float TFoodBanks::AnswerProportion(const TDataLine& line, size_t column) const {
  const int16_t code = line.GetRespIndex(propColumns_[column]);
  return code >= 0 && code < calculator_->GetNumCodes() ? Proportion(code) : 0.0f;
}

void TFoodBanks::GetOneFoodRatio(std::vector<TFoodRatio>& ratios) {
  orvTraced("GetOneFoodRatio", kBanksClass, [&] {
    if (foodIDs_.size() != 1)
      ThrowQuestException("Invalid call to GetOneFoodRatio()", kBanksClass);
    // A bank with no questions gives its one food the whole frequency.
    ratios.emplace_back(foodIDs_[0], 1.0);
  });
}

void TFoodBanks::GetOneToOneRatios(const TDataLine& line, std::vector<TFoodRatio>& ratios) {
  orvTraced("GetOneToOneRatios", kBanksClass, [&] {
    // Single precision throughout, as the ratios always were.
    const bool adjusted = GetPropAlg() == paAdjusted;
    const size_t columns = propColumns_.size();
    float sum = 0.0f;
    for (size_t q = 0; q < columns; ++q) {
      const int16_t code = line.GetRespIndex(propColumns_[q]);
      if (code >= 0 && code < calculator_->GetNumCodes()) {
        items_[q] = Proportion(code);
      } else {
        items_[q] = 0.0f;
        propDefault_ = 1;
      }
      sum += items_[q];
    }
    if (adjusted && sum == 0.0f) {
      // Nothing answered: the default codes share the frequency instead (the flag is already set).
      for (size_t q = 0; q < columns; ++q) {
        items_[q] = Proportion(defaultCodes_[q]);
        sum += items_[q];
      }
    }
    // Adjusted always normalizes, and Standard only when the answers exceed 1. Standard with 0.5
    // and 0.25 gives 0.5, 0.25 and a last food of 0.25. Standard with 0.75 and 0.5 scales to 0.6
    // and 0.4, with no last food. Adjusted with 0.5 and 0.25 gives 0.667 and 0.333.
    const bool scale = (adjusted || sum > 1.0f) && sum > 0.0f;
    // Dividing by one leaves a value exactly as it is, so one division serves both cases.
    const float divisor = scale ? sum : 1.0f;
    for (size_t q = 0; q < columns; ++q) {
      const float item = items_[q] / divisor;
      // A negative food ID takes its share out of the question without producing a food.
      if (item > 0.0f && foodIDs_[q] >= 0)
        ratios.emplace_back(foodIDs_[q], item);
    }
    // foodIDs_[columns] is the extra last food that IsComplete requires for Standard (foods ==
    // columns + 1).
    if (!adjusted && sum < 1.0f && foodIDs_[columns] >= 0)
      ratios.emplace_back(foodIDs_[columns], 1.0f - sum);
  });
}

void TFoodBanks::GetManyRatios(const TDataLine& line, std::vector<TFoodRatio>& ratios) {
  orvTraced("GetManyRatios", kBanksClass, [&] {
    const size_t columns = propColumns_.size();
    std::array<int16_t, kMaxSodaQuestions> codes{};
    // An empty or oversized column list yields no ratios at all.
    if (columns == 0 || columns > codes.size())
      return;
    for (size_t q = 0; q < columns; ++q)
      codes[q] = AnswerOrDefault(line, q);
    const int16_t foods = GetNumFoods();
    for (int16_t f = 0; f < foods; ++f) {
      const float ratio = static_cast<float>(
          calculator_->GetProportion(codes.data(), static_cast<int16_t>(columns), f));
      // Each food is one yes/no pattern, and the row's cells add up to 1; only patterns with a
      // positive share become ratios.
      if (ratio > 0.0f)
        ratios.emplace_back(foodIDs_[static_cast<size_t>(f)], ratio);
    }
  });
}

void TFoodBanks::GetSplitRatios(const TDataLine& line, std::vector<TFoodRatio>& ratios) {
  orvTraced("GetSplitRatios", kBanksClass, [&] {
    const size_t columns = propColumns_.size();
    if (GetPropAlg() != paSplit || columns == 0)
      ThrowQuestException("Invalid call - GetSplitRatios()", kBanksClass);
    const auto splitColumn = static_cast<size_t>(splitIndex_);
    // The split question's own proportion, with a default and the flag when its answer is missing.
    const float split = Proportion(AnswerOrDefault(line, splitColumn));
    // The other questions share the frequency as "Standard, Adjusted" does, but without the flag.
    float sum = 0.0f;
    for (size_t q = 0; q < columns; ++q) {
      if (q == splitColumn)
        continue;
      items_[q] = AnswerProportion(line, q);
      sum += items_[q];
    }
    // When no question was answered, the default codes share the frequency instead.
    if (sum == 0.0f) {
      for (size_t q = 0; q < columns; ++q) {
        if (q == splitColumn)
          continue;
        items_[q] = Proportion(defaultCodes_[q]);
        sum += items_[q];
      }
    }
    const int32_t foods = GetNumFoods();
    int32_t r = 0;
    for (size_t q = 0; q < columns; ++q) {
      if (q == splitColumn)
        continue;
      // A zero total, or a NaN one, leaves no ratios at all.
      if (!(sum > 0.0f))
        break;
      // r is the next food position; each split column owns two positions and each other column
      // owns one.
      if (r >= foods)
        ThrowQuestException("GetSplitRatios:  Attempting to set too many food ratios.", kBanksClass);
      const float share = items_[q] / sum;
      if (share > 0.0f && useSplit_[q]) {
        // A split pair: the first food the split share, the second the rest; each keeps its place even
        // when its share is 0.
        if (split > 0.0f)
          ratios.emplace_back(FoodAt(r), share * split);
        ++r;
        if (split < 1.0f)
          ratios.emplace_back(FoodAt(r), (1.0f - split) * share);
        ++r;
      } else if (share > 0.0f) {
        ratios.emplace_back(FoodAt(r), share);
        ++r;
      } else {
        // A column with no share still advances past the foods it owns, so later columns stay
        // aligned with their foods.
        r += useSplit_[q] ? 2 : 1;
      }
    }
  });
}

void TFoodBanks::GetChoiceFromList(const TDataLine& line, std::vector<TFoodRatio>& ratios) {
  orvTraced("GetChoiceFromList", kBanksClass, [&] {
    if (GetPropAlg() != paList || propColumns_.size() != 1)
      ThrowQuestException("Invalid call to GetChoiceFromList()", kBanksClass);
    // The answer is itself a food position. An answer outside the foods takes the default position
    // and sets the flag, and FoodAt raises if that default is also out of range.
    int32_t position = line.GetRespIndex(propColumns_[0]);
    if (position < 0 || position >= GetNumFoods()) {
      position = defaultCodes_[0];
      propDefault_ = 1;
    }
    ratios.emplace_back(FoodAt(position), 1.0);
  });
}

void TFoodBanks::GetOnePropRatio(const TDataLine& line, std::vector<TFoodRatio>& ratios) {
  orvTraced("GetOnePropRatio", kBanksClass, [&] {
    if (GetPropAlg() != paSharedProp)
      ThrowQuestException("Invalid call to GetOnePropRatio", kBanksClass);
    const float proportion = Proportion(AnswerOrDefault(line, 0));
    // A proportion of 0 adds no ratio.
    if (proportion > 0.0f)
      ratios.emplace_back(foodIDs_[0], proportion);
  });
}

void orvSharedRatios(TFoodBanks& mainBank, TFoodBanks* ownBank, std::vector<TFoodRatio>& mainRatios,
                     const TDataLine& line, std::vector<TFoodRatio>& ratios, char* propDefault, const char* where) {
  // The flag reports a default behind the share as well as behind the foods' own proportions.
  char mainDefault = 0;
  char ownDefault = 0;
  // Cleared each time because GetRatios appends.
  mainRatios.clear();
  mainBank.GetRatios(&line, mainRatios, &mainDefault);
  if (propDefault)
    *propDefault = mainDefault;
  // The main bank must resolve to one share.
  if (mainRatios.size() > 1)
    ZdGenerateException("Only one main food allowed", where);
  // A share of 0 leaves no foods; the placeholder food never reaches the caller.
  if (mainRatios.empty())
    return;
  if (!ownBank)
    ZdGenerateException("gpAddFoodBanks not allocated.", where);
  // Only the ratios this call appends are scaled; entries already in ratios keep their values. A
  // share of 0.5 turns own ratios 0.6 and 0.4 into 0.3 and 0.2.
  const size_t start = ratios.size();
  ownBank->GetRatios(&line, ratios, &ownDefault);
  if (propDefault)
    *propDefault = static_cast<char>(mainDefault | ownDefault);
  const double share = mainRatios.front().GetRatio();
  for (size_t i = start; i < ratios.size(); ++i)
    ratios[i].ModifyRatio(share);
}
