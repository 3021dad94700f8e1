// A FAT file system of a test's own, as a study kept on a USB stick is: an image made with mkfs.vfat and
// mounted through FUSE (fusefat). It keeps no permission bits: a change of them is answered "Function not
// implemented". Mounting needs root, /dev/fuse and both programs (scripts/setup installs them); Why() says
// what is missing where it cannot be mounted, and the test skips with that reason.
#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

class FuseFatMount {
public:
  // Makes an image of megabytes in scratch and mounts it on scratch/stick; rootEntries, when not 0, is the
  // number of names the file system's top folder can hold (a FAT file system's top folder has a fixed size).
  explicit FuseFatMount(const std::filesystem::path& scratch, int megabytes = 16, int rootEntries = 0)
      : image_(scratch / "stick.img"), folder_(scratch / "stick") {
    if (::geteuid() != 0) {
      why_ = "mounting a FAT file system through FUSE needs root";
      return;
    }
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
      why_ = "this system has no /dev/fuse";
      return;
    }
    const std::string mkfs = Program("mkfs.vfat");
    const std::string fusefat = Program("fusefat");
    if (mkfs.empty() || fusefat.empty()) {
      why_ = "mkfs.vfat or fusefat is not installed (Debian packages dosfstools and fusefat)";
      return;
    }
    std::filesystem::create_directories(folder_);
    {
      const int fd = ::open(image_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      const bool sized = fd != -1 && ::ftruncate(fd, static_cast<off_t>(megabytes) * 1024 * 1024) == 0;
      if (fd != -1) ::close(fd);
      if (!sized) {
        why_ = "the image of the FAT file system could not be made";
        return;
      }
    }
    std::vector<std::string> format = {mkfs};
    if (rootEntries > 0) format.insert(format.end(), {"-r", std::to_string(rootEntries)});
    format.push_back(image_.string());
    if (!Run(format)) {
      why_ = "mkfs.vfat could not format the image";
      return;
    }
    // fusefat leaves for the background once the file system is mounted.
    if (!Run({fusefat, "-o", "rw+", image_.string(), folder_.string()}) || !IsFuse(folder_)) {
      why_ = "fusefat could not mount the image";
      return;
    }
    mounted_ = true;
  }
  ~FuseFatMount() {
    if (mounted_ && ::umount2(folder_.c_str(), 0) != 0) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  FuseFatMount(const FuseFatMount&) = delete;
  FuseFatMount& operator=(const FuseFatMount&) = delete;

  // Empty when mounted; else why not.
  const std::string& Why() const { return why_; }
  // The file system's top folder.
  const std::filesystem::path& Folder() const { return folder_; }

private:
  static bool IsFuse(const std::filesystem::path& folder) {
    constexpr long kFuseMagic = 0x65735546;
    struct statfs info {};
    return ::statfs(folder.c_str(), &info) == 0 && static_cast<long>(info.f_type) == kFuseMagic;
  }
  // The program's path on the PATH or in the system's folders of programs; empty when none is there.
  static std::string Program(const std::string& name) {
    std::string folders = "/usr/sbin:/sbin:/usr/bin:/bin";
    if (const char* path = std::getenv("PATH")) folders = std::string(path) + ":" + folders;
    for (size_t at = 0; at <= folders.size();) {
      const size_t end = std::min(folders.find(':', at), folders.size());
      const std::string candidate = folders.substr(at, end - at) + "/" + name;
      if (end > at && ::access(candidate.c_str(), X_OK) == 0) return candidate;
      at = end + 1;
    }
    return "";
  }
  // Runs a program with its output dropped; true when it ended with 0.
  static bool Run(const std::vector<std::string>& arguments) {
    const pid_t child = ::fork();
    if (child == -1) return false;
    if (child == 0) {
      const int null = ::open("/dev/null", O_RDWR);
      if (null != -1) {
        ::dup2(null, 1);
        ::dup2(null, 2);
      }
      std::vector<char*> argv;
      for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      _exit(127);
    }
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  std::filesystem::path image_;
  std::filesystem::path folder_;
  std::string why_;
  bool mounted_ = false;
};

}  // namespace testsupport
