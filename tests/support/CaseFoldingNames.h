// A folder that answers as a FAT or exFAT stick mounted through FUSE does, on any disk: under it a name
// finds the file of any spelling that is equal but for letter case, and each spelling gets an inode number
// of its own; the folder lists its files as they were made. Set for a scope as the file system the
// programs ask whether two names are one file; elsewhere the system answers.
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "orvWriteTarget.h"

namespace testsupport {

class CaseFoldingNames : public orvNameSystem {
public:
  explicit CaseFoldingNames(const std::filesystem::path& folder)
      : folder_(std::filesystem::canonical(folder).string()), scope_(*this) {}

  int Stat(const std::string& path, struct stat& info, bool follow) const override {
    std::string found;
    const std::string absolute = Absolute(path);
    if (!Below(absolute)) return orvNameSystem::Stat(path, info, follow);
    if (!Find(absolute, found)) return ENOENT;
    const int error = orvNameSystem::Stat(found, info, follow);
    // Another spelling, another inode number.
    if (error == 0 && found != absolute) info.st_ino = std::hash<std::string>()(absolute) | 1u << 30;
    return error;
  }

  bool Names(const std::string& folder, std::vector<std::string>& names) const override {
    std::string found;
    const std::string absolute = Absolute(folder);
    if (!Below(absolute)) return orvNameSystem::Names(folder, names);
    return Find(absolute, found) && orvNameSystem::Names(found, names);
  }

private:
  static std::string Absolute(const std::string& path) {
    return std::filesystem::absolute(path).lexically_normal().string();
  }
  bool Below(const std::string& absolute) const {
    return absolute.compare(0, folder_.size(), folder_) == 0 &&
           (absolute.size() == folder_.size() || absolute[folder_.size()] == '/');
  }
  // The path as the folder holds it: each name below the folder found under any spelling of it.
  bool Find(const std::string& absolute, std::string& found) const {
    found = folder_;
    const std::string rest = absolute.substr(folder_.size());
    for (size_t at = 0; at < rest.size();) {
      const size_t slash = rest.find('/', at);
      const size_t end = slash == std::string::npos ? rest.size() : slash;
      const std::string name = rest.substr(at, end - at);
      at = end + 1;
      if (name.empty()) continue;
      std::string spelled;
      std::vector<std::string> names;
      if (!orvNameSystem::Names(found, names)) return false;
      for (const std::string& held : names)
        if (Folded(held) == Folded(name)) spelled = held;
      if (spelled.empty()) return false;
      found += "/" + spelled;
    }
    return true;
  }
  static std::string Folded(std::string name) {
    for (char& c : name)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return name;
  }

  std::string folder_;
  orvNameSystemScope scope_;
};

}  // namespace testsupport
