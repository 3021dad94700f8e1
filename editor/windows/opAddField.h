// The New command's dialog: the kind of variable to add. OK opens that kind's dialog on a scratch copy of
// the dictionary; when it ends with OK the copy is put in place and the list reloaded, otherwise another
// kind can be chosen.
#pragma once

#include "TControls.h"
#include "TForm.h"
#include "opVariableCommands.h"

class opEditorHost;

class TformAddField : public TForm {
  Q_OBJECT
public:
  TformAddField(QWidget* owner, opEditorHost& host);

  TRadioButton* rbFood;
  TRadioButton* rbSupplements;
  TRadioButton* rbSex;
  TRadioButton* rbAge;
  TRadioButton* rbBirthDate;
  TRadioButton* rbToday;
  TRadioButton* rbOther;
  TButton* pbOk;
  TButton* pbCancel;
  TButton* pbHelp;

  // The kind of the checked button, None when none is.
  opAddKind CheckedKind() const;

  void FormShow();
  void ResetControls();
  // Runs the checked kind's dialog; true when it ended with OK and its changes are in the dictionary.
  bool CreateField();
  void pbOkClick();
  void pbHelpClick();

private:
  opEditorHost& host_;
};
