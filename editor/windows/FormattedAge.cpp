/*
 * Runs the modal dialog for one coded age range. SetUp puts the code into the caption and heading
 * and fills the two edits with the given text and group. OK passes both edits and the stored
 * age-group count to opCheckAgeRange, and the dialog closes with mrOk only when that check accepts
 * them. A refusal is shown and leaves the dialog open. A ZdException is shown as an error box
 * naming the handler and class. The count starts at zero until SetAgeGroups sets it.
 */
#include "FormattedAge.h"

#include "ZdException.h"
#include "opAgeEdit.h"
#include "opDialogBoxes.h"
#include "orvUtil.h"

namespace {

const char kClass[] = "TformFormattedAge";

}  // namespace

TformFormattedAge::TformFormattedAge(QWidget* owner)
    : TForm(owner, "formFormattedAge", "Format for an Age Range", 440, 206) {
  SetBorderStyle(TBorderStyle::Dialog, true);
  SetPosition(TFormPosition::OwnerCenter);
  labHeading = new TLabel("labHeading", this, QRect(12, 10, 416, 36), "");
  labHeading->SetWordWrap(true);
  labHeading->SetAlignment(Qt::AlignLeft | Qt::AlignTop);
  labText = new TLabel("labText", this, QRect(12, 54, 416, 18), "Text on the questionnaire describing the age range:");
  ebText = new TEdit("ebText", this, QRect(12, 74, 416, 24));
  labGroup = new TLabel("labGroup", this, QRect(12, 112, 370, 18),
                        "Age group in the Foods Database to use for this age range:");
  ebGroup = new TEdit("ebGroup", this, QRect(388, 109, 40, 24));
  ebGroup->SetMaxLength(1);
  ebGroup->OnKeyPress = [this](char& key) { ebGroupKeyPress(key); };

  pbOK = new TButton("pbOK", this, QRect(168, 166, 80, 27), "OK");
  pbOK->SetDefault(true);
  pbOK->OnClick = [this] { pbOkClick(); };
  pbCancel = new TButton("pbCancel", this, QRect(258, 166, 80, 27), "Cancel");
  // Cancel closes through its modal result alone; OK needs a handler because it must check the
  // entries first.
  pbCancel->SetModalResult(mrCancel);
  pbCancel->SetCancel(true);
  // There is no help page of its own.
  pbHelp = new TButton("pbHelp", this, QRect(348, 166, 80, 27), "Help");
  pbHelp->setEnabled(false);

  // Each time the dialog is shown, the text edit takes focus with all its text selected, so typing
  // replaces the old text.
  OnShow = [this] { FormActivate(); };
}

void TformFormattedAge::SetUp(char code, const char* text, const char* group) {
  std::string caption = "Format for an Age Range Coded as '";
  caption += code;
  caption += "'";
  SetCaption(caption.c_str());
  std::string heading = "For the age range coded as '";
  heading += code;
  heading += "' in the questionnaire data file, specify:";
  labHeading->SetCaption(heading.c_str());
  // A null text or group leaves that edit empty.
  ebText->SetText(text ? text : "");
  ebGroup->SetText(group ? group : "");
}

void TformFormattedAge::FormActivate() {
  ebText->setFocus();
  ebText->selectAll();
}

void TformFormattedAge::ebGroupKeyPress(char& key) { ValidIntKey(key); }

void TformFormattedAge::pbOkClick() {
  try {
    opRefusal refusal;
    if (!opCheckAgeRange(ebText->Text().c_str(), ebGroup->Text().c_str(), ageGroups_, refusal)) {
      opShowRefusal(refusal);
      return;
    }
    // Reached only when the check accepts both entries.
    SetModalResult(mrOk);
  } catch (ZdException& e) {
    // kClass puts the class name into the error's call path beside the handler name.
    opShowErrorBox(e, "pbOkClick()", kClass);
  }
}
