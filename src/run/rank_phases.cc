#include "run/rank_phases.h"

#include <malloc.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "sampler/fast_sampler.h"
#include "sampler/word_proposal.h"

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

std::vector<char> documents_initialised(Communicator& comm, const Corpus& corpus,
                                        const std::vector<DocumentRange>& phases) {
  std::vector<char> initialised(static_cast<size_t>(corpus.num_docs), 0);
  for (const DocumentRange phase : phases) {
    const DocumentRange mine = rank_shares(corpus, phase, comm.size())[static_cast<size_t>(comm.rank())];
    std::fill(initialised.begin() + mine.first, initialised.begin() + mine.end, 1);
  }
  return initialised;
}

std::vector<char> documents_read(Communicator& comm, const Corpus& corpus,
                                 const std::vector<DocumentRange>& phases) {
  std::vector<char> read = documents_initialised(comm, corpus, phases);
  const DocumentRange blocks = documents_of(corpus, own_blocks(comm, corpus));
  std::fill(read.begin() + blocks.first, read.begin() + blocks.end, 1);
  return read;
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

std::vector<DocumentRange> block_document_shares(const Corpus& corpus, int ranks) {
  std::vector<DocumentRange> shares;
  for (const BlockRange blocks : block_shares(corpus, ranks)) shares.push_back(documents_of(corpus, blocks));
  return shares;
}

BlockRange own_blocks(const Communicator& comm, const Corpus& corpus) {
  return block_shares(corpus, comm.size())[static_cast<size_t>(comm.rank())];
}

void keep_only_documents(SamplerState& state, DocumentRange mine) {
  std::vector<document>& docs = state.corpus().docs;
  for (int d = 0; d < state.corpus().num_docs; ++d) {
    if (d >= mine.first && d < mine.end) continue;
    docs[d].words.clear();
  }
  // Their pages go back to the system only once the heap is trimmed.
  malloc_trim(0);
}

int* zeroed_machine_table(Communicator& comm, size_t cells) {
  int* table = static_cast<int*>(comm.share_memory(cells * sizeof(int)));
  const size_t part =
      (cells + static_cast<size_t>(comm.machine_size()) - 1) / static_cast<size_t>(comm.machine_size());
  const size_t first = std::min(cells, part * static_cast<size_t>(comm.machine_rank()));
  std::fill(table + first, table + std::min(cells, first + part), 0);
  comm.machine_barrier();
  return table;
}

RankPhaseSharing::RankPhaseSharing(Communicator& comm, SamplerState& state,
                                   const std::vector<DocumentRange>& phases, ThreadTeam& team)
    : comm_(comm),
      corpus_(state.corpus()),
      team_(team),
      likelihood_blocks_(own_blocks(comm, corpus_)),
      block_documents_(block_document_shares(corpus_, comm.size())),
      phases_(phases),
      own_(static_cast<size_t>(corpus_.num_docs), 0),
      thread_totals_(static_cast<size_t>(team.size())) {
  // Each rank counts the initialisation of its own documents into its
  // machine's table; summed between the machines at attach, the tables hold
  // one process's counts, and no rank holds a K x V table of its own.
  const Model& model = state.model();
  const size_t cells = static_cast<size_t>(model.K) * static_cast<size_t>(model.v);
  state.counts().topic_word = TopicWordTable(model.K, model.v, zeroed_machine_table(comm, cells));
  const std::vector<int> machines = comm.machines();
  for (const int machine : machines) other_machines_ = other_machines_ || machine != machines.front();
  for (const DocumentRange phase : phases) {
    shares_.push_back(rank_shares(corpus_, phase, comm.size()));
    const DocumentRange mine = shares_.back()[static_cast<size_t>(comm.rank())];
    std::fill(own_.begin() + mine.first, own_.begin() + mine.end, 1);
  }
}

DocumentTopics RankPhaseSharing::block_topics() {
  if (!blocks_gathered_) gather_block_topics();
  const DocumentRange blocks = block_documents_[static_cast<size_t>(comm_.rank())];
  return {block_topics_.data(), block_starts_.data(), blocks.first};
}

void RankPhaseSharing::release_block_topics() {
  std::vector<int>().swap(block_topics_);
  std::vector<size_t>().swap(block_starts_);
  blocks_gathered_ = false;
}

void RankPhaseSharing::gather_block_topics() {
  const size_t ranks = static_cast<size_t>(comm_.size());
  const size_t me = static_cast<size_t>(comm_.rank());
  const DocumentRange blocks = block_documents_[me];
  const DocumentPages<std::vector<int>>& z = state_->z().z;
  // Phase by phase, every rank's share in document order: this rank's
  // documents go to the ranks whose blocks hold them, and each rank sends
  // its documents of this rank's blocks in document order.
  std::vector<std::vector<ValueRun>> to(ranks);
  std::vector<size_t> from_counts(ranks, 0);
  auto each_from = [&](const auto& take) {
    for (const std::vector<DocumentRange>& shares : shares_)
      for (size_t q = 0; q < ranks; ++q)
        for (int d = std::max(shares[q].first, blocks.first); d < std::min(shares[q].end, blocks.end); ++d)
          take(q, d);
  };
  for (const std::vector<DocumentRange>& shares : shares_) {
    size_t r = 0;
    for (int d = shares[me].first; d < shares[me].end; ++d) {
      while (d >= block_documents_[r].end) ++r;
      to[r].push_back({z[d].data(), z[d].size()});
    }
  }
  each_from([&](size_t q, int d) { from_counts[q] += static_cast<size_t>(corpus_.docs[d].length); });
  std::vector<size_t> next(ranks, 0);
  for (size_t q = 1; q < ranks; ++q) next[q] = next[q - 1] + from_counts[q - 1];
  block_topics_.resize(next.back() + from_counts.back());
  block_starts_.resize(static_cast<size_t>(blocks.end - blocks.first));
  each_from([&](size_t q, int d) {
    block_starts_[static_cast<size_t>(d - blocks.first)] = next[q];
    next[q] += static_cast<size_t>(corpus_.docs[d].length);
  });
  static_assert(sizeof(int) == sizeof(int32_t), "topics travel as int32");
  comm_.exchange_runs(to, from_counts, reinterpret_cast<int32_t*>(block_topics_.data()));
  blocks_gathered_ = true;
}

std::unique_ptr<WordTopics> RankPhaseSharing::proposal_tokens(const SamplerState& state) {
  const int v = state.model().v;
  TokenSlots slots(corpus_, v, state.model().K, own_);
  // Per phase, this rank's tokens of each word in its share, those of the
  // ranks below it and those of every rank (integer sums): the runs of
  // the ranks below, its own (whose words it reads) and those of the ranks
  // above, in document order.
  const size_t words = static_cast<size_t>(v);
  std::vector<int32_t> mine(words);
  std::vector<int32_t> below(words);
  std::vector<int32_t> above(words);  // every rank's, then those of the ranks above
  for (const std::vector<DocumentRange>& shares : shares_) {
    std::fill(mine.begin(), mine.end(), 0);
    const DocumentRange own = shares[static_cast<size_t>(comm_.rank())];
    for (int d = own.first; d < own.end; ++d)
      for (const int w : corpus_.docs[d].words) ++mine[w];
    below = mine;
    above = mine;
    comm_.sum_below(below.data(), words);
    comm_.sum_in_place(above.data(), words);
    for (size_t w = 0; w < words; ++w) above[w] -= below[w] + mine[w];
    slots.add_other_run(below.data());
    slots.add_held_run(own);
    slots.add_other_run(above.data());
  }
  return slots.tokens();
}

bool RankPhaseSharing::attach(SamplerState& state, WordTopics* tokens) {
  state_ = &state;
  const int K = state.model().K;
  for (std::vector<int>& totals : thread_totals_) totals.assign(static_cast<size_t>(K), 0);
  // The machine's ranks hold the tokens (if the kernel reads them) once, in
  // a shared block, written from those of the documents each initialised,
  // beside the counts they have counted into the machine's table.
  if (tokens != nullptr)
    tokens->move_to(zeroed_machine_table(comm_, (tokens->storage_bytes() + sizeof(int) - 1) / sizeof(int)));
  total_changes_ = static_cast<int*>(
      comm_.share_memory(static_cast<size_t>(comm_.machine_size()) * static_cast<size_t>(K) * sizeof(int)));
  sum_initial_counts(state, tokens);
  release_other_documents(state);
  return comm_.machine_size() > 1;
}

DocumentRange RankPhaseSharing::share_of(int index, DocumentRange /*phase*/) {
  return shares_[static_cast<size_t>(index)][static_cast<size_t>(comm_.rank())];
}

void RankPhaseSharing::before_merge(int /*index*/, DocumentRange mine, SamplerState& state,
                                    WordTopics* tokens, PhaseStartTopics start) {
  blocks_gathered_ = false;
  // Every rank of the machine has sampled against the frozen counts: from
  // here on they may change.
  if (comm_.machine_size() > 1) comm_.machine_barrier();
  const int K = state.model().K;
  int* changes = total_changes_ + static_cast<size_t>(comm_.machine_rank()) * static_cast<size_t>(K);
  std::fill(changes, changes + K, 0);
  if (other_machines_) {
    // This rank's moves, its positions whose topic left that of the phase
    // start, go with what their merge needs to the other machines.
    const assignment& z = state.z();
    const int runs = (mine.end - mine.first + kDocumentsPerRun - 1) / kDocumentsPerRun;
    if (packed_of_run_.size() < static_cast<size_t>(runs)) packed_of_run_.resize(static_cast<size_t>(runs));
    auto find_moves = [&](const auto* start_topics) {
      team_.run(mine.end - mine.first, kDocumentsPerRun, [&](int first, int end, int /*thread*/) {
        std::vector<uint32_t>& packed = packed_of_run_[static_cast<size_t>(first / kDocumentsPerRun)];
        packed.clear();
        MoveSegmentWriter segment(packed, K <= kNarrowTopics);
        for (int d = mine.first + first; d < mine.first + end; ++d) {
          const int* topics = z.z[d].data();
          const int* words = corpus_.docs[d].words.data();
          const auto* was = start_topics + start.starts[d - start.first];
          WordTopics::SlotWalk slot(tokens, d);
          for (int pos = 0; pos < corpus_.docs[d].length; ++pos) {
            const int slot_here = slot.next(words[pos]);
            if (was[pos] != topics[pos]) segment.add({words[pos], was[pos], topics[pos], slot_here});
          }
        }
      });
    };
    if (start.narrow != nullptr)
      find_moves(start.narrow);
    else
      find_moves(start.wide);
    mine_.clear();
    for (int run = 0; run < runs; ++run)
      mine_.insert(mine_.end(), packed_of_run_[run].begin(), packed_of_run_[run].end());
    comm_.machine_moves(mine_, every_);
    if (comm_.machine_rank() == 0) add_other_machines(state, tokens, changes);
  }
  // The sampler's merge adds this rank's own changes to the totals next:
  // after_merge tells the machine's other ranks the difference.
  if (comm_.machine_size() > 1) totals_before_merge_ = state.counts().topic_total;
}

void RankPhaseSharing::add_other_machines(SamplerState& state, WordTopics* tokens, int* changes) {
  // Each move names its word, topics and token, and the counts are integer
  // sums: the moves may be added in any order, each token written by its
  // own move.
  const int K = state.model().K;
  TopicWordTable& table = state.counts().topic_word;
  const std::vector<size_t> starts = segment_starts(every_.data(), every_.size());
  const int segments = static_cast<int>(starts.size()) - 1;
  const int threads = team_.size();
  auto count_totals = [&](const TopicMove& move, int* total) {
    --total[move.from];
    ++total[move.to];
  };
  auto add = [&](const TopicMove& move, bool atomic) {
    if (atomic) {
      __atomic_fetch_add(&table(move.from, move.word), -1, __ATOMIC_RELAXED);
      __atomic_fetch_add(&table(move.to, move.word), 1, __ATOMIC_RELAXED);
    } else {
      --table(move.from, move.word);
      ++table(move.to, move.word);
    }
    if (tokens != nullptr && move.slot >= 0) tokens->set_topic(move.slot, move.to);
  };
  if (comm_.machine_size() > 1 || threads == 1) {
    // The machine's other ranks merge their own moves meanwhile: atomic
    // additions, unless this rank is alone on its machine (and on one thread).
    const bool atomic = comm_.machine_size() > 1;
    team_.run(segments, 1, [&](int first, int end, int thread) {
      int* total = thread_totals_[thread].data();
      for (int segment = first; segment < end; ++segment)
        for_each_move(every_.data() + starts[segment], [&](const TopicMove& move) {
          add(move, atomic);
          count_totals(move, total);
        });
    });
  } else {
    // Nothing else writes this machine's table now: the moves are dealt by
    // word to one bucket per thread (word modulo the threads, so that the
    // frequent words spread), whose moves one thread then adds without
    // atomic additions.
    if (buckets_.size() != static_cast<size_t>(threads))
      buckets_.assign(static_cast<size_t>(threads),
                      std::vector<std::vector<TopicMove>>(static_cast<size_t>(threads)));
    team_.run(segments, 1, [&](int first, int end, int thread) {
      int* total = thread_totals_[thread].data();
      std::vector<std::vector<TopicMove>>& dealt = buckets_[static_cast<size_t>(thread)];
      for (int segment = first; segment < end; ++segment)
        for_each_move(every_.data() + starts[segment], [&](const TopicMove& move) {
          dealt[static_cast<size_t>(move.word % threads)].push_back(move);
          count_totals(move, total);
        });
    });
    team_.run(threads, 1, [&](int first, int end, int /*thread*/) {
      for (int bucket = first; bucket < end; ++bucket)
        for (std::vector<std::vector<TopicMove>>& dealt : buckets_) {
          for (const TopicMove& move : dealt[static_cast<size_t>(bucket)]) add(move, false);
          dealt[static_cast<size_t>(bucket)].clear();
        }
    });
  }
  std::vector<int>& topic_total = state.counts().topic_total;
  for (std::vector<int>& total : thread_totals_)
    for (int k = 0; k < K; ++k) {
      changes[k] += total[k];
      topic_total[k] += total[k];
      total[k] = 0;
    }
}

void RankPhaseSharing::after_merge(int /*index*/) {
  // This rank's merge has added its own changes to the totals: it tells the
  // machine's other ranks, and once every rank has (the barrier) adds
  // theirs. No rank tells the next phase's before the machine's next
  // barrier, which this rank reaches only once it has added these.
  if (comm_.machine_size() == 1) return;
  const int K = state_->model().K;
  std::vector<int>& topic_total = state_->counts().topic_total;
  int* mine = total_changes_ + static_cast<size_t>(comm_.machine_rank()) * static_cast<size_t>(K);
  for (int k = 0; k < K; ++k) mine[k] += topic_total[k] - totals_before_merge_[k];
  comm_.machine_barrier();
  for (int r = 0; r < comm_.machine_size(); ++r) {
    if (r == comm_.machine_rank()) continue;  // this rank's own moves are merged by its sampler
    const int* changes = total_changes_ + static_cast<size_t>(r) * static_cast<size_t>(K);
    for (int k = 0; k < K; ++k) topic_total[k] += changes[k];
  }
}

void RankPhaseSharing::sum_initial_counts(SamplerState& state, WordTopics* tokens) {
  const DocumentPages<std::vector<int>>& z = state.z().z;
  // Each rank writes the tokens of the documents it initialised into its
  // machine's zeroed tokens: summed over the machines, every token is
  // written once, and the spare one stays 0. Each token is thus other than
  // 0 on one machine at most, so that tokens kept in 16 bits are summed in
  // 16 bits without overflow.
  if (tokens != nullptr)
    team_.run(corpus_.num_docs, 64, [&](int first_doc, int end_doc, int /*thread*/) {
      for (int d = first_doc; d < end_doc; ++d) {
        if (own_[d] == 0) continue;
        // A frequent word's position has no slot.
        WordTopics::SlotWalk slots(tokens, d);
        const int* words = corpus_.docs[d].words.data();
        for (size_t pos = 0; pos < z[d].size(); ++pos) {
          const int slot = slots.next(words[pos]);
          if (slot >= 0) tokens->set_topic(slot, z[d][pos]);
        }
      }
    });
  // Past it every rank of the machine has counted its initialisation into
  // the machine's table and written its tokens; past the second, the
  // machine's first rank has added every other machine's to them.
  comm_.machine_barrier();
  TopicWordTable& table = state.counts().topic_word;
  comm_.sum_between_machines(table.word(0), table.size());
  if (tokens != nullptr && tokens->narrow())
    comm_.sum_between_machines(tokens->narrow_topics(), tokens->storage_size());
  else if (tokens != nullptr)
    comm_.sum_between_machines(tokens->wide_topics(), tokens->storage_size());
  comm_.machine_barrier();
  std::vector<int>& topic_total = state.counts().topic_total;
  comm_.sum_in_place(topic_total.data(), topic_total.size());
}

void RankPhaseSharing::release_other_documents(SamplerState& state) {
  // The words this rank still reads (documents_read; a corpus read for
  // these holds no others). The lengths stay, for the gathers and the
  // files.
  const std::vector<char> read = documents_read(comm_, corpus_, phases_);
  for (int d = 0; d < corpus_.num_docs; ++d)
    if (read[d] == 0) state.corpus().docs[d].words.clear();
  // The released vectors lie between the kept ones in the allocator's heap,
  // whose free pages go back to the system only when it is trimmed.
  malloc_trim(0);
}
