#include "sampler/word_proposal.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Rows of every shape a frequent word's counts take: all topics, one, the
// first and the last only, runs and gaps, one heavy topic among light ones;
// and words that are not frequent (too few tokens, none).
TopicWordTable rows_of_every_shape(int K) {
  const int v = 8;
  TopicWordTable counts(K, v);
  const int many = kTokensPerTopic * K + 1;
  for (int k = 0; k < K; ++k) counts(k, 0) = 1 + (7 * k) % 5;  // every topic
  counts(K / 2, 1) = many;                                     // one topic
  counts(0, 2) = many / 2;                                     // the first and the last
  counts(K - 1, 2) = many - many / 2;
  for (int k = 0; k < K; ++k) counts(k, 3) = (k / 3) % 2 == 0 ? 2 * kTokensPerTopic + 1 : 0;  // runs and gaps
  for (int k = 0; k < K; ++k) counts(k, 4) = k == 1 ? 10 * many : 1;  // one heavy among light ones
  counts(2, 5) = kTokensPerTopic * K;                                 // not frequent: just too few
  counts(0, 6) = 1;
  // word 7 has no tokens
  return counts;
}

// Empty when every token of every frequent word draws its topic in topic
// order with that topic's count, and every topic's count is the table's;
// else the first place where not.
std::string lookups_mismatch(const WordProposal& proposal, const TopicWordTable& counts) {
  for (int w = 0; w < counts.words(); ++w) {
    int n = 0;
    for (int k = 0; k < counts.topics(); ++k) n += counts(k, w);
    if (proposal.tokens_of(w) != n) return "word " + std::to_string(w) + ": tokens";
    if (proposal.frequent(w) != is_frequent(n, counts.topics()))
      return "word " + std::to_string(w) + ": frequent";
    if (!proposal.frequent(w)) continue;
    int r = 0;
    for (int k = 0; k < counts.topics(); ++k) {
      if (proposal.count(w, k) != counts(k, w))
        return "word " + std::to_string(w) + ", topic " + std::to_string(k) + ": count";
      for (int i = 0; i < counts(k, w); ++i, ++r) {
        const WordProposal::Drawn drawn = proposal.token(w, r);
        if (drawn.topic != k || drawn.count != counts(k, w))
          return "word " + std::to_string(w) + ", token " + std::to_string(r) + ": topic " +
                 std::to_string(drawn.topic) + " instead of " + std::to_string(k);
      }
    }
  }
  return "";
}

// The lookups of every shape of row, with topics in 16 bits and above, few
// topics and many; formed on one thread and on several, and formed again
// from the table after its tokens changed topics (the training's sweeps).
TEST(WordProposal, LooksUpEveryTokenAndCount) {
  for (const int K : {1, 2, 7, 64, 1000, kNarrowTopics + 3}) {
    SCOPED_TRACE("K " + std::to_string(K));
    TopicWordTable counts = rows_of_every_shape(K);
    for (const int threads : {1, 4}) {
      ThreadTeam team(threads);
      WordProposal proposal(counts, team);
      EXPECT_EQ("", lookups_mismatch(proposal, counts)) << threads << " threads";
      // Tokens move between topics, word by word: the sums stay.
      for (int w = 0; w < counts.words(); ++w) {
        const int to = (w * 5 + 1) % K;
        for (int k = 0; k < K; ++k)
          if (k != to && counts(k, w) > 0) {
            counts(to, w) += counts(k, w) / 2 + 1;
            counts(k, w) -= counts(k, w) / 2 + 1;
          }
      }
      proposal.form(counts, team);
      EXPECT_EQ("", lookups_mismatch(proposal, counts)) << threads << " threads, formed again";
    }
  }
}

// A word whose counts changed their sum is a fault of the caller, named at once.
TEST(WordProposal, RefusesCountsWhoseSumsChanged) {
  const int K = 4;
  TopicWordTable counts = rows_of_every_shape(K);
  ThreadTeam team(2);
  WordProposal proposal(counts, team);
  ++counts(0, 1);
  EXPECT_THROW(proposal.form(counts, team), std::logic_error);
}

}  // namespace
