#include "sampler/word_topics.h"

#include <algorithm>
#include <utility>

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

void WordTopics::move_to(int* storage) {
  std::vector<int, HugePageAllocator<int>>().swap(own_topics_);
  topics_ = storage;
}

TokenSlots::TokenSlots(const Corpus& corpus, int v, const std::vector<char>& held)
    : corpus_(corpus), held_(held), tokens_(new WordTopics()), before_(static_cast<size_t>(v), 0) {
  std::vector<int>& doc_offsets = tokens_->doc_offsets_;
  doc_offsets.assign(static_cast<size_t>(corpus.num_docs) + 1, 0);
  for (int d = 0; d < corpus.num_docs; ++d)
    doc_offsets[d + 1] = doc_offsets[d] + (held[d] != 0 ? corpus.docs[d].length : 0);
  tokens_->slots_.resize(static_cast<size_t>(doc_offsets.back()));
}

void TokenSlots::add_held_run(DocumentRange docs) {
  // Places among the word's tokens for now: its offset is added once every
  // word's tokens are known.
  for (int d = docs.first; d < docs.end; ++d) {
    const document& doc = corpus_.docs[d];
    int* slots = tokens_->slots_.data() + tokens_->doc_offsets_[d];
    for (int i = 0; i < doc.length; ++i) slots[i] = before_[doc.words[i]]++;
  }
}

void TokenSlots::add_other_run(const int* word_tokens) {
  for (size_t w = 0; w < before_.size(); ++w) before_[w] += word_tokens[w];
}

std::unique_ptr<WordTopics> TokenSlots::tokens() {
  std::vector<int>& offsets = tokens_->offsets_;
  offsets.assign(before_.size() + 1, 0);
  for (size_t w = 0; w < before_.size(); ++w) offsets[w + 1] = offsets[w] + before_[w];
  for (int d = 0; d < corpus_.num_docs; ++d) {
    if (held_[d] == 0) continue;
    const document& doc = corpus_.docs[d];
    int* slots = tokens_->slots_.data() + tokens_->doc_offsets_[d];
    for (int i = 0; i < doc.length; ++i) slots[i] += offsets[doc.words[i]];
  }
  return std::move(tokens_);
}
