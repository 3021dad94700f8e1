// The code dialog of a frequency format: one response code's questionnaire text, number of times and unit
// of time.
#pragma once

#include <string>

#include "TControls.h"
#include "TForm.h"
#include "TLists.h"

class TformFreqCode : public TForm {
public:
  explicit TformFreqCode(QWidget* owner);

  TLabel* labEditInstructions;
  TLabel* labResponseCode;
  TComboBox* ddlResponseCode;
  TLabel* labFreqText;
  TEdit* edtFreqText;
  TLabel* labUnits;
  TComboBox* ddlUnits;
  TLabel* labTimes;
  TEdit* edtTimes;
  TButton* btnOK;
  TButton* btnCancel;
  TButton* btnHelp;

  // A new code: the codes start .. next offered, next chosen.
  void AddFreqCode(char start, char next);
  // An existing code: only its own code, which cannot change; unit is 0 day .. 3 year, -1 none.
  void EditFreqCode(char code, const char* text, short unit, const char* times);
  void ClearControls();

  // What the dialog returns after OK.
  char ChosenCode() const;
  std::string FreqText() const { return edtFreqText->Text(); }
  std::string Times() const { return edtTimes->Text(); }
  std::string Unit() const { return ddlUnits->Text(); }

  void ValidFloat(char& key);
  void btnOKClick();
  void btnHelpClick();
};
