#pragma once
// Per-document values indexed by the corpus's document number, held in pages
// of kDocumentsPerPage documents of which only those a process keeps exist:
// a rank that samples a share of the corpus holds its share's values (and
// the rest of their pages), not an empty value for every document. Reading a
// document whose page is not held is a fault (its page is null).
#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

template <class T>
class DocumentPages {
 public:
  static constexpr size_t kDocumentsPerPage = 64;

  DocumentPages() = default;
  // `count` documents, each T(); with `kept` (a flag per document) only the
  // pages holding a flagged one.
  explicit DocumentPages(size_t count, const std::vector<char>* kept = nullptr)
      : count_(count), pages_((count + kDocumentsPerPage - 1) / kDocumentsPerPage) {
    for (size_t page = 0; page < pages_.size(); ++page)
      if (kept == nullptr || any_kept(*kept, page)) pages_[page] = std::make_unique<T[]>(kDocumentsPerPage);
  }
  DocumentPages(DocumentPages&&) noexcept = default;
  DocumentPages& operator=(DocumentPages&&) noexcept = default;

  size_t size() const { return count_; }
  bool holds(size_t d) const { return pages_[d / kDocumentsPerPage] != nullptr; }
  T& operator[](size_t d) { return pages_[d / kDocumentsPerPage][d % kDocumentsPerPage]; }
  const T& operator[](size_t d) const { return pages_[d / kDocumentsPerPage][d % kDocumentsPerPage]; }

 private:
  static bool any_kept(const std::vector<char>& kept, size_t page) {
    const size_t end = std::min(kept.size(), (page + 1) * kDocumentsPerPage);
    for (size_t d = page * kDocumentsPerPage; d < end; ++d)
      if (kept[d] != 0) return true;
    return false;
  }

  size_t count_ = 0;
  std::vector<std::unique_ptr<T[]>> pages_;
};
