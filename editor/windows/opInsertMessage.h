// The prompt shown when a column the person claims is used by other variables for the same purpose:
// insert space there, share the column, or cancel. It answers the column edits' Insert/Share/Cancel prompt.
#pragma once

#include <cstdint>

#include "TControls.h"
#include "TForm.h"
#include "opVerify.h"

class TformInsertMessage : public TForm, public opInsertPrompt {
public:
  explicit TformInsertMessage(QWidget* owner);
  // Takes itself out of the column edits when it is the prompt they ask through.
  ~TformInsertMessage() override;

  TRichEdit* richMessage;
  TLabel* Label1;
  TLabel* Label3;
  TLabel* labShare;
  TButton* pbInsert;
  TButton* pbShare;
  TButton* pbCancel;

  // The message about the column, and the Share line for one existing variable or several.
  void SetMessage(int16_t uses, const char* message);
  // Insert was pressed (read right after the prompt closes).
  bool IsInsert() const { return insert_ != 0; }

  // Shows the prompt modally: Insert, Share, or Cancel (the button, Escape or the close box).
  opInsertChoice AskInsertOrShare(int16_t uses, const char* message) override;

  void FormShow();
  void pbInsertClick();
  void pbShareClick();
  void pbCancelClick();

private:
  uint8_t insert_ = 0;
};
