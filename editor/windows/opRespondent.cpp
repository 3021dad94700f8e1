/*
 * Builds the respondent ID dialog and routes its edit through the edit_ member. EditSection loads
 * the section's column and length into the two boxes. OK passes the boxes' text to Makechanges,
 * and the dialog closes only when that returns true. Init blanks both boxes and disables the
 * column box first, so a reopening never shows the previous values.
 */
#include "opRespondent.h"

#include "ZdException.h"
#include "opVariableCommands.h"
#include "opVariableDialogs.h"
#include "opDialogBoxes.h"
#include "orvUtil.h"
#include "quHelp.h"

namespace {

const char kClass[] = "TformRespondent";

}  // namespace

TformRespondent::TformRespondent(QWidget* owner) : TForm(owner, "formRespondent", "Respondent ID Field", 300, 136) {
  SetBorderStyle(TBorderStyle::Dialog, true);
  SetPosition(TFormPosition::OwnerCenter);
  labColumn = new TLabel("labColumn", this, QRect(16, 18, 120, 20), "Starting Column:");
  ebColumn = new TEdit("ebColumn", this, QRect(140, 15, 56, 24));
  ebColumn->SetMaxLength(4);
  labLength = new TLabel("labLength", this, QRect(16, 54, 120, 20), "Length:");
  ebLength = new TEdit("ebLength", this, QRect(140, 51, 56, 24));
  ebLength->SetMaxLength(3);
  // Each typed key in either box goes through ValidInt, so only keys ValidIntKey accepts reach the
  // text; the column takes at most four characters and the length three.
  for (TEdit* edit : {ebColumn, ebLength})
    edit->OnKeyPress = [this](char& key) { ValidInt(key); };
  pbOK = new TButton("pbOK", this, QRect(28, 96, 80, 27), "OK");
  pbOK->SetDefault(true);
  pbOK->OnClick = [this] { pbOkClick(); };
  pbCancel = new TButton("pbCancel", this, QRect(116, 96, 80, 27), "Cancel");
  // Cancel closes through its modal result alone and runs no handler, so edit_ receives nothing.
  pbCancel->SetModalResult(mrCancel);
  pbCancel->SetCancel(true);
  pbHelp = new TButton("pbHelp", this, QRect(204, 96, 80, 27), "Help");
  pbHelp->OnClick = [this] { pbHelpClick(); };
  Init();
}

void TformRespondent::Init() {
  ebColumn->SetText("");
  ebLength->SetText("");
  ebColumn->setEnabled(false);
}

void TformRespondent::EditSection(const ZdIniSection* section, ZdIniFile* qdd) {
  Init();
  const TRespondentValues values = edit_.EditSection(section, qdd);
  ebColumn->SetText(values.column);
  ebLength->SetText(values.length);
  // The column box is enabled only when edit_ reports it, so it can stay read-only even though a
  // value is shown.
  ebColumn->setEnabled(edit_.ColumnEnabled());
  // Focus lands on the length box with its text selected, so typing replaces the loaded length at
  // once.
  ebLength->setFocus();
  ebLength->selectAll();
}

TRespondentValues TformRespondent::Values() const {
  // The values are read from the boxes as they are now, not from what EditSection loaded.
  return {ebColumn->Text().c_str(), ebLength->Text().c_str()};
}

void TformRespondent::pbOkClick() {
  // A failure is shown here and the dialog stays open: nothing leaves the handler.
  try {
    // A false return from Makechanges leaves the modal result unset, so the dialog stays open for
    // another try.
    if (edit_.Makechanges(Values()))
      SetModalResult(mrOk);
  } catch (ZdException& e) {
    opShowErrorBox(e, "pbOKClick()", kClass);
  }
}

void TformRespondent::pbHelpClick() { opShowHelp(this, "Respondent_ID_Variable", "pbHelpClick()", kClass); }

void TformRespondent::ValidInt(char& key) { ValidIntKey(key); }

// Loads the call's section and scratch dictionary into the form, then shows it through
// opShowChangingDialog and returns that result.
opDialogEnd opOpenRespondentDialog(TformRespondent& form, const opDialogCall& call) {
  form.EditSection(call.section, call.scratch);
  return opShowChangingDialog(form);
}
