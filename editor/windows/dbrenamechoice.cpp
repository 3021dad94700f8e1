/*
 * Shows a single edit filled with the choice's current text, empty when that text is null. OK
 * closes the dialog with mrOk only when opCheckChoiceName accepts the typed text.
 */
#include "dbrenamechoice.h"

#include "opPropChecks.h"

TformRenameChoice::TformRenameChoice(QWidget* owner, const char* text)
    : TForm(owner, "formRenameChoice", "Rename Choice", 420, 120) {
  SetBorderStyle(TBorderStyle::Dialog, true);
  SetPosition(TFormPosition::OwnerCenter);
  new TLabel("labChoice", this, QRect(12, 14, 396, 20), "Enter new description:");
  ebChoice = new TEdit("ebChoice", this, QRect(12, 36, 396, 24), text ? text : "");
  pbAdd = new TButton("pbAdd", this, QRect(148, 80, 84, 27), "OK");
  pbAdd->SetDefault(true);
  pbAdd->OnClick = [this] { pbAddClick(); };
  pbCancel = new TButton("pbCancel", this, QRect(236, 80, 84, 27), "Cancel");
  pbCancel->SetModalResult(mrCancel);
  pbCancel->SetCancel(true);
  pbHelp = new TButton("pbHelp", this, QRect(324, 80, 84, 27), "Help");
  pbHelp->setEnabled(false);
}

void TformRenameChoice::pbAddClick() {
  // A refusal leaves the dialog open with the text as typed.
  if (opCheckChoiceName(GetChoice()))
    SetModalResult(mrOk);
}
