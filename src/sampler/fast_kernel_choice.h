#pragma once
// Which kernel the fast sampler runs for a model's number of topics: the
// exact draw of each position (sampler/exact_draw.h) up to
// kExactDrawMaxTopics topics, where it reaches a fitted model sooner, the two
// Metropolis-Hastings steps (sampler/fast_kernel.h) above.

constexpr int kExactDrawMaxTopics = 200;

enum class FastKernel { metropolis_hastings, exact_draw };

// Fixed by the model, never by the thread count.
inline FastKernel fast_kernel_for(int K) {
  return K <= kExactDrawMaxTopics ? FastKernel::exact_draw : FastKernel::metropolis_hastings;
}
