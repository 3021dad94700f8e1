// The lock contract that the file types over one data stream share, checked between two objects over one
// data file.
#pragma once

#include <gtest/gtest.h>

#include "ZdFile.h"
#include "ZdLock.h"

namespace lockchecks {

// file holds a read lock: it keeps other from writing (nothing counted) but not from reading; once file has
// let go, other's write lock keeps file from reading. Every lock taken here is released again.
inline void ExpectReadAndWriteLocksExcludeEachOther(ZdFile& file, ZdFile& other) {
  EXPECT_FALSE(other.TryLock(ZdIOLock::WRITE));
  EXPECT_EQ(other.GetWriteLockCount(), 0);
  EXPECT_TRUE(other.TryLock(ZdIOLock::READ));
  EXPECT_EQ(other.GetSharedLockCount(), 1);
  EXPECT_TRUE(other.Unlock(ZdIOLock::READ));

  EXPECT_TRUE(file.Unlock(ZdIOLock::READ));
  EXPECT_TRUE(other.TryLock(ZdIOLock::WRITE));
  EXPECT_FALSE(file.TryLock(ZdIOLock::READ));
  EXPECT_TRUE(other.Unlock(ZdIOLock::WRITE));
}

}  // namespace lockchecks
