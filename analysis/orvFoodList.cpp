/*
 * Loads food list questions and open food lists from the dictionary, and for each record turns
 * their marks into food ratios and serving sizes. TFoodList::LoadIni reads the list's section and
 * then builds one TListMember for each column from "Start Column" over "Length". Each member reads
 * its own numbered keys, database foods and proportion setup. For a record, GetInfo first looks
 * for any marked member and then takes the marked ones, or the default ones when none is marked.
 * It collects their ratios through GetRatios and their sizes through GetSize, and splits the
 * list's frequency evenly among them. TOpenFood::LoadFood reads one mark column's food, size code
 * and weekly frequency, which it stores as daily.
 */
#include "orvFoodList.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ZdConvert.h"
#include "ZdIniFile.h"
#include "orvDataLine.h"
#include "orvFoodType.h"
#include "orvFormats.h"
#include "orvUtil.h"

namespace {

const char kListClass[] = "TFoodList";
const char kMemberClass[] = "TListMember";
const char kOpenClass[] = "TOpenFood";

// The number that ends a stored section name such as "[Food List Question12]": the name without its first
// prefixLength characters and its closing bracket.
int32_t NumberOfSection(const ZdIniSection& section, size_t prefixLength) {
  // Example: "[Food List Question12]" with prefixLength 19 has 22 characters, so the substring
  // starts at 19 with length 22 - 19 - 1 = 2, giving "12".
  const std::string name = section.GetName();
  // A name no longer than the prefix plus its bracket has no room for digits and gives 0.
  if (name.size() <= prefixLength + 1)
    return 0;
  // strtoll stops at the first non-digit, so text without a leading number gives 0, and a value
  // outside 32 bits also gives 0.
  const long long number = std::strtoll(name.substr(prefixLength, name.size() - prefixLength - 1).c_str(), nullptr, 10);
  return number < INT32_MIN || number > INT32_MAX ? 0 : static_cast<int32_t>(number);
}

// The 1-based column of entry position of a row of columns from start; a row running past the last
// column a record can have is refused rather than wrapped round into low columns.
bool ColumnOfPosition(int16_t start, int16_t position, int16_t& column) {
  // The sum is formed in 32 bits so it cannot wrap before the check; for example, start 32760 plus
  // position 10 gives 32770, which is refused.
  const int32_t value = static_cast<int32_t>(start) + position;
  if (value > INT16_MAX)
    return false;
  column = static_cast<int16_t>(value);
  return true;
}


}  // namespace

// ---------------------------------------------------------------------------------------------------
// TListMember

TListMember::TListMember() : foodBanks_(std::make_unique<TFoodBanks>()) {}

TListMember::~TListMember() = default;

void TListMember::LoadListMember(const ZdIniSection& section, TPropInfo* propInfo, int16_t startColumn,
                                 int16_t position, const std::vector<std::unique_ptr<TFoodType>>& foodTypes,
                                 int16_t numFoodTypes, const std::vector<std::unique_ptr<TSizeFormat>>& sizeFormats,
                                 bool shared) {
  orvTraced("LoadListMember", kMemberClass, [&] {
    if (!propInfo)
      ZdGenerateException("Invalid call to LoadListMember", kMemberClass);
    // Keys are numbered per choice from 1, so position 0 reads "List Size1", "Is Default1" and
    // "Choice1 dBase Food1".
    const int i = position + 1;
    defaultSize_ = GetQddShort(section, "dBase Size", 0);
    // Two steps: "List Size<i>" names a size key number, and "Size Column<that number>" gives the
    // column, so several choices can point at one size column.
    const int16_t sizeKey = GetQddShort(section, NumberedKey("List Size", i), -1);
    sizeColumn_ = GetQddShort(section, NumberedKey("Size Column", sizeKey), -1);
    // A size format is only looked up for a member with a size column; without one, GetSize
    // returns "dBase Size" without reading the record.
    if (sizeColumn_ > 0) {
      const int16_t sizeFormat = GetQddShort(section, "Size Format", 1);
      // "Size Format" is 1-based into sizeFormats and defaults to 1, the first format.
      if (sizeFormat < 1 || static_cast<size_t>(sizeFormat) > sizeFormats.size())
        ThrowQuestException("LoadListMember: Invalid Size Format", kMemberClass);
      sizeFormat_ = sizeFormats[static_cast<size_t>(sizeFormat - 1)].get();
    }
    // The mark column is start plus position; for example, start 40 and position 2 give column 42.
    if (!ColumnOfPosition(startColumn, position, eatenColumn_))
      ZdGenerateException("Invalid Start column or Length for food list.", kMemberClass);
    isDefault_ = section.GetBool(NumberedKey("Is Default", i), false);

    // The foods run from j = 1 to the first key that is missing; a gap ends them.
    char foodKey[80];
    for (int j = 1;; ++j) {
      std::snprintf(foodKey, sizeof foodKey, "Choice%d dBase Food%d", i, j);
      const int32_t food = GetQddShort(section, foodKey, -1);
      if (food < 0)
        break;
      // A food ID beyond 16 bits is kept as -1, which the ratios refuse, instead of wrapping round.
      foodBanks_->AddFood(food > INT16_MAX ? int16_t{-1} : static_cast<int16_t>(food));
    }

    // This count check runs after the foods are read and before any food type is indexed, so
    // numFoodTypes can never reach past the loaded vector.
    if (numFoodTypes < 0 || foodTypes.size() < static_cast<size_t>(numFoodTypes))
      ThrowQuestException("Error in Food Type Question Definitions", kMemberClass);
    // "Food Type Question" is 1-based; a missing key reads 0, which becomes -1 and means no food
    // type.
    const int32_t type = static_cast<int32_t>(GetQddShort(section, NumberedKey("Food Type Question", i), 0)) - 1;
    if (type >= numFoodTypes)
      ThrowQuestException("LoadListMember: Invalid Food Type Question", kMemberClass);

    // Without a food type, a member of a shared list that has a "Shared Prop Column" moves its own
    // foods into addFoodBanks_. foodBanks_ then becomes a single food 0, whose "Add Food"
    // proportion comes from the shared column. Without that column, no proportion calculator is
    // set here.
    if (type < 0) {
      const int16_t sharedColumn = shared ? GetQddShort(section, "Shared Prop Column", 0) : int16_t{0};
      if (sharedColumn > 0) {
        addFoodBanks_ = std::move(foodBanks_);
        foodBanks_ = std::make_unique<TFoodBanks>();
        foodBanks_->SetPropCalc(propInfo->GetPropCalc(ZdString("Add Food"), 1, true));
        foodBanks_->AddColumn(sharedColumn, GetQddShort(section, "Shared Default Code", 0), false);
        foodBanks_->AddFood(0);
        mainRatios_.reserve(1);
      }
    } else {
      const TFoodType* foodType = foodTypes[static_cast<size_t>(type)].get();
      if (!foodType)
        ThrowQuestException("Error in Food Type Question Definitions", kMemberClass);
      const TPropCalculator* calculator =
          propInfo->GetPropCalc(foodType->GetPropFormat(), foodType->GetNumPropQuestions(), false);
      // Split proportions are refused for food type questions; only TFoodQuest's own proportion
      // keys can name a split.
      if (calculator->GetAlgorithm() == paSplit)
        ThrowINIException("Split proportions are not valid in Food Type Questions.", kMemberClass);
      foodBanks_->SetPropCalc(calculator);
      // One proportion column per proportion question of the food type, each with that question's
      // default code.
      for (int16_t q = 0; q < foodType->GetNumPropQuestions(); ++q)
        foodBanks_->AddColumn(foodType->GetPropCol(q), foodType->GetPropDefault(q), false);
    }
  });
}

// For a shared member this counts its own foods, not the single food 0 of the main bank; GetInfo
// skips members for which this is 0.
int16_t TListMember::GetNumFoods() const {
  return ZdTraced("GetNumFoods()", kMemberClass, [&] {
    if (addFoodBanks_)
      return addFoodBanks_->GetNumFoods();
    if (foodBanks_)
      return foodBanks_->GetNumFoods();
    ZdGenerateException("gpAddFoodBanks and gpFoodBanks not set", kMemberClass);
  });
}

void TListMember::GetRatios(const TDataLine& line, std::vector<TFoodRatio>& ratios, char* propDefault) {
  orvTraced("GetRatios", kMemberClass, [&] {
    if (!foodBanks_)
      ZdGenerateException("gpFoodBanks not set", kMemberClass);
    // A shared proportion passes the main bank, the member's own foods and the reused mainRatios_
    // to orvSharedRatios; any other bank appends its ratios directly.
    if (foodBanks_->GetPropAlg() == paSharedProp)
      orvSharedRatios(*foodBanks_, addFoodBanks_.get(), mainRatios_, line, ratios, propDefault, kMemberClass);
    else
      foodBanks_->GetRatios(&line, ratios, propDefault);
  });
}

int16_t TListMember::GetSize(const TDataLine& line) const {
  // Without a size column, the default is returned at once, without tracing.
  if (sizeColumn_ < 1)
    return defaultSize_;
  return orvTracedColumn("GetSize", kMemberClass, sizeColumn_, [&]() -> int16_t {
    int16_t size = defaultSize_;
    // A missing or erroneous answer keeps the default size.
    if (!line.IsMissingOrError(sizeColumn_)) {
      if (!sizeFormat_)
        ZdGenerateException("Size Format not Set", kMemberClass);
      size = sizeFormat_->GetSize(line.GetRespIndex(sizeColumn_));
    }
    // A size of -1, whether from the format or from the default, is refused.
    if (size == -1)
      ThrowQuestException("Invalid code for serving size.", kMemberClass);
    return size;
  });
}

bool TListMember::IsEaten(const TDataLine& line) const {
  return orvTraced("IsEaten", kMemberClass, [&] { return line.IsMarked(eatenColumn_); });
}

// ---------------------------------------------------------------------------------------------------
// TFoodList

TFoodList::TFoodList() : TFreqAnswer(kListClass) {}

TFoodList::~TFoodList() = default;

void TFoodList::LoadIni(ZdIniFile* qdd, const ZdIniSection* section, TPropInfo* propInfo,
                        const std::vector<std::unique_ptr<TFoodType>>& foodTypes, int16_t numFoodTypes,
                        const std::vector<std::unique_ptr<TSizeFormat>>& sizeFormats) {
  orvTraced("LoadIni", kListClass, [&] {
    if (!qdd || !section || !propInfo)
      ZdGenerateException("Invalid call to LoadIni", kListClass);
    LoadYesNoRule(*qdd);
    description_ = section->GetString("Description", "");
    description_.Deblank();
    // LoadYesNoRule reads from the whole dictionary before this list's own section is used.
    listNumber_ = NumberOfSection(*section, 19);  // "[Food List Question"
    LoadFrequency(*qdd, *section);

    const int16_t start = GetQddShort(*section, "Start Column", 0);
    const int16_t count = GetQddShort(*section, "Length", 0);
    int16_t last = 0;
    // The last column is start + count - 1; for example, start 100 and length 5 end at 104. Only
    // whether it fits in 16 bits is checked, and last is not used afterwards.
    if (start <= 0 || count <= 0 || !ColumnOfPosition(start, static_cast<int16_t>(count - 1), last))
      ZdGenerateException("Invalid Start column or Length for food list.", kListClass);

    // Clearing first makes a second load replace the members rather than add to them.
    members_.clear();
    members_.reserve(static_cast<size_t>(count));
    for (int16_t position = 0; position < count; ++position) {
      auto member = std::make_unique<TListMember>();
      member->LoadListMember(*section, propInfo, start, position, foodTypes, numFoodTypes, sizeFormats, IsShared());
      members_.push_back(std::move(member));
    }
  });
}

const TListMember& TFoodList::GetMember(int32_t i) const {
  return *ZdTraced("GetMember()", kListClass, [&] {
    if (i < 0 || i >= GetNumMembers())
      ZdGenerateArrayBoundException("Array index %ld out of bounds", static_cast<long>(i));
    return members_[static_cast<size_t>(i)].get();
  });
}

void TFoodList::GetInfo(const TDataLine& line, std::vector<TFoodRatio>& ratios, std::vector<int16_t>& sizes,
                        std::vector<int16_t>& sizeColumns, char* propDefault) {
  orvTraced("GetInfo", kListClass, [&] {
    // Only ratios from this index on are this list's, so the division below leaves earlier
    // callers' ratios untouched.
    const size_t start = ratios.size();
    // First pass: the default members count only when no member at all is marked.
    bool anyMarked = false;
    for (const auto& member : members_) {
      if (member->IsEaten(line)) {
        anyMarked = true;
        break;
      }
    }
    // The flag reports whether a default proportion stood in for any chosen member, not just the last.
    char listDefault = 0;
    int32_t chosen = 0;
    for (const auto& member : members_) {
      // A member without foods is skipped entirely and does not count toward chosen.
      if (member->GetNumFoods() == 0)
        continue;
      if (!member->IsEaten(line) && !(member->IsDefault() && !anyMarked))
        continue;
      const size_t before = ratios.size();
      char memberDefault = 0;
      member->GetRatios(line, ratios, &memberDefault);
      listDefault = static_cast<char>(listDefault | memberDefault);
      // A chosen member is counted even when it appends no ratios, so it still takes its share of
      // the divisor.
      ++chosen;
      // Adding sizes only for appended ratios keeps sizes and sizeColumns index-aligned with
      // ratios.
      if (ratios.size() == before)
        continue;
      const int16_t size = member->GetSize(line);
      sizes.insert(sizes.end(), ratios.size() - before, size);
      sizeColumns.insert(sizeColumns.end(), ratios.size() - before, member->GetSizeColumn());
    }
    // Example: three chosen members with one food each at ratio 1.0 end at 1/3 each; a member with
    // two foods at 0.5 each ends at 0.5/3 per food.
    if (chosen > 1) {
      for (size_t i = start; i < ratios.size(); ++i)
        ratios[i].SetRatio(ratios[i].GetRatio() / chosen);
    }
    // propDefault may be null, in which case the flag is only computed.
    if (propDefault)
      *propDefault = listDefault;
  });
}

// ---------------------------------------------------------------------------------------------------
// TOpenFood

void TOpenFood::LoadFood(const ZdIniSection& section, int16_t startColumn, int16_t position) {
  orvTraced("LoadFood", kOpenClass, [&] {
    description_ = section.GetString("Description", "");
    description_.Deblank();
    // "[Open Food List" is 15 characters, so "[Open Food List3]" gives list number 3.
    listNumber_ = NumberOfSection(section, 15);  // "[Open Food List"
    if (!ColumnOfPosition(startColumn, position, markColumn_))
      ThrowQuestException("Invalid QDD file, missing Open Food Format", kOpenClass);
    // Entry keys are numbered from 1, so position 0 reads "dBase Food1".
    foodID_ = GetQddShort(section, NumberedKey("dBase Food", position + 1), 0);

    // Strictly a decimal number: text after it, "inf" or "nan" would give every marked entry a
    // frequency nobody wrote.
    const char* text = section.GetString("Weekly Freq1", "");
    const char* end = text;
    const double weekly = ZdStrictStrtod(text, &end);
    // When nothing was parsed, only an empty value passes; otherwise parsing must have reached the
    // end of the text.
    const bool whole = end == text ? *text == '\0' : *end == '\0';
    if (!whole || weekly < 0)
      ThrowINIException("Error in weekly frequency for open food in QDD file.", kOpenClass);
    // Example: a weekly frequency of 3.5 gives a daily frequency of 0.5.
    dailyFrequency_ = weekly * (1.0 / 7.0);
    sizeCode_ = GetQddShort(section, "dBase Size1", 0);
  });
}
