// What the programs' welcome windows share: whether the window is wanted at start, the person's choice
// written at once, and the "show next time" check box kept whole whatever the desktop's font.
#pragma once

#include <initializer_list>

class QWidget;
class TButton;
class TCheckBox;
class TForm;

// The "ShowWelcome" value under the program's settings key; true when the key or the value is missing
// or the value is damaged (a damaged value must not keep the program from starting: the window lets the
// person write it anew). Nothing is created.
bool orvWelcomeWanted(const char* settingsKey);

// Writes "ShowWelcome" under the program's settings key, creating the key when missing.
void orvStoreShowWelcome(const char* settingsKey, bool show);

// With a desktop font wider than the design's, the check box keeps its whole caption: it grows to its
// caption and, when the button to its right would then cover it, the form widens by what is missing, the
// widened controls with it, and the button keeps to the right of the box.
void orvKeepCheckBoxWhole(TForm& form, TCheckBox* box, TButton* beside, std::initializer_list<QWidget*> widened);
