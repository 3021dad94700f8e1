// The list-choice dialog ("Is this item used in the analysis?"): how one choice of a supplement list counts
// in the analysis: not at all, as a single supplement estimate at a weekly frequency, or as a multivitamin
// with a weekly frequency and its content. It works on its own copy of the wizard's scratch dictionary and
// changes the list only on OK.
#pragma once

#include <memory>

#include "TControls.h"
#include "TForm.h"
#include "TGrids.h"
#include "TLists.h"
#include "opListChoice.h"

class ZdIniFile;
class ZdIniSection;

class TformAddListSupp : public TForm {
public:
  // Choice n (from 1) of the list section; "Error in parameters" without a section or dictionary, or n
  // below 1.
  TformAddListSupp(QWidget* owner, ZdIniSection* list, ZdIniFile* qdd, int16_t n);

  TRadioButton* rbNone;
  TEdit* ebNoName;
  TRadioButton* rbSingle;
  TComboBox* comboSingleSupps;
  TButton* pbEditForSingle;
  TLabel* labSingleFreq;
  TEdit* ebSingleFreq;
  TLabel* labDefaultSize;
  TButton* pbDefaultAmount;
  TRadioButton* rbMulti;
  TEdit* ebMultiName;
  TLabel* labMultiFreq;
  TEdit* ebMultiFreq;
  TLabel* labMultiContent;
  TStringGrid* sgListMultivitamin;
  TButton* pbEditForMulti;
  TButton* pbOK;
  TButton* pbCancel;
  TButton* pbHelp;

  TListChoice& Choice() { return *choice_; }

  void rbNoneClick();
  void rbSingleClick();
  void rbMultiClick();
  void comboSingleSuppsChange();
  void pbEditForSingleClick();
  void pbDefaultAmountClick();
  void pbOKClick();

private:
  // Every option's controls off.
  void EnableControls();
  // The values into the controls, and back.
  void ShowValues();
  void TakeValues();

  std::unique_ptr<TListChoice> choice_;
  bool showing_ = false;
};
