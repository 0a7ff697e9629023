#include "run/rank_phases.h"

#include <cstdint>

DocumentRange rank_share(const Corpus& corpus, DocumentRange docs, int rank, int ranks) {
  std::vector<int64_t> tokens;
  tokens.reserve(static_cast<size_t>(docs.end - docs.first));
  for (int d = docs.first; d < docs.end; ++d) tokens.push_back(corpus.docs[d].length);
  const BlockRange share = split_blocks(tokens, ranks)[static_cast<size_t>(rank)];
  return {docs.first + share.first, docs.first + share.end};
}

RankPhaseSharing::RankPhaseSharing(Communicator& comm, const Corpus& corpus) : comm_(comm), corpus_(corpus) {}

DocumentRange RankPhaseSharing::share_of(int /*index*/, DocumentRange phase) {
  return rank_share(corpus_, phase, comm_.rank(), comm_.size());
}

void RankPhaseSharing::before_merge(int /*index*/, DocumentRange mine, SamplerState& state,
                                    WordTopics& tokens) {
  assignment& z = state.z();
  // A position moved when its topic left the one its token held at the phase start.
  mine_.clear();
  for (int d = mine.first; d < mine.end; ++d) {
    const int* topics = z.z[d].data();
    for (int pos = 0; pos < corpus_.docs[d].length; ++pos)
      if (topics[pos] != tokens.topic_at(tokens.slot(d, pos))) mine_.push_back({d, pos, topics[pos]});
  }
  comm_.all_moves(mine_, every_);

  Cts& counts = state.counts();
  const int K = state.model().K;
  double* doc_topic = counts.doc_topic.getArray();
  for (const TopicMove& move : every_) {
    if (move.document >= mine.first && move.document < mine.end) continue;  // this rank merges its own
    const int d = move.document;
    const int from = z.z[d][move.position];
    const int to = move.topic;
    const int w = corpus_.docs[d].words[move.position];
    double* column = doc_topic + static_cast<size_t>(d) * static_cast<size_t>(K + 1);
    column[from] -= 1.0;
    column[to] += 1.0;
    z.z[d][move.position] = to;
    --counts.topic_word(from, w);
    ++counts.topic_word(to, w);
    --counts.topic_total[from];
    ++counts.topic_total[to];
    tokens.topic_at(tokens.slot(d, move.position)) = to;
    ++moves_received_;
  }
}
