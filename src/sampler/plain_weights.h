#pragma once
// The arithmetic of one held-out position: the plain collapsed weights of all
// topics, their sum, the normalisation and the categorical draw.
#include <gsl/gsl_rng.h>

// weights[j] = doc_part[j] * (word_counts[j] + gamma) / denominator[j] for
// j = 0..K-1; returns their sum, added in index order.
double plain_weights(const double* doc_part, const int* word_counts, double gamma, const double* denominator,
                     int K, double* weights);

// Divides weights[0..K-1] by sum and returns what next_discrete_normalised
// would return for them: one uniform from r, K - 1 when the cumulative sum
// never passes it.
int normalise_and_draw(gsl_rng* r, double* weights, int K, double sum);
