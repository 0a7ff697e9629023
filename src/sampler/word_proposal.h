#pragma once
// The word proposal of the fast sampler's two steps for the frequent words,
// a topic in proportion to n_wk, formed from a topic-word table. The other
// words draw it from their tokens' topics (sampler/word_topics.h); a word is
// frequent where its tokens outnumber kTokensPerTopic times the topics, so
// that its entries here (at most K) take less memory than its tokens' topics
// would: no process then holds a topic per token of the frequent words,
// which hold most of a large corpus's tokens.
//
// Per frequent word its topics of nonzero count in increasing order, each
// with the running sum of the word's counts up to and including it. A token
// number r < n_w names the first topic whose running sum exceeds r, the
// topic of the word's token r were its tokens ordered by topic; the count of
// any topic is found the same way. Both lookups start from a guide, one per
// entry of the word: token guide i names the first entry whose running sum
// exceeds about i n_w / size, topic guide b the first entry of a topic at
// least about b K / size, so that a lookup steps past about one entry on
// average whatever the word's size (in either direction: the guide a lookup
// picks is only an estimate).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/counts.h"
#include "sampler/thread_team.h"

// Topics up to which the proposal's topics, the tokens' topics and a phase's
// start topics are kept in 16 bits.
constexpr int kNarrowTopics = 65536;

// A word of more tokens than this many times the topics is frequent: its
// entries (at most K, of 12 bytes) take less memory than its tokens' topics
// (of 2 bytes).
constexpr int kTokensPerTopic = 6;
inline bool is_frequent(int tokens, int K) {
  return tokens > static_cast<int64_t>(kTokensPerTopic) * static_cast<int64_t>(K);
}

class WordProposal {
 public:
  // Empty until formed.
  WordProposal() = default;
  // Formed from `counts` on `team`'s threads.
  WordProposal(const TopicWordTable& counts, ThreadTeam& team) { form(counts, team); }

  // From the counts as they are now, the frequent words' on `team`'s
  // threads: the same proposal at any thread count. Each word's counts must
  // keep the sum they had when the proposal was first formed (a training
  // table's do: a word's tokens only change topics); a table whose sums
  // changed is a logic_error.
  void form(const TopicWordTable& counts, ThreadTeam& team);

  // n_w, the word's tokens (of every word).
  int tokens_of(int w) const { return tokens_[w]; }
  bool frequent(int w) const { return is_frequent(tokens_[w], K_); }
  // Of a frequent word: the topic of its token r < tokens_of(w), and the
  // count of that topic.
  struct Drawn {
    int topic;
    int count;
  };
  Drawn token(int w, int r) const { return token_at(w, token_start(w, token_guide_place(w, r)), r); }
  // n_wk.
  int count(int w, int k) const { return count_at(w, topic_start(w, topic_guide_place(w, k)), k); }

  // The same lookups in stages, each reading what the last one may ask for
  // (prefetch, prefetch_entry), so that a caller can have the memory of many
  // lookups on its way at once: the place of the guide, the entry the guide
  // names, the answer from there. The guide place of a word without entries
  // is its first place, whose entry (another word's, or the spare one past
  // the last) names a place of no matter.
  [[gnu::always_inline]] void prefetch(int w) const { __builtin_prefetch(&words_[w]); }
  // The place of the word's first entry, from which a caller may keep the
  // places of its lookups (at most K past it).
  [[gnu::always_inline]] size_t first_entry(int w) const { return words_[w].first; }
  [[gnu::always_inline]] void prefetch_entry(size_t place) const {
    if (narrow_)
      __builtin_prefetch(&narrow_entries_[place]);
    else
      __builtin_prefetch(&wide_entries_[place]);
  }
  [[gnu::always_inline]] size_t token_guide_place(int w, int r) const {
    const Word& word = words_[w];
    const int guess = static_cast<int>(static_cast<float>(r) * word.token_scale);
    return word.first + static_cast<size_t>(guess < word.size ? guess : word.size - 1 + (word.size == 0));
  }
  [[gnu::always_inline]] size_t topic_guide_place(int w, int k) const {
    const Word& word = words_[w];
    const int guess = static_cast<int>(static_cast<float>(k) * static_cast<float>(word.size) * inverse_K_);
    return word.first + static_cast<size_t>(guess < word.size ? guess : word.size - 1 + (word.size == 0));
  }
  [[gnu::always_inline]] size_t token_start(int w, size_t guide_place) const {
    return words_[w].first + (narrow_ ? size_t{narrow_entries_[guide_place].token_guide}
                                      : static_cast<size_t>(wide_entries_[guide_place].token_guide));
  }
  [[gnu::always_inline]] size_t topic_start(int w, size_t guide_place) const {
    return words_[w].first + (narrow_ ? size_t{narrow_entries_[guide_place].topic_guide}
                                      : static_cast<size_t>(wide_entries_[guide_place].topic_guide));
  }
  [[gnu::always_inline]] Drawn token_at(int w, size_t start, int r) const {
    return narrow_ ? token_in(narrow_entries_.data(), w, start, r) : token_in(wide_entries_.data(), w, start, r);
  }
  [[gnu::always_inline]] int count_at(int w, size_t start, int k) const {
    return narrow_ ? count_in(narrow_entries_.data(), w, start, k) : count_in(wide_entries_.data(), w, start, k);
  }

  // The entries held: the nonzero counts.
  size_t entries() const;
  // The bytes the entries have room for, and the words' own.
  size_t bytes() const;

 private:
  // One nonzero count: its running sum, its topic and the word's two guides
  // at this place (entries from the word's first).
  template <class Topic>
  struct Entry {
    int end;
    Topic topic;
    Topic token_guide;
    Topic topic_guide;
  };
  // 16 bytes, so that the records of many words stay in the nearest caches.
  struct Word {
    size_t first;       // its first entry
    int size;           // its entries
    float token_scale;  // size / n_w: token r's guide is about r token_scale
  };

  // Every word's tokens, and each frequent word's room, K entries, from the
  // counts' sums.
  void lay_out(const TopicWordTable& counts);
  // The frequent words frequent_[first..end-1] from the counts; false if a
  // word's counts no longer have the sum they had.
  template <class Topic>
  bool fill(const TopicWordTable& counts, Entry<Topic>* entries, int first, int end);

  template <class Topic>
  [[gnu::always_inline]] Drawn token_in(const Entry<Topic>* entries, int w, size_t start, int r) const {
    const Word& word = words_[w];
    if (word.size == 0) return {0, 0};
    const Entry<Topic>* first = entries + word.first;
    const Entry<Topic>* last = first + (word.size - 1);
    const Entry<Topic>* at = entries + start;
    while (at > first && at[-1].end > r) --at;
    while (at < last && at->end <= r) ++at;
    return {static_cast<int>(at->topic), at->end - (at > first ? at[-1].end : 0)};
  }
  template <class Topic>
  [[gnu::always_inline]] int count_in(const Entry<Topic>* entries, int w, size_t start, int k) const {
    const Word& word = words_[w];
    if (word.size == 0) return 0;
    const Entry<Topic>* first = entries + word.first;
    const Entry<Topic>* last = first + (word.size - 1);
    const Entry<Topic>* at = entries + start;
    while (at > first && static_cast<int>(at[-1].topic) >= k) --at;
    while (at < last && static_cast<int>(at->topic) < k) ++at;
    if (static_cast<int>(at->topic) != k) return 0;
    return at->end - (at > first ? at[-1].end : 0);
  }

  bool narrow_ = true;  // topics in 16 bits: up to kNarrowTopics
  int K_ = 0;
  float inverse_K_ = 0.0f;
  std::vector<int> tokens_;    // per word: n_w
  std::vector<int> frequent_;  // the frequent words, in increasing order
  std::vector<Word> words_;    // per word: its entries (none unless frequent)
  std::vector<Entry<uint16_t>> narrow_entries_;  // narrow_: the entries, word after word
  std::vector<Entry<int>> wide_entries_;         // else
};
