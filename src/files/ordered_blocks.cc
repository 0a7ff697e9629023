#include "files/ordered_blocks.h"

#include <malloc.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

char* TextBlock::room(size_t size) {
  if (capacity_ - size_ < size) {
    // Half as much again as the text grows, so that a long text holds at
    // most a third of its room unused; an empty block (a slot used again)
    // takes just the room asked for.
    const size_t capacity = size_ == 0 ? size : std::max(size_ + size, capacity_ + capacity_ / 2);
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

void return_freed_pages() { malloc_trim(0); }
