#include "run/input_checks.h"

#include <string>

#include "files/fail.h"

void check_inputs(const RunPlan& plan, const TableSizes& sizes, const Corpus& corpus,
                  const Corpus* test_corpus) {
  if (plan.mode == RunMode::train) {
    const std::string source = plan.settings_source();
    if (sizes.K < 1) fail(source, "K is " + std::to_string(sizes.K) + "; at least 1 topic is needed");
    if (sizes.L < 0) fail(source, "L is " + std::to_string(sizes.L) + "; it cannot be negative");
    if (sizes.C < 0) fail(source, "C is " + std::to_string(sizes.C) + "; it cannot be negative");
  }
  check_corpus_ranges(corpus, sizes.L, sizes.v, plan.corpus_file(plan.settings.train_files));
  if (test_corpus != nullptr)
    check_corpus_ranges(*test_corpus, sizes.L, sizes.v, plan.corpus_file(plan.settings.test_files));
}
