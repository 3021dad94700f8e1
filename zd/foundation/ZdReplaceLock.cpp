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
// How often, and how long apart, a lock file found without its signature is looked at again: one made on
// a file system without unnamed files is signed a moment after it is made.
constexpr int kSignatureLooks = 20;
constexpr std::chrono::milliseconds kSignatureWait(10);
// How often, and how long apart, a take that waits a while asks again for a lock file another holds.
constexpr int kBusyLooks = 100;
constexpr std::chrono::milliseconds kBusyWait(5);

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

bool Signed(int fd, const std::string& signature) {
  std::string bytes(signature.size() + 1, '\0');
  const int64_t got = ZdPlatform::ReadAt(fd, bytes.data(), bytes.size(), 0);
  return got == static_cast<int64_t>(signature.size()) && bytes.compare(0, signature.size(), signature) == 0;
}

// A lock file is what its lock makes it: where the file system keeps no permission bits of its own (a FAT
// file system answers a change "Function not implemented", or refuses it even to the file's owner), the file
// keeps those it was made with, and is signed and locked all the same.
bool Sign(int fd, const std::string& signature, mode_t mode) {
  if (!signature.empty() &&
      ZdPlatform::WriteAt(fd, signature.data(), signature.size(), 0) != static_cast<int64_t>(signature.size()))
    return false;
  if (::fchmod(fd, mode | S_IRUSR | S_IWUSR) == 0) return true;
  return errno == ENOSYS || errno == EPERM || errno == EOPNOTSUPP;
}

enum class Made { kMade, kThere, kFailed };

// Makes the lock file, signed and locked, so that it is never seen under its name without both: an unnamed
// file in the folder, given the name once it is ready. A new one gets the permission bits of the file it
// guards, else those of a new file. Where the file system has no unnamed files it is made under its name
// and signed at once.
Made MakeLockFile(const std::string& lockName, const std::string& guarded, const std::string& signature, int& fd) {
  struct stat st;
  const mode_t mode =
      !guarded.empty() && ::stat(guarded.c_str(), &st) == 0 ? (st.st_mode & 0666) : ZdPlatform::NewFileMode();
  fd = ZdPlatform::OpenFile(FolderOf(lockName).c_str(), O_RDWR | O_TMPFILE, 0600);
  if (fd != -1) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (Sign(fd, signature, mode) &&
        ZdPlatform::LockRange(fd, true, 0, 0, false) == ZdPlatform::LockResult::Granted &&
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
  const bool signedNow = Sign(fd, signature, mode);
  const ZdPlatform::LockResult lock =
      signedNow ? ZdPlatform::LockRange(fd, true, 0, 0, false) : ZdPlatform::LockResult::Failed;
  if (lock == ZdPlatform::LockResult::Busy) {
    // Taken by another in the moment between its making and its lock: theirs now, taken as one found there.
    ZdPlatform::CloseFile(fd);
    fd = -1;
    return Made::kThere;
  }
  if (lock != ZdPlatform::LockResult::Granted) {
    const int error = errno;
    ::unlink(lockName.c_str());
    ZdPlatform::CloseFile(fd);
    fd = -1;
    errno = error;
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

// Whether name is one of names.
bool IsOneOf(const std::string& name, const std::vector<ZdLeftovers::Name>& names) {
  for (const ZdLeftovers::Name& one : names) {
    if (name.compare(0, one.begins.size(), one.begins) != 0) continue;
    const char* tail = name.c_str() + one.begins.size();
    switch (one.tail) {
      case ZdLeftovers::Tail::kNone:
        if (*tail == '\0') return true;
        break;
      case ZdLeftovers::Tail::kSixLettersOrDigits:
        if (name.size() == one.begins.size() + kUniqueLength && IsUnique(tail)) return true;
        break;
      case ZdLeftovers::Tail::kAny:
        return true;
    }
  }
  return false;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Removes the entry name of the folder open as dir when it is a plain file that no writer holds (see
// ZdLeftovers), and still the file that was looked at.
void RemoveLeftover(int dir, const char* name, ZdLeftovers::Held held) {
  struct stat named;
  if (::fstatat(dir, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode)) return;
  if (held == ZdLeftovers::Held::kByTheCallersLockFile) {
    ::unlinkat(dir, name, 0);
    return;
  }
  // A writer holds its file alone from its making to its rename or removal: a shared lock granted at once
  // says that none does.
  const int fd = ::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd == -1) return;
  struct stat opened, now;
  if (::fstat(fd, &opened) == 0 && SameFile(opened, named) &&
      ZdPlatform::LockRange(fd, false, 0, 0, false) == ZdPlatform::LockResult::Granted &&
      ::fstatat(dir, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(now, opened))
    ::unlinkat(dir, name, 0);
  ZdPlatform::CloseFile(fd);
}

[[noreturn]] void RaiseFor(const char* what, const std::string& target, int error) {
  ZdGenerateException("%s \"%s\" -- %s", "ZdReplacementFile", what, target.c_str(), ZdPlatform::ErrorText(error).c_str());
}

}  // namespace

ZdLockFile::Taken ZdLockFile::Take(const std::string& path, const std::string& guarded, Wait wait,
                                   const std::string& signature) {
  Taken taken;
  int unsignedLooks = 0, busyLooks = 0;
  for (;;) {
    int fd = -1;
    const Made made = MakeLockFile(path, guarded, signature, fd);
    if (made == Made::kFailed) {
      taken.error = errno;
      return taken;
    }
    if (made == Made::kThere) {
      // Never opened through a link, and never waiting for a device or a pipe to open.
      fd = ZdPlatform::OpenFile(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK, 0);
      if (fd == -1) {
        // Removed by its holder between the two opens: made again.
        if (errno == ENOENT) continue;
        taken.error = errno;
        taken.result = errno == ELOOP || errno == EISDIR || errno == ENXIO ? Result::kInTheWay : Result::kFailed;
        return taken;
      }
      struct stat st;
      if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ZdPlatform::CloseFile(fd);
        taken.error = EEXIST;
        taken.result = Result::kInTheWay;
        return taken;
      }
      ZdPlatform::LockResult lock = ZdPlatform::LockResult::Failed;
      try {
        lock = ZdPlatform::LockRange(fd, true, 0, 0, wait == Wait::kUntilFree);
      } catch (...) {
        // Held by this very thread: refused, never waited for.
        ZdPlatform::CloseFile(fd);
        throw;
      }
      if (lock != ZdPlatform::LockResult::Granted) {
        taken.error = errno;
        taken.byThisThread = lock == ZdPlatform::LockResult::Busy &&
                             ZdPlatform::HolderInThisProcess(fd, true, 0, 0) >= ZdPlatform::LockHolder::EndedThread;
        ZdPlatform::CloseFile(fd);
        if (lock == ZdPlatform::LockResult::Busy && wait == Wait::kAWhile && !taken.byThisThread &&
            ++busyLooks < kBusyLooks) {
          std::this_thread::sleep_for(kBusyWait);
          continue;
        }
        taken.result = lock == ZdPlatform::LockResult::Busy ? Result::kBusy : Result::kFailed;
        return taken;
      }
    }
    // The holder before removes the file as it lets go: a lock on a file no longer under that name holds
    // nothing, and the next round takes the one there now.
    if (!ZdPlatform::IsSameFile(fd, path)) {
      ZdPlatform::CloseFile(fd);
      continue;
    }
    if (made == Made::kThere && !signature.empty() && !Signed(fd, signature)) {
      // Not a lock file of this signature (or one a moment from being signed): looked at again for a while,
      // then in the way, and left as it is.
      ZdPlatform::CloseFile(fd);
      if (++unsignedLooks >= kSignatureLooks) {
        taken.error = EEXIST;
        taken.result = Result::kInTheWay;
        return taken;
      }
      std::this_thread::sleep_for(kSignatureWait);
      continue;
    }
    taken.result = Result::kTaken;
    taken.fd = fd;
    taken.made = made == Made::kMade;
    return taken;
  }
}

void ZdLockFile::Drop(int fd, const std::string& path) noexcept {
  if (fd == -1) return;
  ::unlink(path.c_str());
  ZdPlatform::CloseFile(fd);
}

void ZdLeftovers::Remove(const std::string& folder, const std::vector<Name>& names, Held held) noexcept {
  // One folder, as the system found it when it was opened: every name is listed, checked and removed there.
  const int dir = ZdPlatform::OpenFile(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY, 0);
  if (dir == -1) return;
  const int listed = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
  DIR* entries = listed == -1 ? nullptr : ::fdopendir(listed);
  if (!entries) {
    if (listed != -1) ::close(listed);
    ZdPlatform::CloseFile(dir);
    return;
  }
  std::vector<std::string> found;
  try {
    while (const dirent* entry = ::readdir(entries))
      if (IsOneOf(entry->d_name, names)) found.push_back(entry->d_name);
  } catch (...) {
    // Out of memory: what was found is removed, the rest by the next writer.
  }
  ::closedir(entries);
  for (const std::string& name : found) RemoveLeftover(dir, name.c_str(), held);
  ZdPlatform::CloseFile(dir);
}

const std::string& ZdReplaceLock::Signature() {
  static const std::string& signature =
      *new std::string("Zd replace lock: held by a save of the file it is named after\n");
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
  // A lock file that cannot be made, or a person's file under its name, holds nothing.
  const ZdLockFile::Taken taken = ZdLockFile::Take(lockName_, ZdPlatform::ReplacementTarget(path ? path : ""),
                                                   ZdLockFile::Wait::kUntilFree, Signature());
  if (taken.result == ZdLockFile::Result::kTaken) fd_ = taken.fd;
}

ZdReplaceLock::~ZdReplaceLock() { ZdLockFile::Drop(fd_, lockName_); }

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
    // A file system that keeps no permission bits (see Sign) takes the new version all the same.
    if (ZdPlatform::LockRange(fd, true, 0, 0, true) != ZdPlatform::LockResult::Granted || ::fstat(fd, &made) != 0 ||
        (::fchmod(fd, mode) != 0 && errno != ENOSYS && errno != EPERM && errno != EOPNOTSUPP)) {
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
  // Only what a replacement of this very file is named: a hidden file of the folder that merely looks
  // alike (".budget.csv.~2024Q1", ".budget.csv.backup") belongs to someone else; one that a replacement
  // holds locked is being written.
  ZdLeftovers::Remove(FolderOf(real), {{NameOf(Prefix(real.c_str())), ZdLeftovers::Tail::kSixLettersOrDigits}},
                      ZdLeftovers::Held::kEachByItsOwnLock);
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
