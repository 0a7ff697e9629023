#pragma once
// Shared tools of the sampler tests: corpora (the real example corpus and
// corpora built in code), a sampler state that releases itself, recounting
// the tables from an assignment, and generator handling.
#include <memory>
#include <string>
#include <vector>

#include "corpus/corpus.h"
#include "model/counts.h"
#include "model/model.h"
#include "support/generators.h"
#include "support/test_state.h"
#include "support/test_support.h"

using test_support::CorpusPtr;

// The 393 documents of examples/debian-small (v = 863, L = 10).
CorpusPtr load_debian_small();
constexpr int kDebianSmallV = 863;
constexpr int kDebianSmallL = 10;

// D documents; document d has lengths[d % lengths.size()] words, word ids
// (d + i) % v, label d % L.
CorpusPtr make_corpus(int D, const std::vector<int>& lengths, int v, int L);

// A document of label 0 with these words inserted before document `at`.
void insert_document(Corpus* corpus, int at, const std::vector<int>& words);

using test_support::TestState;

// The counts an assignment implies: rows 0..K-1 of doc_topic per document,
// row K the length, topic_word (zero when held_out), topic_total.
struct Recount {
  std::vector<std::vector<int>> doc_topic;  // [d][k], k < K
  TopicWordTable topic_word;
  std::vector<int> topic_total;
};
Recount recount(const Corpus& corpus, const assignment& z, int K, int v, bool held_out);

// Empty when the tables equal the recount exactly, else the first difference.
std::string counts_mismatch(const Corpus& corpus, const Cts& counts, const Recount& expected);
// Empty when every field of the two tables is identical, else the first difference.
std::string cts_mismatch(const Cts& a, const Cts& b);

using test_support::copy_of;
using test_support::GlobRSwap;
using test_support::same_generator_state;
using test_support::seeded_taus;

// The state initialisation with its messages kept off the test's output.
void quiet_init_state(TestState& state, int held_out, int keep_topics, int init_weights);
