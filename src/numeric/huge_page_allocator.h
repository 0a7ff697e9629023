#pragma once
// An allocator for large tables read at random places (the topic-word
// counts, the word proposal's tokens): blocks of 2 MiB or more are aligned to
// 2 MiB and the kernel is asked to back them with huge pages, so that random
// reads do not also miss the address translation caches. It changes where
// the memory is, never what it holds.
#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>
#include <new>

template <class T>
struct HugePageAllocator {
  using value_type = T;
  static constexpr size_t kHugePage = size_t{2} << 20;

  HugePageAllocator() = default;
  template <class U>
  HugePageAllocator(const HugePageAllocator<U>& /*other*/) {}

  T* allocate(size_t n) {
    const size_t bytes = n * sizeof(T);
    if (bytes < kHugePage) {
      void* p = std::malloc(bytes > 0 ? bytes : 1);
      if (p == nullptr) throw std::bad_alloc();
      return static_cast<T*>(p);
    }
    // posix_memalign, unlike aligned_alloc, takes a size that is no whole
    // number of huge pages.
    void* p = nullptr;
    if (posix_memalign(&p, kHugePage, bytes) != 0) throw std::bad_alloc();
    // Only advice: without huge pages the table works the same. The
    // kernel backs only the whole huge pages of the block with them, and the
    // rest with small pages, so that no part of a huge page beyond the block
    // stays resident.
    madvise(p, bytes, MADV_HUGEPAGE);
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t /*n*/) { std::free(p); }
};

template <class T, class U>
bool operator==(const HugePageAllocator<T>& /*a*/, const HugePageAllocator<U>& /*b*/) {
  return true;
}
template <class T, class U>
bool operator!=(const HugePageAllocator<T>& /*a*/, const HugePageAllocator<U>& /*b*/) {
  return false;
}
