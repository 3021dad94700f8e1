#include "opWizardKeys.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QRadioButton>
#include <QWidget>

#include "TControls.h"

namespace {

// A control that can take the focus from the keyboard and leaves a plain Return to its wizard: an edit, a
// list, a drop-down, a grid, a check box or a radio button; never a push button.
bool LeavesReturn(const QWidget* control, const QWidget* page) {
  if (!control || !control->isVisibleTo(page) || !control->isEnabled()) return false;
  if (!(control->focusPolicy() & Qt::TabFocus)) return false;
  if (const auto* button = qobject_cast<const QAbstractButton*>(control))
    return qobject_cast<const QCheckBox*>(button) || qobject_cast<const QRadioButton*>(button);
  return true;
}

}  // namespace

TButton* opWizardGoesOn(TButton* next, TButton* finish) {
  TButton* goesOn = next->isEnabled() ? next : finish;
  (goesOn == next ? finish : next)->setDefault(false);
  goesOn->SetDefault(true);
  return goesOn;
}

void opFocusPage(QWidget* page, QWidget* named, TButton* goesOn) {
  QWidget* focus = nullptr;
  if (named && page->isAncestorOf(named) && LeavesReturn(named, page)) {
    focus = named;
  } else {
    // The page's controls in the order Tab goes through them.
    for (QWidget* next = page->nextInFocusChain(); next && next != page; next = next->nextInFocusChain()) {
      if (!page->isAncestorOf(next)) continue;
      if (LeavesReturn(next, page)) {
        focus = next;
        break;
      }
    }
  }
  if (!focus && goesOn->isEnabled()) focus = goesOn;
  if (focus) focus->setFocus(Qt::OtherFocusReason);
}

void opFocusAfterChoice(TButton* chooser, QWidget* shows, TButton* goesOn) {
  QWidget* window = chooser->window();
  if (window->focusWidget() != chooser) return;
  QWidget* focus = LeavesReturn(shows, window) ? shows : goesOn;
  if (focus && focus->isVisibleTo(window) && focus->isEnabled()) focus->setFocus(Qt::OtherFocusReason);
}
