#include "ZdReplaceLock.h"

#include "ZdPlatform.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Opens the lock file, making it when it is not there. A new one gets the permission bits of the file it
// guards (whoever may replace that file may take its lock), else those of a new file. Never follows a
// link, and takes nothing but a plain file; -1 when it cannot be opened for writing.
int OpenLockFile(const std::string& lockName, const std::string& target) {
  for (;;) {
    int fd = ZdPlatform::OpenFile(lockName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (fd != -1) {
      struct stat st;
      const mode_t mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 0666) : ZdPlatform::NewFileMode();
      ::fchmod(fd, mode | S_IRUSR | S_IWUSR);
      return fd;
    }
    if (errno != EEXIST) return -1;
    fd = ZdPlatform::OpenFile(lockName.c_str(), O_RDWR | O_NOFOLLOW, 0);
    if (fd != -1) {
      struct stat st;
      if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) return fd;
      ZdPlatform::CloseFile(fd);
      return -1;
    }
    // Removed by its holder between the two opens: made again.
    if (errno != ENOENT) return -1;
  }
}

}  // namespace

std::string ZdReplaceLock::LockFileName(const char* path) {
  const std::string real = ZdPlatform::ReplacementTarget(path ? path : "");
  const size_t slash = real.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : real.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? real : real.substr(slash + 1);
  return folder + "." + name + ".lock";
}

ZdReplaceLock::ZdReplaceLock(const char* path) : lockName_(LockFileName(path)) {
  const std::string target = ZdPlatform::ReplacementTarget(path ? path : "");
  for (;;) {
    const int fd = OpenLockFile(lockName_, target);
    if (fd == -1) return;
    if (ZdPlatform::LockRange(fd, true, 0, 0, true) != ZdPlatform::LockResult::Granted) {
      ZdPlatform::CloseFile(fd);
      return;
    }
    // The holder before removes the file as it lets go: a lock on a file no longer under that name holds
    // nothing, and the next round opens the one there now.
    if (ZdPlatform::IsSameFile(fd, lockName_)) {
      fd_ = fd;
      return;
    }
    ZdPlatform::CloseFile(fd);
  }
}

ZdReplaceLock::~ZdReplaceLock() {
  if (fd_ == -1) return;
  // Removed while still held, so that no one takes a lock on it after this one lets go.
  ::unlink(lockName_.c_str());
  ZdPlatform::CloseFile(fd_);
}
