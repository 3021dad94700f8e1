// The forms layer's commands: actions kept in an action list, and the main menu and tool bar whose items
// and buttons run them. An item or button linked to an action follows its caption, hint, enabled, checked
// and visible state and runs its OnExecute when chosen.
#pragma once

#include <QAction>
#include <QMenuBar>
#include <QPointer>
#include <QRect>
#include <QToolBar>
#include <QToolButton>
#include <functional>
#include <memory>
#include <string>

class QMenu;
class TForm;
class TActionList;

// A command with its caption ('&' marks the accelerator), a "short|long" hint, a key such as "Ctrl+O" that
// runs it while its form is active, and the enabled and checked state its items and buttons show.
// Choosing a checked command does not uncheck it: OnExecute decides.
class TAction : public QAction {
  Q_OBJECT
public:
  TAction(const char* name, TActionList* list, const char* caption, const char* shortCut = "", const char* hint = "");

  std::string Caption() const;
  void SetCaption(const char* caption);
  const std::string& Hint() const { return hint_; }
  void SetHint(const char* hint);
  bool Enabled() const { return isEnabled(); }
  void SetEnabled(bool on) { setEnabled(on); }
  bool Checked() const { return checked_; }
  void SetChecked(bool on);
  bool Visible() const { return isVisible(); }
  void SetVisible(bool on) { setVisible(on); }
  // The key as text ("Ctrl+O"), or empty.
  std::string ShortCut() const;
  // Runs OnExecute when the action is enabled; true when it ran.
  bool Execute();

  std::function<void()> OnExecute;

private:
  std::string hint_;
  bool checked_ = false;
  bool latin1_ = false;
};

// The actions of a window; their keys work while that window is active.
class TActionList : public QObject {
  Q_OBJECT
public:
  TActionList(const char* name, QWidget* owner);
  int Count() const;
  TAction* Actions(int index) const;
  QWidget* Owner() const { return owner_; }

private:
  QWidget* owner_;
};

class TMenuItem;

// The menu bar of a form. Its height is kept out of the form's client area: when the form is first shown
// it grows by the bar's height and the controls placed at client coordinates move down below the bar.
class TMainMenu : public QMenuBar {
  Q_OBJECT
public:
  TMainMenu(const char* name, TForm* form);
  int Count() const;
  TMenuItem* Items(int index) const;
  // Puts the bar above the form's controls, which move down by its height, and makes the form taller by
  // as much; once, when the form is first about to be shown.
  void TakeItsPlace();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  TForm* form_;
  bool placed_ = false;
};

// An item of a main menu or of another item's submenu. The caption "-" makes a separator. An item given
// its own caption or hint keeps it when linked to an action; without one it shows the action's.
class TMenuItem : public QAction {
  Q_OBJECT
public:
  TMenuItem(const char* name, TMainMenu* menu, const char* caption);
  TMenuItem(const char* name, TMenuItem* parent, const char* caption);
  ~TMenuItem() override;

  std::string Caption() const { return caption_; }
  void SetCaption(const char* caption);
  const std::string& Hint() const { return hint_; }
  void SetHint(const char* hint);
  bool Enabled() const { return isEnabled(); }
  void SetEnabled(bool on) { setEnabled(on); }
  bool Checked() const { return checked_; }
  // Shows or clears the check mark; choosing the item leaves it as it is.
  void SetChecked(bool on);
  bool Visible() const { return isVisible(); }
  void SetVisible(bool on) { setVisible(on); }
  void SetShortCut(const char* keys);
  void SetAction(TAction* action);
  TAction* Action() const { return action_; }

  // The items of this item's submenu.
  int Count() const;
  TMenuItem* Items(int index) const;
  // The place among its siblings.
  int MenuIndex() const;

  // As the person choosing the item: an item with a submenu opens it (OnClick fires), another runs its
  // action or OnClick. Nothing happens while it is disabled.
  void Click();

  // For an item with a submenu, fires each time the submenu opens.
  std::function<void()> OnClick;

private:
  void Init(const char* name, const char* caption);
  QMenu* SubMenu();
  void FollowAction();
  void ShowCaption();
  void ShowChecked(bool on);
  void Chosen();

  std::unique_ptr<QMenu> subMenu_;
  QPointer<TAction> action_;
  std::string caption_;
  std::string hint_;
  bool ownCaption_ = false;
  bool ownHint_ = false;
  bool checked_ = false;
};

class TToolButton;

// A flat bar of tool buttons with their tool tips, across the top of the client area.
class TToolBar : public QToolBar {
  Q_OBJECT
public:
  TToolBar(const char* name, QWidget* parent, QRect bounds);
  // A gap with a line between groups of buttons.
  void AddDivider() { addSeparator(); }
  int ButtonCount() const;
  TToolButton* Buttons(int index) const;
};

// A button of a tool bar; linked to an action it follows it as a menu item does.
class TToolButton : public QToolButton {
  Q_OBJECT
public:
  TToolButton(const char* name, TToolBar* bar, const char* caption = "");

  std::string Caption() const { return caption_; }
  void SetCaption(const char* caption);
  const std::string& Hint() const { return hint_; }
  void SetHint(const char* hint);
  bool Enabled() const { return isEnabled(); }
  void SetEnabled(bool on) { setEnabled(on); }
  bool Checked() const { return checked_; }
  void SetChecked(bool on);
  bool Visible() const;
  void SetVisible(bool on);
  void SetAction(TAction* action);
  TAction* Action() const { return action_; }
  // A click as the person's (nothing happens when the button is disabled).
  void Click() { click(); }

  std::function<void()> OnClick;

protected:
  void showEvent(QShowEvent* event) override;

private:
  void FollowAction();
  void ShowChecked(bool on);
  void ShowCaption();
  void LeaveMenuLetter();

  QAction* place_ = nullptr;  // the button's place on the bar, which hides and shows it
  QPointer<TAction> action_;
  std::string caption_;
  std::string hint_;
  bool ownCaption_ = false;
  bool ownHint_ = false;
  bool checked_ = false;
  bool latin1_ = false;
};
