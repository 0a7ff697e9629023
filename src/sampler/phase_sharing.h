#pragma once
// The fast sampler's phases shared out among processes. Each process samples
// its share of every phase's documents against the same frozen counts; before
// it merges its own documents' moves it is handed the others' moves of the
// phase, so that every process ends the phase with the state one process
// sampling the whole phase would have. Processes of one machine may hold the
// topic-word counts and the word proposal's tokens once, in memory they
// share: each then merges its own moves into them, and none of them applies
// the others' moves to them.
#include "sampler/state.h"
#include "sampler/word_topics.h"

class PhaseSharing {
 public:
  virtual ~PhaseSharing() = default;
  // Called once, before the first phase, with the counts and tokens the
  // sweeps use: may move the topic-word counts and the tokens' topics into
  // memory shared with other processes. Returns whether other processes then
  // merge into them at the same time as this one, which must then add
  // atomically.
  virtual bool attach(SamplerState& state, WordTopics& tokens) = 0;
  // The documents of phase number `index` (documents `phase`) this process
  // samples: a range fixed by the data and the number of processes only.
  virtual DocumentRange share_of(int index, DocumentRange phase) = 0;
  // Called when this process has sampled `mine` (its share of phase `index`)
  // and before it merges them: `tokens` still holds every token's topic of
  // the phase start. Applies the other processes' moves of the phase to the
  // topics, document counts and topic totals, and those of the topic-word
  // counts and `tokens` that no process sharing them merges itself.
  virtual void before_merge(int index, DocumentRange mine, SamplerState& state, WordTopics& tokens) = 0;
  // Called when this process has merged phase `index`: returns once every
  // process that shares its counts has merged too, so that the next phase
  // starts from the same frozen counts everywhere.
  virtual void after_merge(int index) = 0;
};
