// What tells one file from another of the same name (its identity), and whether a file changed since it was
// last looked at (its stamp): the one answer every kept file, journal, index and save of the library
// compares to "is this still the file I read?".
#pragma once

#include <cstdint>
#include <string>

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
// identity, and, for a table's data file looked at under the table's lock, the table's commit mark (see
// below; 0 where it was not looked at, or there is none). A file that cannot be looked at has the size -1.
// Times tell a change only where they differ: a file system keeps them to the second or to a clock tick, so
// two commits of one size within one tick leave equal times; the commit mark tells those apart.
struct ZdFileStamp {
  int64_t size = -1;
  int64_t modified = 0;  // nanoseconds
  int64_t changed = 0;
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t birth = 0;
  uint64_t mark = 0;
  bool operator==(const ZdFileStamp&) const = default;
  bool IsKnown() const { return size >= 0; }
  ZdFileIdentity Identity() const { return {device, inode, birth}; }
};
// The stamp of the file a name names now (links followed), without the commit mark.
ZdFileStamp ZdStampOf(const char* fileName);
// The stamp of the file an open descriptor holds, whatever name it has now (-1: not known).
ZdFileStamp ZdStampOfOpenFile(int fd);
inline ZdFileIdentity ZdIdentityOf(const char* fileName) { return ZdStampOf(fileName).Identity(); }

// ------------------------------------------------------------------------------------- commit marks
//
// What tells a table's commit from the one before it, whatever the file system's clock: the stamp of its data
// file (which differs when the size or a time differs) and the table's commit mark, a random 64-bit word in a
// small file beside the data file (the data file's name followed by ".zdc"). A writer, under the table's write
// lock, moves the mark (writes a new random word) at every commit whose data file the stamp would not tell
// apart from the one the writer's lock found: its times not later than they were (within one tick of the
// file system's clock, or a clock set back). Every other commit leaves a later time. So a look that finds the
// stamp and the mark as an earlier look found them has found the same commit. The file is made by the first
// commit that needs it and stays with the table (it holds no change: the table's copy, rename and delete take
// it as they take the journals); where there is none, the mark is 0.

// A file's name as the system resolves it: links followed, the folder made absolute; for a name that names
// no file (yet), the name in its folder so resolved (exists, when given, tells which). Every name of a table
// finds its journals and its commit mark under this one.
std::string ZdResolvedFileName(const char* name, bool* exists = nullptr);
// The commit mark's file of the data file dataPath.
std::string ZdCommitMarkName(const char* dataPath);
// The table's commit mark as its file holds it now (0 where there is none; any bytes it holds give a mark of
// their own, so a file damaged or written halfway still differs from the one before).
uint64_t ZdCommitMarkOf(const char* dataPath);
// Moves the mark: writes a new random word to the file (made when missing), under the writer's lock.
// Returns the new mark; a failure to write it raises.
uint64_t ZdMoveCommitMark(const char* dataPath);
// The stamp of a table's data file with its commit mark.
ZdFileStamp ZdTableStampOf(const char* dataPath);
// Whether the times of after are later than those of before, so that a look tells the two apart by them.
inline bool ZdTimesAreLater(const ZdFileStamp& before, const ZdFileStamp& after) {
  return after.modified > before.modified || after.changed > before.changed;
}

// For tests: makes every stamp and identity the library takes keep times as a file system that keeps them
// coarsely would (cut to a multiple of grain nanoseconds: 1000000000 for whole seconds, 4000000 or 10000000
// for a clock tick) and no time of making. 0 (the default) takes them as the system gives them.
void ZdSetFileTimeGrain(int64_t grainNanoseconds);
int64_t ZdGetFileTimeGrain();
