/*
 * Lays out the topics of a corpus's tokens word by word in one flat array, and gives document
 * positions the index of their token in it. Token counts per word become begin offsets through
 * lay_out_tokens, whether they come from a corpus, a count table or the runs handed to TokenSlots.
 * Offsets must be final before storage is sized or a slot is given out, since both are derived
 * from them.
 */
#include "sampler/word_topics.h"

#include <algorithm>
#include <utility>

// Two passes over the corpus: the first counts each word's tokens one place to the right in
// offsets_, the second hands out slots in document order and stores each position's topic there.
WordTopics::WordTopics(const Corpus& corpus, const assignment& z, int v, int K, int tokens_per_topic)
    : narrow_(K <= kNarrowTopics),
      offsets_(static_cast<size_t>(v) + 1, 0),
      doc_offsets_(static_cast<size_t>(corpus.num_docs) + 1, 0) {
  for (int d = 0; d < corpus.num_docs; ++d) {
    const document& doc = corpus.docs[d];
    doc_offsets_[d + 1] = doc_offsets_[d] + doc.length;
    for (int i = 0; i < doc.length; ++i) ++offsets_[doc.words[i] + 1];
  }
  lay_out_tokens(offsets_, K, tokens_per_topic);
  own_storage();
  slots_.resize(static_cast<size_t>(doc_offsets_[corpus.num_docs]));
  // The next free slot of each word, starting at its begin; offsets_ itself must stay unchanged
  // because has_tokens reads it in the loop.
  std::vector<int> filled(offsets_.begin(), offsets_.end() - 1);
  for (int d = 0; d < corpus.num_docs; ++d) {
    const document& doc = corpus.docs[d];
    for (int i = 0; i < doc.length; ++i) {
      const int w = doc.words[i];
      // The word occurs here, so its count was at least 1 and an empty range can only mean that
      // lay_out_tokens dropped it.
      if (!has_tokens(w)) {  // a frequent word
        slots_[doc_offsets_[d] + i] = -1;
        continue;
      }
      const int slot = filled[w]++;
      slots_[doc_offsets_[d] + i] = slot;
      set_topic(slot, z.z[d][i]);
    }
  }
  drop_frequent_slots();
}

// Compacts document by document: slots 4 -1 7 | -1 2 with document offsets 0 3 5 become 4 7 2 -1
// with offsets 0 2 3.
void WordTopics::drop_frequent_slots() {
  size_t with_tokens = 0;
  for (const int slot : slots_) with_tokens += slot >= 0 ? 1 : 0;
  std::vector<int> kept;
  kept.reserve(with_tokens + 1);
  std::vector<int> offsets(doc_offsets_.size(), 0);
  for (size_t d = 0; d + 1 < doc_offsets_.size(); ++d) {
    for (int at = doc_offsets_[d]; at < doc_offsets_[d + 1]; ++at)
      if (slots_[at] >= 0) kept.push_back(slots_[at]);
    offsets[d + 1] = static_cast<int>(kept.size());
  }
  // Added after the last offset is taken, so it belongs to no document.
  kept.push_back(-1);
  slots_.swap(kept);
  doc_offsets_.swap(offsets);
}

void WordTopics::lay_out_tokens(std::vector<int>& offsets, int K, int tokens_per_topic) {
  for (size_t w = 0; w + 1 < offsets.size(); ++w) {
    // Read before the entry is overwritten, while offsets[w] is already a begin. Counts 2, 9, 3
    // with the second word frequent give offsets 0 2 2 5.
    const int tokens = offsets[w + 1];
    offsets[w + 1] = offsets[w] + (is_frequent(tokens, K, tokens_per_topic) ? 0 : tokens);
  }
}

size_t WordTopics::storage_bytes(size_t tokens, int K) {
  return (tokens + 1) * (K <= kNarrowTopics ? sizeof(uint16_t) : sizeof(int));
}

std::vector<int> WordTopics::offsets_of(const TopicWordTable& counts, int tokens_per_topic) {
  std::vector<int> offsets(static_cast<size_t>(counts.words()) + 1, 0);
  for (int w = 0; w < counts.words(); ++w) {
    const int* row = counts.word(w);
    for (int k = 0; k < counts.topics(); ++k) offsets[w + 1] += row[k];
  }
  lay_out_tokens(offsets, counts.topics(), tokens_per_topic);
  return offsets;
}

void WordTopics::own_storage() {
  // Zeroed: the spare token is of topic 0.
  if (narrow_) {
    own_narrow_.assign(storage_size(), 0);
    narrow_topics_ = own_narrow_.data();
  } else {
    own_wide_.assign(storage_size(), 0);
    wide_topics_ = own_wide_.data();
  }
}

template <class Topic>
void WordTopics::write_counted(const TopicWordTable& counts, const std::vector<int>& offsets, Topic* at) {
  for (int w = 0; w < counts.words(); ++w) {
    // The table still has counts for a frequent word; writing them would shift every later word
    // off its offsets.
    if (offsets[w + 1] == offsets[w]) continue;  // a frequent word, or one without tokens
    // fill_n returns the end of what it wrote, so `at` runs on through topics and words: counts 2
    // 0 1 give 0 0 2.
    for (int k = 0; k < counts.topics(); ++k) at = std::fill_n(at, counts(k, w), static_cast<Topic>(k));
  }
  *at = 0;  // the spare token
}

WordTopics::WordTopics(const TopicWordTable& counts, int tokens_per_topic)
    : narrow_(counts.topics() <= kNarrowTopics), offsets_(offsets_of(counts, tokens_per_topic)) {
  own_storage();
  if (narrow_)
    write_counted(counts, offsets_, narrow_topics_);
  else
    write_counted(counts, offsets_, wide_topics_);
}

// Uses the default frequency limit, as tokens_of_counts does, so a storage sized from that count
// fits this layout.
WordTopics::WordTopics(const TopicWordTable& counts, void* storage, bool write)
    : narrow_(counts.topics() <= kNarrowTopics), offsets_(offsets_of(counts)) {
  move_to(storage);
  if (!write) return;
  if (narrow_)
    write_counted(counts, offsets_, narrow_topics_);
  else
    write_counted(counts, offsets_, wide_topics_);
}

// Copies no topics. Swapping with empty vectors releases the memory, which clear() would keep as
// capacity.
void WordTopics::move_to(void* storage) {
  std::vector<uint16_t, HugePageAllocator<uint16_t>>().swap(own_narrow_);
  std::vector<int, HugePageAllocator<int>>().swap(own_wide_);
  if (narrow_)
    narrow_topics_ = static_cast<uint16_t*>(storage);
  else
    wide_topics_ = static_cast<int*>(storage);
}

TokenSlots::TokenSlots(const Corpus& corpus, int v, int K, const std::vector<char>& held)
    : corpus_(corpus), held_(held), K_(K), tokens_(new WordTopics(K)), before_(static_cast<size_t>(v), 0) {
  std::vector<int>& doc_offsets = tokens_->doc_offsets_;
  doc_offsets.assign(static_cast<size_t>(corpus.num_docs) + 1, 0);
  // A document that is not held takes no room, so its begin equals the next one's.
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
    // With 5 earlier tokens of a word, its next two positions get places 5 and 6, and before_ ends
    // at 7.
    for (int i = 0; i < doc.length; ++i) slots[i] = before_[doc.words[i]]++;
  }
}

// Skips the places these tokens take, so later held runs continue after them.
void TokenSlots::add_other_run(const int* word_tokens) {
  for (size_t w = 0; w < before_.size(); ++w) before_[w] += word_tokens[w];
}

// Call once: before_ now holds the totals of all runs, and the result is moved out, leaving
// tokens_ null.
std::unique_ptr<WordTopics> TokenSlots::tokens() {
  std::vector<int>& offsets = tokens_->offsets_;
  offsets.assign(before_.size() + 1, 0);
  std::copy(before_.begin(), before_.end(), offsets.begin() + 1);
  WordTopics::lay_out_tokens(offsets, K_, kTokensPerTopic);
  for (int d = 0; d < corpus_.num_docs; ++d) {
    if (held_[d] == 0) continue;
    const document& doc = corpus_.docs[d];
    int* slots = tokens_->slots_.data() + tokens_->doc_offsets_[d];
    for (int i = 0; i < doc.length; ++i) {
      const int w = doc.words[i];
      // Place 3 of a word whose tokens begin at 10 becomes slot 13.
      slots[i] = tokens_->has_tokens(w) ? slots[i] + offsets[w] : -1;  // none of a frequent word
    }
  }
  // Only after the loop, which still finds documents by the offsets that count every position.
  tokens_->drop_frequent_slots();
  return std::move(tokens_);
}
