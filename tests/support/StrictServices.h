// Binds a strict scripted window services double to GoogleTest: each box that was not the next expected
// one, and each expected box never shown, is a test failure where it happens.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "orvWindowServices.h"

namespace testsupport {

inline void FailTestsOn(orvScriptedWindowServices& services) {
  services.onFailure = [](const std::string& failure) { ADD_FAILURE() << "window services: " << failure; };
}

}  // namespace testsupport
