#include "ZdReplaceLock.h"

#include "ZdException.h"
#include "ZdPlatform.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Letters and digits, as mkstemp puts them in place of its XXXXXX.
constexpr size_t kUniqueLength = 6;
// How often, and how long apart, a lock file found without the signature is looked at again: one made on
// a file system without unnamed files is signed a moment after it is made.
constexpr int kSignatureLooks = 20;
constexpr std::chrono::milliseconds kSignatureWait(10);

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool Signed(int fd) {
  const std::string& signature = ZdReplaceLock::Signature();
  char bytes[64];
  const int64_t got = ZdPlatform::ReadAt(fd, bytes, sizeof bytes, 0);
  return got == static_cast<int64_t>(signature.size()) && std::memcmp(bytes, signature.data(), signature.size()) == 0;
}

bool Sign(int fd, mode_t mode) {
  const std::string& signature = ZdReplaceLock::Signature();
  return ZdPlatform::WriteAt(fd, signature.data(), signature.size(), 0) == static_cast<int64_t>(signature.size()) &&
         ::fchmod(fd, mode | S_IRUSR | S_IWUSR) == 0;
}

enum class Made { kMade, kThere, kFailed };

// Makes the lock file, signed and locked, so that it is never seen under its name without both: an unnamed
// file in the folder, given the name once it is ready. A new one gets the permission bits of the file it
// guards (whoever may replace that file may take its lock), else those of a new file. Where the file system
// has no unnamed files it is made under its name and signed at once.
Made MakeLockFile(const std::string& lockName, const std::string& target, int& fd) {
  struct stat st;
  const mode_t mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 0666) : ZdPlatform::NewFileMode();
  fd = ZdPlatform::OpenFile(FolderOf(lockName).c_str(), O_RDWR | O_TMPFILE, 0600);
  if (fd != -1) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (Sign(fd, mode) && ZdPlatform::LockRange(fd, true, 0, 0, true) == ZdPlatform::LockResult::Granted &&
        ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, lockName.c_str(), AT_SYMLINK_FOLLOW) == 0)
      return Made::kMade;
    const int error = errno;
    ZdPlatform::CloseFile(fd);
    fd = -1;
    errno = error;
    if (error == EEXIST) return Made::kThere;
    // No /proc to name the file by: made under its name below.
    if (error != ENOENT) return Made::kFailed;
  } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    return Made::kFailed;
  }
  fd = ZdPlatform::OpenFile(lockName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  if (fd == -1) return errno == EEXIST ? Made::kThere : Made::kFailed;
  if (!Sign(fd, mode) || ZdPlatform::LockRange(fd, true, 0, 0, true) != ZdPlatform::LockResult::Granted) {
    ::unlink(lockName.c_str());
    ZdPlatform::CloseFile(fd);
    fd = -1;
    return Made::kFailed;
  }
  return Made::kMade;
}

bool IsUnique(const char* text) {
  for (size_t i = 0; i < kUniqueLength; ++i) {
    const char c = text[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return text[kUniqueLength] == '\0';
}

[[noreturn]] void RaiseFor(const char* what, const std::string& target, int error) {
  ZdGenerateException("%s \"%s\" -- %s", "ZdReplacementFile", what, target.c_str(), ZdPlatform::ErrorText(error).c_str());
}

}  // namespace

const std::string& ZdReplaceLock::Signature() {
  static const std::string signature = "Zd replace lock: held by a save of the file it is named after\n";
  return signature;
}

std::string ZdReplaceLock::LockFileName(const char* path) {
  const std::string real = ZdPlatform::ReplacementTarget(path ? path : "");
  const size_t slash = real.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : real.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? real : real.substr(slash + 1);
  return folder + "." + name + ".lock";
}

ZdReplaceLock::ZdReplaceLock(const char* path) : lockName_(LockFileName(path)) {
  const std::string target = ZdPlatform::ReplacementTarget(path ? path : "");
  int unsignedLooks = 0;
  for (;;) {
    int fd = -1;
    const Made made = MakeLockFile(lockName_, target, fd);
    if (made == Made::kFailed) return;
    if (made == Made::kThere) {
      fd = ZdPlatform::OpenFile(lockName_.c_str(), O_RDWR | O_NOFOLLOW, 0);
      if (fd == -1) {
        // Removed by its holder between the two opens: made again.
        if (errno == ENOENT) continue;
        return;
      }
      struct stat st;
      bool locked = false;
      try {
        locked = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                 ZdPlatform::LockRange(fd, true, 0, 0, true) == ZdPlatform::LockResult::Granted;
      } catch (...) {
        // A save of the file that this thread is making already: refused, never waited for.
        ZdPlatform::CloseFile(fd);
        throw;
      }
      if (!locked) {
        ZdPlatform::CloseFile(fd);
        return;
      }
    }
    // The holder before removes the file as it lets go: a lock on a file no longer under that name holds
    // nothing, and the next round opens the one there now.
    if (!ZdPlatform::IsSameFile(fd, lockName_)) {
      ZdPlatform::CloseFile(fd);
      continue;
    }
    if (made == Made::kThere && !Signed(fd)) {
      // Not the library's lock file (or one a moment from being signed): looked at again for a while, then
      // left as it is, and nothing held.
      ZdPlatform::CloseFile(fd);
      if (++unsignedLooks >= kSignatureLooks) return;
      std::this_thread::sleep_for(kSignatureWait);
      continue;
    }
    fd_ = fd;
    return;
  }
}

ZdReplaceLock::~ZdReplaceLock() {
  if (fd_ == -1) return;
  // Removed while still held, so that no one takes a lock on it after this one lets go.
  ::unlink(lockName_.c_str());
  ZdPlatform::CloseFile(fd_);
}

// ---------------------------------------------------------------------------------------------------

std::string ZdReplacementFile::Prefix(const char* target) {
  const std::string path = target ? target : "";
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  return folder + "." + NameOf(path) + ".~save-";
}

int ZdReplacementFile::Create(const std::string& realTarget, std::string& name) {
  struct stat st;
  const mode_t mode = ::stat(realTarget.c_str(), &st) == 0 ? (st.st_mode & 07777) : ZdPlatform::NewFileMode();
  for (int attempt = 0; attempt < 10; ++attempt) {
    std::string pattern = Prefix(realTarget.c_str()) + std::string(kUniqueLength, 'X');
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd == -1) return -1;
    // Held until the file is renamed or removed: a cleaner that finds it locked leaves it alone. A cleaner
    // that came between its making and its locking has removed it: then a new one is made.
    struct stat made;
    if (ZdPlatform::LockRange(fd, true, 0, 0, true) != ZdPlatform::LockResult::Granted || ::fstat(fd, &made) != 0 ||
        ::fchmod(fd, mode) != 0) {
      const int error = errno;
      ZdPlatform::CloseFile(fd);
      ::unlink(pattern.c_str());
      errno = error;
      return -1;
    }
    if (made.st_nlink == 0) {
      ZdPlatform::CloseFile(fd);
      continue;
    }
    name = std::move(pattern);
    return fd;
  }
  errno = EEXIST;
  return -1;
}

void ZdReplacementFile::RemoveLeftovers(const char* target) {
  if (!target || !*target) return;
  const std::string real = ZdPlatform::ReplacementTarget(target);
  const std::string folder = FolderOf(real);
  // Only what a replacement of this very file is named: a hidden file of the folder that merely looks
  // alike (".budget.csv.~2024Q1", ".budget.csv.backup") belongs to someone else.
  const std::string prefix = NameOf(Prefix(real.c_str()));
  DIR* entries = ::opendir(folder.c_str());
  if (!entries) return;
  while (const dirent* entry = ::readdir(entries)) {
    const char* name = entry->d_name;
    if (std::strncmp(name, prefix.c_str(), prefix.size()) != 0 || !IsUnique(name + prefix.size())) continue;
    const std::string path = folder + "/" + name;
    const int fd = ZdPlatform::OpenFile(path.c_str(), O_RDWR | O_NOFOLLOW, 0);
    if (fd == -1) continue;
    struct stat st;
    // A file that a replacement holds locked is being written.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        ZdPlatform::LockRange(fd, true, 0, 0, false) == ZdPlatform::LockResult::Granted)
      ::unlink(path.c_str());
    ZdPlatform::CloseFile(fd);
  }
  ::closedir(entries);
}

ZdReplacementFile::ZdReplacementFile(const char* target)
    : target_(target ? target : ""), real_(ZdPlatform::ReplacementTarget(target_)) {
  RemoveLeftovers(target_.c_str());
  fd_ = Create(real_, name_);
  if (fd_ == -1) RaiseFor("Could not create a new file in the folder of", target_, errno);
}

ZdReplacementFile::~ZdReplacementFile() {
  if (!committed_ && !name_.empty()) ::unlink(name_.c_str());
  ZdPlatform::CloseFile(fd_);
}

void ZdReplacementFile::Commit() {
  if (ZdPlatform::ReplaceWith(name_, real_) != 0) {
    const int error = errno;
    ::unlink(name_.c_str());
    name_.clear();
    RaiseFor("Could not replace", target_, error);
  }
  committed_ = true;
  // The lock goes with the descriptor, once the file has its name.
  ZdPlatform::CloseFile(fd_);
  fd_ = -1;
}
