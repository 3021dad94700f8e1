/*
 * A form that shows a TEditListEdit model and passes each user action to it. Every handler runs
 * through Step, which calls opModelStep with showing_. The model changes its values, and Exchange
 * copies them into the controls (true) or reads the controls back into the model (false). The
 * model is given a food picker that opens TformAddDbFood. Help stays disabled.
 */
#include "opEditList.h"

#include "ZdException.h"
#include "opAddDatabaseFood.h"
#include "opEditorContext.h"
#include "opModelStep.h"
#include "opWizardKeys.h"

namespace {

// Keeps the box at exactly one row: with 0 or 2 rows it is cleared and one empty row is added. The
// row is rewritten only when its text differs.
void ShowDisplay(TListBox* display, const std::string& line) {
  if (display->Count() != 1) {
    display->Clear();
    display->Add("");
  }
  if (display->Item(0) != line)
    display->SetItem(0, line.c_str());
}

}  // namespace

TformEditList::TformEditList(QWidget* owner, TEditListEdit& model, TEditorContext& context, const std::string& text)
    : TForm(owner, "formEditList",
            text.empty() ? "Define Foods for List Item" : ("Define Foods for List Item:  " + text).c_str(), 600, 430),
      model_(model) {
  SetBorderStyle(TBorderStyle::Dialog, true);
  rbOneFood = new TRadioButton("rbOneFood", this, QRect(12, 12, 576, 24),
                               "One database food item is associated with this choice.  Database food item:");
  rbOneFood->OnClick = [this] { Step([this] {
    // Both flags are set so that exactly one is true before the model updates the enables.
    model_.Values().rbOneFood = true;
    model_.Values().rbFoodType = false;
    model_.EnableControls();
  }); };
  lbFoodName = new TListBox("lbFoodName", this, QRect(36, 40, 412, 28));
  lbFoodName->Add("");
  // The food name box only displays the model's choice and takes no input.
  SetInputEnabled(lbFoodName, false);
  pbSelectFood = new TButton("pbSelectFood", this, QRect(460, 40, 128, 28), "Select Food...");
  pbSelectFood->OnClick = [this] {
    Step([this] { model_.pbSelectFoodClick(); });
    // Called after the step, so focus moves once the choice and the refreshed controls are in
    // place.
    opFocusAfterChoice(pbSelectFood, lbFoodName, pbOk);
  };
  rbFoodType = new TRadioButton(
      "rbFoodType", this, QRect(12, 84, 576, 40),
      "Proportion questions in a pre-defined Food Type Question determine the foods associated\nwith this choice.");
  rbFoodType->OnClick = [this] { Step([this] {
    model_.Values().rbFoodType = true;
    model_.Values().rbOneFood = false;
    model_.EnableControls();
  }); };
  new TLabel("labFoodTypes", this, QRect(36, 134, 200, 20), "The Food Type Question is:");
  comboFoodTypes = new TComboBox("comboFoodTypes", this, QRect(240, 132, 348, 24));
  comboFoodTypes->OnClick = [this] { Step([this] { model_.comboFoodTypesClick(); }); };
  lvTypeFoods = new TListView("lvTypeFoods", this, QRect(36, 166, 412, 206));
  lvTypeFoods->AddColumn("Food Description", 180);
  lvTypeFoods->AddColumn("Database Food Item", 220);
  pbSelectTypeFood = new TButton("pbSelectTypeFood", this, QRect(460, 166, 128, 28), "Select Food...");
  pbSelectTypeFood->OnClick = [this] {
    Step([this] { model_.pbSelectTypeFoodClick(); });
    opFocusAfterChoice(pbSelectTypeFood, lvTypeFoods, pbOk);
  };
  pbOk = new TButton("pbOk", this, QRect(320, 390, 84, 27), "OK");
  pbOk->SetDefault(true);
  pbOk->OnClick = [this] { pbOkClick(); };
  pbCancel = new TButton("pbCancel", this, QRect(412, 390, 84, 27), "Cancel");
  pbCancel->SetModalResult(mrCancel);
  pbCancel->SetCancel(true);
  pbHelp = new TButton("pbHelp", this, QRect(504, 390, 84, 27), "Help");
  pbHelp->setEnabled(false);
  // The picker returns false on cancel and leaves the selection unchanged. It captures context by
  // reference, so the context must outlive any call the model makes through it.
  model_.SetFoodPicker([this, &context](bool multiple, const char* caption, std::string& selection) {
    TformAddDbFood search(this, context, caption, multiple);
    if (search.ShowModal() != mrOk)
      return false;
    selection = search.GetSelection().GetCString();
    return true;
  });
  ShowModel();
}

void TformEditList::Exchange(bool toControls) {
  TEditListValues& v = model_.Values();
  // Reading back takes only the radios, the combo index and the selected row (−1 when no row is
  // selected); the model owns everything else.
  if (!toControls) {
    v.rbOneFood = rbOneFood->Checked();
    v.rbFoodType = rbFoodType->Checked();
    v.comboFoodTypes.index = comboFoodTypes->ItemIndex();
    TListItem* selected = lvTypeFoods->Selected();
    v.lvTypeFoods.selected = selected ? selected->Index() : -1;
    return;
  }
  rbOneFood->SetChecked(v.rbOneFood);
  rbFoodType->SetChecked(v.rbFoodType);
  rbFoodType->setEnabled(v.rbFoodTypeEnabled);
  ShowDisplay(lbFoodName, v.lbFoodName);
  pbSelectFood->setEnabled(v.pbSelectFoodEnabled);
  // The combo items are reset only when their count differs from the model's.
  if (comboFoodTypes->Count() != static_cast<int>(v.comboFoodTypes.items.size()))
    comboFoodTypes->SetItems(v.comboFoodTypes.items);
  comboFoodTypes->SetItemIndex(v.comboFoodTypes.index);
  comboFoodTypes->setEnabled(v.comboFoodTypes.enabled);
  pbSelectTypeFood->setEnabled(v.pbSelectTypeFoodEnabled);
  // The type-food list is rebuilt on every exchange, and the model's selection is restored only
  // when it is within range.
  lvTypeFoods->Clear();
  for (const TFqRow& row : v.lvTypeFoods.rows) {
    TListItem* item = lvTypeFoods->AddItem();
    item->SetCaption(row.caption.c_str());
    item->AddSubItem(row.SubItem(0).c_str());
  }
  if (v.lvTypeFoods.selected >= 0 && v.lvTypeFoods.selected < lvTypeFoods->Count())
    lvTypeFoods->SetSelected(lvTypeFoods->Item(v.lvTypeFoods.selected));
}

void TformEditList::ReadControls() { Exchange(false); }

void TformEditList::ShowModel() {
  // showing_ is held while the controls are filled, marking the refill as the program's own.
  const opShowing showing(showing_);
  Exchange(true);
}

void TformEditList::Step(const std::function<void()>& body) { opModelStep(*this, showing_, body); }

void TformEditList::pbOkClick() {
  Step([this] {
    // The dialog closes only when the model's check passes.
    if (model_.CheckForm())
      SetModalResult(mrOk);
  });
}
