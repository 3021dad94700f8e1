/*
 * Loads one food type question from the dictionary and hands out its proportion columns and
 * default codes by 0-based index. LoadFoodTypeQuest reads every key into locals and moves them
 * into the members only at the end, so a load that raises partway leaves the earlier contents
 * untouched. The two getters check the index against the number of columns and raise on anything
 * outside it.
 */
#include "orvFoodType.h"

#include <cstdio>

#include "ZdIniFile.h"
#include "orvFormats.h"
#include "orvIniReading.h"
#include "orvUtil.h"

namespace {

const char kClass[] = "TFoodType";

}  // namespace

void TFoodType::LoadFoodTypeQuest(ZdIniFile* qdd, int16_t n) {
  orvTraced("LoadFoodTypeQuest", kClass, [&] {
    if (!qdd)
      ZdGenerateException("Invalid call to LoadFoodTypeQuest", kClass);
    char name[48];
    std::snprintf(name, sizeof name, "Food Type Question%d", static_cast<int>(n));
    // Looked up rather than fetched, so that a missing section is not added to the dictionary in memory.
    const int32_t index = qdd->GetSectionIndex(name);
    ZdIniSection* section = index < 0 ? nullptr : qdd->GetSection(index);
    // A section that exists but has no lines is refused just like an absent one.
    if (!section || section->GetNumLines() == 0)
      ThrowINIException("Invalid QDD file, missing Food Type Question", kClass);

    ZdString description(section->GetString("Description", ""));
    description.Deblank();
    // A count beyond 16 bits reads as the default 0 and is refused with it.
    const int16_t count = GetQddShort(*section, "Num Prop Questions", 0);
    if (count == 0)
      ThrowQuestException("QDD File Error - Food Type Question", kClass);
    ZdString algorithm(section->GetString("Prop Algorithm", ""));
    if (algorithm.IsEmpty())
      ThrowINIException("Proportion Format Required", kClass);

    std::vector<int16_t> columns;
    std::vector<int16_t> defaults;
    // A negative count is not refused above; this guard keeps it from converting to a huge size,
    // and the loop below then runs zero times.
    if (count > 0) {
      columns.reserve(static_cast<size_t>(count));
      defaults.reserve(static_cast<size_t>(count));
    }
    char key[48];
    for (int32_t i = 1; i <= count; ++i) {
      std::snprintf(key, sizeof key, "Prop Column%d", static_cast<int>(i));
      // Each Prop Column key goes through orvRequireQddKey along with the count's key name, while
      // Prop Default Code gets no such check and falls back to 0.
      orvRequireQddKey(*section, key, "Num Prop Questions", count);
      columns.push_back(GetQddShort(*section, key, 0));
      std::snprintf(key, sizeof key, "Prop Default Code%d", static_cast<int>(i));
      defaults.push_back(GetQddShort(*section, key, 0));
    }
    description_ = std::move(description);
    algorithm_ = std::move(algorithm);
    propCols_ = std::move(columns);
    defaultCodes_ = std::move(defaults);
  });
}

int16_t TFoodType::GetPropCol(int16_t i) const {
  return ZdTraced("GetPropCol()", kClass, [&] {
    // Indexes are 0-based: with 3 proportion questions, only 0 to 2 pass.
    if (i < 0 || i >= GetNumPropQuestions())
      ZdGenerateException("wQuestion out of gpPropCols range.", "GetPropCol");
    return propCols_[static_cast<size_t>(i)];
  });
}

int16_t TFoodType::GetPropDefault(int16_t i) const {
  return ZdTraced("GetPropDefault()", kClass, [&] {
    if (i < 0 || i >= GetNumPropQuestions())
      ZdGenerateException("wQuestion out of gpDefaultCodes range.", "GetPropDefault");
    return defaultCodes_[static_cast<size_t>(i)];
  });
}
