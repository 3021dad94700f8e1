// The respondent ID dialog (caption "Respondent ID Field"): the length of the field that identifies each
// record; its start column is shown, not changed (Move Variables moves it). Made once and reused: each
// opening starts with EditSection.
#pragma once

#include "TControls.h"
#include "TForm.h"
#include "opFieldEdit.h"

class ZdIniFile;
struct opDialogCall;
struct opDialogEnd;
class ZdIniSection;

class TformRespondent : public TForm {
public:
  explicit TformRespondent(QWidget* owner);

  TLabel* labColumn;
  TEdit* ebColumn;
  TLabel* labLength;
  TEdit* ebLength;
  TButton* pbOK;
  TButton* pbCancel;
  TButton* pbHelp;

  void Init();
  // A copy of [Respondent ID], which the opener has taken out of the scratch dictionary.
  void EditSection(const ZdIniSection* section, ZdIniFile* qdd);
  // Whether OK filed a new length back; read by the opener after OK.
  bool Changed() const { return edit_.Changed(); }
  TRespondentValues Values() const;

  void pbOkClick();
  void pbHelpClick();
  void ValidInt(char& key);

private:
  TRespondentEdit edit_;
};

// Edit of the Respondent ID row: the call's section copy on its scratch copy.
opDialogEnd opOpenRespondentDialog(TformRespondent& form, const opDialogCall& call);
