// A progress sink for tests: records what a phase shows and plays a user who presses Cancel during the
// k-th pumping of pending events (never, when k is 0).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "orvProgress.h"

class FakeProgress : public orvProgressSink {
public:
  explicit FakeProgress(int32_t cancelAfterSteps = 0) : cancelAfter_(cancelAfterSteps) {}

  void SetRange(int64_t minimum, int64_t maximum) override {
    minimum_ = minimum;
    maximum_ = maximum;
  }
  void SetPosition(int64_t position) override {
    position_ = position;
    positions_.push_back(position);
  }
  int64_t GetPosition() const override { return position_; }
  void SetStatusText(const char* text) override { statusTexts_.emplace_back(text ? text : ""); }
  bool IsRunning() const override { return running_; }
  void ProcessMessages() override {
    ++pumps_;
    if (cancelAfter_ > 0 && pumps_ >= cancelAfter_) running_ = false;
  }

  int64_t minimum() const { return minimum_; }
  int64_t maximum() const { return maximum_; }
  int32_t pumps() const { return pumps_; }
  const std::vector<int64_t>& positions() const { return positions_; }
  const std::vector<std::string>& statusTexts() const { return statusTexts_; }

private:
  int32_t cancelAfter_;
  int32_t pumps_ = 0;
  bool running_ = true;
  int64_t minimum_ = 0;
  int64_t maximum_ = 100;
  int64_t position_ = 0;
  std::vector<int64_t> positions_;
  std::vector<std::string> statusTexts_;
};
