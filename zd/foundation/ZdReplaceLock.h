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
