#include "opVariableDialogs.h"

namespace {

struct DialogRow {
  opVariableDialog dialog;
  opDialogOpener open;
};

// One row per dialog that adds or edits variables.
constexpr DialogRow kDialogs[] = {
    {opVariableDialog::None, nullptr},
};

}  // namespace

opDialogOpener opFindDialogOpener(opVariableDialog dialog) {
  for (const DialogRow& row : kDialogs)
    if (row.dialog == dialog && dialog != opVariableDialog::None)
      return row.open;
  return nullptr;
}
