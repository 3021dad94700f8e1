// The windows that New and Edit open for each kind of variable. Each dialog's unit provides an opener that
// takes its own window (and the model, where it reads it); the table in opVariableDialogs.cpp hands each
// opener its window out of the main window's set. A kind whose dialog is not in the table tells the person
// that the command is not available.
#pragma once

#include "TForm.h"
#include "opVariableCommands.h"

class TEditorContext;
class TformFoodQuest;
class TformOPAge;
class TformOPDate;
class TformOtherQuest;
class TformRespondent;
class TformSex;
class TformSupplement;

// The variable dialogs the main window makes once, and the model they work on.
struct opDialogForms {
  TEditorContext* context = nullptr;
  TformOPAge* age = nullptr;
  TformOPDate* date = nullptr;
  TformSex* sex = nullptr;
  TformRespondent* respondent = nullptr;
  TformOtherQuest* otherQuest = nullptr;
  TformSupplement* supplement = nullptr;
  TformFoodQuest* foodQuest = nullptr;
};

// Shows the dialog of the call modally, on the call's scratch copy, and says how it ended.
using opDialogOpener = opDialogEnd (*)(const opDialogForms& forms, const opDialogCall& call);

// The opener of a dialog; null when this version of the editor has none.
opDialogOpener opFindDialogOpener(opVariableDialog dialog);

// Shows a variable's dialog modally: how it ended, its changed flag also being its result.
template <class Form>
opDialogEnd opShowChangingDialog(Form& form) {
  opDialogEnd end;
  end.ok = form.ShowModal() == mrOk;
  end.changed = end.result = form.Changed();
  return end;
}
