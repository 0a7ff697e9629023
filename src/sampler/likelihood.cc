#include "sampler/likelihood.h"

#include <gsl/gsl_sf_log.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

double average_log_likelihood(const Corpus* corpus, const Cts* doc_counts, const Cts* word_counts,
                              const Model* model) {
  return log_likelihood_sum(corpus, doc_counts, word_counts, model, all_documents(*corpus)) /
         static_cast<double>(corpus->total_words);
}

// p = sum over k, in increasing k, of
//   (gamma + n_wk) / (v gamma + n_k) * (n_dk / (N_d + K alpha)).
// The two denominators depend on the topic and on the document only, so they
// are formed once, with the same operations. A topic absent from the document
// adds x * (+0.0) = +0.0, which leaves p as it is, as long as every topic-word
// factor x is finite: then absent topics are skipped, without changing a bit.
// count_of(d, k): n_dk as a double, asked for k = 0..K-1 in order after
// start(d).
//
// Each position's p is its own chain of additions, one term a topic; the
// chains of kLanes positions run side by side in the lanes of vectors, each
// lane adding its terms in topic order with the scalar operations' rounding
// (no FMA: -ffp-contract=off), so the divisions of several positions overlap
// and no lane waits for the one before. The logarithms are added in position
// order.
constexpr int kLanes = 8;
typedef double LaneDoubles __attribute__((vector_size(8 * kLanes)));
typedef int LaneInts __attribute__((vector_size(4 * kLanes)));

template <class DocumentCounts>
double sum_over_documents(const Corpus* corpus, const std::vector<int>& doc_len, const Cts* word_counts,
                          const Model* model, DocumentRange docs, DocumentCounts& doc_counts) {
  const int K = model->K;
  const double gamma = model->gamma;
  const double v_gamma = model->v * gamma;
  const double K_alpha = K * model->alpha;
  const TopicWordTable& topic_word = word_counts->topic_word;

  std::vector<double> word_denominator(static_cast<size_t>(K));
  // tw <= n_k for every word, so (gamma + n_k) / denominator bounds every factor.
  bool factors_finite = gamma > 0 && std::isfinite(gamma) && model->alpha >= 0 && std::isfinite(model->alpha);
  for (int k = 0; k < K; ++k) {
    word_denominator[k] = v_gamma + word_counts->topic_total[k];
    factors_finite = factors_finite && word_denominator[k] > 0 &&
                     std::isfinite((gamma + word_counts->topic_total[k]) / word_denominator[k]);
  }

  // The document's topics that take part, with their denominators and
  // document factors side by side.
  std::vector<int> present(static_cast<size_t>(K));
  std::vector<double> present_denominator(static_cast<size_t>(K));
  std::vector<double> present_factor(static_cast<size_t>(K));
  const LaneDoubles gammas = LaneDoubles{} + gamma;
  double S = 0.0;
  for (int d = docs.first; d < docs.end; ++d) {
    const document& doc = corpus->docs[d];
    if (doc.length == 0) continue;
    const double doc_denominator = doc_len[d] + K_alpha;
    doc_counts.start(d);
    int topics = 0;
    for (int k = 0; k < K; ++k) {
      const double count = doc_counts.count_of(d, k);
      if (count != 0.0 || !factors_finite) {
        present[topics] = k;
        present_denominator[topics] = word_denominator[k];
        present_factor[topics] = count / doc_denominator;
        ++topics;
      }
    }
    doc_counts.finish(d);
    const int* words = doc.words.data();
    // Lanes past the document's end repeat its last position and are not read.
    auto rows_from = [&](int first, const int** rows) {
      for (int lane = 0; lane < kLanes; ++lane)
        rows[lane] = topic_word.word(words[first + lane < doc.length ? first + lane : doc.length - 1]);
    };
    const int* rows[kLanes];
    const int* next_rows[kLanes] = {};
    rows_from(0, rows);
    for (int first = 0; first < doc.length; first += kLanes) {
      const bool more = first + kLanes < doc.length;
      if (more) rows_from(first + kLanes, next_rows);
      LaneDoubles p = {};
      for (int j = 0; j < topics; ++j) {
        const int k = present[j];
        LaneInts n;
        for (int lane = 0; lane < kLanes; ++lane) n[lane] = rows[lane][k];
        // The next lanes' counts of the same topic, asked for while these are formed.
        if (more)
          for (int lane = 0; lane < kLanes; ++lane) __builtin_prefetch(next_rows[lane] + k);
        p += (gammas + __builtin_convertvector(n, LaneDoubles)) / present_denominator[j] * present_factor[j];
      }
      std::copy(next_rows, next_rows + kLanes, rows);
      const int lanes = doc.length - first < kLanes ? doc.length - first : kLanes;
      for (int lane = 0; lane < lanes; ++lane)
        if (p[lane] > 0) S += gsl_sf_log(p[lane]);
    }
  }
  return S;
}

// The counts of a document-topic matrix.
struct MatrixCounts {
  const scythe::Matrix<double>& doc_topic;
  void start(int /*d*/) {}
  double count_of(int d, int k) const { return doc_topic(k, d); }
  void finish(int /*d*/) {}
};

// Each document's topics in an assignment.
struct AssignedTopics {
  const assignment& z;
  const int* of(int d) const { return z.z[d].data(); }
};

// The counts of each document's topics, counted where read: whole numbers,
// so the same doubles as the matrix would hold. Topics::of(d): document d's
// topics.
template <class Topics>
class CountedTopics {
 public:
  CountedTopics(const Corpus& corpus, Topics topics, int K)
      : corpus_(corpus), topics_(topics), counts_(static_cast<size_t>(K), 0) {}
  void start(int d) {
    const int* topics = topics_.of(d);
    for (int i = 0; i < corpus_.docs[d].length; ++i) ++counts_[topics[i]];
  }
  double count_of(int /*d*/, int k) const { return counts_[k]; }
  void finish(int d) {
    const int* topics = topics_.of(d);
    for (int i = 0; i < corpus_.docs[d].length; ++i) counts_[topics[i]] = 0;
  }

 private:
  const Corpus& corpus_;
  Topics topics_;
  std::vector<int> counts_;
};

}  // namespace

double log_likelihood_sum(const Corpus* corpus, const Cts* doc_counts, const Cts* word_counts,
                          const Model* model, DocumentRange docs) {
  MatrixCounts counts{doc_counts->doc_topic};
  return sum_over_documents(corpus, doc_counts->doc_len, word_counts, model, docs, counts);
}

double log_likelihood_sum(const Corpus* corpus, DocumentTopics topics, const Cts* doc_counts,
                          const Cts* word_counts, const Model* model, DocumentRange docs) {
  CountedTopics<DocumentTopics> counts(*corpus, topics, model->K);
  return sum_over_documents(corpus, doc_counts->doc_len, word_counts, model, docs, counts);
}

double log_likelihood_sum(const Corpus* corpus, const assignment& topics, const Cts* doc_counts,
                          const Cts* word_counts, const Model* model, DocumentRange docs) {
  CountedTopics<AssignedTopics> counts(*corpus, AssignedTopics{topics}, model->K);
  return sum_over_documents(corpus, doc_counts->doc_len, word_counts, model, docs, counts);
}

double kelvo_marg_lglihood1(const Corpus* corpus, const Cts* counts, const Model* model, int /*unused*/) {
  return average_log_likelihood(corpus, counts, counts, model);
}

double kelvo_held_out_lglihood(const Corpus* corpus, const Cts* counts, const Cts* train_cts,
                               const Model* model) {
  return average_log_likelihood(corpus, counts, train_cts, model);
}

double training_log_likelihood(const SamplerState& state) {
  return average_log_likelihood(&state.corpus(), &state.counts(), &state.counts(), &state.model());
}

double held_out_log_likelihood(const SamplerState& held_out, const Cts& trained) {
  return average_log_likelihood(&held_out.corpus(), &held_out.counts(), &trained, &held_out.model());
}
