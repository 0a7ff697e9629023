#include "sampler/word_proposal.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>

namespace {

// Frequent words a thread takes at a time when the proposal is formed.
constexpr int kWordsPerChunk = 16;

}  // namespace

void WordProposal::lay_out(const TopicWordTable& counts) {
  const int v = counts.words();
  K_ = counts.topics();
  narrow_ = K_ <= kNarrowTopics;
  inverse_K_ = 1.0f / static_cast<float>(K_);
  words_.assign(static_cast<size_t>(v), Word{0, 0, 0.0f});
  tokens_.assign(static_cast<size_t>(v), 0);
  frequent_.clear();
  size_t room = 0;
  for (int w = 0; w < v; ++w) {
    const int* row = counts.word(w);
    int tokens = 0;
    for (int k = 0; k < K_; ++k) tokens += row[k];
    words_[w].first = room;
    tokens_[w] = tokens;
    if (!is_frequent(tokens, K_)) continue;
    frequent_.push_back(w);
    room += static_cast<size_t>(K_);
  }
  // And a spare entry past the last word's, which the guide place of a
  // last word without entries names.
  narrow_entries_.assign(narrow_ ? room + 1 : 0, Entry<uint16_t>{0, 0, 0, 0});
  wide_entries_.assign(narrow_ ? 0 : room + 1, Entry<int>{0, 0, 0, 0});
}

template <class Topic>
bool WordProposal::fill(const TopicWordTable& counts, Entry<Topic>* entries, int first_frequent,
                        int end_frequent) {
  for (int at = first_frequent; at < end_frequent; ++at) {
    const int w = frequent_[at];
    const int* row = counts.word(w);
    Word& word = words_[w];
    Entry<Topic>* first = entries + word.first;
    int size = 0;
    int sum = 0;
    for (int k = 0; k < K_; ++k) {
      if (row[k] == 0) continue;
      sum += row[k];
      first[size].end = sum;
      first[size].topic = static_cast<Topic>(k);
      ++size;
    }
    if (sum != tokens_[w]) return false;
    word.size = size;
    if (size == 0) continue;
    word.token_scale = static_cast<float>(size) / static_cast<float>(sum);
    // Guide i: the first entry past token floor(i n_w / size), and the first
    // entry of a topic at least ceil(i K / size).
    const uint64_t n = static_cast<uint64_t>(size);
    int past = 0;
    int of_topic = 0;
    for (int i = 0; i < size; ++i) {
      const uint64_t token = static_cast<uint64_t>(i) * static_cast<uint64_t>(sum) / n;
      while (static_cast<uint64_t>(first[past].end) <= token) ++past;
      first[i].token_guide = static_cast<Topic>(past);
      const uint64_t topic = (static_cast<uint64_t>(i) * static_cast<uint64_t>(K_) + n - 1) / n;
      while (of_topic < size - 1 && static_cast<uint64_t>(first[of_topic].topic) < topic) ++of_topic;
      first[i].topic_guide = static_cast<Topic>(of_topic);
    }
  }
  return true;
}

void WordProposal::form(const TopicWordTable& counts, ThreadTeam& team) {
  if (words_.size() != static_cast<size_t>(counts.words()) || K_ != counts.topics()) lay_out(counts);
  std::atomic<bool> kept_sums{true};
  team.run(static_cast<int>(frequent_.size()), kWordsPerChunk, [&](int first, int end, int /*thread*/) {
    const bool kept = narrow_ ? fill(counts, narrow_entries_.data(), first, end)
                              : fill(counts, wide_entries_.data(), first, end);
    if (!kept) kept_sums = false;
  });
  if (!kept_sums) throw std::logic_error("word proposal: a word's counts changed their sum");
}

size_t WordProposal::entries() const {
  size_t entries = 0;
  for (const Word& word : words_) entries += static_cast<size_t>(word.size);
  return entries;
}

size_t WordProposal::bytes() const {
  return narrow_entries_.size() * sizeof(Entry<uint16_t>) + wide_entries_.size() * sizeof(Entry<int>) +
         words_.size() * sizeof(Word) + tokens_.size() * sizeof(int);
}
