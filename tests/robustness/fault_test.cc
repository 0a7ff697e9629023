// Faults met by the executable itself: result places that stop being
// writable, a full disk, an interrupted run, a corpus that changed length and
// settings names far longer than any buffer. Each case starts from a finished
// training run and ends with a clear message, a nonzero status and the earlier
// results either untouched or replaced whole.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

const fs::path kFixtures = fs::path(KELVO_TEST_DATA) / "robustness";

using test_support::files_under;
using test_support::Outcome;
using test_support::read_file;
using test_support::WhileRunning;
using test_support::write_file;

// `while_running` holds a run that prints more than its pipe holds inside its
// sweeps until the hook returns.
Outcome run_kelvo(const std::vector<std::string>& arguments, const WhileRunning& while_running = {}) {
  return test_support::run_program(KELVO_BINARY, arguments, {{}, while_running});
}

// Reads until `text` has appeared on the run's output.
void wait_for_text(int stdout_pipe, const std::string& text) {
  std::string seen;
  char chunk[4096];
  while (seen.find(text) == std::string::npos) {
    const ssize_t got = read(stdout_pipe, chunk, sizeof chunk);
    ASSERT_GT(got, 0) << "the run ended before printing " << text;
    seen.append(chunk, static_cast<size_t>(got));
  }
}

// One training run has finished in <out>/r_faults; each case then changes the
// world and starts a second run.
class FaultRun : public ::testing::Test {
 public:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "kelvo-faults-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root = pattern;
    data_dir = root / "data";
    fs::create_directories(data_dir);
    fs::copy_file(kFixtures / "data" / "train.txt", data_dir / "train.txt");
    settings_file = root / "settings.txt";
    fs::copy_file(kFixtures / "settings.txt", settings_file);
    const Outcome first = run_kelvo(training_arguments());
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_TRUE(fs::is_regular_file(run_dir() / "z.txt"));
  }
  void TearDown() override {
    if (other_run > 0) {
      kill(other_run, SIGKILL);
      waitpid(other_run, nullptr, 0);
      close(other_run_output);
    }
    fs::remove_all(root);
  }

  fs::path out_dir() const { return root / "out"; }
  fs::path run_dir() const { return out_dir() / "r_faults"; }
  std::vector<std::string> training_arguments() const {
    return {"-e", "-s",      settings_file, "-t",     data_dir, "-v", (kFixtures / "vocab.txt").string(),
            "-o", out_dir(), "-n",          "faults", "--seed", "1"};
  }
  std::vector<std::string> prediction_arguments() const {
    return {"-p", "-s", settings_file, "-t", data_dir, "-o", out_dir(), "-n", "faults", "--seed", "1"};
  }

  fs::path root;
  fs::path data_dir;
  fs::path settings_file;
  // A run started beside the one under test, and its standard output.
  pid_t other_run = -1;
  int other_run_output = -1;
};

using Replacements = std::vector<std::pair<std::string, std::string>>;

struct FaultCase {
  std::string name;
  bool predict;           // the second run is a prediction, else training
  Replacements settings;  // lines of the fixture settings replaced for the second run
  std::vector<std::string> extra_arguments;
  std::function<void(FaultRun&)> prepare;                    // before the second run
  std::function<void(FaultRun&, pid_t, int)> while_running;  // its pid and stdout pipe
  std::string message;                                       // expected on standard error or output
  bool killed;                                               // ends by the signal it was sent, not by exit
  std::string earlier_dir;                                   // where the first run's results are afterwards
};

void PrintTo(const FaultCase& fault, std::ostream* out) { *out << fault.name; }

// Moves the run directory aside and puts a regular file in its place while
// the run is held inside its sweeps.
void take_run_directory(FaultRun& run, pid_t pid, int stdout_pipe) {
  wait_for_text(stdout_pipe, ">>> running time for");
  kill(pid, SIGSTOP);
  fs::rename(run.run_dir(), fs::path(run.run_dir().string() + ".moved"));
  write_file(run.run_dir(), "");
  kill(pid, SIGCONT);
}

std::function<void(FaultRun&, pid_t, int)> interrupt_with(int signal_number) {
  return [signal_number](FaultRun&, pid_t pid, int stdout_pipe) {
    wait_for_text(stdout_pipe, ">>> running time for");
    kill(pid, signal_number);
  };
}

void link_to_full_disk(const fs::path& result_file) {
  fs::create_symlink("/dev/full", fs::path(result_file.string() + ".tmp"));
}

std::string long_name(char letter) { return std::string(5000, letter) + ".txt"; }

// Starts a training run into the same run directory and holds it inside its
// sweeps: its standard output is a pipe read only up to its first sweep, so
// the run soon waits on a full pipe, run directory in hand.
void start_a_run_that_holds_the_directory(FaultRun& run) {
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  const std::vector<std::string> arguments = run.training_arguments();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipe_ends[1], STDOUT_FILENO);
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    std::vector<char*> argv{const_cast<char*>(KELVO_BINARY)};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(KELVO_BINARY, argv.data());
    _exit(127);
  }
  close(pipe_ends[1]);
  run.other_run = pid;
  run.other_run_output = pipe_ends[0];
  wait_for_text(pipe_ends[0], ">>> running time for");
}

// Once the run under test has ended (its output closed), ends the other one
// before it writes anything more.
void end_the_other_run(FaultRun& run, pid_t, int stdout_pipe) {
  char chunk[4096];
  while (read(stdout_pipe, chunk, sizeof chunk) > 0) {
  }
  kill(run.other_run, SIGKILL);
  waitpid(run.other_run, nullptr, 0);
  close(run.other_run_output);
  run.other_run = -1;
}

// Address space for the run under test (what `ulimit -v` sets): the limit is
// set in this process before the run is started and taken back once it runs.
constexpr rlim_t kMemoryLimit = rlim_t{256} << 20;
rlim_t memory_before = RLIM_INFINITY;

void limit_memory(FaultRun&) {
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &limit), 0);
  memory_before = limit.rlim_cur;
  limit.rlim_cur = kMemoryLimit;
  ASSERT_EQ(setrlimit(RLIMIT_AS, &limit), 0);
}

void restore_memory(FaultRun&, pid_t, int) {
  rlimit limit{};
  getrlimit(RLIMIT_AS, &limit);
  limit.rlim_cur = memory_before;
  setrlimit(RLIMIT_AS, &limit);
}

class FaultTable : public FaultRun, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FaultTable, EndsWithAClearErrorAndKeepsEarlierResults) {
  const FaultCase& fault = GetParam();
  std::string settings = read_file(settings_file);
  for (const auto& [line, by] : fault.settings) {
    const size_t at = settings.find(line);
    ASSERT_NE(at, std::string::npos) << line;
    settings.replace(at, line.size(), by);
  }
  write_file(settings_file, settings);
  if (fault.prepare) fault.prepare(*this);
  // What the second run finds; the links to the full disk are its own affair.
  std::map<std::string, std::string> before = files_under(run_dir());
  for (auto entry = before.begin(); entry != before.end();)
    entry = entry->second.rfind("->", 0) == 0 ? before.erase(entry) : std::next(entry);

  std::vector<std::string> arguments = fault.predict ? prediction_arguments() : training_arguments();
  arguments.insert(arguments.end(), fault.extra_arguments.begin(), fault.extra_arguments.end());
  const Outcome outcome = run_kelvo(arguments, [&](pid_t pid, int stdout_pipe) {
    if (fault.while_running) fault.while_running(*this, pid, stdout_pipe);
  });

  if (fault.killed) {
    EXPECT_NE(outcome.signal, 0) << "exit status " << outcome.status;
  } else {
    EXPECT_EQ(outcome.signal, 0);
    EXPECT_NE(outcome.status, 0);
    // The fixed messages of a missing input end standard output.
    const size_t last_line = outcome.out.rfind('\n', outcome.out.size() > 1 ? outcome.out.size() - 2 : 0);
    const std::string tail = outcome.out.substr(last_line == std::string::npos ? 0 : last_line + 1);
    EXPECT_NE((outcome.err + tail).find(fault.message), std::string::npos)
        << "stderr: " << outcome.err << "\nlast line of stdout: " << tail.substr(0, 300);
    // A fault reported through the error helper is one line on standard error.
    if (outcome.err.rfind("error: ", 0) == 0) {
      EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1);
    }
  }

  // Every earlier result is still there, as it was or replaced whole: by the
  // second run's settings copy, or by the same bytes, as the seed repeats.
  const std::map<std::string, std::string> after = files_under(out_dir() / fault.earlier_dir);
  for (const auto& [name, content] : before) {
    ASSERT_EQ(after.count(name), 1u) << name << " was lost";
    if (name == "README" && !fault.predict)
      EXPECT_EQ(after.at(name), settings) << "README was not replaced whole";
    else
      EXPECT_EQ(after.at(name), content) << name << " changed";
  }
  // Nothing new, finished or not, is left beside them.
  for (const auto& entry : after) EXPECT_EQ(before.count(entry.first), 1u) << "left behind: " << entry.first;
}

const FaultCase kFaults[] = {
    {"run_directory_replaced_by_a_file_during_the_sweeps",
     false,
     {{"gibbs max iter: 6", "gibbs max iter: 20000"}},
     {},
     {},
     take_run_directory,
     "r_faults/KELVO_final: cannot create directory: Not a directory",
     false,
     "r_faults.moved"},
    {"model_directory_taken_by_a_file",
     false,
     {},
     {},
     [](FaultRun& run) {
       fs::remove_all(run.run_dir() / "KELVO_final");
       write_file(run.run_dir() / "KELVO_final", "");
     },
     {},
     "KELVO_final: cannot create directory: Not a directory",
     false,
     "r_faults"},
    {"disk_full_writing_the_topic_assignment",
     false,
     {},
     {},
     [](FaultRun& run) { link_to_full_disk(run.run_dir() / "z.txt"); },
     {},
     "z.txt: cannot write file: No space left on device",
     false,
     "r_faults"},
    {"disk_full_writing_the_document_topic_counts",
     false,
     {},
     {},
     [](FaultRun& run) { link_to_full_disk(run.run_dir() / "KELVO_final" / "model_n.txt"); },
     {},
     "model_n.txt: cannot write file",
     false,
     "r_faults"},
    {"disk_full_writing_the_predicted_topics",
     true,
     {},
     {},
     [](FaultRun& run) { link_to_full_disk(run.run_dir() / "predict_z.txt"); },
     {},
     "predict_z.txt: cannot write file: No space left on device",
     false,
     "r_faults"},
    {"disk_full_writing_the_predicted_counts",
     true,
     {},
     {},
     [](FaultRun& run) {
       // an earlier prediction, whose files must survive the failed one
       ASSERT_EQ(run_kelvo(run.prediction_arguments()).status, 0);
       link_to_full_disk(run.run_dir() / "predict_n.txt");
     },
     {},
     "predict_n.txt: cannot write file",
     false,
     "r_faults"},
    {"terminated_during_the_sweeps",
     false,
     {{"gibbs max iter: 6", "gibbs max iter: 2000000000"}},
     {},
     {},
     interrupt_with(SIGTERM),
     "",
     true,
     "r_faults"},
    {"interrupted_during_the_sweeps",
     false,
     {{"gibbs max iter: 6", "gibbs max iter: 2000000000"}},
     {},
     {},
     interrupt_with(SIGINT),
     "",
     true,
     "r_faults"},
    {"corpus_truncated_inside_a_document",
     false,
     {},
     {},
     [](FaultRun& run) {
       // "8", the first document, then the second cut after two of its four ids
       write_file(run.data_dir / "train.txt", read_file(run.data_dir / "train.txt").substr(0, 23));
     },
     {},
     "train.txt, document 1 (line 3), position 2: word id missing: the file ends early",
     false,
     "r_faults"},
    {"corpus_shortened_before_a_prediction",
     true,
     {},
     {},
     [](FaultRun& run) {
       std::istringstream lines(read_file(run.data_dir / "train.txt"));
       std::string line;
       std::string shortened = "5\n";
       std::getline(lines, line);
       for (int d = 0; d < 5 && std::getline(lines, line); ++d) shortened += line + "\n";
       write_file(run.data_dir / "train.txt", shortened);
     },
     {},
     "z.txt: holds more topics than",
     false,
     "r_faults"},
    {"train_file_name_of_5000_characters",
     false,
     {{"train files: train.txt", "train files: " + long_name('t')}},
     {},
     {},
     {},
     "Cannot open file ",
     false,
     "r_faults"},
    {"test_file_name_of_5000_characters",
     false,
     {{"test files: (null)", "test files: " + long_name('h')}},
     {"--held-out"},
     {},
     {},
     "Cannot open file ",
     false,
     "r_faults"},
    {"second_run_into_a_run_directory_in_use",
     false,
     {{"gibbs max iter: 6", "gibbs max iter: 3000"}},
     {},
     start_a_run_that_holds_the_directory,
     end_the_other_run,
     "r_faults: another run is using this run directory",
     false,
     "r_faults"},
    // another seed: the rerun's model files differ from the earlier ones, and
    // must not stand beside the earlier z.txt
    {"disk_full_on_a_rerun_with_other_results",
     false,
     {},
     {"--seed", "2"},
     [](FaultRun& run) { link_to_full_disk(run.run_dir() / "z.txt"); },
     {},
     "z.txt: cannot write file: No space left on device",
     false,
     "r_faults"},
    {"disk_full_on_a_rerun_writing_the_model_files",
     false,
     {},
     {"--seed", "2"},
     [](FaultRun& run) { link_to_full_disk(run.run_dir() / "KELVO_final" / "model_y.txt"); },
     {},
     "model_y.txt: cannot write file: No space left on device",
     false,
     "r_faults"},
    {"prediction_whose_last_result_cannot_be_written",
     true,
     {},
     {},
     [](FaultRun& run) { fs::create_directory(run.run_dir() / "predict_y.txt"); },
     {},
     "predict_y.txt: cannot write file: Is a directory",
     false,
     "r_faults"},
    {"prediction_with_another_train_percent",
     true,
     {{"train percent: 1.000000", "train percent: 0.500000"}},
     {},
     {},
     {},
     "train percent 0.500000 differs from the 1.000000 of the training run",
     false,
     "r_faults"},
#if !defined(__SANITIZE_ADDRESS__)
    // the sanitizers' shadow memory does not fit under a limit of the address space
    {"vocabulary_without_end_under_a_memory_limit",
     false,
     {},
     {"-v", "/dev/zero"},
     limit_memory,
     restore_memory,
     "error: /dev/zero: out of memory",
     false,
     "r_faults"},
    {"corpus_without_end_under_a_memory_limit",
     false,
     {},
     {},
     [](FaultRun& run) {
       fs::remove(run.data_dir / "train.txt");
       fs::create_symlink("/dev/zero", run.data_dir / "train.txt");
       limit_memory(run);
     },
     restore_memory,
     "train.txt: out of memory",
     false,
     "r_faults"},
#endif
};

INSTANTIATE_TEST_SUITE_P(Faults, FaultTable, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<FaultCase>& fault) { return fault.param.name; });

// A UTF-8 byte-order mark at the start of an input is no part of it: the run
// gives the same results as without the mark. `input` prepares what the run
// reads and returns the file that gets the mark; `extra` are arguments added
// to the run's.
struct MarkCase {
  std::string name;
  bool predict;
  std::function<fs::path(FaultRun&)> input;
  std::function<std::vector<std::string>(FaultRun&)> extra;
};

void PrintTo(const MarkCase& mark, std::ostream* out) { *out << mark.name; }

class ByteOrderMarkTable : public FaultRun, public ::testing::WithParamInterface<MarkCase> {};

TEST_P(ByteOrderMarkTable, IsSkipped) {
  const MarkCase& mark = GetParam();
  const fs::path input = mark.input(*this);
  std::vector<std::string> arguments = mark.predict ? prediction_arguments() : training_arguments();
  if (mark.extra) {
    const std::vector<std::string> extra = mark.extra(*this);
    arguments.insert(arguments.end(), extra.begin(), extra.end());
  }
  const Outcome plain = run_kelvo(arguments);
  ASSERT_EQ(plain.status, 0) << plain.err;
  std::map<std::string, std::string> expected = files_under(run_dir());
  write_file(input, "\xEF\xBB\xBF" + read_file(input));
  const Outcome marked = run_kelvo(arguments);
  EXPECT_EQ(marked.status, 0);
  EXPECT_EQ(marked.err, "");
  std::map<std::string, std::string> results = files_under(run_dir());
  const std::string marked_name = fs::relative(input, run_dir()).string();
  expected.erase(marked_name);
  results.erase(marked_name);
  EXPECT_EQ(results, expected);
}

const MarkCase kMarks[] = {
    {"settings", false, [](FaultRun& run) { return run.settings_file; }, {}},
    {"vocabulary", false,
     [](FaultRun& run) {
       fs::copy_file(kFixtures / "vocab.txt", run.root / "vocab.txt");
       return run.root / "vocab.txt";
     },
     [](FaultRun& run) {
       return std::vector<std::string>{"-v", (run.root / "vocab.txt").string()};
     }},
    {"corpus", false, [](FaultRun& run) { return run.data_dir / "train.txt"; }, {}},
    {"saved_topics", false,
     [](FaultRun& run) {
       fs::create_directory(run.root / "saved");
       fs::copy_file(run.run_dir() / "z.txt", run.root / "saved" / "z.txt");
       return run.root / "saved" / "z.txt";
     },
     [](FaultRun& run) {
       return std::vector<std::string>{"-z", "1", "-f", (run.root / "saved").string()};
     }},
    {"model_summary",
     true,
     [](FaultRun& run) { return run.run_dir() / "KELVO_final" / "model_other.txt"; },
     {}},
    {"model_counts", true, [](FaultRun& run) { return run.run_dir() / "KELVO_final" / "model_n.txt"; }, {}},
    {"settings_of_a_prediction", true, [](FaultRun& run) { return run.settings_file; }, {}},
};

INSTANTIATE_TEST_SUITE_P(Faults, ByteOrderMarkTable, ::testing::ValuesIn(kMarks),
                         [](const ::testing::TestParamInfo<MarkCase>& mark) { return mark.param.name; });

// Every line reaches the log as it is printed: a run killed early leaves what
// it printed, not an empty log. The corpus is a named pipe nobody writes to,
// so the run waits on it with its first lines printed.
TEST_F(FaultRun, KilledRunLeavesItsLog) {
  std::string settings = read_file(settings_file);
  settings.replace(settings.find("gibbs max iter: 6"), 17, "gibbs max iter: 7");
  write_file(settings_file, settings);
  fs::remove(data_dir / "train.txt");
  ASSERT_EQ(mkfifo((data_dir / "train.txt").c_str(), 0600), 0);
  const Outcome outcome = run_kelvo(training_arguments(), [&](pid_t pid, int) {
    // the settings copy of this run is written just before the corpus is opened
    for (int wait = 0; wait < 60000 && read_file(run_dir() / "README") != settings; ++wait) usleep(1000);
    usleep(100000);
    kill(pid, SIGKILL);
  });
  EXPECT_EQ(outcome.signal, SIGKILL);
  EXPECT_EQ(outcome.out.rfind("COMMAND-LINE: kelvo ", 0), 0u) << outcome.out;
  EXPECT_NE(outcome.out.find("Reading training corpus ...\n"), std::string::npos) << outcome.out;
}

}  // namespace
