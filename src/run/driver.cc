#include "run/driver.h"

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>

#include "files/fail.h"
#include "files/output_file.h"
#include "model/assignment_file.h"
#include "model/model_files.h"
#include "model/model_reader.h"
#include "model/prediction.h"
#include "model/top_words.h"
#include "numeric/rng.h"
#include "run/document_files.h"
#include "run/evaluated_prediction.h"
#include "run/input_checks.h"
#include "run/learned_training.h"
#include "run/rank_phases.h"
#include "sampler/fast_sampler.h"
#include "sampler/held_out_sweep.h"
#include "sampler/init_state.h"
#include "sampler/likelihood.h"
#include "sampler/scratch.h"
#include "sampler/sparse_sweep.h"
#include "sampler/state.h"
#include "sampler/train_sweep.h"

namespace {

// Sizes come from the settings or the model files, so a model too large for
// memory is bad input, not a crash: `make` builds it or the run stops naming
// `source`.
template <typename Make>
auto sized_from_input(const std::string& source, const Make& make) -> decltype(make()) {
  try {
    return make();
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  } catch (const scythe::scythe_alloc_error&) {
  }
  fail(source, "the model and its tables do not fit in memory");
}

// The count tables of a corpus; their document-topic matrix indexes its
// (K+1) x D entries with 32-bit unsigned ints, which bounds K for a corpus
// (also where `document_matrix` is false and a stand-in of one column takes
// its place, so that ranks refuse what one process refuses).
Cts* tables_for(const Model* model, const Corpus* corpus, const std::string& source, bool document_matrix,
                bool word_table = true) {
  if ((static_cast<unsigned long long>(model->K) + 1) * static_cast<unsigned long long>(corpus->num_docs) >
      std::numeric_limits<unsigned int>::max())
    fail(source, "K = " + std::to_string(model->K) + " topics for " + std::to_string(corpus->num_docs) +
                     " documents exceed the 4294967295 entries of a document-topic matrix");
  check_model_size(model->K, model->v, model->L, model->C, corpus->num_docs, source);
  return sized_from_input(
      source, [&] { return new_cts(model->K, word_table ? model->v : 0, corpus, document_matrix); });
}

// The sweep of the training corpus, exact or sparse, or with --learn-weights
// the learned-weights iteration; all draw from the worker they are handed.
class TrainingSweep {
 public:
  TrainingSweep(SamplerKind kind, SamplerState& state, LearnedTraining* learned)
      : state_(state), learned_(learned) {
    if (kind == SamplerKind::sparse && learned == nullptr) sparse_ = std::make_unique<SparseSampler>(state);
  }
  void run(Worker& worker) {
    if (learned_ != nullptr)
      learned_->iterate(worker);
    else if (sparse_ != nullptr)
      sparse_->sweep(worker);
    else
      train_sweep(state_, worker, all_documents(state_.corpus()));
  }

 private:
  SamplerState& state_;
  LearnedTraining* learned_;
  std::unique_ptr<SparseSampler> sparse_;
};

// The corpus sampled alongside training, with its own worker.
struct HeldOut {
  std::unique_ptr<SamplerState> state;
  std::unique_ptr<Worker> worker;
};

// One training iteration: the sweeps, their processor time and, every third
// iteration, the log-likelihoods.
void training_pass(int i, TrainingSweep& sweep, SamplerState& state, Worker& worker, const HeldOut& held_out,
                   IterationReporter& reporter) {
  const std::clock_t t1 = std::clock();
  sweep.run(worker);
  const std::clock_t t2 = std::clock();
  const std::clock_t t3 = std::clock();
  if (held_out.state != nullptr)
    held_out_sweep(*held_out.state, state.counts(), *held_out.worker,
                   all_documents(held_out.state->corpus()));
  const std::clock_t t4 = std::clock();
  reporter.sweep_time(i, ((t2 - t1) + (t4 - t3)) / 1000000.0);
  if (i % 3 != 0) return;
  reporter.training_likelihood(i, training_log_likelihood(state));
  if (held_out.state != nullptr)
    reporter.held_out_likelihood(i, held_out_log_likelihood(*held_out.state, state.counts()));
}

// One flag per document of `corpus`: set for those of `docs`.
std::vector<char> flags_of(const Corpus& corpus, DocumentRange docs) {
  std::vector<char> flags(static_cast<size_t>(corpus.num_docs), 0);
  std::fill(flags.begin() + docs.first, flags.begin() + docs.end, 1);
  return flags;
}

// One flag per document of `corpus`: set for those of this rank's blocks.
std::vector<char> own_block_flags(const Communicator& comm, const Corpus& corpus) {
  return flags_of(corpus, documents_of(corpus, own_blocks(comm, corpus)));
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The training iterations of the fast sampler on plan.threads threads, from
// its own initialisation on; `held_out` may be null. The time reported is
// the sweeps' wall time: their processor time adds up the threads. Over
// ranks returns the sharing, which gathers each rank's blocks' topics of
// the last sweep; null for one process.
std::unique_ptr<RankPhaseSharing> sample_fast(const RunPlan& plan, SamplerState& state,
                                              SamplerState* held_out, IterationReporter& reporter,
                                              Communicator& comm) {
  ThreadTeam team(plan.threads);
  const long seed = run_seed();
  const bool ranked = comm.size() > 1;
  // Over ranks a rank keeps of the documents only what it reads (their
  // topics and words: run/rank_phases.h); the weight step counts those of
  // the documents of the rank's likelihood blocks from their topics
  // gathered after the sweep. A rank initialises only the documents it
  // samples, the counts are summed over the machine's ranks and then
  // between the machines, and the word proposal's tokens (of the two steps:
  // K > 200, or the label softmax from its switch on) formed by the ranks
  // together. One process builds no sharing, and keeps none of its tables
  // per document. The sweeps read no document-topic matrix, so none is
  // written while they run: each document's counts are counted from its
  // topics where they are needed, and one process fills its matrix from
  // the topics once, for the files, after the last sweep.
  std::unique_ptr<RankPhaseSharing> sharing;
  if (ranked)
    sharing =
        std::make_unique<RankPhaseSharing>(comm, state, sweep_phases(state.corpus(), kTokensPerPhase), team);
  fast_init_state(state, {false, plan.start_from_saved_topics, true}, seed, team, false,
                  ranked ? &sharing->initialised_documents() : nullptr);
  FastSampler sampler(state, team, seed, kTokensPerPhase, fast_kernel_for(state.model().K), sharing.get());
  std::unique_ptr<LearnedTraining> learned;
  if (plan.learn_weights) learned = std::make_unique<LearnedTraining>(plan, state, sampler, team, seed);
  sampler.write_no_columns();
  if (ranked) {
    sampler.share_phases(sharing.get());
    if (learned != nullptr)
      learned->share_out(
          comm, [shared = sharing.get()] { return shared->block_topics(); },
          documents_of(state.corpus(), sharing->likelihood_blocks()));
  }
  // Every rank holds the same counts; rank 0 alone prints the figures.
  const bool reports = writes_output(comm);
  const BlockRange training_blocks =
      ranked ? sharing->likelihood_blocks() : block_shares(state.corpus(), 1).front();
  // Each rank samples its own blocks of the held-out documents and sums
  // their log-likelihood; the block sums are added in block order. Over
  // ranks it keeps only those documents, and no document-topic matrix.
  std::unique_ptr<FastHeldOutSampler> held_out_sampler;
  BlockRange held_out_blocks{0, 0};
  if (held_out != nullptr) {
    held_out_blocks = own_blocks(comm, held_out->corpus());
    const DocumentRange mine = documents_of(held_out->corpus(), held_out_blocks);
    const std::vector<char> initialised = flags_of(held_out->corpus(), mine);
    fast_init_state(*held_out, {true, false, false}, seed, team, !ranked, ranked ? &initialised : nullptr);
    held_out_sampler = std::make_unique<FastHeldOutSampler>(*held_out, team, seed, StreamPurpose::held_out);
    if (ranked) {
      keep_only_documents(*held_out, mine);
      held_out_sampler->write_no_columns();
    }
  }
  int i = 1;
  do {
    const auto start = std::chrono::steady_clock::now();
    // The blocks' topics gathered after the last sweep are not kept through
    // this one.
    if (ranked) sharing->release_block_topics();
    if (learned != nullptr)
      learned->iterate_fast();
    else
      sampler.sweep();
    if (held_out_sampler != nullptr)
      held_out_sampler->sweep(state.counts(), sampler.word_topics(), sampler.frequent_proposal(),
                              documents_of(held_out->corpus(), held_out_blocks));
    reporter.sweep_time(i, seconds_since(start));
    if (i % 3 == 0) {
      // Each rank sums its blocks of the training documents (the held-out
      // form with the state's own counts), their counts counted from their
      // topics: over ranks those gathered from the ranks that sample them.
      const double training = ordered_sum(
          comm, ranked ? fast_training_block_sums(state, sharing->block_topics(), team, training_blocks.first,
                                                  training_blocks.end)
                       : fast_counted_held_out_block_sums(state, state.counts(), team, training_blocks.first,
                                                          training_blocks.end));
      if (reports)
        reporter.training_likelihood(i, training / static_cast<double>(state.corpus().total_words));
      if (held_out != nullptr) {
        const double S = ordered_sum(
            comm, ranked ? fast_counted_held_out_block_sums(*held_out, state.counts(), team,
                                                            held_out_blocks.first, held_out_blocks.end)
                         : fast_held_out_block_sums(*held_out, state.counts(), team, held_out_blocks.first,
                                                    held_out_blocks.end));
        if (reports) reporter.held_out_likelihood(i, S / static_cast<double>(held_out->corpus().total_words));
      }
    }
    ++i;
  } while (i <= plan.settings.gibbs_max_iter);
  if (learned != nullptr) learned->store_posterior_mean();
  if (!ranked) fast_fill_document_columns(state, team);
  return sharing;
}

// The prediction passes of the fast sampler against the restored counts,
// each one averaged when the prediction is evaluated. Each rank samples its
// own blocks of the documents and keeps only those, with no document-topic
// matrix. Returns every rank's documents (one range for one process).
std::vector<DocumentRange> predict_fast(const RunPlan& plan, SamplerState& state, const Cts& trained,
                                        ProportionAverage& average, Communicator& comm) {
  ThreadTeam team(plan.threads);
  const long seed = run_seed();
  const bool ranked = comm.size() > 1;
  const Corpus& corpus = state.corpus();
  const std::vector<DocumentRange> shares = block_document_shares(corpus, comm.size());
  const DocumentRange mine = shares[static_cast<size_t>(comm.rank())];
  // Over ranks each rank initialises its own documents only; the sweeps
  // read the trained counts (the machine's shared table), never the state's
  // own topic-word table, which over ranks holds no words.
  const std::vector<char> initialised = flags_of(corpus, mine);
  fast_init_state(state, {ranked, false, false}, seed, team, !ranked, ranked ? &initialised : nullptr);
  FastHeldOutSampler sampler(state, team, seed, StreamPurpose::prediction);
  if (ranked) {
    keep_only_documents(state, mine);
    sampler.write_no_columns();
  }
  // Over ranks after the heap is trimmed (keep_only_documents): a machine's
  // first rank writes every token at once, which would otherwise add to
  // the pages that reading left behind. The frequent words' proposal every
  // rank forms from the table itself.
  std::unique_ptr<const WordTopics> trained_topics;
  std::unique_ptr<const WordProposal> frequent;
  void* shared_tokens = nullptr;  // over ranks, the machine's block that holds them
  if (sampler.reads_tokens() && ranked) {
    MachineTokens shared = machine_trained_topics(comm, trained);
    trained_topics = std::move(shared.tokens);
    shared_tokens = shared.block;
  } else if (sampler.reads_tokens()) {
    trained_topics = std::make_unique<const WordTopics>(trained.topic_word);
  }
  if (sampler.reads_tokens()) frequent = std::make_unique<const WordProposal>(trained.topic_word, team);
  int i = 1;
  do {
    sampler.sweep(trained, trained_topics.get(), frequent.get(), mine);
    if (plan.evaluates_prediction()) {
      if (ranked)
        average.after_sweep(i, state, mine);
      else
        average.after_sweep(i, state);
    }
    ++i;
  } while (i <= plan.settings.gibbs_max_iter);
  // Nothing reads the tokens after the last sweep: their pages go before
  // rank 0 receives every rank's topics for the files.
  trained_topics.reset();
  frequent.reset();
  if (shared_tokens != nullptr) comm.release_memory(shared_tokens);
  return shares;
}

// The model files, the top-words report, then "z.txt", the last file of a run;
// they replace an earlier run's once all of them are written. Every rank
// calls it: the other ranks format their parts of the files of every
// document, in the order rank 0 writes them.
void write_results(const RunPlan& plan, const SamplerState& state, const vocabulary* vocab,
                   DocumentFiles& files, const Communicator& comm) {
  if (!writes_output(comm)) {
    files.write_counts({});  // the paths are rank 0's
    files.write_topics({});
    return;
  }
  const RunDirectory& dir = plan.run_dir;
  const Model& model = state.model();
  ResultBatch results;
  make_directory(dir.model_dir());
  save_model(&model, &state.counts(), state.corpus().num_docs, dir.model_dir().c_str(),
             [&](const std::string& path) { files.write_counts(path); });
  const int top_words = plan.settings.top_words;
  print_top_words(top_words, 0, model.K - 1, state.counts().topic_word, &state.counts(), vocab,
                  dir.top_words_report(top_words).c_str(), plan.threads);
  save_topic_assignmnet(dir.assignment_dir().c_str(),
                        [&](const std::string& path) { files.write_topics(path); });
  results.put_in_place();
}

// Over ranks, the predicted classes of the documents `shares[rank]` of each
// rank from their topics, on rank 0 in document order; nothing on the others.
std::vector<int> classes_to_first(Communicator& comm, const SamplerState& state,
                                  const std::vector<DocumentRange>& shares) {
  const int K = state.model().K;
  const Corpus& corpus = state.corpus();
  const DocumentRange mine = shares[static_cast<size_t>(comm.rank())];
  std::vector<double> topic_counts(static_cast<size_t>(K));
  std::vector<int32_t> classes;
  for (int d = mine.first; d < mine.end; ++d) {
    std::fill(topic_counts.begin(), topic_counts.end(), 0.0);
    for (const int topic : state.z().z[d]) topic_counts[topic] += 1.0;
    classes.push_back(predicted_class(&state.model(), topic_counts.data(), corpus.docs[d].length));
  }
  return comm.values_to_first(classes);
}

// The sampled topics in the layout of "z.txt", the document-topic counts in
// that of "model_n.txt", the predicted classes in that of "model_y.txt"; then
// the share of documents whose predicted class is their label. On rank 0;
// the other ranks have formatted their parts of the first two.
void write_predictions(const RunPlan& plan, const SamplerState& state, DocumentFiles& files,
                       const std::vector<int>& classes) {
  const RunDirectory& dir = plan.run_dir;
  const Corpus& corpus = state.corpus();
  ResultBatch results;
  files.write_topics(dir.predicted_topics());
  files.write_counts(dir.predicted_counts());
  write_predicted_classes(classes, dir.predicted_classes());
  results.put_in_place();
  int correct = 0;
  for (int d = 0; d < corpus.num_docs; ++d)
    if (classes[static_cast<size_t>(d)] == corpus.docs[static_cast<size_t>(d)].label) ++correct;
  std::printf("prediction accuracy: %lf\n", static_cast<double>(correct) / corpus.num_docs);
}

// The end of a run: the generator, then the state, the model and the vocabulary.
void release_run(std::unique_ptr<SamplerState> state, Model* model, vocabulary* vocab) {
  free_rng();
  state.reset();
  free_model(model);
  if (vocab != nullptr) free_vocabulary(vocab);
  std::printf("--- All space is freed!!!\n");
  std::vector<double>().swap(vec);
}

}  // namespace

WordsToKeep training_words(Communicator& comm, int v) {
  // The phases are the sampler's, fixed by the lengths alone.
  return {[&comm](const Corpus& corpus) {
            return documents_read(comm, corpus, sweep_phases(corpus, kTokensPerPhase));
          },
          v, writes_output(comm)};
}

WordsToKeep held_out_words(Communicator& comm, int v) {
  return {[&comm](const Corpus& corpus) { return own_block_flags(comm, corpus); }, v, writes_output(comm)};
}

void train(const RunPlan& plan, Corpus* corpus, Corpus* test_corpus, vocabulary* vocab,
           IterationReporter& reporter, Communicator& comm) {
  const mivo_params& settings = plan.settings;
  check_inputs(plan, {settings.K, settings.L, settings.C, vocab->size}, *corpus, test_corpus);
  initial_rng();
  const std::string model_source = plan.settings_source();
  const long long documents = corpus->num_docs + (test_corpus != nullptr ? test_corpus->num_docs : 0);
  check_model_size(settings.K, vocab->size, settings.L, settings.C, documents, model_source);
  Model* model = sized_from_input(model_source, [&] {
    return random_init(settings.K, vocab->size, settings.c, settings.C, settings.ell,
                       static_cast<double>(settings.L), settings.nu, settings.alpha, settings.gamma);
  });
  model->omega = settings.omega;
  // Over ranks the fast sampler counts each document's topics where it reads
  // them: no rank holds a held-out or a training document-topic matrix, and
  // rank 0 writes the files of every document in parts. Nor a topic-word
  // table of its own: the ranks count into their machine's
  // (RankPhaseSharing).
  const bool ranked = plan.sampler == SamplerKind::fast && comm.size() > 1;
  Cts* counts = tables_for(model, corpus, model_source, !ranked, !ranked);
  assignment* z;
  if (plan.start_from_saved_topics && ranked) {
    // Every line is checked, but only the topics of the documents this rank
    // initialises are kept.
    const std::vector<char> kept =
        documents_initialised(comm, *corpus, sweep_phases(*corpus, kTokensPerPhase));
    z = read_topic_assignmnet(corpus, plan.saved_topics_dir, &kept, model->K);
  } else if (plan.start_from_saved_topics) {
    z = read_topic_assignmnet(corpus, plan.saved_topics_dir);
    check_assignment_topics(z, model->K, plan.saved_topics_file());
  } else if (ranked) {
    // A rank holds and sizes only the topics it draws.
    const std::vector<char> kept =
        documents_initialised(comm, *corpus, sweep_phases(*corpus, kTokensPerPhase));
    z = new_assignment(corpus, false, &kept);
  } else {
    z = new_assignment(corpus);
  }
  auto state = std::make_unique<SamplerState>(model, corpus, counts, z);
  std::printf(">>>>>> Begin Gibbs sampling iteration for KELVO Model ......\n");
  if (plan.sampler == SamplerKind::fast) {
    std::unique_ptr<SamplerState> held_out;
    // Held-out documents are sampled against the training counts, which over
    // ranks live in the machine's memory: their own table is left without
    // words there, since nothing counts into it or reads it.
    if (test_corpus != nullptr) {
      // Over ranks each rank holds the topics of its own blocks only.
      const std::vector<char> own = ranked ? own_block_flags(comm, *test_corpus) : std::vector<char>{};
      held_out = std::make_unique<SamplerState>(
          model, test_corpus, tables_for(model, test_corpus, model_source, !ranked, !ranked),
          new_assignment(test_corpus, !ranked, ranked ? &own : nullptr));
    }
    const std::unique_ptr<RankPhaseSharing> sharing =
        sample_fast(plan, *state, held_out.get(), reporter, comm);
    held_out.reset();
    // The sampler's buffers, freed by now, lay between blocks still in use:
    // their pages go back to the system before the writers ask for theirs.
    malloc_trim(0);
    if (sharing != nullptr) {
      // Each rank's documents for the files: those of its likelihood blocks,
      // their topics gathered after the last sweep.
      const DocumentTopics topics = sharing->block_topics();
      DocumentFilesInParts files(comm, *corpus, model->K, block_document_shares(*corpus, comm.size()),
                                 [topics](int d) { return topics.of(d); });
      write_results(plan, *state, vocab, files, comm);
    } else {
      WholeDocumentFiles files(*state, plan.threads);
      write_results(plan, *state, vocab, files, comm);
    }
    // No rank ends before the results are in place: a rank that stopped
    // early would look to the launcher like one that failed.
    comm.barrier();
    std::printf(">>>>>> End Gibbs sampling iteration \n");
    release_run(std::move(state), model, vocab);
    return;
  }
  init_state(*state, {false, plan.start_from_saved_topics, true}, run_seed());
  vec.resize(static_cast<size_t>(model->K));
  Worker worker(glob_r, vec, *corpus);
  std::unique_ptr<LearnedTraining> learned;
  if (plan.learn_weights) learned = std::make_unique<LearnedTraining>(plan, *state);
  TrainingSweep sweep(plan.sampler, *state, learned.get());

  HeldOut held_out;
  if (test_corpus != nullptr) {
    held_out.state = std::make_unique<SamplerState>(
        model, test_corpus, tables_for(model, test_corpus, model_source, true), new_assignment(test_corpus));
    init_state(*held_out.state, {true, false, false}, run_seed());
    held_out.worker = std::make_unique<Worker>(glob_r, vec, *test_corpus);
  }

  // Always at least one pass, even when the setting is below 1.
  int i = 1;
  do {
    training_pass(i, sweep, *state, worker, held_out, reporter);
    ++i;
  } while (i <= settings.gibbs_max_iter);

  if (learned != nullptr) learned->store_posterior_mean();
  WholeDocumentFiles files(*state, plan.threads);
  write_results(plan, *state, vocab, files, comm);
  held_out = HeldOut{};
  std::printf(">>>>>> End Gibbs sampling iteration \n");
  release_run(std::move(state), model, vocab);
}

Cts* trained_counts_of_blocks(Communicator& comm, const Model* model, const Corpus* corpus, int train_docs,
                              const std::string& run_dir) {
  const std::vector<char> counted = own_block_flags(comm, *corpus);
  // The ranks of a machine count into one table in the memory they share.
  const size_t cells = static_cast<size_t>(model->K) * static_cast<size_t>(model->v);
  int* table = zeroed_machine_table(comm, cells);
  Cts* trained = read_trained_counts(model, corpus, train_docs, run_dir, &counted, table);
  comm.sum_in_place(trained->topic_total.data(), trained->topic_total.size());
  // Every rank of the machine has added its counts; the machines' first
  // ranks then add up their machines' tables, which no rank reads before
  // the last barrier and none writes again.
  comm.machine_barrier();
  comm.sum_between_machines(table, cells);
  comm.machine_barrier();
  return trained;
}

MachineTokens machine_trained_topics(Communicator& comm, const Cts& trained) {
  const size_t tokens = WordTopics::tokens_of_counts(trained.topic_word);
  void* storage = comm.share_memory(WordTopics::storage_bytes(tokens, trained.topic_word.topics()));
  MachineTokens shared{
      std::make_unique<const WordTopics>(trained.topic_word, storage, comm.machine_rank() == 0), storage};
  comm.machine_barrier();
  return shared;
}

void predict(const RunPlan& plan, const std::function<Corpus*(const WordsToKeep* words)>& read_training,
             Communicator& comm) {
  const RunDirectory& dir = plan.run_dir;
  const bool ranked = plan.sampler == SamplerKind::fast && comm.size() > 1;
  // Over ranks the model, which prints nothing, is read first: its
  // vocabulary size decides which words a rank keeps.
  Corpus* corpus = nullptr;
  const auto read_corpus = [&](const WordsToKeep* words) {
    corpus = read_training(words);
    initial_rng();
  };
  if (!ranked) read_corpus(nullptr);
  const std::string model_source = dir.model_summary();
  Model* model = sized_from_input(model_source, [&] { return read_model(dir.model_dir().c_str()); });
  // --predict-file: the training file only rebuilds the trained counts; the
  // documents sampled are those of the file named.
  // Over ranks a rank reads the words of only its own blocks of each file:
  // the trained counts are summed into its machine's shared table.
  const WordsToKeep own_words = held_out_words(comm, model->v);
  if (ranked) read_corpus(&own_words);
  Corpus* sampled =
      plan.predict_file != nullptr ? read_predicted_corpus(plan, ranked ? &own_words : nullptr) : corpus;
  check_inputs(plan, {model->K, model->L, model->C, model->v}, *corpus, nullptr,
               sampled != corpus ? sampled : nullptr);
  // The training run sampled only the first floor(N * train percent) documents.
  const int training_share = static_cast<int>(corpus->num_docs * plan.settings.train_percent);
  const std::unique_ptr<Cts> trained(sized_from_input(model_source, [&] {
    return ranked ? trained_counts_of_blocks(comm, model, corpus, training_share, dir.path())
                  : read_trained_counts(model, corpus, training_share, dir.path());
  }));
  PredictionLabels known;
  if (plan.evaluates_prediction()) {
    for (int d = 0; d < training_share; ++d) known.training_labels.push_back(corpus->docs[d].label);
    known.training_file = sampled == corpus;
    known.training_share = training_share;
    known.labels = take_labels(*sampled);
  }
  if (sampled != corpus) free_corpus(corpus);
  // Over ranks no rank holds the document-topic matrix, nor a topic-word
  // table of the predicted documents, which the sweeps neither count nor
  // read (they read the trained counts).
  Cts* counts = tables_for(model, sampled, model_source, !ranked, !ranked);
  // A prediction draws fresh topics over the ones read (those of the
  // training file: none for another file).
  std::vector<char> own_documents;
  if (ranked) own_documents = own_block_flags(comm, *sampled);
  assignment* z =
      plan.start_from_saved_topics && sampled == corpus
          ? read_topic_assignmnet(corpus, plan.saved_topics_dir, ranked ? &own_documents : nullptr, 0)
          : new_assignment(sampled, !ranked, ranked ? &own_documents : nullptr);
  // A place the results cannot take stops the run before it samples.
  if (writes_output(comm))
    for (const std::string& result :
         {dir.predicted_topics(), dir.predicted_counts(), dir.predicted_classes()})
      check_writable(result);
  auto state = std::make_unique<SamplerState>(model, sampled, counts, z);
  std::printf(">>>>>> Begin Gibbs sampling iteration for KELVO Model ......\n");
  ProportionAverage average(plan);
  std::vector<DocumentRange> shares{all_documents(*sampled)};
  if (plan.sampler == SamplerKind::fast) {
    shares = predict_fast(plan, *state, *trained, average, comm);
  } else {
    init_state(*state, {false, false, false}, run_seed());
    vec.resize(static_cast<size_t>(model->K));
    Worker worker(glob_r, vec, *sampled);
    // A prediction pass is the held-out sweep against the restored counts,
    // silent and untimed; always at least one.
    int i = 1;
    do {
      held_out_sweep(*state, *trained, worker, all_documents(*sampled));
      if (plan.evaluates_prediction()) average.after_sweep(i, *state);
      ++i;
    } while (i <= plan.settings.gibbs_max_iter);
  }

  // Over ranks each rank has its own documents' topics: rank 0 receives
  // their classes and writes the files of every document in parts.
  std::vector<int> classes;
  if (plan.evaluates_prediction())
    classes = ranked ? comm.values_to_first(average.classes(*model)) : average.classes(*model);
  else
    classes = ranked ? classes_to_first(comm, *state, shares)
                     : predicted_classes(*model, state->counts(), sampled->num_docs);
  std::unique_ptr<DocumentFiles> files;
  if (ranked)
    files = std::make_unique<DocumentFilesInParts>(comm, *sampled, model->K, shares,
                                                   [&state](int d) { return state->z().z[d].data(); });
  else
    files = std::make_unique<WholeDocumentFiles>(*state, plan.threads);
  if (!writes_output(comm)) {
    // In the order both writers below write them.
    files->write_topics(dir.predicted_topics());
    files->write_counts(dir.predicted_counts());
  } else if (plan.evaluates_prediction()) {
    write_evaluated_predictions(plan, *state, *files, classes, known);
  } else {
    write_predictions(plan, *state, *files, classes);
  }
  comm.barrier();
  std::printf(">>>>>> End Gibbs sampling iteration \n");
  release_run(std::move(state), model, nullptr);
}
