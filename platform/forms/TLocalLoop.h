// Waiting for the person without a busy loop: a flag that a local event loop waits on. The windows keep
// handling events (repaint, clicks) while the caller waits, and the wait sleeps until events arrive.
#pragma once

class TWaitFlag {
public:
  explicit TWaitFlag(bool value = false) : value_(value) {}
  TWaitFlag(const TWaitFlag&) = delete;
  TWaitFlag& operator=(const TWaitFlag&) = delete;

  bool Get() const { return value_; }
  operator bool() const { return value_; }
  // Setting the flag wakes a loop waiting on it.
  void Set(bool value);
  TWaitFlag& operator=(bool value) {
    Set(value);
    return *this;
  }
  // Runs a local event loop until the flag holds the value; returns at once without an application.
  void WaitFor(bool value) const;

private:
  bool value_;
};
