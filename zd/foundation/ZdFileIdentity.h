// What tells one file from another of the same name (its identity), and whether a file changed since it was
// last looked at (its stamp): the one answer every kept file, journal, index and save of the library
// compares to "is this still the file I read?".
#pragma once

#include <cstdint>

// What tells one file from another of the same name: its device, its inode and its time of making
// (nanoseconds; 0 where the file system keeps none). A file renamed, or rewritten in place, keeps it; one
// written under another name and renamed over the name, removed and written anew, or copied, gets another
// (an inode freed and taken again is told apart by the time of making, where the file system keeps one).
// All 0: not known (the file could not be looked at).
struct ZdFileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t birth = 0;
  bool IsKnown() const { return device != 0 || inode != 0; }
  // Of the same file: the same device and inode, and the same time of making where both know one.
  bool IsSameFile(const ZdFileIdentity& other) const {
    return device == other.device && inode == other.inode && (birth == 0 || other.birth == 0 || birth == other.birth);
  }
};

// What tells whether a file changed since it was last looked at: its size, its change times and its
// identity. Equal stamps mean unchanged (within the file system's time resolution); a file that cannot be
// looked at has the size -1.
struct ZdFileStamp {
  int64_t size = -1;
  int64_t modified = 0;  // nanoseconds
  int64_t changed = 0;
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t birth = 0;
  bool operator==(const ZdFileStamp&) const = default;
  bool IsKnown() const { return size >= 0; }
  ZdFileIdentity Identity() const { return {device, inode, birth}; }
};
// The stamp of the file a name names now (links followed).
ZdFileStamp ZdStampOf(const char* fileName);
// The stamp of the file an open descriptor holds, whatever name it has now (-1: not known).
ZdFileStamp ZdStampOfOpenFile(int fd);
inline ZdFileIdentity ZdIdentityOf(const char* fileName) { return ZdStampOf(fileName).Identity(); }
