// The forms layer's window: TForm (a top-level window placed by client size, shown modelessly or modally
// with a modal result), the application object (title, message boxes, minimise) and the screen cursor.
#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>
#include <functional>
#include <string>

#include "orvWindowServices.h"

class TButton;
class TStatusBar;

// What a modal form returns; a button's ModalResult closes its modal form with that value.
enum TModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7 };

// Sizeable: an ordinary window. Dialog: fixed size, no minimise or maximise box; with or without the
// close box (the system menu). None: no frame at all. A form without a close box takes the window
// manager's close (Alt+F4) as a press of its cancel button, and refuses it when it has none.
enum class TBorderStyle { Sizeable, Dialog, None };
// Where a form appears when it is first shown.
enum class TFormPosition { Designed, ScreenCenter, OwnerCenter };

class TForm : public QWidget {
  Q_OBJECT
public:
  // A top-level window with a client area of the size given, owned by owner (may be null): freed with it
  // and kept above it, but not its child, so that disabling the owner (as a run does to the main window)
  // leaves the form working.
  TForm(QWidget* owner, const char* name, const char* caption, int clientWidth, int clientHeight);
  QWidget* Owner() const { return owner_; }
  ~TForm() override;

  std::string Caption() const;
  void SetCaption(const char* caption);
  int ClientWidth() const { return width(); }
  int ClientHeight() const { return height(); }
  void SetClientWidth(int width);
  void SetClientHeight(int height);
  void SetBorderStyle(TBorderStyle style, bool systemMenu = false);
  void SetPosition(TFormPosition position) { position_ = position; }

  // Shows the form without making it modal and asks for it to become the active window.
  void Show();
  // A modal form closes with mrCancel (unless a result is already set); another form is hidden.
  void Close();
  // Shows the form modally and returns its modal result, once a button or a handler has set one.
  int ShowModal();
  bool IsModal() const { return modal_; }
  int ModalResult() const { return modalResult_; }
  // A result other than mrNone ends a modal showing once the current handler has returned; a handler may
  // put mrNone back to keep the form open.
  void SetModalResult(int result) { modalResult_ = result; }

  // Return clicks the default button, Escape the cancel button.
  void SetDefaultButton(TButton* button) { defaultButton_ = button; }
  void SetCancelButton(TButton* button) { cancelButton_ = button; }
  // The bar that shows the long part of a control's hint while the mouse is over it.
  void SetStatusBar(TStatusBar* bar) { statusBar_ = bar; }

  std::function<void()> OnActivate;
  std::function<void()> OnShow;
  std::function<void()> OnClose;
  std::function<void(int x, int y)> OnMouseMove;

  // Test seam: the next modal showing runs the first queued hook once its loop has started, as a person
  // working with the open form would. A hook that leaves the form open closes it with mrCancel, as its
  // close box would, so a test never waits on a form nobody answers.
  using ModalHook = std::function<void(TForm& form)>;
  static void QueueModalHook(ModalHook hook);
  static size_t PendingModalHooks();
  static void ClearModalHooks();

protected:
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  bool event(QEvent* event) override;

private:
  void PlaceOnFirstShow();

  QPointer<QWidget> owner_;
  int modalResult_ = mrNone;
  bool modal_ = false;
  bool placed_ = false;
  bool fixedSize_ = false;
  bool closeBox_ = true;
  TFormPosition position_ = TFormPosition::Designed;
  TButton* defaultButton_ = nullptr;
  TButton* cancelButton_ = nullptr;
  TStatusBar* statusBar_ = nullptr;
};

// The form a widget sits on, or null.
TForm* GetParentForm(QWidget* widget);

// The program as a whole: its title, message boxes through the window services, minimising every
// window, and handling pending events.
class TApplication {
public:
  constexpr TApplication() = default;

  // The program's title (job names of printouts, mail subjects); the Qt application name until set.
  std::string Title() const;
  void SetTitle(const char* title);
  orvAnswer MessageBox(const char* text, const char* caption, orvButtons buttons, orvIcon icon = orvIcon::None) const;
  // Minimises every visible top-level window; Restore shows them again as they were.
  void Minimize() const;
  void Restore() const;
  void ProcessMessages() const;
};
extern TApplication* const Application;

enum class TCursor { Default, HandPoint, HourGlass };

// The screen cursor: anything but Default overrides every window's own cursor until Default comes back.
class TScreen {
public:
  constexpr TScreen() = default;
  TCursor Cursor() const;
  void SetCursor(TCursor cursor) const;
};
extern TScreen* const Screen;
