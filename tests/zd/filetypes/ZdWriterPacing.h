// A writer and its readers (processes forked after it is made, or this process) pace each other through a
// little memory they share, so that what a test asserts of them holds however a busy machine shares its
// time: the writer commits for at least a given time and goes on until every reader has been answered often
// enough beside it (or a deadline far past what an idle machine needs), then says that it has made its last
// commit; each reader reads beside it until then, and after it checks that it is answered.
#pragma once

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <atomic>
#include <chrono>
#include <algorithm>
#include <new>

namespace zdtest {

class WriterPacing {
public:
  // readers: how many readers count their answers; answers: how many each is to have beside the writer;
  // least: how long the writer commits at least, from now.
  WriterPacing(int readers, long answers, std::chrono::milliseconds least)
      : readers_(readers),
        answers_(answers),
        least_(std::chrono::steady_clock::now() + least),
        deadline_(std::chrono::steady_clock::now() + kDeadline) {
    void* memory = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
      ADD_FAILURE() << "no memory shared with the writer: the writer and readers run for the least time";
    else
      shared_ = new (memory) Shared;
  }
  ~WriterPacing() {
    if (shared_) munmap(shared_, sizeof(Shared));
  }
  WriterPacing(const WriterPacing&) = delete;
  WriterPacing& operator=(const WriterPacing&) = delete;

  // In the writer: whether to make another commit.
  bool WriterGoesOn() const {
    const auto now = std::chrono::steady_clock::now();
    if (!shared_) return now < least_;
    return now < least_ || (shared_->satisfied.load() < readers_ && now < deadline_);
  }
  // In the writer, once its last commit is made (or it failed).
  void WriterEnded() {
    if (shared_) shared_->ended = true;
  }
  // In a reader: whether the writer is still at work (false also well past the writer's deadline, should a
  // writer that died never say that it ended).
  bool WriterAtWork() const {
    if (!shared_) return std::chrono::steady_clock::now() < least_;
    return !shared_->ended.load() && std::chrono::steady_clock::now() < deadline_ + kDeadline;
  }
  // In a reader, for answers it had beside the writer: adds them to count, the reader's own tally.
  void Answered(long& count, long more = 1) {
    const bool wasShort = count < answers_;
    count += more;
    if (shared_) shared_->answered += more;
    if (shared_ && wasShort && count >= answers_) ++shared_->satisfied;
  }
  // In the writer, for a pause in which a reader can be answered: base, doubled for every pause in a row
  // after which no reader was (a loaded machine reads slowly), up to a few seconds.
  std::chrono::microseconds Pause(std::chrono::microseconds base) {
    const long answered = shared_ ? shared_->answered.load() : 0;
    unanswered_ = answered == answeredAtPause_ ? std::min(unanswered_ + 1, 5) : 0;
    answeredAtPause_ = answered;
    return base * (1 << unanswered_);
  }

private:
  static constexpr std::chrono::seconds kDeadline{30};
  struct Shared {
    std::atomic<int> satisfied{0};
    std::atomic<bool> ended{false};
    std::atomic<long> answered{0};
  };
  static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
                    std::atomic<long>::is_always_lock_free,
                "atomics shared between processes must be lock-free");
  Shared* shared_ = nullptr;
  int readers_;
  long answers_;
  std::chrono::steady_clock::time_point least_, deadline_;
  long answeredAtPause_ = 0;  // the writer's: answers counted at its last pause
  int unanswered_ = -1;       // ... and how many pauses in a row no reader was answered after
};

}  // namespace zdtest
