// Locks: a re-entrant mutex with its scope guard for in-memory state, and the counted byte-range locks
// that streams take on their files (operating-system locks for disk files, no-ops for memory streams).
#pragma once

#include <cstdint>
#include <mutex>

// The longest a wait for a lock lasts, in seconds, before it is refused naming the file and its holder (300 unless
// set; 0 or less sets it back). A wait that would never end is refused sooner: see ZdPlatform.h.
void ZdSetLockWaitLimit(int32_t seconds);
int32_t ZdGetLockWaitLimit();

// A re-entrant mutex: the thread that holds it may take it again, as a Windows critical section allows.
class ZdMutex {
public:
  ZdMutex() = default;
  ZdMutex(const ZdMutex&) = delete;
  ZdMutex& operator=(const ZdMutex&) = delete;

  void Enter() { mutex_.lock(); }
  void Leave() { mutex_.unlock(); }

private:
  std::recursive_mutex mutex_;
};

// Holds a ZdMutex for the lifetime of the guard.
class ZdLock {
public:
  explicit ZdLock(ZdMutex& mutex) : mutex_(mutex) { mutex_.Enter(); }
  explicit ZdLock(ZdMutex* mutex) : ZdLock(*mutex) {}
  ~ZdLock() { mutex_.Leave(); }
  ZdLock(const ZdLock&) = delete;
  ZdLock& operator=(const ZdLock&) = delete;

private:
  ZdMutex& mutex_;
};

// A counted lock on a byte range of one stream. The real lock (TrueLock) is taken on the first Lock and
// released by the Unlock that brings the count back to 0, so nested users of one range share it.
class ZdIOLock {
public:
  // Lock types. Anything but WRITE is named and treated as READ.
  static constexpr int32_t READ = 0x100;   // shared
  static constexpr int32_t WRITE = 0x200;  // exclusive

  ZdIOLock(int32_t type, uint64_t offset, uint64_t length) { Init(type, offset, length); }
  // Same type and range, not held.
  ZdIOLock(const ZdIOLock& other) { Init(other.type_, other.offset_, other.length_); }
  ZdIOLock& operator=(const ZdIOLock&) = delete;
  virtual ~ZdIOLock() = default;

  // Takes the real lock, waiting until it is granted.
  virtual void TrueLock() = 0;
  // Takes the real lock only when it can be had at once.
  virtual bool TrueTryLock() = 0;
  virtual void TrueUnlock() = 0;
  // A new lock of the same kind, type and range, not held.
  virtual ZdIOLock* Clone() const = 0;
  // The held lock taken again (counted), maybe by another thread than the one that took it.
  virtual void NoteUse() {}

  void Lock();
  // True when the range is held afterwards.
  bool TryLock();
  // True when the count is 0 afterwards. When the real unlock fails the count stays as it was.
  bool Unlock();
  // Releases a held lock and takes the new type and range, not held.
  void Reset(int32_t type, uint64_t offset, uint64_t length);

  int32_t GetType() const { return type_; }
  uint64_t GetOffset() const { return offset_; }
  // 0 covers everything from the offset to the end of the file, however long it grows.
  uint64_t GetLength() const { return length_; }
  int32_t GetUseCount() const { return useCount_; }

  static const char* TypeName(int32_t type) { return type == WRITE ? "WRITE" : "READ"; }

private:
  void Init(int32_t type, uint64_t offset, uint64_t length) {
    offset_ = offset;
    length_ = length;
    type_ = type;
    useCount_ = 0;
  }

  uint64_t offset_;
  uint64_t length_;
  int32_t type_;
  int32_t useCount_;
};

// A lock on a disk file's descriptor. READ locks of several holders coexist; a WRITE lock excludes every
// other, in this process (another stream on the same file) as in others.
class ZdOSLock : public ZdIOLock {
public:
  ZdOSLock(int fd, int32_t type, uint64_t offset, uint64_t length) : ZdIOLock(type, offset, length), fd_(fd) {}
  ZdOSLock(const ZdOSLock& other) : ZdIOLock(other), fd_(other.fd_) {}
  // Releases the range when it is still held; failures are dropped.
  ~ZdOSLock() override;

  void TrueLock() override;
  bool TrueTryLock() override;
  void TrueUnlock() override;
  ZdIOLock* Clone() const override { return new ZdOSLock(*this); }
  void NoteUse() override;

private:
  // The paths taken before the capability word is set (library start-up); they make the same calls.
  void OldLock();
  bool OldTryLock();
  void OldUnlock();

  int fd_;  // not owned
  uint64_t user_ = 0;  // the thread that took the lock or last used it (ZdPlatform::ThisThreadSerial)
};

// The lock of a memory stream: counting only, always granted.
class ZdNoLock : public ZdIOLock {
public:
  ZdNoLock(int32_t type, uint64_t offset, uint64_t length) : ZdIOLock(type, offset, length) {}
  ZdNoLock(const ZdNoLock& other) = default;

  void TrueLock() override {}
  bool TrueTryLock() override { return true; }
  void TrueUnlock() override {}
  ZdIOLock* Clone() const override { return new ZdNoLock(*this); }
};
