// kelvo-report: tables, a summary and one self-contained page from the run
// directory of a training run (and the prediction files a later run left).
#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "files/fail.h"
#include "report/output_dir.h"
#include "report/report.h"
#include "report/run_data.h"

namespace {

const char* const kUsage =
    "usage: kelvo-report RUN_DIR [--vocab FILE] [--labels FILE] [--log FILE] -o OUT_DIR [--force]\n"
    "  RUN_DIR         a training run's directory (OUT/r_NAME of kelvo -e ... -o OUT -n NAME)\n"
    "  --vocab FILE    the run's vocabulary, one word per line: topics.csv gains each word's id\n"
    "  --labels FILE   class names, line i naming class i (\"i name\" lines are read too)\n"
    "  --log FILE      kelvo's saved standard output of the run: the log-likelihood chart\n"
    "  -o OUT_DIR      where topics.csv, doc_topics.csv, class_weights.csv, predictions.csv,\n"
    "                  confusion.csv, summary.json and report.html go\n"
    "  --force         replace the report in an OUT_DIR that holds files\n";

// Prints one line to stderr and exits with status 1. As it never returns, main can use out_dir and
// argv[optind] after its checks without further branches.
[[noreturn]] void usage_error(const std::string& what) {
  std::fprintf(stderr, "error: kelvo-report: %s (see kelvo-report --help)\n", what.c_str());
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  // Codes from 256 up cannot equal a character such as 'o', so the default case can tell long
  // options from short ones by comparing optopt with 256.
  enum { kVocab = 256, kLabels, kLog, kForce, kHelp };
  const option options[] = {{"vocab", required_argument, nullptr, kVocab},
                            {"labels", required_argument, nullptr, kLabels},
                            {"log", required_argument, nullptr, kLog},
                            {"force", no_argument, nullptr, kForce},
                            {"help", no_argument, nullptr, kHelp},
                            {"output", required_argument, nullptr, 'o'},
                            {nullptr, 0, nullptr, 0}};
  // An empty optional means the option was not given; if one is repeated, the last value wins.
  std::optional<std::string> vocab_path, labels_path, log_path, out_dir;
  bool force = false;
  // Silences getopt's own messages, so that a bad option is reported once, through usage_error.
  opterr = 0;
  for (int option; (option = getopt_long(argc, argv, "o:", options, nullptr)) != -1;) {
    switch (option) {
      case kVocab: vocab_path = optarg; break;
      case kLabels: labels_path = optarg; break;
      case kLog: log_path = optarg; break;
      case kForce: force = true; break;
      case 'o': out_dir = optarg; break;
      case kHelp: std::fputs(kUsage, stdout); return 0;
      default:
        // A bad short option such as -x leaves its character in optopt. An unknown long option
        // leaves 0 there, and --vocab without a value leaves 256; both are named from the word
        // just read, argv[optind - 1].
        usage_error(optopt != 0 && optopt < 256
                        ? std::string("option -") + static_cast<char>(optopt) +
                              " unknown or without its value"
                        : std::string("option ") + argv[optind - 1] + " unknown or without its value");
    }
  }
  if (optind >= argc) usage_error("no RUN_DIR given");
  if (optind + 1 < argc) usage_error(std::string("unexpected argument \"") + argv[optind + 1] + "\"");
  if (!out_dir || out_dir->empty()) usage_error("no -o OUT_DIR given");
  const std::string run_dir = argv[optind];

  // Comes before any input is read, so an OUT_DIR turned down here costs no reading or building.
  check_output_directory(*out_dir, force);
  ReportInputs inputs;
  // Must come first: its L and v are passed to the readers of the class names and the vocabulary.
  inputs.run = read_run_directory(run_dir);
  if (log_path) inputs.log = read_training_log(*log_path);
  if (labels_path) inputs.class_names = read_class_names(*labels_path, inputs.run.L);
  if (vocab_path) {
    inputs.vocabulary = read_vocabulary_words(*vocab_path, inputs.run.v);
    inputs.vocabulary_path = *vocab_path;
  }
  // The report is built in full before write_report is called, so a failure while building cannot
  // leave that call's output half done.
  const std::vector<ReportFile> files = build_report(inputs);
  write_report(*out_dir, files, force);
  std::printf("report written to %s:", out_dir->c_str());
  for (const ReportFile& file : files) std::printf(" %s", file.first.c_str());
  std::printf("\n");
  return 0;
}
