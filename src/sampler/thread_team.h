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

  std::vector<std::thread> helpers_;
  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable work_done_;
  uint64_t generation_ = 0;
  int busy_ = 0;
  bool stopping_ = false;
  const std::function<void(int, int, int)>* body_ = nullptr;
  int count_ = 0;
  int chunk_ = 1;
  std::atomic<int> next_{0};
};
