/*
 * Three proportion dialogs share TPropDialogForm, which builds the column field, the
 * default-proportion list and the buttons and keeps the controls and a TPropDialogEdit model in
 * step. Every handler runs through Step: the controls are read into the model with
 * Exchange(false), the handler changes the model, and ShowModel writes everything back with
 * Exchange(true) under showing_. That flag makes the control events set off by the writing do
 * nothing. Each subclass's Exchange adds its own fields to the shared column and default exchange,
 * and the food pickers go through the database food search.
 */
#include "opPropDialogs.h"

#include <string>

#include "ZdException.h"
#include "opAddDatabaseFood.h"
#include "opFoodQuestEdit.h"
#include "opModelStep.h"
#include "opWizardKeys.h"
#include "orvUtil.h"

namespace {

const char kNote[] =
    "The default proportion is used when the respondent skips the question, but not when the remainder is "
    "assigned to another food.";

// The display is brought back to exactly one line when it has any other count, and that line is
// rewritten only when its text differs.
void ShowDisplay(TListBox* display, const std::string& line) {
  if (display->Count() != 1) {
    display->Clear();
    display->Add("");
  }
  if (display->Item(0) != line)
    display->SetItem(0, line.c_str());
}

// A list box serves as a one-line food display: input is off, and it starts with one empty line,
// the shape ShowDisplay keeps.
TListBox* FoodDisplay(QWidget* parent, const char* name, QRect bounds) {
  auto* box = new TListBox(name, parent, bounds);
  box->Add("");
  SetInputEnabled(box, false);
  return box;
}

}  // namespace

TPropDialogForm::TPropDialogForm(QWidget* owner, const char* name, const char* caption, int width, int height,
                                 TPropDialogEdit& model, TEditorContext& context)
    : TForm(owner, name, caption, width, height), model_(model), context_(context) {
  SetBorderStyle(TBorderStyle::Dialog, true);
  SetPosition(TFormPosition::OwnerCenter);
  new TLabel("labColumn", this, QRect(12, 16, 150, 20), "Column:");
  ebColumn = new TEdit("ebColumn", this, QRect(170, 14, 60, 24));
  ebColumn->SetMaxLength(4);
  ebColumn->OnKeyPress = [](char& key) { ValidIntKey(key); };
  new TLabel("labDefault", this, QRect(12, 50, 150, 20), "Default Proportion:");
  comboDefault = new TComboBox("comboDefault", this, QRect(170, 48, 90, 24));
  comboDefault->SetItems(opDefaultPropItems());
  // The three buttons sit 40 pixels above the bottom edge, aligned to the right. For width 520, OK
  // starts at x 244, Cancel at 336 and Help at 428.
  const int buttonsTop = height - 40;
  pbOK = new TButton("pbOK", this, QRect(width - 276, buttonsTop, 84, 27), "OK");
  pbOK->SetDefault(true);
  pbOK->OnClick = [this] { pbOKClick(); };
  pbCancel = new TButton("pbCancel", this, QRect(width - 184, buttonsTop, 84, 27), "Cancel");
  pbCancel->SetModalResult(mrCancel);
  pbCancel->SetCancel(true);
  pbHelp = new TButton("pbHelp", this, QRect(width - 92, buttonsTop, 84, 27), "Help");
  // Help stays disabled and has no handler.
  pbHelp->setEnabled(false);
}

// Reads the controls into the model; opModelStep calls it before each handler body.
void TPropDialogForm::ReadControls() { Exchange(false); }

void TPropDialogForm::ShowModel() {
  // With showing_ set, control events raised by the writing reach Step, and opModelStep returns at
  // once. For example, rbSplit's OnClick after SetChecked does nothing, so a half-written set of
  // controls is never read back into the model.
  const opShowing showing(showing_);
  Exchange(true);
}

// A ZdException from the body is shown in a box, and the model is shown again all the same.
void TPropDialogForm::Step(const std::function<void()>& body) { opModelStep(*this, showing_, body); }

bool TPropDialogForm::PickFood(std::string& line) {
  TformAddDbFood search(this, context_, nullptr, false);
  // Any result other than mrOk leaves line untouched and returns false.
  if (search.ShowModal() != mrOk)
    return false;
  line = search.GetSelection().GetCString();
  return true;
}

void TPropDialogForm::pbOKClick() {
  Step([this] {
    // The model decides how OK ends: Ok and Cancel close with that result, and Stay keeps the
    // dialog open.
    switch (model_.OkClick()) {
      case opPropOk::Ok: SetModalResult(mrOk); break;
      case opPropOk::Cancel: SetModalResult(mrCancel); break;
      case opPropOk::Stay: break;
    }
  });
}

// The column, the default, and what a dialog adds.
#define EXCHANGE_COMMON(v, toControls)                                  \
  if (toControls) {                                                     \
    if (ebColumn->Text() != v.column)                                   \
      ebColumn->SetText(v.column.c_str());                              \
    ebColumn->setEnabled(v.columnEnabled);                              \
    comboDefault->SetItemIndex(v.defaultIndex);                         \
  } else {                                                              \
    v.column = ebColumn->Text();                                        \
    v.defaultIndex = comboDefault->ItemIndex();                         \
  }

// ------------------------------------------------------------------------------------------ standard

TfrmPropStandard::TfrmPropStandard(QWidget* owner, TPropDialogEdit& model, TEditorContext& context)
    : TPropDialogForm(owner, "frmPropStandard", "Define Standard Proportion Question", 520, 250, model, context) {
  new TLabel("labFoodName", this, QRect(12, 86, 300, 20), "Database food item:");
  lbFoodName = FoodDisplay(this, "lbFoodName", QRect(12, 108, 360, 28));
  pbSelectFood = new TButton("pbSelectFood", this, QRect(384, 108, 124, 28), "Select Food...");
  pbSelectFood->OnClick = [this] { pbSelectFoodClick(); };
  auto* note = new TLabel("labNote", this, QRect(12, 148, 496, 40), kNote);
  note->SetWordWrap(true);
  // ShowModel comes last in each constructor: Exchange touches every control of the dialog, so all
  // of them must exist first.
  ShowModel();
}

void TfrmPropStandard::Exchange(bool toControls) {
  TPropValues& v = model_.Values();
  EXCHANGE_COMMON(v, toControls)
  if (toControls)
    ShowDisplay(lbFoodName, v.food);
}

void TfrmPropStandard::pbSelectFoodClick() {
  Step([this] {
    std::string line;
    // The model gets the food only when the search closed with OK; the Step shows the model again
    // either way.
    if (PickFood(line))
      model_.Values().food = line;
  });
  opFocusAfterChoice(pbSelectFood, lbFoodName, pbOK);
}

// ---------------------------------------------------------------------------------------------- split

TfrmPropSplit::TfrmPropSplit(QWidget* owner, TPropDialogEdit& model, TEditorContext& context)
    : TPropDialogForm(owner, "frmPropSplit", "Define Proportion Question", 560, 350, model, context) {
  auto* kind = new TPanel("panKind", this, QRect(12, 82, 536, 56));
  kind->SetBevel(false);
  rbSplit = new TRadioButton("rbSplit", kind, QRect(0, 2, 536, 24),
                             "This question is the Split Proportion (SP) question");
  rbStdProp = new TRadioButton("rbStdProp", kind, QRect(0, 28, 536, 24),
                               "This question is a Proportion (P) question specifying a type of food");
  // Each kind button sets split in the model and lets it recompute which food controls are
  // enabled; ShowModel then applies those flags.
  rbSplit->OnClick = [this] { Step([this] { model_.Values().split = true; model_.EnableFoods(); }); };
  rbStdProp->OnClick = [this] { Step([this] { model_.Values().split = false; model_.EnableFoods(); }); };
  new TLabel("labFood1", this, QRect(36, 146, 200, 20), "Main Food:");
  lbFood1 = FoodDisplay(this, "lbFood1", QRect(36, 168, 372, 28));
  pbSelect1 = new TButton("pbSelect1", this, QRect(420, 168, 128, 28), "Select Food...");
  pbSelect1->OnClick = [this] { pbSelect1Click(); };
  cbSplitter = new TCheckBox("cbSplitter", this, QRect(36, 206, 512, 24),
                             "Split Proportion is used to split P between the main and alternate foods");
  cbSplitter->OnClick = [this] { Step([this] { model_.EnableFoods(); }); };
  new TLabel("labFood2", this, QRect(60, 236, 200, 20), "Alternate Food:");
  lbFood2 = FoodDisplay(this, "lbFood2", QRect(60, 258, 348, 28));
  pbSelect2 = new TButton("pbSelect2", this, QRect(420, 258, 128, 28), "Select Food...");
  pbSelect2->OnClick = [this] { pbSelect2Click(); };
  ShowModel();
}

void TfrmPropSplit::Exchange(bool toControls) {
  TPropValues& v = model_.Values();
  EXCHANGE_COMMON(v, toControls)
  if (!toControls) {
    v.split = rbSplit->Checked();
    v.splitter = cbSplitter->Checked();
    return;
  }
  rbSplit->SetChecked(v.split);
  rbStdProp->SetChecked(!v.split);
  cbSplitter->SetChecked(v.splitter);
  ShowDisplay(lbFood1, v.food);
  ShowDisplay(lbFood2, v.alternate);
  pbSelect1->setEnabled(v.select1Enabled);
  cbSplitter->setEnabled(v.splitterEnabled);
  pbSelect2->setEnabled(v.select2Enabled);
}

void TfrmPropSplit::pbSelect1Click() {
  Step([this] {
    std::string line;
    if (PickFood(line))
      model_.Values().food = line;
  });
  opFocusAfterChoice(pbSelect1, lbFood1, pbOK);
}

void TfrmPropSplit::pbSelect2Click() {
  // This search fills the alternate food, not the main one.
  Step([this] {
    std::string line;
    if (PickFood(line))
      model_.Values().alternate = line;
  });
  opFocusAfterChoice(pbSelect2, lbFood2, pbOK);
}

// ----------------------------------------------------------------------------------------------- type

TfrmPropType::TfrmPropType(QWidget* owner, TPropDialogEdit& model, TEditorContext& context)
    : TPropDialogForm(owner, "frmPropType", "Define the Proportion Question", 560, 250, model, context) {
  new TLabel("labFoodText", this, QRect(12, 86, 536, 20),
             "Description of the type of food mentioned in this proportion question: ");
  ebFoodText = new TEdit("ebFoodText", this, QRect(12, 108, 536, 24));
  auto* note = new TLabel("labNote", this, QRect(12, 146, 536, 40), kNote);
  note->SetWordWrap(true);
  ShowModel();
}

void TfrmPropType::Exchange(bool toControls) {
  TPropValues& v = model_.Values();
  // The food text is written only when it differs, so the ShowModel after each step leaves an
  // unchanged edit alone.
  EXCHANGE_COMMON(v, toControls)
  if (!toControls)
    v.food = ebFoodText->Text();
  else if (ebFoodText->Text() != v.food)
    ebFoodText->SetText(v.food.c_str());
}
