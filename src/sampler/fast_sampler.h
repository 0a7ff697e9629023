#pragma once
// The fast parallel sampler. A sweep runs through the documents in phases,
// consecutive document ranges fixed by the corpus alone (never by the number
// of threads). Within a phase every document is sampled against the
// topic-word counts and topic totals frozen at the phase start plus its own
// changes, drawing from its own counter-based stream (seed, sweep, document);
// at the phase end the changes are merged as integer sums. Whichever thread
// samples a document, it draws and sees the same numbers: the result is the
// same at any thread count.
#include <memory>
#include <vector>

#include "model/counts.h"
#include "model/document_pages.h"
#include "sampler/exact_draw.h"
#include "sampler/fast_kernel.h"
#include "sampler/init_state.h"
#include "sampler/learned_factor.h"
#include "sampler/likelihood.h"
#include "sampler/phase_sharing.h"
#include "sampler/state.h"
#include "sampler/thread_team.h"
#include "sampler/word_topics.h"

// Tokens per phase: a phase ends at the first document boundary after this
// many tokens.
constexpr int kTokensPerPhase = 65536;
// At most this many phases a sweep: on a corpus of more than
// kMostPhases * kTokensPerPhase tokens the phases grow instead, so that
// the exchanges that close every phase over ranks stay few. Fixed by the
// data like the phases themselves.
constexpr int kMostPhases = 1024;

// The document ranges of the phases of a corpus: each ends at the first
// document boundary after tokens_per_phase tokens, or after 1/most_phases
// of the corpus's tokens where that is more, so that there are at most
// most_phases of them.
std::vector<DocumentRange> sweep_phases(const Corpus& corpus, int tokens_per_phase,
                                        int most_phases = kMostPhases);

// The initialisation of init_state, its documents in parallel: the same
// class weights (eta, eta_c, from the same generator); each document's class
// and topics from its own stream (seed, document). Prints the same lines.
// Without `document_columns` the document-topic matrix is neither read nor
// written (the state may hold a stand-in of one column): the topics are
// counted into the topic-word table and the totals, the lengths into
// doc_len, as with it. With `documents` (one flag per document) only the
// flagged documents' topics are drawn (or, keeping the topics, counted): the
// others' classes and lengths are set all the same, their topics released,
// and the topic-word table is not cleared first: it must hold no counts
// (processes may share it, each adding its own atomically). Topics drawn
// are sized first, so the state may hold empty ones.
void fast_init_state(SamplerState& state, InitOptions options, long seed, ThreadTeam& team,
                     bool document_columns = true, const std::vector<char>* documents = nullptr);

// Every document's column of the document-topic matrix counted from its
// topics (the sweeps of a sampler that writes no columns leave the matrix
// as it was).
void fast_fill_document_columns(SamplerState& state, ThreadTeam& team);

// Documents per block of the log-likelihood's sums: block b holds documents
// [b * kDocumentsPerBlock, (b + 1) * kDocumentsPerBlock). Held-out and predicted
// documents are shared out among processes in whole blocks.
constexpr int kDocumentsPerBlock = 256;

// training_log_likelihood, summed over fixed blocks of documents in parallel
// and the blocks' sums added in block order.
double fast_training_log_likelihood(const SamplerState& state, ThreadTeam& team);
// The held-out sum of each block first_block..end_block-1, in block order:
// added one after the other from 0.0 over all blocks and divided by the
// corpus's words, they give held_out_log_likelihood's figure, whichever
// process formed which blocks.
std::vector<double> fast_held_out_block_sums(const SamplerState& held_out, const Cts& trained,
                                             ThreadTeam& team, int first_block, int end_block);
// The training documents' sums of the same blocks, their topic counts
// counted from `topics` (which hold every document's), so that no
// document-topic matrix is needed: the same bits as from the state's own.
std::vector<double> fast_training_block_sums(const SamplerState& state, DocumentTopics topics,
                                             ThreadTeam& team, int first_block, int end_block);
// The held-out sums of the same blocks with each document's topic counts
// counted from its own topics, for a state that keeps no document-topic
// matrix (nor any document outside the blocks): the same bits.
std::vector<double> fast_counted_held_out_block_sums(const SamplerState& held_out, const Cts& trained,
                                                     ThreadTeam& team, int first_block, int end_block);

// A position whose topic changed while its phase was swept: merged into the
// topic-word counts and the word proposal's tokens (if kept) at the phase end.
struct TokenMove {
  int word;
  int from;
  int to;
};

// Moves a merging thread gathers before it adds them, at least: enough to
// ask for the counts of the moves ahead across short documents.
constexpr int kMergeBatch = 2048;

// What one thread keeps: buffers of O(K + longest document).
struct FastThreadBuffers {
  // Room for the kernel's own buffers only: the two steps' proposals,
  // document changes, class exponentials and the moves' tokens, or the exact
  // draw's uniforms and conditional.
  FastThreadBuffers(int K, int max_length, FastKernel kernel);
  std::vector<PositionDraws> draws;  // the longest document's
  std::vector<uint32_t> uniforms;    // the exact draw's: one per position of the longest document
  ExactConditional exact;
  std::vector<int> doc_counts;  // the topic counts of the document being swept, K
  // The topics of its moves, to and from: the first changed_count of room
  // for a move at every position.
  std::vector<int> changed_topics;
  int changed_count = 0;
  DocumentDeltas deltas;
  ClassFactorValues factor_values;
  std::vector<int> total_changes;  // per topic, over the phase
  // The moves the thread merges next (room for kMergeBatch or the longest
  // document, whichever is more), and their tokens' places in the word
  // proposal's tokens, with the two steps.
  std::vector<TokenMove> moves;
  std::vector<int> slots;
  // With several threads: the moves this thread gathered over the phase,
  // by the word's bucket (word mod the buckets), each bucket added by one
  // thread, so that no two threads write a count at once.
  std::vector<std::vector<TokenMove>> buckets;
};

// The training sweeps of a state with the default mode's class factor, or
// the label softmax of the learned-weights model. Works on the counts as the
// initialisation left them; nothing else may write them between its sweeps.
//
// A phase is two steps. Sampling: every document of the phase (any thread,
// any order) reads the topic-word counts and topic totals as they were at the
// phase start plus its own changes, writes only its own topics and document
// counts, and keeps its topics of the phase start. Merging: the positions
// whose topic differs from that of the phase start are added as integer sums
// in any order (with several threads gathered by word into buckets first, a
// bucket added by one thread; atomically where other processes add to the
// same counts); the topic totals' changes are added thread by thread.
class FastSampler {
 public:
  // The kernel of fast_kernel_for(K) unless one is given. `sharing` (not
  // owned), which share_phases must then be handed: the phases will be
  // shared out by it, and the word proposal's tokens are formed by it
  // (PhaseSharing::proposal_tokens) where it forms them.
  FastSampler(SamplerState& state, ThreadTeam& team, long seed, int tokens_per_phase = kTokensPerPhase);
  FastSampler(SamplerState& state, ThreadTeam& team, long seed, int tokens_per_phase, FastKernel kernel,
              PhaseSharing* sharing = nullptr);
  void sweep();
  // From the next sweep on, each document's factor is the label softmax of
  // its class (counts.y) under the model's class weights as they are then;
  // its positions take the Metropolis-Hastings steps whatever the kernel was
  // (their word proposal's tokens are formed from the topics as they are,
  // by the constructor's sharing where it forms them). Before share_phases.
  void use_label_softmax();
  // From the next sweep on, samples only this process's share of each phase
  // and takes the other processes' moves from `sharing` (not owned), which
  // may move the counts into memory shared with them; null samples every
  // document.
  void share_phases(PhaseSharing* sharing);
  // The state keeps no document-topic matrix (over ranks): the sweeps then
  // write no column (each document's counts are counted from its topics as
  // it begins, and read nowhere else in the sweep).
  void write_no_columns() { writes_columns_ = false; }
  // The training tokens' topics word by word, in step with the counts after
  // every sweep: the word proposal of a held-out sweep. Kept only for the
  // two steps, which read them: null with the exact draw.
  const WordTopics* word_topics() const { return word_topics_.get(); }
  // The frequent words' word proposal, formed from the counts as the last
  // sweep left them: that of a held-out sweep after it, beside the tokens.
  // Null with the exact draw, and before the first sweep.
  const WordProposal* frequent_proposal() const { return proposal_formed_ ? &proposal_ : nullptr; }
  const std::vector<DocumentRange>& phases() const { return phases_; }

 private:
  // One thread's buffers for each of the team's threads, for the kernel.
  void make_thread_buffers();
  void sample_document(int d, int thread);
  // The two steps of every position of d, after begin_positions.
  template <class Factor>
  void sample_positions(int d, FastThreadBuffers& buffers, Factor& factor);
  // factor[k]: the document's class factor of topic k.
  void draw_positions_exactly(int d, FastThreadBuffers& buffers, const double* factor);
  // Counts the document's topics into buffers.doc_counts and keeps them as
  // the phase's start topics.
  void begin_positions(int d, FastThreadBuffers& buffers);
  // Where document d's moves are recorded, in the buffers: its topics, its
  // counts, its changed topics and the phase's topic totals (each kernel
  // keeps the document's view of the counts itself). The changed count goes
  // back to the buffers when the document's positions are done.
  MoveRecords move_records(int d, FastThreadBuffers& buffers);
  // The document's column takes its changed counts; the buffers are cleared.
  void end_positions(int d, FastThreadBuffers& buffers);
  // The moves of documents first..end-1 of the phase being swept: into the
  // counts and tokens at once (`shared`: other processes add at the same
  // time), or with `into_buckets` into the tokens and the thread's buckets.
  void merge_documents(int first, int end, FastThreadBuffers& buffers, bool shared, bool into_buckets);
  // The first `count` gathered moves into the tokens, and into the counts
  // or, with `into_buckets`, the buckets.
  void merge_moves(size_t count, FastThreadBuffers& buffers, bool shared, bool into_buckets);
  // Every thread's moves of buckets first..end-1 into the counts, the
  // buckets emptied.
  void add_buckets(int first, int end, bool shared);
  // The phase's documents `phase` keep their topics of the phase start
  // from here.
  void begin_phase(DocumentRange phase);
  // The scale of document d's class term, (c + ell c^2 / lambda_d) / N_d.
  double class_scale(int d) const;
  // factor_rows_ and factor_row_of_, from the documents' classes and scales
  // as they are: the default mode changes neither while it sweeps.
  void form_factor_rows();

  SamplerState& state_;
  ThreadTeam& team_;
  long seed_;
  unsigned sweeps_ = 0;
  KernelConstants constants_;
  FastKernel kernel_;                    // the two steps from use_label_softmax on
  std::vector<double> inverse_totals_;   // exact draw: 1 / (n_k + v gamma), the phase's totals
  std::vector<double> class_base_;       // L x K: L eta_lk - sum over classes of eta_k
  std::vector<double> class_reference_;  // per class: the middle of its class_base_ values
  ClassFactorRows factor_rows_;          // with the exact draw, formed before the first sweep
  DocumentPages<int> factor_row_of_;     // per document sampled here: its row of factor_rows_
  std::vector<DocumentRange> phases_;
  PhaseSharing* sharing_ = nullptr;
  PhaseSharing* forms_tokens_ = nullptr;     // the sharing given to the constructor
  bool merges_concurrently_ = false;         // other processes merge into the same counts at once
  bool writes_columns_ = true;               // the document counts are kept during the sweeps
  std::unique_ptr<WordTopics> word_topics_;  // the two steps' word proposal
  // The frequent words' one, of the counts at a sweep's start (formed at the
  // first sweep's start and at the end of every sweep).
  WordProposal proposal_;
  bool proposal_formed_ = false;
  // The topics of the sampled documents of the phase at its start, their
  // positions one after the other (room for the phase of the most tokens;
  // in 16 bits up to kNarrowTopics topics, else in the other), and per
  // document of the phase, the place of its first position there.
  std::vector<uint16_t> narrow_phase_topics_;
  std::vector<int> phase_topics_;
  std::vector<int> phase_starts_;
  int phase_first_ = 0;                                      // the first document of the phase being swept
  std::vector<std::unique_ptr<FastThreadBuffers>> buffers_;  // one per thread
  std::unique_ptr<LabelSteps> label_steps_;                  // with the label softmax
  std::vector<std::unique_ptr<LearnedFactor>> learned_;      // one per thread, with the label softmax
};

// Sweeps of documents against fixed trained counts (held-out during
// training, or prediction): the plain collapsed conditional, every document
// independent of the others.
class FastHeldOutSampler {
 public:
  // The kernel of fast_kernel_for(K) unless one is given.
  FastHeldOutSampler(SamplerState& state, ThreadTeam& team, long seed, StreamPurpose purpose);
  FastHeldOutSampler(SamplerState& state, ThreadTeam& team, long seed, StreamPurpose purpose,
                     FastKernel kernel);
  // `trained_topics` must hold the tokens that trained's topic-word counts
  // describe, and `frequent` be formed from them, if reads_tokens(); both
  // may be null if not. Samples the documents `docs` (every document
  // without it).
  void sweep(const Cts& trained, const WordTopics* trained_topics, const WordProposal* frequent,
             DocumentRange docs);
  void sweep(const Cts& trained, const WordTopics* trained_topics, const WordProposal* frequent);
  // Whether the kernel reads the trained tokens: the two steps' word proposal does.
  bool reads_tokens() const { return kernel_ == FastKernel::metropolis_hastings; }
  // Over ranks the state keeps no document-topic matrix: the sweeps then
  // write no column (each document's counts are counted from its topics as
  // it begins, and read nowhere else in the sweep).
  void write_no_columns() { writes_columns_ = false; }

 private:
  SamplerState& state_;
  ThreadTeam& team_;
  long seed_;
  StreamPurpose purpose_;
  unsigned sweeps_ = 0;
  KernelConstants constants_;
  FastKernel kernel_;
  std::vector<std::vector<PositionDraws>> draws_;  // one per thread, the longest document each
  std::vector<std::vector<uint32_t>> uniforms_;    // one per thread, for the exact draw
  std::vector<ExactConditional> exact_;            // one per thread
  std::vector<std::vector<int>> doc_counts_;       // one per thread, K each: the document's topic counts
  bool writes_columns_ = true;                     // the state keeps its document-topic matrix
};

// The constants of the kernel for a model.
KernelConstants kernel_constants(const Model& model);
