// kelvo-import: turns labelled raw text into the settings, vocabulary and
// corpus files that `kelvo -e` trains on; with --index, writes the index of
// a corpus file that lets each process of a run over MPI ranks read only
// its share of it.
#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "corpus/corpus.h"
#include "files/fail.h"
#include "text/import.h"

namespace {

// To add an option: a value here, a row in long_options, a case in
// parse_options, a line in print_usage and a line in the README's table.
enum option_value {
  opt_help = 256,
  opt_stop_words,
  opt_stem,
  opt_min_df,
  opt_max_df,
  opt_max_vocab,
  opt_test_share,
  opt_seed,
  opt_topics,
  opt_force,
  opt_index,
};

const option long_options[] = {
    {"help", no_argument, nullptr, opt_help},
    {"stop-words", required_argument, nullptr, opt_stop_words},
    {"stem", required_argument, nullptr, opt_stem},
    {"min-df", required_argument, nullptr, opt_min_df},
    {"max-df", required_argument, nullptr, opt_max_df},
    {"max-vocab", required_argument, nullptr, opt_max_vocab},
    {"test-share", required_argument, nullptr, opt_test_share},
    {"seed", required_argument, nullptr, opt_seed},
    {"topics", required_argument, nullptr, opt_topics},
    {"force", no_argument, nullptr, opt_force},
    {"index", no_argument, nullptr, opt_index},
    {nullptr, 0, nullptr, 0},
};

void print_usage() {
  const ImportOptions defaults;
  std::printf(
      "Usage: kelvo-import [options] INPUT OUT_DIR\n"
      "       kelvo-import --index CORPUS_FILE\n"
      "Turns labelled text into the files `kelvo -e` trains on:\n"
      "  kelvo -e -s OUT_DIR/settings.txt -t OUT_DIR/data -v OUT_DIR/vocab.txt -o RUNS -n NAME\n"
      "\n"
      "INPUT is a UTF-8 file of label<TAB>text lines (CRLF accepted), or a directory\n"
      "with one subdirectory per label holding text files.\n"
      "OUT_DIR receives settings.txt, vocab.txt, labels.txt, docs.txt, data/train.txt\n"
      "and, with a test share, data/test.txt.\n"
      "\n"
      "  --stop-words W   english, none, or a file of words (default %s)\n"
      "  --stem LANG      Snowball stemmer, e.g. english, german (default none)\n"
      "  --min-df N       keep words in at least N training documents (default %d)\n"
      "  --max-df F       and in at most this share of them (default %g)\n"
      "  --max-vocab N    then keep the N most frequent (default all)\n"
      "  --test-share F   hold out this share of every label for data/test.txt (default none)\n"
      "  --seed N         seed of the shuffle and the split (default %llu)\n"
      "  --topics K       K in settings.txt (default %d)\n"
      "  --force          write into an OUT_DIR that holds files, replacing the import's files\n"
      "  --index          check CORPUS_FILE (a file kelvo trains on) and write CORPUS_FILE.index,\n"
      "                   which lets each rank of a run over MPI read only its share of it\n"
      "  --help           print this summary and exit\n",
      defaults.stop_words.c_str(), defaults.filter.min_df, defaults.filter.max_df,
      static_cast<unsigned long long>(defaults.seed), defaults.topics);
}

// The whole text must be the number.
long long whole_number(const char* option, const char* text, long long least, long long most) {
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(text, &end, 10);
  if (end == text || *end != '\0' || errno != 0 || value < least || value > most)
    fail(option, "expects a whole number from " + std::to_string(least) + " to " + std::to_string(most) +
                     ", not \"" + text + "\"");
  return value;
}

// A real number in the range; `open_low` excludes `low` itself.
double share(const char* option, const char* text, double low, bool open_low, double high, bool open_high) {
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(text, &end);
  const bool in_range = (open_low ? value > low : value >= low) && (open_high ? value < high : value <= high);
  if (end == text || *end != '\0' || errno != 0 || !in_range) {
    char range[64];
    std::snprintf(range, sizeof range, "%c%g, %g%c", open_low ? '(' : '[', low, high, open_high ? ')' : ']');
    fail(option, std::string("expects a number in ") + range + ", not \"" + text + "\"");
  }
  return value;
}

// What the command line asks for: an import, or the index of a corpus file.
struct Invocation {
  ImportOptions options;
  bool index = false;
  const char* corpus_file = nullptr;
};

Invocation parse_options(int argc, char** argv) {
  Invocation invocation;
  ImportOptions& options = invocation.options;
  bool import_option = false;
  opterr = 0;  // unknown options are reported below, in the one error format
  for (;;) {
    // The leading ":" returns a missing value as ':' rather than '?'.
    const int opt = getopt_long(argc, argv, ":", long_options, nullptr);
    if (opt == -1) break;
    import_option = import_option || (opt != opt_index && opt != opt_help && opt != ':' && opt != '?');
    switch (opt) {
      case opt_help: print_usage(); std::exit(0);
      case opt_stop_words: options.stop_words = optarg; break;
      case opt_stem: options.stem_language = optarg; break;
      case opt_min_df:
        options.filter.min_df = static_cast<int>(whole_number("--min-df", optarg, 1, 1 << 30));
        break;
      case opt_max_df: options.filter.max_df = share("--max-df", optarg, 0, true, 1, false); break;
      case opt_max_vocab:
        options.filter.max_vocab = static_cast<int>(whole_number("--max-vocab", optarg, 1, 1 << 30));
        break;
      case opt_test_share: options.test_share = share("--test-share", optarg, 0, false, 1, true); break;
      case opt_seed:
        options.seed = static_cast<uint64_t>(whole_number("--seed", optarg, 0, 1LL << 62));
        break;
      case opt_topics: options.topics = static_cast<int>(whole_number("--topics", optarg, 1, 1 << 20)); break;
      case opt_force: options.force = true; break;
      case opt_index: invocation.index = true; break;
      // argv[optind - 1] is the word just read, also after getopt moved the
      // operands behind the options.
      case ':': fail("kelvo-import", std::string("option needs a value: ") + argv[optind - 1]);
      default:
        fail("kelvo-import",
             std::string(optopt >= opt_help ? "option takes no value: " : "unknown option: ") +
                 argv[optind - 1]);
    }
  }
  if (invocation.index) {
    if (import_option) fail("kelvo-import", "--index takes no other option");
    if (argc - optind != 1) fail("kelvo-import", "--index expects one CORPUS_FILE (see --help)");
    invocation.corpus_file = argv[optind];
    return invocation;
  }
  if (argc - optind != 2) fail("kelvo-import", "expects INPUT and OUT_DIR (see --help)");
  options.input = argv[optind];
  options.out_dir = argv[optind + 1];
  return invocation;
}

}  // namespace

int main(int argc, char** argv) {
  const Invocation invocation = parse_options(argc, argv);
  if (!invocation.index) {
    run_import(invocation.options);
    return 0;
  }
  const std::string corpus_file = invocation.corpus_file;
  const int documents = index_corpus_file(corpus_file);
  std::printf("indexed %d documents of %s in %s.index\n", documents, corpus_file.c_str(),
              corpus_file.c_str());
  return 0;
}
