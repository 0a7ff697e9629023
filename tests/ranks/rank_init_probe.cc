// rank_init_probe: the fast sampler's initialisation of the example corpus
// over the ranks it is started with, and its first sweep. Each rank checks
// that it drew the topics of only the documents it samples and that, once
// attached to its machine, it keeps only its own documents' topics and the
// words it reads; rank 0 prints how many documents broke that, then the
// counts the sweeps start from, which must be those of one process, counted
// by the ranks into their machine's table as they initialise and summed
// between the machines, and every position's topic as the ranks gather
// those of their likelihood blocks. It prints how many machines' tables
// (and tokens) differ from rank 0's, then the same after one sweep. It also
// reads the corpus as a training run over ranks does, for the words of only
// the documents the rank reads, saved topics for those of only the
// documents it initialises, and a prediction's trained counts from the
// words of its blocks, into a table its machine's ranks share (and the word
// proposal's tokens of that table, in memory they share too). With the
// argument "two-steps" the sampler takes the two steps, whose word
// proposal's tokens the ranks form together, and with "label-softmax" it
// switches to them (as --learn-weights does): each rank checks the slots of
// the positions it initialised against one process's, and rank 0 prints the
// machine's tokens, which must be one process's. The initialisation and the
// readers print their own lines too, on every rank.
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "model/assignment_file.h"
#include "model/model_reader.h"
#include "ranks/communicator.h"
#include "ranks/launch.h"
#include "run/driver.h"
#include "run/rank_phases.h"
#include "sampler/fast_sampler.h"
#include "sampler/word_topics.h"
#include "support/loaded_state.h"
#include "support/topic_pages.h"

namespace {

constexpr int kTopics = 12;
constexpr long kSeed = 11;
// Small phases, so that every rank samples a share of several.
constexpr int kProbeTokensPerPhase = 1500;

uint64_t hash_of(const int* values, size_t count, uint64_t hash = 1469598103934665603ull) {
  for (size_t i = 0; i < count; ++i) hash = (hash ^ static_cast<uint32_t>(values[i])) * 1099511628211ull;
  return hash;
}

// What rank comm.rank() holds of each document, as flags.
enum Role { samples = 1, reads_for_likelihood = 2 };

std::vector<int> expected_roles(const Corpus& corpus, const std::vector<DocumentRange>& phases,
                                Communicator& comm) {
  std::vector<int> roles(static_cast<size_t>(corpus.num_docs), 0);
  const DocumentRange blocks = documents_of(corpus, block_shares(corpus, comm.size())[comm.rank()]);
  for (int d = blocks.first; d < blocks.end; ++d) roles[d] |= reads_for_likelihood;
  for (const DocumentRange phase : phases) {
    const DocumentRange mine = rank_shares(corpus, phase, comm.size())[comm.rank()];
    for (int d = mine.first; d < mine.end; ++d) roles[d] |= samples;
  }
  return roles;
}

// What a sweep starts from or ended with, on rank 0: over ranks every
// position's topic from the ranks' gathered likelihood blocks, and how many
// machines' tables and tokens differ from rank 0's machine's. Every rank
// calls it.
void print_counts(Communicator& comm, const SamplerState& state, RankPhaseSharing* sharing,
                  const WordTopics* tokens) {
  const Corpus& corpus = state.corpus();
  const Cts& counts = state.counts();
  const TopicWordTable& table = counts.topic_word;
  std::vector<int32_t> every_topic;
  if (sharing != nullptr) {
    const DocumentRange blocks = documents_of(corpus, sharing->likelihood_blocks());
    const DocumentTopics gathered = sharing->block_topics();
    std::vector<int32_t> mine;
    for (int d = blocks.first; d < blocks.end; ++d)
      mine.insert(mine.end(), gathered.of(d), gathered.of(d) + corpus.docs[d].length);
    every_topic = comm.values_to_first(mine);
  } else {
    for (const std::vector<int>& topics : test_support::topics_of(state.z().z))
      every_topic.insert(every_topic.end(), topics.begin(), topics.end());
  }
  uint64_t held = hash_of(table.word(0), table.size());
  std::vector<int> token_topics;
  for (size_t slot = 0; tokens != nullptr && slot < tokens->storage_size(); ++slot)
    token_topics.push_back(tokens->topic_at(static_cast<int>(slot)));
  held = hash_of(token_topics.data(), token_topics.size(), held);
  const std::vector<int32_t> every_machine = comm.values_to_first(
      std::vector<int32_t>{static_cast<int32_t>(held), static_cast<int32_t>(held >> 32)});
  if (!writes_output(comm)) return;
  int differ = 0;
  for (size_t at = 0; at < every_machine.size(); at += 2)
    if (every_machine[at] != every_machine[0] || every_machine[at + 1] != every_machine[1]) ++differ;
  std::printf("table: %016llx\n", static_cast<unsigned long long>(hash_of(table.word(0), table.size())));
  std::printf("topics: %016llx\n",
              static_cast<unsigned long long>(hash_of(every_topic.data(), every_topic.size())));
  std::printf("totals:");
  for (const int total : counts.topic_total) std::printf(" %d", total);
  if (tokens != nullptr)
    std::printf("\ntokens: %016llx",
                static_cast<unsigned long long>(hash_of(token_topics.data(), token_topics.size())));
  std::printf("\nmachines whose counts differ from rank 0's: %d\n", differ);
}

}  // namespace

int main(int argc, char** argv) {
  std::unique_ptr<Communicator> comm = open_communicator(&argc, &argv);
  const std::string mode = argc > 1 ? argv[1] : "";
  LoadedState loaded(debian_small(), kTopics, kSeed);
  SamplerState& state = loaded.state();
  const Corpus& corpus = state.corpus();
  // One process's slots, from every document's words (the topics play no part in them).
  const std::unique_ptr<assignment> no_topics(new_assignment(&corpus));
  const WordTopics whole_slots(corpus, *no_topics, state.model().v, state.model().K);
  ThreadTeam team(2);
  const std::vector<DocumentRange> phases = sweep_phases(corpus, kProbeTokensPerPhase);
  const bool ranked = comm->size() > 1;
  std::unique_ptr<RankPhaseSharing> sharing;
  if (ranked) {
    sharing = std::make_unique<RankPhaseSharing>(*comm, state, phases, team);
    // As a run does, the rank holds room for the topics it draws only.
    state.z().z = DocumentPages<std::vector<int>>(corpus.docs.size(), &sharing->initialised_documents());
  }
  fast_init_state(state, {false, false, true}, kSeed, team, !ranked,
                  ranked ? &sharing->initialised_documents() : nullptr);

  int64_t broken = 0;
  if (ranked) {
    // Each rank counted its topics straight into its machine's table, the
    // only one it holds: what the machine's first rank adds to a count there,
    // every rank of the machine reads.
    TopicWordTable& table = state.counts().topic_word;
    comm->machine_barrier();
    const int counted = table(0, 0);
    comm->machine_barrier();
    if (comm->machine_rank() == 0) table(0, 0) += 1000;
    comm->machine_barrier();
    if (table.words() != state.model().v || table(0, 0) != counted + 1000) ++broken;
    comm->machine_barrier();
    if (comm->machine_rank() == 0) table(0, 0) -= 1000;
    comm->machine_barrier();
  }
  const std::vector<int> roles = ranked ? expected_roles(corpus, phases, *comm) : std::vector<int>();
  if (ranked) {
    // Before the sums: this rank's counts are those of the topics it drew,
    // and it drew those of the documents it samples.
    int64_t drawn = 0;
    for (int d = 0; d < corpus.num_docs; ++d) {
      const bool should_draw = (roles[d] & samples) != 0;
      const bool drew = state.z().z.holds(d) && !state.z().z[d].empty();
      if (corpus.docs[d].length > 0 && drew != should_draw) ++broken;
      if (drew) drawn += corpus.docs[d].length;
    }
    int64_t counted = 0;
    for (const int total : state.counts().topic_total) counted += total;
    if (counted != drawn) ++broken;
  }
  if (ranked) {
    // Read over ranks (for a run's phases), the corpus holds the words of
    // only the documents the rank reads and every document's length and label.
    const std::vector<int> run_roles = expected_roles(corpus, sweep_phases(corpus, kTokensPerPhase), *comm);
    Corpus* read = new_corpus();
    const WordsToKeep words = training_words(*comm, state.model().v);
    read_data(debian_small().data_dir.c_str(), "train.txt", nullptr, read, nullptr, 1.0, &words);
    for (int d = 0; d < corpus.num_docs; ++d) {
      const document& doc = read->docs[d];
      const bool words_as_read = doc.words == corpus.docs[d].words;
      if (doc.length != corpus.docs[d].length || doc.label != corpus.docs[d].label ||
          (run_roles[d] != 0 ? !words_as_read : !doc.words.empty()))
        ++broken;
    }
    free_corpus(read);
  }
  if (ranked) {
    // Saved topics read for the documents the rank initialises keep those
    // documents' topics, as saved, and no others.
    std::string dir = (std::filesystem::temp_directory_path() / "rank_init_probe_XXXXXX").string();
    if (mkdtemp(dir.data()) == nullptr) return 2;
    const std::unique_ptr<assignment> saved(new_assignment(&corpus));
    for (int d = 0; d < corpus.num_docs; ++d)
      for (size_t i = 0; i < saved->z[d].size(); ++i)
        saved->z[d][i] = static_cast<int>((7 * d + i) % kTopics);
    write_assignment(&corpus, saved.get(), dir + "/z.txt");
    const std::vector<char> kept = documents_initialised(*comm, corpus, phases);
    const std::unique_ptr<assignment> read(read_topic_assignmnet(&corpus, dir.c_str(), &kept, kTopics));
    // and hold no page of documents the rank does not sample.
    const std::vector<int> none;
    const size_t page = DocumentPages<std::vector<int>>::kDocumentsPerPage;
    for (int d = 0; d < corpus.num_docs; ++d) {
      const bool should_keep = (roles[d] & samples) != 0;
      const std::vector<int>& topics = read->z.holds(d) ? read->z[d] : none;
      if (topics != (should_keep ? saved->z[d] : none)) ++broken;
      bool page_sampled = false;
      for (size_t other = d / page * page; other < std::min(corpus.docs.size(), d / page * page + page);
           ++other)
        page_sampled = page_sampled || (roles[other] & samples) != 0;
      if (read->z.holds(d) != page_sampled) ++broken;
    }
    // A prediction's trained counts, from the words of the rank's blocks
    // alone, summed over the ranks: those of every document. All but the
    // last two documents, as a training run of a share of the file left them.
    Corpus* blocks_read = new_corpus();
    const WordsToKeep words = held_out_words(*comm, state.model().v);
    read_data(debian_small().data_dir.c_str(), "train.txt", nullptr, blocks_read, nullptr, 1.0, &words);
    for (int d = 0; d < corpus.num_docs; ++d)
      if (blocks_read->docs[d].words !=
          ((roles[d] & reads_for_likelihood) != 0 ? corpus.docs[d].words : std::vector<int>()))
        ++broken;
    const int trained_docs = corpus.num_docs - 2;
    const Corpus trained_share{
        0, trained_docs, 0, std::vector<document>(corpus.docs.begin(), corpus.docs.begin() + trained_docs)};
    write_assignment(&trained_share, saved.get(), dir + "/z.txt");
    const std::unique_ptr<Cts> whole(read_trained_counts(&state.model(), &corpus, trained_docs, dir));
    // Also from every document's words: each rank counts its blocks only.
    // The table is the machine's memory, not the rank's: what the machine's
    // first rank writes into it, each of the machine's ranks reads, and no
    // other machine's.
    const int machine = comm->machines()[static_cast<size_t>(comm->rank())];
    for (const Corpus* words_of : {static_cast<const Corpus*>(blocks_read), &corpus}) {
      const std::unique_ptr<Cts> summed(
          trained_counts_of_blocks(*comm, &state.model(), words_of, trained_docs, dir));
      if (whole->topic_total != summed->topic_total ||
          !std::equal(whole->topic_word.word(0), whole->topic_word.word(0) + whole->topic_word.size(),
                      summed->topic_word.word(0)))
        ++broken;
      // The tokens of the two steps' word proposal, written by the machine's
      // first rank alone into memory the machine shares: those of one
      // process on every rank.
      MachineTokens shared = machine_trained_topics(*comm, *summed);
      const WordTopics whole_tokens(whole->topic_word);
      for (int w = 0; w < state.model().v; ++w) {
        if (shared.tokens->tokens_of(w) != whole_tokens.tokens_of(w)) {
          ++broken;
          continue;
        }
        for (int i = 0; i < whole_tokens.tokens_of(w); ++i)
          if (shared.tokens->topic(w, i) != whole_tokens.topic(w, i)) ++broken;
      }
      shared.tokens.reset();
      comm->release_memory(shared.block);
      comm->barrier();
      if (comm->machine_rank() == 0) summed->topic_word(0, 0) += 1000 + machine;
      comm->machine_barrier();
      if (summed->topic_word(0, 0) != whole->topic_word(0, 0) + 1000 + machine) ++broken;
      comm->barrier();
    }
    free_corpus(blocks_read);
    std::filesystem::remove_all(dir);
  }
  FastSampler sampler(state, team, kSeed, kProbeTokensPerPhase,
                      mode == "two-steps" ? FastKernel::metropolis_hastings : FastKernel::exact_draw,
                      sharing.get());
  if (mode == "label-softmax") sampler.use_label_softmax();
  if (ranked) {
    sampler.share_phases(sharing.get());
    // The slots of the positions it initialised: those of one process.
    const WordTopics* tokens = sampler.word_topics();
    for (int d = 0; tokens != nullptr && d < corpus.num_docs; ++d) {
      if ((roles[d] & samples) == 0) continue;
      const int* slot = tokens->slots_of(d);
      const int* whole_slot = whole_slots.slots_of(d);
      for (const int w : corpus.docs[d].words)
        if (whole_slots.has_tokens(w) && (!tokens->has_tokens(w) || *slot++ != *whole_slot++)) ++broken;
      if (slot != tokens->slots_of(d + 1)) ++broken;
    }
    // Attached: its own documents' topics, and the words of those it reads.
    for (int d = 0; d < corpus.num_docs; ++d) {
      if (corpus.docs[d].length == 0) continue;
      const bool has_topics = state.z().z.holds(d) && !state.z().z[d].empty();
      const bool has_words = !corpus.docs[d].words.empty();
      if (has_topics != ((roles[d] & samples) != 0) || has_words != (roles[d] != 0)) ++broken;
    }
  }
  comm->sum_in_place(&broken, 1);
  if (writes_output(*comm)) {
    std::printf("ranks: %d\n", comm->size());
    std::printf("documents held beyond their share: %lld\n", static_cast<long long>(broken));
  }
  print_counts(*comm, state, sharing.get(), sampler.word_topics());
  if (writes_output(*comm)) {
    const Cts& counts = state.counts();
    std::printf("classes: %016llx, per class:",
                static_cast<unsigned long long>(hash_of(counts.y.data(), counts.y.size())));
    for (const int documents : counts.Cy) std::printf(" %d", documents);
    std::printf("\n");
  }
  if (ranked) sampler.write_no_columns();
  sampler.sweep();
  if (writes_output(*comm)) std::printf("after a sweep:\n");
  print_counts(*comm, state, sharing.get(), sampler.word_topics());
  return 0;
}
