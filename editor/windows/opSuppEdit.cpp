/*
 * Edits a supplement estimate's name, unit and default amount. The TSupplementEstimate is made
 * first from the dictionary and the name, and the edit fields start from its values. OK copies the
 * fields back into it and asks it to save, closing only when Save accepts them. Estimate() lets
 * the opener read the saved name afterwards.
 */
#include "opSuppEdit.h"

#include "ZdException.h"
#include "opDialogBoxes.h"
#include "orvUtil.h"
#include "quHelp.h"

namespace {

const char kClass[] = "TformSupplementEdit";

}  // namespace

TformSupplementEdit::TformSupplementEdit(QWidget* owner, const char* name, ZdIniFile* qdd)
    : TForm(owner, "formSupplementEdit", "Supplement Output Variable", 420, 236) {
  // Made before the controls, since their starting text is read from it.
  estimate_ = std::make_unique<TSupplementEstimate>(qdd, name);
  SetBorderStyle(TBorderStyle::Dialog, true);
  SetPosition(TFormPosition::OwnerCenter);
  labExplain = new TLabel("labExplain", this, QRect(12, 10, 396, 54),
                          "Define the new supplement output variable.  The variable is included in the analysis "
                          "results file and may be included in the respondent's report.");
  labExplain->SetWordWrap(true);
  labExplain->SetAlignment(Qt::AlignLeft | Qt::AlignTop);
  labName = new TLabel("labName", this, QRect(12, 76, 70, 20), "Name:");
  ebName = new TEdit("ebName", this, QRect(88, 72, 320, 26), estimate_->name.c_str());
  labUnit = new TLabel("labUnit", this, QRect(12, 110, 70, 20), "Unit:");
  ebUnit = new TEdit("ebUnit", this, QRect(88, 106, 120, 26), estimate_->unit.c_str());
  labAmount = new TLabel("labAmount", this, QRect(12, 144, 70, 20), "Amount:");
  ebAmount = new TEdit("ebAmount", this, QRect(88, 140, 80, 26), estimate_->amount.c_str());
  // At most five characters, and only keys ValidIntKey lets through.
  ebAmount->SetMaxLength(5);
  ebAmount->OnKeyPress = [](char& key) { ValidIntKey(key); };
  pbOk = new TButton("pbOk", this, QRect(148, 198, 80, 27), "Ok");
  pbOk->OnClick = [this] { pbOkClick(); };
  pbOk->SetDefault(true);
  pbCancel = new TButton("pbCancel", this, QRect(238, 198, 80, 27), "Cancel");
  pbCancel->SetModalResult(mrCancel);
  pbCancel->SetCancel(true);
  pbHelp = new TButton("pbHelp", this, QRect(328, 198, 80, 27), "Help");
  pbHelp->OnClick = [this] { pbHelpClick(); };
}

void TformSupplementEdit::pbOkClick() {
  try {
    // All three fields are copied into the estimate before Save judges them together.
    estimate_->name = ebName->Text();
    estimate_->unit = ebUnit->Text();
    estimate_->amount = ebAmount->Text();
    opRefusal refusal;
    // The estimate keeps the typed values even when Save refuses them; a later OK copies the
    // fields again.
    if (!estimate_->Save(refusal)) {
      opShowRefusal(refusal);
      return;
    }
    SetModalResult(mrOk);
  } catch (ZdException& e) {
    // A failure is shown and the dialog stays open.
    orvShowFailure(e);
  }
}

void TformSupplementEdit::pbHelpClick() { opShowHelp(this, "Supplement_Question", "pbHelpClick()", kClass); }
