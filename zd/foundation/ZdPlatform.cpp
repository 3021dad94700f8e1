#include "ZdPlatform.h"

#include <algorithm>
#include <atomic>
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

constinit uint32_t detail::forkGeneration = 0;

namespace {
// The descriptors OpenFile gave, each with a note of the fork generation it was opened in, plus one (0: none
// of OpenFile's), in the high half, and a digest of the file's device and inode in the low half. A higher
// descriptor than the table holds is taken for the process's own.
constexpr int kTrackedDescriptors = 1 << 16;
std::atomic<uint64_t> openedIn[kTrackedDescriptors];

// The digest of the file an open descriptor refers to (0 when it cannot be looked at).
uint32_t FileDigestOf(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return 0;
  uint64_t hash = 14695981039346656037ULL;
  for (uint64_t word : {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)}) {
    for (int i = 0; i < 8; ++i) {
      hash ^= (word >> (8 * i)) & 0xFF;
      hash *= 1099511628211ULL;
    }
  }
  return static_cast<uint32_t>(hash ^ (hash >> 32));
}
}  // namespace

uint32_t WatchForks() {
  // The child of a fork has one thread, the one that forked, when the handler runs.
  static const bool watching = ::pthread_atfork(nullptr, nullptr, [] { ++detail::forkGeneration; }) == 0;
  (void)watching;
  return detail::forkGeneration;
}

bool IsInherited(int fd) {
  const uint32_t generation = detail::forkGeneration;
  if (generation == 0 || fd < 0 || fd >= kTrackedDescriptors) return false;
  uint64_t note = openedIn[fd].load(std::memory_order_relaxed);
  const auto opened = static_cast<uint32_t>(note >> 32);
  if (opened == 0 || opened == generation + 1) return false;
  // A note left by a descriptor that was let go of without CloseFile (by a close elsewhere, or one the
  // parent made) tells nothing about the file the number now names: it is the parent's only while it still
  // names the file the note was made for.
  if (FileDigestOf(fd) == static_cast<uint32_t>(note)) return true;
  openedIn[fd].compare_exchange_strong(note, 0, std::memory_order_relaxed);
  return false;
}

int OpenFile(const char* path, int posixFlags, mode_t mode) {
  const uint32_t generation = WatchForks();
  int fd;
  do {
    fd = ::open(path, posixFlags | O_CLOEXEC, mode);
  } while (fd == -1 && errno == EINTR);
  if (fd >= 0 && fd < kTrackedDescriptors) {
    const int error = errno;
    openedIn[fd].store((static_cast<uint64_t>(generation + 1) << 32) | FileDigestOf(fd), std::memory_order_relaxed);
    errno = error;
  }
  return fd;
}

int CloseFile(int fd) {
  if (fd == -1) return 0;
  if (fd >= 0 && fd < kTrackedDescriptors) openedIn[fd].store(0, std::memory_order_relaxed);
  // Its locks go with it (the library never shares a locked descriptor's open file description).
  detail::ForgetLocks(fd);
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
  if (IsInherited(fd)) {
    errno = EBADF;
    return -1;
  }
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
  if (IsInherited(fd)) {
    errno = EBADF;
    return -1;
  }
  int rc;
  do {
    rc = ::ftruncate(fd, static_cast<off_t>(length));
  } while (rc == -1 && errno == EINTR);
  return rc;
}

int ReserveSpace(int fd, int64_t offset, int64_t length) {
  if (IsInherited(fd)) {
    errno = EBADF;
    return -1;
  }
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

// The temporaries of MakeTempBeside this process holds: name -> the descriptor that keeps its flock. Kept for
// the whole process (never destroyed: a file object closed at exit, after every static, may let go of one), and
// free in a child process whatever another thread of its parent was doing at the fork (the child holds what its
// parent held: the descriptors, and the flocks of their open files, are its too).
struct HeldTemporaries {
  static HeldTemporaries& OfThisProcess() {
    static HeldTemporaries* const held = new HeldTemporaries;
    return *held;
  }
  std::mutex mutex;
  std::map<std::string, int> byName;

private:
  HeldTemporaries() {
    ::pthread_atfork([] { OfThisProcess().mutex.lock(); }, [] { OfThisProcess().mutex.unlock(); },
                     [] { OfThisProcess().mutex.unlock(); });
  }
};
std::mutex& HeldTempsMutex() { return HeldTemporaries::OfThisProcess().mutex; }
std::map<std::string, int>& HeldTemps() { return HeldTemporaries::OfThisProcess().byName; }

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

std::string TempNamePrefix(const std::string& base) { return "." + base + ".~zd-"; }

bool IsTempNameOf(const std::string& entry, const std::string& base) {
  const std::string prefix = TempNamePrefix(base);
  if (entry.size() != prefix.size() + 6 || entry.compare(0, prefix.size(), prefix) != 0) return false;
  for (size_t i = prefix.size(); i < entry.size(); ++i) {
    const char c = entry[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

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
    pattern = folder + TempNamePrefix(base) + "XXXXXX";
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
  // A file system that keeps no permission bits (a FAT file system answers a change "Function not
  // implemented", or refuses it even to the owner) writes the temporary all the same.
  if (::fchmod(fd, mode) != 0 && errno != ENOSYS && errno != EPERM && errno != EOPNOTSUPP) {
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
  CloseFile(dir);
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
