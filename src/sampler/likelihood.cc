#include "sampler/likelihood.h"

#include <gsl/gsl_sf_log.h>

double kelvo_marg_lglihood1(const Corpus* corpus, const Cts* counts, const Model* model, int /*unused*/) {
  const int K = model->K;
  const double gamma = model->gamma;
  const double v_gamma = model->v * gamma;
  const double K_alpha = K * model->alpha;
  const scythe::Matrix<double>& doc_topic = counts->doc_topic;
  double S = 0.0;
  for (int d = 0; d < corpus->num_docs; ++d) {
    const document& doc = corpus->docs[d];
    const double doc_denominator = counts->doc_len[d] + K_alpha;
    for (int i = 0; i < doc.length; ++i) {
      const int w = doc.words[i];
      double p = 0.0;
      for (int k = 0; k < K; ++k)
        p += (gamma + counts->topic_word(k, w)) / (v_gamma + counts->topic_total[k]) *
             (doc_topic(k, d) / doc_denominator);
      if (p > 0) S += gsl_sf_log(p);
    }
  }
  return S / static_cast<double>(corpus->total_words);
}

double kelvo_held_out_lglihood(const Corpus* corpus, const Cts* counts, const Cts* train_cts,
                               const Model* model) {
  const int K = model->K;
  const double gamma = model->gamma;
  const double v_gamma = model->v * gamma;
  const double K_alpha = K * model->alpha;
  const scythe::Matrix<double>& doc_topic = counts->doc_topic;
  double S = 0.0;
  for (int d = 0; d < corpus->num_docs; ++d) {
    const document& doc = corpus->docs[d];
    const double doc_denominator = counts->doc_len[d] + K_alpha;
    for (int i = 0; i < doc.length; ++i) {
      const int w = doc.words[i];
      double p = 0.0;
      for (int k = 0; k < K; ++k)
        p += (gamma + train_cts->topic_word(k, w)) / (v_gamma + train_cts->topic_total[k]) *
             (doc_topic(k, d) / doc_denominator);
      if (p > 0) S += gsl_sf_log(p);
    }
  }
  return S / static_cast<double>(corpus->total_words);
}
