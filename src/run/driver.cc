#include "run/driver.h"

#include <cstdio>
#include <ctime>
#include <limits>
#include <new>
#include <stdexcept>

#include "model/assignment_file.h"
#include "model/model_files.h"
#include "model/model_reader.h"
#include "model/top_words.h"
#include "numeric/fail.h"
#include "numeric/output_file.h"
#include "numeric/rng.h"
#include "run/args.h"
#include "sampler/held_out_sweep.h"
#include "sampler/init_state.h"
#include "sampler/likelihood.h"
#include "sampler/scratch.h"
#include "sampler/sparse_sweep.h"
#include "sampler/train_sweep.h"
#include "settings/params.h"

namespace {

std::string corpus_file(const char* name) { return std::string(shown(Args.data_dir)) + "/" + shown(name); }

// Every value from a file that will index a table, checked once before sampling.
void check_training_inputs(const Corpus* corpus, const Corpus* test_corpus, const vocabulary* vocab) {
  if (PARAMS.K < 1)
    fail(shown(Args.settings_file), "K is " + std::to_string(PARAMS.K) + "; at least 1 topic is needed");
  if (PARAMS.L < 0)
    fail(shown(Args.settings_file), "L is " + std::to_string(PARAMS.L) + "; it cannot be negative");
  if (PARAMS.C < 0)
    fail(shown(Args.settings_file), "C is " + std::to_string(PARAMS.C) + "; it cannot be negative");
  check_corpus_ranges(*corpus, PARAMS.L, vocab->size, corpus_file(PARAMS.train_files));
  if (test_corpus != nullptr)
    check_corpus_ranges(*test_corpus, PARAMS.L, vocab->size, corpus_file(PARAMS.test_files));
}

// Sizes come from the settings or the model files, so a model too large for
// memory is bad input, not a crash: `make` builds it or the run stops naming
// `source`.
template <typename Make>
auto sized_from_input(const std::string& source, const Make& make) -> decltype(make()) {
  try {
    return make();
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  } catch (const scythe::scythe_alloc_error&) {
  }
  fail(source, "the model and its tables do not fit in memory");
}

// The count tables of a corpus; their document-topic matrix indexes its
// (K+1) x D entries with 32-bit unsigned ints, which bounds K for a corpus.
Cts* tables_for(const Model* model, const Corpus* corpus, const std::string& source) {
  if ((static_cast<unsigned long long>(model->K) + 1) * static_cast<unsigned long long>(corpus->num_docs) >
      std::numeric_limits<unsigned int>::max())
    fail(source, "K = " + std::to_string(model->K) + " topics for " + std::to_string(corpus->num_docs) +
                     " documents exceed the 4294967295 entries of a document-topic matrix");
  check_model_size(model->K, model->v, model->L, model->C, corpus->num_docs, source);
  return sized_from_input(source, [&] { return new_cts(model->K, model->v, corpus); });
}

// A prediction loads the whole corpus file; the training run sampled only its
// first floor(N * train percent) documents.
int training_share(const Corpus* corpus) {
  check_train_percent(PARAMS.train_percent, shown(Args.settings_file));
  return static_cast<int>(corpus->num_docs * PARAMS.train_percent);
}

// The state of the corpus sampled alongside training; all null without one.
struct HeldOutState {
  Corpus* corpus = nullptr;
  Cts* counts = nullptr;
  assignment* z = nullptr;
};

// One training iteration: the sweeps, their processor time and, every third
// iteration, the log-likelihoods.
void training_pass(int i, Model* model, Cts* counts, assignment* z, Corpus* corpus,
                   const HeldOutState& held_out) {
  const std::clock_t t1 = std::clock();
  if (Extended.sparse_sampler)
    sparse_gibbs(model, counts, z, corpus);
  else
    trel_e_gibbs(model, counts, z, corpus);
  const std::clock_t t2 = std::clock();
  const std::clock_t t3 = std::clock();
  if (held_out.corpus != nullptr) held_out_gibbs(model, held_out.counts, held_out.z, held_out.corpus, counts);
  const std::clock_t t4 = std::clock();
  std::printf(">>> running time for %d-iteration: %lf seconds\n", i, ((t2 - t1) + (t4 - t3)) / 1000000.0);
  if (i % 3 != 0) return;
  const double likelihood = kelvo_marg_lglihood1(corpus, counts, model, 1);
  std::printf("\n++++++++++++ KELVO train log-likelihood +++++++++++++++\n");
  std::printf(" ===> %lf\n\n", likelihood);
  if (held_out.corpus != nullptr) {
    const double held_out_likelihood =
        kelvo_held_out_lglihood(held_out.corpus, held_out.counts, counts, model);
    std::printf("++++++++++++ KELVO held-out log-likelihood +++++++++++++++\n");
    std::printf(" ===> %lf\n\n", held_out_likelihood);
  }
}

// The model files, the top-words report, then "z.txt", the last file of a run.
void write_results(const Model* model, const Cts* counts, const Corpus* corpus, const assignment* z,
                   const vocabulary* vocab, const std::string& run_dir) {
  const std::string model_dir = run_dir + "/KELVO_final";
  make_directory(model_dir);
  save_model(model, counts, corpus->num_docs, model_dir.c_str());
  const std::string report = run_dir + "/top_" + std::to_string(PARAMS.top_words) + "_words_final.txt";
  print_top_words(PARAMS.top_words, 0, model->K - 1, counts->topic_word, counts, vocab, report.c_str());
  save_topic_assignmnet(corpus, z, run_dir.c_str());
}

// The sampled topics in the layout of "z.txt", the document-topic counts in
// that of "model_n.txt", the predicted classes in that of "model_y.txt"; then
// the share of documents whose predicted class is their label.
void write_predictions(const Model* model, const Cts* counts, const Corpus* corpus, const assignment* z,
                       const std::string& run_dir) {
  write_assignment(corpus, z, run_dir + "/predict_z.txt");
  save_count_matrix(counts->doc_topic, run_dir + "/predict_n.txt");
  int correct = 0;
  {
    OutputFile out(run_dir + "/predict_y.txt");
    for (int d = 0; d < corpus->num_docs; ++d) {
      const int predicted = predicted_class(model, counts, d);
      std::fprintf(out.get(), "%d ", predicted);
      if (predicted == corpus->docs[d].label) ++correct;
    }
    out.commit();
  }
  std::printf("prediction accuracy: %lf\n", static_cast<double>(correct) / corpus->num_docs);
}

}  // namespace

int predicted_class(const Model* model, const Cts* counts, int d) {
  const int K = model->K;
  const int N_d = counts->doc_len[d];
  int best = 0;
  double best_score = 0.0;
  for (int l = 0; l < model->L; ++l) {
    const std::vector<double>& eta = model->eta[l];
    double score = 0.0;
    if (N_d > 0)
      for (int k = 0; k < K; ++k) score += eta[k] * counts->doc_topic(k, d) / N_d;
    score += eta[K];
    if (l == 0 || score > best_score) {
      best = l;
      best_score = score;
    }
  }
  return best;
}

void estimate(Corpus* corpus, Corpus* test_corpus, vocabulary* vocab, const std::string& run_dir, int read_z,
              const char* z_dir, int predict) {
  if (!predict) check_training_inputs(corpus, test_corpus, vocab);
  initial_rng();
  Model* model;
  Cts* trained = nullptr;  // prediction: the counts the training corpus ended with
  const std::string model_source =
      predict ? run_dir + "/KELVO_final/model_other.txt" : std::string(shown(Args.settings_file));
  if (predict) {
    model = sized_from_input(model_source, [&] { return read_model((run_dir + "/KELVO_final").c_str()); });
    check_corpus_ranges(*corpus, model->L, model->v, corpus_file(PARAMS.train_files));
    trained = sized_from_input(
        model_source, [&] { return read_trained_counts(model, corpus, training_share(corpus), run_dir); });
  } else {
    const long long documents = corpus->num_docs + (test_corpus != nullptr ? test_corpus->num_docs : 0);
    check_model_size(PARAMS.K, vocab->size, PARAMS.L, PARAMS.C, documents, model_source);
    model = sized_from_input(model_source, [&] {
      return random_init(PARAMS.K, vocab->size, PARAMS.c, PARAMS.C, PARAMS.ell, static_cast<double>(PARAMS.L),
                         PARAMS.nu, PARAMS.alpha, PARAMS.gamma);
    });
    model->omega = PARAMS.omega;
  }
  Cts* counts = tables_for(model, corpus, model_source);
  assignment* z;
  if (read_z) {
    z = read_topic_assignmnet(corpus, z_dir);
    // A prediction draws fresh topics over the ones read, so only training uses them.
    if (!predict) check_assignment_topics(z, model->K, std::string(shown(z_dir)) + "/z.txt");
  } else {
    z = new_assignment(corpus);
  }
  std::printf(">>>>>> Begin Gibbs sampling iteration for KELVO Model ......\n");
  init_state_gibbs(model, counts, z, corpus, 0, (!predict && read_z) ? 1 : 0, predict ? 0 : 1);
  vec.resize(static_cast<size_t>(model->K));
  const bool sparse = !predict && Extended.sparse_sampler;
  if (sparse) init_sparse_sampler(model, counts, corpus);

  HeldOutState held_out;
  if (test_corpus != nullptr) {
    held_out.corpus = test_corpus;
    held_out.counts = tables_for(model, test_corpus, model_source);
    held_out.z = new_assignment(test_corpus);
    init_state_gibbs(model, held_out.counts, held_out.z, test_corpus, 1, 0, 0);
  }

  // Always at least one pass, even when the setting is below 1. A prediction
  // pass is the held-out sweep against the restored counts, silent and untimed.
  int i = 1;
  do {
    if (predict)
      held_out_gibbs(model, counts, z, corpus, trained);
    else
      training_pass(i, model, counts, z, corpus, held_out);
    ++i;
  } while (i <= PARAMS.gibbs_max_iter);

  if (predict) {
    write_predictions(model, counts, corpus, z, run_dir);
    free_cts(trained, corpus, model->K);
  } else {
    write_results(model, counts, corpus, z, vocab, run_dir);
  }
  if (test_corpus != nullptr) {
    free_assignment(held_out.z, test_corpus);
    free_cts(held_out.counts, test_corpus, model->K);
  }

  std::printf(">>>>>> End Gibbs sampling iteration \n");
  if (sparse) free_sparse_sampler();
  free_rng();
  free_all(corpus, model, counts, z, vocab);
  std::vector<double>().swap(vec);
  if (test_corpus != nullptr) free_corpus(test_corpus);
}
