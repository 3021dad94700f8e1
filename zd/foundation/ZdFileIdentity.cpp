#include "ZdFileIdentity.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <unordered_map>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "ZdException.h"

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
ZdFileStamp StampOfStatus(int folder, const char* path, int flags) {
  struct statx status {};
  ZdFileStamp stamp;
  if (::statx(folder, path, flags, STATX_BASIC_STATS | STATX_BTIME, &status) != 0) return stamp;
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

namespace {

// The data file's name as the system resolves it (ZdResolvedFileName), so that every name of a table finds
// one mark, as its journals are found. Names are resolved once in a while: a table's mark is looked for at
// every lock.
std::string ResolvedName(const std::string& name) {
  static std::mutex guard;
  static std::unordered_map<std::string, std::string> known;
  {
    const std::lock_guard<std::mutex> hold(guard);
    const auto found = known.find(name);
    if (found != known.end()) return found->second;
  }
  bool exists = false;
  const std::string resolved = ZdResolvedFileName(name.c_str(), &exists);
  // A file not there yet may be a link's target later: not kept.
  if (!exists) return resolved;
  const std::lock_guard<std::mutex> hold(guard);
  if (known.size() >= 256) known.clear();
  known.emplace(name, resolved);
  return resolved;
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
  return ResolvedName(dataPath ? dataPath : "") + ".zdc";
}

uint64_t ZdCommitMarkOf(const char* dataPath) {
  if (!dataPath || !*dataPath) return 0;
  const std::string name = ZdCommitMarkName(dataPath);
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

uint64_t ZdMoveCommitMark(const char* dataPath) {
  const std::string name = ZdCommitMarkName(dataPath);
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) ZdGenerateOSException("Could not write the commit mark \"%s\" -- ", false, "ZdIO", name.c_str());
  unsigned char bytes[kMarkLength];
  std::memcpy(bytes, kMarkHead, sizeof kMarkHead);
  const uint64_t word = RandomWord();
  for (size_t i = 0; i < 8; ++i) bytes[8 + i] = static_cast<unsigned char>(word >> (8 * i));
  ssize_t put;
  do {
    put = ::pwrite(fd, bytes, sizeof bytes, 0);
  } while (put < 0 && errno == EINTR);
  if (put != static_cast<ssize_t>(sizeof bytes)) {
    const int error = put < 0 ? errno : ENOSPC;
    ::close(fd);
    errno = error;
    ZdGenerateOSException("Could not write the commit mark \"%s\" -- ", false, "ZdIO", name.c_str());
  }
  ::close(fd);
  return ZdCommitMarkOf(dataPath);
}

ZdFileStamp ZdTableStampOf(const char* dataPath) {
  ZdFileStamp stamp = ZdStampOf(dataPath);
  if (stamp.IsKnown()) stamp.mark = ZdCommitMarkOf(dataPath);
  return stamp;
}
