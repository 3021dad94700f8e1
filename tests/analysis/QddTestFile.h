// A data dictionary written into a temporary folder and opened as the dictionary loader opens it.
#pragma once

#include <memory>
#include <string>

#include "TestSupport.h"
#include "ZdIniFile.h"

class QddFile {
public:
  explicit QddFile(const std::string& text) : path_(dir_.file("test.qdd")) {
    testsupport::WriteFile(path_, text);
    file_ = std::make_unique<ZdIniFile>(path_.c_str(), true, true, 0x301);
  }
  ZdIniFile* get() { return file_.get(); }

private:
  testsupport::TempDir dir_;
  std::string path_;
  std::unique_ptr<ZdIniFile> file_;
};
