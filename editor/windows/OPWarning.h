// The verify report's options: which messages to leave out of the report.
#pragma once

#include <cstdint>

#include "TControls.h"
#include "TForm.h"

class TformWarning : public TForm {
  Q_OBJECT
public:
  explicit TformWarning(QWidget* owner);

  TLabel* Label1;
  TRadioButton* rbExclude1;
  TRadioButton* rbExclude2;
  TRadioButton* rbExclude3;
  TButton* pbOK;
  TButton* pbCancel;
  TButton* Button1;

  // 0: leave out warnings and errors; 1: leave out warnings; 2: leave out nothing.
  char GetExcludeOption() const;
  // Cancel was pressed (closing the window otherwise keeps the option chosen).
  bool IsCancelled() const { return cancelled_ != 0; }

  void pbOKClick();
  void pbCancelClick();

private:
  uint8_t cancelled_ = 0;
};
