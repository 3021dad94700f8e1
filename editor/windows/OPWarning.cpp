/*
 * Builds the verify report's options dialog, whose three radio buttons pick which messages the
 * report leaves out; "Do not exclude any messages" starts checked. GetExcludeOption maps the
 * checked button to 0, 1 or 2. A flag set only by Cancel lets the caller tell a cancel from other
 * ways of closing.
 */
#include "OPWarning.h"

TformWarning::TformWarning(QWidget* owner) : TForm(owner, "formWarning", "Data Dictionary Verify Report", 330, 178) {
  SetBorderStyle(TBorderStyle::Dialog, true);
  SetPosition(TFormPosition::OwnerCenter);

  Label1 = new TLabel("Label1", this, QRect(16, 12, 300, 20), "Would you like to exclude messages?");
  rbExclude1 = new TRadioButton("rbExclude1", this, QRect(28, 40, 290, 22), "Exclude Warning and Error messages.");
  rbExclude2 = new TRadioButton("rbExclude2", this, QRect(28, 66, 290, 22), "Exclude Warning messages.");
  rbExclude3 = new TRadioButton("rbExclude3", this, QRect(28, 92, 290, 22), "Do not exclude any messages.");
  rbExclude3->SetChecked(true);

  pbOK = new TButton("pbOK", this, QRect(58, 136, 80, 27), "OK");
  pbOK->OnClick = [this] { pbOKClick(); };
  pbOK->SetDefault(true);
  pbCancel = new TButton("pbCancel", this, QRect(146, 136, 80, 27), "Cancel");
  pbCancel->OnClick = [this] { pbCancelClick(); };
  pbCancel->SetCancel(true);
  // There is no help page for the report's options: the button is shown, disabled, as in the editor's
  // other dialogs without one.
  Button1 = new TButton("Button1", this, QRect(234, 136, 80, 27), "Help");
  Button1->setEnabled(false);
}

char TformWarning::GetExcludeOption() const {
  // Checked in order, so the first checked button decides.
  if (rbExclude1->Checked())
    return 0;
  if (rbExclude2->Checked())
    return 1;
  // Any state other than the first two buttons checked gives 2.
  return 2;
}

void TformWarning::pbOKClick() { SetModalResult(mrOk); }

void TformWarning::pbCancelClick() {
  // Only Cancel sets this, so IsCancelled stays false when the window is closed in any other way.
  cancelled_ = 1;
  SetModalResult(mrCancel);
}
