#pragma once
// A document's word ids in one heap block that also holds their count: a
// document whose words a process does not keep takes the 8 bytes of a null
// pointer, where a std::vector takes 24, and every process keeps a record of
// every document of its corpus.
#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <vector>

class IdList {
 public:
  using value_type = int;
  using iterator = int*;
  using const_iterator = const int*;

  IdList() = default;
  IdList(std::initializer_list<int> ids) { assign(ids.begin(), ids.end()); }
  // Implicit: a document's record is built from a vector of its words.
  IdList(const std::vector<int>& ids) { assign(ids.begin(), ids.end()); }
  IdList(const IdList& other) { assign(other.begin(), other.end()); }
  IdList(IdList&&) noexcept = default;
  IdList& operator=(const IdList& other) {
    if (this != &other) assign(other.begin(), other.end());
    return *this;
  }
  IdList& operator=(IdList&&) noexcept = default;

  template <class Iterator>
  void assign(Iterator first, Iterator last) {
    make_room(static_cast<size_t>(std::distance(first, last)));
    std::copy(first, last, begin());
  }
  // `count` ids, those held kept and the others 0.
  void resize(size_t count) {
    IdList resized;
    resized.make_room(count);
    const size_t kept = std::min(count, size());
    std::copy(begin(), begin() + kept, resized.begin());
    std::fill(resized.begin() + kept, resized.end(), 0);
    *this = std::move(resized);
  }
  // Gives the block back.
  void clear() { block_.reset(); }

  size_t size() const { return block_ == nullptr ? 0 : static_cast<size_t>(block_[0]); }
  bool empty() const { return size() == 0; }
  int* data() { return block_ == nullptr ? nullptr : block_.get() + 1; }
  const int* data() const { return block_ == nullptr ? nullptr : block_.get() + 1; }
  int& operator[](size_t i) { return block_[i + 1]; }
  const int& operator[](size_t i) const { return block_[i + 1]; }
  iterator begin() { return data(); }
  iterator end() { return data() + size(); }
  const_iterator begin() const { return data(); }
  const_iterator end() const { return data() + size(); }

  friend bool operator==(const IdList& a, const IdList& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }
  friend bool operator!=(const IdList& a, const IdList& b) { return !(a == b); }
  friend bool operator==(const IdList& a, const std::vector<int>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }
  friend bool operator==(const std::vector<int>& a, const IdList& b) { return b == a; }
  friend bool operator!=(const IdList& a, const std::vector<int>& b) { return !(a == b); }
  friend bool operator!=(const std::vector<int>& a, const IdList& b) { return !(b == a); }

 private:
  // Room for `count` ids, their values unset; none takes no block. A
  // document's length is an int, and so is the count.
  void make_room(size_t count) {
    if (count == 0) {
      block_.reset();
      return;
    }
    block_.reset(new int[count + 1]);
    block_[0] = static_cast<int>(count);
  }

  std::unique_ptr<int[]> block_;  // [0]: the count, then the ids; null: none
};
