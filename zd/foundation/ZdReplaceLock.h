// One save of a user's file at a time, across processes: whoever checks a file and then replaces it holds
// this lock from before the check until after the rename, so that a second save of the same file waits
// and then checks what the first one wrote.
//
// The lock is an advisory lock (an open file description lock) on a small lock file beside the file, named
// after the file a replacement really writes (links followed): ".<name>.lock" in that file's folder. It
// holds no data, is removed when the lock is released, and one left behind by a killed process is
// harmless (its lock went with the process) and taken over by the next save.
#pragma once

#include <string>

class ZdReplaceLock {
 public:
  // Blocks until this process holds the lock for path. Where no lock file can be made beside it (a
  // folder this process may not write), nothing is held: the replacement that follows fails in that
  // folder anyway, with its own reason.
  explicit ZdReplaceLock(const char* path);
  ~ZdReplaceLock();
  ZdReplaceLock(const ZdReplaceLock&) = delete;
  ZdReplaceLock& operator=(const ZdReplaceLock&) = delete;

  bool Held() const { return fd_ != -1; }

  // The lock file of path: ".<name>.lock" beside the file that path leads to.
  static std::string LockFileName(const char* path);

 private:
  std::string lockName_;
  int fd_ = -1;
};
