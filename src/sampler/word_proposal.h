#pragma once
// The word proposal of the fast sampler's two steps for the frequent words,
// a topic in proportion to n_wk, formed from a topic-word table. The other
// words draw it from their tokens' topics (sampler/word_topics.h); a word is
// frequent where its tokens outnumber kTokensPerTopic times the topics, so
// that its row here (6 bytes a topic) takes less memory than its tokens'
// topics would (2 bytes a token): no process then holds a topic per token of
// the frequent words, which hold most of a large corpus's tokens.
//
// Per frequent word the running sums of its counts, topic by topic: a token
// number r < n_w names the first topic whose running sum exceeds r, the
// topic of the word's token r were its tokens ordered by topic; a topic's
// count is the step of the sums there. A draw starts from a guide, one per
// topic: guide i names the first topic whose running sum exceeds about
// i n_w / K, so that it steps past about one topic on average (in either
// direction: the guide a draw picks is only an estimate).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/counts.h"
#include "sampler/thread_team.h"

// Topics up to which the proposal's guides, the tokens' topics and a
// phase's start topics are kept in 16 bits.
constexpr int kNarrowTopics = 65536;

// A word of more tokens than this many times the topics is frequent: its
// row (K running sums and guides, 6 bytes a topic) takes less than a fifth
// of the memory of its tokens' topics (2 bytes a token). Lower, more of the
// positions would take the row's lookups, dearer than a token's; higher,
// more tokens would be kept (measured on the large corpus: docs/scaling.md).
constexpr int kTokensPerTopic = 16;
inline bool is_frequent(int tokens, int K, int tokens_per_topic = kTokensPerTopic) {
  return tokens > static_cast<int64_t>(tokens_per_topic) * static_cast<int64_t>(K);
}

class WordProposal {
 public:
  // Empty until formed.
  WordProposal() = default;
  // Formed from `counts` on `team`'s threads; frequent past
  // `tokens_per_topic` tokens a topic.
  WordProposal(const TopicWordTable& counts, ThreadTeam& team, int tokens_per_topic = kTokensPerTopic)
      : tokens_per_topic_(tokens_per_topic) {
    form(counts, team);
  }

  // From the counts as they are now, the frequent words' on `team`'s
  // threads: the same proposal at any thread count. Each frequent word's
  // counts must keep the sum they had when the proposal was first formed (a
  // training table's do: a word's tokens only change topics); a table whose
  // sums changed is a logic_error.
  void form(const TopicWordTable& counts, ThreadTeam& team);

  // n_w, the word's tokens (of every word).
  int tokens_of(int w) const { return tokens_[w]; }
  bool frequent(int w) const { return is_frequent(tokens_[w], K_, tokens_per_topic_); }

  // Of a frequent word: the topic of its token r < tokens_of(w), and the
  // count of that topic.
  struct Drawn {
    int topic;
    int count;
  };
  Drawn token(int w, int r) const { return token_at(w, token_start(token_guide_place(w, r)), r); }
  // n_wk of a frequent word.
  int count(int w, int k) const { return count_at(count_place(w, k)); }

  // The same lookups in stages, each reading what the last one may ask for
  // (prefetch, prefetch_guide, prefetch_sums), so that a caller can have the
  // memory of many lookups on its way at once: a draw from the place of its
  // guide, the place of the sums the guide names, the topic from there; a
  // count from the place of its sums.
  [[gnu::always_inline]] void prefetch(int w) const { __builtin_prefetch(&words_[w]); }
  [[gnu::always_inline]] void prefetch_guide(size_t place) const {
    if (narrow_)
      __builtin_prefetch(&narrow_guides_[place]);
    else
      __builtin_prefetch(&wide_guides_[place]);
  }
  // Asks for the running sums at `place` and the one before it.
  [[gnu::always_inline]] void prefetch_sums(size_t place) const {
    __builtin_prefetch(ends_.data() + place);
    __builtin_prefetch(ends_.data() + place - (place > 0 ? 1 : 0));
  }
  [[gnu::always_inline]] size_t token_guide_place(int w, int r) const {
    const Word& word = words_[w];
    const int guess = static_cast<int>(static_cast<float>(r) * word.token_scale);
    return row_place(word) + static_cast<size_t>(guess < K_ ? guess : K_ - 1);
  }
  [[gnu::always_inline]] size_t token_start(size_t guide_place) const {
    const size_t row = guide_place / static_cast<size_t>(K_) * static_cast<size_t>(K_);
    return row +
           (narrow_ ? size_t{narrow_guides_[guide_place]} : static_cast<size_t>(wide_guides_[guide_place]));
  }
  [[gnu::always_inline]] Drawn token_at(int w, size_t start, int r) const {
    const int* first = ends_.data() + row_place(words_[w]);
    const int* last = first + (K_ - 1);
    const int* at = ends_.data() + start;
    while (at > first && at[-1] > r) --at;
    while (at < last && *at <= r) ++at;
    return {static_cast<int>(at - first), *at - (at > first ? at[-1] : 0)};
  }
  [[gnu::always_inline]] size_t count_place(int w, int k) const {
    return row_place(words_[w]) + static_cast<size_t>(k);
  }
  // The count at the sums' place of topic k: k == 0 has no sum before it.
  [[gnu::always_inline]] int count_at(size_t place) const {
    return ends_[place] - (place % static_cast<size_t>(K_) != 0 ? ends_[place - 1] : 0);
  }

 private:
  struct Word {
    int row;            // its row among the frequent words', -1 if not frequent
    float token_scale;  // K / n_w: token r's guide is about r token_scale
  };
  size_t row_place(const Word& word) const { return static_cast<size_t>(word.row) * static_cast<size_t>(K_); }

  // Every word's tokens, and which are frequent, from the counts' sums.
  void lay_out(const TopicWordTable& counts);
  // The rows frequent_[first..end-1] from the counts; false if a word's
  // counts no longer have the sum they had.
  template <class Guide>
  bool fill(const TopicWordTable& counts, Guide* guides, int first, int end);

  int tokens_per_topic_ = kTokensPerTopic;
  bool narrow_ = true;  // guides in 16 bits: up to kNarrowTopics topics
  int K_ = 0;
  std::vector<int> tokens_;    // per word: n_w
  std::vector<int> frequent_;  // the frequent words, in increasing order: row i is frequent_[i]'s
  std::vector<Word> words_;
  std::vector<int> ends_;                // K per row: the running sums
  std::vector<uint16_t> narrow_guides_;  // K per row, if narrow_
  std::vector<int> wide_guides_;         // else
};
