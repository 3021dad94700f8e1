/*
 * A dialog for one response code of a frequency format: its questionnaire text, unit of time and
 * number of times. The caller fills it with AddFreqCode, which offers a range of codes to pick
 * from, or with EditFreqCode, which offers one fixed code. Either call must come before ShowModal,
 * and after OK the caller reads the answers through ChosenCode, FreqText, Times and Unit. OK
 * closes the dialog only when opFreqCodeFilled accepts the three fields.
 */
#include "opFreqCode.h"

#include "ZdException.h"
#include "opDialogBoxes.h"
#include "opFreqFormat.h"
#include "quHelp.h"
#include "xbDlgException.h"

namespace {

const char kClass[] = "TformFreqCode";

}  // namespace

TformFreqCode::TformFreqCode(QWidget* owner)
    : TForm(owner, "formFreqCode", "Set frequency for a response code", 420, 262) {
  SetBorderStyle(TBorderStyle::Dialog, true);
  SetPosition(TFormPosition::OwnerCenter);

  labEditInstructions = new TLabel("labEditInstructions", this, QRect(12, 10, 396, 52),
                                   "A response code is the character written in the data file for a choice on the "
                                   "questionnaire.  Give the choice's text and how often it stands for.");
  labEditInstructions->SetWordWrap(true);
  labEditInstructions->SetAlignment(Qt::AlignLeft | Qt::AlignTop);
  labResponseCode = new TLabel("labResponseCode", this, QRect(12, 74, 150, 20), "Response Code:");
  ddlResponseCode = new TComboBox("ddlResponseCode", this, QRect(170, 70, 70, 26));
  labFreqText = new TLabel("labFreqText", this, QRect(12, 108, 150, 20), "Text on Questionnaire:");
  edtFreqText = new TEdit("edtFreqText", this, QRect(170, 104, 238, 26));
  labUnits = new TLabel("labUnits", this, QRect(12, 142, 150, 20), "Unit of Time:");
  ddlUnits = new TComboBox("ddlUnits", this, QRect(170, 138, 160, 26));
  // The unit list follows the order of kFreqUnits, so an item index is the unit number
  // EditFreqCode receives.
  for (const char* unit : kFreqUnits)
    ddlUnits->Add(unit);
  labTimes = new TLabel("labTimes", this, QRect(12, 176, 150, 20), "Number of Times:");
  edtTimes = new TEdit("edtTimes", this, QRect(170, 172, 110, 26));
  // At most 13 characters, and each keystroke is filtered by ValidFloat.
  edtTimes->SetMaxLength(13);
  edtTimes->OnKeyPress = [this](char& key) { ValidFloat(key); };

  btnOK = new TButton("btnOK", this, QRect(148, 222, 80, 27), "OK");
  btnOK->OnClick = [this] { btnOKClick(); };
  btnOK->SetDefault(true);
  btnCancel = new TButton("btnCancel", this, QRect(238, 222, 80, 27), "Cancel");
  btnCancel->SetModalResult(mrCancel);
  btnCancel->SetCancel(true);
  btnHelp = new TButton("btnHelp", this, QRect(328, 222, 80, 27), "Help...");
  btnHelp->OnClick = [this] { btnHelpClick(); };
}

void TformFreqCode::ClearControls() {
  ddlResponseCode->Clear();
  edtFreqText->SetText("");
  edtTimes->SetText("");
  ddlUnits->SetItemIndex(-1);
}

void TformFreqCode::AddFreqCode(char start, char next) {
  ZdTraced("AddFreqCode", kClass, [&] {
    ClearControls();
    // The loop runs on int over unsigned char values, so a next of 255 ends the loop instead of
    // wrapping a char. For example, start '1' and next '4' offer 1, 2, 3 and 4 and preselect 4. If
    // start is above next, nothing is added and the index becomes -1.
    for (int c = static_cast<unsigned char>(start); c <= static_cast<unsigned char>(next); ++c)
      ddlResponseCode->Add(std::string(1, static_cast<char>(c)).c_str());
    ddlResponseCode->SetItemIndex(ddlResponseCode->Count() - 1);
    ddlResponseCode->setEnabled(true);
  });
}

void TformFreqCode::EditFreqCode(char code, const char* text, short unit, const char* times) {
  ZdTraced("EditFreqCode", kClass, [&] {
    ClearControls();
    ddlResponseCode->Add(std::string(1, code).c_str());
    ddlResponseCode->SetItemIndex(0);
    // Disabled so that an edit cannot change which code it is.
    ddlResponseCode->setEnabled(false);
    edtFreqText->SetText(text ? text : "");
    // An out-of-range unit shows no unit rather than a wrong one; for example, 5 with four units
    // gives -1.
    ddlUnits->SetItemIndex(unit >= 0 && unit < ddlUnits->Count() ? unit : -1);
    edtTimes->SetText(times ? times : "");
  });
}

char TformFreqCode::ChosenCode() const {
  const std::string code = ddlResponseCode->Text();
  // '\0' when no code is chosen.
  return code.empty() ? '\0' : code[0];
}

void TformFreqCode::ValidFloat(char& key) {
  if (!opValidFloatKey(key, edtTimes->Text(), edtTimes->SelText()))
    key = 0;
}

void TformFreqCode::btnOKClick() {
  if (!opFreqCodeFilled(edtFreqText->Text().c_str(), ddlUnits->Text().c_str(), edtTimes->Text().c_str())) {
    opShowRefusal("Please fill in all fields for this Frequency Response Code.");
    return;
  }
  // OK has no modal result of its own, so the dialog closes only through this line.
  SetModalResult(mrOk);
}

void TformFreqCode::btnHelpClick() {
  try {
    Corvane_Help(this, "Frequency_Formats");
  } catch (ZdException& e) {
    e.AddCallpath("btnHelpClick", kClass, nullptr);
    ShowExceptionDlg(this, e);
  }
  // Help closes the dialog as Cancel whether the help opened or failed, so any entries are lost.
  SetModalResult(mrCancel);
}
