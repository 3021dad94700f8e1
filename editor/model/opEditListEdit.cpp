/*
 * Holds the state of the food list choice dialog without a window. The constructor fills the food
 * type combo from the editor's dictionary, and LoadQDD reads the choice's stored setting from the
 * question's section into values_. Changing the combo rebuilds the type rows through
 * AdjustFoodTypeFoods, and the picker callback fills either the one food or the selected row.
 * CheckForm checks the values before OK, and GetFoods and GetFoodTypeIndex turn them back into
 * what the section stores.
 */
#include "opEditListEdit.h"

#include "ZdException.h"
#include "ZdIniFile.h"
#include "opEditorContext.h"
#include "opFqText.h"
#include "opPickList.h"
#include "opUtil.h"
#include "orvUtil.h"
#include "orvWindowServices.h"

namespace {

using opFq::Trim;

const char kClass[] = "TformEditList";

// Always returns false, so a check can end with `return Refuse(...)`.
bool Refuse(const char* text, const char* caption = "Error") {
  orvGetWindowServices().MessageBox(text, caption, orvButtons::OK, orvIcon::Error);
  return false;
}

// Adds this handler and the class to the exception's call path before the failure box shows it.
void ShowFailure(ZdException& e, const char* handler) {
  e.AddCallpath(handler, kClass, nullptr);
  orvShowFailure(e);
}

}  // namespace

TEditListEdit::TEditListEdit(TEditorContext& context, bool foodTypesAllowed, int16_t choice,
                             const ZdIniSection* section)
    : context_(context) {
  // Without food types the combo is never filled, so only the one-food method is offered.
  if (foodTypesAllowed) {
    LoadComboFoodTypes();
  } else {
    values_.rbOneFood = true;
    values_.rbFoodTypeEnabled = false;
    values_.comboFoodTypes.enabled = false;
    values_.pbSelectTypeFoodEnabled = false;
  }
  if (section)
    LoadQDD(*section, choice);
  // Disabled again after LoadQDD, because LoadQDD ends in EnableControls, which recomputes both
  // flags.
  if (!foodTypesAllowed) {
    values_.comboFoodTypes.enabled = false;
    values_.pbSelectTypeFoodEnabled = false;
  }
}

void TEditListEdit::LoadComboFoodTypes() {
  ZdTraced("LoadComboFoodTypes", kClass, [&] {
    TFqCombo& combo = values_.comboFoodTypes;
    combo.Clear();
    ZdIniFile* qdd = context_.GetDictionary();
    const ZdIniSection* questionnaire = qdd ? FindSection(*qdd, "Questionnaire") : nullptr;
    const int32_t count = questionnaire ? questionnaire->GetInt("Number of Food Type Questions", 0) : 0;
    // Question numbers are 16-bit; a section with no lines adds no item.
    for (int32_t i = 1; i <= count && i <= INT16_MAX; ++i) {
      const ZdIniSection* type = FindSection(*qdd, NumberedKey("Food Type Question", i));
      if (type && type->GetNumLines() > 0)
        combo.items.push_back(type->GetString("Description", ""));
    }
  });
}

void TEditListEdit::AdjustFoodTypeFoods() {
  ZdTraced("AdjustFoodTypeFoods()", kClass, [&] {
    // The combo index is 0-based, so no selection (-1) gives 0 and is refused.
    const int32_t type = values_.comboFoodTypes.index + 1;
    if (type <= 0)
      ZdGenerateException("Food Type Question not selected", kClass);
    ZdIniFile* qdd = context_.GetDictionary();
    const ZdIniSection* section = qdd ? FindSection(*qdd, NumberedKey("Food Type Question", type)) : nullptr;
    if (!section || section->GetNumLines() == 0)
      ZdGenerateException("Food Type Question section not found.", kClass);
    const int32_t questions = section->GetInt("Num Prop Questions", 0);
    const int16_t algorithm = GetPropAlg(ZdString(section->GetString("Prop Algorithm", "")));
    if (algorithm != 1 && algorithm != 2)
      ZdGenerateException("Error in Food Type Question - invalid algorithm", kClass);
    // Algorithm 1 has one row more than its proportion questions: for example, 3 questions give 4
    // rows, against 3 rows for algorithm 2. Every row needs its own "Prop Text" key.
    const int32_t count = algorithm == 1 ? questions + 1 : questions;
    TFqRows& rows = values_.lvTypeFoods;
    // A longer list is cleared and a shorter one is grown with empty foods. With the same count
    // the chosen foods stay, and only the captions are rewritten.
    if (rows.Count() > count)
      rows.Clear();
    while (rows.Count() < count) {
      TFqRow row;
      row.subItems.push_back("");
      rows.rows.push_back(row);
    }
    for (int32_t j = 1; j <= count && j <= INT16_MAX; ++j) {
      const std::string caption = section->GetString(NumberedKey("Prop Text", j), "");
      if (caption.empty())
        ZdGenerateException("Error in Food Type Question - no text.", kClass);
      rows.rows[j - 1].caption = caption;
    }
  });
}

void TEditListEdit::LoadQDD(const ZdIniSection& section, int16_t choice) {
  ZdTraced("LoadQDD", kClass, [&] {
    values_.lvTypeFoods.Clear();
    values_.lbFoodName.clear();
    // A nonzero question number for this choice means the food type method. A number outside the
    // combo's items leaves no selection, which AdjustFoodTypeFoods then refuses.
    const int32_t type = section.GetInt(NumberedKey("Food Type Question", choice), 0);
    const std::string prefix = "Choice" + std::to_string(choice) + " dBase Food";
    ZdString text;
    if (type != 0) {
      values_.rbFoodType = true;
      values_.rbOneFood = false;
      values_.comboFoodTypes.index =
          type > 0 && type <= static_cast<int32_t>(values_.comboFoodTypes.items.size()) ? type - 1 : -1;
      AdjustFoodTypeFoods();
      TFqRows& rows = values_.lvTypeFoods;
      opPickListReader names(context_.GetPickListName());
      // Reads the numbered food keys row by row and stops at the first id that is not positive. An
      // id of 0 still names the first row. For example, ids 12 and 0 name row 1 from id 12 and
      // leave row 2 empty.
      for (int32_t m = 1; m <= rows.Count(); ++m) {
        const int32_t id = section.GetInt(NumberedKey(prefix.c_str(), m), 0);
        if (id > 0 || (id == 0 && m == 1))
          rows.rows[m - 1].subItems[0] = names.GetFoodName(text, id).GetCString();
        if (id <= 0)
          break;
      }
    } else {
      values_.rbOneFood = true;
      values_.rbFoodType = false;
      values_.lbFoodName =
          GetFoodName(text, context_.GetPickListName(), section.GetInt(NumberedKey(prefix.c_str(), 1), 0)).GetCString();
    }
    EnableControls();
  });
}

void TEditListEdit::EnableControls() {
  TEditListValues& v = values_;
  // Keeps only the chosen method's foods: the one food is cleared for the type method, and the
  // rows are emptied for the one-food method.
  if (v.rbFoodType) {
    v.lbFoodName.clear();
  } else if (v.rbOneFood) {
    for (TFqRow& row : v.lvTypeFoods.rows)
      row.subItems.assign(1, "");
  }
  v.pbSelectFoodEnabled = v.rbOneFood;
  v.comboFoodTypes.enabled = !v.rbOneFood && v.rbFoodTypeEnabled;
  v.pbSelectTypeFoodEnabled = !v.rbOneFood && v.rbFoodTypeEnabled;
}

void TEditListEdit::pbSelectFoodClick() {
  try {
    ZdTraced("CallAddFood", kClass, [&] {
      std::string chosen;
      if (picker_ && picker_(false, "Select Database Food", chosen))
        values_.lbFoodName = chosen;
    });
  } catch (ZdException& e) {
    ShowFailure(e, "pbSelectFoodClick");
  }
}

void TEditListEdit::pbSelectTypeFoodClick() {
  try {
    TFqRows& rows = values_.lvTypeFoods;
    const int32_t row = rows.selected;
    // A button click with no valid selected row is refused before the picker runs.
    if (row < 0 || row >= rows.Count()) {
      Refuse("Select the food type");
      return;
    }
    const std::string caption = "Select: \"" + rows.rows[row].caption + "\"";
    std::string chosen;
    if (picker_ && picker_(false, caption.c_str(), chosen))
      rows.rows[row].subItems.assign(1, chosen);
    // The selection moves on to the next row, or stays on the last row, whether or not a food was
    // picked.
    rows.selected = rows.focused = row + 1 < rows.Count() ? row + 1 : row;
  } catch (ZdException& e) {
    ShowFailure(e, "pbSelectTypeFoodClick");
  }
}

void TEditListEdit::comboFoodTypesClick() {
  try {
    AdjustFoodTypeFoods();
  } catch (ZdException& e) {
    ShowFailure(e, "comboFoodTypesClick");
  }
}

bool TEditListEdit::CheckForm() {
  return ZdTraced("CheckForm", kClass, [&] {
    const TEditListValues& v = values_;
    // The checks run in order, and the first one that fails shows its box and returns false.
    if (!v.rbOneFood && !v.rbFoodType)
      return Refuse("Please specify the method used to select foods.");
    if (v.rbOneFood && Trim(v.lbFoodName).empty())
      return Refuse("Please select a database food item.", "No Database Food Selected");
    if (v.rbFoodType && v.comboFoodTypes.index < 0)
      return Refuse("Please select a food type question.");
    if (v.rbFoodType)
      for (const TFqRow& row : v.lvTypeFoods.rows)
        if (Trim(row.SubItem(0)).empty())
          return Refuse("Select a food for each type listed.");
    return true;
  });
}

std::string TEditListEdit::GetFoods() const {
  if (values_.rbOneFood)
    return values_.lbFoodName;
  std::string foods;
  // Empty rows still count: rows "Apple", "" and "Pear" give "Apple~~Pear".
  for (const TFqRow& row : values_.lvTypeFoods.rows) {
    if (!foods.empty())
      foods += '~';
    foods += row.SubItem(0);
  }
  return foods;
}

int16_t TEditListEdit::GetFoodTypeIndex() const {
  // Gives the 1-based question number that LoadQDD reads back.
  return values_.rbFoodType && values_.comboFoodTypes.index >= 0 ? static_cast<int16_t>(values_.comboFoodTypes.index + 1)
                                                                  : 0;
}
