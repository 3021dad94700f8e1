// The other-question dialog (caption "Other Question (not used in Quenda analysis)"): a further answer kept
// in the record, its name, place and page, when it counts as missing and whether the results file gets it.
// Made once and reused: each opening starts with AddSection (a new question) or EditSection.
#pragma once

#include <cstdint>

#include "TControls.h"
#include "TForm.h"
#include "opFieldEdit.h"

class ZdIniFile;
struct opDialogCall;
struct opDialogEnd;
class ZdIniSection;

class TformOtherQuest : public TForm {
public:
  explicit TformOtherQuest(QWidget* owner);

  TLabel* labName;
  TEdit* ebName;
  TLabel* labColumn;
  TEdit* ebColumn;
  TLabel* labLength;
  TEdit* ebLength;
  TLabel* labPage;
  TEdit* ebPage;
  TRadioGroup* rgMissing;
  TCheckBox* cbOutput;
  TButton* pbOK;
  TButton* pbCancel;
  TButton* pbHelp;

  void ClearControls();
  // A new question of the scratch dictionary.
  void AddSection(ZdIniFile* qdd);
  // A copy of the question's section, which the opener has taken out of the scratch dictionary.
  void EditSection(const ZdIniSection* section, ZdIniFile* qdd);
  // Whether the person changed anything; read by the opener after OK.
  bool Changed() const { return changed_ != 0; }
  TOtherQuestValues Values() const;

  void OnChange();
  void pbOkClick();
  void pbHelpClick();
  void ValidInt(char& key);

private:
  void Show(const TOtherQuestValues& values);

  TOtherQuestEdit edit_;
  uint8_t changed_ = 0;
  bool filling_ = false;
};

// New (a question filed last) and Edit (the call's section copy) on the call's scratch copy.
opDialogEnd opOpenOtherQuestDialog(TformOtherQuest& form, const opDialogCall& call);
