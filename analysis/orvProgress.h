// The progress sink through which a long engine phase (analysis run, foods database load, report
// generation) shows its bar and status text and learns that the user asked to stop. The program's
// progress window implements it; the engine itself never sees a window.
#pragma once

#include <cstdint>

class orvProgressSink {
public:
  virtual ~orvProgressSink();

  // The bar: each phase sets its own range and moves the position within it.
  virtual void SetRange(int64_t minimum, int64_t maximum) = 0;
  virtual void SetPosition(int64_t position) = 0;
  virtual int64_t GetPosition() const = 0;
  // The status line above the bar.
  virtual void SetStatusText(const char* text) = 0;
  // The run flag: true while the run may go on; the Cancel button clears it.
  virtual bool IsRunning() const = 0;
  // Lets the window handle what is pending (repaint, a Cancel click) before the next step.
  virtual void ProcessMessages() = 0;

  // One step of a phase: pending events first, so a Cancel is seen at the next test, then the bar.
  void Step() {
    ProcessMessages();
    SetPosition(GetPosition() + 1);
  }
};

// A phase counts as cancelled only when a sink was given and its run flag is clear.
inline bool orvIsCancelled(const orvProgressSink* progress) { return progress && !progress->IsRunning(); }
