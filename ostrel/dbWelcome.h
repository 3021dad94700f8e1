// The database editor's welcome window: what the utility does and where to start, shown at the first
// activation of the main window until the person turns it off.
#pragma once

#include "TControls.h"
#include "TForm.h"

namespace ostrel {

// Whether the welcome window is wanted: the "ShowWelcome" value of the database editor's settings, true
// when the settings or the value are missing or the value is damaged. Nothing is created.
bool WelcomeWanted();

class TformWelcome : public TForm {
public:
  explicit TformWelcome(QWidget* owner);

  TImage* imgIcon;
  TLabel* labTitle;
  TMemo* memIntro;
  TCheckBox* cbShow;
  TButton* pbClose;

  // Writes the box's state as "ShowWelcome" at once, creating the settings key when missing.
  void cbShowClick();
};

}  // namespace ostrel
