/*
 * Builds the dialog that decides how one list choice of a supplement question is used: with no
 * effect on the analysis, in one supplement estimate, or as a multivitamin counted in all
 * estimates. Its state lives in a TListChoice made from the list section, the dictionary and n.
 * ShowValues copies that state into the controls, and TakeValues copies the typed text back. The
 * radio handlers enable their option's controls and record the option, except while ShowValues is
 * filling the form. The Supplements buttons edit supplement definitions against a backup of the
 * dictionary, and OK runs the choice's checks before saving.
 */
#include "opAddListSupp.h"

#include "ZdException.h"
#include "ZdIniFile.h"
#include "opDialogBoxes.h"
#include "opFreqFormat.h"
#include "opModelStep.h"
#include "opSuppAmount.h"
#include "opSuppVars.h"
#include "opSuppWizard.h"
#include "opUtil.h"
#include "opWizardKeys.h"

namespace {

const char kClass[] = "TformAddListSupp";

}  // namespace

TformAddListSupp::TformAddListSupp(QWidget* owner, ZdIniSection* list, ZdIniFile* qdd, int16_t n)
    : TForm(owner, "formAddListSupp", "Is this item used in the analysis?", 560, 470) {
  // The choice is made before the controls because ShowValues, at the end of the constructor,
  // reads it.
  choice_ = std::make_unique<TListChoice>(list, qdd, n);
  SetBorderStyle(TBorderStyle::Dialog, true);
  SetPosition(TFormPosition::OwnerCenter);

  rbNone = new TRadioButton("rbNone", this, QRect(12, 12, 536, 22),
                            "No affect on the analysis.  Text on questionnaire for this choice:");
  rbNone->OnClick = [this] { rbNoneClick(); };
  ebNoName = new TEdit("ebNoName", this, QRect(32, 38, 300, 26));

  rbSingle = new TRadioButton("rbSingle", this, QRect(12, 76, 536, 22),
                              "Use in the calculations of a single supplement estimate:");
  rbSingle->OnClick = [this] { rbSingleClick(); };
  comboSingleSupps = new TComboBox("comboSingleSupps", this, QRect(32, 102, 300, 26));
  comboSingleSupps->SetSorted(true);
  comboSingleSupps->OnChange = [this] { comboSingleSuppsChange(); };
  pbEditForSingle = new TButton("pbEditForSingle", this, QRect(344, 102, 112, 27), "&Supplements...");
  pbEditForSingle->OnClick = [this] {
    pbEditForSingleClick();
    opFocusAfterChoice(pbEditForSingle, comboSingleSupps, pbOK);
  };
  labSingleFreq = new TLabel("labSingleFreq", this, QRect(32, 140, 130, 20), "Weekly Frequency:");
  ebSingleFreq = new TEdit("ebSingleFreq", this, QRect(166, 136, 80, 26));
  // A key that opValidFloatKey rejects for the current text and selection is dropped by setting it
  // to 0.
  ebSingleFreq->OnKeyPress = [this](char& key) {
    if (!opValidFloatKey(key, ebSingleFreq->Text(), ebSingleFreq->SelText()))
      key = 0;
  };
  labDefaultSize = new TLabel("labDefaultSize", this, QRect(32, 170, 386, 20), "");
  pbDefaultAmount = new TButton("pbDefaultAmount", this, QRect(424, 166, 124, 27), "Change Amount...");
  pbDefaultAmount->OnClick = [this] { pbDefaultAmountClick(); };

  rbMulti = new TRadioButton("rbMulti", this, QRect(12, 206, 536, 22),
                             "This is a multivitamin, use in calculations of all supplement estimates.  Name:");
  rbMulti->OnClick = [this] { rbMultiClick(); };
  ebMultiName = new TEdit("ebMultiName", this, QRect(32, 232, 300, 26));
  labMultiFreq = new TLabel("labMultiFreq", this, QRect(32, 270, 130, 20), "Weekly Frequency:");
  ebMultiFreq = new TEdit("ebMultiFreq", this, QRect(166, 266, 80, 26));
  ebMultiFreq->OnKeyPress = [this](char& key) {
    if (!opValidFloatKey(key, ebMultiFreq->Text(), ebMultiFreq->SelText()))
      key = 0;
  };
  labMultiContent = new TLabel("labMultiContent", this, QRect(32, 300, 300, 20), "Define content of the multi-vitamin:");
  // Column 0 holds supplement names and column 1 their amounts; ShowValues fills row 0 with the
  // headings.
  sgListMultivitamin = new TStringGrid("sgListMultivitamin", this, QRect(32, 322, 400, 100));
  sgListMultivitamin->SetColCount(2);
  sgListMultivitamin->SetColWidth(0, 230);
  sgListMultivitamin->SetColWidth(1, 140);
  sgListMultivitamin->SetEditing(true);
  sgListMultivitamin->OnKeyPress = [](char& key) {
    if (!opValidFloatGridKey(key))
      key = 0;
  };
  pbEditForMulti = new TButton("pbEditForMulti", this, QRect(440, 322, 108, 27), "&Supplements...");
  // Both Supplements buttons run the same editor; only the control that takes focus afterwards
  // differs.
  pbEditForMulti->OnClick = [this] {
    pbEditForSingleClick();
    opFocusAfterChoice(pbEditForMulti, sgListMultivitamin, pbOK);
  };

  pbOK = new TButton("pbOK", this, QRect(288, 434, 80, 27), "OK");
  pbOK->OnClick = [this] { pbOKClick(); };
  pbOK->SetDefault(true);
  pbCancel = new TButton("pbCancel", this, QRect(378, 434, 80, 27), "Cancel");
  pbCancel->SetModalResult(mrCancel);
  pbCancel->SetCancel(true);
  pbHelp = new TButton("pbHelp", this, QRect(468, 434, 80, 27), "Help");
  pbHelp->setEnabled(false);

  ShowValues();
}

// Disables the controls of all three options; each radio handler calls this first and then enables
// only its own option's controls.
void TformAddListSupp::EnableControls() {
  for (QWidget* control : std::initializer_list<QWidget*>{ebNoName, comboSingleSupps, ebSingleFreq, pbDefaultAmount,
                                                          pbEditForSingle, ebMultiFreq, ebMultiName, pbEditForMulti,
                                                          sgListMultivitamin})
    control->setEnabled(false);
}

void TformAddListSupp::rbNoneClick() {
  EnableControls();
  ebNoName->setEnabled(true);
  // The option is recorded only on a person's click, not while ShowValues checks the radio from
  // the choice's own option.
  if (!showing_)
    choice_->option = opChoiceOption::None;
}

void TformAddListSupp::rbSingleClick() {
  EnableControls();
  for (QWidget* control : std::initializer_list<QWidget*>{comboSingleSupps, ebSingleFreq, pbDefaultAmount, pbEditForSingle})
    control->setEnabled(true);
  if (!showing_)
    choice_->option = opChoiceOption::Single;
}

void TformAddListSupp::rbMultiClick() {
  EnableControls();
  for (QWidget* control : std::initializer_list<QWidget*>{ebMultiFreq, ebMultiName, pbEditForMulti, sgListMultivitamin})
    control->setEnabled(true);
  if (!showing_)
    choice_->option = opChoiceOption::Multi;
}

void TformAddListSupp::ShowValues() {
  // The guard on showing_ covers the switch below, where the radio handlers run and would
  // otherwise write the option back.
  const opShowing showing(showing_);
  const TListChoice& c = *choice_;
  ebNoName->SetText(c.noName.c_str());
  comboSingleSupps->SetItems(c.singles);
  comboSingleSupps->SetItemIndex(c.single);
  ebSingleFreq->SetText(c.singleFreq.c_str());
  labDefaultSize->SetCaption(c.defaultSizeText.c_str());
  ebMultiName->SetText(c.multiName.c_str());
  ebMultiFreq->SetText(c.multiFreq.c_str());
  // One row is added for the headings: three grid names give four rows, with the names in rows 1
  // to 3.
  sgListMultivitamin->SetRowCount(static_cast<int>(c.gridNames.size()) + 1);
  sgListMultivitamin->SetCell(0, 0, "Supplement");
  sgListMultivitamin->SetCell(1, 0, "Amount");
  for (size_t j = 0; j < c.gridNames.size(); ++j) {
    sgListMultivitamin->SetCell(0, static_cast<int>(j + 1), c.gridNames[j].c_str());
    sgListMultivitamin->SetCell(1, static_cast<int>(j + 1), c.gridAmounts[j].c_str());
  }
  switch (c.option) {
    case opChoiceOption::None:
      rbNone->SetChecked(true);
      rbNoneClick();
      break;
    case opChoiceOption::Single:
      rbSingle->SetChecked(true);
      rbSingleClick();
      break;
    case opChoiceOption::Multi:
      rbMulti->SetChecked(true);
      rbMultiClick();
      break;
  }
}

void TformAddListSupp::TakeValues() {
  TListChoice& c = *choice_;
  c.noName = ebNoName->Text();
  c.single = comboSingleSupps->ItemIndex();
  c.singleFreq = ebSingleFreq->Text();
  c.multiName = ebMultiName->Text();
  c.multiFreq = ebMultiFreq->Text();
  // Only column 1 is read back, one amount per grid name, so text typed into column 0 is not kept.
  for (size_t j = 0; j < c.gridAmounts.size(); ++j)
    c.gridAmounts[j] = sgListMultivitamin->Cell(1, static_cast<int>(j + 1));
}

void TformAddListSupp::comboSingleSuppsChange() {
  try {
    // The index is stored before SetLabDefaultSize runs, and the label then shows the
    // defaultSizeText it leaves.
    choice_->single = comboSingleSupps->ItemIndex();
    choice_->SetLabDefaultSize();
    labDefaultSize->SetCaption(choice_->defaultSizeText.c_str());
  } catch (ZdException& e) {
    opShowErrorBox(e, "comboSingleSuppsChange()", kClass);
  }
}

void TformAddListSupp::pbEditForSingleClick() {
  // The backup is declared outside the try so that the catch can restore from it.
  ZdIniFile backup;
  try {
    // What was typed is taken into the choice first, because ShowValues below refills every field
    // from the choice.
    TakeValues();
    CopyIniSections(choice_->Dictionary(), &backup);
    bool ok = false;
    {
      TformSuppVars dialog(this, choice_->Dictionary());
      ok = dialog.ShowModal() == mrOk;
    }
    // On OK the combo's supplements are reloaded from the edited dictionary; otherwise the
    // sections saved before the editor are copied back.
    if (ok)
      choice_->LoadComboSupplements();
    else
      CopyIniSections(&backup, choice_->Dictionary());
    ShowValues();
  } catch (ZdException& e) {
    // The backup holds sections only once the copy into it has happened; a failure before that
    // leaves nothing to restore.
    if (backup.GetNumSections() > 0)
      CopyIniSections(&backup, choice_->Dictionary());
    opShowErrorBox(e, "pbEditForSingleClick()", kClass);
  }
}

void TformAddListSupp::pbDefaultAmountClick() {
  try {
    const int index = comboSingleSupps->ItemIndex();
    // There is no estimate when nothing is chosen or the chosen name has none, and the person is
    // asked to choose or define a supplement.
    ZdIniSection* estimate = index >= 0 ? choice_->EstimateOf(comboSingleSupps->Item(index)) : nullptr;
    if (!estimate) {
      opShowRefusal("Please select an existing supplement or define a new one.", "Supplement not selected");
      return;
    }
    TformSuppAmount dialog(this, choice_->Dictionary(), estimate);
    // After a changed amount, the default-size label is rebuilt through the combo's change
    // handler.
    if (dialog.ShowModal() == mrOk)
      comboSingleSuppsChange();
  } catch (ZdException& e) {
    opShowErrorBox(e, "pbDefaultAmountClick()", kClass);
  }
}

void TformAddListSupp::pbOKClick() {
  try {
    TakeValues();
    opRefusal refusal;
    // CheckForm puts the reason into refusal when a check fails; the fields are updated before any
    // refusal is shown.
    const bool passed = choice_->CheckForm(refusal);
    // The checks trim the texts; the fields show what is kept.
    ebNoName->SetText(choice_->noName.c_str());
    // Only the chosen option's fields are written back; the other options' fields keep what was
    // typed.
    if (choice_->option == opChoiceOption::Single)
      ebSingleFreq->SetText(choice_->singleFreq.c_str());
    if (choice_->option == opChoiceOption::Multi) {
      ebMultiName->SetText(choice_->multiName.c_str());
      ebMultiFreq->SetText(choice_->multiFreq.c_str());
    }
    // A failed check leaves the dialog open with nothing saved.
    if (!passed) {
      opShowRefusal(refusal);
      return;
    }
    // The changes are saved only after every check has passed, and the OK result then closes the
    // dialog.
    choice_->SaveChanges();
    SetModalResult(mrOk);
  } catch (ZdException& e) {
    opShowErrorBox(e, "pbOKClick()", kClass);
  }
}
