#pragma once
// The sampler state of one corpus under one model: count tables and the topic
// of every word position.
#include <scythestat/matrix.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "corpus/corpus.h"
#include "model/document_pages.h"
#include "model/model.h"
#include "numeric/huge_page_allocator.h"

// topic_word(k, w): word positions with word id w assigned to topic k. The K
// counts of one word are stored side by side, because every sampling step
// reads all topics of one word.
class TopicWordTable {
 public:
  TopicWordTable(int K, int v)
      : K_(K), v_(v), own_(static_cast<size_t>(K) * static_cast<size_t>(v), 0), cells_(own_.data()) {}
  // A table whose counts live in `storage` (K * v ints, which other
  // processes may share) from the start: it has no memory of its own.
  // `storage` must outlive the table's use of it.
  TopicWordTable(int K, int v, int* storage) : K_(K), v_(v), cells_(storage) {}
  // A copy holds the counts in memory of its own.
  TopicWordTable(const TopicWordTable& other)
      : K_(other.K_), v_(other.v_), own_(other.cells_, other.cells_ + other.size()), cells_(own_.data()) {}
  TopicWordTable& operator=(const TopicWordTable& other) {
    if (this != &other) {
      K_ = other.K_;
      v_ = other.v_;
      own_.assign(other.cells_, other.cells_ + other.size());
      cells_ = own_.data();
    }
    return *this;
  }
  // A table moved takes the other's memory, or its storage, as it is.
  TopicWordTable(TopicWordTable&& other) noexcept = default;
  TopicWordTable& operator=(TopicWordTable&& other) noexcept = default;
  int& operator()(int k, int w) { return cells_[index(k, w)]; }
  int operator()(int k, int w) const { return cells_[index(k, w)]; }
  // The K counts of word w, topic 0 first.
  int* word(int w) { return cells_ + index(0, w); }
  const int* word(int w) const { return cells_ + index(0, w); }
  // Asks the processor to start loading the K counts of word w, one request
  // per 64-byte line, so that a sweep can fetch the next position's word
  // while it samples the current one.
  void prefetch_word(int w) const {
    const int* row = word(w);
    for (int k = 0; k < K_; k += 16) __builtin_prefetch(row + k);
  }
  int topics() const { return K_; }
  int words() const { return v_; }
  size_t size() const { return static_cast<size_t>(K_) * static_cast<size_t>(v_); }
  void clear() { std::fill(cells_, cells_ + size(), 0); }

 private:
  size_t index(int k, int w) const {
    return static_cast<size_t>(w) * static_cast<size_t>(K_) + static_cast<size_t>(k);
  }
  int K_;
  int v_;
  std::vector<int, HugePageAllocator<int>> own_;
  int* cells_;  // own_'s, or the storage it was built over
};

struct Cts {
  // K+1 rows by D columns, column-major: rows 0..K-1 hold the topic counts of
  // document d, row K its length. Every access goes through the bounds check.
  scythe::Matrix<double> doc_topic;
  std::vector<double> lambda;  // per document, 1.0 after initialisation
  std::vector<int> doc_len;
  TopicWordTable topic_word;
  std::vector<int> topic_total;  // per topic: sum over words of topic_word
  std::vector<int> y;            // the class each document is sampled under
  std::vector<int> Cy;           // documents per class; empty until initialisation
};

struct assignment {
  // z[d][i]: topic of position i of document d; a process that keeps some
  // documents' topics holds only their pages.
  DocumentPages<std::vector<int>> z;
};

// Without `document_matrix` a matrix of one column stands in for the
// (K+1) x D document-topic matrix: over ranks a sampler that counts each
// document's topics where it reads them keeps none. With `word_storage`
// (K * v ints) the topic-word counts live there, as they are.
Cts* new_cts(int K, int v, const Corpus* corpus, bool document_matrix = true, int* word_storage = nullptr);
// Room for every document's topics; without `sized` every document's are
// empty, for a process that sizes only those of the documents it draws.
// With `kept` (a flag per document) only the pages of the flagged
// documents' topics are held.
assignment* new_assignment(const Corpus* corpus, bool sized = true, const std::vector<char>* kept = nullptr);
void free_cts(Cts* cts, const Corpus* corpus, int K);
void free_assignment(assignment* z, const Corpus* corpus);
