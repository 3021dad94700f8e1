// What the editor's command dialogs (New, Insert Columns) ask of the main window that owns them: the model,
// the variable dialogs with it, the variable list shown again after a change, and the box of a command not
// in this version. The main window implements it; the dialogs see nothing else of the window.
#pragma once

#include "opVariableDialogs.h"

class TEditorContext;

class opEditorHost {
public:
  virtual ~opEditorHost() = default;

  // The model the dialogs work with.
  virtual TEditorContext& Context() = 0;
  // The variable dialogs, made once, and that model: what an opener is handed.
  virtual opDialogForms DialogForms() = 0;
  // Rebuilds the variable list from the dictionary and shows it.
  virtual void LoadVarList() = 0;
  // Says that a command is not in this version of the editor.
  virtual void NotAvailable() = 0;
};
