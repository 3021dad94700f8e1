// The list-choice dialog of a Food List Question's choice without a window (TformEditList): one database
// food, or a Food Type Question with a database food for each of its types, loaded from the question's
// section and checked on OK; the foods it gives back.
#pragma once

#include <cstdint>
#include <string>

#include "opFoodQuestEdit.h"

class TEditorContext;
class ZdIniSection;

struct TEditListValues {
  bool rbOneFood = false;
  bool rbFoodType = false;
  bool rbFoodTypeEnabled = true;
  std::string lbFoodName;
  TFqCombo comboFoodTypes;
  TFqRows lvTypeFoods;
  bool pbSelectFoodEnabled = true;
  bool pbSelectTypeFoodEnabled = true;
};

class TEditListEdit {
public:
  // The Food Type Questions offered are those of the editor's own dictionary. section (may be null) is the
  // food list question's, choice its 1-based choice number.
  TEditListEdit(TEditorContext& context, bool foodTypesAllowed, int16_t choice, const ZdIniSection* section);

  TEditListValues& Values() { return values_; }
  void SetFoodPicker(opFoodPicker picker) { picker_ = std::move(picker); }

  void LoadComboFoodTypes();
  void LoadQDD(const ZdIniSection& section, int16_t choice);
  // The rows of the chosen Food Type Question's types, keeping their foods when the count is the same.
  void AdjustFoodTypeFoods();
  // After a click of either radio button.
  void EnableControls();
  // The handlers; each shows its failure in a box.
  void pbSelectFoodClick();
  void pbSelectTypeFoodClick();
  void comboFoodTypesClick();
  bool CheckForm();

  // The one food's line, or the rows' foods joined by '~'.
  std::string GetFoods() const;
  // The chosen Food Type Question's number with the food type method, else 0.
  int16_t GetFoodTypeIndex() const;

private:
  TEditorContext& context_;
  TEditListValues values_;
  opFoodPicker picker_;
};
