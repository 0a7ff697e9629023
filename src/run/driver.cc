#include "run/driver.h"

#include <cstdio>
#include <ctime>

#include "model/assignment_file.h"
#include "model/counts.h"
#include "model/model.h"
#include "model/model_files.h"
#include "model/top_words.h"
#include "numeric/fail.h"
#include "numeric/rng.h"
#include "run/args.h"
#include "sampler/init_state.h"
#include "sampler/likelihood.h"
#include "sampler/scratch.h"
#include "sampler/held_out_sweep.h"
#include "sampler/train_sweep.h"
#include "settings/params.h"

namespace {

std::string corpus_file(const char* name) { return std::string(shown(Args.data_dir)) + "/" + shown(name); }

// Every value from a file that will index a table, checked once before sampling.
void check_training_inputs(const Corpus* corpus, const Corpus* test_corpus, const vocabulary* vocab) {
  if (PARAMS.K < 1) fail(shown(Args.settings_file), "K is " + std::to_string(PARAMS.K) + "; at least 1 topic is needed");
  if (PARAMS.L < 0) fail(shown(Args.settings_file), "L is " + std::to_string(PARAMS.L) + "; it cannot be negative");
  if (PARAMS.C < 0) fail(shown(Args.settings_file), "C is " + std::to_string(PARAMS.C) + "; it cannot be negative");
  check_corpus_ranges(*corpus, PARAMS.L, vocab->size, corpus_file(PARAMS.train_files));
  if (test_corpus != nullptr) check_corpus_ranges(*test_corpus, PARAMS.L, vocab->size, corpus_file(PARAMS.test_files));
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

}  // namespace

void estimate(Corpus* corpus, Corpus* test_corpus, vocabulary* vocab, const std::string& run_dir,
              int read_z, const char* z_dir, int predict) {
  check_training_inputs(corpus, test_corpus, vocab);
  initial_rng();
  Model* model = random_init(PARAMS.K, vocab->size, PARAMS.c, PARAMS.C, PARAMS.ell,
                             static_cast<double>(PARAMS.L), PARAMS.nu, PARAMS.alpha, PARAMS.gamma);
  model->omega = PARAMS.omega;
  Cts* counts = new_cts(model->K, model->v, corpus);
  assignment* z;
  if (read_z) {
    z = read_topic_assignmnet(corpus, z_dir);
    check_assignment_topics(z, model->K, std::string(shown(z_dir)) + "/z.txt");
  } else {
    z = new_assignment(corpus);
  }
  std::printf(">>>>>> Begin Gibbs sampling iteration for KELVO Model ......\n");
  init_state_gibbs(model, counts, z, corpus, 0, (!predict && read_z) ? 1 : 0, predict ? 0 : 1);
  vec.resize(static_cast<size_t>(model->K));

  Cts* test_counts = nullptr;
  assignment* test_z = nullptr;
  if (test_corpus != nullptr) {
    test_counts = new_cts(model->K, model->v, test_corpus);
    test_z = new_assignment(test_corpus);
    init_state_gibbs(model, test_counts, test_z, test_corpus, 1, 0, 0);
  }

  // Always at least one pass, even when the setting is below 1.
  int i = 1;
  do {
    const std::clock_t t1 = std::clock();
    trel_e_gibbs(model, counts, z, corpus);
    const std::clock_t t2 = std::clock();
    const std::clock_t t3 = std::clock();
    if (test_corpus != nullptr) held_out_gibbs(model, test_counts, test_z, test_corpus, counts);
    const std::clock_t t4 = std::clock();
    std::printf(">>> running time for %d-iteration: %lf seconds\n", i, ((t2 - t1) + (t4 - t3)) / 1000000.0);
    if (i % 3 == 0) {
      const double likelihood = kelvo_marg_lglihood1(corpus, counts, model, 1);
      std::printf("\n++++++++++++ KELVO train log-likelihood +++++++++++++++\n");
      std::printf(" ===> %lf\n\n", likelihood);
    }
    ++i;
  } while (i <= PARAMS.gibbs_max_iter);

  write_results(model, counts, corpus, z, vocab, run_dir);
  if (test_corpus != nullptr) {
    free_assignment(test_z, test_corpus);
    free_cts(test_counts, test_corpus, model->K);
  }

  std::printf(">>>>>> End Gibbs sampling iteration \n");
  free_rng();
  free_all(corpus, model, counts, z, vocab);
  std::vector<double>().swap(vec);
  if (test_corpus != nullptr) free_corpus(test_corpus);
}
