#include "sampler/fast_sampler.h"

#include <gsl/gsl_randist.h>
#include <gsl/gsl_rng.h>

#include <algorithm>
#include <climits>
#include <cstdio>

#include "sampler/likelihood.h"

namespace {

// Documents a thread takes at a time; it decides nothing but the balance.
constexpr int kDocumentsPerChunk = 16;
// Documents a thread takes at a time when it merges a phase's moves.
constexpr int kDocumentsPerMergeChunk = 64;
// Moves ahead of the one merged whose counts are asked for.
constexpr size_t kMergePrefetchDistance = 8;
// Buckets of moves per thread, when several merge: more than one, so that
// the threads' shares even out.
constexpr int kBucketsPerThread = 4;

double* doc_column(Cts& counts, int K, int d) {
  return counts.doc_topic.getArray() + static_cast<size_t>(d) * static_cast<size_t>(K + 1);
}

// Adds to a count that other threads change at the same time; integer sums
// do not depend on their order.
void add_shared(int& count, int change) { __atomic_fetch_add(&count, change, __ATOMIC_RELAXED); }

// The exact draw's uniforms of a document of `length` positions: one 32-bit
// draw each, in whole blocks of four; and the room they take.
int uniform_blocks(int length) { return (length + 3) / 4; }
size_t uniform_room(int length) { return 4 * static_cast<size_t>(uniform_blocks(length)); }

int blocks_of(int documents) { return (documents + kDocumentsPerBlock - 1) / kDocumentsPerBlock; }

// The sums of `sum_of` over the document blocks first_block..end_block-1, in parallel.
template <class Sum>
std::vector<double> block_sums(int documents, int first_block, int end_block, ThreadTeam& team,
                               const Sum& sum_of) {
  std::vector<double> sums(static_cast<size_t>(end_block - first_block), 0.0);
  team.run(end_block - first_block, 1, [&](int first, int end, int /*thread*/) {
    for (int b = first_block + first; b < first_block + end; ++b) {
      const int last = b * kDocumentsPerBlock + kDocumentsPerBlock;
      sums[b - first_block] =
          sum_of(DocumentRange{b * kDocumentsPerBlock, last < documents ? last : documents});
    }
  });
  return sums;
}

// The sums of `sum_of` over every document block, added in block order.
template <class Sum>
double blocked_sum(int documents, ThreadTeam& team, const Sum& sum_of) {
  double S = 0.0;
  for (const double block : block_sums(documents, 0, blocks_of(documents), team, sum_of)) S += block;
  return S;
}

// Appends to moves[count..] (and their tokens' places to slots, with
// `tokens`) the positions of document d whose topic is no longer `start`'s,
// the topic of the phase start (each position is visited once per sweep);
// returns the new count. Every position is written, and only the moved ones
// are kept, so that the loop does not branch on them.
template <class Topic>
size_t gather_moves(const Topic* start, const int* topics, const document& doc, int d,
                    const WordTopics* tokens, TokenMove* moves, int* slots, size_t count) {
  WordTopics::SlotWalk slot(tokens, d);
  for (int pos = 0; pos < doc.length; ++pos) {
    const int from = start[pos];
    const int w = doc.words[pos];
    moves[count] = TokenMove{w, from, topics[pos]};
    if (tokens != nullptr) slots[count] = slot.next(w);
    count += from != topics[pos] ? 1 : 0;
  }
  return count;
}

}  // namespace

KernelConstants kernel_constants(const Model& model) {
  const double v_gamma = model.v * model.gamma;
  return {model.K, model.alpha, model.gamma, v_gamma, model.K * model.alpha, model.K * model.gamma};
}

namespace {

// The uniform topics of a document's proposals, each drawn as
// PhiloxStream::below(K) draws it, one after the other from the stream; the
// blocks of draws are formed several at a time with their rounds interleaved,
// only as many as the topics need. A topic is formed for every position
// whether it is taken or not, so that the proposals' loop does not branch on
// the kind of proposal.
class UniformTopics {
 public:
  // `needed`: the topics to be taken, as far as known.
  UniformTopics(PhiloxStream& rng, uint32_t K, int needed) : rng_(rng), K_(K), remaining_(needed) {}
  // A topic, used up if `taken`; 0 and nothing used if not and the stream
  // holds no more that will be taken.
  uint32_t topic_if(bool taken) {
    if (at_ == size_ && remaining_ > 0) refill();
    const uint64_t product = uint64_t{values_[at_]} * K_;
    at_ += taken ? 1 : 0;
    if (__builtin_expect(taken && static_cast<uint32_t>(product) < K_, 0)) return redrawn(product);
    return static_cast<uint32_t>(product >> 32);
  }

 private:
  static constexpr int kBlocks = 16;
  void refill() {
    const int blocks = (remaining_ + 3) / 4 < kBlocks ? (remaining_ + 3) / 4 : kBlocks;
    rng_.next_blocks(blocks, values_);
    at_ = 0;
    size_ = 4 * blocks;
    values_[size_] = 0;
    remaining_ -= size_;
  }
  // below's rejection of the uneven remainder, which draws again.
  uint32_t redrawn(uint64_t product) {
    const uint32_t threshold = static_cast<uint32_t>(-K_) % K_;
    while (static_cast<uint32_t>(product) < threshold) {
      ++remaining_;
      if (at_ == size_) refill();
      product = uint64_t{values_[at_++]} * K_;
    }
    return static_cast<uint32_t>(product >> 32);
  }

  PhiloxStream& rng_;
  uint32_t K_;
  int remaining_;  // topics to be taken beyond those drawn
  uint32_t values_[4 * kBlocks + 1] = {};
  int at_ = 0;
  int size_ = 0;
};

// draw_proposals with the tokens' topics as stored, `topics`: the choice
// of width is made once per document, not per position; with
// `doc_topics` (training) also the frequent words' proposal counts. The
// frequent words' lookups run in stages over all the document's positions,
// each reading what the last asked for, so that the memory of many is on
// its way at once.
template <class Topic, bool kTraining>
void draw_proposals_of(const KernelConstants& c, const WordTopics& proposal_tokens,
                       const WordProposal& frequent, const Topic* topics, const int* words,
                       const int* doc_topics, int length, PhiloxStream& rng, PositionDraws* draws) {
  constexpr int kBatch = 64;
  constexpr int kUniform = INT_MIN;  // a uniform topic, drawn in the second pass
  const double doc_mass = length + c.K_alpha;
  // First a block of four draws per position: the word proposal's token
  // (asking for its topic, or a frequent word's figures), the document
  // proposal's position, the two acceptance uniforms; ...
  uint32_t raw[4 * kBatch];
  int uniform_topics = 0;
  bool any_frequent = false;
  for (int first = 0; first < length; first += kBatch) {
    const int n = length - first < kBatch ? length - first : kBatch;
    rng.next_blocks(n, raw);
    for (int i = 0; i < n; ++i) {
      const int pos = first + i;
      const int w = words[pos];
      const int tokens = frequent.tokens_of(w);
      const double u = uniform_of(raw[4 * i]) * (tokens + c.K_gamma);
      const double v = uniform_of(raw[4 * i + 1]) * doc_mass;
      PositionDraws& draw = draws[pos];
      // Both arms formed, so that the unpredictable choices are selects.
      const bool of_token = u < tokens;
      const int token = of_token ? static_cast<int>(u) : 0;
      const bool of_frequent = frequent.frequent(w);
      any_frequent = any_frequent || of_frequent;
      __builtin_prefetch(topics + proposal_tokens.first_slot(w) + (of_frequent ? 0 : token));
      if (of_frequent) frequent.prefetch(w);
      draw.word_topic = of_token ? token : kUniform;
      const int position = static_cast<int>(v);
      const bool of_position = v < length;
      draw.doc_choice = of_position ? position : kUniform;
      uniform_topics += (of_token ? 0 : 1) + (of_position ? 0 : 1);
      draw.word_accept = raw[4 * i + 2];
      draw.doc_accept = raw[4 * i + 3];
      draw.proposal_current = -1;
    }
  }
  // ... then the uniform topics in position order, from the draws after
  // those blocks, and the tokens' topics, read once they have arrived (the
  // first token of a word that has none is the index's spare one); of a
  // frequent word the guides' places (of its token, or in training of a
  // uniform topic, and of the position's topic), a uniform topic kept as
  // -1 - topic until the last stage; ...
  UniformTopics uniform(rng, static_cast<uint32_t>(c.K), uniform_topics);
  for (int pos = 0; pos < length; ++pos) {
    PositionDraws& draw = draws[pos];
    const int w = words[pos];
    const bool word_uniform = draw.word_topic == kUniform;
    const bool of_frequent = frequent.frequent(w);
    const int token_topic =
        topics[proposal_tokens.first_slot(w) + (word_uniform || of_frequent ? 0 : draw.word_topic)];
    const auto word_topic = static_cast<int>(uniform.topic_if(word_uniform));
    const bool doc_uniform = draw.doc_choice == kUniform;
    const auto doc_topic = static_cast<int>(uniform.topic_if(doc_uniform));
    draw.doc_choice = doc_uniform ? -1 - doc_topic : draw.doc_choice;
    if (!of_frequent) {
      draw.word_topic = word_uniform ? word_topic : token_topic;
      continue;
    }
    // Places kept from the word's row on (below K).
    const size_t row = frequent.count_place(w, 0);
    draw.word_topic = word_uniform ? -1 - word_topic : draw.word_topic;
    if (word_uniform) {
      if (kTraining) {
        frequent.prefetch_sums(row + static_cast<size_t>(word_topic));
        draw.proposal_proposed = word_topic;
      }
    } else {
      const size_t guide = frequent.token_guide_place(w, draw.word_topic);
      frequent.prefetch_guide(guide);
      draw.proposal_proposed = static_cast<int>(guide - row);
    }
    if (kTraining) {
      frequent.prefetch_sums(row + static_cast<size_t>(doc_topics[pos]));
      draw.proposal_current = doc_topics[pos];
    }
  }
  if (!any_frequent) return;
  // ... of the frequent words' tokens the sums the guides name, ...
  for (int pos = 0; pos < length; ++pos) {
    const int w = words[pos];
    PositionDraws& draw = draws[pos];
    if (!frequent.frequent(w) || draw.word_topic < 0) continue;
    const size_t row = frequent.count_place(w, 0);
    const size_t start = frequent.token_start(row + static_cast<size_t>(draw.proposal_proposed));
    frequent.prefetch_sums(start);
    draw.proposal_proposed = static_cast<int>(start - row);
  }
  // ... and their topics and counts from there.
  for (int pos = 0; pos < length; ++pos) {
    const int w = words[pos];
    if (!frequent.frequent(w)) continue;
    PositionDraws& draw = draws[pos];
    const size_t row = frequent.count_place(w, 0);
    if (draw.word_topic < 0) {
      draw.word_topic = -1 - draw.word_topic;
      draw.proposal_proposed = kTraining ? frequent.count_at(row + static_cast<size_t>(draw.word_topic)) : 0;
    } else {
      const WordProposal::Drawn token =
          frequent.token_at(w, row + static_cast<size_t>(draw.proposal_proposed), draw.word_topic);
      draw.word_topic = token.topic;
      draw.proposal_proposed = token.count;
    }
    draw.proposal_current = kTraining ? frequent.count_at(row + static_cast<size_t>(doc_topics[pos])) : -1;
  }
}

}  // namespace

namespace {

// draw_proposals_of for the tokens' width as stored.
template <bool kTraining>
void draw_proposals_of_width(const KernelConstants& c, const WordTopics& proposal_tokens,
                             const WordProposal& frequent, const int* words, const int* doc_topics,
                             int length, PhiloxStream& rng, PositionDraws* draws) {
  if (proposal_tokens.narrow())
    draw_proposals_of<uint16_t, kTraining>(c, proposal_tokens, frequent, proposal_tokens.narrow_topics(),
                                           words, doc_topics, length, rng, draws);
  else
    draw_proposals_of<int, kTraining>(c, proposal_tokens, frequent, proposal_tokens.wide_topics(), words,
                                      doc_topics, length, rng, draws);
}

}  // namespace

void draw_proposals(const KernelConstants& c, const WordTopics& proposal_tokens, const WordProposal& frequent,
                    const int* words, int length, PhiloxStream& rng, PositionDraws* draws) {
  draw_proposals_of_width<false>(c, proposal_tokens, frequent, words, nullptr, length, rng, draws);
}

void draw_training_proposals(const KernelConstants& c, const WordTopics& proposal_tokens,
                             const WordProposal& frequent, const int* words, const int* topics, int length,
                             PhiloxStream& rng, PositionDraws* draws) {
  draw_proposals_of_width<true>(c, proposal_tokens, frequent, words, topics, length, rng, draws);
}

std::vector<DocumentRange> sweep_phases(const Corpus& corpus, int tokens_per_phase, int most_phases) {
  long long total = 0;
  for (int d = 0; d < corpus.num_docs; ++d) total += corpus.docs[d].length;
  // Every phase but the last holds at least `size` tokens, so at most
  // total / size <= most_phases of them fill up, and a rest only where
  // total / size is below most_phases.
  const long long size = std::max<long long>(tokens_per_phase, (total + most_phases - 1) / most_phases);
  std::vector<DocumentRange> phases;
  int first = 0;
  long long tokens = 0;
  for (int d = 0; d < corpus.num_docs; ++d) {
    tokens += corpus.docs[d].length;
    if (tokens >= size) {
      phases.push_back({first, d + 1});
      first = d + 1;
      tokens = 0;
    }
  }
  if (first < corpus.num_docs) phases.push_back({first, corpus.num_docs});
  return phases;
}

void fast_init_state(SamplerState& state, InitOptions options, long seed, ThreadTeam& team,
                     bool document_columns, const std::vector<char>* documents) {
  Model& model = state.model();
  const Corpus& corpus = state.corpus();
  Cts& counts = state.counts();
  assignment& z = state.z();
  std::printf(">>>>>> Begin initialize the states ......\n");
  const int K = model.K;
  const int D = corpus.num_docs;
  // Processes that initialise apart may count into one table they share,
  // zeroed before: one clearing it here would wipe the others' counts.
  if (documents == nullptr) counts.topic_word.clear();

  if (options.init_weights) {
    // Column by column, as init_state draws them.
    gsl_rng* rng = gsl_rng_alloc(gsl_rng_taus);
    gsl_rng_set(rng, static_cast<unsigned long>(seed));
    for (int k = 0; k <= K; ++k) {
      for (int l = 0; l < model.L; ++l) model.eta[l][k] = gsl_ran_gaussian(rng, model.nu);
      for (int c = 0; c < model.C; ++c) model.eta_c[c][k] = gsl_ran_gaussian(rng, model.nu);
    }
    gsl_rng_free(rng);
  }

  // The first 100 and the last 99 documents keep their own label.
  std::vector<std::vector<int>> totals(static_cast<size_t>(team.size()), std::vector<int>(K, 0));
  team.run(D, kDocumentsPerChunk, [&](int first, int end, int thread) {
    int* total = totals[thread].data();
    for (int d = first; d < end; ++d) {
      const document& doc = corpus.docs[d];
      PhiloxStream rng(seed, StreamPurpose::initialisation, 0, static_cast<uint32_t>(d));
      counts.y[d] = (d >= 100 && d <= D - 100) ? static_cast<int>(rng.below(static_cast<uint32_t>(model.L)))
                                               : doc.label;
      double* column = document_columns ? doc_column(counts, K, d) : nullptr;
      if (column != nullptr) {
        for (int k = 0; k < K; ++k) column[k] = 0.0;
        column[K] = doc.length;
      }
      counts.doc_len[d] = doc.length;
      // The class is the stream's first draw: the topics after it are
      // another process's to draw (and held by it only).
      if (documents != nullptr && (*documents)[d] == 0) continue;
      std::vector<int>& topics = z.z[d];
      if (!options.keep_topics) topics.resize(static_cast<size_t>(doc.length));
      for (int i = 0; i < doc.length; ++i) {
        if (!options.keep_topics) topics[i] = static_cast<int>(rng.below(static_cast<uint32_t>(K)));
        const int t = topics[i];
        if (column != nullptr) column[t] += 1.0;
        if (!options.held_out) {
          add_shared(counts.topic_word(t, doc.words[i]), 1);
          ++total[t];
        }
      }
    }
  });
  for (int k = 0; k < K; ++k) {
    int total = 0;
    for (const std::vector<int>& part : totals) total += part[k];
    counts.topic_total[k] = total;
  }
  counts.lambda.assign(counts.lambda.size(), 1.0);
  counts.Cy.assign(static_cast<size_t>(model.num_classes), 0);
  for (int d = 0; d < D; ++d) counts.Cy[counts.y[d]] += 1;

  std::printf("The seed for init_gibbs: %ld\n", seed);
  std::printf("<<<<<< End initialization \n");
}

void fast_fill_document_columns(SamplerState& state, ThreadTeam& team) {
  const Corpus& corpus = state.corpus();
  Cts& counts = state.counts();
  const int K = state.model().K;
  team.run(corpus.num_docs, kDocumentsPerChunk, [&](int first, int end, int /*thread*/) {
    for (int d = first; d < end; ++d) {
      double* column = doc_column(counts, K, d);
      std::fill(column, column + K, 0.0);
      column[K] = corpus.docs[d].length;
      for (const int t : state.z().z[d]) column[t] += 1.0;
    }
  });
}

double fast_training_log_likelihood(const SamplerState& state, ThreadTeam& team) {
  const Corpus& corpus = state.corpus();
  const double S = blocked_sum(corpus.num_docs, team, [&](DocumentRange docs) {
    return log_likelihood_sum(&corpus, &state.counts(), &state.counts(), &state.model(), docs);
  });
  return S / static_cast<double>(corpus.total_words);
}

std::vector<double> fast_held_out_block_sums(const SamplerState& held_out, const Cts& trained,
                                             ThreadTeam& team, int first_block, int end_block) {
  const Corpus& corpus = held_out.corpus();
  return block_sums(corpus.num_docs, first_block, end_block, team, [&](DocumentRange docs) {
    return log_likelihood_sum(&corpus, &held_out.counts(), &trained, &held_out.model(), docs);
  });
}

std::vector<double> fast_counted_held_out_block_sums(const SamplerState& held_out, const Cts& trained,
                                                     ThreadTeam& team, int first_block, int end_block) {
  const Corpus& corpus = held_out.corpus();
  return block_sums(corpus.num_docs, first_block, end_block, team, [&](DocumentRange docs) {
    return log_likelihood_sum(&corpus, held_out.z(), &held_out.counts(), &trained, &held_out.model(), docs);
  });
}

std::vector<double> fast_training_block_sums(const SamplerState& state, DocumentTopics topics,
                                             ThreadTeam& team, int first_block, int end_block) {
  const Corpus& corpus = state.corpus();
  return block_sums(corpus.num_docs, first_block, end_block, team, [&](DocumentRange docs) {
    return log_likelihood_sum(&corpus, topics, &state.counts(), &state.counts(), &state.model(), docs);
  });
}

DocumentDeltas::DocumentDeltas(int K, int max_length)
    : totals_(static_cast<size_t>(K), 0), moved_(max_length) {
  // Each document's position moves at most two keys: a load of at most a half.
  const size_t capacity = power_of_two_room(4 * static_cast<size_t>(max_length), 16);
  mask_ = capacity - 1;
  keys_.assign(capacity, -1);
  values_.assign(capacity, 0);
  used_.reserve(capacity);
}

int& DocumentDeltas::value_at(int64_t key) {
  size_t at = hash(key);
  while (keys_[at] != key) {
    if (keys_[at] < 0) {
      keys_[at] = key;
      used_.push_back(at);
      break;
    }
    at = (at + 1) & mask_;
  }
  return values_[at];
}

void DocumentDeltas::clear() {
  for (const size_t at : used_) {
    const int w = static_cast<int>(keys_[at] >> 32);
    const int k = static_cast<int>(keys_[at] & 0xFFFFFFFF);
    totals_[k] = 0;
    moved_.clear(w);
    keys_[at] = -1;
    values_[at] = 0;
  }
  used_.clear();
}

void ClassFactorValues::start_document(const double* base, double reference, double scale) {
  base_ = base;
  reference_ = reference;
  scale_ = scale;
  if (++stamp_ == 0) {
    stamps_.assign(stamps_.size(), 0);
    stamp_ = 1;
  }
}

FastThreadBuffers::FastThreadBuffers(int K, int max_length, FastKernel kernel)
    : draws(kernel == FastKernel::metropolis_hastings ? static_cast<size_t>(max_length) : 0),
      uniforms(kernel == FastKernel::exact_draw ? uniform_room(max_length) : 0),
      exact(kernel == FastKernel::exact_draw ? K : 0, kernel == FastKernel::exact_draw ? max_length : 0),
      doc_counts(static_cast<size_t>(K), 0),
      deltas(K, kernel == FastKernel::metropolis_hastings ? max_length : 0),
      factor_values(kernel == FastKernel::metropolis_hastings ? K : 0),
      total_changes(static_cast<size_t>(K), 0),
      moves(static_cast<size_t>(std::max(kMergeBatch, max_length))),
      slots(kernel == FastKernel::metropolis_hastings ? moves.size() : 0) {
  changed_topics.resize(2 * static_cast<size_t>(max_length));
}

namespace {

// The word proposal's tokens of the two steps, from the state's topics as
// they are (formed by `sharing` where it forms them); none for the exact
// draw, which does not read them.
std::unique_ptr<WordTopics> proposal_tokens(FastKernel kernel, const SamplerState& state,
                                            PhaseSharing* sharing) {
  if (kernel == FastKernel::exact_draw) return nullptr;
  if (sharing != nullptr)
    if (std::unique_ptr<WordTopics> tokens = sharing->proposal_tokens(state)) return tokens;
  return std::make_unique<WordTopics>(state.corpus(), state.z(), state.model().v, state.model().K);
}

}  // namespace

FastSampler::FastSampler(SamplerState& state, ThreadTeam& team, long seed, int tokens_per_phase)
    : FastSampler(state, team, seed, tokens_per_phase, fast_kernel_for(state.model().K)) {}

FastSampler::FastSampler(SamplerState& state, ThreadTeam& team, long seed, int tokens_per_phase,
                         FastKernel kernel, PhaseSharing* sharing)
    : state_(state),
      team_(team),
      seed_(seed),
      constants_(kernel_constants(state.model())),
      kernel_(kernel),
      inverse_totals_(static_cast<size_t>(state.model().K), 0.0),
      factor_rows_(state.model().K),
      phases_(sweep_phases(state.corpus(), tokens_per_phase)),
      forms_tokens_(sharing),
      word_topics_(proposal_tokens(kernel, state, sharing)) {
  const Model& model = state.model();
  const int K = model.K;
  class_base_.resize(static_cast<size_t>(model.L) * static_cast<size_t>(K));
  for (int k = 0; k < K; ++k) {
    double sum = 0.0;
    for (int l = 0; l < model.L; ++l) sum += model.eta[l][k];
    for (int l = 0; l < model.L; ++l)
      class_base_[static_cast<size_t>(l) * K + k] = model.L * model.eta[l][k] - sum;
  }
  for (int l = 0; l < model.L; ++l) {
    const double* base = class_base_.data() + static_cast<size_t>(l) * K;
    const double low = *std::min_element(base, base + K);
    const double high = *std::max_element(base, base + K);
    class_reference_.push_back(0.5 * (low + high));
  }
  const Corpus& corpus = state.corpus();
  size_t most_documents = 0;
  size_t most_tokens = 0;
  for (const DocumentRange phase : phases_) {
    size_t tokens = 0;
    for (int d = phase.first; d < phase.end; ++d) tokens += static_cast<size_t>(corpus.docs[d].length);
    most_documents = std::max(most_documents, static_cast<size_t>(phase.end - phase.first));
    most_tokens = std::max(most_tokens, tokens);
  }
  phase_starts_.resize(most_documents);
  if (K <= kNarrowTopics)
    narrow_phase_topics_.resize(most_tokens);
  else
    phase_topics_.resize(most_tokens);
  make_thread_buffers();
}

void FastSampler::make_thread_buffers() {
  buffers_.clear();
  for (int t = 0; t < team_.size(); ++t) {
    buffers_.push_back(
        std::make_unique<FastThreadBuffers>(state_.model().K, state_.corpus().max_length, kernel_));
    if (team_.size() > 1)
      buffers_.back()->buckets.resize(static_cast<size_t>(kBucketsPerThread * team_.size()));
  }
}

void FastSampler::use_label_softmax() {
  const Model& model = state_.model();
  // The label softmax takes the two steps, and their buffers: between
  // sweeps, when nothing is held in them.
  if (kernel_ == FastKernel::exact_draw) {
    kernel_ = FastKernel::metropolis_hastings;
    make_thread_buffers();
    word_topics_ = proposal_tokens(kernel_, state_, forms_tokens_);
  }
  label_steps_ = std::make_unique<LabelSteps>(state_.corpus(), model.K, model.L);
  for (int t = 0; t < team_.size(); ++t)
    learned_.push_back(std::make_unique<LearnedFactor>(model, *label_steps_));
}

void FastSampler::sample_document(int d, int thread) {
  const Model& model = state_.model();
  if (state_.corpus().docs[d].length == 0) return;
  FastThreadBuffers& buffers = *buffers_[thread];
  Cts& counts = state_.counts();
  const int K = model.K;
  if (kernel_ == FastKernel::exact_draw) {
    draw_positions_exactly(d, buffers, factor_rows_.row(factor_row_of_[d]));
    return;
  }
  begin_positions(d, buffers);
  if (!learned_.empty()) {
    // The document's counts as begin_positions counted them from its topics:
    // no process needs the document-topic matrix for them.
    LearnedFactor& factor = *learned_[thread];
    factor.begin_document(buffers.doc_counts.data(), counts.doc_len[d], counts.y[d]);
    sample_positions(d, buffers, factor);
    return;
  }
  const int y = counts.y[d];
  buffers.factor_values.start_document(class_base_.data() + static_cast<size_t>(y) * K, class_reference_[y],
                                       class_scale(d));
  ClassFactor factor{buffers.factor_values};
  sample_positions(d, buffers, factor);
}

void FastSampler::begin_positions(int d, FastThreadBuffers& buffers) {
  const int* topics = state_.z().z[d].data();
  const int length = state_.corpus().docs[d].length;
  int* doc_counts = buffers.doc_counts.data();
  for (int pos = 0; pos < length; ++pos) ++doc_counts[topics[pos]];
  const size_t start = phase_starts_[d - phase_first_];
  if (!narrow_phase_topics_.empty()) {
    uint16_t* narrow = narrow_phase_topics_.data() + start;
    for (int pos = 0; pos < length; ++pos) narrow[pos] = static_cast<uint16_t>(topics[pos]);
  } else {
    std::copy(topics, topics + length, phase_topics_.data() + start);
  }
}

MoveRecords FastSampler::move_records(int d, FastThreadBuffers& buffers) {
  return {state_.z().z[d].data(), buffers.doc_counts.data(), buffers.changed_topics.data(),
          buffers.changed_count, buffers.total_changes.data()};
}

void FastSampler::end_positions(int d, FastThreadBuffers& buffers) {
  // The document's column, read nowhere in the sweep, takes the counts of
  // the topics that changed (unless no process keeps the matrix).
  if (writes_columns_) {
    double* column = doc_column(state_.counts(), state_.model().K, d);
    for (int i = 0; i < buffers.changed_count; ++i) {
      const int k = buffers.changed_topics[i];
      column[k] = buffers.doc_counts[k];
    }
  }
  buffers.changed_count = 0;
  const int* topics = state_.z().z[d].data();
  for (int pos = 0; pos < state_.corpus().docs[d].length; ++pos) buffers.doc_counts[topics[pos]] = 0;
}

void FastSampler::draw_positions_exactly(int d, FastThreadBuffers& buffers, const double* factor) {
  const document& doc = state_.corpus().docs[d];
  const Cts& counts = state_.counts();
  begin_positions(d, buffers);
  if (writes_columns_) {
    // The column end_positions writes, each of its lines asked for while the
    // positions are drawn: documents are far apart in the matrix.
    const char* column = reinterpret_cast<const char*>(doc_column(state_.counts(), state_.model().K, d));
    const size_t bytes = (state_.model().K + 1) * sizeof(double);
    for (size_t at = 0; at < bytes; at += 64) __builtin_prefetch(column + at, 1);
    __builtin_prefetch(column + bytes - 1, 1);
  }
  ExactConditional& exact = buffers.exact;
  exact.begin_training_document(constants_, counts.topic_total.data(), inverse_totals_.data(), factor,
                                buffers.doc_counts.data());
  PhiloxStream rng(seed_, StreamPurpose::training, sweeps_, static_cast<uint32_t>(d));
  uint32_t* uniforms = buffers.uniforms.data();
  rng.next_blocks(uniform_blocks(doc.length), uniforms);
  MoveRecords records = move_records(d, buffers);
  exact.draw_training_document(constants_, counts.topic_word, doc.words.data(), doc.length, uniforms,
                               records);
  buffers.changed_count = records.changed_count;
  end_positions(d, buffers);
}

template <class Factor>
void FastSampler::sample_positions(int d, FastThreadBuffers& buffers, Factor& factor) {
  const document& doc = state_.corpus().docs[d];
  Cts& counts = state_.counts();
  int* topics = state_.z().z[d].data();
  int* doc_counts = buffers.doc_counts.data();
  DocumentDeltas& deltas = buffers.deltas;
  const TrainingView view{counts.topic_word, counts.topic_total.data(), deltas};
  PhiloxStream rng(seed_, StreamPurpose::training, sweeps_, static_cast<uint32_t>(d));
  PositionDraws* draws = buffers.draws.data();
  const int* words = doc.words.data();
  MoveRecords records = move_records(d, buffers);
  draw_training_proposals(constants_, *word_topics_, proposal_, words, topics, doc.length, rng, draws);
  for (int pos = 0; pos < kPrefetchDistance && pos < doc.length; ++pos)
    prefetch_position(view, topics, pos, words[pos], draws[pos]);
  for (int pos = 0; pos < doc.length; ++pos) {
    const int w = words[pos];
    const int s = topics[pos];
    if (pos + kPrefetchDistance < doc.length)
      prefetch_position(view, topics, pos + kPrefetchDistance, words[pos + kPrefetchDistance],
                        draws[pos + kPrefetchDistance]);
    const int t = resample_position(constants_, view, factor.at(s), doc_counts, topics, pos, w, draws[pos]);
    if (t == s) continue;
    records.add(pos, s, t);
    deltas.move(w, s, t);
    factor.moved(s, t);
  }
  buffers.changed_count = records.changed_count;
  end_positions(d, buffers);
  deltas.clear();
}

void FastSampler::share_phases(PhaseSharing* sharing) {
  sharing_ = sharing;
  merges_concurrently_ = sharing != nullptr && sharing->attach(state_, word_topics_.get());
}

void FastSampler::begin_phase(DocumentRange phase) {
  const Corpus& corpus = state_.corpus();
  phase_first_ = phase.first;
  int start = 0;
  for (int d = phase.first; d < phase.end; ++d) {
    phase_starts_[d - phase.first] = start;
    start += corpus.docs[d].length;
  }
}

void FastSampler::merge_documents(int first, int end, FastThreadBuffers& buffers, bool shared,
                                  bool into_buckets) {
  const Corpus& corpus = state_.corpus();
  const WordTopics* tokens = word_topics_.get();
  TokenMove* moves = buffers.moves.data();
  int* slots = buffers.slots.data();
  const size_t room = buffers.moves.size();
  size_t count = 0;
  for (int d = first; d < end; ++d) {
    const document& doc = corpus.docs[d];
    if (count + static_cast<size_t>(doc.length) > room) {
      merge_moves(count, buffers, shared, into_buckets);
      count = 0;
    }
    const size_t start = phase_starts_[d - phase_first_];
    const int* topics = state_.z().z[d].data();
    count =
        narrow_phase_topics_.empty()
            ? gather_moves(phase_topics_.data() + start, topics, doc, d, tokens, moves, slots, count)
            : gather_moves(narrow_phase_topics_.data() + start, topics, doc, d, tokens, moves, slots, count);
  }
  merge_moves(count, buffers, shared, into_buckets);
}

namespace {

// Adds moves[0..count-1] to the counts; `shared`: others add at the same time.
void add_moves(TopicWordTable& topic_word, const TokenMove* moves, size_t count, bool shared) {
  for (size_t i = 0; i < count; ++i) {
    // The counts of the moves ahead, last read by other threads.
    if (i + kMergePrefetchDistance < count) {
      const TokenMove& ahead = moves[i + kMergePrefetchDistance];
      __builtin_prefetch(&topic_word(ahead.from, ahead.word), 1);
      __builtin_prefetch(&topic_word(ahead.to, ahead.word), 1);
    }
    const TokenMove& move = moves[i];
    if (shared) {
      add_shared(topic_word(move.from, move.word), -1);
      add_shared(topic_word(move.to, move.word), 1);
    } else {
      --topic_word(move.from, move.word);
      ++topic_word(move.to, move.word);
    }
  }
}

}  // namespace

void FastSampler::merge_moves(size_t count, FastThreadBuffers& buffers, bool shared, bool into_buckets) {
  const TokenMove* moves = buffers.moves.data();
  // Only this position's process writes its token (a frequent word has none).
  if (WordTopics* tokens = word_topics_.get()) {
    const int* slots = buffers.slots.data();
    for (size_t i = 0; i < count; ++i)
      if (slots[i] >= 0) tokens->set_topic(slots[i], moves[i].to);
  }
  if (!into_buckets) {
    add_moves(state_.counts().topic_word, moves, count, shared);
    return;
  }
  std::vector<std::vector<TokenMove>>& buckets = buffers.buckets;
  const auto bucket_count = static_cast<unsigned>(buckets.size());
  for (size_t i = 0; i < count; ++i)
    buckets[static_cast<unsigned>(moves[i].word) % bucket_count].push_back(moves[i]);
}

void FastSampler::add_buckets(int first, int end, bool shared) {
  TopicWordTable& topic_word = state_.counts().topic_word;
  for (int bucket = first; bucket < end; ++bucket) {
    for (const std::unique_ptr<FastThreadBuffers>& buffers : buffers_) {
      std::vector<TokenMove>& moves = buffers->buckets[static_cast<size_t>(bucket)];
      add_moves(topic_word, moves.data(), moves.size(), shared);
      moves.clear();
    }
  }
}

double FastSampler::class_scale(int d) const {
  const Model& model = state_.model();
  const Cts& counts = state_.counts();
  const double c = model.c;
  return (c + model.ell * c * c / counts.lambda[d]) / counts.doc_len[d];
}

void FastSampler::form_factor_rows() {
  const Cts& counts = state_.counts();
  // Rows only for the documents this process samples; a row's values depend
  // on its class and scale alone, not on its number.
  std::vector<DocumentRange> sampled;
  std::vector<char> samples(static_cast<size_t>(state_.corpus().num_docs), 0);
  for (size_t index = 0; index < phases_.size(); ++index) {
    sampled.push_back(sharing_ != nullptr ? sharing_->share_of(static_cast<int>(index), phases_[index])
                                          : phases_[index]);
    std::fill(samples.begin() + sampled.back().first, samples.begin() + sampled.back().end, 1);
  }
  factor_row_of_ = DocumentPages<int>(samples.size(), &samples);
  for (const DocumentRange docs : sampled)
    for (int d = docs.first; d < docs.end; ++d)
      if (state_.corpus().docs[d].length > 0)
        factor_row_of_[d] = factor_rows_.add(counts.y[d], class_scale(d));
  factor_rows_.form(class_base_.data(), class_reference_.data());
}

void FastSampler::sweep() {
  ++sweeps_;
  if (kernel_ == FastKernel::exact_draw && factor_row_of_.size() == 0) form_factor_rows();
  if (label_steps_ != nullptr) label_steps_->update(state_.model(), team_);
  const bool proposes = kernel_ == FastKernel::metropolis_hastings;
  if (proposes && !proposal_formed_) {
    proposal_.form(state_.counts().topic_word, team_);
    proposal_formed_ = true;
  }
  const int K = state_.model().K;
  int* topic_total = state_.counts().topic_total.data();
  for (size_t index = 0; index < phases_.size(); ++index) {
    const DocumentRange phase =
        sharing_ != nullptr ? sharing_->share_of(static_cast<int>(index), phases_[index]) : phases_[index];
    if (kernel_ == FastKernel::exact_draw)
      for (int k = 0; k < K; ++k) inverse_totals_[k] = 1.0 / (topic_total[k] + constants_.v_gamma);
    begin_phase(phase);
    team_.run(phase.end - phase.first, kDocumentsPerChunk, [&](int first, int end, int thread) {
      for (int d = phase.first + first; d < phase.first + end; ++d) sample_document(d, thread);
    });
    if (sharing_ != nullptr)
      sharing_->before_merge(
          static_cast<int>(index), phase, state_, word_topics_.get(),
          {narrow_phase_topics_.empty() ? nullptr : narrow_phase_topics_.data(),
           phase_topics_.empty() ? nullptr : phase_topics_.data(), phase_starts_.data(), phase_first_});
    // With several threads the moves go by word into buckets first, and
    // each bucket's into the counts by one thread: atomic additions only
    // where other processes add at the same time.
    const bool into_buckets = team_.size() > 1;
    team_.run(phase.end - phase.first, kDocumentsPerMergeChunk, [&](int first, int end, int thread) {
      merge_documents(phase.first + first, phase.first + end, *buffers_[thread], merges_concurrently_,
                      into_buckets);
    });
    if (into_buckets)
      team_.run(kBucketsPerThread * team_.size(), 1,
                [&](int first, int end, int /*thread*/) { add_buckets(first, end, merges_concurrently_); });
    for (const std::unique_ptr<FastThreadBuffers>& buffers : buffers_) {
      std::vector<int>& changes = buffers->total_changes;
      for (int k = 0; k < K; ++k) topic_total[k] += changes[k];
      changes.assign(changes.size(), 0);
    }
    if (sharing_ != nullptr) sharing_->after_merge(static_cast<int>(index));
  }
  // The next sweep's start: every process that shares the counts has merged
  // the last phase, and none changes them before its next merge.
  if (proposes) proposal_.form(state_.counts().topic_word, team_);
}

FastHeldOutSampler::FastHeldOutSampler(SamplerState& state, ThreadTeam& team, long seed,
                                       StreamPurpose purpose)
    : FastHeldOutSampler(state, team, seed, purpose, fast_kernel_for(state.model().K)) {}

FastHeldOutSampler::FastHeldOutSampler(SamplerState& state, ThreadTeam& team, long seed,
                                       StreamPurpose purpose, FastKernel kernel)
    : state_(state),
      team_(team),
      seed_(seed),
      purpose_(purpose),
      constants_(kernel_constants(state.model())),
      kernel_(kernel),
      draws_(static_cast<size_t>(team.size()),
             std::vector<PositionDraws>(kernel == FastKernel::metropolis_hastings
                                            ? static_cast<size_t>(state.corpus().max_length)
                                            : 0)),
      uniforms_(static_cast<size_t>(team.size()),
                std::vector<uint32_t>(
                    kernel == FastKernel::exact_draw ? uniform_room(state.corpus().max_length) : 0)),
      exact_(static_cast<size_t>(team.size()),
             ExactConditional(kernel == FastKernel::exact_draw ? state.model().K : 0, 0)),
      doc_counts_(static_cast<size_t>(team.size()),
                  std::vector<int>(static_cast<size_t>(state.model().K), 0)) {}

void FastHeldOutSampler::sweep(const Cts& trained, const WordTopics* trained_topics,
                               const WordProposal* frequent) {
  sweep(trained, trained_topics, frequent, all_documents(state_.corpus()));
}

void FastHeldOutSampler::sweep(const Cts& trained, const WordTopics* trained_topics,
                               const WordProposal* frequent, DocumentRange docs) {
  ++sweeps_;
  const Corpus& corpus = state_.corpus();
  Cts& counts = state_.counts();
  const int K = state_.model().K;
  const HeldOutView view{trained.topic_word, trained.topic_total.data()};
  const NoFactor factor;
  const bool exactly = kernel_ == FastKernel::exact_draw;
  if (exactly)
    for (ExactConditional& exact : exact_) exact.begin_held_out_sweep(constants_, trained.topic_total.data());
  team_.run(docs.end - docs.first, kDocumentsPerChunk, [&](int first, int end, int thread) {
    PositionDraws* draws = draws_[thread].data();
    uint32_t* uniforms = uniforms_[thread].data();
    ExactConditional& exact = exact_[thread];
    int* doc_counts = doc_counts_[thread].data();
    for (int d = docs.first + first; d < docs.first + end; ++d) {
      const document& doc = corpus.docs[d];
      double* column = writes_columns_ ? doc_column(counts, K, d) : nullptr;
      int* topics = state_.z().z[d].data();
      for (int pos = 0; pos < doc.length; ++pos) ++doc_counts[topics[pos]];
      PhiloxStream rng(seed_, purpose_, sweeps_, static_cast<uint32_t>(d));
      if (exactly) {
        rng.next_blocks(uniform_blocks(doc.length), uniforms);
        exact.begin_held_out_document(constants_, doc_counts);
      } else {
        draw_proposals(constants_, *trained_topics, *frequent, doc.words.data(), doc.length, rng, draws);
      }
      for (int pos = 0; pos < doc.length; ++pos) {
        const int s = topics[pos];
        const int w = doc.words[pos];
        int t;
        if (exactly) {
          if (pos + 1 < doc.length) trained.topic_word.prefetch_word(doc.words[pos + 1]);
          t = exact.draw_held_out(constants_, trained.topic_word, w, s, uniform_of(uniforms[pos]));
        } else {
          if (pos + 1 < doc.length)
            prefetch_position(view, topics, pos + 1, doc.words[pos + 1], draws[pos + 1]);
          t = resample_position(constants_, view, factor, doc_counts, topics, pos, w, draws[pos]);
        }
        if (t == s) continue;
        topics[pos] = t;
        --doc_counts[s];
        ++doc_counts[t];
        if (column != nullptr) {
          column[s] -= 1.0;
          column[t] += 1.0;
        }
        if (exactly) exact.moved_held_out(constants_, s, t);
      }
      for (int pos = 0; pos < doc.length; ++pos) doc_counts[topics[pos]] = 0;
    }
  });
}
