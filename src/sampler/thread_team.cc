#include "sampler/thread_team.h"

#include <chrono>

namespace {

// How long a waiting thread spins before it sleeps.
constexpr std::chrono::microseconds kSpinTime(200);

void pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

}  // namespace

ThreadTeam::ThreadTeam(int threads) {
  for (int t = 1; t < threads; ++t) helpers_.emplace_back([this, t] { serve(t); });
}

ThreadTeam::~ThreadTeam() {
  stopping_.store(true);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    work_ready_.notify_all();
  }
  for (std::thread& helper : helpers_) helper.join();
}

template <class Ready>
void ThreadTeam::wait_until(const Ready& ready, std::condition_variable& wakeup) {
  const auto start = std::chrono::steady_clock::now();
  for (int spins = 1;; ++spins) {
    if (ready()) return;
    // After a short while the processor goes to whichever thread needs it
    // (on a busy machine, maybe the team's own last one).
    if (spins < 256)
      pause();
    else
      std::this_thread::yield();
    if (spins % 64 == 0 && std::chrono::steady_clock::now() - start > kSpinTime) break;
  }
  // A waker that still reads no sleeper made ready() true before the count
  // went up (both sequentially consistent), so the check below sees it.
  std::unique_lock<std::mutex> lock(mutex_);
  sleepers_.fetch_add(1);
  wakeup.wait(lock, ready);
  sleepers_.fetch_sub(1);
}

void ThreadTeam::wake(std::condition_variable& wakeup) {
  if (sleepers_.load() == 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  wakeup.notify_all();
}

void ThreadTeam::run(int count, int chunk, const std::function<void(int, int, int)>& body) {
  if (count <= 0) return;
  if (helpers_.empty() || count <= chunk) {
    body(0, count, 0);
    return;
  }
  body_ = &body;
  count_ = count;
  chunk_ = chunk;
  next_.store(0, std::memory_order_relaxed);
  busy_.store(static_cast<int>(helpers_.size()), std::memory_order_relaxed);
  generation_.fetch_add(1);  // publishes the loop to the helpers
  wake(work_ready_);
  take_chunks(0);
  wait_until([this] { return busy_.load() == 0; }, work_done_);
}

void ThreadTeam::take_chunks(int thread) {
  for (;;) {
    const int first = next_.fetch_add(chunk_, std::memory_order_relaxed);
    if (first >= count_) return;
    (*body_)(first, first + chunk_ < count_ ? first + chunk_ : count_, thread);
  }
}

void ThreadTeam::serve(int thread) {
  uint64_t seen = 0;
  for (;;) {
    wait_until([&] { return stopping_.load() || generation_.load() != seen; }, work_ready_);
    if (stopping_.load()) return;
    // The next loop cannot start before this helper has left the current one.
    seen = generation_.load();
    take_chunks(thread);
    if (busy_.fetch_sub(1) == 1) wake(work_done_);
  }
}
