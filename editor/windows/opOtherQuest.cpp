/*
 * The other-question dialog is a view over TOtherQuestEdit. AddSection or EditSection clear the
 * controls, load the values the edit model gives and set whether the column may be edited. The
 * person's edits set changed_ through OnChange, except while Show fills the controls. OK gathers
 * the controls into TOtherQuestValues, lets the model check them and saves them only when
 * something changed. opOpenOtherQuestDialog picks the opening from the call and runs the dialog
 * through opShowChangingDialog.
 */
#include "opOtherQuest.h"

#include "ZdException.h"
#include "opVariableCommands.h"
#include "opVariableDialogs.h"
#include "opDialogBoxes.h"
#include "orvUtil.h"
#include "quHelp.h"

namespace {

const char kClass[] = "TformOtherQuest";

}  // namespace

TformOtherQuest::TformOtherQuest(QWidget* owner)
    : TForm(owner, "formOtherQuest", "Other Question (not used in Quenda analysis)", 520, 330) {
  SetBorderStyle(TBorderStyle::Dialog, true);
  SetPosition(TFormPosition::OwnerCenter);
  labName = new TLabel("labName", this, QRect(12, 16, 120, 20), "Question Name:");
  ebName = new TEdit("ebName", this, QRect(136, 13, 372, 24));
  labColumn = new TLabel("labColumn", this, QRect(12, 52, 120, 20), "Starting Column:");
  ebColumn = new TEdit("ebColumn", this, QRect(136, 49, 56, 24));
  labLength = new TLabel("labLength", this, QRect(214, 52, 56, 20), "Length:");
  ebLength = new TEdit("ebLength", this, QRect(272, 49, 56, 24));
  labPage = new TLabel("labPage", this, QRect(350, 52, 44, 20), "Page:");
  ebPage = new TEdit("ebPage", this, QRect(396, 49, 56, 24));
  rgMissing = new TRadioGroup("rgMissing", this, QRect(12, 88, 496, 136), "Count this field as missing if it is ");
  rgMissing->SetItems({"Filled with the missing character", "Zero-filled", "Blank-filled",
                       "Ignore this field (it is never coded as missing)"});
  cbOutput = new TCheckBox("cbOutput", this, QRect(12, 236, 496, 40),
                           "Output the response to this question to the results file.\n(note:  use this option "
                           "sparingly).");
  pbOK = new TButton("pbOK", this, QRect(248, 290, 80, 27), "OK");
  pbOK->SetDefault(true);
  pbOK->OnClick = [this] { pbOkClick(); };
  pbCancel = new TButton("pbCancel", this, QRect(338, 290, 80, 27), "Cancel");
  pbCancel->SetModalResult(mrCancel);
  pbCancel->SetCancel(true);
  pbHelp = new TButton("pbHelp", this, QRect(428, 290, 80, 27), "Help");
  pbHelp->OnClick = [this] { pbHelpClick(); };

  // Column, length and page take at most four characters, filtered to integer keys.
  for (TEdit* edit : {ebColumn, ebLength, ebPage}) {
    edit->SetMaxLength(4);
    edit->OnKeyPress = [this](char& key) { ValidInt(key); };
  }
  // Any edit, missing choice or output toggle marks the dialog changed, unless Show is filling it.
  for (TEdit* edit : {ebName, ebColumn, ebLength, ebPage})
    edit->OnChange = [this] { OnChange(); };
  rgMissing->OnClick = [this] { OnChange(); };
  cbOutput->OnClick = [this] { OnChange(); };
  ClearControls();
}

void TformOtherQuest::Show(const TOtherQuestValues& values) {
  // The earlier flag is restored rather than cleared, so a Show that runs inside another fill
  // leaves the flag on for the rest of that fill.
  const bool filling = filling_;
  filling_ = true;
  ebName->SetText(values.name);
  ebColumn->SetText(values.column);
  ebLength->SetText(values.length);
  ebPage->SetText(values.page);
  rgMissing->SetItemIndex(values.missing);
  cbOutput->SetChecked(values.output);
  filling_ = filling;
}

void TformOtherQuest::ClearControls() {
  Show(TOtherQuestValues());
  changed_ = 0;
}

void TformOtherQuest::AddSection(ZdIniFile* qdd) {
  // The controls are cleared first and then filled from the model. changed_ is cleared again after
  // the fill, so an opening always starts unchanged, and the column field is enabled only as far
  // as the model allows.
  ClearControls();
  Show(edit_.AddSection(qdd));
  ebColumn->setEnabled(edit_.ColumnEnabled());
  changed_ = 0;
  ebName->setFocus();
}

void TformOtherQuest::EditSection(const ZdIniSection* section, ZdIniFile* qdd) {
  ClearControls();
  Show(edit_.EditSection(section, qdd));
  ebColumn->setEnabled(edit_.ColumnEnabled());
  changed_ = 0;
  ebName->setFocus();
}

TOtherQuestValues TformOtherQuest::Values() const {
  TOtherQuestValues values;
  values.name = ebName->Text().c_str();
  values.column = ebColumn->Text().c_str();
  values.length = ebLength->Text().c_str();
  values.page = ebPage->Text().c_str();
  // No selected item (index -1) is stored as opMissingNone.
  values.missing = rgMissing->ItemIndex() < 0 ? opMissingNone : rgMissing->ItemIndex();
  values.output = cbOutput->Checked();
  return values;
}

void TformOtherQuest::OnChange() {
  if (!filling_)
    changed_ = 1;
}

void TformOtherQuest::pbOkClick() {
  // A failure is shown here and the dialog stays open: nothing leaves the handler.
  try {
    const TOtherQuestValues values = Values();
    // A failed check leaves the dialog open. An OK without changes closes with mrOk but saves
    // nothing, and the opener reads Changed to tell the two apart.
    if (!edit_.CheckFields(values))
      return;
    if (changed_)
      edit_.SaveChanges(values);
    SetModalResult(mrOk);
  } catch (ZdException& e) {
    opShowErrorBox(e, "pbOKClick()", kClass);
  }
}

void TformOtherQuest::pbHelpClick() { opShowHelp(this, "Other_Question_Variable", "pbHelpClick()", kClass); }

void TformOtherQuest::ValidInt(char& key) { ValidIntKey(key); }

opDialogEnd opOpenOtherQuestDialog(TformOtherQuest& form, const opDialogCall& call) {
  // A new call adds a question to the scratch copy; otherwise the call's section is edited against
  // it.
  if (call.isNew)
    form.AddSection(call.scratch);
  else
    form.EditSection(call.section, call.scratch);
  return opShowChangingDialog(form);
}
