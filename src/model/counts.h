#pragma once
// The sampler state of one corpus under one model: count tables and the topic
// of every word position.
#include <scythestat/matrix.h>

#include <cstddef>
#include <vector>

#include "corpus/corpus.h"
#include "model/model.h"
#include "numeric/huge_page_allocator.h"

// topic_word(k, w): word positions with word id w assigned to topic k. The K
// counts of one word are stored side by side, because every sampling step
// reads all topics of one word.
class TopicWordTable {
 public:
  TopicWordTable(int K, int v) : K_(K), v_(v), counts_(static_cast<size_t>(K) * static_cast<size_t>(v), 0) {}
  int& operator()(int k, int w) { return counts_[index(k, w)]; }
  int operator()(int k, int w) const { return counts_[index(k, w)]; }
  // The K counts of word w, topic 0 first.
  int* word(int w) { return counts_.data() + index(0, w); }
  const int* word(int w) const { return counts_.data() + index(0, w); }
  // Asks the processor to start loading the K counts of word w, one request
  // per 64-byte line, so that a sweep can fetch the next position's word
  // while it samples the current one.
  void prefetch_word(int w) const {
    const int* row = word(w);
    for (int k = 0; k < K_; k += 16) __builtin_prefetch(row + k);
  }
  int topics() const { return K_; }
  int words() const { return v_; }
  void clear() { counts_.assign(counts_.size(), 0); }

 private:
  size_t index(int k, int w) const {
    return static_cast<size_t>(w) * static_cast<size_t>(K_) + static_cast<size_t>(k);
  }
  int K_;
  int v_;
  std::vector<int, HugePageAllocator<int>> counts_;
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
  // z[d][i]: topic of position i of document d.
  std::vector<std::vector<int>> z;
};

Cts* new_cts(int K, int v, const Corpus* corpus);
assignment* new_assignment(const Corpus* corpus);
void free_cts(Cts* cts, const Corpus* corpus, int K);
void free_assignment(assignment* z, const Corpus* corpus);
