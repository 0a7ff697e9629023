#pragma once
// An allocator of memory that starts at a cache line (64 bytes), for small
// buffers read and written a row of vector registers at a time: no store of a
// register then straddles two lines, and the time of a sweep no longer
// depends on where the heap put the buffer. It changes where the memory is,
// never what it holds.
#include <cstddef>
#include <new>

template <class T>
struct CacheLineAllocator {
  using value_type = T;
  static constexpr std::align_val_t kLine{64};

  CacheLineAllocator() = default;
  template <class U>
  CacheLineAllocator(const CacheLineAllocator<U>& /*other*/) {}

  T* allocate(size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), kLine)); }
  void deallocate(T* p, size_t /*n*/) { ::operator delete(p, kLine); }
};

template <class T, class U>
bool operator==(const CacheLineAllocator<T>& /*a*/, const CacheLineAllocator<U>& /*b*/) {
  return true;
}
template <class T, class U>
bool operator!=(const CacheLineAllocator<T>& /*a*/, const CacheLineAllocator<U>& /*b*/) {
  return false;
}
