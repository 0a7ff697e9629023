#pragma once
// The fast sampler's phases over ranks: each rank samples a share of every
// phase's documents, consecutive documents of about equal tokens (rank 0
// first, fixed by the data and the number of ranks). The ranks of one
// machine hold the topic-word counts and the word proposal's tokens once, in
// memory they share: each merges its own moves into them (atomic integer
// sums) and tells the others its changes to the topic totals; a barrier of
// the machine closes the sampling and the merge of each phase. A rank finds
// its moves from its documents' topics of the phase start, which the sampler
// keeps for the phase. Between machines the first rank of each gathers its
// machine's moves (word, from, to and the token's slot, packed) and
// exchanges them with the other machines' first ranks, which add them to
// their machine's memory on their threads. A rank keeps its own documents'
// topics, no document counts, no other document's topics and only the
// words it reads: what reads the counts (the label softmax, the weight
// step's features, the log-likelihood, the files) counts them from the
// rank's own topics or from those of its likelihood blocks, gathered from
// the ranks that sample them.
// A document's draws come from its own stream (seed, sweep, document), so
// they do not depend on which rank samples it, and every rank ends each
// phase with the counts one process would have.
#include <vector>

#include "ranks/communicator.h"
#include "ranks/move_packing.h"
#include "sampler/likelihood.h"
#include "sampler/phase_sharing.h"
#include "sampler/thread_team.h"

class RankPhaseSharing : public PhaseSharing {
 public:
  // For the sampler's phases `phases` of the state's corpus; the work on the
  // shared memory runs on `team`'s threads. Every rank of the job builds it
  // at the same point, before the state is initialised: from then on the
  // state's topic-word counts live in the machine's table, zeroed (a table
  // the state holds of its own, if any, is given up; it may hold one without
  // words), and each rank initialises the state for initialised_documents()
  // only (fast_init_state), counting their topics straight into that table
  // (atomic integer additions). The state holds no document-topic matrix (a
  // stand-in of one column), and a rank gives up, when it attaches, the
  // topics of the documents it does not sample and the words of the
  // documents it does not read; attach sums the machines' tables and the
  // topic totals.
  RankPhaseSharing(Communicator& comm, SamplerState& state, const std::vector<DocumentRange>& phases,
                   ThreadTeam& team);
  // Each word's tokens summed over the ranks, and the slots of the positions
  // of the documents this rank initialises from the tokens of every earlier
  // document, share after share (a rank's share of a phase) in document
  // order; attach writes their topics into the machine's shared tokens.
  std::unique_ptr<WordTopics> proposal_tokens(const SamplerState& state) override;
  bool attach(SamplerState& state, WordTopics* tokens) override;
  DocumentRange share_of(int index, DocumentRange phase) override;
  void before_merge(int index, DocumentRange mine, SamplerState& state, WordTopics* tokens,
                    PhaseStartTopics start) override;
  void after_merge(int index) override;
  // The topics of the documents of this rank's likelihood blocks as the last
  // sweep (or, before the first, the initialisation) left them, gathered
  // from the ranks that sample them once after each sweep and kept until
  // release_block_topics. Every rank of the job calls it at the same points,
  // after attach.
  DocumentTopics block_topics();
  // Gives back the memory of the gathered topics.
  void release_block_topics();
  // The blocks of the training log-likelihood's sums this rank forms (of
  // block_shares): a rank keeps only the words of these and of its own
  // documents.
  BlockRange likelihood_blocks() const { return likelihood_blocks_; }
  // Per document, whether this rank initialises it: those it samples, so
  // that the ranks cover every document once and the machines' counts,
  // summed, are one process's.
  const std::vector<char>& initialised_documents() const { return own_; }

 private:
  // The words of the documents this rank does not read, given up (it holds
  // the topics of those it samples only).
  void release_other_documents(SamplerState& state);
  // The machine's table and tokens (if any) and the totals from the topics
  // and counts of the documents every rank initialised.
  void sum_initial_counts(SamplerState& state, WordTopics* tokens);

  // On a machine's first rank: adds the moves of the other machines' ranks
  // in every_ to the machine's memory, and their changes to the topic totals
  // to `changes` and this rank's totals.
  void add_other_machines(SamplerState& state, WordTopics* tokens, int* changes);
  // The topics of the documents of this rank's blocks into block_topics_.
  void gather_block_topics();

  Communicator& comm_;
  const Corpus& corpus_;
  ThreadTeam& team_;
  BlockRange likelihood_blocks_;
  std::vector<DocumentRange> block_documents_;  // per rank: the documents of its likelihood blocks
  std::vector<DocumentRange> phases_;
  std::vector<std::vector<DocumentRange>> shares_;  // per phase, every rank's share
  bool other_machines_ = false;                     // some rank is on another machine
  std::vector<char> own_;                           // per document: sampled by this rank
  SamplerState* state_ = nullptr;                   // that of attach
  int* total_changes_ = nullptr;  // the machine's: per rank of it, its K changes to the totals in the phase
  std::vector<std::vector<int>> thread_totals_;       // per thread, K each
  std::vector<int> totals_before_merge_;              // the topic totals before this rank's merge of a phase
  std::vector<std::vector<uint32_t>> packed_of_run_;  // this rank's moves, a segment per run of documents
  std::vector<uint32_t> mine_;                        // this rank's segments, one after the other
  std::vector<uint32_t> every_;  // the other machines' segments, kept between phases for its capacity
  // On a first rank alone on its machine: per thread, the other machines'
  // moves it dealt, by the thread that adds them.
  std::vector<std::vector<std::vector<TopicMove>>> buckets_;
  // The topics of this rank's blocks' documents, as they came from their
  // ranks (rank 0's first), and where each document's begin there.
  std::vector<int> block_topics_;
  std::vector<size_t> block_starts_;
  bool blocks_gathered_ = false;  // since the last phase was sampled
};

// `cells` ints in memory the ranks of this rank's machine share
// (Communicator::share_memory), zeroed: each rank zeroes its part, and all of
// them have once it returns. Every rank of the job calls it at the same
// point.
int* zeroed_machine_table(Communicator& comm, size_t cells);

// Per document of `corpus`, whether this rank reads its words in training
// over the sampler's phases `phases`: its own documents' and its blocks' of
// the log-likelihood (likelihood_blocks). Needs the documents' lengths only.
std::vector<char> documents_read(Communicator& comm, const Corpus& corpus,
                                 const std::vector<DocumentRange>& phases);

// Per document of `corpus`, whether this rank initialises it over the
// sampler's phases `phases`: those it samples
// (RankPhaseSharing::initialised_documents). Needs the documents' lengths
// only.
std::vector<char> documents_initialised(Communicator& comm, const Corpus& corpus,
                                        const std::vector<DocumentRange>& phases);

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
// The documents of every rank's blocks (index = rank).
std::vector<DocumentRange> block_document_shares(const Corpus& corpus, int ranks);
// This rank's blocks of `corpus` (its entry of block_shares).
BlockRange own_blocks(const Communicator& comm, const Corpus& corpus);

// Over ranks, of documents sampled independently of each other a rank keeps
// only its own, `mine`: the state, which holds no document-topic matrix (a
// stand-in of one column) and only their topics, gives up the words of every
// other document; the lengths stay. What reads the counts counts them from
// the topics.
void keep_only_documents(SamplerState& state, DocumentRange mine);
