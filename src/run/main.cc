// kelvo: fits a supervised topic model to a labelled corpus by collapsed Gibbs
// sampling, or samples a corpus against a model trained before.
#include <libgen.h>

#include <cstdio>
#include <string>

#include "corpus/corpus.h"
#include "corpus/vocabulary.h"
#include "run/args.h"
#include "run/driver.h"
#include "settings/params.h"

namespace {

// The program's name and every argument, each followed by one space, then an
// empty line.
void echo_command_line(int argc, char** argv) {
  std::printf("COMMAND-LINE: %s ", basename(argv[0]));
  for (int i = 1; i < argc; ++i) std::printf("%s ", argv[i]);
  std::puts("\n");
}

std::string run_directory() { return std::string(shown(Args.out_dir)) + "/r_" + shown(Args.run_name); }

void train() {
  std::printf("Sampling the Velmora model ...\n");
  vocabulary* vocab = read_vocabulary(Args.vocab_file);
  make_directory(shown(Args.out_dir));
  read_params(Args.settings_file, Extended.held_out ? 1 : 0);
  const std::string run_dir = run_directory();
  make_directory(run_dir);
  write_params((run_dir + "/README").c_str());
  print_params();
  std::printf("Reading training corpus ...\n");
  Corpus* corpus = new_corpus();
  Corpus* test_corpus = PARAMS.test_files != nullptr ? new_corpus() : nullptr;
  read_data(shown(Args.data_dir), PARAMS.train_files, PARAMS.test_files, corpus, test_corpus,
            PARAMS.train_percent);
  estimate(corpus, test_corpus, vocab, run_dir, Args.read_z, Args.z_dir, 0);
  std::printf("End sampling the model ...\n");
  std::printf("Results saved at %s\n", run_dir.c_str());
}

// Samples every document of the training corpus file against the model stored
// in the run directory; no directory is made and the settings copy is left alone.
void predict() {
  std::printf("Predicting ...\n");
  const std::string run_dir = run_directory();
  read_params(Args.settings_file, 0);
  std::printf("Reading training corpus ...\n");
  Corpus* corpus = new_corpus();
  read_data(shown(Args.data_dir), PARAMS.train_files, nullptr, corpus, nullptr, 1.0);
  estimate(corpus, nullptr, nullptr, run_dir, Args.read_z, Args.z_dir, 1);
  std::printf("End predicting ...\n");
}

}  // namespace

int main(int argc, char** argv) {
  initialize_args();
  parse_args(argc, argv);
  echo_command_line(argc, argv);
  if (Args.mode == 1)
    train();
  else if (Args.mode == 0)
    predict();
  free_params(&PARAMS);
  return 0;
}
