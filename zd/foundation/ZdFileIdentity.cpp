#include "ZdFileIdentity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

// One reading of what the system tells of a file, for names and descriptors alike, so that identities
// taken either way compare.
ZdFileStamp StampOfStatus(int folder, const char* path, int flags) {
  struct statx status {};
  ZdFileStamp stamp;
  if (::statx(folder, path, flags, STATX_BASIC_STATS | STATX_BTIME, &status) != 0) return stamp;
  const auto nanoseconds = [](const statx_timestamp& t) {
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
  };
  stamp.size = static_cast<int64_t>(status.stx_size);
  stamp.modified = nanoseconds(status.stx_mtime);
  stamp.changed = nanoseconds(status.stx_ctime);
  stamp.device = makedev(status.stx_dev_major, status.stx_dev_minor);
  stamp.inode = static_cast<uint64_t>(status.stx_ino);
  if (status.stx_mask & STATX_BTIME) stamp.birth = nanoseconds(status.stx_btime);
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
