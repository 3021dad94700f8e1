// One save of a user's file at a time, across processes: whoever checks a file and then replaces it holds
// this lock from before the check until after the rename, so that a second save of the same file waits
// and then checks what the first one wrote.
//
// The lock is an advisory lock (an open file description lock) on a small lock file beside the file, named
// after the file a replacement really writes (links followed): ".<name>.lock" in that file's folder. The
// lock file holds the library's signature and nothing else, and comes into being with it (it is made unnamed,
// signed and locked, then given its name), so that a file of that name without the signature is known for
// a person's own file: it is never written, locked or removed, and the save goes on without the lock. The
// program's lock file is removed when the lock is released; one left behind by a killed process is harmless
// (its lock went with the process) and taken over by the next save.
//
// The new version a save writes goes to a replacement file beside the target (ZdReplacementFile), named
// and held so that the leftovers of a killed save are told from every person's file and removed by the next
// save.
#pragma once

#include <string>
#include <vector>

// A lock file: a small plain file beside the file it guards, locked whole and alone by whoever holds it, by
// one rule for every lock file of the library and its programs (a save's, a table replacement's, an
// analysis run's).
//
// It comes into being locked, and signed when its maker gives a signature: made unnamed, then given its name
// (on a file system without unnamed files, made under its name and locked at once). It is taken only as a
// plain file under its own name (never through a link, never a folder or a device, which are in the way),
// and only as the file that stands under the name once it is locked: its holder before removes it as it
// lets go, and a lock on a file no longer under the name holds nothing, so the take begins again. A lock
// held by another descriptor of this very thread is never waited for (it would never be let go): a take
// that would wait raises at once naming the lock file, one that would not is told Busy at once. Its holder
// removes it while still holding it (Drop), so that no one takes a lock on it after it lets go; one left by
// a killed holder holds no lock and is taken over.
class ZdLockFile {
 public:
  // How long a take waits while another holds the file: not at all; a while (a holder at work on
  // something brief lets go in that while, one at work on something long is refused); until it is free.
  enum class Wait { kNever, kAWhile, kUntilFree };
  enum class Result { kTaken, kBusy, kInTheWay, kFailed };
  struct Taken {
    Result result = Result::kFailed;
    // kTaken: the descriptor that holds the lock (let go with Drop, or with ZdPlatform::CloseFile to leave
    // the file for the next taker); else -1.
    int fd = -1;
    // kTaken: this take made the file (no one had it before).
    bool made = false;
    // kBusy: the holder is another descriptor of this very thread.
    bool byThisThread = false;
    // kFailed, kInTheWay: the reason, as an errno value.
    int error = 0;
  };
  // Takes the lock file at path, making it when it is not there, with the permission bits of guarded (the
  // file it guards: whoever may replace that file may take its lock), else those of a new file. A file
  // made is signed with signature; when signature is not empty, a file found without it (or one a moment
  // from being signed) is looked at again for a while, then in the way. kFailed where no file can be made
  // (a folder this process may not write) or none locked (a file system without locks).
  static Taken Take(const std::string& path, const std::string& guarded, Wait wait,
                    const std::string& signature = std::string());
  // Removes the lock file while fd still holds it, then lets go. fd -1 does nothing. Never raises.
  static void Drop(int fd, const std::string& path) noexcept;
};

// What writers killed half-way left beside a file, removed by one rule: a file is removed only when its name
// is one the writers make (an exact name, or a beginning followed by six letters or digits as mkstemp puts
// them, or by anything at all for a set of names only those writers make), it stands in the folder named
// as the system reads that folder (the checks and the removal act on the one folder the system found),
// it is a plain file (a link, a folder, a device is left), and no writer holds it: either each such file
// carries its own writer's lock (a lock on it must be granted at once), or the caller holds the lock file
// that every writer of these names holds. Never raises.
class ZdLeftovers {
 public:
  enum class Tail { kNone, kSixLettersOrDigits, kAny };
  struct Name {
    std::string begins;
    Tail tail = Tail::kNone;
  };
  enum class Held { kEachByItsOwnLock, kByTheCallersLockFile };
  static void Remove(const std::string& folder, const std::vector<Name>& names, Held held) noexcept;
};

class ZdReplaceLock {
 public:
  // Blocks until this process holds the lock for path. Where no lock file can be made beside it (a
  // folder this process may not write), nothing is held: the replacement that follows fails in that
  // folder anyway, with its own reason. Where a person's file has the lock file's name, nothing is held
  // and that file is left as it is.
  explicit ZdReplaceLock(const char* path);
  ~ZdReplaceLock();
  ZdReplaceLock(const ZdReplaceLock&) = delete;
  ZdReplaceLock& operator=(const ZdReplaceLock&) = delete;

  bool Held() const { return fd_ != -1; }

  // The lock file of path: ".<name>.lock" beside the file that path leads to.
  static std::string LockFileName(const char* path);
  // What a lock file of the library holds, and nothing else.
  static const std::string& Signature();

 private:
  std::string lockName_;
  int fd_ = -1;
};

// A new version of a user's file being written: an empty file beside the file that a replacement of target
// writes (links followed), named ".<name>.~save-" and six letters or digits (Prefix: a name no person gives a
// file by chance, as one might ".<name>.~2024Q1" or ".<name>.backup"), held locked by this object
// from its making until it is renamed over the target or removed. A save killed half-way leaves it behind;
// the next save of that target removes it (RemoveLeftovers), never a file of another name, nor one that a
// save is writing now (it is locked).
class ZdReplacementFile {
 public:
  // Removes the leftovers of killed saves of target, then makes the file, with the target's permission
  // bits (or a new file's). A folder that takes no new file raises a ZdException naming target.
  explicit ZdReplacementFile(const char* target);
  // Removes the file unless Commit put it in place.
  ~ZdReplacementFile();
  ZdReplacementFile(const ZdReplacementFile&) = delete;
  ZdReplacementFile& operator=(const ZdReplacementFile&) = delete;

  const std::string& Name() const { return name_; }
  int Descriptor() const { return fd_; }
  // Renames the file (written and synced by the caller) over the target and syncs the folder; a failure
  // raises a ZdException naming the target, and the file is removed.
  void Commit();

  // The name a replacement file of target begins with, in the folder of the file target leads to.
  static std::string Prefix(const char* target);
  // Makes a replacement file beside realTarget (a name links already followed): its descriptor, open for
  // reading and writing and locked, and its name; -1 with errno set when it cannot be made.
  static int Create(const std::string& realTarget, std::string& name);
  // Removes what killed saves of target left beside it: files named Prefix and six letters or digits that
  // no one holds locked. Never raises.
  static void RemoveLeftovers(const char* target);

 private:
  std::string target_;
  std::string real_;
  std::string name_;
  int fd_ = -1;
  bool committed_ = false;
};
