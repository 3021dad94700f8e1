// ZdPlatform's byte-range locks: open-file-description locks, this process's list of what it holds and of the
// threads that use each locked descriptor's file object, and waits that end or are told.
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ZdException.h"
#include "ZdPlatform.h"

namespace ZdPlatform {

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

// ------------------------------------------------------------------------------------------------ threads
//
// Threads are told apart by a serial of their own, never by the system's thread id: an id is given again to a
// thread started after its first holder ended, which would make the later thread a user of what the ended one
// used. A thread's serial is taken at its first lock or use of a stream and marked ended as the thread ends.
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

// -------------------------------------------------------------------------------- marks between processes
//
// The system tells no process who holds a lock of an open file description, nor who waits for one. So that two
// processes waiting for each other see it, a process marks, while a thread of it waits for a table's lock (its
// records or its writer's byte), what that thread waits for and what it keeps held by waiting: a shared lock of
// one byte, of its own, far past every byte the tables lock, taken through the descriptor that waits or holds.
// The marks are at the grain of the lock book, the waiting thread: each waiting thread has a number of its own
// in its process while it waits (its wait's slot), and its marks say "thread n of process p waits for this" and
// "thread n of process p keeps this held". A hold is kept by a waiting thread only while every thread that acts
// for its descriptor (the file object and the thread using it) waits, and then by each of those threads and by
// each waiting thread of the process whose wait theirs waits on in turn (a holder in this process whose every
// acting thread waits): what a thread free to act holds, it lets go in time, whatever another thread of the
// process waits for. A waiting thread reads the marks of the table it waits for (which thread of which process,
// waiting, keeps it held) and of the tables that it, or a thread whose wait leads to it, holds (which thread of
// which process waits for them): a cycle is told only where the very thread that keeps held what this wait
// needs waits for what this wait's chain holds. The marks go as the wait ends (and with the process).
constexpr uint64_t kMarks = uint64_t{3} << 61;
constexpr uint64_t kMostProcessIds = uint64_t{1} << 22;  // the largest pid_max the system allows
constexpr uint64_t kMarksPerThread = 8;
constexpr uint64_t kWaitSlots = 64;  // waiting threads of one process that mark (a wait past them is unmarked)
constexpr uint64_t kThreadMarks = kMarks + (uint64_t{1} << 32);
constexpr uint64_t kThreadMarksEnd = kThreadMarks + kMarksPerThread * kWaitSlots * kMostProcessIds;
static_assert(kMarks > kTableWriterByte + 1, "the marks lie past every byte a table locks");

// Peers of earlier versions mark by process, not by thread: eight bytes for each process id at kMarks, a hold
// marked while every thread acting for it waits, whichever thread of the process the wait marked beside it is.
// Such marks cannot say whether the thread keeping a hold is the one waiting for what this process holds, so no
// cycle is ever told from them: a wait for an earlier peer ends when its holder lets go, or at the limit (the
// limit's message reads them to say whether the holder waits itself). This process marks that way too while a
// single thread of it waits (its marks then mean one thread, as an earlier peer reads them), so that an earlier
// peer still sees a cycle of two with it; while two or more wait it takes none, so that no earlier peer reads
// one thread's hold beside another's wait.
constexpr uint64_t kProcessMarksPerProcess = 8;
constexpr uint64_t kProcessMarksEnd = kMarks + kProcessMarksPerProcess * kMostProcessIds;
static_assert(kProcessMarksEnd <= kThreadMarks, "the two layouts of marks lie apart");

// What a table's lock covers, and how: its records shared or exclusive, its writer's byte shared or exclusive.
// A mark's byte is its thread's (or process's) first byte + the kind, for a hold, or + 4 + the kind, for a wait.
enum TableLockKind : int { kRecordsShared, kRecordsExclusive, kWriterShared, kWriterExclusive, kNotTableLock };

TableLockKind KindOf(bool exclusive, uint64_t begin, uint64_t end) {
  if (begin == 0 && end == kTableRecordsLength) return exclusive ? kRecordsExclusive : kRecordsShared;
  if (begin == kTableWriterByte && end == kTableWriterByte + 1) return exclusive ? kWriterExclusive : kWriterShared;
  return kNotTableLock;
}

bool KindsConflict(int a, int b) {
  const bool records = a <= kRecordsExclusive;
  return records == (b <= kRecordsExclusive) && (a % 2 == 1 || b % 2 == 1);
}

// The byte of a mark of the waiting thread with slot wait of process pid.
uint64_t ThreadMarkByte(pid_t pid, int wait, int kind) {
  return kThreadMarks + kMarksPerThread * (kWaitSlots * static_cast<uint64_t>(pid) + static_cast<uint64_t>(wait)) +
         static_cast<uint64_t>(kind);
}

// The byte of a mark by process (an earlier peer's layout).
uint64_t ProcessMarkByte(pid_t pid, int kind) {
  return kMarks + kProcessMarksPerProcess * static_cast<uint64_t>(pid) + static_cast<uint64_t>(kind);
}

// A mark read back: its process, its waiting thread's slot (-1 in the layout by process), its kind.
struct MarkSeen {
  pid_t pid;
  int wait;
  int kind;
};

MarkSeen MarkAt(uint64_t byte) {
  if (byte >= kThreadMarks) {
    const uint64_t thread = (byte - kThreadMarks) / kMarksPerThread;
    return {static_cast<pid_t>(thread / kWaitSlots), static_cast<int>(thread % kWaitSlots),
            static_cast<int>((byte - kThreadMarks) % kMarksPerThread)};
  }
  return {static_cast<pid_t>((byte - kMarks) / kProcessMarksPerProcess), -1,
          static_cast<int>((byte - kMarks) % kProcessMarksPerProcess)};
}

bool TakeMark(int fd, uint64_t byte) {
  struct flock fl;
  DescribeRange(fl, F_RDLCK, byte, 1);
  return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

void DropMark(int fd, uint64_t byte) {
  struct flock fl;
  DescribeRange(fl, F_UNLCK, byte, 1);
  ::fcntl(fd, F_OFD_SETLK, &fl);
}

// The marks other open file descriptions hold on fd's file in [begin, end), within one layout's bytes.
void MarksOf(int fd, uint64_t begin, uint64_t end, std::vector<MarkSeen>& marks, int depth = 0) {
  if (begin >= end || depth > 64) return;
  struct flock fl;
  DescribeRange(fl, F_WRLCK, begin, end - begin);
  if (::fcntl(fd, F_OFD_GETLK, &fl) != 0 || fl.l_type == F_UNLCK) return;
  const uint64_t from = std::max(begin, static_cast<uint64_t>(fl.l_start));
  const uint64_t to = fl.l_len == 0 ? end : std::min(end, static_cast<uint64_t>(fl.l_start) + fl.l_len);
  // A lock over more than a few marks is no mark (a lock of the whole file), however little of it lies in the
  // bytes asked about: nothing is read from it.
  if (fl.l_len == 0 || static_cast<uint64_t>(fl.l_len) > 4 * kMarksPerThread) {
    if (from == begin && to == end) return;
  } else {
    for (uint64_t byte = from; byte < to; ++byte) marks.push_back(MarkAt(byte));
  }
  MarksOf(fd, begin, from, marks, depth + 1);
  MarksOf(fd, to, end, marks, depth + 1);
}

// Whether another open file description holds on fd's file the mark byte.
bool MarkIsUp(int fd, uint64_t byte) {
  std::vector<MarkSeen> marks;
  MarksOf(fd, byte, byte + 1, marks);
  return !marks.empty();
}

// "process 1234 (quenda)", from what the system tells of it.
std::string ProcessText(pid_t pid) {
  std::string text = "process " + std::to_string(pid);
  char name[64] = {};
  if (FILE* comm = std::fopen(("/proc/" + std::to_string(pid) + "/comm").c_str(), "re")) {
    if (std::fgets(name, sizeof name, comm) != nullptr) {
      name[std::strcspn(name, "\n")] = '\0';
      if (name[0] != '\0') text += std::string(" (") + name + ")";
    }
    std::fclose(comm);
  }
  return text;
}

// The other processes whose locks on the file (device, inode) would keep a lock of [begin, end) out, as far as
// the system lets this process read their descriptors (another account's are not seen).
std::vector<pid_t> HoldersElsewhere(dev_t device, ino_t inode, bool exclusive, uint64_t begin, uint64_t end) {
  std::vector<pid_t> holders;
  DIR* proc = ::opendir("/proc");
  if (!proc) return holders;
  const pid_t self = ::getpid();
  char wanted[64];
  std::snprintf(wanted, sizeof wanted, "%02x:%02x:%llu", major(device), minor(device),
                static_cast<unsigned long long>(inode));
  while (const dirent* entry = ::readdir(proc)) {
    char* rest = nullptr;
    const long pid = std::strtol(entry->d_name, &rest, 10);
    if (pid <= 0 || *rest != '\0' || pid == self) continue;
    const std::string folder = std::string("/proc/") + entry->d_name + "/fdinfo";
    DIR* fds = ::opendir(folder.c_str());
    if (!fds) continue;
    bool holds = false;
    while (const dirent* fd = ::readdir(fds)) {
      if (holds || fd->d_name[0] == '.') continue;
      FILE* info = std::fopen((folder + "/" + fd->d_name).c_str(), "re");
      if (!info) continue;
      char line[256];
      while (!holds && std::fgets(line, sizeof line, info) != nullptr) {
        char type[16], device[64], last[32];
        unsigned long long first = 0;
        if (std::sscanf(line, "lock: %*d: %*15s %*15s %15s %*d %63s %llu %31s", type, device, &first, last) != 4 ||
            std::strcmp(device, wanted) != 0)
          continue;
        const uint64_t lockEnd = std::strcmp(last, "EOF") == 0 ? UINT64_MAX : std::strtoull(last, nullptr, 10) + 1;
        const bool lockExclusive = std::strcmp(type, "WRITE") == 0;
        holds = first < end && lockEnd > begin && (exclusive || lockExclusive) &&
                // The marks of waiting threads are no hold.
                !(first >= kMarks && lockEnd <= kThreadMarksEnd);
      }
      std::fclose(info);
    }
    ::closedir(fds);
    if (holds) holders.push_back(static_cast<pid_t>(pid));
  }
  ::closedir(proc);
  return holders;
}

// ---------------------------------------------------------------------------------------- the lock book
//
// The byte ranges this process holds locked, each with the descriptor that holds it; for each such descriptor
// the threads that used its file object (the one that opened it, took a lock through it or read or wrote through
// it), the last of them first in line to act for it; and the threads waiting for a lock. The system waits for
// ever for a lock that the waiting thread itself holds through another descriptor (no deadlock is seen where
// the holder and the waiter are one thread), and for one whose holder is a file object no thread is left to
// use: this book is what lets a wait see that. A descriptor's ranges are cut and replaced as the system does
// it for one open file description; a child process starts with none (what it inherits is held by its parent
// as much as by it).
struct HeldRange {
  int fd;
  bool exclusive;
  uint64_t begin;
  uint64_t end;  // UINT64_MAX: to the end of the file, however far it grows
};

struct DescriptorUse {
  int fd;
  uint64_t last;                // the thread that used it last
  std::vector<uint64_t> users;  // every thread that used it, the last among them
};

struct Waiter {
  uint64_t thread;
  int fd;
  dev_t device;
  ino_t inode;
  bool exclusive;
  uint64_t begin;
  uint64_t end;
  TableLockKind kind;
  int slot;  // its slot among the process's waiting threads, for its marks; -1: none was free
};

// A mark this process has up: the byte, and the descriptor it is taken through.
struct Mark {
  int fd;
  uint64_t byte;
  bool operator==(const Mark&) const = default;
};

// Who in this process keeps a wait out, and how.
struct HolderFound {
  LockHolder holder = LockHolder::None;
  uint64_t thread = 0;  // the thread to act for it
  bool usedLast = false;  // ThisThread: this thread used the holding object last (else it alone of its users lives)
};

class LockBook {
public:
  static LockBook& OfThisProcess() {
    // Never destroyed: locks are taken and released until the very end of the process.
    static LockBook* const book = new LockBook;
    return *book;
  }

  // A range granted to fd: what fd held of it before is replaced. The thread that took it used its file object.
  void Add(int fd, bool exclusive, uint64_t begin, uint64_t end) {
    const uint64_t self = ThisThreadSerial();
    const std::lock_guard<std::mutex> guard(mutex_);
    Cut(fd, begin, end);
    ranges_.push_back({fd, exclusive, begin, end});
    NoteUse(fd, self);
    if (waiting_ > 0) SyncMarks();
  }
  void Remove(int fd, uint64_t begin, uint64_t end) {
    const std::lock_guard<std::mutex> guard(mutex_);
    Cut(fd, begin, end);
    if (!marks_.empty()) SyncMarks();
  }
  // fd is being closed: what it holds goes with it, and so does what is known of its users.
  void Forget(int fd) {
    const std::lock_guard<std::mutex> guard(mutex_);
    Cut(fd, 0, UINT64_MAX);
    uses_.erase(std::remove_if(uses_.begin(), uses_.end(), [&](const DescriptorUse& use) { return use.fd == fd; }),
                uses_.end());
    marks_.erase(std::remove_if(marks_.begin(), marks_.end(), [&](const Mark& mark) { return mark.fd == fd; }),
                 marks_.end());
  }
  // fd's file object is used by this thread now.
  void Claim(int fd) {
    const uint64_t self = ThisThreadSerial();
    const std::lock_guard<std::mutex> guard(mutex_);
    NoteUse(fd, self);
    // The thread that acts for fd's object may be another now: one that waits, or one free to let go.
    if (waiting_ > 0) SyncMarks();
  }

  HolderFound HolderBeside(int fd, bool exclusive, uint64_t begin, uint64_t end) {
    struct stat wanted;
    if (::fstat(fd, &wanted) != 0) return {};
    const std::lock_guard<std::mutex> guard(mutex_);
    return HolderOf(fd, wanted.st_dev, wanted.st_ino, exclusive, begin, end, ThisThreadSerial());
  }

  // Waits until fd is granted the range, or raises: when the wait would never end (what this thread's file
  // objects hold, or a file object no thread is left to use, or a cycle of waits among this process's threads or
  // with another process), or when it lasted the longest a wait may. Returns false when the system refused the
  // lock otherwise (errno set).
  bool Wait(int fd, bool exclusive, uint64_t begin, uint64_t end);

private:
  LockBook() {
    // The book's mutex is taken before the threads' list's (a look at a holder asks whether its threads live):
    // the list's fork handlers are put in place first, so that the book's take its mutex first before a fork.
    ThreadSerials::OfThisProcess();
    ::pthread_atfork([] { OfThisProcess().mutex_.lock(); }, [] { OfThisProcess().mutex_.unlock(); },
                     [] {
                       // The child's one thread waits for nothing and holds nothing of its own yet; the marks are
                       // its parent's (the open file descriptions they are taken through are shared).
                       LockBook& book = OfThisProcess();
                       book.ranges_.clear();
                       book.uses_.clear();
                       book.waiters_.clear();
                       book.marks_.clear();
                       book.waiting_ = 0;
                       book.mutex_.unlock();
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

  DescriptorUse* UseOf(int fd) {
    for (DescriptorUse& use : uses_)
      if (use.fd == fd) return &use;
    return nullptr;
  }

  void NoteUse(int fd, uint64_t self) {
    DescriptorUse* use = UseOf(fd);
    if (!use) {
      uses_.push_back({fd, self, {self}});
      return;
    }
    use->last = self;
    if (std::find(use->users.begin(), use->users.end(), self) != use->users.end()) return;
    // Threads that ended act no more: they are dropped once the list grows.
    if (use->users.size() >= 8) {
      ThreadSerials& serials = ThreadSerials::OfThisProcess();
      use->users.erase(std::remove_if(use->users.begin(), use->users.end(),
                                      [&](uint64_t user) { return !serials.IsLive(user); }),
                       use->users.end());
    }
    use->users.push_back(self);
  }

  // Who of this process keeps out a lock of [begin, end) of the file (device, inode) wanted through fd: through
  // another descriptor whose file object this thread used last, a file object whose every user ended, or one
  // another thread may still act for (the caller holds the mutex).
  HolderFound HolderOf(int fd, dev_t device, ino_t inode, bool exclusive, uint64_t begin, uint64_t end,
                       uint64_t self) {
    HolderFound found;
    ThreadSerials& serials = ThreadSerials::OfThisProcess();
    for (const HeldRange& range : ranges_) {
      if (range.fd == fd || (!exclusive && !range.exclusive) || range.end <= begin || range.begin >= end) continue;
      struct stat held;
      if (::fstat(range.fd, &held) != 0 || held.st_dev != device || held.st_ino != inode) continue;
      const DescriptorUse* use = UseOf(range.fd);
      if (!use || use->last == self) return {LockHolder::ThisThread, self, true};
      if (found.holder == LockHolder::EndedThread) continue;
      if (serials.IsLive(use->last)) {
        found = {LockHolder::AnotherThread, use->last};
        continue;
      }
      // Its last user ended: another thread that used it may still act for it, unless that is this one alone.
      bool selfLives = false;
      uint64_t other = 0;
      for (uint64_t user : use->users) {
        if (user == use->last || !serials.IsLive(user)) continue;
        if (user == self)
          selfLives = true;
        else
          other = user;
      }
      if (other != 0)
        found = {LockHolder::AnotherThread, other};
      else if (selfLives)
        return {LockHolder::ThisThread, self, false};
      else
        found = {LockHolder::EndedThread, use->last};
    }
    return found;
  }

  // The threads of this process that act for what keeps waiter's lock out (the last user of each holding file
  // object, or the threads still running that used one whose last user ended); false when one of the holders
  // has no thread left to act for it (the caller holds the mutex).
  bool ActorsFor(const Waiter& waiter, std::vector<std::vector<uint64_t>>& actors) {
    ThreadSerials& serials = ThreadSerials::OfThisProcess();
    for (const HeldRange& range : ranges_) {
      if (range.fd == waiter.fd || (!waiter.exclusive && !range.exclusive) || range.end <= waiter.begin ||
          range.begin >= waiter.end)
        continue;
      struct stat held;
      if (::fstat(range.fd, &held) != 0 || held.st_dev != waiter.device || held.st_ino != waiter.inode) continue;
      const DescriptorUse* use = UseOf(range.fd);
      std::vector<uint64_t> acting;
      if (use && serials.IsLive(use->last)) {
        acting.push_back(use->last);
      } else if (use) {
        for (uint64_t user : use->users)
          if (serials.IsLive(user)) acting.push_back(user);
      }
      if (acting.empty()) return false;
      actors.push_back(std::move(acting));
    }
    return true;
  }

  const Waiter* WaiterOf(uint64_t thread) const {
    for (const Waiter& waiter : waiters_)
      if (waiter.thread == thread) return &waiter;
    return nullptr;
  }

  // Whether self's wait is part of a cycle of waits among this process's threads: a file object that keeps it
  // out has no thread to act for it but threads that wait, and following their waits comes back to self. The
  // threads met on the way go in met (the caller holds the mutex).
  bool InCycle(uint64_t self, std::vector<uint64_t>& met) {
    met.assign(1, self);
    for (size_t next = 0; next < met.size(); ++next) {
      const Waiter* waiter = WaiterOf(met[next]);
      if (!waiter) continue;
      std::vector<std::vector<uint64_t>> actors;
      if (!ActorsFor(*waiter, actors)) continue;
      for (const std::vector<uint64_t>& acting : actors) {
        // A holder that a thread free to act acts for lets go in time.
        const bool allWait = std::all_of(acting.begin(), acting.end(),
                                         [&](uint64_t thread) { return thread == self || WaiterOf(thread); });
        if (!allWait) continue;
        for (uint64_t thread : acting) {
          if (thread == self) return true;
          if (std::find(met.begin(), met.end(), thread) == met.end()) met.push_back(thread);
        }
      }
    }
    return false;
  }

  // Whether every thread that acts for fd's file object waits for a lock now: what it holds stays held until a
  // wait ends. An object that a thread free to act acts for lets go in time, and so may one whose every user
  // ended (a living thread it was handed to may end its transaction): neither is a waiting holder (the caller
  // holds the mutex).
  bool HolderWaits(int fd) {
    const DescriptorUse* use = UseOf(fd);
    if (!use) return false;
    ThreadSerials& serials = ThreadSerials::OfThisProcess();
    if (serials.IsLive(use->last)) return WaiterOf(use->last) != nullptr;
    bool anyLive = false;
    for (uint64_t user : use->users) {
      if (!serials.IsLive(user)) continue;
      if (!WaiterOf(user)) return false;
      anyLive = true;
    }
    return anyLive;
  }

  // The waiting threads that keep fd's file object from letting go, into kept (empty when a thread free to act
  // acts for it): the threads that act for it, all waiting, and each thread of this process whose wait one of
  // theirs waits on in turn, through a holder whose every acting thread waits (the caller holds the mutex).
  void KeptBy(int fd, std::vector<uint64_t>& kept) {
    kept.clear();
    if (!HolderWaits(fd)) return;
    const DescriptorUse* use = UseOf(fd);
    ThreadSerials& serials = ThreadSerials::OfThisProcess();
    if (serials.IsLive(use->last)) {
      kept.push_back(use->last);
    } else {
      for (uint64_t user : use->users)
        if (serials.IsLive(user)) kept.push_back(user);
    }
    for (size_t next = 0; next < kept.size(); ++next) {
      const Waiter* waiter = WaiterOf(kept[next]);
      std::vector<std::vector<uint64_t>> actors;
      if (!waiter || !ActorsFor(*waiter, actors)) continue;
      for (const std::vector<uint64_t>& acting : actors) {
        if (!std::all_of(acting.begin(), acting.end(), [&](uint64_t thread) { return WaiterOf(thread); })) continue;
        for (uint64_t thread : acting)
          if (std::find(kept.begin(), kept.end(), thread) == kept.end()) kept.push_back(thread);
      }
    }
  }

  // Puts up the marks that say what this process's waiting threads wait for and keep held, and takes down
  // those that no longer say so (the caller holds the mutex). A holder free to act is never marked: a process
  // that waits for it waits for a holder that lets go, whatever another thread of this process waits for.
  void SyncMarks() {
    wanted_.clear();
    if (waiting_ > 0) {
      const pid_t pid = ::getpid();
      // One thread waiting: its marks by process mean that thread, as an earlier peer reads them.
      const bool byProcess = waiters_.size() == 1;
      for (const Waiter& waiter : waiters_) {
        if (waiter.kind == kNotTableLock) continue;
        if (waiter.slot >= 0) wanted_.push_back({waiter.fd, ThreadMarkByte(pid, waiter.slot, 4 + waiter.kind)});
        if (byProcess) wanted_.push_back({waiter.fd, ProcessMarkByte(pid, 4 + waiter.kind)});
      }
      std::vector<int> fds;
      for (const HeldRange& range : ranges_)
        if (KindOf(range.exclusive, range.begin, range.end) != kNotTableLock) fds.push_back(range.fd);
      std::sort(fds.begin(), fds.end());
      fds.erase(std::unique(fds.begin(), fds.end()), fds.end());
      std::vector<uint64_t> kept;
      for (int fd : fds) {
        KeptBy(fd, kept);
        if (kept.empty()) continue;
        for (const HeldRange& range : ranges_) {
          if (range.fd != fd) continue;
          const TableLockKind kind = KindOf(range.exclusive, range.begin, range.end);
          if (kind == kNotTableLock) continue;
          for (uint64_t thread : kept) {
            const Waiter* waiter = WaiterOf(thread);
            if (waiter && waiter->slot >= 0) wanted_.push_back({fd, ThreadMarkByte(pid, waiter->slot, kind)});
          }
          if (byProcess) wanted_.push_back({fd, ProcessMarkByte(pid, kind)});
        }
      }
    }
    for (size_t i = 0; i < marks_.size();) {
      if (std::find(wanted_.begin(), wanted_.end(), marks_[i]) == wanted_.end()) {
        DropMark(marks_[i].fd, marks_[i].byte);
        marks_[i] = marks_.back();
        marks_.pop_back();
        continue;
      }
      ++i;
    }
    for (const Mark& mark : wanted_)
      if (std::find(marks_.begin(), marks_.end(), mark) == marks_.end() && TakeMark(mark.fd, mark.byte))
        marks_.push_back(mark);
  }

  // The lowest slot no waiting thread of this process has, or -1 (the caller holds the mutex).
  int FreeWaitSlot() const {
    for (int slot = 0; slot < static_cast<int>(kWaitSlots); ++slot)
      if (std::none_of(waiters_.begin(), waiters_.end(), [&](const Waiter& waiter) { return waiter.slot == slot; }))
        return slot;
    return -1;
  }

  bool IsMarked(const Mark& mark) const { return std::find(marks_.begin(), marks_.end(), mark) != marks_.end(); }

  // The threads whose waits lead to the waiter's thread within this process: itself, and each thread that waits
  // for what a thread among them acts for (the caller holds the mutex).
  void WaitingFor(const Waiter& waiter, std::vector<uint64_t>& chain) {
    chain.assign(1, waiter.thread);
    for (bool grew = true; grew;) {
      grew = false;
      for (const Waiter& other : waiters_) {
        if (std::find(chain.begin(), chain.end(), other.thread) != chain.end()) continue;
        std::vector<std::vector<uint64_t>> actors;
        if (!ActorsFor(other, actors)) continue;
        const bool leads = std::any_of(actors.begin(), actors.end(), [&](const std::vector<uint64_t>& acting) {
          return std::any_of(acting.begin(), acting.end(), [&](uint64_t thread) {
            return std::find(chain.begin(), chain.end(), thread) != chain.end();
          });
        });
        if (leads) {
          chain.push_back(other.thread);
          grew = true;
        }
      }
    }
  }

  // Whether a thread among chain acts for fd's file object (the caller holds the mutex).
  bool ActedForBy(int fd, const std::vector<uint64_t>& chain) {
    const DescriptorUse* use = UseOf(fd);
    if (!use) return false;
    ThreadSerials& serials = ThreadSerials::OfThisProcess();
    auto inChain = [&](uint64_t thread) { return std::find(chain.begin(), chain.end(), thread) != chain.end(); };
    if (serials.IsLive(use->last)) return inChain(use->last);
    return std::any_of(use->users.begin(), use->users.end(),
                       [&](uint64_t user) { return serials.IsLive(user) && inChain(user); });
  }

  // Another process whose waiting thread keeps held what the waiter waits for and waits itself for what the
  // waiter's thread holds (or a thread of this process whose wait leads to it), read from the marks by thread;
  // 0 when none is seen. What another thread of that process waits for closes no cycle with this wait, nor
  // what another thread of this process holds, whatever it waits for; nor are the marks by process of an
  // earlier peer read here (the caller holds the mutex).
  pid_t ProcessInCycleWith(const Waiter& waiter) {
    const pid_t self = ::getpid();
    std::vector<MarkSeen> holds;
    MarksOf(waiter.fd, kThreadMarks, kThreadMarksEnd, holds);
    std::vector<uint64_t> chain;
    bool chainKnown = false;
    for (const MarkSeen& hold : holds) {
      if (hold.pid == self || hold.kind >= 4 || !KindsConflict(hold.kind, waiter.kind)) continue;
      if (!chainKnown) {
        WaitingFor(waiter, chain);
        chainKnown = true;
      }
      // That thread keeps held what this thread waits for, and waits: for what this thread's chain holds?
      for (const Mark& own : marks_) {
        if (own.byte < kThreadMarks) continue;
        const MarkSeen held = MarkAt(own.byte);
        if (held.kind >= 4 || !ActedForBy(own.fd, chain)) continue;
        std::vector<MarkSeen> waits;
        MarksOf(own.fd, ThreadMarkByte(hold.pid, hold.wait, 4), ThreadMarkByte(hold.pid, hold.wait, 8), waits);
        for (const MarkSeen& wait : waits)
          // Its hold is asked again after its wait was read: the two were up together.
          if (wait.pid == hold.pid && wait.wait == hold.wait && KindsConflict(wait.kind - 4, held.kind) &&
              MarkIsUp(waiter.fd, ThreadMarkByte(hold.pid, hold.wait, hold.kind)))
            return hold.pid;
      }
    }
    return 0;
  }

  std::mutex mutex_;
  std::vector<HeldRange> ranges_;
  std::vector<DescriptorUse> uses_;
  std::vector<Waiter> waiters_;
  std::vector<Mark> marks_;   // the marks this process has up
  std::vector<Mark> wanted_;  // the marks it should have up (SyncMarks' room, kept between calls)
  int waiting_ = 0;  // threads of this process waiting for a table's lock, their marks up
};

std::atomic<int32_t> lockWaitLimit{kDefaultLockWaitLimit};

[[noreturn]] void RefuseWait(int fd, const std::string& why) {
  const std::string name = NameOf(fd);
  ZdGenerateFileException("Cannot lock \"%s\": %s", "ZdIOLock", name.c_str(), name.c_str(), why.c_str());
}

// A lock through a descriptor this process had when it was forked: what it holds is the parent's.
[[noreturn]] void RefuseInherited(int fd) {
  const std::string name = NameOf(fd);
  ZdGenerateFileException("Cannot lock \"%s\": it was opened by the process this one was forked from, whose locks "
                          "on it are that process's; open it afresh in this process",
                          "ZdIOLock", name.c_str(), name.c_str());
}

bool LockBook::Wait(int fd, bool exclusive, uint64_t begin, uint64_t end) {
  struct stat wanted;
  if (::fstat(fd, &wanted) != 0) return false;
  struct flock fl;
  DescribeRange(fl, exclusive ? F_WRLCK : F_RDLCK, begin, end == UINT64_MAX ? 0 : end - begin);
  const uint64_t self = ThisThreadSerial();
  const TableLockKind kind = KindOf(exclusive, begin, end);
  Waiter me{self, fd, wanted.st_dev, wanted.st_ino, exclusive, begin, end, kind, -1};
  const pid_t pid = ::getpid();
  {
    const std::lock_guard<std::mutex> guard(mutex_);
    if (kind != kNotTableLock) {
      me.slot = FreeWaitSlot();
      ++waiting_;
    }
    waiters_.push_back(me);
    // This thread's wait, and what its objects hold (held by a waiting holder now), are marked.
    if (waiting_ > 0) SyncMarks();
  }
  // However the wait ends, this thread waits no more, and its marks go with its wait.
  struct Done {
    LockBook& book;
    const Waiter& me;
    ~Done() {
      const std::lock_guard<std::mutex> guard(book.mutex_);
      const auto it = std::find_if(book.waiters_.begin(), book.waiters_.end(),
                                   [&](const Waiter& waiter) { return waiter.thread == me.thread; });
      if (it != book.waiters_.end()) book.waiters_.erase(it);
      if (me.kind != kNotTableLock) --book.waiting_;
      // What this thread's objects hold is held by a holder free to act again.
      book.SyncMarks();
    }
  } done{*this, me};
  const Mark waitMark{fd, kind == kNotTableLock || me.slot < 0 ? 0 : ThreadMarkByte(pid, me.slot, 4 + kind)};

  const auto start = std::chrono::steady_clock::now();
  const auto limit = std::chrono::seconds(GetLockWaitLimit());
  auto pause = std::chrono::microseconds(500);
  for (;;) {
    if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return true;
    if (errno != EAGAIN && errno != EACCES && errno != EINTR) return false;
    HolderFound holder;
    std::vector<uint64_t> met;
    bool threadCycle = false;
    pid_t processInCycle = 0;
    {
      const std::lock_guard<std::mutex> guard(mutex_);
      holder = HolderOf(fd, me.device, me.inode, exclusive, begin, end, self);
      if (holder.holder == LockHolder::AnotherThread) threadCycle = InCycle(self, met);
      // A cycle is told only where this wait is marked too, so that each of its members sees it.
      if (waitMark.byte != 0 && IsMarked(waitMark)) processInCycle = ProcessInCycleWith(me);
    }
    switch (holder.holder) {
      case LockHolder::ThisThread:
        RefuseWait(fd, holder.usedLast ? "another open of it in this program holds it, and this same thread used "
                                         "that open last, so waiting for it would never end"
                                       : "another open of it in this program holds it, and of the threads that used "
                                         "that open only this same thread is still running, so waiting for it would "
                                         "never end");
      case LockHolder::EndedThread:
        RefuseWait(fd, "another open of it in this program holds it, and every thread that used that open has "
                       "ended: no thread has used it since, so this wait is refused rather than left to last for "
                       "ever (the thread that has that open now, this one or another, lets it go by ending its "
                       "transaction or closing it)");
      default: break;
    }
    // A cycle is told to one of its members: the thread (or the process) that came last.
    if (threadCycle && self == *std::max_element(met.begin(), met.end()))
      RefuseWait(fd, "another open of it in this program holds it, and the thread that uses that open waits for a "
                     "lock that this thread's opens hold (" + std::to_string(met.size()) +
                     " threads wait for each other), so waiting for it would never end");
    if (processInCycle != 0 && pid > processInCycle)
      RefuseWait(fd, ProcessText(processInCycle) + " holds it and waits for a table this process holds, so waiting "
                                                   "for it would never end");
    const auto waited = std::chrono::steady_clock::now() - start;
    if (waited >= limit) {
      std::string who;
      bool holderWaits = false;
      if (holder.holder == LockHolder::AnotherThread) {
        who = "another open of it in this program, used by another thread,";
        const std::lock_guard<std::mutex> guard(mutex_);
        holderWaits = WaiterOf(holder.thread) != nullptr;
      } else {
        const std::vector<pid_t> holders = HoldersElsewhere(me.device, me.inode, exclusive, begin, end);
        if (holders.empty()) {
          // The holder may have let go since the lock was last asked for: asked once more before anyone is named.
          if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return true;
          if (errno != EAGAIN && errno != EACCES && errno != EINTR) return false;
          who = "a process whose locks this program cannot see (another account's)";
        } else {
          who = ProcessText(holders.front());
          // Its hold is marked while the thread that acts for it waits itself (by a thread of it, or, by an
          // earlier peer, by the process: enough to say the holder waits, though not to tell a cycle).
          const pid_t holderPid = holders.front();
          std::vector<MarkSeen> marks;
          if (kind != kNotTableLock) {
            MarksOf(fd, ThreadMarkByte(holderPid, 0, 0), ThreadMarkByte(holderPid + 1, 0, 0), marks);
            MarksOf(fd, ProcessMarkByte(holderPid, 0), ProcessMarkByte(holderPid, 4), marks);
          }
          holderWaits = std::any_of(marks.begin(), marks.end(), [&](const MarkSeen& mark) {
            return mark.pid == holderPid && mark.kind < 4 && KindsConflict(mark.kind, kind);
          });
        }
      }
      RefuseWait(fd, who + (holderWaits ? " holds it and waits for a lock itself (the waits form a chain, which "
                                          "ends only when a wait in it ends)"
                                        : " holds it") +
                         ", and this wait lasted " + std::to_string(GetLockWaitLimit()) +
                         " seconds, the longest a lock is waited for");
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(10000));
  }
}

}  // namespace

namespace detail {

void ForgetLocks(int fd) { LockBook::OfThisProcess().Forget(fd); }

}  // namespace detail

LockResult LockRange(int fd, bool exclusive, uint64_t offset, uint64_t length, bool wait) {
  struct flock fl;
  if (!DescribeRange(fl, exclusive ? F_WRLCK : F_RDLCK, offset, length)) {
    errno = EINVAL;
    return LockResult::Failed;
  }
  if (IsInherited(fd)) RefuseInherited(fd);
  const uint64_t end = RangeEnd(offset, length);
  // Asked at once first: only a lock that cannot be had at once is looked up in the book.
  for (;;) {
    if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) break;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EACCES) return LockResult::Failed;
    if (!wait) return LockResult::Busy;
    if (!LockBook::OfThisProcess().Wait(fd, exclusive, offset, end)) return LockResult::Failed;
    break;
  }
  LockBook::OfThisProcess().Add(fd, exclusive, offset, end);
  return LockResult::Granted;
}

int UnlockRange(int fd, uint64_t offset, uint64_t length) {
  // What the parent holds stays held: the child had nothing of its own there.
  if (IsInherited(fd)) return 0;
  struct flock fl;
  if (!DescribeRange(fl, F_UNLCK, offset, length)) {
    errno = EINVAL;
    return -1;
  }
  int rc;
  do {
    rc = ::fcntl(fd, F_OFD_SETLK, &fl);
  } while (rc == -1 && errno == EINTR);
  if (rc == 0) LockBook::OfThisProcess().Remove(fd, offset, RangeEnd(offset, length));
  return rc;
}

void ClaimLocks(int fd) { LockBook::OfThisProcess().Claim(fd); }

LockHolder HolderInThisProcess(int fd, bool exclusive, uint64_t offset, uint64_t length) {
  return LockBook::OfThisProcess().HolderBeside(fd, exclusive, offset, RangeEnd(offset, length)).holder;
}

void SetLockWaitLimit(int32_t seconds) { lockWaitLimit.store(seconds > 0 ? seconds : kDefaultLockWaitLimit); }

int32_t GetLockWaitLimit() { return lockWaitLimit.load(); }

}  // namespace ZdPlatform
