// The forms layer's value pickers: the integer spin field (TCSpinEdit), the up-down arrows that step a
// read-only edit (TUpDown) and the date picker (TDateTimePicker); and the timer (TTimer).
#pragma once

#include <QDateEdit>
#include <QObject>
#include <QRect>
#include <QSpinBox>
#include <QWidget>
#include <functional>

#include "TKeys.h"

class QToolButton;
class TEdit;

// An integer between MinValue and MaxValue; a value set in code, or left outside by a new limit, is
// clamped into them.
class TCSpinEdit : public QSpinBox, public TKeyControl {
  Q_OBJECT
public:
  TCSpinEdit(const char* name, QWidget* parent, QRect bounds);
  int MinValue() const { return minimum(); }
  void SetMinValue(int value);
  int MaxValue() const { return maximum(); }
  void SetMaxValue(int value);
  int Value() const { return value(); }
  void SetValue(int value) { setValue(value); }
  bool Enabled() const { return isEnabled(); }
  void SetEnabled(bool on) { setEnabled(on); }
};

// Two arrows beside an associated edit: each of the person's clicks moves Position by one within Min and
// Max (never past them) and writes it into the edit, whose OnChange then runs. Setting Position in code
// clamps it and writes the edit too.
class TUpDown : public QWidget {
  Q_OBJECT
public:
  TUpDown(const char* name, QWidget* parent, QRect bounds);
  // The edit that shows the position; the arrows are placed at its right.
  void SetAssociate(TEdit* edit);
  TEdit* Associate() const { return associate_; }
  int Min() const { return min_; }
  void SetMin(int value);
  int Max() const { return max_; }
  void SetMax(int value);
  int Position() const { return position_; }
  void SetPosition(int position);
  // The person's click on an arrow (nothing happens when disabled).
  void Click(bool up);
  QToolButton* UpButton() const { return up_; }
  QToolButton* DownButton() const { return down_; }

  std::function<void(bool up)> OnClick;

private:
  void ShowPosition();

  TEdit* associate_ = nullptr;
  QToolButton* up_;
  QToolButton* down_;
  int min_ = 0;
  int max_ = 100;
  int position_ = 0;
};

// A date, read and set by year, month and day.
class TDateTimePicker : public QDateEdit, public TKeyControl {
  Q_OBJECT
public:
  TDateTimePicker(const char* name, QWidget* parent, QRect bounds);
  int Year() const { return date().year(); }
  int Month() const { return date().month(); }
  int Day() const { return date().day(); }
  // False, with the date unchanged, for a day that does not exist.
  bool SetDate(int year, int month, int day);

  std::function<void()> OnChange;

private:
};

// Runs OnTimer every Interval milliseconds while Enabled, as long as the program handles events (a
// running local loop included); after Enabled is cleared no tick comes. Like the components it stands
// for, a new timer is enabled with an interval of 1000.
class TTimer : public QObject {
  Q_OBJECT
public:
  explicit TTimer(QObject* owner, const char* name = "Timer1");
  int Interval() const { return interval_; }
  void SetInterval(int milliseconds);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool on);

  std::function<void()> OnTimer;

protected:
  void timerEvent(QTimerEvent* event) override;

private:
  void Restart();

  int interval_ = 1000;
  bool enabled_ = true;
  int timerId_ = 0;
};
