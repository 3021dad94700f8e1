/*
 * Asks for one supplement estimate's default daily amount and saves it into the estimate's section
 * when OK is pressed. The constructor throws before building any control when the dictionary or
 * the section is missing. The labels and the starting text are read from the section. OK hands the
 * typed text to opSaveAmount, which also sets changed_ for AmountChanged.
 */
#include "opSuppAmount.h"

#include "ZdException.h"
#include "ZdIniFile.h"
#include "opDialogBoxes.h"
#include "opFreqFormat.h"
#include "opSuppEstimates.h"

TformSuppAmount::TformSuppAmount(QWidget* owner, ZdIniFile* qdd, ZdIniSection* section)
    : TForm(owner, "formSuppAmount", "Typical amount of supplement taken per day", 430, 210), qdd_(qdd), section_(section) {
  ZdTraced("TformSuppAmount(TComponent*, ZdIniSection*, ZdIniFile*, short)", "TformSuppAmount", [&] {
    if (!qdd_ || !section_)
      ZdGenerateException("Error in parameters", "opSuppAmount");
  });
  SetBorderStyle(TBorderStyle::Dialog, true);
  SetPosition(TFormPosition::OwnerCenter);
  labExplain = new TLabel("labExplain", this, QRect(12, 10, 406, 54),
                          "The supplement variable is calculated and stored in the analysis results file.  The "
                          "default amount is used when the variable is included in a List Supplement question.");
  labExplain->SetWordWrap(true);
  labExplain->SetAlignment(Qt::AlignLeft | Qt::AlignTop);
  // The estimate's name, the caption and the starting amount all come from the section.
  labName = new TLabel("labName", this, QRect(12, 72, 406, 20), opAmountNameText(*section_).c_str());
  labAmount = new TLabel("labAmount", this, QRect(12, 100, 406, 20), opAmountCaptionText(*section_).c_str());
  ebAmount = new TEdit("ebAmount", this, QRect(12, 124, 100, 26), opAmountStartText(*section_).c_str());
  ebAmount->OnKeyPress = [this](char& key) {
    // The key is dropped when opValidFloatKey refuses it, judged against the field's text and the
    // selection it would replace.
    if (!opValidFloatKey(key, ebAmount->Text(), ebAmount->SelText()))
      key = 0;
  };
  pbOk = new TButton("pbOk", this, QRect(158, 172, 80, 27), "Ok");
  pbOk->OnClick = [this] { pbOkClick(); };
  pbOk->SetDefault(true);
  pbCancel = new TButton("pbCancel", this, QRect(248, 172, 80, 27), "Cancel");
  pbCancel->SetModalResult(mrCancel);
  pbCancel->SetCancel(true);
  pbHelp = new TButton("pbHelp", this, QRect(338, 172, 80, 27), "Help");
  // Help has no handler here and stays disabled.
  pbHelp->setEnabled(false);
}

void TformSuppAmount::pbOkClick() {
  try {
    opRefusal refusal;
    if (!opSaveAmount(*section_, ebAmount->Text(), changed_, refusal)) {
      // On a refusal the reason is shown and the dialog stays open with the text as typed.
      opShowRefusal(refusal);
      return;
    }
    SetModalResult(mrOk);
  } catch (ZdException& e) {
    // A failure is shown and the dialog stays open.
    opShowErrorBox(e, "pbOKClick", "TformSuppAmount");
  }
}
