#include "run/input_checks.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "files/fail.h"
#include "files/text.h"
#include "sampler/philox_stream.h"

namespace {

std::string number(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// The settings that shape a training run, each against the values the
// sampler can work with; every message names the settings file and the key.
void check_training_settings(const RunPlan& plan, const TableSizes& sizes) {
  const std::string source = plan.settings_source();
  const mivo_params& settings = plan.settings;
  if (sizes.K < 1) fail(source, "K is " + std::to_string(sizes.K) + "; at least 1 topic is needed");
  if (sizes.L < 0) fail(source, "L is " + std::to_string(sizes.L) + "; it cannot be negative");
  if (sizes.C < 0) fail(source, "C is " + std::to_string(sizes.C) + "; it cannot be negative");
  // A zero or negative Dirichlet parameter puts every token in the last topic.
  for (const auto& [key, value] : {std::pair{"alpha", settings.alpha}, std::pair{"gamma", settings.gamma}})
    if (!(std::isfinite(value) && value > 0.0))
      fail(source, std::string(key) + " is " + number(value) + "; it must be a positive finite number");
  // Infinite or NaN, these make NaN class weights.
  for (const auto& [key, value] :
       {std::pair{"nu", settings.nu}, std::pair{"c", settings.c}, std::pair{"ell", settings.ell}})
    if (!std::isfinite(value))
      fail(source, std::string(key) + " is " + number(value) + "; it must be finite");
  if (settings.top_words < 0)
    fail(source, "top words is " + std::to_string(settings.top_words) + "; it cannot be negative");
  if (plan.held_out && settings.test_files == nullptr)
    fail(source, "--held-out needs a \"test files\" line after the \"train files\" line");
  if (plan.learn_weights) {
    const double c = settings.c;
    if (!(c >= 0.0 && c <= kMaxLearnedC && c == static_cast<int>(c)))
      fail(source, "c is " + std::to_string(c) + "; --learn-weights needs a whole number from 0 to " +
                       std::to_string(kMaxLearnedC));
    if (sizes.L < 1) fail(source, "L is 0; --learn-weights needs at least 1 class");
    // The fast sampler's weight step draws each class from streams of its own.
    if (plan.sampler == SamplerKind::fast && static_cast<unsigned>(sizes.L) >= kMaxStreamLanes)
      fail(source, "L is " + std::to_string(sizes.L) +
                       "; --learn-weights with --sampler fast takes at most " +
                       std::to_string(kMaxStreamLanes - 1) + " classes");
  }
}

// The training share of the corpus must hold words: otherwise every figure
// of the run is a division by zero.
void check_training_share(const RunPlan& plan, const Corpus& corpus) {
  if (corpus.total_words > 0) return;
  fail(plan.corpus_file(plan.settings.train_files),
       "the training share holds no words (" + std::to_string(corpus.num_docs) +
           " documents at train percent " + number(plan.settings.train_percent) + ")");
}

// The "train percent" of the settings copy the training run left in its run
// directory; false when the copy or its line is not there.
bool training_run_share(const std::string& settings_copy, double& train_percent) {
  FILE* file = std::fopen(settings_copy.c_str(), "r");
  if (file == nullptr) return false;
  bool found = false;
  char line[256];
  while (!found && std::fgets(line, sizeof line, file) != nullptr)
    found = std::sscanf(line, "train percent: %lf", &train_percent) == 1;
  std::fclose(file);
  return found;
}

// A prediction restores the counts of the first floor(N * train percent)
// documents, so its train percent must give the training run's share.
void check_prediction_share(const RunPlan& plan, const Corpus& corpus) {
  const std::string source = plan.settings_source();
  check_train_percent(plan.settings.train_percent, source);
  const std::string settings_copy = plan.run_dir.settings_copy();
  double trained = 0.0;
  if (!training_run_share(settings_copy, trained) || !(trained >= 0.0 && trained <= 1.0)) return;
  const int documents = corpus.num_docs;
  if (static_cast<int>(documents * trained) == static_cast<int>(documents * plan.settings.train_percent))
    return;
  fail(source, "train percent " + std::to_string(plan.settings.train_percent) + " differs from the " +
                   std::to_string(trained) + " of the training run (" + settings_copy + ")");
}

}  // namespace

namespace {

// Labels -1 (unknown) .. L-1 and word ids 0 .. v-1 of the corpus --predict-file names.
void check_predicted_corpus(const Corpus& corpus, int L, int v, const std::string& file) {
  for (int d = 0; d < corpus.num_docs; ++d) {
    const document& doc = corpus.docs[static_cast<size_t>(d)];
    const std::string place = file + ", document " + std::to_string(d);
    if (doc.label < -1 || doc.label >= L)
      fail(place, "label " + std::to_string(doc.label) + " is outside 0.." + std::to_string(L - 1) +
                      " and is not -1 (unknown)");
    // Over ranks only the words kept: a document with one outside 0..v-1
    // keeps them on every rank.
    for (size_t i = 0; i < doc.words.size(); ++i) {
      const int w = doc.words[i];
      if (w < 0 || w >= v)
        fail(place + ", position " + std::to_string(i), "word id " + std::to_string(w) +
                                                            " is outside the model's vocabulary 0.." +
                                                            std::to_string(v - 1));
    }
  }
}

}  // namespace

void check_inputs(const RunPlan& plan, const TableSizes& sizes, const Corpus& corpus,
                  const Corpus* test_corpus, const Corpus* predicted) {
  if (plan.mode == RunMode::train) check_training_settings(plan, sizes);
  check_corpus_ranges(corpus, sizes.L, sizes.v, plan.corpus_file(plan.settings.train_files));
  if (test_corpus != nullptr)
    check_corpus_ranges(*test_corpus, sizes.L, sizes.v, plan.corpus_file(plan.settings.test_files));
  if (predicted != nullptr)
    check_predicted_corpus(*predicted, sizes.L, sizes.v, plan.corpus_file(plan.predict_file));
  if (plan.mode == RunMode::train) check_training_share(plan, corpus);
  if (plan.mode == RunMode::predict) check_prediction_share(plan, corpus);
}
