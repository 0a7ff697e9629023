#pragma once
// A text formatted in blocks on several threads and written in block order.
// The blocks are fixed by the writer, never by the thread count, so the text
// is the same at any count; at most a few blocks per thread are held at once.
#include <cstddef>
#include <functional>
#include <memory>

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

// Formats blocks 0..count-1 with `format` and passes each one to `put` on the
// calling thread, in block order. With `threads` = 1 everything happens on the
// calling thread; above, `threads` workers format and at most
// kBlocksPerThread * threads formatted blocks wait for `put`; a block's room
// is given back once it is put, so only blocks still to be put hold any. `format` gets an
// empty block and must not stop the run; `put` is never called concurrently.
void write_blocks_in_order(int threads, size_t count, const std::function<void(size_t, TextBlock&)>& format,
                           const std::function<void(const TextBlock&)>& put);
