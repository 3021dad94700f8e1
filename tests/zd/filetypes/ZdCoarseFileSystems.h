// File systems that keep a file's times coarsely, for the tests of the rules that tell one commit of a table
// from another: the library's own stamps made coarse through its seam (ZdSetFileTimeGrain: times cut to whole
// seconds or to a clock tick, no time of making), and, where the machine lets a test mount them (as root), a
// ramfs and a loop-mounted ext4 made with 128-byte inodes (times to the second, no time of making), each
// mounted once for the test program and taken down at its end.
#pragma once

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ZdFileIdentity.h"

namespace coarsetimes {

// Sets the seam for the time of a scope (the children a test forks inherit it).
class CoarseTimes {
public:
  explicit CoarseTimes(int64_t grain) { ZdSetFileTimeGrain(grain); }
  ~CoarseTimes() { ZdSetFileTimeGrain(0); }
  CoarseTimes(const CoarseTimes&) = delete;
  CoarseTimes& operator=(const CoarseTimes&) = delete;
};

// A folder on a file system mounted for the tests, or why there is none.
class MountedFolder {
public:
  MountedFolder(const MountedFolder&) = delete;
  MountedFolder& operator=(const MountedFolder&) = delete;
  ~MountedFolder() {
    if (mounted_) {
      ::umount2(folder_.c_str(), MNT_DETACH);
    }
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove(folder_, ignored);
    if (!image_.empty()) std::filesystem::remove(image_, ignored);
  }
  bool Ready() const { return mounted_; }
  const std::string& Folder() const { return folder_; }
  const std::string& WhyNot() const { return whyNot_; }

  // A ramfs (its times move at the clock tick on a kernel without fine-grained file times).
  static const MountedFolder& Ramfs() {
    static const std::unique_ptr<MountedFolder> ramfs = [] {
      std::unique_ptr<MountedFolder> made(new MountedFolder);
      if (!made->MakeFolder("ramfs")) return made;
      if (::mount("ramfs", made->folder_.c_str(), "ramfs", 0, "mode=0755") != 0) {
        made->whyNot_ = std::string("a ramfs cannot be mounted here (") + std::strerror(errno) +
                        "): the test needs to run as root";
        return made;
      }
      made->mounted_ = true;
      return made;
    }();
    return *ramfs;
  }

  // An ext4 made with 128-byte inodes on a file, loop-mounted: times to the second, no time of making.
  static const MountedFolder& SmallInodeExt4() {
    static const std::unique_ptr<MountedFolder> ext4 = [] {
      std::unique_ptr<MountedFolder> made(new MountedFolder);
      if (!made->MakeFolder("ext4")) return made;
      if (::geteuid() != 0) {
        made->whyNot_ = "a loop-mounted ext4 needs the test to run as root";
        return made;
      }
      made->image_ = made->folder_ + ".img";
      const std::string make = "truncate -s 48M '" + made->image_ + "' && mkfs.ext4 -q -F -I 128 '" + made->image_ +
                               "' >/dev/null 2>&1";
      if (std::system(make.c_str()) != 0) {
        made->whyNot_ = "mkfs.ext4 could not make a file system with 128-byte inodes on a file here";
        return made;
      }
      const std::string mount = "mount -o loop '" + made->image_ + "' '" + made->folder_ + "' >/dev/null 2>&1";
      if (std::system(mount.c_str()) != 0) {
        made->whyNot_ = "the ext4 image cannot be loop-mounted here (no loop device, or not allowed)";
        return made;
      }
      made->mounted_ = true;
      return made;
    }();
    return *ext4;
  }

private:
  MountedFolder() = default;
  bool MakeFolder(const char* kind) {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string("zd-coarse-") + kind + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) {
      whyNot_ = std::string("no folder to mount on: ") + std::strerror(errno);
      return false;
    }
    folder_ = pattern;
    return true;
  }

  std::string folder_;
  std::string image_;
  std::string whyNot_;
  bool mounted_ = false;
};

// Where and how a test's tables keep their times.
struct Clock {
  const char* name;
  int64_t grain;                          // the seam's: 0 keeps the file system's own times
  const MountedFolder& (*mounted)();  // null: the test's own temporary folder
};

inline const std::vector<Clock>& Clocks() {
  static const std::vector<Clock> clocks = {
      {"times cut to whole seconds", 1000000000, nullptr},
      {"times cut to a 10 ms tick", 10000000, nullptr},
      {"times cut to a 4 ms tick", 4000000, nullptr},
      {"a ramfs", 0, &MountedFolder::Ramfs},
      {"an ext4 with 128-byte inodes", 0, &MountedFolder::SmallInodeExt4},
  };
  return clocks;
}

}  // namespace coarsetimes
