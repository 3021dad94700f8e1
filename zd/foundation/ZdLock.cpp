/*
 * Counted locking: Lock, TryLock and Unlock keep useCount_ and call the subclass's real lock only
 * when the count leaves 0 or returns to it, calling NoteUse on each nested take instead. ZdOSLock
 * turns these into ZdPlatform range locks on its descriptor, taking the Old paths when the
 * capability word lacks EXTENDED_LOCKING. Both paths make the same calls but name a different
 * class in their exceptions.
 */
#include "ZdLock.h"

#include "ZdException.h"
#include "ZdIO.h"
#include "ZdPlatform.h"

void ZdSetLockWaitLimit(int32_t seconds) { ZdPlatform::SetLockWaitLimit(seconds); }

int32_t ZdGetLockWaitLimit() { return ZdPlatform::GetLockWaitLimit(); }

void ZdIOLock::Lock() {
  ZdTraced("Lock()", "ZdIOLock", [&] {
    // The count is raised only after TrueLock returns, so a failed lock leaves it at 0.
    if (useCount_ == 0)
      TrueLock();
    else
      NoteUse();
    ++useCount_;
  });
}

bool ZdIOLock::TryLock() {
  return ZdTraced("TryLock()", "ZdIOLock", [&] {
    // A held lock is counted again without asking the system, so TryLock never fails while held.
    if (useCount_ > 0) {
      NoteUse();
      ++useCount_;
      return true;
    }
    if (!TrueTryLock()) return false;
    ++useCount_;
    return true;
  });
}

bool ZdIOLock::Unlock() {
  return ZdTraced("Unlock()", "ZdIOLock", [&] {
    // TrueUnlock throwing leaves the count at 1; at a count of 0 nothing happens and true is
    // returned.
    if (useCount_ == 1) {
      TrueUnlock();
      useCount_ = 0;
    } else if (useCount_ > 1) {
      --useCount_;
    }
    return useCount_ == 0;
  });
}

void ZdIOLock::Reset(int32_t type, uint64_t offset, uint64_t length) {
  ZdTraced("Reset()", "ZdIOLock", [&] {
    // Any held lock is released at once, however many nested users counted it.
    if (useCount_ != 0) TrueUnlock();
    Init(type, offset, length);
  });
}

namespace {

bool ExtendedLocking() { return (ZdIOSystem::GetOSCapabilities() & ZdIOSystem::EXTENDED_LOCKING) != 0; }

}  // namespace

void ZdOSLock::NoteUse() { ZdPlatform::ClaimLocksFor(fd_, user_); }

ZdOSLock::~ZdOSLock() {
  // The result of UnlockRange is ignored here: a destructor reports nothing.
  if (GetUseCount() != 0) ZdPlatform::UnlockRange(fd_, GetOffset(), GetLength());
}

void ZdOSLock::TrueLock() {
  // Recorded before the attempt, so it is set even when the lock fails.
  user_ = ZdPlatform::ThisThreadSerial();
  ZdTraced("TrueLock()", "ZdOSLock", [&] {
    if (!ExtendedLocking()) return OldLock();
    if (ZdPlatform::LockRange(fd_, GetType() == WRITE, GetOffset(), GetLength(), true) != ZdPlatform::LockResult::Granted)
      ZdGenerateOSException("Could not lock file -- ", false, "ZdIO");
  });
}

bool ZdOSLock::TrueTryLock() {
  user_ = ZdPlatform::ThisThreadSerial();
  return ZdTraced("TrueTryLock()", "ZdOSLock", [&] {
    if (!ExtendedLocking()) return OldTryLock();
    // Busy means another holder has the range and gives false, not an error; Failed falls through
    // to the exception.
    switch (ZdPlatform::LockRange(fd_, GetType() == WRITE, GetOffset(), GetLength(), false)) {
      case ZdPlatform::LockResult::Granted: return true;
      case ZdPlatform::LockResult::Busy: return false;
      case ZdPlatform::LockResult::Failed: break;
    }
    ZdGenerateOSException("Could not lock file -- ", false, "ZdIO");
  });
}

void ZdOSLock::TrueUnlock() {
  ZdTraced("TrueUnlock()", "ZdOSLock", [&] {
    if (!ExtendedLocking()) return OldUnlock();
    if (ZdPlatform::UnlockRange(fd_, GetOffset(), GetLength()) != 0)
      ZdGenerateOSException("Could not unlock file -- ", false, "ZdIO");
  });
}

void ZdOSLock::OldLock() {
  ZdTraced("OldLock()", "ZdOSLock", [&] {
    if (ZdPlatform::LockRange(fd_, GetType() == WRITE, GetOffset(), GetLength(), true) != ZdPlatform::LockResult::Granted)
      ZdGenerateOSException("Could not lock file -- ", false, "ZdOSLock");
  });
}

bool ZdOSLock::OldTryLock() {
  return ZdTraced("OldTryLock()", "ZdOSLock", [&] {
    switch (ZdPlatform::LockRange(fd_, GetType() == WRITE, GetOffset(), GetLength(), false)) {
      case ZdPlatform::LockResult::Granted: return true;
      case ZdPlatform::LockResult::Busy: return false;
      case ZdPlatform::LockResult::Failed: break;
    }
    ZdGenerateOSException("Could not lock file -- ", false, "ZdOSLock");
  });
}

void ZdOSLock::OldUnlock() {
  ZdTraced("OldUnlock()", "ZdOSLock", [&] {
    if (ZdPlatform::UnlockRange(fd_, GetOffset(), GetLength()) != 0)
      ZdGenerateOSException("Could not unlock file -- ", false, "ZdOSLock");
  });
}
