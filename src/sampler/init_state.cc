#include "sampler/init_state.h"

#include <gsl/gsl_randist.h>
#include <gsl/gsl_rng.h>

#include <cmath>
#include <cstdio>

#include "numeric/rng.h"

namespace {
// floor(count * u) as an int: a uniform index in 0..count-1.
int uniform_index(int count, gsl_rng* rng) {
  return static_cast<int>(std::floor(static_cast<double>(count) * gsl_rng_uniform(rng)));
}
}  // namespace

void init_state(SamplerState& state, InitOptions options, long seed) {
  Model* model = &state.model();
  const Corpus* corpus = &state.corpus();
  Cts* counts = &state.counts();
  assignment* z = &state.z();
  std::printf(">>>>>> Begin initialize the states ......\n");
  const int K = model->K;
  const int D = corpus->num_docs;
  scythe::Matrix<double>& doc_topic = counts->doc_topic;

  for (int d = 0; d < D; ++d) {
    counts->doc_len[d] = 0;
    for (int k = 0; k < K; ++k) doc_topic(k, d) = 0.0;
    doc_topic(K, d) = corpus->docs[d].length;
  }
  counts->topic_word.clear();
  for (int k = 0; k < K; ++k) counts->topic_total[k] = 0;

  gsl_rng* rng = gsl_rng_alloc(gsl_rng_taus);
  gsl_rng_set(rng, static_cast<unsigned long>(seed));

  if (options.init_weights) {
    // Column by column: within a column the L class weights, then the C others.
    for (int k = 0; k <= K; ++k) {
      for (int l = 0; l < model->L; ++l) model->eta[l][k] = gsl_ran_gaussian(rng, model->nu);
      for (int c = 0; c < model->C; ++c) model->eta_c[c][k] = gsl_ran_gaussian(rng, model->nu);
    }
  }

  // From the last document to the first. The first 100 and the last 99
  // documents keep their own label; the ones between are sampled under a
  // class drawn before their topics.
  for (int d = D - 1; d >= 0; --d) {
    const document& doc = corpus->docs[d];
    counts->y[d] = (d >= 100 && d <= D - 100) ? uniform_index(model->L, rng) : doc.label;
    std::vector<int>& topics = z->z[d];
    for (int i = 0; i < doc.length; ++i) {
      int t;
      if (options.keep_topics) {
        t = topics[i];
      } else {
        t = uniform_index(K, rng);
        topics[i] = t;
      }
      doc_topic(t, d) += 1.0;
      counts->doc_len[d] += 1;
      if (!options.held_out) counts->topic_word(t, doc.words[i]) += 1;
    }
  }

  for (int k = 0; k < K; ++k) {
    int total = 0;
    for (int w = 0; w < model->v; ++w) total += counts->topic_word(k, w);
    counts->topic_total[k] = total;
  }
  counts->lambda.assign(counts->lambda.size(), 1.0);
  counts->Cy.assign(static_cast<size_t>(model->num_classes), 0);
  for (int d = 0; d < D; ++d) counts->Cy[counts->y[d]] += 1;

  gsl_rng_free(rng);
  std::printf("The seed for init_gibbs: %ld\n", seed);
  std::printf("<<<<<< End initialization \n");
}

void init_state_gibbs(Model* model, Cts* counts, assignment* z, Corpus* corpus, int held_out, int keep_topics,
                      int init_weights) {
  SamplerState state(model, corpus, counts, z, SamplerState::Parts::borrowed);
  init_state(state, {held_out != 0, keep_topics != 0, init_weights != 0}, run_seed());
}
