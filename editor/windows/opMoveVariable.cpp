/*
 * Asks where the selected block of variables goes. OK turns the chosen radio button and the typed
 * column into a target through opMoveTarget. It keeps the dialog open when that gives 0 or when
 * opCheckMoveLocation refuses the target for the block first_ .. last_, and otherwise closes with
 * mrOk. GetNewStart then returns the accepted column.
 */
#include "opMoveVariable.h"

#include "ZdException.h"
#include "opColumnCommands.h"
#include "opEditorContext.h"
#include "orvUtil.h"

// The block bounds come in the order last, then first, and are stored under those names.
TformMoveVariable::TformMoveVariable(QWidget* owner, TEditorContext& context, int16_t last, int16_t first)
    : TForm(owner, "formMoveVariable", "Move Variable to...", 420, 124), context_(context), first_(first), last_(last) {
  SetBorderStyle(TBorderStyle::Dialog, true);

  rbMoveGiven = new TRadioButton("rbMoveGiven", this, QRect(16, 16, 300, 22),
                                 "Move the selected variables to this column:");
  ebNewStart = new TEdit("ebNewStart", this, QRect(322, 15, 56, 24));
  ebNewStart->SetMaxLength(4);
  ebNewStart->OnKeyPress = [this](char& key) { ValidInt(key); };
  rbMoveEOL = new TRadioButton("rbMoveEOL", this, QRect(16, 46, 390, 22),
                               "Move the selected variables to the end of the record.");

  pbOK = new TButton("pbOK", this, QRect(122, 84, 80, 27), "OK");
  pbOK->OnClick = [this] { pbOKClick(); };
  pbOK->SetDefault(true);
  pbCancel = new TButton("pbCancel", this, QRect(218, 84, 80, 27), "Cancel");
  pbCancel->SetModalResult(mrCancel);
  pbCancel->SetCancel(true);

  rbMoveGiven->SetChecked(true);
  ebNewStart->setFocus();
}

void TformMoveVariable::pbOKClick() {
  try {
    ebNewStart->setFocus();
    ZdIniFile* qdd = context_.GetDictionary();
    if (!qdd)
      ZdGenerateException("Invalid call:  dictionary information has not been loaded from the QDD file.",
                          "TformMoveVariable");
    newStart_ = opMoveTarget(*qdd, rbMoveGiven->Checked(), ebNewStart->Text().c_str());
    if (newStart_ == 0) {
      Application->MessageBox("Please specify the column to move to.", "Error:  Column Not Specified", orvButtons::OK,
                              orvIcon::Error);
      return;
    }
    if (!CheckLocation())
      return;
    // The field is cleared after the result is set; newStart_ keeps the accepted column for
    // GetNewStart.
    SetModalResult(mrOk);
    ebNewStart->SetText("");
  } catch (ZdException& e) {
    e.AddCallpath("pbOKClick()", "TformMoveVariable", nullptr);
    orvShowFailure(e);
  }
}

bool TformMoveVariable::CheckLocation() {
  ZdIniFile* qdd = context_.GetDictionary();
  if (!qdd)
    ZdGenerateException("Invalid call to CheckLocation()", "TformMoveVariable");
  return opCheckMoveLocation(*qdd, first_, last_, newStart_);
}

void TformMoveVariable::ValidInt(char& key) { ValidIntKey(key); }
