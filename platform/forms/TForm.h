// The forms layer's window: TForm (a top-level window placed by client size, shown modelessly or modally
// with a modal result), the application object (title, message boxes, minimise) and the screen cursor.
#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>
#include <functional>
#include <string>

#include "TKeys.h"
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

  // The frame's top left corner on the screen, read and set before or after showing; setting either
  // places the form there (it is then not centred when first shown).
  int Left() const { return pos().x(); }
  int Top() const { return pos().y(); }
  void SetLeft(int left);
  void SetTop(int top);
  // Centres the form on the screen it stands on now, before or after showing.
  void CentreOnScreen();
  // Moves the form as little as needed for its frame to lie within the screen's work area (its top left
  // corner first, for a form larger than the screen). A form placed by the program or centred is kept on
  // the screen so when it is first shown.
  void KeepOnScreen();

  // Shows the form without making it modal and asks for it to become the active window.
  void Show();
  // Shows the form without a local loop (the call returns at once) while every other window of the
  // program takes no input, until Hide or Close.
  void ShowApplicationModal();
  void Hide();
  // A modal form closes with mrCancel (unless a result is already set); another form is hidden. Either
  // asks OnCloseQuery first.
  void Close();
  // Shows the form modally and returns its modal result, once a button or a handler has set one and
  // OnCloseQuery allows it.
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
  // Asked before the form closes, alike for the close box, Close() and a modal result: canClose false
  // keeps it open (a modal form's result goes back to mrNone).
  std::function<void(bool& canClose)> OnCloseQuery;
  // The client size after each change of the form's size.
  std::function<void(int clientWidth, int clientHeight)> OnResize;
  // With KeyPreview the form's OnKeyDown sees each key before the focused control's; without it, only
  // the keys pressed while the form itself has the focus. A key set to 0 goes no further.
  bool KeyPreview() const { return keyPreview_; }
  void SetKeyPreview(bool on) { keyPreview_ = on; }
  std::function<void(int& key)> OnKeyDown;
  // Offers a key pressed on target (the form or one of its controls) to the OnKeyDown handlers; true when
  // one of them stopped it.
  bool KeyDown(QWidget* target, int& key);

  // Test seam: the next modal showing runs the first queued hook once its loop has started, as a person
  // working with the open form would. A hook that leaves the form open closes it with mrCancel without
  // asking OnCloseQuery, so a test never waits on a form nobody answers. (A hook whose close is refused
  // by OnCloseQuery must leave a later action queued, such as a timer that closes it again.)
  using ModalHook = std::function<void(TForm& form)>;
  static void QueueModalHook(ModalHook hook);
  static size_t PendingModalHooks();
  static void ClearModalHooks();

  void setVisible(bool visible) override;

protected:
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  bool event(QEvent* event) override;

private:
  void PlaceOnFirstShow();
  // The work area of the screen that holds the point, else of the form's own screen.
  QRect ScreenAreaAround(QPoint point) const;
  // Makes the form a transient window of the window it is shown above (a dialog, for the desktop).
  void KeepAboveParent();
  bool CloseQuery();

  QPointer<QWidget> owner_;
  // The window a modal showing stays above.
  QPointer<QWidget> modalParent_;
  int modalResult_ = mrNone;
  bool modal_ = false;
  bool forcedClose_ = false;
  bool applicationModal_ = false;
  bool keyPreview_ = false;
  bool placed_ = false;
  bool keepOnScreenAtShow_ = false;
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
  // With another default button than the first of the set.
  orvAnswer MessageBox(const char* text, const char* caption, orvButtons buttons, orvIcon icon,
                       orvAnswer defaultButton) const;
  // Minimises every visible top-level window; Restore shows them again as they were.
  void Minimize() const;
  void Restore() const;
  void ProcessMessages() const;
};

// The desktop's warning sound, through the window services (a key a field refuses).
void Beep();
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

// The hourglass for the life of a scope; the normal pointer comes back however the scope ends.
class THourGlass {
public:
  THourGlass() { Screen->SetCursor(TCursor::HourGlass); }
  ~THourGlass() { Screen->SetCursor(TCursor::Default); }
  THourGlass(const THourGlass&) = delete;
  THourGlass& operator=(const THourGlass&) = delete;
};
