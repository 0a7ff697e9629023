#include "sampler/thread_team.h"

ThreadTeam::ThreadTeam(int threads) {
  for (int t = 1; t < threads; ++t) helpers_.emplace_back([this, t] { serve(t); });
}

ThreadTeam::~ThreadTeam() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  work_ready_.notify_all();
  for (std::thread& helper : helpers_) helper.join();
}

void ThreadTeam::run(int count, int chunk, const std::function<void(int, int, int)>& body) {
  if (count <= 0) return;
  if (helpers_.empty() || count <= chunk) {
    body(0, count, 0);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    body_ = &body;
    count_ = count;
    chunk_ = chunk;
    next_.store(0, std::memory_order_relaxed);
    busy_ = static_cast<int>(helpers_.size());
    ++generation_;
  }
  work_ready_.notify_all();
  take_chunks(0);
  std::unique_lock<std::mutex> lock(mutex_);
  work_done_.wait(lock, [this] { return busy_ == 0; });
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
    {
      std::unique_lock<std::mutex> lock(mutex_);
      work_ready_.wait(lock, [&] { return stopping_ || generation_ != seen; });
      if (stopping_) return;
      seen = generation_;
    }
    take_chunks(thread);
    std::lock_guard<std::mutex> lock(mutex_);
    if (--busy_ == 0) work_done_.notify_one();
  }
}
