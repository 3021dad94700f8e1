// The cost of a table's lock: a free lock taken and let go (what every open, read and commit pays), beside the
// bare system calls; and how soon a waiter is served after the holder lets go (a thread that waits through its
// own descriptor of the file, as another process does), the holder letting go after state.range(0) ms, beside
// a wait the system blocks in (which never ends for a holder that will not let go, and is no longer used).
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "BenchSupport.h"
#include "ZdPlatform.h"

namespace {

using namespace bench;
using Clock = std::chrono::steady_clock;

// A table-sized lock: the records' range of a table's data file.
constexpr uint64_t kRecords = ZdPlatform::kTableRecordsLength;

int OpenTable() {
  static const std::string path = [] {
    const std::string file = Folder().file("locked.dat");
    const int fd = ZdPlatform::OpenFile(file.c_str(), O_RDWR | O_CREAT, 0644);
    ZdPlatform::CloseFile(fd);
    return file;
  }();
  return ZdPlatform::OpenFile(path.c_str(), O_RDWR, 0);
}

struct flock Range(short type) {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = static_cast<off_t>(kRecords);
  return fl;
}

void BM_FreeLockTakenAndLetGo(benchmark::State& state) {
  const int fd = OpenTable();
  const bool exclusive = state.range(0) != 0;
  for (auto _ : state) {
    const ZdPlatform::LockResult result = ZdPlatform::LockRange(fd, exclusive, 0, kRecords, true);
    if (result != ZdPlatform::LockResult::Granted) {
      state.SkipWithError("lock refused");
      break;
    }
    ZdPlatform::UnlockRange(fd, 0, kRecords);
  }
  ZdPlatform::CloseFile(fd);
}

// The yardstick: the two system calls alone.
void BM_FreeLockBareSystemCalls(benchmark::State& state) {
  const int fd = OpenTable();
  struct flock take = Range(state.range(0) != 0 ? F_WRLCK : F_RDLCK);
  struct flock give = Range(F_UNLCK);
  for (auto _ : state) {
    if (::fcntl(fd, F_OFD_SETLK, &take) != 0) {
      state.SkipWithError("lock refused");
      break;
    }
    ::fcntl(fd, F_OFD_SETLK, &give);
  }
  ZdPlatform::CloseFile(fd);
}

// One round: a holder thread takes the lock, the waiter begins to wait, the holder lets go after heldMs; the
// time from the holder's letting go to the waiter's grant. waitLock takes the lock through the waiter's descriptor.
template <typename WaitLock>
double OneRound(int holderFd, int waiterFd, int heldMs, WaitLock waitLock) {
  std::atomic<bool> holding{false};
  std::atomic<int64_t> letGoAt{0};
  std::thread holder([&] {
    ZdPlatform::LockRange(holderFd, true, 0, kRecords, true);
    holding = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(heldMs));
    letGoAt = Clock::now().time_since_epoch().count();
    ZdPlatform::UnlockRange(holderFd, 0, kRecords);
  });
  while (!holding) std::this_thread::yield();
  const bool granted = waitLock(waiterFd);
  const int64_t grantedAt = Clock::now().time_since_epoch().count();
  holder.join();
  ZdPlatform::UnlockRange(waiterFd, 0, kRecords);
  if (!granted) return -1;
  return std::chrono::duration<double>(Clock::duration(grantedAt - letGoAt.load())).count();
}

template <typename WaitLock>
void ServedAfterLettingGo(benchmark::State& state, WaitLock waitLock) {
  const int holderFd = OpenTable();
  const int waiterFd = OpenTable();
  const int heldMs = static_cast<int>(state.range(0));
  double worst = 0;
  for (auto _ : state) {
    const double seconds = OneRound(holderFd, waiterFd, heldMs, waitLock);
    if (seconds < 0) {
      state.SkipWithError("wait refused");
      break;
    }
    worst = std::max(worst, seconds);
    state.SetIterationTime(seconds);
  }
  state.counters["worst_ms"] = worst * 1e3;
  ZdPlatform::CloseFile(waiterFd);
  ZdPlatform::CloseFile(holderFd);
}

void BM_WaiterServedAfterTheHolderLetsGo(benchmark::State& state) {
  ServedAfterLettingGo(state, [](int fd) {
    return ZdPlatform::LockRange(fd, true, 0, kRecords, true) == ZdPlatform::LockResult::Granted;
  });
}

// The yardstick: a wait the system blocks in until the lock is granted.
void BM_BlockedWaiterServedAfterTheHolderLetsGo(benchmark::State& state) {
  ServedAfterLettingGo(state, [](int fd) {
    struct flock fl = Range(F_WRLCK);
    return ::fcntl(fd, F_OFD_SETLKW, &fl) == 0;
  });
}

struct Registration {
  const char* name;
  void (*function)(benchmark::State&);
};

// The free lock, the library's and the bare system calls, shared and exclusive; the waiter served, the
// library's wait and the system's, the holder letting go after 1, 20 and 200 ms (20 rounds each, timed by
// hand from the letting go to the grant).
const bool registered = [] {
  const Registration freeLocks[] = {
      {"BM_FreeLockTakenAndLetGo", BM_FreeLockTakenAndLetGo},
      {"BM_FreeLockBareSystemCalls", BM_FreeLockBareSystemCalls},
  };
  const Registration waits[] = {
      {"BM_WaiterServedAfterTheHolderLetsGo", BM_WaiterServedAfterTheHolderLetsGo},
      {"BM_BlockedWaiterServedAfterTheHolderLetsGo", BM_BlockedWaiterServedAfterTheHolderLetsGo},
  };
  for (const Registration& r : freeLocks)
    benchmark::RegisterBenchmark(r.name, r.function)->ArgName("exclusive")->Arg(0)->Arg(1);
  for (const Registration& r : waits)
    benchmark::RegisterBenchmark(r.name, r.function)
        ->ArgName("held_ms")
        ->Arg(1)
        ->Arg(20)
        ->Arg(200)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond)
        ->Iterations(20);
  return true;
}();

}  // namespace
