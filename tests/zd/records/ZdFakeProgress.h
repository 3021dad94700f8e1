// A progress object for the tests of long operations: it keeps the texts and positions it is given and
// answers "stop" once it has been asked whether to go on a given number of times.
#pragma once

#include <string>
#include <vector>

#include "ZdProgress.h"

class ZdFakeProgress : public ZdProgressInterface {
public:
  // Answers "go on" to the first goOnAnswers questions, then "stop"; a negative count never stops.
  explicit ZdFakeProgress(int goOnAnswers = -1) : goOnAnswers_(goOnAnswers) {}

  ZdProgressInterface* CreateChild() override { return this; }
  void ReleaseChild(ZdProgressInterface*) override {}
  bool ShouldContinue() override {
    ++questions;
    return goOnAnswers_ < 0 || questions <= goOnAnswers_;
  }
  void SetStatus(const char* text, int32_t) override { statuses.push_back(text); }
  void SetActionText(const char* text) override { actions.push_back(text); }
  void SetMaximum(int32_t value) override { maximum = value; }
  void SetMinimum(int32_t value) override { minimum = value; }
  void SetDetailText(const char* text) override { details.push_back(text); }
  void SetPercent(int32_t value) override { percents.push_back(value); }
  void SetPosition(int32_t value) override { positions.push_back(value); }

  std::vector<std::string> statuses, actions, details;
  std::vector<int32_t> positions, percents;
  int32_t minimum = -1, maximum = -1;
  int questions = 0;

private:
  int goOnAnswers_;
};
