// The general formats dialog: the start, missing, error, filled-in and blank codes of the dictionary's
// [Line Format], edited in the editor's dictionary itself.
#pragma once

#include <cstdint>

#include "TControls.h"
#include "TForm.h"

class ZdIniFile;

class TformGenFormat : public TForm {
public:
  explicit TformGenFormat(QWidget* owner);

  // The dictionary the next showing edits (the editor's own).
  void SetQDD(ZdIniFile* qdd) { qdd_ = qdd; }

  TGroupBox* gbStart;
  TLabel* labStartText;
  TLabel* labStart;
  TEdit* ebStart;
  TGroupBox* gbMissing;
  TLabel* labMissingText;
  TLabel* labMissing;
  TEdit* ebMissing;
  TLabel* labError;
  TEdit* ebError;
  TGroupBox* gbMarks;
  TLabel* labMarksText;
  TLabel* labFilled;
  TEdit* ebFilled;
  TLabel* labBlank;
  TEdit* ebBlank;
  TButton* pbOK;
  TButton* pbCancel;
  TButton* pbHelp;

  void FormShow();
  void pbOKClick();
  void ebChange();
  void ebStartCodeChange();
  void ValidChar(char& key);
  void ValidStartCode(char& key);
  void pbHelpClick();
  bool VerifyNumCodes();
  bool VerifyControls();

  // Whether a field was changed since the dialog was shown.
  bool Changed() const { return changed_ != 0; }
  char StartChar() const { return start_; }

private:
  ZdIniFile* qdd_ = nullptr;
  uint8_t changed_ = 0;
  char start_ = '0';
};
