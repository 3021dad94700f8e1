// The windows that New and Edit open for each kind of variable. Each dialog's unit provides an opener and
// adds its row to the table in opVariableDialogs.cpp; a kind whose dialog is not in the table tells the
// person that the command is not available.
#pragma once

#include "TForm.h"
#include "opVariableCommands.h"

class TORVMain;

// Shows the dialog of the call modally, on the call's scratch copy, and says how it ended.
using opDialogOpener = opDialogEnd (*)(TORVMain& main, const opDialogCall& call);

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
