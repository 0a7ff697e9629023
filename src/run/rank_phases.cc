#include "run/rank_phases.h"

#include <algorithm>
#include <cstdint>

#include "sampler/fast_sampler.h"

DocumentRange rank_share(const Corpus& corpus, DocumentRange docs, int rank, int ranks) {
  std::vector<int64_t> tokens;
  tokens.reserve(static_cast<size_t>(docs.end - docs.first));
  for (int d = docs.first; d < docs.end; ++d) tokens.push_back(corpus.docs[d].length);
  const BlockRange share = split_blocks(tokens, ranks)[static_cast<size_t>(rank)];
  return {docs.first + share.first, docs.first + share.end};
}

std::vector<BlockRange> block_shares(const Corpus& corpus, int ranks) {
  std::vector<int64_t> tokens;
  for (int d = 0; d < corpus.num_docs; ++d) {
    if (d % kDocumentsPerBlock == 0) tokens.push_back(0);
    tokens.back() += corpus.docs[d].length;
  }
  return split_blocks(tokens, ranks);
}

DocumentRange documents_of(const Corpus& corpus, BlockRange blocks) {
  return {std::min(blocks.first * kDocumentsPerBlock, corpus.num_docs),
          std::min(blocks.end * kDocumentsPerBlock, corpus.num_docs)};
}

void gather_rows(Communicator& comm, const std::vector<DocumentRange>& shares, double* rows, size_t width) {
  const DocumentRange mine = shares[static_cast<size_t>(comm.rank())];
  const std::vector<double> own(rows + static_cast<size_t>(mine.first) * width,
                                rows + static_cast<size_t>(mine.end) * width);
  // Rank r's rows follow rank r-1's: together every document's, in order.
  const std::vector<double> every = comm.all_values(own);
  std::copy(every.begin(), every.end(), rows + static_cast<size_t>(shares.front().first) * width);
}

void gather_documents(Communicator& comm, const std::vector<DocumentRange>& shares, SamplerState& state) {
  const size_t column = static_cast<size_t>(state.model().K) + 1;
  gather_rows(comm, shares, state.counts().doc_topic.getArray(), column);
  const DocumentRange mine = shares[static_cast<size_t>(comm.rank())];
  std::vector<std::vector<int>>& z = state.z().z;
  std::vector<double> own;
  for (int d = mine.first; d < mine.end; ++d) own.insert(own.end(), z[d].begin(), z[d].end());
  const std::vector<double> every = comm.all_values(own);
  size_t at = 0;
  for (int d = shares.front().first; d < shares.back().end; ++d)
    for (int& topic : z[d]) topic = static_cast<int>(every[at++]);
}

RankPhaseSharing::RankPhaseSharing(Communicator& comm, const Corpus& corpus, ThreadTeam& team)
    : comm_(comm), corpus_(corpus), team_(team), total_changes_(static_cast<size_t>(team.size())) {}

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

  // Every rank lists its moves in document order, so each document's moves
  // are consecutive: a thread takes whole documents, and only the shared
  // counts need atomic additions (integer sums, in any order).
  document_starts_.clear();
  for (size_t at = 0; at < every_.size(); ++at) {
    const int d = every_[at].document;
    if (d >= mine.first && d < mine.end) continue;  // this rank merges its own
    if (document_starts_.empty() || every_[document_starts_.back()].document != d)
      document_starts_.push_back(at);
  }
  const size_t groups = document_starts_.size();
  Cts& counts = state.counts();
  const int K = state.model().K;
  double* doc_topic = counts.doc_topic.getArray();
  for (std::vector<int>& changes : total_changes_) changes.assign(static_cast<size_t>(K), 0);
  team_.run(static_cast<int>(groups), 16, [&](int first, int end, int thread) {
    int* total = total_changes_[thread].data();
    for (int g = first; g < end; ++g) {
      const int d = every_[document_starts_[g]].document;
      double* column = doc_topic + static_cast<size_t>(d) * static_cast<size_t>(K + 1);
      std::vector<int>& topics = z.z[d];
      for (size_t at = document_starts_[g]; at < every_.size() && every_[at].document == d; ++at) {
        const int pos = every_[at].position;
        const int from = topics[pos];
        const int to = every_[at].topic;
        const int w = corpus_.docs[d].words[pos];
        column[from] -= 1.0;
        column[to] += 1.0;
        topics[pos] = to;
        __atomic_fetch_add(&counts.topic_word(from, w), -1, __ATOMIC_RELAXED);
        __atomic_fetch_add(&counts.topic_word(to, w), 1, __ATOMIC_RELAXED);
        --total[from];
        ++total[to];
        tokens.topic_at(tokens.slot(d, pos)) = to;
      }
    }
  });
  for (const std::vector<int>& changes : total_changes_)
    for (int k = 0; k < K; ++k) counts.topic_total[k] += changes[k];
}
