#pragma once
// A text formatted in blocks on several threads and written in block order.
// The blocks are fixed by the writer, never by the thread count, so the text
// is the same at any count; at most a few blocks per thread are held at once.
#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// A growing buffer of characters that writes nothing when it grows (unlike a
// string's resize), for formatters that print straight into it.
class TextBlock {
 public:
  // Room for at least `size` more characters at the end of the text; the
  // formatter writes there and passes its end to set_end. An empty block
  // grows to just `size`.
  char* room(size_t size);
  void set_end(char* end) { size_ = static_cast<size_t>(end - data_.get()); }
  void append(const char* text, size_t size);
  // Appends what std::printf would print.
  void print(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void clear() { size_ = 0; }
  // Empties the block and gives its room back.
  void release() {
    data_.reset();
    size_ = capacity_ = 0;
  }
  const char* data() const { return data_.get(); }
  size_t size() const { return size_; }

 private:
  std::unique_ptr<char[]> data_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// Blocks formatted ahead of the writing: this many per thread.
constexpr int kBlocksPerThread = 2;

// Gives the pages of freed memory back to the system, those freed into other
// threads' arenas too.
void return_freed_pages();

namespace ordered_blocks_detail {

constexpr size_t kNotFormatted = static_cast<size_t>(-1);

// Block b is formatted into slot b % slots once block b - slots has been
// put, so a slot is never formatted and put at the same time.
template <class Block>
class OrderedBlocks {
 public:
  OrderedBlocks(size_t count, size_t slots)
      : count_(count), blocks_(slots), formatted_(slots, kNotFormatted) {}

  void format_blocks(const std::function<void(size_t, Block&)>& format) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      room_.wait(lock, [&] { return next_format_ >= count_ || next_format_ < next_put_ + blocks_.size(); });
      if (next_format_ >= count_) return;
      const size_t b = next_format_++;
      if (next_format_ == count_) room_.notify_all();  // the others may end
      Block& block = blocks_[b % blocks_.size()];
      lock.unlock();
      format(b, block);
      lock.lock();
      formatted_[b % blocks_.size()] = b;
      if (b == next_put_) ready_.notify_one();
    }
  }

  void put_blocks(const std::function<void(const Block&)>& put) {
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
  std::vector<Block> blocks_;
  std::vector<size_t> formatted_;  // the block each slot holds, once formatted
  size_t next_format_ = 0;
  size_t next_put_ = 0;
  std::mutex mutex_;
  std::condition_variable room_;   // a slot came free
  std::condition_variable ready_;  // the block to put next may be formatted
};

}  // namespace ordered_blocks_detail

// Formats blocks 0..count-1 with `format` and passes each one to `put` on the
// calling thread, in block order. With `threads` = 1 everything happens on the
// calling thread; above, `threads` workers format and at most
// kBlocksPerThread * threads formatted blocks wait for `put`; a block's room
// is given back once it is put, so only blocks still to be put hold any.
// `format` gets an empty block and must not stop the run; `put` is never
// called concurrently. A Block is a TextBlock or anything with its clear()
// (empty, room kept) and release() (empty, room given back).
template <class Block>
void write_blocks_in_order(int threads, size_t count, const std::function<void(size_t, Block&)>& format,
                           const std::function<void(const Block&)>& put) {
  const size_t workers = std::min(static_cast<size_t>(std::max(threads, 1)), count);
  if (workers <= 1) {
    Block block;
    for (size_t b = 0; b < count; ++b) {
      block.clear();
      format(b, block);
      put(block);
    }
    return;
  }
  ordered_blocks_detail::OrderedBlocks<Block> blocks(count, static_cast<size_t>(kBlocksPerThread) * workers);
  std::vector<std::thread> team;
  team.reserve(workers);
  for (size_t t = 0; t < workers; ++t) team.emplace_back([&] { blocks.format_blocks(format); });
  blocks.put_blocks(put);
  for (std::thread& worker : team) worker.join();
  // The workers' texts were freed into their threads' arenas, where the next
  // writer's threads would not find them.
  return_freed_pages();
}

// The same for blocks of text.
inline void write_blocks_in_order(int threads, size_t count,
                                  const std::function<void(size_t, TextBlock&)>& format,
                                  const std::function<void(const TextBlock&)>& put) {
  write_blocks_in_order<TextBlock>(threads, count, format, put);
}
