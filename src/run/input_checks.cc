#include "run/input_checks.h"

#include <string>

#include "files/fail.h"

namespace {

// Labels -1 (unknown) .. L-1 and word ids 0 .. v-1 of the corpus --predict-file names.
void check_predicted_corpus(const Corpus& corpus, int L, int v, const std::string& file) {
  for (int d = 0; d < corpus.num_docs; ++d) {
    const document& doc = corpus.docs[static_cast<size_t>(d)];
    const std::string place = file + ", document " + std::to_string(d);
    if (doc.label < -1 || doc.label >= L)
      fail(place, "label " + std::to_string(doc.label) + " is outside 0.." + std::to_string(L - 1) +
                      " and is not -1 (unknown)");
    for (int i = 0; i < doc.length; ++i) {
      const int w = doc.words[static_cast<size_t>(i)];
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
  if (plan.mode == RunMode::train) {
    const std::string source = plan.settings_source();
    if (sizes.K < 1) fail(source, "K is " + std::to_string(sizes.K) + "; at least 1 topic is needed");
    if (sizes.L < 0) fail(source, "L is " + std::to_string(sizes.L) + "; it cannot be negative");
    if (sizes.C < 0) fail(source, "C is " + std::to_string(sizes.C) + "; it cannot be negative");
    if (plan.learn_weights) {
      const double c = plan.settings.c;
      if (!(c >= 0.0 && c <= kMaxLearnedC && c == static_cast<int>(c)))
        fail(source, "c is " + std::to_string(c) + "; --learn-weights needs a whole number from 0 to " +
                         std::to_string(kMaxLearnedC));
      if (sizes.L < 1) fail(source, "L is 0; --learn-weights needs at least 1 class");
    }
  }
  check_corpus_ranges(corpus, sizes.L, sizes.v, plan.corpus_file(plan.settings.train_files));
  if (test_corpus != nullptr)
    check_corpus_ranges(*test_corpus, sizes.L, sizes.v, plan.corpus_file(plan.settings.test_files));
  if (predicted != nullptr)
    check_predicted_corpus(*predicted, sizes.L, sizes.v, plan.corpus_file(plan.predict_file));
}
