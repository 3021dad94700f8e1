/*
 * Asks whether a column already in use gets new space, is shared, or is left alone.
 * AskInsertOrShare fills the message and the Share wording, runs the form modally and turns its
 * modal result and the insert_ flag into an opInsertChoice. Every button handler sets insert_
 * before it sets the result, and FormShow clears it, so only a press of Insert reads as Insert.
 */
#include "opInsertMessage.h"

TformInsertMessage::TformInsertMessage(QWidget* owner)
    : TForm(owner, "formInsertMessage", "WARNING:  Column is being used, do you need to insert space?", 520, 318) {
  SetBorderStyle(TBorderStyle::Dialog, true);
  SetPosition(TFormPosition::ScreenCenter);

  richMessage = new TRichEdit("richMessage", this, QRect(12, 12, 496, 136));
  richMessage->SetReadOnly(true);
  richMessage->SetTabStop(false);
  richMessage->SetWantReturns(false);
  Label1 = new TLabel("Label1", this, QRect(12, 158, 496, 20),
                      "Are you inserting space for a new response on the questionnaire?");
  Label1->SetBold(true);
  Label3 = new TLabel("Label3", this, QRect(12, 184, 496, 36),
                      "Insert  -  insert space at this position and shift locations of questions that appear "
                      "beyond this point.");
  Label3->SetWordWrap(true);
  labShare = new TLabel("labShare", this, QRect(12, 224, 496, 36), "");
  labShare->SetWordWrap(true);

  pbInsert = new TButton("pbInsert", this, QRect(167, 278, 80, 27), "Insert");
  pbInsert->OnClick = [this] { pbInsertClick(); };
  pbShare = new TButton("pbShare", this, QRect(257, 278, 80, 27), "Share");
  pbShare->OnClick = [this] { pbShareClick(); };
  pbCancel = new TButton("pbCancel", this, QRect(428, 278, 80, 27), "Cancel");
  pbCancel->OnClick = [this] { pbCancelClick(); };
  // Cancel is the safe answer: Return and Escape both give it.
  pbCancel->SetDefault(true);
  pbCancel->SetCancel(true);

  OnShow = [this] { FormShow(); };
}

TformInsertMessage::~TformInsertMessage() {
  // The swap returns the prompt that was installed. Clearing it and then putting back anything
  // other than this form removes only a pointer to this form and leaves any other prompt in place.
  opInsertPrompt* installed = opSetInsertPrompt(nullptr);
  if (installed != this) opSetInsertPrompt(installed);
}

void TformInsertMessage::SetMessage(int16_t uses, const char* message) {
  richMessage->Lines().SetText(message ? message : "");
  // A uses of 1 gets the singular wording; any other count, 0 included, gets the plural.
  labShare->SetCaption(uses == 1 ? "Share -  this column is being used by the new variable and the existing variable.\n"
                                 : "Share -  this column is being used by the new variable and the existing variables.\n");
}

opInsertChoice TformInsertMessage::AskInsertOrShare(int16_t uses, const char* message) {
  SetMessage(uses, message);
  // Only Insert and Share close with mrOk. The Cancel button, Escape and the close box all end
  // here as Cancel.
  if (ShowModal() != mrOk)
    return opInsertChoice::Cancel;
  // The flag is read right after the prompt closes.
  return IsInsert() ? opInsertChoice::Insert : opInsertChoice::Share;
}

void TformInsertMessage::FormShow() {
  // Cleared on each showing, so an Insert from an earlier opening never carries over.
  insert_ = 0;
  pbCancel->setFocus();
}

void TformInsertMessage::pbInsertClick() {
  insert_ = 1;
  SetModalResult(mrOk);
}

void TformInsertMessage::pbShareClick() {
  insert_ = 0;
  SetModalResult(mrOk);
}

void TformInsertMessage::pbCancelClick() {
  insert_ = 0;
  SetModalResult(mrCancel);
}
