// Whole processes: the rank probe under mpirun with 1, 2 and 3 ranks against
// one process, ranks that fail or die, and the refusal of a multi-rank launch
// by programs that run as one process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/run_program.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using test_support::files_under;
using test_support::lines_of;
using test_support::Outcome;
using test_support::output_without_times;
using test_support::read_file;
using test_support::TempDir;

using Variables = std::vector<std::pair<std::string, std::string>>;

// Runs `args` in `dir` through env(1) with the extra variables; a run that
// hangs is ended after two minutes (status 124).
Outcome run(const fs::path& dir, const std::vector<std::string>& args, const Variables& variables = {}) {
  std::vector<std::string> arguments;
  for (const auto& [name, value] : variables) arguments.push_back(name + "=" + value);
  arguments.insert(arguments.end(), {"timeout", "120"});
  arguments.insert(arguments.end(), args.begin(), args.end());
  test_support::RunOptions options;
  options.directory = dir;
  return test_support::run_program("/usr/bin/env", arguments, options);
}

// mpirun as root in a container: -q keeps its own banners out of the
// output, so that a failing rank's message is the only one; shared memory
// without single-copy transfers, which containers often forbid.
std::vector<std::string> under_mpirun(int ranks, std::vector<std::string> command) {
  std::vector<std::string> args = {MPIEXEC,      "-q",  "--oversubscribe",    "--mca", "btl",
                                   "self,vader", "-np", std::to_string(ranks)};
  args.insert(args.end(), command.begin(), command.end());
  return args;
}

// MPI keeps allocations to the end of the process (and past an abort), which
// a sanitizer build's leak check would count against the program.
Variables mpirun_variables_of() {
  const char* asan = std::getenv("ASAN_OPTIONS");
  return {{"OMPI_ALLOW_RUN_AS_ROOT", "1"},
          {"OMPI_ALLOW_RUN_AS_ROOT_CONFIRM", "1"},
          {"OMPI_MCA_btl_vader_single_copy_mechanism", "none"},
          {"ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":detect_leaks=0"}};
}
const Variables mpirun_variables = mpirun_variables_of();

size_t count_of(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

#define SKIP_WITHOUT_MPI() \
  if (!KELVO_TESTS_MPI) GTEST_SKIP() << "built without MPI"

// The probe's results after its first line, which names the number of ranks.
std::vector<std::string> results_of(const std::string& out) {
  std::vector<std::string> lines = lines_of(out);
  if (!lines.empty()) lines.erase(lines.begin());
  return lines;
}

TEST(RankProbe, OneProcessTakesEitherRouteToTheSameTable) {
  TempDir dir;
  const Outcome alone = run(dir.path(), {RANK_PROBE, "sums"});
  ASSERT_EQ(alone.status, 0) << alone.err;
  EXPECT_EQ(alone.err, "");
  const std::vector<std::string> lines = lines_of(alone.out);
  ASSERT_EQ(lines.size(), 13u) << alone.out;
  EXPECT_EQ(lines[0], "ranks: 1");
  const std::string hash = lines[5].substr(lines[5].find(": "));
  EXPECT_EQ(lines[5], "lists route (lists)" + hash);
  EXPECT_EQ(lines[6], "table route (table)" + hash);
  EXPECT_EQ(lines[7].substr(lines[7].find(": ")), hash);
  // Every block's value, block 0's first.
  EXPECT_EQ(lines[8].rfind("gathered to rank 0: 0=", 0), 0u) << lines[8];
  EXPECT_NE(lines[8].find(" 11="), std::string::npos) << lines[8];
  EXPECT_NE(lines[8].find("(12 partials)"), std::string::npos) << lines[8];
  // Sums handed from rank to rank add the blocks in the same order.
  EXPECT_EQ(lines[11], "chained sums:" + lines[4].substr(lines[4].find(':') + 1));
  EXPECT_EQ(lines[12], "ranks whose sums below them differ from their earlier blocks': 0");
}

class RanksAgreeTest : public testing::TestWithParam<int> {};

TEST_P(RanksAgreeTest, SameResultsAsOneProcess) {
  SKIP_WITHOUT_MPI();
  const int ranks = GetParam();
  TempDir dir;
  const Outcome alone = run(dir.path(), {RANK_PROBE, "sums"});
  ASSERT_EQ(alone.status, 0) << alone.err;
  const Outcome over_ranks = run(dir.path(), under_mpirun(ranks, {RANK_PROBE, "sums"}), mpirun_variables);
  ASSERT_EQ(over_ranks.status, 0) << over_ranks.err;
  EXPECT_EQ(over_ranks.err, "");
  ASSERT_FALSE(lines_of(over_ranks.out).empty());
  EXPECT_EQ(lines_of(over_ranks.out)[0], "ranks: " + std::to_string(ranks));
  EXPECT_EQ(results_of(over_ranks.out), results_of(alone.out)) << over_ranks.out;
}

INSTANTIATE_TEST_SUITE_P(ranks, RanksAgreeTest, testing::Values(1, 2, 3),
                         [](const testing::TestParamInfo<int>& param) {
                           return std::to_string(param.param) + "_ranks";
                         });

// The ranks of one host share memory, all of them or runs of
// KELVO_SHARED_RANKS, each run then a machine of its own; each machine's
// first rank receives the other machines' topic moves.
struct MachineCase {
  const char* name;
  int ranks;                 // 0: without mpirun
  const char* shared_ranks;  // nullptr: unset
  std::vector<std::string> lines;
};

void PrintTo(const MachineCase& c, std::ostream* os) { *os << c.name; }

const MachineCase machine_cases[] = {
    {"alone", 0, nullptr, {"rank 0: machine 0, sees 0", "machine 0 receives:"}},
    {"one_host",
     3,
     nullptr,
     {"rank 0: machine 0, sees 0 1 2", "rank 1: machine 0, sees 0 1 2", "rank 2: machine 0, sees 0 1 2",
      "machine 0 receives:"}},
    // Rank 2's topics do not fit 16 bits.
    {"two_per_machine",
     3,
     "2",
     {"rank 0: machine 0, sees 0 1", "rank 1: machine 0, sees 0 1", "rank 2: machine 1, sees 2",
      "machine 0 receives: 21:2>70000@7 22:3>4@-", "machine 1 receives: 1:0>1@- 2:1>0@5 11:1>2@-"}},
    {"one_per_machine",
     3,
     "1",
     {"rank 0: machine 0, sees 0", "rank 1: machine 1, sees 1", "rank 2: machine 2, sees 2",
      "machine 0 receives: 11:1>2@- 21:2>70000@7 22:3>4@-",
      "machine 1 receives: 1:0>1@- 2:1>0@5 21:2>70000@7 22:3>4@-",
      "machine 2 receives: 1:0>1@- 2:1>0@5 11:1>2@-"}},
};

class MachineTest : public testing::TestWithParam<MachineCase> {};

TEST_P(MachineTest, RanksSeeTheWritesOfTheirMachineOnly) {
  const MachineCase& c = GetParam();
  if (c.ranks > 0) SKIP_WITHOUT_MPI();
  TempDir dir;
  Variables variables = c.ranks > 0 ? mpirun_variables : Variables{};
  if (c.shared_ranks != nullptr) variables.emplace_back("KELVO_SHARED_RANKS", c.shared_ranks);
  const std::vector<std::string> probe = {RANK_PROBE, "machines"};
  const Outcome job = run(dir.path(), c.ranks > 0 ? under_mpirun(c.ranks, probe) : probe, variables);
  ASSERT_EQ(job.status, 0) << job.err;
  EXPECT_EQ(job.err, "");
  EXPECT_EQ(lines_of(job.out), c.lines);
}

INSTANTIATE_TEST_SUITE_P(ranks, MachineTest, testing::ValuesIn(machine_cases),
                         [](const testing::TestParamInfo<MachineCase>& param) { return param.param.name; });

TEST(Machines, ASharedRanksLimitBelowOneStopsTheJobWithOneLine) {
  SKIP_WITHOUT_MPI();
  TempDir dir;
  for (const char* limit : {"0", "two"}) {
    Variables variables = mpirun_variables;
    variables.emplace_back("KELVO_SHARED_RANKS", limit);
    const Outcome job = run(dir.path(), under_mpirun(2, {RANK_PROBE, "machines"}), variables);
    EXPECT_NE(job.status, 0);
    EXPECT_EQ(job.out, "");
    EXPECT_EQ(lines_of(job.err), std::vector<std::string>{std::string("error: KELVO_SHARED_RANKS=") + limit +
                                                          ": not a whole number of at least 1"})
        << job.err;
  }
}

const char* const good_share = "2\n0 3 1 2 3\n1 2 4 4\n";

// A rank that cannot read its input, fails or dies ends the whole job: a
// nonzero status, the failing rank's message once, nothing from the others,
// and no rank waits for ever.
struct FaultCase {
  const char* name;
  int ranks;
  std::vector<std::string> args;       // after the probe; {dir} is the case's directory
  std::vector<std::string> bad_share;  // {rank, content}, the content "" for a missing file
  const char* message;                 // on standard error, or standard output for "Cannot open file"
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

const FaultCase fault_cases[] = {
    {"malformed_input_on_rank_1",
     3,
     {"read", "{dir}"},
     {"1", "2\n0 3 1 2\n"},
     "share1.txt, document 0 (line 2), position 2: word id missing"},
    {"missing_input_on_rank_2", 3, {"read", "{dir}"}, {"2", ""}, "Cannot open file {dir}/share2.txt"},
    {"rank_1_aborts", 2, {"abort", "1"}, {}, "error: rank 1: stopped on purpose"},
    {"rank_1_killed", 3, {"kill", "1"}, {}, nullptr},
};

class RankFaultTest : public testing::TestWithParam<FaultCase> {};

TEST_P(RankFaultTest, EndsTheWholeJobWithOneMessage) {
  SKIP_WITHOUT_MPI();
  const FaultCase& c = GetParam();
  TempDir dir;
  for (int r = 0; r < c.ranks; ++r) {
    const bool bad = !c.bad_share.empty() && std::to_string(r) == c.bad_share[0];
    if (!bad) dir.file("share" + std::to_string(r) + ".txt", good_share);
    if (bad && !c.bad_share[1].empty()) dir.file("share" + std::to_string(r) + ".txt", c.bad_share[1]);
  }
  auto expand = [&](std::string text) {
    const size_t at = text.find("{dir}");
    return at == std::string::npos ? text : text.replace(at, 5, dir.path().string());
  };
  std::vector<std::string> command = {RANK_PROBE};
  for (const std::string& arg : c.args) command.push_back(expand(arg));
  const Outcome job = run(dir.path(), under_mpirun(c.ranks, command), mpirun_variables);
  EXPECT_NE(job.status, 0);
  EXPECT_NE(job.status, 124) << "a rank waited for ever";
  EXPECT_EQ(job.out.find("every rank came through"), std::string::npos);
  EXPECT_EQ(job.out.find("words on every rank"), std::string::npos);
  if (c.message == nullptr) {
    EXPECT_EQ(job.err, "");
    return;
  }
  const std::string message = expand(c.message);
  const std::string& stream = message.rfind("Cannot open", 0) == 0 ? job.out : job.err;
  EXPECT_EQ(count_of(stream, message), 1u) << job.out << job.err;
  EXPECT_LE(lines_of(job.err).size(), 1u) << job.err;
}

INSTANTIATE_TEST_SUITE_P(ranks, RankFaultTest, testing::ValuesIn(fault_cases),
                         [](const testing::TestParamInfo<FaultCase>& param) { return param.param.name; });

const std::string examples = KELVO_EXAMPLES "/debian-small";

std::vector<std::string> training_in(const fs::path& out) {
  return {KELVO_BINARY, "-e",
          "-s",         examples + "/settings.txt",
          "-t",         examples + "/data",
          "-v",         examples + "/vocab.txt",
          "-o",         out.string(),
          "-n",         "guarded",
          "--seed",     "1"};
}

// kelvo's exact and sparse samplers run as one process; started as one of
// several ranks they stop before they read or write anything, instead of
// several copies writing one run directory. Rank 0 prints the one line; a copy that knows it is another rank
// stops silently.
struct GuardCase {
  const char* name;
  Variables variables;
  bool prints;
};

void PrintTo(const GuardCase& c, std::ostream* os) { *os << c.name; }

const GuardCase guard_cases[] = {
    {"size_only", {{"OMPI_COMM_WORLD_SIZE", "2"}}, true},
    {"rank_0_of_2", {{"OMPI_COMM_WORLD_SIZE", "2"}, {"OMPI_COMM_WORLD_RANK", "0"}}, true},
    {"rank_1_of_2", {{"OMPI_COMM_WORLD_SIZE", "2"}, {"OMPI_COMM_WORLD_RANK", "1"}}, false},
    {"pmi_size", {{"PMI_SIZE", "2"}}, true},
};

class GuardTest : public testing::TestWithParam<GuardCase> {};

TEST_P(GuardTest, SeveralRanksAreRefusedBeforeAnythingIsRead) {
  const GuardCase& c = GetParam();
  TempDir dir;
  const Outcome refused = run(dir.path(), training_in(dir.path() / "out"), c.variables);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_FALSE(fs::exists(dir.path() / "out"));
  if (!c.prints) {
    EXPECT_EQ(refused.err, "");
    return;
  }
  const std::string expected =
      "error: " + c.variables[0].first + "=2: started as one of 2 ranks, but " +
      (KELVO_TESTS_MPI ? "only --sampler fast runs over several ranks" : "this build has no MPI");
  EXPECT_EQ(refused.err.rfind(expected, 0), 0u) << refused.err;
  EXPECT_EQ(lines_of(refused.err).size(), 1u) << refused.err;
}

INSTANTIATE_TEST_SUITE_P(ranks, GuardTest, testing::ValuesIn(guard_cases),
                         [](const testing::TestParamInfo<GuardCase>& param) { return param.param.name; });

// One rank is one process: the same run directory as without mpirun.
TEST(Guard, OneRankUnderMpirunRunsAsUsual) {
  if (std::string(MPIEXEC).empty()) GTEST_SKIP() << "no mpirun";
  TempDir dir;
  fs::create_directory(dir.path() / "alone");
  fs::create_directory(dir.path() / "one_rank");
  const Outcome alone = run(dir.path(), training_in(dir.path() / "alone"));
  ASSERT_EQ(alone.status, 0) << alone.err;
  const Outcome one_rank =
      run(dir.path(), under_mpirun(1, training_in(dir.path() / "one_rank")), mpirun_variables);
  ASSERT_EQ(one_rank.status, 0) << one_rank.err;
  EXPECT_EQ(one_rank.err, "");
  const auto files = files_under(dir.path() / "alone");
  EXPECT_FALSE(files.empty());
  EXPECT_EQ(files_under(dir.path() / "one_rank"), files);
}

// With or without MPI in the build, whenever mpirun is installed.
TEST(Guard, MpirunWithTwoRanksStopsWithOneLine) {
  if (std::string(MPIEXEC).empty()) GTEST_SKIP() << "no mpirun";
  TempDir dir;
  const Outcome refused = run(dir.path(), under_mpirun(2, training_in(dir.path() / "out")), mpirun_variables);
  EXPECT_NE(refused.status, 0);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(lines_of(refused.err).size(), 1u) << refused.err;
  EXPECT_EQ(refused.err.rfind("error: OMPI_COMM_WORLD_SIZE=2: started as one of 2 ranks", 0), 0u)
      << refused.err;
  EXPECT_FALSE(fs::exists(dir.path() / "out"));
}

// The communicator of a build without MPI cannot reach the other ranks, so it
// refuses them the same way.
TEST(Guard, CommunicatorWithoutMpiRefusesSeveralRanks) {
  if (KELVO_TESTS_MPI) GTEST_SKIP() << "built with MPI";
  const std::string refusal = "started as one of 3 ranks, but this build has no MPI";
  TempDir dir;
  const Outcome alone = run(dir.path(), {RANK_PROBE, "sums"}, {{"PMI_SIZE", "3"}});
  EXPECT_EQ(alone.status, 1);
  EXPECT_EQ(alone.out, "");
  EXPECT_EQ(alone.err.rfind("error: PMI_SIZE=3: " + refusal, 0), 0u) << alone.err;
  if (std::string(MPIEXEC).empty()) return;
  const Outcome launched = run(dir.path(), under_mpirun(3, {RANK_PROBE, "sums"}), mpirun_variables);
  EXPECT_NE(launched.status, 0);
  EXPECT_EQ(launched.out, "");
  EXPECT_EQ(lines_of(launched.err).size(), 1u) << launched.err;
  EXPECT_NE(launched.err.find(refusal), std::string::npos) << launched.err;
}

// The initialisation probe's lines (the initialisation's own lines left out).
std::vector<std::string> initialisation_of(const std::string& out) {
  std::vector<std::string> kept;
  for (const std::string& line : lines_of(out))
    for (const char* start : {"ranks: ", "documents held", "table: ", "topics: ", "totals:", "tokens: ",
                              "machines whose", "classes: ", "after a sweep"})
      if (line.rfind(start, 0) == 0) kept.push_back(line);
  return kept;
}

// Ranks that each initialise only their own documents and keep only what
// they read: the counts the sweeps start from, and those after a sweep, are
// those of one process on every machine, summed on one machine and between
// machines of one and of two ranks, and the topics the ranks gather are one
// process's. With the two steps, whose word proposal's tokens the ranks
// form together (from the start, or from the switch to the label softmax
// on), every position a rank initialised has one process's slot, and every
// machine's tokens are one process's.
TEST(RankInitProbe, RanksStartFromTheCountsOfOneProcessHoldingOnlyTheirShare) {
  SKIP_WITHOUT_MPI();
  TempDir dir;
  for (const std::string mode : {"", "two-steps", "label-softmax"}) {
    std::vector<std::string> probe = {RANK_INIT_PROBE};
    if (!mode.empty()) probe.push_back(mode);
    const size_t line_count = mode.empty() ? 12 : 14;
    const Outcome alone = run(dir.path(), probe);
    ASSERT_EQ(alone.status, 0) << alone.err;
    const std::vector<std::string> expected = initialisation_of(alone.out);
    ASSERT_EQ(expected.size(), line_count) << alone.out;
    EXPECT_EQ(expected[1], "documents held beyond their share: 0");
    for (const std::string& line : expected) {
      if (line.rfind("machines whose", 0) == 0) {
        EXPECT_EQ(line, "machines whose counts differ from rank 0's: 0");
      }
    }
    const struct {
      int ranks;
      const char* shared_ranks;
    } cases[] = {{2, nullptr}, {3, nullptr}, {3, "2"}, {3, "1"}};
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(c.ranks) + " ranks, " +
                   (c.shared_ranks != nullptr ? c.shared_ranks : "all") + " per machine" +
                   (mode.empty() ? "" : ", " + mode));
      Variables variables = mpirun_variables;
      if (c.shared_ranks != nullptr) variables.emplace_back("KELVO_SHARED_RANKS", c.shared_ranks);
      const Outcome ranked = run(dir.path(), under_mpirun(c.ranks, probe), variables);
      ASSERT_EQ(ranked.status, 0) << ranked.err;
      EXPECT_EQ(ranked.err, "");
      std::vector<std::string> lines = initialisation_of(ranked.out);
      ASSERT_EQ(lines.size(), line_count) << ranked.out;
      EXPECT_EQ(lines[0], "ranks: " + std::to_string(c.ranks));
      lines[0] = expected[0];
      EXPECT_EQ(lines, expected);
    }
  }
}

// The fast sampler over ranks, on a corpus of two phases: the 1200 training
// documents of tests/data/learned twice over (83,026 tokens), their 300
// held-out documents as the test file; training and the prediction of the
// training file with --learn-weights when `learned`; `topics` topics (above
// 200 the sampler takes the two steps, whose word proposal's tokens the
// ranks form together; learning the weights it takes them from its switch
// on, and at 12 topics 167 words are frequent, their proposal formed from
// the counts).
class FastRanks {
 public:
  explicit FastRanks(int iterations, bool learned = false, int topics = 12)
      : learned_(learned), topics_(topics) {
    const std::string corpus = std::string(KELVO_TEST_DATA) + "/learned";
    const std::vector<std::string> lines = lines_of(read_file(corpus + "/data/train.txt"));
    fs::create_directory(dir_.path() / "data");
    std::string twice = std::to_string(2 * (lines.size() - 1)) + "\n";
    for (int copy = 0; copy < 2; ++copy)
      for (size_t i = 1; i < lines.size(); ++i) twice += lines[i] + "\n";
    dir_.file("data/train.txt", twice);
    dir_.file("data/test.txt", read_file(corpus + "/data/test.txt"));
    vocab_ = corpus + "/vocab.txt";
    set_iterations(iterations);
  }
  void set_iterations(int iterations) {
    dir_.file("settings.txt",
              "c: 1.000000\nC: 2\nL: 10\nell: 1.000000\nnu: 1.000000\nomega: 1.000000\ngamma: 0.010000\n"
              "train percent: 0.900000\ngibbs max iter: " +
                  std::to_string(iterations) +
                  "\nburn in: 2\nsampling lag: 0\nK: " + std::to_string(topics_) +
                  "\nalpha: 0.500000\ntop words: 10\n"
                  "train files: train.txt\ntest files: test.txt\n");
  }
  const fs::path& path() const { return dir_.path(); }
  fs::path out(const std::string& name) const { return dir_.path() / name; }

  std::vector<std::string> training(const std::string& out) const {
    std::vector<std::string> args = {KELVO_BINARY, "-e",
                                     "-s",         path_of("settings.txt"),
                                     "-t",         path_of("data"),
                                     "-v",         vocab_,
                                     "-o",         path_of(out),
                                     "-n",         "run",
                                     "--seed",     "3",
                                     "--sampler",  "fast",
                                     "--threads",  "2",
                                     "--held-out"};
    if (learned_) args.emplace_back("--learn-weights");
    return args;
  }
  // Training resumed from the topics (and, learning the weights, the model)
  // saved in the fixture's directory `saved`.
  std::vector<std::string> resumed(const std::string& out, const std::string& saved) const {
    std::vector<std::string> args = training(out);
    args.insert(args.end(), {"-z", "1", "-f", path_of(saved)});
    return args;
  }
  std::vector<std::string> prediction(const std::string& out, bool other_file) const {
    std::vector<std::string> args = {KELVO_BINARY, "-p",
                                     "-s",         path_of("settings.txt"),
                                     "-t",         path_of("data"),
                                     "-o",         path_of(out),
                                     "-n",         "run",
                                     "--seed",     "5",
                                     "--sampler",  "fast",
                                     "--threads",  "2"};
    if (other_file) args.insert(args.end(), {"--predict-file", "test.txt"});
    if (learned_ && !other_file) args.emplace_back("--learn-weights");
    return args;
  }

 private:
  std::string path_of(const std::string& name) const { return (dir_.path() / name).string(); }
  bool learned_;
  int topics_;
  TempDir dir_;
  std::string vocab_;
};

// The number of ranks, whether the runs learn the class weights, how many
// ranks share one machine's counts (KELVO_SHARED_RANKS; nullptr: every rank
// of the host): with fewer than all, the machines exchange their moves; and
// the number of topics.
struct FastRanksCase {
  int ranks;
  bool learned;
  const char* shared_ranks;
  int topics = 12;
};

void PrintTo(const FastRanksCase& c, std::ostream* os) {
  *os << c.ranks << " ranks" << (c.learned ? ", learning weights" : "")
      << (c.shared_ranks != nullptr ? std::string(", ") + c.shared_ranks + " per machine" : "") << ", K "
      << c.topics;
}

std::vector<FastRanksCase> fast_ranks_cases() {
  std::vector<FastRanksCase> cases;
  for (int ranks = 1; ranks <= 3; ++ranks)
    for (bool learned : {false, true}) cases.push_back({ranks, learned, nullptr});
  for (bool learned : {false, true}) cases.push_back({3, learned, "2"});
  cases.push_back({2, false, "1"});
  cases.push_back({3, true, "1"});
  for (const char* shared_ranks : {static_cast<const char*>(nullptr), "2", "1"})
    cases.push_back({3, false, shared_ranks, 250});
  return cases;
}

class FastRanksAgreeTest : public testing::TestWithParam<FastRanksCase> {};

// Training with held-out documents, then a prediction of the training file and
// one of another file, then training resumed from the first training's
// topics: the same run directory and the same lines as one process, at a
// different number of threads. Learning the weights, every rank draws the
// same weights from the same streams.
TEST_P(FastRanksAgreeTest, SameRunDirectoryAsOneProcess) {
  SKIP_WITHOUT_MPI();
  const auto [ranks, learned, shared_ranks, topics] = GetParam();
  FastRanks data(4, learned, topics);
  Variables variables = mpirun_variables;
  if (shared_ranks != nullptr) variables.emplace_back("KELVO_SHARED_RANKS", shared_ranks);
  fs::create_directory(data.out("alone"));
  fs::create_directory(data.out("ranked"));
  using Step = std::vector<std::string> (*)(const FastRanks&, const std::string&);
  const Step steps[] = {
      [](const FastRanks& d, const std::string& out) { return d.training(out); },
      [](const FastRanks& d, const std::string& out) { return d.prediction(out, false); },
      [](const FastRanks& d, const std::string& out) { return d.prediction(out, true); },
      [](const FastRanks& d, const std::string& out) { return d.resumed(out, "saved"); },
  };
  for (const Step step : steps) {
    if (step == steps[3])
      fs::copy(data.out("alone") / "r_run", data.out("saved"), fs::copy_options::recursive);
    std::vector<std::string> alone_args = step(data, "alone");
    const Outcome alone = run(data.path(), alone_args);
    ASSERT_EQ(alone.status, 0) << alone.out << alone.err;
    const Outcome ranked = run(data.path(), under_mpirun(ranks, step(data, "ranked")), variables);
    ASSERT_EQ(ranked.status, 0) << ranked.out << ranked.err;
    EXPECT_EQ(ranked.err, "");
    EXPECT_EQ(output_without_times(ranked.out, data.out("ranked").string()),
              output_without_times(alone.out, data.out("alone").string()));
    const auto files = files_under(data.out("alone"));
    EXPECT_FALSE(files.empty());
    EXPECT_EQ(files_under(data.out("ranked")), files);
  }
}

INSTANTIATE_TEST_SUITE_P(ranks, FastRanksAgreeTest, testing::ValuesIn(fast_ranks_cases()),
                         [](const testing::TestParamInfo<FastRanksCase>& param) {
                           const FastRanksCase& c = param.param;
                           return std::to_string(c.ranks) + "_ranks" +
                                  (c.learned ? "_learning_weights" : "") +
                                  (c.shared_ranks != nullptr
                                       ? std::string("_") + c.shared_ranks + "_per_machine"
                                       : "") +
                                  (c.topics != 12 ? "_K_" + std::to_string(c.topics) : "");
                         });

// Of the documents of `file` that a run reads, the second last gets a word id
// outside the vocabulary and the last a label outside -1..L-1. Line 1 holds
// the count; document d stands on line d + 2.
void spoil_last_documents(const fs::path& file, double share) {
  std::vector<std::string> lines = lines_of(read_file(file));
  const auto read = static_cast<size_t>(std::stoi(lines[0]) * share);
  std::string& bad_word = lines[read - 1];  // "label length word ...": its first word replaced
  const size_t words = bad_word.find(' ', bad_word.find(' ') + 1) + 1;
  bad_word = bad_word.substr(0, words) + "999999" + bad_word.substr(bad_word.find(' ', words));
  std::string& bad_label = lines[read];
  bad_label = "99" + bad_label.substr(bad_label.find(' '));
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  test_support::write_file(file, text);
}

// The first rank neither samples nor reads the document with the bad word
// id, which comes before the bad label: every rank that stops names the word
// id, as one process does, since a document with such a word keeps its words
// on every rank. In training (the training file), in a prediction of the
// training file, and in one of another file.
TEST(FastRanksBadCorpus, EveryRankNamesTheFirstBadDocumentAsOneProcessDoes) {
  SKIP_WITHOUT_MPI();
  enum Run { training, predicting_training_file, predicting_another_file };
  for (const Run kind : {training, predicting_training_file, predicting_another_file}) {
    SCOPED_TRACE(kind == training ? "training" : kind == predicting_training_file ? "-p" : "--predict-file");
    FastRanks data(2);
    const auto step = [&](const std::string& out) {
      return kind == training ? data.training(out) : data.prediction(out, kind == predicting_another_file);
    };
    if (kind == training) {
      spoil_last_documents(data.path() / "data" / "train.txt", 0.9);
    } else {
      for (const char* out : {"alone", "ranked"}) ASSERT_EQ(run(data.path(), data.training(out)).status, 0);
      if (kind == predicting_training_file)
        spoil_last_documents(data.path() / "data" / "train.txt", 1.0);
      else
        spoil_last_documents(data.path() / "data" / "test.txt", 1.0);
    }
    const Outcome alone = run(data.path(), step("alone"));
    ASSERT_EQ(alone.status, 1);
    ASSERT_EQ(lines_of(alone.err).size(), 1u) << alone.err;
    EXPECT_NE(alone.err.find("word id 999999"), std::string::npos) << alone.err;
    const Outcome ranked = run(data.path(), under_mpirun(3, step("ranked")), mpirun_variables);
    EXPECT_NE(ranked.status, 0);
    EXPECT_EQ(ranked.out.find("Results saved"), std::string::npos);
    const std::vector<std::string> errors = lines_of(ranked.err);
    ASSERT_FALSE(errors.empty());
    for (const std::string& line : errors) EXPECT_EQ(line, lines_of(alone.err)[0]);
  }
}

// Saved topics that a rank keeps only in part are still checked whole on
// every rank: the last document, which the first rank does not initialise,
// holds a topic outside 0..K-1 (alone, and after one outside in the first
// document), or text that is not a number after a topic outside in the first
// document. Every rank that stops names the place one process names.
TEST(FastRanksBadSavedTopics, EveryRankNamesThePlaceOneProcessNames) {
  SKIP_WITHOUT_MPI();
  const struct {
    const char* name;
    const char* first;  // the first topic of the first document, or nullptr to keep it
    const char* last;   // the first topic of the last document
    bool names_last;    // one process names the last document, else the first
  } cases[] = {{"outside in the last document", nullptr, "12", true},
               {"outside in the first and the last document", "-1", "12", false},
               {"not a number after one outside", "12", "x", true}};
  FastRanks data(2);
  ASSERT_EQ(run(data.path(), data.training("trained")).status, 0);
  const fs::path saved = data.out("saved") / "z.txt";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(data.out("saved"));
    fs::copy(data.out("trained") / "r_run", data.out("saved"), fs::copy_options::recursive);
    std::vector<std::string> lines = lines_of(read_file(saved));
    if (c.first != nullptr) lines.front() = c.first + lines.front().substr(lines.front().find(' '));
    lines.back() = c.last + lines.back().substr(lines.back().find(' '));
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    test_support::write_file(saved, text);
    const Outcome alone = run(data.path(), data.resumed("alone", "saved"));
    ASSERT_EQ(alone.status, 1);
    ASSERT_EQ(lines_of(alone.err).size(), 1u) << alone.err;
    const size_t named = c.names_last ? lines.size() - 1 : 0;
    EXPECT_NE(alone.err.find("document " + std::to_string(named) + ", position 0:"), std::string::npos)
        << alone.err;
    const Outcome ranked =
        run(data.path(), under_mpirun(3, data.resumed("ranked", "saved")), mpirun_variables);
    EXPECT_NE(ranked.status, 0);
    // Rank 0, which prints, stops at the reading too.
    EXPECT_EQ(ranked.out.find("Begin initialize"), std::string::npos) << ranked.out;
    const std::vector<std::string> errors = lines_of(ranked.err);
    ASSERT_FALSE(errors.empty());
    for (const std::string& line : errors) EXPECT_EQ(line, lines_of(alone.err)[0]);
  }
}

// A rank that dies or cannot read its input ends the whole job: a nonzero
// status, at most one message (also when every rank fails on the same
// input), and the earlier run's results as they were.
struct FastFaultCase {
  const char* name;
  const char* rank_1_does;      // shell words run on rank 1 before kelvo: a kill, or other arguments
  const char* every_rank_does;  // shell words run on every rank after those
  const char* message;          // on standard output; nullptr for none
};

void PrintTo(const FastFaultCase& c, std::ostream* os) { *os << c.name; }

const FastFaultCase fast_fault_cases[] = {
    {"rank_1_killed_mid_run", "(sleep 1; kill -9 $$) &", ":", nullptr},
    {"rank_1_input_unreadable", "set -- \"$@\" -t /nonexistent", ":",
     "Cannot open file /nonexistent/train.txt"},
    {"every_rank_input_unreadable", ":", "set -- \"$@\" -t /nonexistent",
     "Cannot open file /nonexistent/train.txt"},
};

class FastRankFaultTest : public testing::TestWithParam<FastFaultCase> {};

TEST_P(FastRankFaultTest, EndsTheJobAndKeepsTheEarlierResults) {
  SKIP_WITHOUT_MPI();
  const FastFaultCase& c = GetParam();
  FastRanks data(3);
  ASSERT_EQ(run(data.path(), data.training("out")).status, 0);
  std::map<std::string, std::string> before = files_under(data.out("out"));
  ASSERT_FALSE(before.empty());
  data.set_iterations(3000);

  // Every rank runs kelvo through the shell, which first does what the case says.
  const std::string script = std::string("if [ \"$OMPI_COMM_WORLD_RANK\" = 1 ]; then ") + c.rank_1_does +
                             "\nfi\n" + c.every_rank_does + "\nexec \"$0\" \"$@\"";
  std::vector<std::string> command = {"/bin/sh", "-c", script};
  const std::vector<std::string> training = data.training("out");
  command.insert(command.end(), training.begin(), training.end());
  const Outcome job = run(data.path(), under_mpirun(3, command), mpirun_variables);
  EXPECT_NE(job.status, 0);
  EXPECT_NE(job.status, 124) << "a rank waited for ever";
  EXPECT_EQ(job.out.find("Results saved"), std::string::npos);
  if (c.message != nullptr) {
    EXPECT_EQ(count_of(job.out, c.message), 1u) << job.out << job.err;
  }
  EXPECT_LE(lines_of(job.err).size(), 1u) << job.err;
  // The settings copy is written as a run starts; every result stays as it was.
  std::map<std::string, std::string> after = files_under(data.out("out"));
  before.erase("r_run/README");
  after.erase("r_run/README");
  EXPECT_EQ(after, before);
}

INSTANTIATE_TEST_SUITE_P(ranks, FastRankFaultTest, testing::ValuesIn(fast_fault_cases),
                         [](const testing::TestParamInfo<FastFaultCase>& param) { return param.param.name; });

// Rank 0 cannot create the temporary of model_n.txt while the other ranks
// wait to send it their parts: the job ends with rank 0's one line, and the
// earlier run's files stay as they were, without the temporaries of the
// files written before it (the abort runs no exit handlers).
TEST(FastRankWrite, AFileRankZeroCannotWriteEndsTheJobAndKeepsTheEarlierResults) {
  SKIP_WITHOUT_MPI();
  FastRanks data(3);
  ASSERT_EQ(run(data.path(), data.training("out")).status, 0);
  std::map<std::string, std::string> before = files_under(data.out("out"));
  const fs::path model_dir = data.out("out") / "r_run" / "KELVO_final";
  ASSERT_TRUE(fs::create_directory(model_dir / "model_n.txt.tmp"));
  const Outcome job = run(data.path(), under_mpirun(3, data.training("out")), mpirun_variables);
  EXPECT_NE(job.status, 0);
  EXPECT_NE(job.status, 124) << "a rank waited for ever";
  EXPECT_EQ(lines_of(job.err), std::vector<std::string>{"error: " + (model_dir / "model_n.txt").string() +
                                                        ": cannot write file: Could not open file " +
                                                        (model_dir / "model_n.txt.tmp").string()});
  std::map<std::string, std::string> after = files_under(data.out("out"));
  before.erase("r_run/README");
  after.erase("r_run/README");
  EXPECT_EQ(after, before);
}

// The ranks of one machine cannot have their shared block (here its backing
// directory is missing; a full one fails alike, at the allocation): one line
// of ours names the cause, and the earlier run's files stay as they were.
TEST(FastRankSharedMemory, ABlockThatCannotBeAllocatedEndsTheJobAndKeepsTheEarlierResults) {
  SKIP_WITHOUT_MPI();
  FastRanks data(3);
  ASSERT_EQ(run(data.path(), data.training("out")).status, 0);
  std::map<std::string, std::string> before = files_under(data.out("out"));
  std::vector<std::pair<std::string, std::string>> variables = mpirun_variables;
  variables.emplace_back("OMPI_MCA_osc_sm_backing_directory", data.out("missing").string());
  const Outcome job = run(data.path(), under_mpirun(3, data.training("out")), variables);
  EXPECT_NE(job.status, 0);
  EXPECT_NE(job.status, 124) << "a rank waited for ever";
  EXPECT_EQ(job.out.find("Results saved"), std::string::npos);
  const std::string message = "error: shared memory: cannot allocate ";
  EXPECT_EQ(count_of(job.err, message), 1u) << job.err;
  EXPECT_NE(job.err.find("osc_sm_backing_directory, /dev/shm by default, may be missing or too small"),
            std::string::npos)
      << job.err;
  std::map<std::string, std::string> after = files_under(data.out("out"));
  before.erase("r_run/README");
  after.erase("r_run/README");
  EXPECT_EQ(after, before);
}

}  // namespace
