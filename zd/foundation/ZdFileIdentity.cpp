#include "ZdFileIdentity.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "ZdException.h"
#include "ZdPlatform.h"

namespace {

std::atomic<int64_t> fileTimeGrain{0};

int64_t Coarse(int64_t nanoseconds, int64_t grain) {
  if (grain <= 0) return nanoseconds;
  int64_t cut = nanoseconds - nanoseconds % grain;
  if (nanoseconds < 0 && cut != nanoseconds) cut -= grain;
  return cut;
}

// One reading of what the system tells of a file, for names and descriptors alike, so that identities
// taken either way compare.
ZdFileStamp StampOfStatus(int folder, const char* path, int flags, bool* isLink = nullptr) {
  struct statx status {};
  ZdFileStamp stamp;
  if (isLink) *isLink = false;
  if (::statx(folder, path, flags, STATX_BASIC_STATS | STATX_BTIME, &status) != 0) return stamp;
  if (isLink && S_ISLNK(status.stx_mode)) {
    *isLink = true;
    return stamp;
  }
  const auto nanoseconds = [](const statx_timestamp& t) {
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
  };
  const int64_t grain = fileTimeGrain.load(std::memory_order_relaxed);
  stamp.size = static_cast<int64_t>(status.stx_size);
  stamp.modified = Coarse(nanoseconds(status.stx_mtime), grain);
  stamp.changed = Coarse(nanoseconds(status.stx_ctime), grain);
  stamp.device = makedev(status.stx_dev_major, status.stx_dev_minor);
  stamp.inode = static_cast<uint64_t>(status.stx_ino);
  if ((status.stx_mask & STATX_BTIME) && grain <= 0) stamp.birth = nanoseconds(status.stx_btime);
  return stamp;
}

}  // namespace

ZdFileStamp ZdStampOf(const char* fileName) {
  if (!fileName || !*fileName) return {};
  return StampOfStatus(AT_FDCWD, fileName, 0);
}

ZdFileStamp ZdStampOfOpenFile(int fd) {
  if (fd < 0) return {};
  return StampOfStatus(fd, "", AT_EMPTY_PATH);
}

void ZdSetFileTimeGrain(int64_t grainNanoseconds) {
  fileTimeGrain.store(grainNanoseconds > 0 ? grainNanoseconds : 0, std::memory_order_relaxed);
}

int64_t ZdGetFileTimeGrain() { return fileTimeGrain.load(std::memory_order_relaxed); }

// ------------------------------------------------------------------------------------- commit marks

namespace {

// The mark's file: "ZdMark01", then the 64-bit random word (little-endian).
constexpr char kMarkHead[8] = {'Z', 'd', 'M', 'a', 'r', 'k', '0', '1'};
constexpr size_t kMarkLength = 16;
// A mark's file is read this far: a longer one (damaged) still gives a mark of its bytes.
constexpr size_t kMarkReadLimit = 64;

uint64_t RandomWord() {
  uint64_t word = 0;
  if (::getrandom(&word, sizeof word, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof word)) return word;
  // No random source yet (early in a boot): the clock and the process mixed.
  timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  word = static_cast<uint64_t>(now.tv_sec) * 1000000007ULL ^ static_cast<uint64_t>(now.tv_nsec) ^
         (static_cast<uint64_t>(::getpid()) << 40);
  word ^= word >> 33;
  word *= 0xff51afd7ed558ccdULL;
  word ^= word >> 33;
  return word;
}

}  // namespace

std::string ZdResolvedFileName(const char* name, bool* exists) {
  if (exists) *exists = false;
  if (char* real = ::realpath(name, nullptr)) {
    std::string resolved = real;
    std::free(real);
    if (exists) *exists = true;
    return resolved;
  }
  // No file of the name (yet): the name in its folder as the system resolves the folder.
  const std::string given(name);
  const size_t slash = given.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : given.substr(0, slash);
  char* realFolder = ::realpath(folder.c_str(), nullptr);
  if (!realFolder) return given;
  std::string resolved = realFolder;
  std::free(realFolder);
  if (resolved != "/") resolved += '/';
  return resolved + (slash == std::string::npos ? given : given.substr(slash + 1));
}

std::string ZdCommitMarkName(const char* dataPath) {
  // Resolved at every look, never kept: a link on the way may point elsewhere by the next look, and the mark
  // is the table's the name names now.
  return ZdResolvedFileName(dataPath ? dataPath : "") + ".zdc";
}

namespace {

// The mark the file of the name holds (see ZdCommitMarkOf).
uint64_t MarkInFile(const std::string& name) {
  // Most tables have none (their file system moves the times at every commit): a look at the name asks the
  // system less than an open that finds nothing.
  struct statx there {};
  if (::statx(AT_FDCWD, name.c_str(), 0, 0, &there) != 0 && (errno == ENOENT || errno == ENOTDIR)) return 0;
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? 0 : 1;
  unsigned char bytes[kMarkReadLimit];
  ssize_t got;
  do {
    got = ::pread(fd, bytes, sizeof bytes, 0);
  } while (got < 0 && errno == EINTR);
  ::close(fd);
  if (got < 0) return 1;
  // Whatever the file holds gives a mark of its own (never 0, which means none).
  uint64_t hash = 14695981039346656037ULL;
  for (ssize_t i = 0; i < got; ++i) {
    hash ^= bytes[i];
    hash *= 1099511628211ULL;
  }
  hash ^= static_cast<uint64_t>(got);
  hash *= 1099511628211ULL;
  return hash | 2;
}

}  // namespace

uint64_t ZdCommitMarkOf(const char* dataPath) {
  if (!dataPath || !*dataPath) return 0;
  // As ZdTableStampOf finds it: one look at the name, resolved only where its last part is a link.
  struct statx there {};
  if (::statx(AT_FDCWD, dataPath, AT_SYMLINK_NOFOLLOW, STATX_TYPE, &there) == 0 && (there.stx_mask & STATX_TYPE) &&
      !S_ISLNK(there.stx_mode))
    return MarkInFile(std::string(dataPath) + ".zdc");
  return MarkInFile(ZdCommitMarkName(dataPath));
}

namespace {

// Writes a new mark to the open file fd; false (errno set) when it cannot.
bool WriteMark(int fd) {
  unsigned char bytes[kMarkLength];
  std::memcpy(bytes, kMarkHead, sizeof kMarkHead);
  const uint64_t word = RandomWord();
  for (size_t i = 0; i < 8; ++i) bytes[8 + i] = static_cast<unsigned char>(word >> (8 * i));
  ssize_t put;
  do {
    put = ::pwrite(fd, bytes, sizeof bytes, 0);
  } while (put < 0 && errno == EINTR);
  if (put == static_cast<ssize_t>(sizeof bytes)) return true;
  if (put >= 0) errno = ENOSPC;
  return false;
}

// The permission bits of the data file (read and write only), for its mark; -1 when it cannot be looked at.
int MarkModeOf(const char* dataPath) {
  struct stat data {};
  if (::stat(dataPath, &data) != 0) return -1;
  return static_cast<int>(data.st_mode & 0666);
}

// A mark this account may not write (made by another account with its own permissions): a new one, made beside
// it with the data file's permissions, takes its name (the folder is the table's, which every writer of it may
// write). False (errno set) when it cannot.
bool ReplaceMark(const std::string& name, int mode) {
  std::string temporary;
  const int fd = ZdPlatform::MakeTempBeside(name, temporary);
  if (fd < 0) return false;
  bool done = (mode < 0 || ::fchmod(fd, static_cast<mode_t>(mode)) == 0) && WriteMark(fd);
  int error = errno;
  ::close(fd);
  if (done && ::rename(temporary.c_str(), name.c_str()) != 0) {
    done = false;
    error = errno;
  }
  if (!done) ::unlink(temporary.c_str());
  ZdPlatform::LetGoOfTemp(temporary);
  errno = error;
  return done;
}

}  // namespace

uint64_t ZdMoveCommitMark(const char* dataPath) {
  const std::string name = ZdCommitMarkName(dataPath);
  const int mode = MarkModeOf(dataPath);
  // Made with the data file's permissions, so that every account that may write the table may move its mark.
  int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode >= 0 ? static_cast<mode_t>(mode) : 0666);
  if (fd >= 0) {
    if (mode >= 0) (void)::fchmod(fd, static_cast<mode_t>(mode));
  } else if (errno == EEXIST) {
    fd = ::open(name.c_str(), O_WRONLY | O_CLOEXEC);
  }
  bool written;
  if (fd < 0 && (errno == EACCES || errno == EPERM)) {
    written = ReplaceMark(name, mode);
  } else {
    written = fd >= 0 && WriteMark(fd);
    const int error = errno;
    if (fd >= 0) ::close(fd);
    errno = error;
  }
  if (!written)
    ZdGenerateOSException("Could not write the commit mark \"%s\" -- ", false, "ZdIO", name.c_str());
  return ZdCommitMarkOf(dataPath);
}

ZdFileStamp ZdTableStampOf(const char* dataPath) {
  if (!dataPath || !*dataPath) return {};
  // A table's stamp is taken at every lock. Where the name's last part is the data file itself (no link),
  // the name with ".zdc" added is the mark's file as the resolved name gives it (ZdCommitMarkName): the
  // system finds both through the same folders, as they are now, whatever link on the way points elsewhere
  // by now or folder moved. So the one look at the name, its last part not followed, serves both, and the name
  // is resolved (a question to the system for every folder on its way) only where that last part is a link.
  bool isLink = false;
  ZdFileStamp stamp = StampOfStatus(AT_FDCWD, dataPath, AT_SYMLINK_NOFOLLOW, &isLink);
  if (stamp.IsKnown()) {
    stamp.mark = MarkInFile(std::string(dataPath) + ".zdc");
    return stamp;
  }
  if (!isLink) return stamp;
  stamp = ZdStampOf(dataPath);
  if (stamp.IsKnown()) stamp.mark = MarkInFile(ZdCommitMarkName(dataPath));
  return stamp;
}
