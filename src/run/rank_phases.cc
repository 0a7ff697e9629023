#include "run/rank_phases.h"

#include <algorithm>
#include <cstdint>

#include "sampler/fast_sampler.h"

namespace {

// Documents a thread takes at a time when it looks for this rank's moves.
constexpr int kDocumentsPerRun = 32;

}  // namespace

std::vector<DocumentRange> rank_shares(const Corpus& corpus, DocumentRange docs, int ranks) {
  std::vector<int64_t> tokens;
  tokens.reserve(static_cast<size_t>(docs.end - docs.first));
  for (int d = docs.first; d < docs.end; ++d) tokens.push_back(corpus.docs[d].length);
  std::vector<DocumentRange> shares;
  for (const BlockRange share : split_blocks(tokens, ranks))
    shares.push_back({docs.first + share.first, docs.first + share.end});
  return shares;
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
    : comm_(comm),
      corpus_(corpus),
      team_(team),
      machines_(comm.machines()),
      total_changes_(static_cast<size_t>(team.size())) {}

bool RankPhaseSharing::attach(SamplerState& state, WordTopics& tokens) {
  if (comm_.machine_size() == 1) return false;
  // Every rank holds the same counts and tokens: the machine's first rank
  // puts them in the shared block, and each rank gives up its own copy.
  TopicWordTable& table = state.counts().topic_word;
  int* shared = static_cast<int*>(comm_.share_memory((table.size() + tokens.tokens()) * sizeof(int)));
  const bool first = comm_.machine_rank() == 0;
  table.move_to(shared, first);
  tokens.move_to(shared + table.size(), first);
  comm_.machine_barrier();
  return true;
}

DocumentRange RankPhaseSharing::share_of(int /*index*/, DocumentRange phase) {
  shares_ = rank_shares(corpus_, phase, comm_.size());
  return shares_[static_cast<size_t>(comm_.rank())];
}

void RankPhaseSharing::before_merge(int /*index*/, DocumentRange mine, SamplerState& state,
                                    WordTopics& tokens) {
  assignment& z = state.z();
  // A position moved when its topic left the one its token held at the phase start.
  // Found on the team's threads, a list per run of documents, joined in
  // document order.
  const int runs = (mine.end - mine.first + kDocumentsPerRun - 1) / kDocumentsPerRun;
  if (moves_of_run_.size() < static_cast<size_t>(runs)) moves_of_run_.resize(static_cast<size_t>(runs));
  team_.run(mine.end - mine.first, kDocumentsPerRun, [&](int first, int end, int /*thread*/) {
    std::vector<TopicMove>& found = moves_of_run_[static_cast<size_t>(first / kDocumentsPerRun)];
    found.clear();
    for (int d = mine.first + first; d < mine.first + end; ++d) {
      const int* topics = z.z[d].data();
      for (int pos = 0; pos < corpus_.docs[d].length; ++pos)
        if (topics[pos] != tokens.topic_at(tokens.slot(d, pos))) found.push_back({d, pos, topics[pos]});
    }
  });
  mine_.clear();
  for (int run = 0; run < runs; ++run)
    mine_.insert(mine_.end(), moves_of_run_[run].begin(), moves_of_run_[run].end());
  // Every rank has listed its moves when this returns: no rank merges into
  // the shared counts before every rank of its machine has read its tokens.
  comm_.all_moves(mine_, every_);

  // Every rank lists its moves in document order, so each document's moves
  // are consecutive: a thread takes whole documents, and only the shared
  // counts need atomic additions (integer sums, in any order). The moves of
  // this machine's ranks are in the counts already, or will be by their
  // merge; another machine's are added by one rank of this machine, the
  // machine's ranks taking such documents in turn.
  const int my_machine = machines_[static_cast<size_t>(comm_.rank())];
  int far_documents = 0;
  size_t owner = 0;
  document_starts_.clear();
  adds_counts_.clear();
  for (size_t at = 0; at < every_.size(); ++at) {
    const int d = every_[at].document;
    if (d >= mine.first && d < mine.end) continue;  // this rank merges its own
    if (!document_starts_.empty() && every_[document_starts_.back()].document == d) continue;
    while (d >= shares_[owner].end) ++owner;
    document_starts_.push_back(at);
    const bool far = machines_[owner] != my_machine;
    adds_counts_.push_back(far && far_documents++ % comm_.machine_size() == comm_.machine_rank());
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
      const bool adds_counts = adds_counts_[g] != 0;
      double* column = doc_topic + static_cast<size_t>(d) * static_cast<size_t>(K + 1);
      std::vector<int>& topics = z.z[d];
      for (size_t at = document_starts_[g]; at < every_.size() && every_[at].document == d; ++at) {
        const int pos = every_[at].position;
        const int from = topics[pos];
        const int to = every_[at].topic;
        column[from] -= 1.0;
        column[to] += 1.0;
        topics[pos] = to;
        --total[from];
        ++total[to];
        if (!adds_counts) continue;
        const int w = corpus_.docs[d].words[pos];
        __atomic_fetch_add(&counts.topic_word(from, w), -1, __ATOMIC_RELAXED);
        __atomic_fetch_add(&counts.topic_word(to, w), 1, __ATOMIC_RELAXED);
        tokens.topic_at(tokens.slot(d, pos)) = to;
      }
    }
  });
  for (const std::vector<int>& changes : total_changes_)
    for (int k = 0; k < K; ++k) counts.topic_total[k] += changes[k];
}

void RankPhaseSharing::after_merge(int /*index*/) {
  // A machine of one rank merged alone; the others' ranks must all have
  // merged before any of them samples against the shared counts again.
  if (comm_.machine_size() > 1) comm_.machine_barrier();
}
