#include "TMenus.h"

#include <QEvent>
#include <QKeySequence>
#include <QMenu>

#include "QtText.h"
#include "TControls.h"
#include "TForm.h"

namespace {

QString Text(const char* bytes, bool* latin1 = nullptr) { return QtFromBytes(bytes ? bytes : "", latin1); }

// Sets an action's tool tip and status text from a "short|long" hint.
void SetActionHint(QAction* action, const std::string& hint) {
  const QString text = QtFromBytes(hint);
  const qsizetype bar = text.indexOf(u'|');
  action->setToolTip(bar < 0 ? text : text.left(bar));
  action->setStatusTip(bar < 0 ? text : text.mid(bar + 1));
}

}  // namespace

// ------------------------------------------------------------------------------------ TAction, list

TAction::TAction(const char* name, TActionList* list, const char* caption, const char* shortCut, const char* hint)
    : QAction(list) {
  setObjectName(QString::fromUtf8(name));
  SetCaption(caption);
  if (shortCut && *shortCut) setShortcut(QKeySequence(QString::fromUtf8(shortCut)));
  SetHint(hint);
  // Its key works while the list's window is active.
  if (list && list->Owner()) list->Owner()->addAction(this);
  connect(this, &QAction::triggered, this, [this] { Execute(); });
}

std::string TAction::Caption() const { return BytesFromQt(text(), latin1_); }
void TAction::SetCaption(const char* caption) { setText(Text(caption, &latin1_)); }

void TAction::SetHint(const char* hint) {
  hint_ = hint ? hint : "";
  SetActionHint(this, hint_);
}

void TAction::SetChecked(bool on) {
  if (on == checked_) return;
  checked_ = on;
  emit changed();  // the linked items and buttons show it
}

std::string TAction::ShortCut() const { return shortcut().toString(QKeySequence::PortableText).toStdString(); }

bool TAction::Execute() {
  if (!isEnabled() || !OnExecute) return false;
  OnExecute();
  return true;
}

TActionList::TActionList(const char* name, QWidget* owner) : QObject(owner), owner_(owner) {
  setObjectName(QString::fromUtf8(name));
}

int TActionList::Count() const {
  return static_cast<int>(findChildren<TAction*>(QString(), Qt::FindDirectChildrenOnly).size());
}

TAction* TActionList::Actions(int index) const {
  const QList<TAction*> actions = findChildren<TAction*>(QString(), Qt::FindDirectChildrenOnly);
  return index >= 0 && index < actions.size() ? actions[index] : nullptr;
}

// ----------------------------------------------------------------------------------------- TMainMenu

TMainMenu::TMainMenu(const char* name, TForm* form) : QMenuBar(form), form_(form) {
  setObjectName(QString::fromUtf8(name));
  setNativeMenuBar(false);  // a bar inside the window on every desktop, where the controls expect it
  if (form) {
    setGeometry(0, 0, form->width(), sizeHint().height());
    form->installEventFilter(this);
  }
}

int TMainMenu::Count() const { return static_cast<int>(actions().size()); }

TMenuItem* TMainMenu::Items(int index) const {
  const QList<QAction*> items = actions();
  return index >= 0 && index < items.size() ? qobject_cast<TMenuItem*>(items[index]) : nullptr;
}

void TMainMenu::TakeItsPlace() {
  if (placed_ || !form_) return;
  placed_ = true;
  const int barHeight = sizeHint().height();
  for (QObject* child : form_->children()) {
    QWidget* control = qobject_cast<QWidget*>(child);
    if (control && control != this && !control->isWindow()) control->move(control->x(), control->y() + barHeight);
  }
  form_->SetClientHeight(form_->ClientHeight() + barHeight);
  setGeometry(0, 0, form_->width(), barHeight);
}

bool TMainMenu::eventFilter(QObject* watched, QEvent* event) {
  if (watched == form_ && event->type() == QEvent::Show) {
    TakeItsPlace();  // the form does it before it is shown; this is for a bar added to a shown form
  } else if (watched == form_ && event->type() == QEvent::Resize) {
    resize(form_->width(), height());
  }
  return QMenuBar::eventFilter(watched, event);
}

// ----------------------------------------------------------------------------------------- TMenuItem

TMenuItem::TMenuItem(const char* name, TMainMenu* menu, const char* caption) : QAction(menu) {
  Init(name, caption);
  if (menu) menu->addAction(this);
}

TMenuItem::TMenuItem(const char* name, TMenuItem* parent, const char* caption) : QAction(parent) {
  Init(name, caption);
  if (parent) parent->SubMenu()->addAction(this);
}

TMenuItem::~TMenuItem() {
  // The submenu goes first; its items, children of this item, go after it with nothing left showing them.
  if (subMenu_) setMenu(static_cast<QMenu*>(nullptr));
}

void TMenuItem::Init(const char* name, const char* caption) {
  setObjectName(QString::fromUtf8(name));
  if (caption && caption[0] == '-' && caption[1] == '\0') setSeparator(true);
  SetCaption(caption);
  connect(this, &QAction::triggered, this, [this] { Chosen(); });
}

QMenu* TMenuItem::SubMenu() {
  if (!subMenu_) {
    subMenu_ = std::make_unique<QMenu>();
    subMenu_->setObjectName(objectName() + QStringLiteral("Menu"));
    subMenu_->setTitle(text());
    setMenu(subMenu_.get());
    connect(subMenu_.get(), &QMenu::aboutToShow, this, [this] {
      if (OnClick) OnClick();
    });
  }
  return subMenu_.get();
}

void TMenuItem::SetCaption(const char* caption) {
  caption_ = caption ? caption : "";
  ownCaption_ = !caption_.empty();
  if (!ownCaption_) FollowAction();
  ShowCaption();
}

void TMenuItem::SetHint(const char* hint) {
  hint_ = hint ? hint : "";
  ownHint_ = !hint_.empty();
  if (!ownHint_) FollowAction();
  SetActionHint(this, hint_);
}

void TMenuItem::SetChecked(bool on) { ShowChecked(on); }

void TMenuItem::ShowChecked(bool on) {
  checked_ = on;
  // Only a checked item is checkable, so that choosing an unchecked one cannot check it.
  if (on) {
    setCheckable(true);
    setChecked(true);
  } else {
    setChecked(false);
    setCheckable(false);
  }
}

void TMenuItem::SetShortCut(const char* keys) {
  setShortcut(QKeySequence(Text(keys)));
  ShowCaption();
}

void TMenuItem::SetAction(TAction* action) {
  if (action_) disconnect(action_, nullptr, this, nullptr);
  action_ = action;
  if (action) connect(action, &QAction::changed, this, [this] { FollowAction(); });
  FollowAction();
}

void TMenuItem::FollowAction() {
  if (!action_) return;
  if (!ownCaption_) caption_ = action_->Caption();
  if (!ownHint_) {
    hint_ = action_->Hint();
    SetActionHint(this, hint_);
  }
  setEnabled(action_->Enabled());
  setVisible(action_->Visible());
  ShowChecked(action_->Checked());
  ShowCaption();
}

void TMenuItem::ShowCaption() {
  QString shown = QtFromBytes(caption_);
  // The action's key is shown beside the item; the action itself answers it.
  if (shortcut().isEmpty() && action_ && !action_->shortcut().isEmpty())
    shown += u'\t' + action_->shortcut().toString(QKeySequence::NativeText);
  // A separator shows no text: some styles would draw it as a section title beside the line.
  setText(isSeparator() ? QString() : shown);
  if (subMenu_) subMenu_->setTitle(shown);
}

int TMenuItem::Count() const { return subMenu_ ? static_cast<int>(subMenu_->actions().size()) : 0; }

TMenuItem* TMenuItem::Items(int index) const {
  if (!subMenu_) return nullptr;
  const QList<QAction*> items = subMenu_->actions();
  return index >= 0 && index < items.size() ? qobject_cast<TMenuItem*>(items[index]) : nullptr;
}

int TMenuItem::MenuIndex() const {
  if (auto* parentItem = qobject_cast<TMenuItem*>(parent()); parentItem && parentItem->subMenu_)
    return static_cast<int>(parentItem->subMenu_->actions().indexOf(const_cast<TMenuItem*>(this)));
  if (auto* bar = qobject_cast<QMenuBar*>(parent()))
    return static_cast<int>(bar->actions().indexOf(const_cast<TMenuItem*>(this)));
  return -1;
}

void TMenuItem::Click() {
  if (!isEnabled()) return;
  if (subMenu_) {
    if (OnClick) OnClick();
    return;
  }
  trigger();
}

void TMenuItem::Chosen() {
  if (isChecked() != checked_) ShowChecked(checked_);  // choosing leaves the mark as the program set it
  if (action_)
    action_->Execute();
  else if (OnClick)
    OnClick();
}

// ------------------------------------------------------------------------------------ TToolBar, button

TToolBar::TToolBar(const char* name, QWidget* parent, QRect bounds) : QToolBar(parent) {
  setObjectName(QString::fromUtf8(name));
  setGeometry(bounds);
  setMovable(false);
  setFloatable(false);
}

int TToolBar::ButtonCount() const { return static_cast<int>(findChildren<TToolButton*>().size()); }

TToolButton* TToolBar::Buttons(int index) const {
  const QList<TToolButton*> buttons = findChildren<TToolButton*>();
  return index >= 0 && index < buttons.size() ? buttons[index] : nullptr;
}

TToolButton::TToolButton(const char* name, TToolBar* bar, const char* caption) : QToolButton(bar) {
  setObjectName(QString::fromUtf8(name));
  setAutoRaise(true);
  setToolButtonStyle(Qt::ToolButtonTextBesideIcon);  // the caption shows until a picture is given
  SetCaption(caption);
  if (bar) place_ = bar->addWidget(this);
  connect(this, &QToolButton::clicked, this, [this] {
    if (isChecked() != checked_) ShowChecked(checked_);
    if (action_)
      action_->Execute();
    else if (OnClick)
      OnClick();
  });
}

void TToolButton::SetCaption(const char* caption) {
  caption_ = caption ? caption : "";
  ownCaption_ = !caption_.empty();
  if (!ownCaption_) FollowAction();
  ShowCaption();
}

void TToolButton::ShowCaption() {
  setText(QtFromBytes(caption_, &latin1_));
  LeaveMenuLetter();
}

// Alt and a letter opens the menu of the window's menu bar whose title has that letter, as in every
// program with a menu bar; a tool button whose caption has the same letter leaves it to the menu (it still
// shows the underline and answers its action's own key, such as Ctrl+S). Otherwise Alt+S reached the
// tool button "Save" first and only a second Alt+S the "Session" menu.
void TToolButton::LeaveMenuLetter() {
  const QKeySequence letter = QKeySequence::mnemonic(text());
  if (letter.isEmpty()) return;
  const TMainMenu* menu = window()->findChild<TMainMenu*>();
  if (!menu) return;
  for (const QAction* title : menu->actions()) {
    if (QKeySequence::mnemonic(title->text()) == letter) {
      setShortcut(QKeySequence());
      return;
    }
  }
}

void TToolButton::showEvent(QShowEvent* event) {
  LeaveMenuLetter();  // the menu bar is complete by now
  QToolButton::showEvent(event);
}

void TToolButton::SetHint(const char* hint) {
  hint_ = hint ? hint : "";
  ownHint_ = !hint_.empty();
  if (!ownHint_) FollowAction();
  SetControlHint(this, hint_.c_str());
}

void TToolButton::SetChecked(bool on) { ShowChecked(on); }

void TToolButton::ShowChecked(bool on) {
  checked_ = on;
  if (on) {
    setCheckable(true);
    setChecked(true);
  } else {
    setChecked(false);
    setCheckable(false);
  }
}

bool TToolButton::Visible() const { return place_ ? place_->isVisible() : isVisibleTo(parentWidget()); }

void TToolButton::SetVisible(bool on) {
  if (place_)
    place_->setVisible(on);
  else
    setVisible(on);
}

void TToolButton::SetAction(TAction* action) {
  if (action_) disconnect(action_, nullptr, this, nullptr);
  action_ = action;
  if (action) connect(action, &QAction::changed, this, [this] { FollowAction(); });
  FollowAction();
}

void TToolButton::FollowAction() {
  if (!action_) return;
  if (!ownCaption_) {
    caption_ = action_->Caption();
    ShowCaption();
  }
  if (!ownHint_) {
    hint_ = action_->Hint();
    SetControlHint(this, hint_.c_str());
  }
  setEnabled(action_->Enabled());
  SetVisible(action_->Visible());
  ShowChecked(action_->Checked());
}
