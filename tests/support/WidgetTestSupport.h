// What the window tests of the programs share for driving and reading controls: a key pressed on a
// control as a person presses it, and the rows of a list view as text.
#pragma once

#include <QKeyEvent>

#include <string>
#include <vector>

#include "../platform/gui/GuiTestApp.h"
#include "TLists.h"

namespace testsupport {

// A key pressed while the control has the focus.
inline void PressKey(QWidget* widget, int key) {
  widget->window()->show();
  widget->window()->activateWindow();
  widget->setFocus();
  PumpEvents();
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QCoreApplication::sendEvent(widget, &press);
}

// The rows of a list view, "caption | sub-item ...".
inline std::vector<std::string> ListRows(const TListView& list) {
  std::vector<std::string> rows;
  for (int i = 0; i < list.Count(); ++i) {
    const TListItem* item = list.Item(i);
    std::string row = item->Caption();
    for (int s = 0; s < item->SubItemCount(); ++s) row += " | " + item->SubItem(s);
    rows.push_back(row);
  }
  return rows;
}

}  // namespace testsupport
