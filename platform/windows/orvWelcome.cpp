/*
 * Reads and writes the welcome window's setting, and widens a form so that its check box caption
 * is not covered.
 */
#include "orvWelcome.h"

#include <algorithm>

#include "SettingsStore.h"
#include "TControls.h"
#include "TForm.h"
#include "ZdException.h"
#include "quRegistry.h"

bool orvWelcomeWanted(const char* settingsKey) {
  try {
    bool show = true;
    GetRegBool(settingsKey, "ShowWelcome", show);
    return show;
  } catch (ZdException&) {
    // A read failure counts as wanting the window.
    return true;
  }
}

void orvStoreShowWelcome(const char* settingsKey, bool show) {
  SettingsStore settings;
  settings.OpenKey(settingsKey, true);
  settings.WriteBool("ShowWelcome", show);
  settings.CloseKey();
}

void orvKeepCheckBoxWhole(TForm& form, TCheckBox* box, TButton* beside, std::initializer_list<QWidget*> widened) {
  box->ensurePolished();
  const int boxWidth = std::max(box->width(), box->sizeHint().width());
  box->resize(boxWidth, box->height());
  // The button keeps an 8-pixel gap. For example, a box at x 16 grown to 150 wide pushes a button
  // at 160 to 174, and the form and the listed controls widen by 14.
  const int besideLeft = std::max(beside->x(), box->x() + boxWidth + 8);
  if (besideLeft > beside->x()) {
    const int extra = besideLeft - beside->x();
    form.SetClientWidth(form.ClientWidth() + extra);
    for (QWidget* control : widened) control->resize(control->width() + extra, control->height());
    beside->move(besideLeft, beside->y());
  }
}
