// Throwaway settings for tests: XDG_CONFIG_HOME points at a fresh folder while the object lives.
#pragma once

#include <cstdlib>
#include <string>

#include "TestSupport.h"

namespace testsupport {

class ScopedConfigHome {
public:
  ScopedConfigHome() : folder_(dir_.file("config")) {
    const char* old = std::getenv("XDG_CONFIG_HOME");
    hadOld_ = old != nullptr;
    if (old) old_ = old;
    setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
  }
  ~ScopedConfigHome() {
    if (hadOld_) {
      setenv("XDG_CONFIG_HOME", old_.c_str(), 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
  }
  ScopedConfigHome(const ScopedConfigHome&) = delete;
  ScopedConfigHome& operator=(const ScopedConfigHome&) = delete;

  // The folder that stands for the user's config folder (not created).
  const std::string& folder() const { return folder_; }
  // The analysis program's key file.
  std::string QuendaFile() const { return folder_ + "/Corvane, Inc./Quenda.ini"; }
  // A scratch folder beside it.
  const TempDir& dir() const { return dir_; }

private:
  TempDir dir_;
  std::string folder_;
  std::string old_;
  bool hadOld_ = false;
};

}  // namespace testsupport
