/*
 * Builds, for each frequent word, the running sums of its topic counts and the guides into them,
 * from which a token number is turned into a topic. The layout is set on the first call or when
 * the table's shape changes; other calls only refill the rows, in parallel, each row written by
 * one thread.
 */
#include "sampler/word_proposal.h"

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
  tokens_.assign(static_cast<size_t>(v), 0);
  words_.assign(static_cast<size_t>(v), Word{-1, 0.0f});
  frequent_.clear();
  for (int w = 0; w < v; ++w) {
    const int* row = counts.word(w);
    int tokens = 0;
    for (int k = 0; k < K_; ++k) tokens += row[k];
    tokens_[w] = tokens;
    if (!is_frequent(tokens, K_, tokens_per_topic_)) continue;
    // The row number is read before the push, so it equals the word's index in frequent_.
    words_[w] = {static_cast<int>(frequent_.size()), static_cast<float>(K_) / static_cast<float>(tokens)};
    frequent_.push_back(w);
  }
  const size_t cells = frequent_.size() * static_cast<size_t>(K_);
  ends_.assign(cells, 0);
  narrow_guides_.assign(narrow_ ? cells : 0, 0);
  wide_guides_.assign(narrow_ ? 0 : cells, 0);
}

template <class Guide>
bool WordProposal::fill(const TopicWordTable& counts, Guide* guides, int first, int end) {
  const size_t K = static_cast<size_t>(K_);
  for (int at = first; at < end; ++at) {
    const int w = frequent_[at];
    const int* row = counts.word(w);
    int* sums = ends_.data() + static_cast<size_t>(at) * K;
    int sum = 0;
    for (size_t k = 0; k < K; ++k) sums[k] = sum += row[k];
    // Checked before the guides: with a sum of zero the search below would run off the row.
    if (sum != tokens_[w]) return false;
    // Guide i: the first topic past token floor(i n_w / K).
    Guide* guide = guides + static_cast<size_t>(at) * K;
    // Never moves back, because the tokens rise with i. Counts 5, 0, 2, 1 give sums 5, 5, 7, 8,
    // tokens 0, 2, 4, 6 and guides 0, 0, 0, 2.
    size_t past = 0;
    for (size_t i = 0; i < K; ++i) {
      const uint64_t token = static_cast<uint64_t>(i) * static_cast<uint64_t>(sum) / K;
      while (static_cast<uint64_t>(sums[past]) <= token) ++past;
      guide[i] = static_cast<Guide>(past);
    }
  }
  return true;
}

void WordProposal::form(const TopicWordTable& counts, ThreadTeam& team) {
  if (words_.size() != static_cast<size_t>(counts.words()) || K_ != counts.topics()) lay_out(counts);
  std::atomic<bool> kept_sums{true};
  team.run(static_cast<int>(frequent_.size()), kWordsPerChunk, [&](int first, int end, int /*thread*/) {
    const bool kept = narrow_ ? fill(counts, narrow_guides_.data(), first, end)
                              : fill(counts, wide_guides_.data(), first, end);
    // Recorded here and thrown after the loop, because an exception leaving a helper thread would
    // end the program.
    if (!kept) kept_sums = false;
  });
  if (!kept_sums) throw std::logic_error("word proposal: a word's counts changed their sum");
}
