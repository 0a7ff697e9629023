#pragma once
// The fast sampler's phases over ranks: each rank samples a share of every
// phase's documents, consecutive documents of about equal tokens (rank 0
// first, fixed by the data and the number of ranks), and every rank applies
// every other rank's moves of the phase to its topics, document counts and
// topic totals. The ranks of one machine hold the topic-word counts and the
// word proposal's tokens once, in memory they share: each merges its own
// moves into them (atomic integer sums), and the moves of other machines'
// ranks are added to them once per machine, shared out among its ranks. A
// document's draws come from its own stream (seed, sweep, document), so they
// do not depend on which rank samples it, and every rank ends each phase with
// the state one process would have.
#include <vector>

#include "ranks/communicator.h"
#include "sampler/phase_sharing.h"
#include "sampler/thread_team.h"

class RankPhaseSharing : public PhaseSharing {
 public:
  // The other ranks' moves are applied on `team`'s threads.
  RankPhaseSharing(Communicator& comm, const Corpus& corpus, ThreadTeam& team);
  bool attach(SamplerState& state, WordTopics& tokens) override;
  DocumentRange share_of(int index, DocumentRange phase) override;
  void before_merge(int index, DocumentRange mine, SamplerState& state, WordTopics& tokens) override;
  void after_merge(int index) override;

 private:
  Communicator& comm_;
  const Corpus& corpus_;
  ThreadTeam& team_;
  std::vector<int> machines_;          // per rank: its machine
  std::vector<DocumentRange> shares_;  // every rank's share of the phase being swept
  std::vector<TopicMove> mine_;
  std::vector<std::vector<TopicMove>> moves_of_run_;  // this rank's, per run of documents
  std::vector<size_t> document_starts_;               // where the received moves of each document begin
  std::vector<char> adds_counts_;                // per such document: this rank adds its moves to the counts
  std::vector<std::vector<int>> total_changes_;  // per thread, K each
  std::vector<TopicMove> every_;                 // kept between phases for its capacity
};

// Every rank's share of the documents `docs` of `corpus` among `ranks` ranks
// (index = rank).
std::vector<DocumentRange> rank_shares(const Corpus& corpus, DocumentRange docs, int ranks);

// Documents sampled independently of each other (held-out and predicted
// ones) are shared out in whole blocks of the fast sampler's log-likelihood
// sums, so that each rank forms the partial sums of its own blocks: every
// rank's blocks (index = rank), runs of consecutive blocks of about equal
// tokens, rank 0's first, fixed by the data and the number of ranks.
std::vector<BlockRange> block_shares(const Corpus& corpus, int ranks);
// The documents of the blocks `blocks`.
DocumentRange documents_of(const Corpus& corpus, BlockRange blocks);

// Each rank holds rows[d * width .. (d + 1) * width) of its own documents
// `shares[rank]` (consecutive ranges covering every document, rank 0's
// first); afterwards every rank holds every document's rows.
void gather_rows(Communicator& comm, const std::vector<DocumentRange>& shares, double* rows, size_t width);
// The same for the topics and the document-topic counts of a state whose
// documents were sampled by the ranks of `shares`.
void gather_documents(Communicator& comm, const std::vector<DocumentRange>& shares, SamplerState& state);
