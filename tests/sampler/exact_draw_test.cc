// The exact draw in AVX2's registers against the same draw in SSE2's: the
// same topic for every uniform, to the last bit of the uniform where one
// topic's share of [0, 1) ends and the next one's begins.
#include "sampler/exact_draw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "sampler/philox_stream.h"

namespace {

using Instructions = ExactConditional::DrawInstructions;

enum class Draw { training, training_words_again, held_out };

struct InstructionsCase {
  std::string name;
  int K;
  Draw draw;
};
void PrintTo(const InstructionsCase& c, std::ostream* os) { *os << c.name; }

// The pairs of adjacent doubles u < u' in [0, 1) between which the topic
// drawn changes: between the points of a grid, halved down to adjacent
// doubles, again from each change on until the grid's next point.
std::vector<std::pair<double, double>> changes(const std::function<int(double)>& draw, int K) {
  std::vector<std::pair<double, double>> found;
  const int points = 8 * K;
  double low = 0.0;
  for (int i = 1; i <= points; ++i) {
    const double high = i == points ? std::nextafter(1.0, 0.0) : static_cast<double>(i) / points;
    const int at_high = draw(high);
    for (int at_low = draw(low); at_low != at_high; at_low = draw(low)) {
      double a = low, b = high;
      while (std::nextafter(a, b) < b) {
        double middle = a + (b - a) / 2;
        if (middle <= a || middle >= b) middle = std::nextafter(a, b);
        (draw(middle) == at_low ? a : b) = middle;
      }
      found.emplace_back(a, b);
      low = b;
    }
    low = high;
  }
  return found;
}

// A document of `length` positions over counts of v words: in training the
// counts hold its positions, held out they do not. Its words come again
// with `words_again`.
struct Document {
  Document(int K, bool training, bool words_again)
      : c{K, 0.3, 0.02, v * 0.02, K * 0.3, K * 0.02},
        counts(K, v),
        totals(static_cast<size_t>(K), 0),
        words(static_cast<size_t>(length)),
        topics(static_cast<size_t>(length)),
        doc_counts(static_cast<size_t>(K), 0),
        inverse_totals(static_cast<size_t>(K)),
        factor(static_cast<size_t>(K)) {
    for (int k = 0; k < K; ++k) {
      for (int w = 0; w < v; ++w) {
        // Many zeros, and counts of up to a few hundred.
        const uint32_t mixed = (static_cast<uint32_t>(k) * 2654435761u) ^ (static_cast<uint32_t>(w) * 40503u);
        counts(k, w) = mixed % 3 == 0 ? 0 : static_cast<int>((mixed >> 7) % 300);
        totals[k] += counts(k, w);
      }
    }
    for (int pos = 0; pos < length; ++pos) {
      words[pos] = words_again ? (pos * 7) % 5 : pos;
      topics[pos] = (pos * 13) % K;
      if (training) {
        ++counts(topics[pos], words[pos]);
        ++totals[topics[pos]];
      }
      ++doc_counts[topics[pos]];
    }
    for (int k = 0; k < K; ++k) {
      inverse_totals[k] = 1.0 / (totals[k] + c.v_gamma);
      factor[k] = std::exp(1.5 * std::sin(1.0 + k));
    }
  }
  void begin_training(ExactConditional& exact) {
    exact.begin_training_document(c, totals.data(), inverse_totals.data(), factor.data(), doc_counts.data());
  }

  static constexpr int v = 40;
  static constexpr int length = 40;
  KernelConstants c;
  TopicWordTable counts;
  std::vector<int> totals;
  std::vector<int> words, topics;
  std::vector<int> doc_counts;
  std::vector<double> inverse_totals, factor;
};

class ExactDrawInstructions : public testing::TestWithParam<InstructionsCase> {};

// A document swept position by position with both conditionals over the
// same counts: at each position the SSE2 draw's changes of topic, and the
// AVX2 draw gives the same topics on both sides of each; then both take
// the same move. With a document's words again, draws of words that moved
// before in the document come in too.
TEST_P(ExactDrawInstructions, AvxGivesTheTopicsOfSse2ForEveryUniform) {
  if (ExactConditional::best_instructions() != Instructions::avx2)
    GTEST_SKIP() << "the processor has no AVX2";
  const int K = GetParam().K;
  const Draw kind = GetParam().draw;
  Document doc(K, kind != Draw::held_out, kind == Draw::training_words_again);
  const KernelConstants& c = doc.c;
  const int length = Document::length;
  const TopicWordTable& counts = doc.counts;
  const std::vector<int>& totals = doc.totals;
  std::vector<int>& topics = doc.topics;
  std::vector<int>& doc_counts = doc.doc_counts;

  ExactConditional sse2(K, length, Instructions::sse2), avx2(K, length, Instructions::avx2);
  for (ExactConditional* exact : {&sse2, &avx2}) {
    if (kind == Draw::held_out) {
      exact->begin_held_out_sweep(c, totals.data());
      exact->begin_held_out_document(c, doc_counts.data());
    } else {
      doc.begin_training(*exact);
    }
  }
  PhiloxStream rng(3, StreamPurpose::training, 1, 0);
  int moves = 0;
  for (int pos = 0; pos < length; ++pos) {
    const int w = doc.words[pos];
    const int s = topics[pos];
    auto draw_with = [&](ExactConditional& exact) {
      return [&, w, s](double u) {
        return kind == Draw::held_out ? exact.draw_held_out(c, counts, w, s, u)
                                      : exact.draw_training(c, counts, w, s, u);
      };
    };
    const std::function<int(double)> with_sse2 = draw_with(sse2), with_avx2 = draw_with(avx2);
    const std::vector<std::pair<double, double>> found = changes(with_sse2, K);
    // Every topic has a share here: each weighs more than 0.
    EXPECT_EQ(found.size(), static_cast<size_t>(K - 1)) << "position " << pos;
    for (const auto& [before, after] : found) {
      ASSERT_EQ(with_avx2(before), with_sse2(before)) << "position " << pos << ", u " << before;
      ASSERT_EQ(with_avx2(after), with_sse2(after)) << "position " << pos << ", u " << after;
    }
    const int t = with_sse2(uniform_of(rng.next_u32()));
    if (t == s) continue;
    ++moves;
    --doc_counts[s];
    ++doc_counts[t];
    topics[pos] = t;
    for (ExactConditional* exact : {&sse2, &avx2}) {
      if (kind == Draw::held_out)
        exact->moved_held_out(c, s, t);
      else
        exact->moved_training(c, totals.data(), w, s, t);
    }
  }
  // The later positions drew after moves of the document's (and their own
  // word's) earlier positions.
  if (K > 1) {
    EXPECT_GT(moves, length / 4);
  }
}

// Sweeps of a training document by draw_training_document, with either
// instructions, and position by position with draw_training and
// moved_training: the same moves, recorded alike.
class ExactDrawDocuments : public testing::TestWithParam<InstructionsCase> {};

TEST_P(ExactDrawDocuments, SweepsMoveAsTheirPositionsDraws) {
  const int K = GetParam().K;
  const bool avx2_runs = ExactConditional::best_instructions() == Instructions::avx2;
  struct Sweeper {
    Sweeper(int K, bool words_again, Instructions instructions, bool whole_document)
        : doc(K, true, words_again),
          exact(K, Document::length, instructions),
          by_document(whole_document),
          changed_topics(2 * Document::length),
          total_changes(static_cast<size_t>(K), 0) {}
    Document doc;
    ExactConditional exact;
    bool by_document;
    std::vector<int> changed_topics;
    std::vector<int> total_changes;
    int changed_count = 0;

    void sweep(const std::vector<uint32_t>& uniforms) {
      doc.begin_training(exact);
      MoveRecords records{doc.topics.data(), doc.doc_counts.data(), changed_topics.data(), 0,
                          total_changes.data()};
      if (by_document) {
        exact.draw_training_document(doc.c, doc.counts, doc.words.data(), Document::length, uniforms.data(),
                                     records);
      } else {
        for (int pos = 0; pos < Document::length; ++pos) {
          const int s = doc.topics[pos];
          const int t = exact.draw_training(doc.c, doc.counts, doc.words[pos], s, uniform_of(uniforms[pos]));
          if (t == s) continue;
          records.add(pos, s, t);
          exact.moved_training(doc.c, doc.totals.data(), doc.words[pos], s, t);
        }
      }
      changed_count = records.changed_count;
    }
  };
  const bool words_again = GetParam().draw == Draw::training_words_again;
  std::vector<Sweeper> sweepers;
  sweepers.reserve(3);
  sweepers.emplace_back(K, words_again, Instructions::sse2, false);
  sweepers.emplace_back(K, words_again, Instructions::sse2, true);
  if (avx2_runs) sweepers.emplace_back(K, words_again, Instructions::avx2, true);
  std::vector<uint32_t> uniforms(Document::length);
  int moves = 0;
  for (uint32_t sweep = 1; sweep <= 6; ++sweep) {
    PhiloxStream rng(5, StreamPurpose::training, sweep, 0);
    for (uint32_t& u : uniforms) u = rng.next_u32();
    for (Sweeper& sweeper : sweepers) sweeper.sweep(uniforms);
    const Sweeper& reference = sweepers[0];
    moves += reference.changed_count / 2;
    for (size_t i = 1; i < sweepers.size(); ++i) {
      const Sweeper& other = sweepers[i];
      ASSERT_EQ(other.doc.topics, reference.doc.topics) << "sweep " << sweep << ", sweeper " << i;
      EXPECT_EQ(other.doc.doc_counts, reference.doc.doc_counts);
      ASSERT_EQ(other.changed_count, reference.changed_count);
      EXPECT_TRUE(std::equal(other.changed_topics.begin(), other.changed_topics.begin() + other.changed_count,
                             reference.changed_topics.begin()));
      EXPECT_EQ(other.total_changes, reference.total_changes);
    }
  }
  if (K > 1) {
    EXPECT_GT(moves, Document::length);
  }
}

std::vector<InstructionsCase> instructions_cases() {
  std::vector<InstructionsCase> cases;
  // One topic, a part row, one whole row, whole rows and a part row, and
  // whole rows only.
  for (const int K : {1, 7, 8, 50, 200}) {
    const std::string topics = "K_" + std::to_string(K);
    cases.push_back({"training_" + topics, K, Draw::training});
    cases.push_back({"training_words_again_" + topics, K, Draw::training_words_again});
    cases.push_back({"held_out_" + topics, K, Draw::held_out});
  }
  return cases;
}

std::vector<InstructionsCase> training_cases() {
  std::vector<InstructionsCase> cases;
  for (const InstructionsCase& c : instructions_cases())
    if (c.draw != Draw::held_out) cases.push_back(c);
  return cases;
}

std::string case_name(const testing::TestParamInfo<InstructionsCase>& param) { return param.param.name; }

INSTANTIATE_TEST_SUITE_P(sampler, ExactDrawInstructions, testing::ValuesIn(instructions_cases()), case_name);
INSTANTIATE_TEST_SUITE_P(sampler, ExactDrawDocuments, testing::ValuesIn(training_cases()), case_name);

}  // namespace
