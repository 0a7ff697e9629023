#pragma once
// The fast sampler's phases shared out among processes. Each process samples
// its share of every phase's documents against the same frozen counts; before
// it merges its own documents' moves it is handed the others' moves of the
// phase, so that every process ends the phase with the same state as one
// process sampling the whole phase.
#include "sampler/state.h"
#include "sampler/word_topics.h"

class PhaseSharing {
 public:
  virtual ~PhaseSharing() = default;
  // The documents of phase number `index` (documents `phase`) this process
  // samples: a range fixed by the data and the number of processes only.
  virtual DocumentRange share_of(int index, DocumentRange phase) = 0;
  // Called when this process has sampled `mine` (its share of phase `index`)
  // and before it merges them: `tokens` still holds every token's topic of
  // the phase start. Applies the other processes' moves of the phase to the
  // topics, document counts, topic-word counts, topic totals and `tokens`.
  virtual void before_merge(int index, DocumentRange mine, SamplerState& state, WordTopics& tokens) = 0;
};
