#include "ZdPlatform.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "ZdException.h"
#include "ZdFileIdentity.h"

namespace ZdPlatform {

namespace {

// Drops what fd holds from this process's list of held locks (below).
void ForgetLocks(int fd);

}  // namespace

int OpenFile(const char* path, int posixFlags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path, posixFlags | O_CLOEXEC, mode);
  } while (fd == -1 && errno == EINTR);
  return fd;
}

int CloseFile(int fd) {
  if (fd == -1) return 0;
  // Its locks go with it (the library never shares a locked descriptor's open file description).
  ForgetLocks(fd);
  // Linux releases the descriptor even when close reports EINTR, so it must not be retried.
  return ::close(fd);
}

int64_t ReadAt(int fd, void* buffer, size_t count, int64_t offset) {
  auto* bytes = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < count) {
    ssize_t n = ::pread(fd, bytes + done, count - done, static_cast<off_t>(offset + static_cast<int64_t>(done)));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(done);
}

int64_t WriteAt(int fd, const void* buffer, size_t count, int64_t offset) {
  const auto* bytes = static_cast<const char*>(buffer);
  size_t done = 0;
  while (done < count) {
    ssize_t n = ::pwrite(fd, bytes + done, count - done, static_cast<off_t>(offset + static_cast<int64_t>(done)));
    if (n < 0) {
      if (errno == EINTR) continue;
      return done == 0 ? -1 : static_cast<int64_t>(done);
    }
    if (n == 0) {
      errno = ENOSPC;
      return static_cast<int64_t>(done);
    }
    done += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(done);
}

int64_t SeekFile(int fd, int64_t offset, int whence) {
  return static_cast<int64_t>(::lseek(fd, static_cast<off_t>(offset), whence));
}

int TruncateFile(int fd, int64_t length) {
  int rc;
  do {
    rc = ::ftruncate(fd, static_cast<off_t>(length));
  } while (rc == -1 && errno == EINTR);
  return rc;
}

int ReserveSpace(int fd, int64_t offset, int64_t length) {
  // Only where setting a file's own length again is known to free what lies reserved past its end
  // (ext4); elsewhere a reserve could outlive the stream that made it.
  constexpr decltype(statfs::f_type) kExt4 = 0xEF53;
  struct statfs system {};
  if (::fstatfs(fd, &system) != 0) return -1;
  if (system.f_type != kExt4) {
    errno = EOPNOTSUPP;
    return -1;
  }
  int rc;
  do {
    rc = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset), static_cast<off_t>(length));
  } while (rc == -1 && errno == EINTR);
  return rc;
}

int SyncFile(int fd) {
  int rc;
  do {
    rc = ::fsync(fd);
  } while (rc == -1 && errno == EINTR);
  return rc;
}

int64_t FileSize(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool IsDirectory(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {

// Fills a lock description; false when the range cannot be expressed in off_t.
bool DescribeRange(struct flock& fl, short type, uint64_t offset, uint64_t length) {
  std::memset(&fl, 0, sizeof fl);
  if (offset > static_cast<uint64_t>(INT64_MAX)) return false;
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  // A range that reaches past the largest offset is the same as "to the end of the file".
  fl.l_len = length > static_cast<uint64_t>(INT64_MAX) - offset ? 0 : static_cast<off_t>(length);
  fl.l_pid = 0;  // required by the OFD commands
  return true;
}

// The byte ranges this process holds locked, each with the descriptor that holds it and the thread that took
// it. The system tells nothing of who holds a lock of an open file description, and waits for ever for a
// lock that the waiting thread itself holds through another descriptor (no deadlock is seen where the
// holder and the waiter are one thread); this list is what lets a wait see that it would never end. A
// descriptor's ranges are cut and replaced as the system does it for one open file description; a child
// process starts with none (what it inherits is held by its parent as much as by it).
struct HeldRange {
  int fd;
  uint64_t thread;  // the serial of the thread that took it or last used its file object (ThisThreadSerial)
  bool exclusive;
  uint64_t begin;
  uint64_t end;  // UINT64_MAX: to the end of the file, however far it grows
};

// Threads are told apart by a serial of their own, never by the system's thread id: an id is given again
// to a thread started after its first holder ended, which would make the later thread the holder of what
// the ended one left. A thread's serial is taken at its first lock and marked ended as the thread ends.
// The serial of the thread running is detail::threadSerial (read by the fork handler too, which may take no
// lock).
using detail::threadSerial;

class ThreadSerials {
public:
  static ThreadSerials& OfThisProcess() {
    // Never destroyed: threads end until the very end of the process.
    static ThreadSerials* const serials = new ThreadSerials;
    return *serials;
  }
  uint64_t Begin() {
    const std::lock_guard<std::mutex> guard(mutex_);
    live_.push_back(++last_);
    return last_;
  }
  void End(uint64_t serial) {
    const std::lock_guard<std::mutex> guard(mutex_);
    live_.erase(std::remove(live_.begin(), live_.end(), serial), live_.end());
  }
  bool IsLive(uint64_t serial) {
    const std::lock_guard<std::mutex> guard(mutex_);
    return std::find(live_.begin(), live_.end(), serial) != live_.end();
  }

private:
  ThreadSerials() {
    // A child process has one thread, the one that forked: every other serial ended for it.
    ::pthread_atfork([] { OfThisProcess().mutex_.lock(); }, [] { OfThisProcess().mutex_.unlock(); },
                     [] {
                       ThreadSerials& serials = OfThisProcess();
                       serials.live_.clear();
                       if (threadSerial != 0) serials.live_.push_back(threadSerial);
                       serials.mutex_.unlock();
                     });
  }
  std::mutex mutex_;
  std::vector<uint64_t> live_;
  uint64_t last_ = 0;
};

struct ThreadSerial {
  ThreadSerial() : serial(ThreadSerials::OfThisProcess().Begin()) { threadSerial = serial; }
  ~ThreadSerial() { ThreadSerials::OfThisProcess().End(serial); }
  uint64_t serial;
};


}  // namespace

constinit thread_local uint64_t detail::threadSerial = 0;

uint64_t detail::TakeThreadSerial() {
  thread_local const ThreadSerial self;
  return self.serial;
}

namespace {

class HeldRanges {
public:
  static HeldRanges& OfThisProcess() {
    // Never destroyed: locks are taken and released until the very end of the process.
    static HeldRanges* const held = new HeldRanges;
    return *held;
  }

  // A range granted to fd: what fd held of it before is replaced.
  void Add(int fd, bool exclusive, uint64_t begin, uint64_t end) {
    const uint64_t self = ThisThreadSerial();
    const std::lock_guard<std::mutex> guard(mutex_);
    Cut(fd, begin, end);
    ranges_.push_back({fd, self, exclusive, begin, end});
  }
  void Remove(int fd, uint64_t begin, uint64_t end) {
    const std::lock_guard<std::mutex> guard(mutex_);
    Cut(fd, begin, end);
  }
  void Forget(int fd) { Remove(fd, 0, UINT64_MAX); }
  // What fd holds is this thread's from now on (its file object is used by this thread).
  void Claim(int fd) {
    const uint64_t self = ThisThreadSerial();
    const std::lock_guard<std::mutex> guard(mutex_);
    for (HeldRange& range : ranges_)
      if (range.fd == fd) range.thread = self;
  }

  // Who holds, through a descriptor of the same file other than fd, a range that the request conflicts
  // with: this thread before a thread that ended, and that before any other.
  LockHolder HolderBeside(int fd, bool exclusive, uint64_t begin, uint64_t end) {
    struct stat wanted;
    if (::fstat(fd, &wanted) != 0) return LockHolder::None;
    const uint64_t self = ThisThreadSerial();
    LockHolder holder = LockHolder::None;
    const std::lock_guard<std::mutex> guard(mutex_);
    for (const HeldRange& range : ranges_) {
      if (range.fd == fd || (!exclusive && !range.exclusive) || range.end <= begin || range.begin >= end) continue;
      if (holder == LockHolder::EndedThread && range.thread != self) continue;
      struct stat held;
      if (::fstat(range.fd, &held) != 0 || held.st_dev != wanted.st_dev || held.st_ino != wanted.st_ino) continue;
      if (range.thread == self) return LockHolder::ThisThread;
      holder = ThreadSerials::OfThisProcess().IsLive(range.thread) ? std::max(holder, LockHolder::AnotherThread)
                                                                   : LockHolder::EndedThread;
    }
    return holder;
  }

private:
  HeldRanges() {
    ::pthread_atfork([] { OfThisProcess().mutex_.lock(); }, [] { OfThisProcess().mutex_.unlock(); },
                     [] {
                       HeldRanges& held = OfThisProcess();
                       held.ranges_.clear();
                       held.mutex_.unlock();
                     });
  }

  // Removes [begin, end) from what fd holds (the caller holds the mutex). The list keeps its room, so that
  // taking and releasing locks allocates nothing once the process holds as many ranges as it will.
  void Cut(int fd, uint64_t begin, uint64_t end) {
    for (size_t i = 0; i < ranges_.size();) {
      HeldRange& range = ranges_[i];
      if (range.fd != fd || range.end <= begin || range.begin >= end) {
        ++i;
      } else if (range.begin < begin && range.end > end) {
        HeldRange after = range;
        after.begin = end;
        range.end = begin;
        ranges_.push_back(after);
        ++i;
      } else if (range.begin < begin) {
        range.end = begin;
        ++i;
      } else if (range.end > end) {
        range.begin = end;
        ++i;
      } else {
        range = ranges_.back();
        ranges_.pop_back();
      }
    }
  }

  std::mutex mutex_;
  std::vector<HeldRange> ranges_;
};

void ForgetLocks(int fd) { HeldRanges::OfThisProcess().Forget(fd); }

// The end of a range as the system takes it: a length of 0, or one past the largest offset, reaches to the
// end of the file.
uint64_t RangeEnd(uint64_t offset, uint64_t length) {
  return length == 0 || length > static_cast<uint64_t>(INT64_MAX) - offset ? UINT64_MAX : offset + length;
}

// The name of the file fd has open, as the system knows it now.
std::string NameOf(int fd) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::string name(PATH_MAX, '\0');
  const ssize_t length = ::readlink(link.c_str(), name.data(), name.size());
  if (length <= 0) return link;
  name.resize(static_cast<size_t>(length));
  return name;
}

}  // namespace

LockResult LockRange(int fd, bool exclusive, uint64_t offset, uint64_t length, bool wait) {
  struct flock fl;
  if (!DescribeRange(fl, exclusive ? F_WRLCK : F_RDLCK, offset, length)) {
    errno = EINVAL;
    return LockResult::Failed;
  }
  const uint64_t end = RangeEnd(offset, length);
  // Asked at once first: only a lock that cannot be had at once is looked up among this process's holds.
  bool waiting = false;
  for (;;) {
    if (::fcntl(fd, waiting ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) {
      HeldRanges::OfThisProcess().Add(fd, exclusive, offset, end);
      return LockResult::Granted;
    }
    if (errno == EINTR) continue;
    if (waiting || (errno != EAGAIN && errno != EACCES)) return LockResult::Failed;
    if (!wait) return LockResult::Busy;
    // Another thread or process lets go in time; this thread, waiting here, never would, nor would a thread
    // that ended holding it (only a thread that uses its file object again can let it go).
    const LockHolder holder = HeldRanges::OfThisProcess().HolderBeside(fd, exclusive, offset, end);
    if (holder == LockHolder::ThisThread || holder == LockHolder::EndedThread) {
      const std::string name = NameOf(fd);
      ZdGenerateFileException("Cannot lock \"%s\": another open of it in this program holds it, %s, so waiting for "
                              "it would never end",
                              "ZdIOLock", name.c_str(), name.c_str(),
                              holder == LockHolder::ThisThread
                                  ? "in this same thread"
                                  : "taken in a thread that has ended and used by no thread since");
    }
    waiting = true;
  }
}

void ClaimLocks(int fd) { HeldRanges::OfThisProcess().Claim(fd); }

LockHolder HolderInThisProcess(int fd, bool exclusive, uint64_t offset, uint64_t length) {
  return HeldRanges::OfThisProcess().HolderBeside(fd, exclusive, offset, RangeEnd(offset, length));
}

int UnlockRange(int fd, uint64_t offset, uint64_t length) {
  struct flock fl;
  if (!DescribeRange(fl, F_UNLCK, offset, length)) {
    errno = EINVAL;
    return -1;
  }
  int rc;
  do {
    rc = ::fcntl(fd, F_OFD_SETLK, &fl);
  } while (rc == -1 && errno == EINTR);
  if (rc == 0) HeldRanges::OfThisProcess().Remove(fd, offset, RangeEnd(offset, length));
  return rc;
}

namespace {

// glibc offers the GNU strerror_r (returns the text) or the XSI one (fills the buffer, returns a code),
// depending on feature macros; these overloads accept whichever is declared.
[[maybe_unused]] const char* PickErrorText(const char* result, const char*) { return result; }
[[maybe_unused]] const char* PickErrorText(int result, const char* buffer) { return result == 0 ? buffer : nullptr; }

}  // namespace

std::string ErrorText(int errorCode) {
  char buffer[512];
  buffer[0] = '\0';
  const char* text = PickErrorText(::strerror_r(errorCode, buffer, sizeof buffer), buffer);
  if (text == nullptr || *text == '\0') return "Unknown error " + std::to_string(errorCode);
  return text;
}

std::string TempFolder() {
  const char* dir = std::getenv("TMPDIR");
  std::string folder = dir != nullptr && *dir != '\0' ? dir : "/tmp";
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

int MakeTempFile(const std::string& folder, const std::string& prefix, std::string& path) {
  std::string pattern = folder;
  if (pattern.empty() || pattern.back() != '/') pattern += '/';
  pattern += prefix;
  pattern += "XXXXXX";
  int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd == -1) return -1;
  ::close(fd);
  path = pattern;
  return 0;
}

mode_t NewFileMode() {
  mode_t mask = 022;
  // /proc reports the umask without changing it (umask() can only be read by setting it).
  if (FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr) {
      unsigned value;
      if (std::sscanf(line, "Umask: %o", &value) == 1) {
        mask = static_cast<mode_t>(value);
        break;
      }
    }
    std::fclose(status);
  }
  return static_cast<mode_t>(0666 & ~mask);
}

std::string ReplacementTarget(const std::string& target) {
  // Links followed from one name before the name counts as a loop, as the system counts them.
  constexpr int kMostLinks = 40;
  std::string file = target;
  std::string to(PATH_MAX, '\0');
  for (int links = 0; links < kMostLinks; ++links) {
    const ssize_t length = ::readlink(file.c_str(), to.data(), to.size());
    // Not a link (or not there): this is the file the replacement writes.
    if (length <= 0 || static_cast<size_t>(length) >= to.size()) return file;
    const std::string next(to.data(), static_cast<size_t>(length));
    // A relative link leads from its own folder.
    const size_t slash = file.rfind('/');
    file = next.front() == '/' || slash == std::string::npos ? next : file.substr(0, slash + 1) + next;
  }
  return target;
}

namespace {

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

namespace {

// The temporaries of MakeTempBeside this process holds: name -> the descriptor that keeps its flock.
std::mutex& HeldTempsMutex() {
  static std::mutex mutex;
  return mutex;
}
std::map<std::string, int>& HeldTemps() {
  static std::map<std::string, int> held;
  return held;
}

// Whether entry is a name MakeTempBeside makes for a target named base: "." base "." and six letters or digits.
bool IsTempNameOf(const std::string& entry, const std::string& base) {
  const size_t length = base.size() + 2;
  if (entry.size() != length + 6 || entry[0] != '.' || entry.compare(1, base.size(), base) != 0 ||
      entry[length - 1] != '.')
    return false;
  for (size_t i = length; i < entry.size(); ++i) {
    const char c = entry[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// Removes the temporaries of target's name in folder that no process holds: a writer stopped before it
// renamed or removed its temporary left it. Failures leave the file where it is.
void RemoveStoppedTemps(const std::string& folder, const std::string& base) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return;
  std::vector<std::string> found;
  while (const dirent* entry = ::readdir(dir))
    if (IsTempNameOf(entry->d_name, base)) found.push_back(folder + entry->d_name);
  ::closedir(dir);
  for (const std::string& path : found) {
    {
      std::lock_guard<std::mutex> guard(HeldTempsMutex());
      if (HeldTemps().count(path)) continue;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd == -1) continue;
    struct stat held {}, named {};
    // No holder: the lock is granted at once. The name must still be the file locked (not one made anew).
    if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::lstat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino)
      ::unlink(path.c_str());
    ::close(fd);
  }
}

}  // namespace

void LetGoOfTemp(const std::string& tempPath) {
  std::lock_guard<std::mutex> guard(HeldTempsMutex());
  const auto it = HeldTemps().find(tempPath);
  if (it == HeldTemps().end()) return;
  ::close(it->second);
  HeldTemps().erase(it);
}

int MakeTempBeside(const std::string& target, std::string& tempPath) {
  size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  RemoveStoppedTemps(folder, base);
  std::string pattern;
  int fd = -1;
  // The new temporary is held before anything is written to it. A writer removing stopped temporaries might
  // have taken it in the moment between its making and its lock: then it is made again.
  for (int attempt = 0; fd == -1; ++attempt) {
    pattern = folder + "." + base + ".XXXXXX";
    fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd == -1) return -1;
    struct stat made {}, named {};
    if (::flock(fd, LOCK_EX) != 0 || ::fstat(fd, &made) != 0) {
      const int saved = errno;
      ::close(fd);
      ::unlink(pattern.c_str());
      errno = saved;
      return -1;
    }
    if (::lstat(pattern.c_str(), &named) != 0 || named.st_dev != made.st_dev || named.st_ino != made.st_ino) {
      ::close(fd);
      fd = -1;
      if (attempt >= 16) {
        errno = EEXIST;
        return -1;
      }
    }
  }
  struct stat st;
  mode_t mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : NewFileMode();
  if (::fchmod(fd, mode) != 0) {
    int saved = errno;
    ::close(fd);
    ::unlink(pattern.c_str());
    errno = saved;
    return -1;
  }
  // A descriptor of its own keeps the lock while the caller closes and reopens the file.
  const int keeper = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (keeper == -1) {
    const int saved = errno;
    ::close(fd);
    ::unlink(pattern.c_str());
    errno = saved;
    return -1;
  }
  {
    std::lock_guard<std::mutex> guard(HeldTempsMutex());
    HeldTemps()[pattern] = keeper;
  }
  tempPath = pattern;
  return fd;
}

int SyncFolderOf(const std::string& path) {
  const int dir = OpenFile(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY, 0);
  if (dir == -1) return -1;
  const int rc = SyncFile(dir);
  const int error = errno;
  ::close(dir);
  errno = error;
  return rc;
}

int ReplaceWith(const std::string& tempPath, const std::string& target) {
  if (::rename(tempPath.c_str(), target.c_str()) != 0) return -1;
  LetGoOfTemp(tempPath);
  // The rename is durable only once the folder itself is on disk; a folder that cannot be synced (some
  // network file systems) does not undo a rename that already happened.
  SyncFolderOf(target);
  return 0;
}

int RenameFile(const std::string& from, const std::string& to) { return ::rename(from.c_str(), to.c_str()); }

int RemoveFile(const std::string& path) {
  const int rc = ::unlink(path.c_str());
  const int error = errno;
  LetGoOfTemp(path);
  errno = error;
  return rc;
}

bool IsSameFile(int fd, const std::string& path) {
  const ZdFileIdentity open = ZdStampOfOpenFile(fd).Identity();
  return open.IsKnown() && open.IsSameFile(ZdIdentityOf(path.c_str()));
}

int64_t PageSize() {
  const long size = ::sysconf(_SC_PAGESIZE);
  return size > 0 ? static_cast<int64_t>(size) : 4096;
}

void* MapFileShared(int fd, size_t length, bool writable) {
  // No reservation of swap: the pages belong to the file.
  void* address = ::mmap(nullptr, length, writable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED | MAP_NORESERVE,
                         fd, 0);
  if (address == MAP_FAILED) return nullptr;
  // Pages and leaves are reached at random: reading around a fault only fills the cache with neighbours
  // nobody asked for (and, past the end of a growing file, with holes).
  ::madvise(address, length, MADV_RANDOM);
  return address;
}

void* RemapFileShared(void* address, size_t oldLength, size_t newLength) {
  void* moved = ::mremap(address, oldLength, newLength, MREMAP_MAYMOVE);
  if (moved == MAP_FAILED) return nullptr;
  ::madvise(moved, newLength, MADV_RANDOM);
  return moved;
}

int UnmapMemory(void* address, size_t length) { return ::munmap(address, length); }

void PrefaultForWriting(void* address, size_t length) {
#ifdef MADV_POPULATE_WRITE
  const auto page = static_cast<uintptr_t>(PageSize());
  const auto start = reinterpret_cast<uintptr_t>(address);
  const uintptr_t aligned = start - start % page;
  ::madvise(reinterpret_cast<void*>(aligned), length + (start - aligned), MADV_POPULATE_WRITE);
#else
  (void)address;
  (void)length;
#endif
}

int AppendZeros(int fd, int64_t offset, int64_t count) {
  static const char kZeros[65536] = {};
  while (count > 0) {
    const size_t chunk = count < static_cast<int64_t>(sizeof kZeros) ? static_cast<size_t>(count) : sizeof kZeros;
    const int64_t written = WriteAt(fd, kZeros, chunk, offset);
    if (written != static_cast<int64_t>(chunk)) return -1;
    offset += written;
    count -= written;
  }
  return 0;
}

int SyncMappedRange(void* address, size_t length) {
  if (length == 0) return 0;
  const auto page = static_cast<uintptr_t>(PageSize());
  const auto start = reinterpret_cast<uintptr_t>(address);
  const uintptr_t aligned = start - start % page;
  int rc;
  do {
    rc = ::msync(reinterpret_cast<void*>(aligned), length + (start - aligned), MS_SYNC);
  } while (rc == -1 && errno == EINTR);
  return rc;
}

}  // namespace ZdPlatform
