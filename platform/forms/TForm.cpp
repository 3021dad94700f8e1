#include "TForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QStatusTipEvent>
#include <QTimer>
#include <QWindow>
#include <deque>

#include "QtText.h"
#include "TControls.h"

namespace {

std::deque<TForm::ModalHook>& ModalHooks() {
  static std::deque<TForm::ModalHook> hooks;
  return hooks;
}

}  // namespace

TForm::TForm(QWidget* owner, const char* name, const char* caption, int clientWidth, int clientHeight)
    : QWidget(nullptr, Qt::Window), owner_(owner) {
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

void TForm::Show() {
  show();
  raise();
  activateWindow();
}

void TForm::Close() {
  if (modal_) {
    if (modalResult_ == mrNone) modalResult_ = mrCancel;
    return;
  }
  close();
}

int TForm::ShowModal() {
  modalResult_ = mrNone;
  modal_ = true;
  setWindowModality(Qt::ApplicationModal);
  Show();
  if (!ModalHooks().empty()) {
    ModalHook hook = std::move(ModalHooks().front());
    ModalHooks().pop_front();
    QTimer::singleShot(0, this, [this, hook = std::move(hook)] {
      hook(*this);
      if (modal_ && modalResult_ == mrNone) modalResult_ = mrCancel;
    });
  }
  // A local loop that sleeps until events arrive; the result is looked at after each handler, so a
  // handler that puts mrNone back keeps the form open.
  QEventLoop loop;
  while (modalResult_ == mrNone) loop.processEvents(QEventLoop::WaitForMoreEvents);
  if (OnClose) OnClose();
  hide();
  setWindowModality(Qt::NonModal);
  modal_ = false;
  return modalResult_;
}

void TForm::QueueModalHook(ModalHook hook) { ModalHooks().push_back(std::move(hook)); }
size_t TForm::PendingModalHooks() { return ModalHooks().size(); }
void TForm::ClearModalHooks() { ModalHooks().clear(); }

void TForm::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow() && OnActivate) OnActivate();
}

void TForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Kept above its owner's window, as a dialog above the window that opened it.
  if (owner_ && windowHandle() && owner_->window()->windowHandle())
    windowHandle()->setTransientParent(owner_->window()->windowHandle());
  PlaceOnFirstShow();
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
    // The close box of a modal form answers Cancel; the loop of ShowModal hides it.
    if (modalResult_ == mrNone) modalResult_ = mrCancel;
    event->ignore();
    return;
  }
  if (OnClose) OnClose();
  QWidget::closeEvent(event);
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

void TApplication::Minimize() const {
  for (QWidget* window : QApplication::topLevelWidgets())
    if (window->isVisible()) window->showMinimized();
}

void TApplication::Restore() const {
  for (QWidget* window : QApplication::topLevelWidgets())
    if (window->isMinimized()) window->showNormal();
}

void TApplication::ProcessMessages() const { QCoreApplication::processEvents(); }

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
