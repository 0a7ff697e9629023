#pragma once
// A fixed team of threads that share out the items of one loop at a time.
// Which thread takes which item is left to chance, so the work handed to it
// must give the same result whichever thread runs it.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class ThreadTeam {
 public:
  // `threads` >= 1: the caller's thread and threads - 1 that wait for work.
  explicit ThreadTeam(int threads);
  ~ThreadTeam();
  ThreadTeam(const ThreadTeam&) = delete;
  ThreadTeam& operator=(const ThreadTeam&) = delete;

  int size() const { return static_cast<int>(helpers_.size()) + 1; }

  // Calls body(first, end, thread) on consecutive chunks of at most `chunk`
  // items of 0..count-1 until every item is taken; `thread` (0..size()-1)
  // names the calling thread, for buffers of its own. Returns when every
  // call has returned.
  void run(int count, int chunk, const std::function<void(int, int, int)>& body);

 private:
  void serve(int thread);
  void take_chunks(int thread);
  // Returns once ready() holds: spins for a short while (the fast sampler
  // runs two loops per phase, a few hundred microseconds apart), then sleeps
  // on `wakeup` until wake(wakeup) is called.
  template <class Ready>
  void wait_until(const Ready& ready, std::condition_variable& wakeup);
  // Wakes the threads asleep on `wakeup`, after their condition was made true.
  void wake(std::condition_variable& wakeup);

  std::vector<std::thread> helpers_;
  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable work_done_;
  std::atomic<uint64_t> generation_{0};
  std::atomic<int> busy_{0};      // helpers still at the current loop
  std::atomic<int> sleepers_{0};  // threads asleep, or about to be, on either variable
  std::atomic<bool> stopping_{false};
  const std::function<void(int, int, int)>* body_ = nullptr;
  int count_ = 0;
  int chunk_ = 1;
  std::atomic<int> next_{0};
};
