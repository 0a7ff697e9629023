#pragma once
// The fast sampler's phases shared out among processes. Each process samples
// its share of every phase's documents against the same frozen counts, and
// every process ends each phase with the counts one process sampling the
// whole phase would have. Processes of one machine may hold the topic-word
// counts and the word proposal's tokens once, in memory they share: each
// merges its own moves into them.
#include <cstdint>
#include <memory>

#include "sampler/state.h"
#include "sampler/word_topics.h"

// The topics a process's documents of the phase being merged had at its
// start: position pos of document d's at starts[d - first] + pos, in 16 bits
// (narrow) or in an int (wide), whichever is not null.
struct PhaseStartTopics {
  const uint16_t* narrow;
  const int* wide;
  const int* starts;
  int first;
};

class PhaseSharing {
 public:
  virtual ~PhaseSharing() = default;
  // The word proposal's tokens of the state's topics where this process
  // holds the topics of only some documents: formed together with the other
  // processes, without storage for their topics until attach gives it (and
  // writes this process's ones there). Null where every process holds every
  // document's topics, and the sampler forms them itself.
  virtual std::unique_ptr<WordTopics> proposal_tokens(const SamplerState& /*state*/) { return nullptr; }
  // Called once, before the first phase, with the state and tokens the
  // sweeps use (null if their kernel reads none): may move the topic-word
  // counts and the tokens' topics into memory shared with other processes.
  // Returns whether other processes then merge into them at the same time as
  // this one, which must then add atomically.
  virtual bool attach(SamplerState& state, WordTopics* tokens) = 0;
  // The documents of phase number `index` (documents `phase`) this process
  // samples: a range fixed by the data and the number of processes only.
  virtual DocumentRange share_of(int index, DocumentRange phase) = 0;
  // Called when this process has sampled `mine` (its share of phase `index`)
  // and before it merges them: `tokens` still holds the topics of this
  // process's positions at the phase start, as `start` does. Adds to the
  // topic-word counts, the topic totals and `tokens` (if any) the moves of
  // the phase that no process sharing them merges itself.
  virtual void before_merge(int index, DocumentRange mine, SamplerState& state, WordTopics* tokens,
                            PhaseStartTopics start) = 0;
  // Called when this process has merged phase `index`: returns once every
  // process that shares its counts has merged too, with the other
  // processes' changes of the phase added to the topic totals, so that the
  // next phase starts from the same frozen counts everywhere.
  virtual void after_merge(int index) = 0;
};
