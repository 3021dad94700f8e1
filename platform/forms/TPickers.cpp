/*
 * Builds the forms layer's spin field, up-down arrows, date picker and timer on Qt widgets, each
 * named and placed at its bounds through the same helper. TUpDown keeps its own Min, Max and
 * Position and sends every change through SetPosition, which clamps it and writes it into the
 * associated edit only when the text differs. TTimer holds one Qt timer id, which Restart kills
 * and starts again whenever the interval or the enabled state changes.
 */
#include "TPickers.h"

#include <QTimerEvent>
#include <QToolButton>
#include <algorithm>
#include <string>

#include "TControls.h"

namespace {

void Place(QWidget* control, const char* name, QRect bounds) {
  control->setObjectName(QString::fromUtf8(name));
  control->setGeometry(bounds);
}

}  // namespace

// ----------------------------------------------------------------------------------------- TCSpinEdit

TCSpinEdit::TCSpinEdit(const char* name, QWidget* parent, QRect bounds) : QSpinBox(parent) {
  Place(this, name, bounds);
  // Widens QSpinBox's default range of 0 to 99 to 0 to 100, the same limits a new TUpDown starts
  // with.
  setRange(0, 100);
}

void TCSpinEdit::SetMinValue(int value) { setMinimum(value); }

void TCSpinEdit::SetMaxValue(int value) { setMaximum(value); }

// -------------------------------------------------------------------------------------------- TUpDown

TUpDown::TUpDown(const char* name, QWidget* parent, QRect bounds)
    : QWidget(parent), up_(new QToolButton(this)), down_(new QToolButton(this)) {
  Place(this, name, bounds);
  up_->setArrowType(Qt::UpArrow);
  down_->setArrowType(Qt::DownArrow);
  up_->setObjectName(QStringLiteral("up"));
  down_->setObjectName(QStringLiteral("down"));
  up_->setAutoRepeat(true);
  down_->setAutoRepeat(true);
  // The odd pixel goes to the lower arrow: a height of 21 gives the up arrow 10 and the down arrow
  // 11.
  const int half = bounds.height() / 2;
  up_->setGeometry(0, 0, bounds.width(), half);
  down_->setGeometry(0, half, bounds.width(), bounds.height() - half);
  connect(up_, &QToolButton::clicked, this, [this] { Click(true); });
  connect(down_, &QToolButton::clicked, this, [this] { Click(false); });
}

void TUpDown::SetAssociate(TEdit* edit) {
  associate_ = edit;
  if (!edit) return;
  // The control keeps its own width but moves to the edit's right edge and takes the edit's
  // height, so the arrows are split again below.
  setGeometry(edit->x() + edit->width(), edit->y(), width(), edit->height());
  const int half = height() / 2;
  up_->setGeometry(0, 0, width(), half);
  down_->setGeometry(0, half, width(), height() - half);
  ShowPosition();
}

void TUpDown::SetMin(int value) {
  min_ = value;
  // Raising Min past Max drags Max along: with 0 to 5, SetMin(8) makes both 8 and the position 8.
  if (max_ < min_) max_ = min_;
  SetPosition(position_);
}

void TUpDown::SetMax(int value) {
  max_ = value;
  if (min_ > max_) min_ = max_;
  SetPosition(position_);
}

void TUpDown::SetPosition(int position) {
  // std::clamp needs min_ no greater than max_, which SetMin and SetMax keep.
  position_ = std::clamp(position, min_, max_);
  ShowPosition();
}

void TUpDown::Click(bool up) {
  if (!isEnabled()) return;
  SetPosition(position_ + (up ? 1 : -1));
  // OnClick sees the new Position and edit text; at a limit the position stays the same, yet
  // OnClick still fires.
  if (OnClick) OnClick(up);
}

void TUpDown::ShowPosition() {
  // The edit's text changes only when it must, so its OnChange runs once per new position.
  if (!associate_) return;
  const std::string text = std::to_string(position_);
  if (associate_->Text() != text) associate_->SetText(text.c_str());
}

// ------------------------------------------------------------------------------------ TDateTimePicker

TDateTimePicker::TDateTimePicker(const char* name, QWidget* parent, QRect bounds) : QDateEdit(parent) {
  Place(this, name, bounds);
  setCalendarPopup(true);
  setDate(QDate::currentDate());
  connect(this, &QDateEdit::dateChanged, this, [this] {
    if (OnChange) OnChange();
  });
}

bool TDateTimePicker::SetDate(int year, int month, int day) {
  const QDate wanted(year, month, day);
  // Feb 30 is invalid; dates outside the editor's range are refused too, so true means the date
  // was set exactly as given.
  if (!wanted.isValid() || wanted < minimumDate() || wanted > maximumDate()) return false;
  setDate(wanted);
  return true;
}

// --------------------------------------------------------------------------------------------- TTimer

TTimer::TTimer(QObject* owner, const char* name) : QObject(owner) {
  setObjectName(QString::fromUtf8(name));
  Restart();
}

void TTimer::SetInterval(int milliseconds) {
  // A negative interval becomes 0, and Restart starts no timer at 0, so the timer stops.
  interval_ = std::max(0, milliseconds);
  Restart();
}

void TTimer::SetEnabled(bool on) {
  // Setting the same state again does not restart, so a running period is not reset.
  if (on == enabled_) return;
  enabled_ = on;
  Restart();
}

void TTimer::Restart() {
  // The old timer is killed first, so at most one id is live.
  if (timerId_) killTimer(timerId_);
  timerId_ = 0;
  if (enabled_ && interval_ > 0) timerId_ = startTimer(interval_, Qt::PreciseTimer);
}

void TTimer::timerEvent(QTimerEvent* event) {
  // Only ticks of the current id run OnTimer, and none while disabled.
  if (event->timerId() != timerId_ || !enabled_) return;
  if (OnTimer) OnTimer();
}
