// The thin POSIX layer under the library's file streams: descriptors, positioned reads and writes,
// open-file-description byte-range locks, temporary files and the safe replacement of a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>

// Every function reports failure POSIX-style (-1 or an error code, with errno set) and never throws (but for a
// wait LockRange tells, below): the stream classes above turn failures into the library's exceptions.
namespace ZdPlatform {

// open() with close-on-exec; returns the descriptor or -1.
int OpenFile(const char* path, int posixFlags, mode_t mode);
// close(); returns 0 or -1. A descriptor of -1 is ignored. Locked descriptors are closed here, never by close().
int CloseFile(int fd);

// Reads up to count bytes at an absolute offset, retrying after interruptions and short reads until
// count bytes or the end of the file. Returns the bytes read, or -1 on an error.
int64_t ReadAt(int fd, void* buffer, size_t count, int64_t offset);
// Writes count bytes at an absolute offset. Returns the bytes written: count on success, fewer
// (errno set) when the system stopped part way, -1 when nothing could be written.
int64_t WriteAt(int fd, const void* buffer, size_t count, int64_t offset);

// lseek(); returns the new offset or -1.
int64_t SeekFile(int fd, int64_t offset, int whence);
// Sets the file's length; 0 or -1.
int TruncateFile(int fd, int64_t length);
// Forces the file's data to the disk; 0 or -1.
int SyncFile(int fd);
// Reserves disk space for bytes [offset, offset + length) without changing the file's length
// (fallocate with FALLOC_FL_KEEP_SIZE); 0 or -1 (errno EOPNOTSUPP where the file system cannot, or where
// setting the file's length again is not known to free such a reserve: every file system but ext4).
int ReserveSpace(int fd, int64_t offset, int64_t length);
// The file's size, or -1.
int64_t FileSize(int fd);
// Whether the descriptor refers to a directory.
bool IsDirectory(int fd);

// Byte-range locks on open file descriptions (F_OFD_SETLK): they belong to the descriptor that took them, and two
// descriptors exclude each other as two processes do. A length of 0 covers the range from the offset to the end
// of the file, however far it grows.
//
// Waits. A lock that cannot be had at once is asked for again and again (a thousand times a second at first,
// then a hundred) until it is granted, and the wait ends or is told (a ZdException naming the file, the
// holder and why):
// - at once, when the holder is another descriptor of this process (a file object of this program) that this
//   thread used last (opened, locked, read or wrote through): this thread, waiting, would never let it go;
// - as soon as every thread that used the holding descriptor has ended: none of them is left to let it go;
// - when the wait closes a cycle: threads of this process each waiting for what another holds, or (for a table's
//   records or writer's byte) another process that holds what this one waits for, through a descriptor whose
//   threads wait, where the very thread whose wait keeps it held waits for what this thread holds (or a thread
//   whose wait leads to this one), which is seen through marks each waiting thread takes while it waits: a hold
//   is marked only while every thread that acts for its descriptor waits, and as kept by those threads, so a
//   holder free to act is never taken for a waiting one, nor one thread's hold for another's (one member of the
//   cycle is told, the others then go on; the marks of an earlier version, by process, tell no cycle);
// - after GetLockWaitLimit() seconds (300 unless set), whoever the holder: a holder that lets go in time lets
//   go sooner than that, and any other wait (a longer cycle, a holder of another account, a thread that never
//   uses a file object handed to it) ends there, naming the holder as far as the system tells it, and whether
//   it waits itself (the waits form a chain).
// A hold belongs to the descriptor (its file object), not to a thread: it goes with the object to whichever
// thread uses it next (ClaimLocks). A child process starts holding nothing of its own.
enum class LockResult { Granted, Busy, Failed };
// Takes a shared or exclusive lock; with wait, waits until it is granted, or raises as above. Busy only without
// wait.
LockResult LockRange(int fd, bool exclusive, uint64_t offset, uint64_t length, bool wait);
// Releases the range; 0 or -1.
int UnlockRange(int fd, uint64_t offset, uint64_t length);
// Who in this process holds, through a descriptor of fd's file other than fd, a range that such a lock would
// conflict with: no one (another process may), a descriptor this thread used last, one that every thread that
// used it has left (ended), or one another thread may still let go of.
enum class LockHolder { None, AnotherThread, EndedThread, ThisThread };
LockHolder HolderInThisProcess(int fd, bool exclusive, uint64_t offset, uint64_t length);
// fd's file object is used by this thread now: what it holds is for this thread to let go of.
void ClaimLocks(int fd);
// The longest a wait for a lock lasts, in seconds (GetLockWaitLimit); 0 or less restores the default.
constexpr int32_t kDefaultLockWaitLimit = 300;
void SetLockWaitLimit(int32_t seconds);
int32_t GetLockWaitLimit();
// The lock layout of a table's data file: its records' range (bytes 0 up to kTableRecordsLength) and its
// writer's byte. A wait for either is marked for other processes to see (above).
constexpr uint64_t kTableRecordsLength = uint64_t{1} << 62;
constexpr uint64_t kTableWriterByte = kTableRecordsLength;
namespace detail {
// The serial of the thread running, 0 until it took one (TakeThreadSerial). Constant-initialised, so that
// reading it is a plain load of thread storage: ClaimLocksFor asks it at every read and write of a stream.
extern constinit thread_local uint64_t threadSerial;
// Gives the thread running its serial; once for each thread.
uint64_t TakeThreadSerial();
// Drops what fd holds, and what is known of its users, from this process's book (fd is being closed).
void ForgetLocks(int fd);
}  // namespace detail
// The serial of the thread running: never given to another thread of the process, unlike a thread id.
inline uint64_t ThisThreadSerial() {
  const uint64_t serial = detail::threadSerial;
  return serial != 0 ? serial : detail::TakeThreadSerial();
}
// ClaimLocks as a file object is used: asked of the book only when the thread using fd's object changed
// (user: the serial of the thread that used it last, kept by the object).
inline void ClaimLocksFor(int fd, uint64_t& user) {
  const uint64_t self = ThisThreadSerial();
  if (user == self) return;
  user = self;
  ClaimLocks(fd);
}

// Forked children. A descriptor that a process had when it was forked is its parent's in the child: the open
// file description, the locks held through it and what a transaction of the parent wrote through it are shared
// by both. Through such a descriptor (inherited) a child takes no lock (LockRange raises, naming the file), lets
// go of none (UnlockRange does nothing and succeeds) and writes nothing (WriteAt, TruncateFile and ReserveSpace
// fail with EBADF); CloseFile closes the child's copy alone, which lets go of nothing its parent holds. Only
// OpenFile's descriptors are told, so the library opens and closes its descriptors through OpenFile and
// CloseFile; a note of OpenFile's whose number now names another file (its descriptor let go of otherwise) is
// taken for stale, and the number for the process's own.
bool IsInherited(int fd);
namespace detail {
// How many forks this process is from the first that opened a file through OpenFile (0 there).
extern constinit uint32_t forkGeneration;
}  // namespace detail
// The fork generation of this process (see detail::forkGeneration), the forks counted from here on: a file
// object notes it as it opens, and is in a forked child when the generation is no longer the one it noted.
uint32_t WatchForks();
inline uint32_t ForkGeneration() { return detail::forkGeneration; }

// The system's text for an error code (strerror_r), "Unknown error <n>" when it has none.
std::string ErrorText(int errorCode);

// The folder for temporary files: $TMPDIR when set and not empty, else /tmp. Never ends with '/'
// unless it is the root.
std::string TempFolder();
// Creates a new, empty, uniquely named file folder/prefixXXXXXX (mkstemp) and closes it again;
// returns 0 and the full name in path, or -1.
int MakeTempFile(const std::string& folder, const std::string& prefix, std::string& path);

// Safe replacement of a file: write a temporary file beside the target, sync it, rename it over the
// target, so that a failure at any point leaves the target as it was.
//
// The file that a replacement of target really replaces: a symbolic link is followed (link after link)
// to the file it leads to, so the link survives the replacement; a link to a file not there yet leads to
// that file, which the replacement creates, as writing through the link would. A loop of links leaves
// target as it is.
std::string ReplacementTarget(const std::string& target);
// Creates an empty temporary file in the target's own folder (so that the rename stays on one file
// system), with the target's permission bits when it exists, else those a newly created file gets.
// Returns the open descriptor (read and write) and the name in tempPath, or -1.
// The temporary is named TempNamePrefix(target's name) and six letters or digits, and held by this process
// (an exclusive flock on it, kept by a descriptor of its own) until it replaces its target or is removed
// (ReplaceWith, RemoveFile, LetGoOfTemp): a stopped process holds nothing. Before making one, the
// temporaries of the same target that no process holds are removed (what a writer killed midway left); a
// held one, and every other name (a person's ".<name>.backup" or ".<name>.copy01"), is left alone.
int MakeTempBeside(const std::string& target, std::string& tempPath);
// The beginning of the name of every temporary MakeTempBeside makes for a target named base (a file name,
// no folder): "." base ".~zd-", a name no person gives a file by chance. Six letters or digits follow it.
std::string TempNamePrefix(const std::string& base);
// Whether entry (a file name, no folder) is a name MakeTempBeside makes for a target named base.
bool IsTempNameOf(const std::string& entry, const std::string& base);
// Lets go of a temporary of MakeTempBeside (removed or renamed by other means).
void LetGoOfTemp(const std::string& tempPath);
// Renames tempPath over target and syncs the folder, so the new name survives a crash. 0 or -1.
int ReplaceWith(const std::string& tempPath, const std::string& target);
// rename() and unlink() of a file; 0 or -1.
int RenameFile(const std::string& from, const std::string& to);
int RemoveFile(const std::string& path);
// Forces the folder that holds path (its entries: names made, renamed and removed) to the disk; 0 or -1.
int SyncFolderOf(const std::string& path);
// Whether path names the file that the descriptor has open (ZdFileIdentity::IsSameFile).
bool IsSameFile(int fd, const std::string& path);

// The permission bits a newly created file gets from mode 0666 under the process's umask.
mode_t NewFileMode();

// Memory mapping of files.
//
// The system's page size (sysconf(_SC_PAGESIZE)).
int64_t PageSize();
// mmap() of length bytes of the file from offset 0, shared with every other mapping of the file, for
// reading or for reading and writing. The range may reach past the end of the file: such pages exist
// as addresses, and touching one before the file has grown over it raises SIGBUS, so callers check
// every access against the file's length. Returns the address, or null with errno set.
void* MapFileShared(int fd, size_t length, bool writable);
// mremap() of such a mapping to another length, moving it (with its page tables) when it cannot grow in
// place. Returns the new address, or null with errno set (the old mapping then stays).
void* RemapFileShared(void* address, size_t oldLength, size_t newLength);
// Maps the pages of a range of a writable shared mapping in advance (MADV_POPULATE_WRITE), so that the
// first writes there take no page faults; a system without it leaves the range as it is.
void PrefaultForWriting(void* address, size_t length);
// munmap(); 0 or -1.
int UnmapMemory(void* address, size_t length);
// Appends count zero bytes to the file at offset (its end), through the page cache, so that the new
// pages exist without being read from the disk. 0 or -1.
int AppendZeros(int fd, int64_t offset, int64_t count);
// msync(MS_SYNC) of a mapped range: its changes are on the disk when this returns. The address is
// rounded down to its page. 0 or -1.
int SyncMappedRange(void* address, size_t length);

}  // namespace ZdPlatform
