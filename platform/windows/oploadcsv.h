// The small window shown while a foods database is read ("Loading foods database..."): a progress bar and
// a picture of an apple tree whose apples, one timer tick at a time, fall into a basket that fills. The
// dictionary editor shows it while it builds its food pick list, the database editor while it loads a
// database; the caller sets the bar and lets window events run so that the timer can tick.
#pragma once

#include <cstdint>
#include <string>

#include "TControls.h"
#include "TForm.h"
#include "TPickers.h"

class TformLoadCSV : public TForm {
  Q_OBJECT
public:
  // mode: the caller's own flag (kept, not used); csvPath: the database being read.
  TformLoadCSV(QWidget* owner, uint8_t mode, const char* csvPath);

  TImage* ImageTree;
  TImage* ImageApple[5];   // ImageApple1 .. ImageApple5, along the arc from the tree to the basket
  TImage* ImageBasket[4];  // ImageBasket0 (empty) .. ImageBasket3 (full)
  TProgressBar* PBarLoading;
  TTimer* Timer1;

  // One step of the picture: the next apple along the arc, or into the basket.
  void Timer1Timer();

  // For the caller of a load: the bar's maximum (the records to read, position 0), and one record read
  // (the bar advances, pending window events run).
  void SetRecordCount(int32_t records);
  void RecordRead();

  uint8_t GetMode() const { return mode_; }
  const std::string& GetCSVPath() const { return csvPath_; }
  // Set by the caller when its work is done.
  bool GetDone() const { return done_ != 0; }
  void SetDone(bool done) { done_ = done ? 1 : 0; }
  // The picture's state: the apple's phase (0 .. 5) and how full the basket is (0 .. 3).
  int16_t GetPhase() const { return phase_; }
  int16_t GetBasket() const { return basket_; }

private:
  uint8_t mode_;
  std::string csvPath_;
  int16_t phase_ = 5;
  int16_t basket_ = 3;
  uint8_t done_ = 0;
};
