/*
 * Formats each figure with printf as it arrives and keeps no state; the likelihood blocks omit the
 * iteration number, so only their place in the output ties them to one.
 */
#include "run/reporter.h"

#include <cstdio>

void StdoutReporter::sweep_time(int iteration, double seconds) {
  std::printf(">>> running time for %d-iteration: %lf seconds\n", iteration, seconds);
}

void StdoutReporter::training_likelihood(int /*iteration*/, double value) {
  std::printf("\n++++++++++++ KELVO train log-likelihood +++++++++++++++\n");
  std::printf(" ===> %lf\n\n", value);
}

void StdoutReporter::held_out_likelihood(int /*iteration*/, double value) {
  std::printf("++++++++++++ KELVO held-out log-likelihood +++++++++++++++\n");
  std::printf(" ===> %lf\n\n", value);
}
