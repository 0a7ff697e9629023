#include "files/ordered_blocks.h"

#include <malloc.h>

#include <algorithm>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

char* TextBlock::room(size_t size) {
  if (capacity_ - size_ < size) {
    // Doubled as the text grows; an empty block (a slot used again) takes
    // just the room asked for.
    const size_t capacity = size_ == 0 ? size : std::max(size_ + size, 2 * capacity_);
    std::unique_ptr<char[]> grown(new char[capacity]);
    if (size_ > 0) std::memcpy(grown.get(), data_.get(), size_);
    data_ = std::move(grown);
    capacity_ = capacity;
  }
  return data_.get() + size_;
}

void TextBlock::append(const char* text, size_t size) {
  char* end = room(size);
  if (size > 0) std::memcpy(end, text, size);
  size_ += size;
}

void TextBlock::print(const char* format, ...) {
  // Most texts fit the first guess; a longer one is printed again into room
  // of its measured length.
  size_t guess = 128;
  for (;;) {
    std::va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(room(guess), guess, format, args);
    va_end(args);
    if (length < 0) return;
    if (static_cast<size_t>(length) < guess) {
      size_ += static_cast<size_t>(length);
      return;
    }
    guess = static_cast<size_t>(length) + 1;
  }
}

namespace {

constexpr size_t kNotFormatted = std::numeric_limits<size_t>::max();

// Block b is formatted into slot b % slots once block b - slots has been
// put, so a slot is never formatted and put at the same time.
class OrderedBlocks {
 public:
  OrderedBlocks(size_t count, size_t slots)
      : count_(count), blocks_(slots), formatted_(slots, kNotFormatted) {}

  void format_blocks(const std::function<void(size_t, TextBlock&)>& format) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      room_.wait(lock, [&] { return next_format_ >= count_ || next_format_ < next_put_ + blocks_.size(); });
      if (next_format_ >= count_) return;
      const size_t b = next_format_++;
      if (next_format_ == count_) room_.notify_all();  // the others may end
      TextBlock& block = blocks_[b % blocks_.size()];
      lock.unlock();
      block.clear();
      format(b, block);
      lock.lock();
      formatted_[b % blocks_.size()] = b;
      if (b == next_put_) ready_.notify_one();
    }
  }

  void put_blocks(const std::function<void(const TextBlock&)>& put) {
    for (size_t b = 0; b < count_; ++b) {
      const size_t slot = b % blocks_.size();
      {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [&] { return formatted_[slot] == b; });
      }
      put(blocks_[slot]);
      blocks_[slot].release();
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        next_put_ = b + 1;
      }
      room_.notify_one();  // one slot came free
    }
  }

 private:
  const size_t count_;
  std::vector<TextBlock> blocks_;
  std::vector<size_t> formatted_;  // the block each slot holds, once formatted
  size_t next_format_ = 0;
  size_t next_put_ = 0;
  std::mutex mutex_;
  std::condition_variable room_;   // a slot came free
  std::condition_variable ready_;  // the block to put next may be formatted
};

}  // namespace

void write_blocks_in_order(int threads, size_t count, const std::function<void(size_t, TextBlock&)>& format,
                           const std::function<void(const TextBlock&)>& put) {
  const size_t workers = std::min(static_cast<size_t>(std::max(threads, 1)), count);
  if (workers <= 1) {
    TextBlock block;
    for (size_t b = 0; b < count; ++b) {
      block.clear();
      format(b, block);
      put(block);
    }
    return;
  }
  OrderedBlocks blocks(count, static_cast<size_t>(kBlocksPerThread) * workers);
  std::vector<std::thread> team;
  team.reserve(workers);
  for (size_t t = 0; t < workers; ++t) team.emplace_back([&] { blocks.format_blocks(format); });
  blocks.put_blocks(put);
  for (std::thread& worker : team) worker.join();
  // The workers' texts were freed into their threads' arenas, where the next
  // writer's threads would not find them: their pages go back to the system.
  malloc_trim(0);
}
