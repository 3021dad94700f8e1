// The scripted window services double in tests: bound strictly to GoogleTest (each box that was not the
// next expected one, and each expected box never shown, is a test failure where it happens), and the
// boxes it recorded read back as text.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orvWindowServices.h"

namespace testsupport {

inline void FailTestsOn(orvScriptedWindowServices& services) {
  services.onFailure = [](const std::string& failure) { ADD_FAILURE() << "window services: " << failure; };
}

// The boxes shown, one "caption|text" each.
inline std::vector<std::string> ShownMessages(const std::vector<orvShownMessage>& messages) {
  std::vector<std::string> shown;
  for (const orvShownMessage& m : messages) shown.push_back(m.caption + "|" + m.text);
  return shown;
}

}  // namespace testsupport
