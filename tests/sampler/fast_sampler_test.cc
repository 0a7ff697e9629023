// The fast sampler: its kernel and its sweeps against the exact distributions
// (the statistical tests, named "Statistical"), the tables its phases leave,
// and the same results at any thread count.
#include "sampler/fast_sampler.h"

#include <gsl/gsl_cdf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "sampler/class_term.h"
#include "sampler/likelihood.h"
#include "sampler/parallel_weight_step.h"
#include "sampler_support.h"
#include "support/topic_pages.h"

namespace {

// fast_init_state with its messages kept off the test's output.
void quiet_fast_init(SamplerState& state, InitOptions options, long seed, ThreadTeam& team,
                     bool document_columns = true) {
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  fast_init_state(state, options, seed, team, document_columns);
  testing::internal::GetCapturedStdout();
}

// Pearson's statistic of observed counts against probabilities, cells with
// fewer than five expected draws pooled; true when it stays below the
// 1 - 1e-4 quantile of its chi-square distribution.
bool fits(const std::vector<long>& observed, const std::vector<double>& p, double* statistic) {
  long n = 0;
  for (const long o : observed) n += o;
  double chi = 0.0;
  int cells = 0;
  double pooled_expected = 0.0;
  long pooled_observed = 0;
  for (size_t k = 0; k < p.size(); ++k) {
    const double expected = p[k] * n;
    if (expected < 5.0) {
      pooled_expected += expected;
      pooled_observed += observed[k];
      continue;
    }
    chi += (observed[k] - expected) * (observed[k] - expected) / expected;
    ++cells;
  }
  if (pooled_expected > 0.0) {
    chi += (pooled_observed - pooled_expected) * (pooled_observed - pooled_expected) / pooled_expected;
    ++cells;
  }
  *statistic = chi;
  return chi < gsl_cdf_chisq_Qinv(1e-4, cells - 1);
}

std::vector<double> normalised_exp(std::vector<double> log_p) {
  double m = log_p[0];
  for (const double x : log_p) m = x > m ? x : m;
  double s = 0.0;
  for (double& x : log_p) s += (x = std::exp(x - m));
  for (double& x : log_p) x /= s;
  return log_p;
}

// The factor of a training position's conditional.
enum class KernelFactor { none, class_term, label_softmax };

struct KernelCase {
  std::string name;
  KernelFactor factor;  // none: held out, against fixed counts; else training with the document's own changes
  bool frequent_word = false;  // the position's word is frequent: its proposal comes from the counts
};
void PrintTo(const KernelCase& c, std::ostream* os) { *os << c.name; }

class FastKernelStatistical : public testing::TestWithParam<KernelCase> {};

// One position resampled again and again with the rest of the state fixed:
// its topics, every tenth step, follow the exact conditional of the position.
// Its word's proposal from the tokens, or of a frequent word from the counts
// (in training formed anew after every move: each step is a sweep of its own).
TEST_P(FastKernelStatistical, DrawsOfOnePositionFollowTheExactConditional) {
  const KernelFactor factor_kind = GetParam().factor;
  const bool training = factor_kind != KernelFactor::none;
  const bool learned = factor_kind == KernelFactor::label_softmax;
  const bool frequent_word = GetParam().frequent_word;
  // A frequent word's topics hold few tokens each, so that its counts with
  // and without the position differ markedly: two words over 46 positions,
  // frequent past 2 tokens a topic.
  const int K = frequent_word ? 3 : 6;
  const int v = frequent_word ? 2 : 8;
  const int tokens_per_topic = frequent_word ? 2 : kTokensPerTopic;
  CorpusPtr corpus = make_corpus(4, frequent_word ? std::vector<int>{9, 14} : std::vector<int>{7, 5}, v, 3);
  TestState bundle(corpus.get(), K, v, 3, 2.0);
  bundle.model->alpha = 1.0;
  bundle.model->gamma = 0.5;
  ThreadTeam team(1);
  quiet_fast_init(bundle.state(), {false, false, true}, 11, team);
  Cts& counts = *bundle.counts;
  Model& model = *bundle.model;
  // Weights large enough for the label factor to reshape the conditional.
  if (learned)
    for (std::vector<double>& eta : model.eta)
      for (double& weight : eta) weight *= 4.0;
  const int d = 1;
  const int pos = 2;
  const document& doc = corpus->docs[d];
  const int w = doc.words[pos];
  int* topics = bundle.z->z[d].data();
  double* column = &counts.doc_topic(0, d);

  // The position's conditional does not depend on its own topic.
  std::vector<double> term(static_cast<size_t>(K));
  ClassTerms(model).of_document(counts.y[d], counts.doc_len[d], counts.lambda[d], term.data());
  std::vector<double> log_p(static_cast<size_t>(K));
  const int s = topics[pos];
  // Learned: c log p(y | the position in k) from the class scores of the
  // document's counts without the position, N_d its full length.
  if (learned) {
    for (int k = 0; k < K; ++k) {
      std::vector<double> score(static_cast<size_t>(model.L));
      double top = -HUGE_VAL;
      for (int l = 0; l < model.L; ++l) {
        score[l] = model.eta[l][K];
        for (int j = 0; j < K; ++j)
          score[l] += model.eta[l][j] * (column[j] - (j == s) + (j == k)) / doc.length;
        top = std::max(top, score[l]);
      }
      double sum = 0.0;
      for (const double x : score) sum += std::exp(x - top);
      term[k] = model.c * (score[counts.y[d]] - top - std::log(sum));
    }
  }
  for (int k = 0; k < K; ++k)
    log_p[k] =
        std::log((model.alpha + column[k] - (k == s)) * (model.gamma + counts.topic_word(k, w) - (k == s)) /
                 (counts.topic_total[k] - (k == s) + model.v * model.gamma)) +
        (training ? term[k] : 0.0);
  const std::vector<double> p = normalised_exp(log_p);

  const KernelConstants constants = kernel_constants(model);
  WordTopics tokens(*corpus, *bundle.z, v, K, tokens_per_topic);
  DocumentDeltas deltas(K, corpus->max_length);
  std::vector<double> class_base(static_cast<size_t>(K));
  for (int k = 0; k < K; ++k) {
    double sum = 0.0;
    for (int l = 0; l < model.L; ++l) sum += model.eta[l][k];
    class_base[k] = model.L * model.eta[counts.y[d]][k] - sum;
  }
  const double c = model.c;
  ClassFactorValues factor_values(K);
  const ClassFactor factor{factor_values};
  // Held out, the table is only read: the trained counts of the position's
  // word with the position left in, which its conditional then uses.
  const TrainingView training_view{counts.topic_word, counts.topic_total.data(), deltas};
  const HeldOutView held_out_view{counts.topic_word, counts.topic_total.data()};
  if (!training) {
    for (int k = 0; k < K; ++k)
      log_p[k] = std::log((model.alpha + column[k] - (k == s)) * (model.gamma + counts.topic_word(k, w)) /
                          (counts.topic_total[k] + model.v * model.gamma));
  }
  const std::vector<double> expected = training ? p : normalised_exp(log_p);
  const WordTopics trained_tokens(counts.topic_word, tokens_per_topic);
  WordProposal frequent(counts.topic_word, team, tokens_per_topic);
  ASSERT_EQ(frequent_word, frequent.frequent(w));

  LabelSteps label_steps(*corpus, K, model.L);
  label_steps.update(model, team);
  LearnedFactor learned_factor(model, label_steps);
  std::vector<int> doc_counts(column, column + K);
  learned_factor.begin_document(doc_counts.data(), counts.doc_len[d], counts.y[d]);

  std::vector<PositionDraws> draws(static_cast<size_t>(doc.length));
  PhiloxStream rng(3, StreamPurpose::training, 1, 0);
  std::vector<long> observed(static_cast<size_t>(K), 0);
  for (int step = 0; step < 300000; ++step) {
    const int from = topics[pos];
    int to;
    if (learned) {
      draw_training_proposals(constants, tokens, frequent, doc.words.data(), topics, doc.length, rng,
                              draws.data());
      to = resample_position(constants, training_view, learned_factor.at(from), doc_counts.data(), topics,
                             pos, w, draws[pos]);
      if (to != from) learned_factor.moved(from, to);
    } else if (training) {
      // A new document each time, with a reference away from zero.
      factor_values.start_document(class_base.data(), 0.5,
                                   (c + model.ell * c * c / counts.lambda[d]) / counts.doc_len[d]);
      draw_training_proposals(constants, tokens, frequent, doc.words.data(), topics, doc.length, rng,
                              draws.data());
      to = resample_position(constants, training_view, factor, doc_counts.data(), topics, pos, w, draws[pos]);
    } else {
      draw_proposals(constants, trained_tokens, frequent, doc.words.data(), doc.length, rng, draws.data());
      to = resample_position(constants, held_out_view, NoFactor{}, doc_counts.data(), topics, pos, w,
                             draws[pos]);
    }
    if (to != from) {
      topics[pos] = to;
      --doc_counts[from];
      ++doc_counts[to];
      // In training every step is a phase of its own: the move is merged.
      if (training) {
        --counts.topic_word(from, w);
        ++counts.topic_word(to, w);
        --counts.topic_total[from];
        ++counts.topic_total[to];
        if (frequent_word) {
          frequent.form(counts.topic_word, team);
        } else {
          WordTopics::SlotWalk slots(&tokens, d);
          for (int i = 0; i < pos; ++i) slots.next(doc.words[i]);
          tokens.set_topic(slots.next(w), to);
        }
      }
    }
    if (step % 10 == 0) ++observed[to];
  }
  double statistic = 0.0;
  EXPECT_TRUE(fits(observed, expected, &statistic)) << "chi-square " << statistic;
}

INSTANTIATE_TEST_SUITE_P(sampler, FastKernelStatistical,
                         testing::Values(KernelCase{"training_with_class_factor", KernelFactor::class_term},
                                         KernelCase{"training_with_label_softmax",
                                                    KernelFactor::label_softmax},
                                         KernelCase{"held_out_against_fixed_counts", KernelFactor::none},
                                         KernelCase{"training_frequent_word", KernelFactor::class_term, true},
                                         KernelCase{"training_frequent_word_with_label_softmax",
                                                    KernelFactor::label_softmax, true},
                                         KernelCase{"held_out_frequent_word", KernelFactor::none, true}),
                         [](const testing::TestParamInfo<KernelCase>& param) { return param.param.name; });

struct ExactDrawCase {
  std::string name;
  int K;
  bool training;           // else held out, against fixed counts that do not hold the position
  int s;                   // the position's topic
  bool word_moved = true;  // in training: earlier positions of the position's word moved
};
void PrintTo(const ExactDrawCase& c, std::ostream* os) { *os << c.name; }

class ExactDrawStatistical : public testing::TestWithParam<ExactDrawCase> {};

// The exact draw of one position against the conditional formed from its
// counts: in training the frozen counts plus the document's own moves (two of
// them of the position's own word or not, one of another word), the position
// taken out of its topic, and the class factor; held out the fixed counts. K
// below and above one row of the draw's groups of eight, the position's topic
// in the first row or a later one.
TEST_P(ExactDrawStatistical, DrawsFollowTheConditional) {
  const int K = GetParam().K;
  const bool training = GetParam().training;
  const int v = 5;
  const int w = 2;
  const int s = GetParam().s;
  const KernelConstants c{K, 0.7, 0.3, v * 0.3, K * 0.7, K * 0.3};
  TopicWordTable frozen(K, v);
  std::vector<int> frozen_totals(static_cast<size_t>(K), 0);
  std::vector<int> doc_counts(static_cast<size_t>(K), 0);
  for (int k = 0; k < K; ++k) {
    for (int word = 0; word < v; ++word) frozen(k, word) = (3 * k + 5 * word) % 7 + (word == w && k == s);
    for (int word = 0; word < v; ++word) frozen_totals[k] += frozen(k, word);
    doc_counts[k] = (k * k) % 4 + 1 + (k == s);
  }
  std::vector<double> base(static_cast<size_t>(K));
  for (int k = 0; k < K; ++k) base[k] = std::sin(1.0 + k);
  ClassFactorValues factor(K);
  factor.start_document(base.data(), 0.2, 1.5);

  ExactConditional exact(K, 8);
  std::vector<int> word_changes(static_cast<size_t>(K), 0);
  std::vector<int> total_changes(static_cast<size_t>(K), 0);
  if (training) {
    std::vector<double> inverse_totals(static_cast<size_t>(K));
    for (int k = 0; k < K; ++k) inverse_totals[k] = 1.0 / (frozen_totals[k] + c.v_gamma);
    std::vector<double> factors(static_cast<size_t>(K));
    for (int k = 0; k < K; ++k) factors[k] = factor(k);
    exact.begin_training_document(c, frozen_totals.data(), inverse_totals.data(), factors.data(),
                                  doc_counts.data());
    // Moves of earlier positions: the word's (or another's) from 0 to 3,
    // from 3 to K-1 and from K-1 to 9 mod K, another word's from 2 to 0.
    const int moved = GetParam().word_moved ? w : 3;
    const int moves[4][3] = {{moved, 0, 3}, {moved, 3, K - 1}, {moved, K - 1, 9 % K}, {4, 2, 0}};
    for (const auto& move : moves) {
      if (move[0] == w) {
        --word_changes[move[1]];
        ++word_changes[move[2]];
      }
      --total_changes[move[1]];
      ++total_changes[move[2]];
      --doc_counts[move[1]];
      ++doc_counts[move[2]];
      exact.moved_training(c, frozen_totals.data(), move[0], move[1], move[2]);
    }
  } else {
    exact.begin_held_out_sweep(c, frozen_totals.data());
    exact.begin_held_out_document(c, doc_counts.data());
    // A move of an earlier position.
    --doc_counts[2];
    ++doc_counts[0];
    exact.moved_held_out(c, 2, 0);
  }
  std::vector<double> p(static_cast<size_t>(K));
  double sum = 0.0;
  for (int k = 0; k < K; ++k) {
    const int own = training && k == s;
    p[k] = (c.alpha + doc_counts[k] - (k == s)) * (c.gamma + frozen(k, w) + word_changes[k] - own) /
           (frozen_totals[k] + total_changes[k] - own + c.v_gamma) * (training ? factor(k) : 1.0);
    sum += p[k];
  }
  for (double& x : p) x /= sum;

  PhiloxStream rng(9, StreamPurpose::training, 1, 0);
  std::vector<long> observed(static_cast<size_t>(K), 0);
  for (int draw = 0; draw < 400000; ++draw) {
    const double u = uniform_of(rng.next_u32());
    const int k =
        training ? exact.draw_training(c, frozen, w, s, u) : exact.draw_held_out(c, frozen, w, s, u);
    ASSERT_TRUE(k >= 0 && k < K) << k;
    ++observed[k];
  }
  double statistic = 0.0;
  EXPECT_TRUE(fits(observed, p, &statistic)) << "chi-square " << statistic;
  // The extreme uniforms, where rounding could carry a draw past the last topic.
  for (const double u : {0.0, 1.0 - 0x1p-32}) {
    const int k =
        training ? exact.draw_training(c, frozen, w, s, u) : exact.draw_held_out(c, frozen, w, s, u);
    EXPECT_TRUE(k >= 0 && k < K) << "u " << u << ": " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(
    sampler, ExactDrawStatistical,
    testing::Values(ExactDrawCase{"training_K_6", 6, true, 1}, ExactDrawCase{"training_K_16", 16, true, 1},
                    ExactDrawCase{"training_K_21", 21, true, 1},
                    ExactDrawCase{"training_K_21_topic_in_second_row", 21, true, 10},
                    ExactDrawCase{"training_word_not_moved_K_6", 6, true, 1, false},
                    ExactDrawCase{"training_word_not_moved_K_21", 21, true, 1, false},
                    ExactDrawCase{"training_word_not_moved_K_21_topic_in_second_row", 21, true, 10, false},
                    ExactDrawCase{"held_out_K_6", 6, false, 1}, ExactDrawCase{"held_out_K_21", 21, false, 1},
                    ExactDrawCase{"held_out_K_21_topic_in_second_row", 21, false, 10}),
    [](const testing::TestParamInfo<ExactDrawCase>& param) { return param.param.name; });

// The estimate of the class factor's ratio decides exactly as the
// exponentials do: far from the boundary by the estimate, near it by the
// exponentials themselves, on both sides and at the boundary itself.
TEST(ClassFactor, AcceptsExactlyWhenTheExponentialsDo) {
  for (double x = -299.5; x < 300.0; x += 0.37) {
    const double relative = estimate_exp(x) / std::exp(x) - 1.0;
    ASSERT_LT(std::fabs(relative), 1e-5) << "x = " << x;
  }
  const int K = 5;
  const std::vector<double> base = {-3.0, 0.0, 0.25, 40.0, -90.0};
  ClassFactorValues values(K);
  const ClassFactor factor{values};
  for (const double scale : {0.01, 1.0, 3.0, 7.0}) {
    values.start_document(base.data(), 0.0, scale);
    for (int t = 0; t < K; ++t) {
      for (int cur = 0; cur < K; ++cur) {
        const double num = 2.5;
        const double boundary = num * factor.ratio(t, cur);
        for (const double step : {-1e-2, -1e-4, -1e-6, -1e-12, 0.0, 1e-12, 1e-6, 1e-4, 1e-2}) {
          const double lhs = boundary * (1.0 + step);
          EXPECT_EQ(lhs < boundary, factor.accepts(lhs, num, t, cur))
              << "scale " << scale << ", " << cur << " -> " << t << ", step " << step;
        }
      }
    }
  }
}

// draw_proposals as it reads: the positions' blocks, then the uniform
// topics one after the other with PhiloxStream::below, the tokens' topics
// by index, of a frequent word the topic of its token in topic order.
std::vector<PositionDraws> proposals_one_by_one(const KernelConstants& c, const WordTopics& tokens,
                                                const WordProposal& frequent, const TopicWordTable& counts,
                                                const std::vector<int>& words, PhiloxStream& rng) {
  const int length = static_cast<int>(words.size());
  std::vector<uint32_t> raw(4 * words.size());
  rng.next_blocks(length, raw.data());
  std::vector<PositionDraws> draws(words.size());
  std::vector<bool> word_uniform(words.size());
  std::vector<bool> doc_uniform(words.size());
  for (int pos = 0; pos < length; ++pos) {
    const int w = words[pos];
    std::vector<int> in_topic_order;
    for (int k = 0; k < counts.topics(); ++k) in_topic_order.insert(in_topic_order.end(), counts(k, w), k);
    const int n = static_cast<int>(in_topic_order.size());
    const double u = uniform_of(raw[4 * pos]) * (n + c.K_gamma);
    const double v = uniform_of(raw[4 * pos + 1]) * (length + c.K_alpha);
    word_uniform[pos] = !(u < n);
    doc_uniform[pos] = !(v < length);
    const int token = static_cast<int>(u);
    const int topic = word_uniform[pos]      ? 0
                      : frequent.frequent(w) ? in_topic_order[token]
                                             : tokens.topic(w, token);
    draws[pos] = {topic, doc_uniform[pos] ? 0 : static_cast<int>(v), raw[4 * pos + 2], raw[4 * pos + 3], 0,
                  0};
  }
  const auto K = static_cast<uint32_t>(c.K);
  for (int pos = 0; pos < length; ++pos) {
    if (word_uniform[pos]) draws[pos].word_topic = static_cast<int>(rng.below(K));
    if (doc_uniform[pos]) draws[pos].doc_choice = -1 - static_cast<int>(rng.below(K));
  }
  return draws;
}

// The proposals are those of the stream in that order, for documents of one
// and of several batches of positions, with a word without tokens, with
// a frequent word (its proposal from the counts) and without, and with a K at which below draws again a
// quarter of the time (2^32 mod K = K / 2 - 1). In training the draws carry the frequent words' counts at the
// position's topic and at the proposed one.
TEST(DrawProposals, TakeTheStreamsDrawsInPositionOrder) {
  const int v = 7;
  CorpusPtr corpus = make_corpus(5, {40, 3, 90}, v - 1, 2);  // word v - 1 has no tokens
  insert_document(corpus.get(), 1,
                  std::vector<int>(60, 0));  // word 0 of about 90 tokens, the others about 30
  ThreadTeam team(2);
  for (const int K : {2, 3, 5, 1610612737}) {
    assignment z{DocumentPages<std::vector<int>>(corpus->docs.size())};
    for (size_t d = 0; d < corpus->docs.size(); ++d) {
      const document& doc = corpus->docs[d];
      for (int i = 0; i < doc.length; ++i) z.z[d].push_back((doc.words[i] + i) % std::min(K, 5));
    }
    // A K beyond any memory has a table of 5 topics standing in for its own,
    // and no frequent word.
    const int table_K = std::min(K, 5);
    const int tokens_per_topic = K <= 5 ? 40 / K : 1000;  // word 0 frequent, the others not
    TopicWordTable counts(table_K, v);
    for (size_t d = 0; d < z.z.size(); ++d)
      for (int i = 0; i < corpus->docs[d].length; ++i) ++counts(z.z[d][i], corpus->docs[d].words[i]);
    const WordTopics tokens(*corpus, z, v, K, tokens_per_topic);
    const WordProposal frequent(counts, team, tokens_per_topic);
    int frequent_words = 0;
    for (int w = 0; w < v; ++w) frequent_words += frequent.frequent(w) ? 1 : 0;
    EXPECT_EQ(K <= 5 ? 1 : 0, frequent_words) << "K " << K;
    const KernelConstants c{K, 0.5, 0.3, v * 0.3, K * 0.5, K * 0.3};
    for (const int length : {1, 9, 64, 65, 150}) {
      std::vector<int> words;
      std::vector<int> topics;
      for (int i = 0; i < length; ++i) {
        words.push_back(i * 5 % v);
        topics.push_back(i % table_K);
      }
      for (const bool training : {false, true}) {
        PhiloxStream rng(17, StreamPurpose::training, 3, static_cast<uint32_t>(length));
        PhiloxStream expected_rng = rng;
        std::vector<PositionDraws> draws(words.size());
        if (training)
          draw_training_proposals(c, tokens, frequent, words.data(), topics.data(), length, rng,
                                  draws.data());
        else
          draw_proposals(c, tokens, frequent, words.data(), length, rng, draws.data());
        const std::vector<PositionDraws> expected =
            proposals_one_by_one(c, tokens, frequent, counts, words, expected_rng);
        for (int pos = 0; pos < length; ++pos) {
          SCOPED_TRACE("K " + std::to_string(K) + ", position " + std::to_string(pos) +
                       (training ? ", training" : ""));
          EXPECT_EQ(expected[pos].word_topic, draws[pos].word_topic);
          EXPECT_EQ(expected[pos].doc_choice, draws[pos].doc_choice);
          EXPECT_EQ(expected[pos].word_accept, draws[pos].word_accept);
          EXPECT_EQ(expected[pos].doc_accept, draws[pos].doc_accept);
          const int w = words[pos];
          if (training && frequent.frequent(w)) {
            EXPECT_EQ(counts(topics[pos], w), draws[pos].proposal_current);
            EXPECT_EQ(counts(draws[pos].word_topic, w), draws[pos].proposal_proposed);
          } else if (training) {
            EXPECT_EQ(-1, draws[pos].proposal_current);
          }
        }
        // The next document's blocks start at the same place.
        uint32_t next[4], expected_next[4];
        rng.next_blocks(1, next);
        expected_rng.next_blocks(1, expected_next);
        EXPECT_TRUE(std::equal(next, next + 4, expected_next)) << "K " << K << ", length " << length;
      }
    }
  }
}

// Tokens formed by processes that each hold the words of some runs of
// documents only (the others' runs known by their words' token counts): the
// slots of each process's positions, every word's tokens, and the topics
// that a machine's processes, covering every run once, write at their slots
// are those of one process's tokens. Process 0 holds runs 0, 2, 3, 5, ...,
// process 1 runs 1, 4, ..., and process 2, of another machine, runs 2, 5, ...
// (also held by process 0); the runs are of uneven sizes, one empty. The
// frequent words' positions have no slot either way.
TEST(TokenSlots, GiveEachPositionTheSlotOfOneProcessesTokens) {
  CorpusPtr corpus = load_debian_small();
  const int v = kDebianSmallV;
  assignment z{DocumentPages<std::vector<int>>(corpus->docs.size())};
  for (int d = 0; d < corpus->num_docs; ++d)
    for (int i = 0; i < corpus->docs[d].length; ++i) z.z[d].push_back((3 * d + i) % 7);
  const int K = 7;
  const WordTopics whole(*corpus, z, v, K);
  std::vector<DocumentRange> runs;
  for (int first = 0, size = 1; first < corpus->num_docs; size = size % 13 + 4) {
    const int end = std::min(first + size, corpus->num_docs);
    runs.push_back({first, end});
    if (runs.size() == 4) runs.push_back({end, end});
    first = end;
  }
  const auto holds = [](int process, size_t run) {
    return process == 0 ? run % 3 != 1 : run % 3 == (process == 1 ? 1u : 2u);
  };
  // Storage of another process: every topic there not written shows.
  std::vector<uint16_t> storage(whole.storage_size(), 0xffff);
  ASSERT_TRUE(whole.narrow());
  for (int process = 0; process < 3; ++process) {
    SCOPED_TRACE("process " + std::to_string(process));
    std::vector<char> held(static_cast<size_t>(corpus->num_docs), 0);
    for (size_t run = 0; run < runs.size(); ++run)
      if (holds(process, run)) std::fill(held.begin() + runs[run].first, held.begin() + runs[run].end, 1);
    TokenSlots slots(*corpus, v, K, held);
    std::vector<int> word_tokens(static_cast<size_t>(v));
    for (size_t run = 0; run < runs.size(); ++run) {
      if (holds(process, run)) {
        slots.add_held_run(runs[run]);
        continue;
      }
      std::fill(word_tokens.begin(), word_tokens.end(), 0);
      for (int d = runs[run].first; d < runs[run].end; ++d)
        for (const int w : corpus->docs[d].words) ++word_tokens[w];
      slots.add_other_run(word_tokens.data());
    }
    const std::unique_ptr<WordTopics> tokens = slots.tokens();
    ASSERT_EQ(whole.storage_size(), tokens->storage_size());
    for (int w = 0; w < v; ++w) ASSERT_EQ(whole.tokens_of(w), tokens->tokens_of(w)) << "word " << w;
    int wrong = 0;
    int without_slot = 0;
    for (int d = 0; d < corpus->num_docs; ++d) {
      if (held[d] == 0) continue;
      const int* slot = tokens->slots_of(d);
      const int* whole_slot = whole.slots_of(d);
      for (const int w : corpus->docs[d].words) {
        if (tokens->has_tokens(w) != whole.has_tokens(w)) ++wrong;
        if (!tokens->has_tokens(w)) {
          ++without_slot;
          continue;
        }
        wrong += *slot++ != *whole_slot++ ? 1 : 0;
      }
      // The document's slots end where the next document's begin.
      wrong += slot != tokens->slots_of(d + 1) ? 1 : 0;
    }
    EXPECT_EQ(0, wrong);
    EXPECT_GT(without_slot, 0) << "no frequent word";
    if (process == 2) continue;  // of another machine
    tokens->move_to(storage.data());
    for (int d = 0; d < corpus->num_docs; ++d) {
      WordTopics::SlotWalk walk(tokens.get(), d);
      for (int i = 0; held[d] != 0 && i < corpus->docs[d].length; ++i) {
        const int slot = walk.next(corpus->docs[d].words[i]);
        if (slot >= 0) tokens->set_topic(slot, z.z[d][i]);
      }
    }
  }
  storage.back() = 0;  // the spare token
  EXPECT_EQ(0, std::memcmp(storage.data(), whole.storage(), whole.storage_bytes()));
}

// The rows are those the exponentials give: one per pair of class and scale,
// the same row for a pair asked for again, another for pairs that differ
// only in the class or only in the scale, kept through the table's growth.
TEST(ClassFactorRows, GiveTheFactorsOfTheirClassAndScale) {
  const int K = 5;
  std::vector<double> bases(static_cast<size_t>(2 * K));
  for (int i = 0; i < 2 * K; ++i) bases[i] = std::cos(0.7 * i);
  const double references[2] = {0.1, -0.3};
  ClassFactorRows rows(K);
  std::vector<int> first_rows;
  // 2 classes x 40 scales, twice: more rows than the table's first room.
  for (int round = 0; round < 2; ++round)
    for (int y = 0; y < 2; ++y)
      for (int i = 0; i < 40; ++i) {
        const int index = rows.add(y, 0.05 * (i + 1));
        if (round == 0)
          first_rows.push_back(index);
        else
          EXPECT_EQ(first_rows[static_cast<size_t>(40 * y + i)], index) << "class " << y << ", scale " << i;
      }
  ASSERT_EQ(80, rows.rows());
  rows.form(bases.data(), references);
  for (int y = 0; y < 2; ++y)
    for (int i = 0; i < 40; ++i) {
      const double scale = 0.05 * (i + 1);
      ClassFactorValues expected(K);
      expected.start_document(bases.data() + y * K, references[y], scale);
      const double* row = rows.row(first_rows[static_cast<size_t>(40 * y + i)]);
      for (int k = 0; k < K; ++k) EXPECT_EQ(row[k], expected(k)) << "class " << y << ", scale " << scale;
    }
}

struct JointCase {
  std::string name;
  std::vector<int> words[2];  // two documents of two positions
  FastKernel kernel;
};
void PrintTo(const JointCase& c, std::ostream* os) { *os << c.name; }

class FastSamplerStatistical : public testing::TestWithParam<JointCase> {};

// With one document per phase every document reads the live counts (the
// frozen ones plus its own changes, which a repeated word reads back), so the
// sweeps are a valid chain on the whole assignment: over many sweeps the
// states of a tiny corpus (3^4 assignments) occur with their exact joint
// probability, the collapsed posterior times the class factors.
TEST_P(FastSamplerStatistical, OnePhasePerDocumentTargetsTheJointPosterior) {
  const int K = 3;
  const int v = 3;
  Corpus* corpus = test_support::make_corpus({{0, GetParam().words[0]}, {1, GetParam().words[1]}});
  CorpusPtr owned(corpus);
  TestState bundle(corpus, K, v, 2, 2.0);
  // Flat enough priors that the chain moves between the label-switched modes
  // quickly; the example's gamma = 0.01 would make it crawl.
  bundle.model->alpha = 1.0;
  bundle.model->gamma = 0.5;
  ThreadTeam team(1);
  quiet_fast_init(bundle.state(), {false, false, true}, 5, team);
  const Model& model = *bundle.model;
  const Cts& counts = *bundle.counts;
  FastSampler sampler(bundle.state(), team, 5, 1, GetParam().kernel);
  ASSERT_EQ(2u, sampler.phases().size());

  std::vector<std::vector<double>> term(2, std::vector<double>(static_cast<size_t>(K)));
  for (int d = 0; d < 2; ++d)
    ClassTerms(model).of_document(counts.y[d], counts.doc_len[d], counts.lambda[d], term[d].data());
  const int states = 81;
  std::vector<double> log_joint(states);
  for (int code = 0; code < states; ++code) {
    int z[4];
    for (int i = 0, rest = code; i < 4; ++i, rest /= K) z[i] = rest % K;
    double lp = 0.0;
    std::vector<int> n_k(K, 0);
    std::vector<std::vector<int>> n_wk(v, std::vector<int>(K, 0));
    for (int d = 0; d < 2; ++d) {
      std::vector<int> n_dk(K, 0);
      for (int i = 0; i < 2; ++i) {
        const int k = z[2 * d + i];
        ++n_dk[k];
        ++n_k[k];
        ++n_wk[corpus->docs[d].words[i]][k];
        lp += term[d][k];
      }
      for (int k = 0; k < K; ++k) lp += std::lgamma(model.alpha + n_dk[k]);
    }
    for (int k = 0; k < K; ++k) {
      for (int w = 0; w < v; ++w) lp += std::lgamma(model.gamma + n_wk[w][k]);
      lp -= std::lgamma(model.v * model.gamma + n_k[k]);
    }
    log_joint[code] = lp;
  }
  const std::vector<double> p = normalised_exp(log_joint);

  std::vector<long> observed(states, 0);
  for (int sweep = 0; sweep < 150000; ++sweep) {
    sampler.sweep();
    if (sweep % 3 != 0) continue;
    int code = 0;
    for (int i = 3; i >= 0; --i) code = code * K + bundle.z->z[i / 2][i % 2];
    ++observed[code];
  }
  double statistic = 0.0;
  EXPECT_TRUE(fits(observed, p, &statistic)) << "chi-square " << statistic;
  EXPECT_EQ("", counts_mismatch(*corpus, counts, recount(*corpus, *bundle.z, K, v, false)));
}

INSTANTIATE_TEST_SUITE_P(
    sampler, FastSamplerStatistical,
    testing::Values(JointCase{"distinct_words", {{0, 1}, {1, 2}}, FastKernel::metropolis_hastings},
                    JointCase{"word_twice_in_a_document", {{0, 0}, {0, 1}}, FastKernel::metropolis_hastings},
                    JointCase{"distinct_words_exact_draw", {{0, 1}, {1, 2}}, FastKernel::exact_draw},
                    JointCase{
                        "word_twice_in_a_document_exact_draw", {{0, 0}, {0, 1}}, FastKernel::exact_draw}),
    [](const testing::TestParamInfo<JointCase>& param) { return param.param.name; });

// The interleaved blocks are Philox4x32-10's, block after block, for every
// length of a last group (1 to 4 blocks), and single draws go on after them.
TEST(PhiloxStream, BlocksAreThoseOfTheLibraryInCounterOrder) {
  const long seed = 0x123456789abLL;
  r123::Philox4x32 philox;
  const r123::Philox4x32::key_type key = {{static_cast<uint32_t>(seed), static_cast<uint32_t>(seed >> 32)}};
  for (const int n : {1, 2, 3, 4, 7}) {
    PhiloxStream stream(seed, StreamPurpose::held_out, 5, 9);
    std::vector<uint32_t> out(4 * static_cast<size_t>(n));
    stream.next_blocks(n, out.data());
    for (int b = 0; b <= n; ++b) {
      const r123::Philox4x32::ctr_type block =
          philox({{static_cast<uint32_t>(b), 9, 5, static_cast<uint32_t>(StreamPurpose::held_out)}}, key);
      for (int j = 0; j < 4; ++j) {
        const uint32_t drawn = b < n ? out[4 * b + j] : stream.next_u32();
        EXPECT_EQ(block.v[j], drawn) << n << " blocks, block " << b << " draw " << j;
      }
    }
  }
}

TEST(FastSampler, PhasesEndAtTheFirstDocumentBoundaryAfterTheirTokens) {
  CorpusPtr corpus = make_corpus(7, {3, 0, 5}, 10, 2);  // lengths 3 0 5 3 0 5 3
  const std::vector<DocumentRange> phases = sweep_phases(*corpus, 4);
  ASSERT_EQ(3u, phases.size());
  EXPECT_EQ(0, phases[0].first);
  EXPECT_EQ(3, phases[0].end);                     // 3 + 0 + 5
  EXPECT_EQ(6, phases[1].end);                     // 3 + 0 + 5
  EXPECT_EQ(7, phases[2].end);                     // the rest
  EXPECT_EQ(5u, sweep_phases(*corpus, 1).size());  // empty documents join the next phase
}

TEST(FastSampler, PhasesGrowBeyondTheirTokensToStayWithinTheMostPhases) {
  CorpusPtr corpus = make_corpus(7, {3, 0, 5}, 10, 2);  // lengths 3 0 5 3 0 5 3: 19 tokens
  struct Case {
    int tokens_per_phase;
    int most_phases;
    std::vector<int> ends;
  };
  const std::vector<Case> cases = {
      {1, 1, {7}},                // one phase of every token
      {1, 2, {4, 7}},             // 10 tokens each: 3 + 0 + 5 + 3, then the rest
      {1, 3, {3, 6, 7}},          // 7 each: 3 + 0 + 5 twice, then the rest
      {1, 4, {3, 6, 7}},          // 5 each: fewer phases than the most where documents overshoot
      {4, 2, {4, 7}},             // the most phases' size (10) above the tokens per phase
      {10, 19, {4, 7}},           // the tokens per phase above the most phases' size (1)
      {1, 100, {1, 3, 4, 6, 7}},  // the most phases' size below a token: the tokens per phase decide
  };
  for (const Case& c : cases) {
    std::vector<int> ends;
    for (const DocumentRange phase : sweep_phases(*corpus, c.tokens_per_phase, c.most_phases))
      ends.push_back(phase.end);
    EXPECT_EQ(c.ends, ends) << c.tokens_per_phase << " tokens a phase, at most " << c.most_phases;
  }
  // 7 tokens in at most 3 phases: 3 tokens each, not 2 (which would make 4).
  CorpusPtr single_tokens = make_corpus(7, {1}, 10, 2);
  EXPECT_EQ(3u, sweep_phases(*single_tokens, 1, 3).size());
}

// Everything the fast sampler leaves after some sweeps with many phases:
// the tables, the assignments, the log-likelihoods.
struct FastRun {
  std::vector<std::vector<int>> z;
  std::vector<std::vector<int>> held_out_z;
  std::vector<int> topic_word;
  std::vector<int> topic_total;
  std::vector<double> held_out_doc_topic;
  double training_likelihood;
  double held_out_likelihood;
};

// One process's sharing that only moves the counts and the tokens into
// memory outside the state, as the ranks of one machine move them into memory
// they share, and has the sampler merge into them atomically.
class OutsideStorage : public PhaseSharing {
 public:
  bool attach(SamplerState& state, WordTopics* tokens) override {
    TopicWordTable& table = state.counts().topic_word;
    const size_t token_ints =
        tokens != nullptr ? (tokens->storage_bytes() + sizeof(int) - 1) / sizeof(int) : 0;
    storage_.assign(table.size() + token_ints, -1);
    std::copy_n(table.word(0), table.size(), storage_.data());
    table = TopicWordTable(table.topics(), table.words(), storage_.data());
    if (tokens != nullptr) {
      std::memcpy(storage_.data() + table.size(), tokens->storage(), tokens->storage_bytes());
      tokens->move_to(storage_.data() + table.size());
    }
    return true;
  }
  DocumentRange share_of(int /*index*/, DocumentRange phase) override { return phase; }
  void before_merge(int /*index*/, DocumentRange /*mine*/, SamplerState& /*state*/, WordTopics* /*tokens*/,
                    PhaseStartTopics /*start*/) override {
    ++before_merges;
  }
  void after_merge(int /*index*/) override { ++after_merges; }
  int before_merges = 0;
  int after_merges = 0;

 private:
  std::vector<int> storage_;
};

// Empty when the word proposal is, word by word, what the topic-word counts
// describe: the tokens of each word but the frequent ones, and the frequent
// words' counts in `frequent` (if formed; a frequent word has no tokens
// either way); else the first word where it is not.
std::string proposal_mismatch(const WordTopics& tokens, const WordProposal* frequent,
                              const TopicWordTable& counts) {
  std::vector<int> of_topic(static_cast<size_t>(counts.topics()));
  for (int w = 0; w < counts.words(); ++w) {
    std::fill(of_topic.begin(), of_topic.end(), 0);
    for (int i = 0; i < tokens.tokens_of(w); ++i) ++of_topic[tokens.topic(w, i)];
    int n = 0;
    for (int k = 0; k < counts.topics(); ++k) n += counts(k, w);
    const bool is_frequent_word = is_frequent(n, counts.topics());
    for (int k = 0; k < counts.topics(); ++k) {
      const int expected = is_frequent_word ? 0 : counts(k, w);
      if (of_topic[k] != expected)
        return "word " + std::to_string(w) + ", topic " + std::to_string(k) + ": " +
               std::to_string(of_topic[k]) + " tokens, " + std::to_string(expected) + " expected";
      if (frequent != nullptr && is_frequent_word && frequent->count(w, k) != counts(k, w))
        return "frequent word " + std::to_string(w) + ", topic " + std::to_string(k) + ": " +
               std::to_string(frequent->count(w, k)) + " in the proposal, count " +
               std::to_string(counts(k, w));
    }
  }
  return "";
}

enum class Storage { own, outside, outside_without_document_counts };

// As a rank that keeps no document-topic matrix holds it from the start: a
// stand-in of one column, not a number, so that a count written there or
// read from there shows.
void stand_in_for_document_matrix(Cts& counts, int K) {
  scythe::Matrix<double> column(static_cast<unsigned>(K + 1), 1, true, std::nan(""));
  column.swap(counts.doc_topic);
}

// Empty when the stand-in still has one column of not-a-numbers.
std::string stand_in_mismatch(const Cts& counts, int K) {
  const scythe::Matrix<double>& n = counts.doc_topic;
  if (n.rows() != static_cast<unsigned>(K + 1) || n.cols() != 1u)
    return "the stand-in is " + std::to_string(n.rows()) + " x " + std::to_string(n.cols());
  for (unsigned k = 0; k < n.rows(); ++k)
    if (!std::isnan(n(k, 0))) return "entry " + std::to_string(k) + " was written";
  return "";
}

FastRun run_fast(int threads, FastKernel kernel, Storage where = Storage::own) {
  const bool outside_storage = where != Storage::own;
  const bool document_counts = where != Storage::outside_without_document_counts;
  CorpusPtr corpus = load_debian_small();
  CorpusPtr held_out_corpus = make_corpus(40, {9, 30, 2}, kDebianSmallV, kDebianSmallL);
  const int K = 20;
  TestState bundle(corpus.get(), K, kDebianSmallV, kDebianSmallL);
  TestState held_out(held_out_corpus.get(), K, kDebianSmallV, kDebianSmallL);
  ThreadTeam team(threads);
  if (!document_counts) {
    stand_in_for_document_matrix(*bundle.counts, K);
    stand_in_for_document_matrix(*held_out.counts, K);
  }
  quiet_fast_init(bundle.state(), {false, false, true}, 21, team, document_counts);
  quiet_fast_init(held_out.state(), {true, false, false}, 21, team, document_counts);
  FastSampler sampler(bundle.state(), team, 21, 300, kernel);
  OutsideStorage storage;
  if (outside_storage) sampler.share_phases(&storage);
  if (!document_counts) sampler.write_no_columns();
  FastHeldOutSampler held_out_sampler(held_out.state(), team, 21, StreamPurpose::held_out, kernel);
  if (!document_counts) held_out_sampler.write_no_columns();
  EXPECT_GT(sampler.phases().size(), 20u);
  for (int sweep = 0; sweep < 4; ++sweep) {
    sampler.sweep();
    held_out_sampler.sweep(*bundle.counts, sampler.word_topics(), sampler.frequent_proposal());
    if (document_counts) {
      EXPECT_EQ(
          "", counts_mismatch(*corpus, *bundle.counts, recount(*corpus, *bundle.z, K, kDebianSmallV, false)))
          << "after sweep " << sweep;
    }
    // Only the two steps read the tokens; they follow every merge.
    if (kernel == FastKernel::exact_draw)
      EXPECT_EQ(nullptr, sampler.word_topics());
    else
      EXPECT_EQ("", proposal_mismatch(*sampler.word_topics(), sampler.frequent_proposal(),
                                      bundle.counts->topic_word))
          << "after sweep " << sweep;
  }
  if (outside_storage) {
    EXPECT_EQ(storage.before_merges, 4 * static_cast<int>(sampler.phases().size()));
    EXPECT_EQ(storage.after_merges, storage.before_merges);
  }
  const Cts& counts = *bundle.counts;
  FastRun run;
  run.z = test_support::topics_of(bundle.z->z);
  run.held_out_z = test_support::topics_of(held_out.z->z);
  for (int w = 0; w < kDebianSmallV; ++w)
    for (int k = 0; k < K; ++k) run.topic_word.push_back(counts.topic_word(k, w));
  run.topic_total = counts.topic_total;
  if (document_counts) {
    const scythe::Matrix<double>& n = held_out.counts->doc_topic;
    run.held_out_doc_topic.assign(n.begin(), n.end());
  } else {
    // The matrix's layout: each document's K counts, then its length.
    const Recount recounted = recount(*held_out_corpus, *held_out.z, K, kDebianSmallV, true);
    for (int d = 0; d < held_out_corpus->num_docs; ++d) {
      const std::vector<int>& column = recounted.doc_topic[static_cast<size_t>(d)];
      run.held_out_doc_topic.insert(run.held_out_doc_topic.end(), column.begin(), column.end());
      run.held_out_doc_topic.push_back(held_out_corpus->docs[static_cast<size_t>(d)].length);
    }
  }
  if (document_counts) {
    run.training_likelihood = fast_training_log_likelihood(bundle.state(), team);
  } else {
    // Counted from the topics, every position's one after the other, as a
    // run over ranks counts them from the shared ones.
    std::vector<int> topics;
    std::vector<size_t> starts{0};
    for (const std::vector<int>& document_topics : test_support::topics_of(bundle.z->z)) {
      topics.insert(topics.end(), document_topics.begin(), document_topics.end());
      starts.push_back(topics.size());
    }
    const int blocks = (corpus->num_docs + kDocumentsPerBlock - 1) / kDocumentsPerBlock;
    double sum = 0.0;
    for (const double block :
         fast_training_block_sums(bundle.state(), {topics.data(), starts.data()}, team, 0, blocks))
      sum += block;
    run.training_likelihood = sum / static_cast<double>(corpus->total_words);
  }
  // As a run forms it: the block sums added in block order.
  double held_out_sum = 0.0;
  const int blocks = (held_out_corpus->num_docs + kDocumentsPerBlock - 1) / kDocumentsPerBlock;
  for (const double block : document_counts
                                ? fast_held_out_block_sums(held_out.state(), counts, team, 0, blocks)
                                : fast_counted_held_out_block_sums(held_out.state(), counts, team, 0, blocks))
    held_out_sum += block;
  run.held_out_likelihood = held_out_sum / static_cast<double>(held_out_corpus->total_words);
  if (!document_counts) {
    EXPECT_EQ("", stand_in_mismatch(*bundle.counts, K));
    EXPECT_EQ("", stand_in_mismatch(*held_out.counts, K));
  }
  return run;
}

void expect_same(const FastRun& one, const FastRun& other) {
  EXPECT_EQ(one.z, other.z);
  EXPECT_EQ(one.held_out_z, other.held_out_z);
  EXPECT_EQ(one.topic_word, other.topic_word);
  EXPECT_EQ(one.topic_total, other.topic_total);
  EXPECT_EQ(one.held_out_doc_topic, other.held_out_doc_topic);
  // Bit for bit: the sums are added in the same order.
  EXPECT_EQ(one.training_likelihood, other.training_likelihood);
  EXPECT_EQ(one.held_out_likelihood, other.held_out_likelihood);
}

const FastRun& one_thread_run(FastKernel kernel) {
  static const FastRun one[2] = {run_fast(1, FastKernel::metropolis_hastings),
                                 run_fast(1, FastKernel::exact_draw)};
  return one[kernel == FastKernel::exact_draw];
}

struct ThreadsCase {
  int threads;
  FastKernel kernel;
};

class FastThreads : public testing::TestWithParam<ThreadsCase> {};

TEST_P(FastThreads, SameResultsAsOneThread) {
  expect_same(one_thread_run(GetParam().kernel), run_fast(GetParam().threads, GetParam().kernel));
}

// Counts and tokens outside the state (as in memory that processes share),
// merged with atomic additions: the same results, and the sharing's steps
// are taken once per phase. Without the document-topic matrices the sweeps
// write no column, and the likelihoods counted from the topics have the same
// bits.
TEST(FastSampler, CountsInOutsideStorageGiveTheSameResults) {
  for (const FastKernel kernel : {FastKernel::metropolis_hastings, FastKernel::exact_draw})
    for (const Storage where : {Storage::outside, Storage::outside_without_document_counts})
      expect_same(one_thread_run(kernel), run_fast(3, kernel, where));
}

// Up to kNarrowTopics topics a phase keeps its topics of the phase start,
// and the word proposal its tokens, in 16 bits (topics up to 65,535), beyond
// it in whole ints: the merge still adds exactly the moves (the counts and
// the tokens agree with the topics after every sweep), on several threads.
TEST(FastSampler, MovesMergeAtSixteenBitTopicsAndBeyond) {
  for (const int K : {kNarrowTopics, kNarrowTopics + 1}) {
    SCOPED_TRACE("K " + std::to_string(K));
    const int v = 7;
    CorpusPtr corpus = make_corpus(30, {40, 9, 25}, v, kDebianSmallL);
    TestState bundle(corpus.get(), K, v, kDebianSmallL);
    ThreadTeam team(3);
    quiet_fast_init(bundle.state(), {false, false, true}, 5, team);
    FastSampler sampler(bundle.state(), team, 5, 100);
    ASSERT_GT(sampler.phases().size(), 3u);
    ASSERT_EQ(K == kNarrowTopics, sampler.word_topics()->narrow());
    for (int sweep = 0; sweep < 3; ++sweep) {
      const std::vector<std::vector<int>> before = test_support::topics_of(bundle.z->z);
      sampler.sweep();
      EXPECT_NE(before, test_support::topics_of(bundle.z->z)) << "nothing moved in sweep " << sweep;
      EXPECT_EQ("", counts_mismatch(*corpus, *bundle.counts, recount(*corpus, *bundle.z, K, v, false)))
          << "after sweep " << sweep;
      EXPECT_EQ("", proposal_mismatch(*sampler.word_topics(), sampler.frequent_proposal(),
                                      bundle.counts->topic_word))
          << "after sweep " << sweep;
    }
  }
}

// Under the label softmax each document's class scores start from its
// counts as the sweep counts them from its topics, and the weight step's
// features can be counted from every document's topics: without the
// document-topic matrix (the stand-in, which shows a read, stays untouched)
// the sweeps draw the same topics, and the weight step draws the same
// weights from counted features as from the matrix's.
TEST(FastSampler, LabelSoftmaxWithoutDocumentCountsGivesTheSameResults) {
  CorpusPtr corpus = load_debian_small();
  const int K = 12;
  ThreadTeam team(3);
  TestState with(corpus.get(), K, kDebianSmallV, kDebianSmallL);
  TestState without(corpus.get(), K, kDebianSmallV, kDebianSmallL);
  stand_in_for_document_matrix(*without.counts, K);
  quiet_fast_init(with.state(), {false, false, true}, 5, team);
  quiet_fast_init(without.state(), {false, false, true}, 5, team, false);
  FastSampler with_sampler(with.state(), team, 5, 300);
  FastSampler without_sampler(without.state(), team, 5, 300);
  with_sampler.use_label_softmax();
  without_sampler.use_label_softmax();
  OutsideStorage storage;
  without_sampler.share_phases(&storage);
  without_sampler.write_no_columns();
  for (int sweep = 0; sweep < 3; ++sweep) {
    with_sampler.sweep();
    without_sampler.sweep();
    ASSERT_EQ(test_support::topics_of(with.z->z), test_support::topics_of(without.z->z))
        << "after sweep " << sweep;
    EXPECT_EQ(with.counts->topic_total, without.counts->topic_total);
    // The weights move between sweeps, as the weight step moves them.
    for (Model* model : {with.model, without.model})
      for (std::vector<double>& eta : model->eta)
        for (double& weight : eta) weight = 0.5 * weight + 0.25 * sweep;
  }
  EXPECT_EQ("", stand_in_mismatch(*without.counts, K));

  std::vector<int> topics;
  std::vector<size_t> starts{0};
  for (const std::vector<int>& document_topics : test_support::topics_of(without.z->z)) {
    topics.insert(topics.end(), document_topics.begin(), document_topics.end());
    starts.push_back(topics.size());
  }
  LabelledFeatures read;
  parallel_document_features(with.state(), team, read);
  ParallelWeightStep read_step(K + 1, kDebianSmallL, 1.0, 2, 9, team);
  ParallelWeightStep counted_step(K + 1, kDebianSmallL, 1.0, 2, 9, team);
  std::vector<std::vector<double>> read_eta = with.model->eta;
  std::vector<std::vector<double>> counted_eta = without.model->eta;
  for (uint32_t i = 1; i <= 2; ++i) {
    read_step.sample(i, read, read_eta);
    counted_step.sample(i, without.state(), {topics.data(), starts.data()}, all_documents(*corpus),
                        counted_eta);
  }
  EXPECT_EQ(read_eta, counted_eta);
  EXPECT_NE(read_eta, with.model->eta);
}

// Processes of the weight step's chain as threads of the test: the running
// sums reach the next rank through a mailbox, in the order they were sent;
// every call of share_totals on the last rank is kept (with rank 0 only,
// the totals of one process).
class ThreadChain {
 public:
  explicit ThreadChain(int ranks) : ranks_(ranks), mailboxes_(static_cast<size_t>(ranks)) {}

  class Link : public WeightSumChain {
   public:
    Link(ThreadChain& chain, int rank) : chain_(chain), rank_(rank) {}
    bool is_first() const override { return rank_ == 0; }
    bool is_last() const override { return rank_ == chain_.ranks_ - 1; }
    int processes() const override { return chain_.ranks_; }
    void receive(double* sums, size_t count) override {
      std::unique_lock<std::mutex> lock(chain_.mutex_);
      std::deque<std::vector<double>>& box = chain_.mailboxes_[static_cast<size_t>(rank_)];
      chain_.changed_.wait(lock, [&] { return !box.empty(); });
      EXPECT_EQ(box.front().size(), count);
      std::copy_n(box.front().begin(), std::min(count, box.front().size()), sums);
      box.pop_front();
    }
    void pass_on(const double* sums, size_t count) override {
      const std::lock_guard<std::mutex> lock(chain_.mutex_);
      chain_.mailboxes_[static_cast<size_t>(rank_) + 1].emplace_back(sums, sums + count);
      chain_.changed_.notify_all();
    }
    void share_totals(double* totals, size_t count) override {
      std::unique_lock<std::mutex> lock(chain_.mutex_);
      if (is_last()) {
        chain_.totals_.emplace_back(totals, totals + count);
        chain_.changed_.notify_all();
      } else {
        chain_.changed_.wait(lock, [&] { return chain_.totals_.size() > totals_taken_; });
        std::copy(chain_.totals_[totals_taken_].begin(), chain_.totals_[totals_taken_].end(), totals);
      }
      ++totals_taken_;
    }
    void add_up(int64_t* values, size_t count) override {
      std::unique_lock<std::mutex> lock(chain_.mutex_);
      if (chain_.added_.size() <= sums_taken_) chain_.added_.push_back({std::vector<int64_t>(count, 0), 0});
      Round& round = chain_.added_[sums_taken_++];
      for (size_t i = 0; i < count; ++i) round.sums[i] += values[i];
      ++round.ranks;
      chain_.changed_.notify_all();
      chain_.changed_.wait(lock, [&] { return round.ranks == chain_.ranks_; });
      std::copy(round.sums.begin(), round.sums.end(), values);
    }

   private:
    ThreadChain& chain_;
    int rank_;
    size_t totals_taken_ = 0;
    size_t sums_taken_ = 0;
  };

  const std::vector<std::vector<double>>& totals() const { return totals_; }

 private:
  struct Round {
    std::vector<int64_t> sums;
    int ranks;
  };
  int ranks_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::deque<std::vector<double>>> mailboxes_;  // per rank, from the rank before
  std::vector<std::vector<double>> totals_;
  std::deque<Round> added_;  // a deque: a rank waits on its round while others add rounds
};

// The weight step shared out over ranks of consecutive documents: each rank
// forms the features of its own documents from topics in which every other
// document's are a stand-in (all topic 0), draws their Polya-Gamma
// variables and adds its rows to the sums it receives. The sums over the
// documents (every class, every iteration) and the weights have the bits
// of one process; a rank that used another's documents would add stand-in
// rows.
TEST(ParallelWeightStep, SharedOutOverRanksGivesTheSumsAndWeightsOfOneProcess) {
  CorpusPtr corpus = load_debian_small();
  const int K = 12;
  const int D = corpus->num_docs;
  TestState bundle(corpus.get(), K, kDebianSmallV, kDebianSmallL, 2.0);
  ThreadTeam init_team(3);
  quiet_fast_init(bundle.state(), {false, false, true}, 5, init_team);
  std::vector<int> topics;
  std::vector<size_t> starts{0};
  for (const std::vector<int>& document_topics : test_support::topics_of(bundle.z->z)) {
    topics.insert(topics.end(), document_topics.begin(), document_topics.end());
    starts.push_back(topics.size());
  }
  const Model& model = *bundle.model;
  // One process as it runs: the features read from the matrix, no chain.
  std::vector<std::vector<double>> alone = model.eta;
  {
    ThreadTeam team(2);
    LabelledFeatures features;
    parallel_document_features(bundle.state(), team, features);
    ParallelWeightStep step(K + 1, model.L, model.nu, 2, 17, team);
    for (uint32_t i = 1; i <= 3; ++i) step.sample(i, features, alone);
  }
  const auto weights = [&](int ranks, ThreadChain& chain) {
    std::vector<std::vector<std::vector<double>>> eta(static_cast<size_t>(ranks), model.eta);
    const auto run_rank = [&](int r) {
      // Rank r's documents: uneven shares, on no block boundary.
      const DocumentRange mine{D * r * r / (ranks * ranks), D * (r + 1) * (r + 1) / (ranks * ranks)};
      std::vector<int> seen = topics;
      for (int d = 0; d < D; ++d)
        if (d < mine.first || d >= mine.end)
          std::fill(seen.begin() + static_cast<long>(starts[d]),
                    seen.begin() + static_cast<long>(starts[d + 1]), 0);
      ThreadTeam team(r + 1);
      ParallelWeightStep step(K + 1, model.L, model.nu, 2, 17, team);
      ThreadChain::Link link(chain, r);
      step.sum_over(link);
      for (uint32_t i = 1; i <= 3; ++i)
        step.sample(i, bundle.state(), {seen.data(), starts.data()}, mine, eta[r]);
    };
    std::vector<std::thread> threads;
    for (int r = 0; r < ranks; ++r) threads.emplace_back(run_rank, r);
    for (std::thread& thread : threads) thread.join();
    return eta;
  };
  ThreadChain one(1);
  EXPECT_EQ(weights(1, one)[0], alone);
  ASSERT_EQ(one.totals().size(), 3u * model.L);
  for (const int ranks : {2, 3}) {
    ThreadChain chain(ranks);
    for (const auto& eta : weights(ranks, chain)) EXPECT_EQ(eta, alone) << ranks << " ranks";
    ASSERT_EQ(chain.totals().size(), one.totals().size());
    for (size_t call = 0; call < one.totals().size(); ++call) {
      ASSERT_EQ(chain.totals()[call].size(), one.totals()[call].size());
      EXPECT_EQ(0, std::memcmp(chain.totals()[call].data(), one.totals()[call].data(),
                               one.totals()[call].size() * sizeof(double)))
          << ranks << " ranks, class " << call % model.L << " of iteration " << call / model.L + 1;
    }
  }
  EXPECT_NE(alone[1][0], model.eta[1][0]);  // the passes did draw
}

// The label softmax switches the exact draw to the two steps after sweeps
// that kept no tokens: their tokens are those of the topics as they are then,
// and follow the merges from there.
TEST(FastSampler, LabelSoftmaxFormsTheTokensOfTheTopicsAsTheyAre) {
  CorpusPtr corpus = load_debian_small();
  const int K = 12;
  TestState bundle(corpus.get(), K, kDebianSmallV, kDebianSmallL);
  ThreadTeam team(3);
  quiet_fast_init(bundle.state(), {false, false, true}, 5, team);
  FastSampler sampler(bundle.state(), team, 5, 300, FastKernel::exact_draw);
  for (int sweep = 0; sweep < 2; ++sweep) sampler.sweep();
  ASSERT_EQ(nullptr, sampler.word_topics());
  sampler.use_label_softmax();
  ASSERT_NE(nullptr, sampler.word_topics());
  EXPECT_EQ("", proposal_mismatch(*sampler.word_topics(), nullptr, bundle.counts->topic_word));
  for (int sweep = 0; sweep < 2; ++sweep) {
    sampler.sweep();
    EXPECT_EQ("",
              counts_mismatch(*corpus, *bundle.counts, recount(*corpus, *bundle.z, K, kDebianSmallV, false)));
    EXPECT_EQ(
        "", proposal_mismatch(*sampler.word_topics(), sampler.frequent_proposal(), bundle.counts->topic_word))
        << "after sweep " << sweep;
  }
}

std::vector<ThreadsCase> threads_cases() {
  std::vector<ThreadsCase> cases;
  for (const FastKernel kernel : {FastKernel::metropolis_hastings, FastKernel::exact_draw})
    for (const int threads : {2, 3, 7, 15}) cases.push_back({threads, kernel});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(sampler, FastThreads, testing::ValuesIn(threads_cases()),
                         [](const testing::TestParamInfo<ThreadsCase>& param) {
                           return std::string(param.param.kernel == FastKernel::exact_draw
                                                  ? "exact_draw_"
                                                  : "metropolis_hastings_") +
                                  "threads_" + std::to_string(param.param.threads);
                         });

// Without the document-topic matrix the initialisation leaves every other
// count as with it, training and held-out alike, and writes no column.
TEST(FastSampler, InitialisationWithoutColumnsCountsTheSame) {
  CorpusPtr corpus = load_debian_small();
  const int K = 15;
  ThreadTeam team(3);
  for (const bool held_out : {false, true}) {
    TestState with(corpus.get(), K, kDebianSmallV, kDebianSmallL);
    TestState without(corpus.get(), K, kDebianSmallV, kDebianSmallL);
    stand_in_for_document_matrix(*without.counts, K);
    quiet_fast_init(with.state(), {held_out, false, true}, 5, team);
    quiet_fast_init(without.state(), {held_out, false, true}, 5, team, false);
    EXPECT_EQ("", stand_in_mismatch(*without.counts, K)) << "held out " << held_out;
    EXPECT_EQ(test_support::topics_of(with.z->z), test_support::topics_of(without.z->z));
    const Cts& a = *with.counts;
    const Cts& b = *without.counts;
    EXPECT_EQ(a.y, b.y);
    EXPECT_EQ(a.Cy, b.Cy);
    EXPECT_EQ(a.doc_len, b.doc_len);
    EXPECT_EQ(a.topic_total, b.topic_total);
    EXPECT_EQ(a.lambda, b.lambda);
    for (int w = 0; w < kDebianSmallV; ++w)
      for (int k = 0; k < K; ++k)
        ASSERT_EQ(a.topic_word(k, w), b.topic_word(k, w)) << "held out " << held_out;
  }
}

// A run whose sweeps write no columns fills its matrix from the topics
// afterwards: the matrix the sweeps that write them leave, lengths included,
// whatever it held before.
TEST(FastSampler, ColumnsFilledFromTheTopicsAreThoseTheSweepsWrite) {
  CorpusPtr corpus = load_debian_small();
  const int K = 15;
  ThreadTeam team(3);
  for (const FastKernel kernel : {FastKernel::metropolis_hastings, FastKernel::exact_draw}) {
    TestState state(corpus.get(), K, kDebianSmallV, kDebianSmallL);
    quiet_fast_init(state.state(), {false, false, true}, 5, team);
    FastSampler sampler(state.state(), team, 5, 300, kernel);
    for (int sweep = 0; sweep < 2; ++sweep) sampler.sweep();
    const scythe::Matrix<double> written = state.counts->doc_topic;
    std::fill(state.counts->doc_topic.begin(), state.counts->doc_topic.end(), -1.0);
    fast_fill_document_columns(state.state(), team);
    for (int d = 0; d < corpus->num_docs; ++d)
      for (int k = 0; k <= K; ++k)
        ASSERT_EQ(written(k, d), state.counts->doc_topic(k, d)) << "document " << d << ", row " << k;
  }
}

// The fixed-block sum is the sequential one but for the order of additions.
TEST(FastSampler, LikelihoodAgreesWithTheSequentialOne) {
  CorpusPtr corpus = load_debian_small();
  TestState bundle(corpus.get(), 15, kDebianSmallV, kDebianSmallL);
  ThreadTeam team(4);
  quiet_fast_init(bundle.state(), {false, false, true}, 8, team);
  EXPECT_NEAR(training_log_likelihood(bundle.state()), fast_training_log_likelihood(bundle.state(), team),
              1e-12);
}

}  // namespace
