// The Sex variable's dialog (caption "ORV Question - Are you male or female? "): whether the questionnaire
// asks the respondent's sex, on which page and in which column with which codes, and the database values
// to use when the answer is missing or the question is not asked. Made once and reused: each opening starts
// with AddSection (a new variable) or EditSection (the listed one, whose column stays where it is).
#pragma once

#include <cstdint>

#include "TControls.h"
#include "TForm.h"
#include "opSexEdit.h"

class ZdIniFile;
struct opDialogCall;
struct opDialogEnd;

class TformSex : public TForm {
public:
  explicit TformSex(QWidget* owner);

  TRadioButton* rbNotAsked;
  TRadioButton* rbAsked;
  TLabel* labPageNum;
  TEdit* ebPageNum;
  TLabel* labColumn;
  TEdit* ebColumn;
  TLabel* labCodes;
  TLabel* labMale;
  TEdit* ebMaleCode;
  TLabel* labFemale;
  TEdit* ebFemaleCode;
  TGroupBox* gbDefault;
  TRadioButton* rbMaleDefault;
  TRadioButton* rbFemaleDefault;
  TRadioButton* rbBothSexesDefault;
  TButton* pbOK;
  TButton* pbCancel;
  TButton* pbHelp;

  void AddSection(ZdIniFile* qdd);
  void EditSection(ZdIniFile* qdd);
  // Whether the person changed anything; read by the opener after OK.
  bool Changed() const { return changed_ != 0; }
  bool EditMode() const { return edit_.GetEditMode(); }
  TSexValues Values() const;

  void ClearControls();
  void SetEnables();
  void rbAskedClick();
  void rbNotAskedClick();
  void OnChange();
  void pbOKClick();
  void pbHelpClick();
  void ValidInt(char& key);

private:
  void Show(const TSexValues& values);

  TSexEdit edit_;
  uint8_t changed_ = 0;
  bool filling_ = false;
};

// New (a new Sex variable) and Edit (the listed one, left in the scratch copy) on the call's scratch copy.
opDialogEnd opOpenSexDialog(TformSex& form, const opDialogCall& call);
