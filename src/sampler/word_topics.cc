#include "sampler/word_topics.h"

#include <algorithm>

WordTopics::WordTopics(const Corpus& corpus, const assignment& z, int v)
    : offsets_(static_cast<size_t>(v) + 1, 0), doc_offsets_(static_cast<size_t>(corpus.num_docs) + 1, 0) {
  for (int d = 0; d < corpus.num_docs; ++d) {
    const document& doc = corpus.docs[d];
    doc_offsets_[d + 1] = doc_offsets_[d] + doc.length;
    for (int i = 0; i < doc.length; ++i) ++offsets_[doc.words[i] + 1];
  }
  for (int w = 0; w < v; ++w) offsets_[w + 1] += offsets_[w];
  own_topics_.resize(static_cast<size_t>(offsets_[v]) + 1);  // and the spare token
  topics_ = own_topics_.data();
  slots_.resize(static_cast<size_t>(doc_offsets_[corpus.num_docs]));
  std::vector<int> filled(offsets_.begin(), offsets_.end() - 1);
  for (int d = 0; d < corpus.num_docs; ++d) {
    const document& doc = corpus.docs[d];
    for (int i = 0; i < doc.length; ++i) {
      const int slot = filled[doc.words[i]]++;
      slots_[doc_offsets_[d] + i] = slot;
      topics_[slot] = z.z[d][i];
    }
  }
}

std::vector<int> WordTopics::offsets_of(const TopicWordTable& counts) {
  std::vector<int> offsets(static_cast<size_t>(counts.words()) + 1, 0);
  for (int w = 0; w < counts.words(); ++w) {
    int tokens = 0;
    for (int k = 0; k < counts.topics(); ++k) tokens += counts(k, w);
    offsets[w + 1] = offsets[w] + tokens;
  }
  return offsets;
}

WordTopics::WordTopics(const TopicWordTable& counts) : offsets_(offsets_of(counts)) {
  const int K = counts.topics();
  own_topics_.reserve(static_cast<size_t>(offsets_.back()) + 1);
  for (int w = 0; w < counts.words(); ++w)
    for (int k = 0; k < K; ++k) own_topics_.insert(own_topics_.end(), static_cast<size_t>(counts(k, w)), k);
  own_topics_.push_back(0);  // the spare token
  topics_ = own_topics_.data();
}

WordTopics::WordTopics(const TopicWordTable& counts, int* storage, bool write)
    : offsets_(offsets_of(counts)), topics_(storage) {
  if (!write) return;
  int* at = storage;
  for (int w = 0; w < counts.words(); ++w)
    for (int k = 0; k < counts.topics(); ++k) at = std::fill_n(at, counts(k, w), k);
  *at = 0;  // the spare token
}

void WordTopics::move_to(int* storage, bool copy) {
  if (copy) copy_giving_back_pages(topics_, storage_size(), storage);
  std::vector<int, HugePageAllocator<int>>().swap(own_topics_);
  topics_ = storage;
}
