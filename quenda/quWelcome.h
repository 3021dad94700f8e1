// The welcome window of the analysis program: shown at start-up until the user turns it off, with the
// readme file and the web site a click away.
#pragma once

#include "TControls.h"
#include "TForm.h"

// Whether the welcome window is wanted: the "ShowWelcome" value of the program's settings, true when
// the settings, the value or a readable value are missing. Nothing is created.
bool quWelcomeWanted();

class TformWelcome : public TForm {
public:
  explicit TformWelcome(QWidget* owner);

  TImage* imgIcon;
  TLabel* labTitle;
  TRichEdit* reWelcome;
  TButton* pbReadme;
  TButton* pbWeb;
  TCheckBox* cbShow;
  TButton* pbClose;

  // For each activation of the main window: shows the window modally the first time the settings ask for
  // it, and never again in this run of the program. Returns whether it was shown now.
  bool ShowAtActivation();

  // Writes the box's state as "ShowWelcome" at once, creating the program's settings when missing.
  void cbShowClick();
  void pbReadmeClick();
  void pbWebClick();

private:
  bool bShown = false;
};
