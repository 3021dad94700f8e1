#include "TForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScreen>
#include <QStatusTipEvent>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <deque>

#include "QtText.h"
#include "TControls.h"
#include "TMenus.h"

namespace {

std::deque<TForm::ModalHook>& ModalHooks() {
  static std::deque<TForm::ModalHook> hooks;
  return hooks;
}

// Offers every key to the OnKeyDown handlers of the form it is pressed on, once: when it reaches the
// widget with the focus (Qt then hands a key that widget ignores on to its parents).
class KeyRouter : public QObject {
public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    const QWidget* focus = QApplication::focusWidget();
    if (focus ? widget != focus : !widget->isWindow()) return false;
    auto* form = qobject_cast<TForm*>(widget->window());
    if (!form) return false;
    int key = TKeyCode(*static_cast<QKeyEvent*>(event));
    return key != 0 && form->KeyDown(widget, key);
  }
};

void InstallKeyRouter() {
  static KeyRouter* router = nullptr;
  if (router || !QCoreApplication::instance()) return;
  router = new KeyRouter(QCoreApplication::instance());
  QCoreApplication::instance()->installEventFilter(router);
}

}  // namespace

int TKeyCode(const QKeyEvent& event) {
  const int key = event.key();
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return 'A' + (key - Qt::Key_A);
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return '0' + (key - Qt::Key_0);
  if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return TKeys::F1 + (key - Qt::Key_F1);
  switch (key) {
    case Qt::Key_Backspace: return TKeys::Back;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return TKeys::Tab;
    case Qt::Key_Return:
    case Qt::Key_Enter: return TKeys::Return;
    case Qt::Key_Escape: return TKeys::Escape;
    case Qt::Key_Space: return TKeys::Space;
    case Qt::Key_PageUp: return TKeys::PageUp;
    case Qt::Key_PageDown: return TKeys::PageDown;
    case Qt::Key_End: return TKeys::End;
    case Qt::Key_Home: return TKeys::Home;
    case Qt::Key_Left: return TKeys::Left;
    case Qt::Key_Up: return TKeys::Up;
    case Qt::Key_Right: return TKeys::Right;
    case Qt::Key_Down: return TKeys::Down;
    case Qt::Key_Insert: return TKeys::Insert;
    case Qt::Key_Delete: return TKeys::Delete;
    default: return 0;
  }
}

TForm::TForm(QWidget* owner, const char* name, const char* caption, int clientWidth, int clientHeight)
    : QWidget(nullptr, Qt::Window), owner_(owner) {
  InstallKeyRouter();
  if (owner) connect(owner, &QObject::destroyed, this, [this] { delete this; });
  setObjectName(QString::fromUtf8(name));
  SetCaption(caption);
  resize(clientWidth, clientHeight);
  setMouseTracking(true);
}

TForm::~TForm() = default;

std::string TForm::Caption() const { return BytesFromQt(windowTitle()); }

void TForm::SetCaption(const char* caption) { setWindowTitle(QtFromBytes(caption ? caption : "")); }

void TForm::SetClientWidth(int width) {
  if (fixedSize_)
    setFixedWidth(width);
  else
    resize(width, height());
}

void TForm::SetClientHeight(int height) {
  if (fixedSize_)
    setFixedHeight(height);
  else
    resize(width(), height);
}

void TForm::SetBorderStyle(TBorderStyle style, bool systemMenu) {
  Qt::WindowFlags flags = Qt::Window;
  fixedSize_ = false;
  closeBox_ = true;
  switch (style) {
    case TBorderStyle::Sizeable:
      break;
    case TBorderStyle::Dialog:
      flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
      if (systemMenu) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
      fixedSize_ = true;
      closeBox_ = systemMenu;
      break;
    case TBorderStyle::None:
      flags = Qt::Window | Qt::FramelessWindowHint;
      closeBox_ = false;
      break;
  }
  const QSize size = this->size();
  setWindowFlags(flags);
  if (fixedSize_)
    setFixedSize(size);
  else {
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  }
}

void TForm::SetLeft(int left) {
  position_ = TFormPosition::Designed;
  move(left, pos().y());
}

void TForm::SetTop(int top) {
  position_ = TFormPosition::Designed;
  move(pos().x(), top);
}

void TForm::Show() {
  show();
  raise();
  activateWindow();
}

void TForm::ShowApplicationModal() {
  if (isVisible() && !applicationModal_) hide();  // the modality of a shown window cannot change
  applicationModal_ = true;
  setWindowModality(Qt::ApplicationModal);
  Show();
}

void TForm::Hide() { hide(); }

void TForm::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // Hidden first, so that the window leaves the program's modal windows; then shown ordinarily next time.
  if (applicationModal_) {
    applicationModal_ = false;
    setWindowModality(Qt::NonModal);
  }
}

bool TForm::CloseQuery() {
  bool canClose = true;
  if (OnCloseQuery) OnCloseQuery(canClose);
  return canClose;
}

void TForm::Close() {
  if (modal_) {
    if (modalResult_ == mrNone) modalResult_ = mrCancel;
    return;
  }
  close();
}

int TForm::ShowModal() {
  // The window that was active gets the activation back when the form closes, as the owner of a dialog
  // does. Left to the desktop, closing modal forms (a food search, then a wizard's Finish closing the
  // wizard and the dialog that opened it) could leave the focus on a window the program did not count as
  // active, and the keys that need one (Alt and a menu's letter) did nothing until the person clicked
  // another window and back.
  const QPointer<QWidget> previous = QApplication::activeWindow();
  // The desktop keeps the form above the window the person was working in and gives the focus back to it
  // when the form closes (without it, the desktop chose a window, which could be one the form still
  // blocked): the innermost modal window open, else the active window, else the owner's.
  QWidget* above = QApplication::activeModalWidget();
  if (!above || above == this) above = previous;
  if ((!above || above == this) && owner_) above = owner_->window();
  modalParent_ = above != this ? above : nullptr;
  modalResult_ = mrNone;
  modal_ = true;
  forcedClose_ = false;
  setWindowModality(Qt::ApplicationModal);
  Show();
  if (!ModalHooks().empty()) {
    ModalHook hook = std::move(ModalHooks().front());
    ModalHooks().pop_front();
    QTimer::singleShot(0, this, [this, hook = std::move(hook)] {
      hook(*this);
      if (modal_ && modalResult_ == mrNone) {
        modalResult_ = mrCancel;
        forcedClose_ = true;
      }
    });
  }
  // A local loop that sleeps until events arrive; the result is looked at after each handler, so a
  // handler that puts mrNone back keeps the form open, and so does OnCloseQuery.
  QEventLoop loop;
  for (;;) {
    while (modalResult_ == mrNone) loop.processEvents(QEventLoop::WaitForMoreEvents);
    if (forcedClose_ || CloseQuery()) break;
    modalResult_ = mrNone;
  }
  if (OnClose) OnClose();
  hide();
  setWindowModality(Qt::NonModal);
  modal_ = false;
  forcedClose_ = false;
  modalParent_ = nullptr;
  if (windowHandle()) windowHandle()->setTransientParent(nullptr);
  if (previous && previous != this && previous->isVisible()) previous->activateWindow();
  return modalResult_;
}

bool TForm::KeyDown(QWidget* target, int& key) {
  if (keyPreview_ && OnKeyDown) {
    OnKeyDown(key);
    if (key == 0) return true;
  }
  for (QWidget* widget = target; widget; widget = widget->parentWidget()) {
    if (widget == this) {
      if (!keyPreview_ && OnKeyDown) OnKeyDown(key);
      break;
    }
    auto* control = dynamic_cast<TKeyControl*>(widget);
    if (control && control->OnKeyDown) {
      control->OnKeyDown(key);
      break;
    }
  }
  return key == 0;
}

void TForm::QueueModalHook(ModalHook hook) { ModalHooks().push_back(std::move(hook)); }
size_t TForm::PendingModalHooks() { return ModalHooks().size(); }
void TForm::ClearModalHooks() { ModalHooks().clear(); }

void TForm::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow() && OnActivate) OnActivate();
}

void TForm::setVisible(bool visible) {
  // The size and place of the first showing are settled before the desktop gets the window: a window
  // that grows while it is being shown is placed by its client area instead of its frame, so its title
  // bar lands above the place it was given (off the screen at the top).
  if (visible && !isVisible()) {
    KeepAboveParent();
    for (TMainMenu* menu : findChildren<TMainMenu*>(QString(), Qt::FindDirectChildrenOnly)) menu->TakeItsPlace();
    PlaceOnFirstShow();
  }
  QWidget::setVisible(visible);
}

void TForm::KeepAboveParent() {
  // A modal showing stays above the window it was opened from; any other, above its owner's window.
  QWidget* parent = modal_ ? modalParent_.data() : (owner_ ? owner_->window() : nullptr);
  if (!parent || parent == this) return;
  // Only a dialog is a transient window on X11 (WM_TRANSIENT_FOR): an ordinary window keeps its frame
  // and its boxes but becomes a dialog, so that the window manager never raises its parent above it.
  if (windowType() == Qt::Window) {
    Qt::WindowFlags flags = windowFlags() & ~Qt::WindowType_Mask;
    if (!(flags & (Qt::FramelessWindowHint | Qt::CustomizeWindowHint)))
      flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
               Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint;
    setWindowFlags(flags | Qt::Dialog);
  }
  QWindow* parentWindow = parent->windowHandle();
  if (!parentWindow) return;
  winId();  // the form's own desktop window, to carry the link
  if (windowHandle()) windowHandle()->setTransientParent(parentWindow);
}

void TForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (keepOnScreenAtShow_) {
    keepOnScreenAtShow_ = false;
    KeepOnScreen();
  }
  if (OnShow) OnShow();
}

void TForm::PlaceOnFirstShow() {
  if (placed_) return;
  placed_ = true;
  QRect area;
  if (position_ == TFormPosition::OwnerCenter && owner_)
    area = owner_->window()->frameGeometry();
  else if (position_ != TFormPosition::Designed && screen())
    area = screen()->availableGeometry();
  if (area.isValid()) move(area.center() - QPoint(width() / 2, height() / 2));
  // A form centred on a window near the screen's edge, or put back where it stood on a larger screen,
  // would hang off the screen. One the desktop places itself is left to it.
  if (area.isValid() || testAttribute(Qt::WA_Moved)) {
    KeepOnScreen();
    // The desktop's frame is known once the form is shown: it is looked at again then.
    keepOnScreenAtShow_ = true;
  }
}

QRect TForm::ScreenAreaAround(QPoint point) const {
  const QScreen* at = QGuiApplication::screenAt(point);
  if (!at) at = screen() ? screen() : QGuiApplication::primaryScreen();
  return at ? at->availableGeometry() : QRect();
}

void TForm::CentreOnScreen() {
  const QRect area = ScreenAreaAround(frameGeometry().center());
  if (area.isValid()) move(area.center() - QPoint(width() / 2, height() / 2));
  KeepOnScreen();
}

void TForm::KeepOnScreen() {
  const QRect frame = frameGeometry();
  const QRect area = ScreenAreaAround(frame.center());
  if (!area.isValid()) return;
  // The frame's top left corner is kept on the screen first: the title bar can always be reached.
  const int left = std::max(area.left(), std::min(frame.left(), area.right() + 1 - frame.width()));
  const int top = std::max(area.top(), std::min(frame.top(), area.bottom() + 1 - frame.height()));
  if (left != frame.left() || top != frame.top()) move(left, top);
}

void TForm::closeEvent(QCloseEvent* event) {
  // A window manager closes any window (Alt+F4, a task bar's menu), close box or not. A form without a
  // close box takes that as a press of its cancel button when it has one, and otherwise stays as it is:
  // hiding it would leave whoever waits on its buttons waiting for ever.
  if (event->spontaneous() && !closeBox_) {
    event->ignore();
    if (cancelButton_ && cancelButton_->isVisible() && cancelButton_->isEnabled()) cancelButton_->Click();
    return;
  }
  if (modal_) {
    // The close box of a modal form answers Cancel; the loop of ShowModal asks OnCloseQuery and hides it.
    if (modalResult_ == mrNone) modalResult_ = mrCancel;
    event->ignore();
    return;
  }
  if (!CloseQuery()) {
    event->ignore();
    return;
  }
  if (OnClose) OnClose();
  QWidget::closeEvent(event);
}

void TForm::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (OnResize) OnResize(width(), height());
}

void TForm::keyPressEvent(QKeyEvent* event) {
  TButton* target = nullptr;
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier)
    target = defaultButton_;
  else if (event->key() == Qt::Key_Escape)
    target = cancelButton_;
  if (target && target->isVisible() && target->isEnabled()) {
    target->Click();
    return;
  }
  QWidget::keyPressEvent(event);
}

void TForm::mouseMoveEvent(QMouseEvent* event) {
  if (OnMouseMove) {
    const QPoint at = event->position().toPoint();
    OnMouseMove(at.x(), at.y());
  }
  QWidget::mouseMoveEvent(event);
}

bool TForm::event(QEvent* event) {
  if (event->type() == QEvent::StatusTip && statusBar_) {
    statusBar_->SetSimpleText(BytesFromQt(static_cast<QStatusTipEvent*>(event)->tip()).c_str());
    return true;
  }
  return QWidget::event(event);
}

TForm* GetParentForm(QWidget* widget) {
  for (QWidget* w = widget; w; w = w->parentWidget()) {
    if (TForm* form = qobject_cast<TForm*>(w)) return form;
    if (w->isWindow()) break;
  }
  return nullptr;
}

// ------------------------------------------------------------------------------------------ application

namespace {

std::string& TitleText() {
  static std::string title;
  return title;
}

bool& TitleSet() {
  static bool set = false;
  return set;
}

constinit TApplication application;
constinit TScreen screen;

TCursor& ScreenCursor() {
  static TCursor cursor = TCursor::Default;
  return cursor;
}

}  // namespace

TApplication* const Application = &application;
TScreen* const Screen = &screen;

std::string TApplication::Title() const {
  if (TitleSet()) return TitleText();
  return BytesFromQt(QCoreApplication::applicationName());
}

void TApplication::SetTitle(const char* title) {
  TitleText() = title ? title : "";
  TitleSet() = true;
}

orvAnswer TApplication::MessageBox(const char* text, const char* caption, orvButtons buttons, orvIcon icon) const {
  return orvGetWindowServices().MessageBox(text, caption, buttons, icon);
}

orvAnswer TApplication::MessageBox(const char* text, const char* caption, orvButtons buttons, orvIcon icon,
                                   orvAnswer defaultButton) const {
  return orvGetWindowServices().MessageBox(text, caption, buttons, icon, defaultButton);
}

void TApplication::Minimize() const {
  for (QWidget* window : QApplication::topLevelWidgets())
    if (window->isVisible()) window->showMinimized();
}

void TApplication::Restore() const {
  for (QWidget* window : QApplication::topLevelWidgets())
    if (window->isMinimized()) window->showNormal();
}

void TApplication::ProcessMessages() const { QCoreApplication::processEvents(); }

void Beep() { orvGetWindowServices().Beep(); }

TCursor TScreen::Cursor() const { return ScreenCursor(); }

void TScreen::SetCursor(TCursor cursor) const {
  TCursor& current = ScreenCursor();
  if (cursor == current) return;
  if (current != TCursor::Default) QGuiApplication::restoreOverrideCursor();
  current = cursor;
  if (cursor == TCursor::HandPoint)
    QGuiApplication::setOverrideCursor(QCursor(Qt::PointingHandCursor));
  else if (cursor == TCursor::HourGlass)
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}
