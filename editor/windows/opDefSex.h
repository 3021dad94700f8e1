// The default-sex dialog (caption "Default Value for Sex-specific Databases"): which set of the foods
// database's values is used when a respondent's sex is missing or not asked, set in the editor's
// dictionary itself. Made for one use by Settings > Sex and freed after.
#pragma once

#include <cstdint>

#include "TControls.h"
#include "TForm.h"
#include "opSexEdit.h"

class ZdIniFile;

class TformDefSex : public TForm {
public:
  // For the dictionary and the foods database's number of sex groups and first sex value; a null
  // dictionary or a sex value the database cannot have raises.
  TformDefSex(QWidget* owner, ZdIniFile* qdd, int16_t sexGroups, int16_t firstSex);

  TLabel* labInstructions;
  TGroupBox* gbDefault;
  TRadioButton* rbMaleDefault;
  TRadioButton* rbFemaleDefault;
  TRadioButton* rbBothSexesDefault;
  TButton* pbOK;
  TButton* pbCancel;
  TButton* pbHelp;

  void pbOKClick();
  void pbHelpClick();

private:
  ZdIniFile* qdd_;
  int16_t sexGroups_;
  int16_t firstSex_;
};
