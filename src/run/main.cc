// kelvo: fits a supervised topic model to a labelled corpus by collapsed Gibbs
// sampling, or samples a corpus against a model trained before.
#include <libgen.h>
#include <malloc.h>
#include <scythestat/error.h>

#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "corpus/corpus.h"
#include "corpus/vocabulary.h"
#include "files/fail.h"
#include "files/text.h"
#include "ranks/launch.h"
#include "run/args.h"
#include "run/driver.h"
#include "run/plan.h"
#include "run/reporter.h"
#include "run/run_lock.h"
#include "settings/params.h"

namespace {

// The program's name and every argument, each followed by one space, then an
// empty line.
void echo_command_line(int argc, char** argv) {
  std::printf("COMMAND-LINE: %s ", basename(argv[0]));
  for (int i = 1; i < argc; ++i) std::printf("%s ", argv[i]);
  std::puts("\n");
}

// `stage` names what the run is reading or writing, for the message of a
// run that runs out of memory.
void run_training(RunPlan& plan, Communicator& comm, std::string& stage) {
  std::printf("Sampling the Velmora model ...\n");
  stage = shown(plan.vocab_file);
  vocabulary* vocab = read_vocabulary(plan.vocab_file);
  if (writes_output(comm)) make_directory(plan.run_dir.out_dir());
  stage = plan.settings_source();
  read_params(plan.settings_file, plan.held_out ? 1 : 0);
  plan.settings = PARAMS;
  if (writes_output(comm)) {
    make_directory(plan.run_dir.path());
    lock_run_directory(plan.run_dir.path());
    write_params(plan.run_dir.settings_copy().c_str());
  }
  print_params();
  std::printf("Reading training corpus ...\n");
  stage = plan.corpus_file(plan.settings.train_files);
  Corpus* corpus = new_corpus();
  Corpus* test_corpus = plan.settings.test_files != nullptr ? new_corpus() : nullptr;
  const WordsToKeep train_words = training_words(comm, vocab->size);
  const WordsToKeep test_words = held_out_words(comm, vocab->size);
  const bool ranked = plan.sampler == SamplerKind::fast && comm.size() > 1;
  read_data(plan.data_dir, plan.settings.train_files, plan.settings.test_files, corpus, test_corpus,
            plan.settings.train_percent, ranked ? &train_words : nullptr, ranked ? &test_words : nullptr);
  stage = plan.run_dir.path();
  StdoutReporter reporter;
  train(plan, corpus, test_corpus, vocab, reporter, comm);
  std::printf("End sampling the model ...\n");
  std::printf("Results saved at %s\n", plan.run_dir.path().c_str());
}

// Samples every document of the training corpus file against the model stored
// in the run directory; no directory is made and the settings copy is left alone.
void run_prediction(RunPlan& plan, Communicator& comm, std::string& stage) {
  std::printf("Predicting ...\n");
  stage = plan.settings_source();
  read_params(plan.settings_file, 0);
  plan.settings = PARAMS;
  if (writes_output(comm)) lock_run_directory(plan.run_dir.path());
  stage = plan.run_dir.path();
  predict(
      plan,
      [&](const WordsToKeep* words) {
        std::printf("Reading training corpus ...\n");
        stage = plan.corpus_file(plan.settings.train_files);
        Corpus* corpus = new_corpus();
        read_data(plan.data_dir, plan.settings.train_files, nullptr, corpus, nullptr, 1.0, words);
        stage = plan.run_dir.path();
        return corpus;
      },
      comm);
  std::printf("End predicting ...\n");
}

}  // namespace

int main(int argc, char** argv) {
  // Every line reaches a redirected log as soon as it is printed.
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  // One allocator arena for all threads: the sampling and writing threads
  // allocate seldom, and an arena of their own each kept about 0.8 MiB
  // resident per thread once the result writers' blocks were freed.
  mallopt(M_ARENA_MAX, 1);
  initialize_args();
  parse_args(argc, argv);
  RunPlan plan = plan_from_options(Args, Extended);
  // Only the fast sampler runs over ranks; the others stop before they read
  // or write anything, instead of R copies writing one run directory.
  if (plan.sampler != SamplerKind::fast)
    stop_unless_single_process("only --sampler fast runs over several ranks; start one process");
  const std::unique_ptr<Communicator> comm = open_communicator(&argc, &argv);
  quiet_other_ranks(*comm);
  echo_command_line(argc, argv);
  std::string stage = "kelvo";
  try {
    if (plan.mode == RunMode::train)
      run_training(plan, *comm, stage);
    else if (plan.mode == RunMode::predict)
      run_prediction(plan, *comm, stage);
  } catch (const std::bad_alloc&) {
    fail(stage, "out of memory: the run needs more memory than this process may use");
  } catch (const scythe::scythe_alloc_error&) {
    fail(stage, "out of memory: the run needs more memory than this process may use");
  }
  free_params(&PARAMS);
  return 0;
}
