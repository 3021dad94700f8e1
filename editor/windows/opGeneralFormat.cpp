/*
 * A dialog for the dictionary-wide codes: the start code, the missing code, the multiple mark
 * error code, and the filled-in and left-blank codes. SetQDD must give it a dictionary before it
 * is shown. FormShow reads the five codes with opReadGenFormats, and OK checks them with
 * opVerifyGenFormats and writes them back with opWriteGenFormats directly into that dictionary. A
 * change flag set by any edit decides whether OK writes at all. The start-code field also keeps
 * start_ current for VerifyNumCodes and StartChar. Keystrokes in the start, missing and error
 * fields are filtered as they are typed.
 */
#include "opGeneralFormat.h"

#include "ZdException.h"
#include "ZdIniFile.h"
#include "opDialogBoxes.h"
#include "opGenFormat.h"
#include "quHelp.h"

namespace {

const char kClass[] = "TformGenFormat";

}  // namespace

TformGenFormat::TformGenFormat(QWidget* owner) : TForm(owner, "formGenFormat", "General Formats", 500, 446) {
  SetBorderStyle(TBorderStyle::Dialog, true);
  SetPosition(TFormPosition::OwnerCenter);

  gbStart = new TGroupBox("gbStart", this, QRect(10, 8, 480, 124), "Specify the Start Code for Formatted Questions:");
  labStartText = new TLabel("labStartText", gbStart, QRect(10, 24, 320, 92),
                            "The start code codes the 1st choice of a formatted question; the following characters "
                            "code the following choices.  Start code 0: 0 to 9, up to 10 choices.  Start code 1: "
                            "1 to 9, up to 9 choices.  Start code a: a to z.  Start code A: A to Z.");
  labStartText->SetWordWrap(true);
  labStartText->SetAlignment(Qt::AlignLeft | Qt::AlignTop);
  labStart = new TLabel("labStart", gbStart, QRect(344, 30, 80, 20), "Start Code:");
  ebStart = new TEdit("ebStart", gbStart, QRect(430, 27, 36, 24));

  gbMissing = new TGroupBox("gbMissing", this, QRect(10, 140, 480, 140), "Specify the codes for \"Missing\" and \"Error\":");
  labMissingText = new TLabel("labMissingText", gbMissing, QRect(10, 24, 270, 108),
                              "Missing is used when a formatted question is skipped; Multiple Mark Error when 2 or "
                              "more choices are marked.  Digits are never valid for these codes, and letters are not "
                              "valid for them when the start code is a letter.");
  labMissingText->SetWordWrap(true);
  labMissingText->SetAlignment(Qt::AlignLeft | Qt::AlignTop);
  labMissing = new TLabel("labMissing", gbMissing, QRect(292, 30, 130, 20), "Missing:");
  ebMissing = new TEdit("ebMissing", gbMissing, QRect(430, 27, 36, 24));
  labError = new TLabel("labError", gbMissing, QRect(292, 66, 130, 20), "Multiple Mark Error:");
  ebError = new TEdit("ebError", gbMissing, QRect(430, 63, 36, 24));

  gbMarks = new TGroupBox("gbMarks", this, QRect(10, 288, 480, 104),
                          "Specify the codes used to indicate \"filled in\" and \"left blank\":");
  labMarksText = new TLabel("labMarksText", gbMarks, QRect(10, 24, 270, 72),
                            "For a mark-all-that-apply list, '1' typically codes an oval that is filled in and '0' "
                            "one that is left blank.");
  labMarksText->SetWordWrap(true);
  labMarksText->SetAlignment(Qt::AlignLeft | Qt::AlignTop);
  labFilled = new TLabel("labFilled", gbMarks, QRect(292, 30, 130, 20), "Filled In:");
  ebFilled = new TEdit("ebFilled", gbMarks, QRect(430, 27, 36, 24));
  labBlank = new TLabel("labBlank", gbMarks, QRect(292, 66, 130, 20), "Left Blank:");
  ebBlank = new TEdit("ebBlank", gbMarks, QRect(430, 63, 36, 24));

  // Every code field holds a single character.
  for (TEdit* edit : {ebStart, ebMissing, ebError, ebFilled, ebBlank})
    edit->SetMaxLength(1);
  // The start field has its own handler because it also updates start_.
  ebStart->OnChange = [this] { ebStartCodeChange(); };
  for (TEdit* edit : {ebMissing, ebError, ebFilled, ebBlank})
    edit->OnChange = [this] { ebChange(); };
  ebStart->OnKeyPress = [this](char& key) { ValidStartCode(key); };
  // Only the missing and error fields get this key filter; the filled and blank fields accept any
  // key.
  ebMissing->OnKeyPress = [this](char& key) { ValidChar(key); };
  ebError->OnKeyPress = [this](char& key) { ValidChar(key); };

  pbOK = new TButton("pbOK", this, QRect(230, 406, 80, 27), "OK");
  pbOK->OnClick = [this] { pbOKClick(); };
  pbOK->SetDefault(true);
  pbCancel = new TButton("pbCancel", this, QRect(320, 406, 80, 27), "Cancel");
  pbCancel->SetModalResult(mrCancel);
  pbCancel->SetCancel(true);
  pbHelp = new TButton("pbHelp", this, QRect(410, 406, 80, 27), "Help");
  pbHelp->OnClick = [this] { pbHelpClick(); };

  OnShow = [this] { FormShow(); };
}

void TformGenFormat::FormShow() {
  if (!qdd_)
    return;
  const TGenFormatCodes codes = opReadGenFormats(*qdd_);
  ebStart->SetText(codes.start);
  ebMissing->SetText(codes.missing);
  ebError->SetText(codes.error);
  ebBlank->SetText(codes.blank);
  ebFilled->SetText(codes.filled);
  // The values just shown are no change of the person's.
  changed_ = 0;
  ebStart->setFocus();
  // Selecting all means typing replaces the start code instead of appending to it.
  ebStart->selectAll();
}

void TformGenFormat::ebChange() { changed_ = 1; }

void TformGenFormat::ebStartCodeChange() {
  changed_ = 1;
  // start_ follows the field's text through opStartCharOf, empty text included.
  start_ = opStartCharOf(ebStart->Text().c_str());
}

void TformGenFormat::ValidChar(char& key) {
  if (opValidMissingErrorKey(key))
    return;
  Beep();
  // The refusal names the rejected key, and setting key to 0 drops it.
  opShowRefusal(opInvalidMissingErrorKeyText(key));
  key = 0;
}

void TformGenFormat::ValidStartCode(char& key) {
  if (opValidStartCodeKey(key))
    return;
  Beep();
  opShowRefusal(opInvalidStartCodeKeyText(key));
  key = 0;
}

bool TformGenFormat::VerifyNumCodes() {
  opRefusal refusal;
  // With no dictionary the check is skipped and true is returned.
  if (qdd_ && !opVerifyNumCodes(*qdd_, start_, refusal)) {
    opShowRefusal(refusal);
    return false;
  }
  return true;
}

bool TformGenFormat::VerifyControls() {
  // Unlike VerifyNumCodes, a missing dictionary here is an exception, which pbOKClick reports.
  if (!qdd_)
    ZdGenerateException("Invalid call:  dictionary information has not been loaded from the QDD file.", kClass);
  // The fields are given in the order start, missing, error, filled, blank, the same order
  // pbOKClick uses when writing.
  const TGenFormatCodes codes{ebStart->Text().c_str(), ebMissing->Text().c_str(), ebError->Text().c_str(),
                              ebFilled->Text().c_str(), ebBlank->Text().c_str()};
  opRefusal refusal;
  if (!opVerifyGenFormats(*qdd_, codes, refusal)) {
    opShowRefusal(refusal);
    return false;
  }
  return true;
}

void TformGenFormat::pbOKClick() {
  try {
    if (!VerifyControls())
      return;
    // Unchanged codes are not rewritten, but OK still closes the dialog.
    if (changed_) {
      opWriteGenFormats(*qdd_, TGenFormatCodes{ebStart->Text().c_str(), ebMissing->Text().c_str(),
                                               ebError->Text().c_str(), ebFilled->Text().c_str(),
                                               ebBlank->Text().c_str()});
    }
    SetModalResult(mrOk);
  } catch (ZdException& e) {
    // Any failure is reported and the dialog stays open.
    opShowErrorBox(e, "pbOKClick()", kClass);
  }
}

void TformGenFormat::pbHelpClick() { opShowHelp(this, "General_Formats", "pbHelpClick", kClass); }
