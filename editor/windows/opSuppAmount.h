// The amount dialog ("Typical amount of supplement taken per day"): the default daily amount of one
// supplement estimate, changed in its section on OK only.
#pragma once

#include "TControls.h"
#include "TForm.h"

class ZdIniFile;
class ZdIniSection;

class TformSuppAmount : public TForm {
public:
  // "Error in parameters" without a dictionary or a section.
  TformSuppAmount(QWidget* owner, ZdIniFile* qdd, ZdIniSection* section);

  TLabel* labExplain;
  TLabel* labName;
  TLabel* labAmount;
  TEdit* ebAmount;
  TButton* pbOk;
  TButton* pbCancel;
  TButton* pbHelp;

  // After OK: whether the amount is another number than before.
  bool AmountChanged() const { return changed_; }

  void pbOkClick();

private:
  ZdIniFile* qdd_;
  ZdIniSection* section_;
  bool changed_ = false;
};
