/*
 * Parses the command line into the global Args and Extended records and provides the directory
 * helpers. initialize_args sets the starting values and has to run before parse_args, or it would
 * wipe the options just read. parse_args handles short and long options in one getopt_long loop,
 * then checks how the thread count and the sampler combine. Bad values of the checked long options
 * go to fail, while unknown short letters are passed over.
 */
#include "run/args.h"

#include <getopt.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "files/fail.h"
#include "numeric/rng.h"

args_record Args;
// With both sampler flags false the exact sampler is chosen. initialize_args doesn't touch this
// record, so these starting values hold until parse_args changes them.
extended_options Extended{false, false, false, 0, false, nullptr};

namespace {

// A colon marks a letter that takes a value. Letters without effect keep theirs, so that "-q 5"
// consumes the 5 instead of leaving it as a stray argument.
constexpr const char* short_options = "eipus:n:v:V:S:t:T:I:o:m:P:a:b:B:A:G:q:z:f:k:h?";

// Long options are extensions only. To add one: give it a value above 255
// here, a row in long_options, a case in parse_args, a line in print_usage and
// a line in the README's option table.
enum long_option_value {
  opt_seed = 256,
  opt_help,
  opt_version,
  opt_held_out,
  opt_sampler,
  opt_learn_weights,
  opt_predict_file,
  opt_threads
};

// The null flag field makes getopt_long return the last field, which the switch in parse_args
// matches; the row of zeros ends the table.
const option long_options[] = {
    {"seed", required_argument, nullptr, opt_seed},
    {"help", no_argument, nullptr, opt_help},
    {"version", no_argument, nullptr, opt_version},
    {"held-out", no_argument, nullptr, opt_held_out},
    {"sampler", required_argument, nullptr, opt_sampler},
    {"threads", required_argument, nullptr, opt_threads},
    {"learn-weights", no_argument, nullptr, opt_learn_weights},
    {"predict-file", required_argument, nullptr, opt_predict_file},
    {nullptr, 0, nullptr, 0},
};

// The text is a printf format with a single %s for the program name, so a literal percent sign
// added here must be doubled.
void print_usage(const char* program) {
  std::printf(
      "Usage: %s -e|-p|-i [options]\n"
      "Fits a supervised topic model by collapsed Gibbs sampling (-e), or samples a corpus\n"
      "against a model trained before (-p).\n"
      "\n"
      "  -e            train (mode 1)\n"
      "  -p            predict with a trained model (mode 0, the default)\n"
      "  -i            only echo the command line\n"
      "  -s FILE       settings file\n"
      "  -t DIR        directory of the corpus files named in the settings\n"
      "  -v FILE       vocabulary file (training)\n"
      "  -o DIR        output directory; the run directory is DIR/r_NAME\n"
      "  -n NAME       run name\n"
      "  -z N          nonzero: start from the saved topic assignment DIR/z.txt of -f\n"
      "  -f DIR        directory of the saved z.txt\n"
      "  -h            print help!!! and go on\n"
      "  -u, -m TEXT, -S N, -V/-T/-I/-P/-a/-b/-B/-A/-G/-q/-k TEXT  accepted, no effect\n"
      "\n"
      "  --seed N      seed every generator of the run with N instead of the clock\n"
      "  --held-out    also sample the settings' \"test files\" corpus alongside training\n"
      "  --sampler S   training sweep: exact (the default) or sparse (same conditional,\n"
      "                a different but equally valid stream of draws, much faster for large K),\n"
      "                or fast (every sweep of the run on all cores; the same bytes at any --threads)\n"
      "  --threads N   threads of the fast sampler, 1 to 1024 (default: every core)\n"
      "  --learn-weights  train under every document's own label and learn the class weights\n"
      "                (Polya-Gamma Gibbs steps); with -p: average the topic proportions after\n"
      "                \"burn in\" and evaluate the predictions (predict_eval.txt)\n"
      "  --predict-file NAME  with -p: predict the corpus NAME of the -t directory (label -1:\n"
      "                unknown, not scored) and evaluate the predictions (predict_eval.txt)\n"
      "  --help        print this summary and exit\n"
      "  --version     print the version and exit\n",
      program);
}

constexpr long long max_seed = 4294967295LL;

// Lenient, unlike the long options: "12x" gives 12, and text without a leading number gives 0.
int decimal(const char* text) { return static_cast<int>(std::strtol(text, nullptr, 10)); }

}  // namespace

void initialize_args() {
  Args.mode = 0;
  Args.run_name = nullptr;
  // Inverted flag: it starts at 1 and -u clears it.
  Args.u_flag = 1;
  Args.spare = 0;
  Args.read_z = 0;
  Args.S_value = -1;
  Args.settings_file = nullptr;
  Args.data_dir = nullptr;
  Args.vocab_file = nullptr;
  Args.m_text = nullptr;
  Args.out_dir = nullptr;
}

void parse_args(int argc, char** argv) {
  int opt;
  // before holds optind as it stood ahead of each getopt_long call; the '?' case needs it to tell
  // whether that call moved on to another argument. A repeated option overwrites its earlier
  // value.
  for (int before = optind; (opt = getopt_long(argc, argv, short_options, long_options, nullptr)) != -1;
       before = optind) {
    switch (opt) {
      case 'e': Args.mode = 1; break;
      case 'p': Args.mode = 0; break;
      case 'i': Args.mode = -1; break;
      case 'u': Args.u_flag = 0; break;
      case 'h': std::printf("help!!!\n"); break;
      case 's': Args.settings_file = optarg; break;
      case 'n': Args.run_name = optarg; break;
      case 'v': Args.vocab_file = optarg; break;
      case 't': Args.data_dir = optarg; break;
      case 'o': Args.out_dir = optarg; break;
      case 'f': Args.z_dir = optarg; break;
      case 'm': Args.m_text = optarg; break;
      case 'z': Args.read_z = decimal(optarg); break;
      case 'S': Args.S_value = decimal(optarg); break;
      case opt_seed: {
        char* end = nullptr;
        // strtoll sets errno only on failure, so an old value has to be cleared before the tests
        // below read it.
        errno = 0;
        const long long seed = std::strtoll(optarg, &end, 10);
        // Catches text with no digits or with trailing characters, such as "12x". ERANGE is let
        // through so that a number too large for long long is reported as out of range, not as
        // malformed.
        if (end == optarg || *end != '\0' || (errno != 0 && errno != ERANGE))
          fail("--seed", std::string("\"") + optarg + "\" is not a whole number");
        // The generators keep 32 bits of their seed: a larger one would repeat a smaller one's run.
        if (errno == ERANGE || seed < 0 || seed > max_seed)
          fail("--seed", std::string("\"") + optarg + "\" is outside the generators' seeds 0.." +
                             std::to_string(max_seed));
        set_fixed_seed(static_cast<long>(seed));
        break;
      }
      case opt_help: print_usage(argv[0]); std::exit(0);
      case opt_version: std::printf("kelvo 1.0.0\n"); std::exit(0);
      case opt_held_out: Extended.held_out = true; break;
      case opt_sampler:
        if (std::strcmp(optarg, "exact") != 0 && std::strcmp(optarg, "sparse") != 0 &&
            std::strcmp(optarg, "fast") != 0)
          fail("--sampler", std::string("\"") + optarg + "\" is none of exact, sparse and fast");
        // Both flags are assigned each time, so the last --sampler wins and "exact" clears them
        // both.
        Extended.sparse_sampler = std::strcmp(optarg, "sparse") == 0;
        Extended.fast_sampler = std::strcmp(optarg, "fast") == 0;
        break;
      case opt_learn_weights: Extended.learn_weights = true; break;
      case opt_predict_file: Extended.predict_file = optarg; break;
      case opt_threads: {
        char* end = nullptr;
        errno = 0;
        const long threads = std::strtol(optarg, &end, 10);
        // Zero is refused, which leaves 0 in Extended.threads to mean that the option was not
        // given.
        if (end == optarg || *end != '\0' || errno != 0 || threads < 1 || threads > 1024)
          fail("--threads", std::string("\"") + optarg + "\" is not a whole number from 1 to 1024");
        Extended.threads = static_cast<int>(threads);
        break;
      }
      case '?':
        // Every long option is ours, so an unknown or malformed one is a mistake
        // (getopt has named it); an unknown letter is reported and passed over,
        // and -? is an option of its own. A long option always moves optind on
        // and ends up just before it; a letter inside a cluster does not move it.
        if (optind > before && std::strncmp(argv[optind - 1], "--", 2) == 0) {
          std::fprintf(stderr, "Usage: %s -e|-p|-i [options]\n", argv[0]);
          std::exit(1);
        }
        break;
      default: break;  // the other letters are accepted and ignored
    }
  }
  // Checked after the loop so that --threads and --sampler may come in either order. --threads 1
  // is accepted with every sampler.
  if (Extended.threads > 1 && !Extended.fast_sampler)
    fail("--threads", std::string("the ") + (Extended.sparse_sampler ? "sparse" : "exact") +
                          " sampler's chain is sequential; more than one thread needs --sampler fast");
}

// stat follows symbolic links, so a link to a directory counts as one. When stat itself fails,
// errno keeps its reason.
bool directory_exist(const char* path) {
  struct stat info;
  if (stat(path, &info) != 0) return false;
  if (!S_ISDIR(info.st_mode)) {
    errno = ENOTDIR;
    return false;
  }
  return true;
}

// Trying mkdir first, rather than testing for existence, also accepts a directory that another
// process creates at the same moment. Only the last path component is created; its parent must
// exist.
void make_directory(const std::string& path) {
  if (mkdir(path.c_str(), 0700) == 0) return;
  // Saved at once because directory_exist can overwrite errno.
  const int err = errno;
  if (err == EEXIST && directory_exist(path.c_str())) return;
  // EEXIST here means something other than a usable directory holds the name, so the message says
  // "not a directory" instead of "file exists".
  fail(path, std::string("cannot create directory: ") + std::strerror(err == EEXIST ? ENOTDIR : err));
}
