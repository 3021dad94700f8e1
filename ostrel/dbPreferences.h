// The database editor's preferences: the folder the open dialog starts in and whether the welcome window
// shows at start, both stored under the database editor's settings key.
#pragma once

#include "TControls.h"
#include "TForm.h"
#include "ZdString.h"

namespace ostrel {

class TformPreferences : public TForm {
public:
  explicit TformPreferences(QWidget* owner);

  TLabel* labDBDir;
  TEdit* ebDBDir;
  TButton* pbDBBrowse;
  TCheckBox* cbWelcome;
  TButton* pbOk;
  TButton* pbCancel;
  TButton* pbHelp;

  // Each time the dialog is shown: the folder and the welcome setting as stored.
  void FormActivate();
  void pbDBBrowseClick();
  // Tidies the folder, refuses an empty or missing one (the dialog stays open), else stores both values
  // and closes with OK.
  void pbOkClick();
  void pbHelpClick();
  // F1 on any control opens the dialog's help page.
  void OnAnyKeyDown(int& key);

  // The folder picker: out is set only when a folder was chosen.
  void CallDirBrowse(ZdString& out, const char* title);
  // The edit's folder with blanks and trailing separators removed (the root stays "/").
  void TrimDirEdit(TEdit* edit);
};

}  // namespace ostrel
