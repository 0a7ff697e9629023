// The command line, run against the real executable: each run gets a fresh
// directory tree to work in.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using test_support::Outcome;
using test_support::read_file;
using test_support::words_of;
using test_support::write_file;

// Runs the built program as a child process and compares its exit status, standard output,
// standard error and the files it leaves with what is expected. A test makes a Sandbox, may change
// one key in that sandbox's settings copy, and passes an argument template to run, which expands
// the placeholders before starting the program. Expected messages go through the same expand, so
// they name the same temporary paths as the arguments. Rows of echo, long option, start and bad
// input cases feed four parameterized tests, and the longer scenarios are written out singly. The
// fixtures are inputs shared by the tests, so edits belong in the sandbox copy.
const std::string fixtures = KELVO_TEST_DATA "/cli";

// The search resumes behind the inserted text, so a replacement that itself contains `from` is not
// expanded again: turning "a" into "aa" ends after one pass. `from` must not be empty, because an
// empty string is found at every position and the loop would not end.
void replace_all(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// Moves on by one character after a hit, so overlapping occurrences count too: "aa" occurs twice
// in "aaa". The callers count line breaks and "help!!!", which cannot overlap themselves.
size_t count_of(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// root/work is the current directory of the run and holds every output;
// root/inputs/settings.txt starts as a copy of the fixture settings.
class Sandbox {
 public:
  // The two directories have to exist before the copy, since copy_file does not create the parent
  // of its target. The filesystem calls here take no error code and therefore throw on failure, so
  // a test does not go on with half a tree.
  Sandbox() {
    for (const char* sub : {"/work", "/inputs"}) fs::create_directory(root() + sub);
    fs::copy_file(fixtures + "/settings.txt", settings_path());
  }

  std::string work() const { return root() + "/work"; }
  std::string settings_path() const { return root() + "/inputs/settings.txt"; }

  // Replaces the value of `key` in the settings copy; a null value drops the line.
  void edit_settings(const std::string& key, const char* value) const {
    // The whole file is in memory before the same path is written again, so reading and writing do
    // not get in each other's way.
    std::istringstream in(read_file(settings_path()));
    std::string text;
    for (std::string line; std::getline(in, line);) {
      // rfind with start position 0 tests only the beginning of the line, and the ": " keeps a
      // short key such as "c" from matching a longer one that begins with it. The match is
      // case-sensitive, so "c" and "C" stay separate keys. A key that is not in the file changes
      // nothing and raises no error, so a misspelt key leaves the run with the fixture's value.
      if (line.rfind(key + ": ", 0) != 0)
        text += line + "\n";
      else if (value != nullptr)
        text += key + ": " + value + "\n";
    }
    write_file(settings_path(), text);
  }

  // {work}, {out}, {settings}, {data}, {vocab} and {fixtures} become the paths of this sandbox.
  std::string expand(std::string text) const {
    // {out} is only a name at this point: the constructor makes work and inputs, so the program
    // has to create the output directory itself. The replacements run one after another on the
    // same text, which is a private copy of the caller's string.
    replace_all(text, "{out}", work() + "/out");
    replace_all(text, "{work}", work());
    replace_all(text, "{settings}", settings_path());
    replace_all(text, "{data}", fixtures + "/data");
    replace_all(text, "{vocab}", fixtures + "/vocab.txt");
    replace_all(text, "{fixtures}", fixtures);
    return text;
  }

  // Runs the executable with the space-separated arguments, placeholders expanded.
  Outcome run(const std::string& args) const { return run(words_of(args)); }

  // Placeholders are expanded one argument at a time, after any splitting, so a sandbox path with
  // a space in it stays one argument. This overload is also the way to pass an argument that
  // contains a space itself, such as " 2" for -z.
  Outcome run(const std::vector<std::string>& args) const {
    std::vector<std::string> expanded;
    for (const std::string& arg : args) expanded.push_back(expand(arg));
    return test_support::run_program(KELVO_BINARY, expanded, {work(), {}});
  }

 private:
  std::string root() const { return root_.path().string(); }

  test_support::TempDir root_;
};

// A complete training command that the tests extend by appending or prepending options. It is
// split at spaces, so no single argument in it may contain one. The run name "run" ends up as the
// directory {out}/r_run, which several tests look into.
const char* const training = "-e -s {settings} -t {data} -v {vocab} -o {out} -n run --seed 1";

// The size test has to come first: with a text shorter than `end` the unsigned subtraction would
// wrap to a huge position and compare would throw instead of returning false.
bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Option parsing, the echo line and the choice of mode. `out` is the whole
// standard output; `err` a part of standard error, or empty when none is allowed.
struct EchoCase {
  // Becomes the last part of the test's name, so it has to be unique in the table and may hold
  // only letters, digits and underscores.
  const char* name;
  const char* args;
  int status;
  // A std::string, unlike its neighbours, because some rows join a literal with
  // vocabulary_missing. It is compared in full, including the space that follows the last echoed
  // word.
  std::string out;
  const char* err;
};

// GoogleTest finds this overload through the namespace of its argument and prints the row's name
// with a failure. Without it the report would show the bytes of the struct.
void PrintTo(const EchoCase& c, std::ostream* os) { *os << c.name; }

// where a training run without -v stops
const std::string vocabulary_missing =
    "Sampling the Velmora model ...\nReading vocabulary ...\nvocabulary file null...\n";

// vocabulary_missing must stay defined above this table, as objects in one source file are
// initialised in order of definition. The mode rows show that the last of -e, -p and -i wins: "-e
// -p" predicts, "-p -e" trains. Bad values of --seed, --threads and --sampler stop the run before
// the echo, hence their empty output, whereas an unknown short letter is reported and the run goes
// on, even inside a cluster: in "-xi" the i still counts. Limits are tested at their edges:
// 4294967295 is 2^32 - 1 and passes.
const EchoCase echo_cases[] = {
    // the default mode is prediction, which has no settings file here
    {"no_options", "", 1, "COMMAND-LINE: kelvo \n\nPredicting ...\n", "Cannot open settings file (null)"},
    {"every_argument_echoed", "-e -n r1", 1, "COMMAND-LINE: kelvo -e -n r1 \n\n" + vocabulary_missing, ""},
    {"echo_only", "-i", 0, "COMMAND-LINE: kelvo -i \n\n", ""},
    {"predict_after_train", "-e -p", 1, "COMMAND-LINE: kelvo -e -p \n\nPredicting ...\n",
     "Cannot open settings file (null)"},
    {"train_after_predict", "-p -e", 1, "COMMAND-LINE: kelvo -p -e \n\n" + vocabulary_missing, ""},
    {"echo_only_after_train", "-e -i", 0, "COMMAND-LINE: kelvo -e -i \n\n", ""},
    {"help_goes_on", "-h -i", 0, "help!!!\nCOMMAND-LINE: kelvo -h -i \n\n", ""},
    {"ignored_options_and_words",
     "-i -V v -k k -T t -I i -P p -a a -b b -B B -A A -G G -q q -u -m m -S 5 -? word", 0,
     "COMMAND-LINE: kelvo -i -V v -k k -T t -I i -P p -a a -b b -B B -A A -G G -q q -u -m m -S 5 -? word "
     "\n\n",
     ""},
    {"unknown_letter", "-i -x", 0, "COMMAND-LINE: kelvo -i -x \n\n", "invalid option -- 'x'"},
    {"text_option_without_argument", "-i -s", 0, "COMMAND-LINE: kelvo -i -s \n\n",
     "option requires an argument -- 's'"},
    {"version", "--version -i", 0, "kelvo 1.0.0\n", ""},
    {"seed_not_a_number", "--seed 12x -i", 1, "", "error: --seed: \"12x\" is not a whole number"},
    // the generators keep 32 bits: 4294967297 would give the run of 1
    {"seed_beyond_32_bits", "--seed 4294967297 -i", 1, "",
     "error: --seed: \"4294967297\" is outside the generators' seeds 0..4294967295"},
    {"seed_negative", "--seed -1 -i", 1, "",
     "error: --seed: \"-1\" is outside the generators' seeds 0..4294967295"},
    {"seed_largest", "--seed 4294967295 -i", 0, "COMMAND-LINE: kelvo --seed 4294967295 -i \n\n", ""},
    {"unknown_letter_inside_a_cluster", "--held-out -xi", 0, "COMMAND-LINE: kelvo --held-out -xi \n\n",
     "invalid option -- 'x'"},
    {"threads_zero", "--sampler fast --threads 0 -i", 1, "",
     "error: --threads: \"0\" is not a whole number from 1 to 1024"},
    {"threads_above_limit", "--sampler fast --threads 1025 -i", 1, "",
     "error: --threads: \"1025\" is not a whole number from 1 to 1024"},
    {"threads_not_a_number", "--sampler fast --threads 4x -i", 1, "",
     "error: --threads: \"4x\" is not a whole number from 1 to 1024"},
    {"threads_negative", "--sampler fast --threads -3 -i", 1, "",
     "error: --threads: \"-3\" is not a whole number from 1 to 1024"},
    {"threads_with_exact_sampler", "--threads 2 -i", 1, "",
     "error: --threads: the exact sampler's chain is sequential; more than one thread needs --sampler fast"},
    {"threads_with_sparse_sampler", "--sampler sparse --threads 4 -i", 1, "",
     "error: --threads: the sparse sampler's chain is sequential; more than one thread needs --sampler fast"},
    {"one_thread_with_exact_sampler", "--threads 1 -i", 0, "COMMAND-LINE: kelvo --threads 1 -i \n\n", ""},
    {"fast_sampler_threads", "--threads 3 --sampler fast -i", 0,
     "COMMAND-LINE: kelvo --threads 3 --sampler fast -i \n\n", ""},
    {"unknown_sampler", "--sampler quick -i", 1, "",
     "error: --sampler: \"quick\" is none of exact, sparse and fast"},
};

class EchoTest : public testing::TestWithParam<EchoCase> {};

TEST_P(EchoTest, PrintsAndExits) {
  const EchoCase& c = GetParam();
  Sandbox sandbox;
  const Outcome run = sandbox.run(c.args);
  EXPECT_EQ(run.status, c.status);
  EXPECT_EQ(run.out, c.out);
  // An empty expectation demands complete silence. Otherwise the fragment must appear and the
  // stream must hold exactly one line. A fragment is enough because getopt puts the program's
  // name, as it was called, in front of its own diagnostics.
  if (*c.err == '\0') {
    EXPECT_EQ(run.err, "");
  } else {
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    EXPECT_EQ(count_of(run.err, "\n"), 1u) << run.err;
  }
}

// The generator names each test after its row, as in cli/EchoTest.PrintsAndExits/no_options, so
// one row can be picked with a filter. By default the suffix would be the row's index, which
// shifts when rows are inserted.
INSTANTIATE_TEST_SUITE_P(cli, EchoTest, testing::ValuesIn(echo_cases),
                         [](const testing::TestParamInfo<EchoCase>& param) { return param.param.name; });

TEST(CommandLine, HelpListsEveryOptionAndExits) {
  Sandbox sandbox;
  // The -e behind --help would start a training run without settings or vocabulary. Status 0 and
  // the absent COMMAND-LINE echo show that --help ends the program first, unlike -h, which prints
  // its line and carries on.
  const Outcome run = sandbox.run("--help -e");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  // rfind with start position 0 can only match at the very beginning, so a result of 0 means that
  // the text starts with "Usage: ".
  EXPECT_EQ(run.out.rfind("Usage: ", 0), 0u) << run.out;
  EXPECT_EQ(run.out.find("COMMAND-LINE"), std::string::npos);
  for (const char* option : {"-e",
                             "-p",
                             "-i",
                             "-s",
                             "-t",
                             "-v",
                             "-o",
                             "-n",
                             "-z",
                             "-f",
                             "-h",
                             "-u",
                             "-m",
                             "-S",
                             "--seed",
                             "--help",
                             "--version",
                             "--held-out",
                             "--sampler",
                             "--learn-weights",
                             "--predict-file"})
    EXPECT_NE(run.out.find(option), std::string::npos) << option;
}

// Every long option is ours: one that is unknown or misused stops the run
// with getopt's diagnostic and the usage line, before anything is echoed.
struct LongOptionCase {
  const char* name;
  const char* args;
  // The part of the diagnostic that follows the program's name. The wording is that of the C
  // library's getopt_long, so these rows depend on the library as well as on the program.
  const char* diagnostic;
};

void PrintTo(const LongOptionCase& c, std::ostream* os) { *os << c.name; }

// getopt_long accepts a shortened long option as long as one name fits: "--he" begins both --help
// and --held-out and is therefore ambiguous. "--sed" begins neither --seed nor another option, as
// its third letter already differs. In "-i word --sed 3" the option is still found behind a plain
// word, because GNU getopt moves such words to the end while it scans.
const LongOptionCase long_option_cases[] = {
    {"unknown", "-i --held-in", "unrecognized option '--held-in'"},
    {"unknown_after_a_word", "-i word --sed 3", "unrecognized option '--sed'"},
    {"argument_missing", "-i --seed", "option '--seed' requires an argument"},
    {"argument_not_allowed", "--held-out=yes -i", "option '--held-out' doesn't allow an argument"},
    {"ambiguous", "--he -i", "option '--he' is ambiguous"},
};

class LongOptionTest : public testing::TestWithParam<LongOptionCase> {};

TEST_P(LongOptionTest, StopsWithTheUsageLine) {
  const LongOptionCase& c = GetParam();
  Sandbox sandbox;
  const Outcome run = sandbox.run(c.args);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find(c.diagnostic), std::string::npos) << run.err;
  // Only the tail is compared, since the usage line carries the program's name in front of it.
  EXPECT_TRUE(ends_with(run.err, std::string(" -e|-p|-i [options]\n"))) << run.err;
  // The usage text has to start right behind the first line break, which makes it the second line.
  // With a diagnostic of 40 characters the break is at index 40 and "Usage: " must be found at 41.
  EXPECT_EQ(run.err.find("Usage: "), run.err.find('\n') + 1) << run.err;
}

INSTANTIATE_TEST_SUITE_P(cli, LongOptionTest, testing::ValuesIn(long_option_cases),
                         [](const testing::TestParamInfo<LongOptionCase>& param) {
                           return param.param.name;
                         });

// Text after the documents a corpus announces is left unread, with a warning.
TEST(CommandLine, TextAfterTheDocumentsDrawsAWarning) {
  Sandbox sandbox;
  // The settings hold a bare file name that the program looks up in the -t directory, so switching
  // to another corpus takes a new name and no change to the arguments.
  sandbox.edit_settings("train files", "text_after_the_documents.txt");
  const Outcome run = sandbox.run(training);
  EXPECT_EQ(run.status, 0) << run.err;
  // The comparison covers the whole of standard error, so the warning must be its only content,
  // while status 0 shows that the training still ran to its end.
  EXPECT_EQ(run.err, sandbox.expand("warning: {data}/text_after_the_documents.txt, line 4: text after the 2 "
                                    "documents the file announces is ignored\n"));
}

// -i after every training option: nothing is read and nothing is created.
TEST(CommandLine, EchoOnlyRunCreatesNothing) {
  Sandbox sandbox;
  const Outcome run = sandbox.run(std::string(training) + " -i");
  EXPECT_EQ(run.status, 0);
  // The program echoes the arguments it received, with real paths in place of the placeholders, so
  // the expected line is the same template put through expand.
  EXPECT_EQ(run.out, sandbox.expand("COMMAND-LINE: kelvo " + std::string(training) + " -i \n\n"));
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(fs::is_empty(sandbox.work()));
}

// The run directory and its files, with -h among the options: "help!!!" once,
// then the training runs to its end.
TEST(CommandLine, TrainingRunFillsItsRunDirectory) {
  Sandbox sandbox;
  const Outcome run = sandbox.run(std::string("-h ") + training);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.err, "");
  // The prefix ends at "-e " because temporary paths follow, which differ from run to run.
  EXPECT_EQ(run.out.rfind("help!!!\nCOMMAND-LINE: kelvo -h -e ", 0), 0u) << run.out;
  EXPECT_EQ(count_of(run.out, "help!!!"), 1u);

  // The fixture can stand in for the sandbox copy here because this test does not edit its
  // settings. The text is expected twice: between the two parameter banners and as the README of
  // the run directory.
  const std::string settings_text = read_file(fixtures + "/settings.txt");
  const std::string steps[] = {"Sampling the Velmora model ...\n",
                               "Reading vocabulary ...\nthe size of the sift vocabulary: 4\n",
                               ">>>>>> parameters <<<<<<\n" + settings_text + ">>>>>> parameters <<<<<<\n",
                               "Reading training corpus ...\n",
                               "number of documents      : 4\n"
                               "words total              : 9\n"
                               "max length               : 4\n",
                               "End sampling the model ...\n"};
  size_t at = 0;
  // Each search begins where the previous step ended, so a step that is missing and one that comes
  // too early both fail, while other output between the steps is allowed. The counts of 4
  // documents, 9 words and maximum length 4 describe the fixture corpus and change with it.
  for (const std::string& step : steps) {
    const size_t found = run.out.find(step, at);
    // This has to be an ASSERT: going on with npos would wrap `at` around to a small position, and
    // the remaining steps would be searched from the wrong place.
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << step;
    at = found + step.size();
  }
  EXPECT_TRUE(ends_with(run.out, sandbox.expand("Results saved at {out}/r_run\n"))) << run.out;

  const std::string run_dir = sandbox.work() + "/out/r_run";
  EXPECT_EQ(read_file(run_dir + "/README"), settings_text);
  for (const char* file :
       {"KELVO_final/model_other.txt", "KELVO_final/model_n.txt", "KELVO_final/model_eta.txt",
        "KELVO_final/model_lambda.txt", "KELVO_final/model_y.txt", "KELVO_final/model_Cy.txt",
        "top_2_words_final.txt", "z.txt"})
    EXPECT_TRUE(fs::is_regular_file(run_dir + "/" + file)) << file;
  // Walks everything below the working directory, not just the run directory, so a temporary file
  // left anywhere in the output fails the test.
  for (const auto& entry : fs::recursive_directory_iterator(sandbox.work()))
    EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
  // The mask perms::all also covers the set-uid, set-gid and sticky bits, so the mode has to be
  // exactly 0700. A directory made with the common default of 0755 would fail.
  EXPECT_EQ(fs::status(run_dir).permissions() & fs::perms::all, fs::perms::owner_all);
}

// Unset text options read as "(null)": the output directory in the current
// directory and the run directory inside it.
TEST(CommandLine, UnsetOutputAndRunNameAreNamedNull) {
  Sandbox sandbox;
  const Outcome run = sandbox.run("-e -s {settings} -t {data} -v {vocab} --seed 1");
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  // The program reports the relative path as it uses it, so nothing is expanded here. The file
  // checks below prepend the sandbox's work directory, which is the program's current directory.
  EXPECT_TRUE(ends_with(run.out, "Results saved at (null)/r_(null)\n")) << run.out;
  EXPECT_TRUE(fs::is_regular_file(sandbox.work() + "/(null)/r_(null)/README"));
  EXPECT_TRUE(fs::is_regular_file(sandbox.work() + "/(null)/r_(null)/z.txt"));
}

// A second run in the same run directory starts from the first run's
// "z.txt" and replaces the settings copy.
TEST(CommandLine, SecondRunReusesTheRunDirectory) {
  Sandbox sandbox;
  ASSERT_EQ(sandbox.run(training).status, 0);
  // The edit falls between the two runs, so the README check below looks for a value that the
  // second run was given.
  sandbox.edit_settings("gibbs max iter", "2");
  // -f names the very directory this run writes to, so z.txt is both its input and one of its
  // outputs.
  const Outcome again = sandbox.run(std::string(training) + " -z 1 -f {out}/r_run");
  ASSERT_EQ(again.status, 0) << again.out << again.err;
  EXPECT_NE(again.out.find("Reading topic assignment ......\nFinished!!!\n"), std::string::npos) << again.out;
  const std::string readme = read_file(sandbox.work() + "/out/r_run/README");
  EXPECT_NE(readme.find("gibbs max iter: 2\n"), std::string::npos) << readme;
  EXPECT_TRUE(fs::is_regular_file(sandbox.work() + "/out/r_run/z.txt"));
}

// -z converts like strtol: a nonzero number starts from <-f>/z.txt, here
// missing; no digits or 0 gives a fresh assignment.
struct StartCase {
  const char* name;
  // A list rather than one string, because the " 2" row needs its leading space, which splitting
  // at spaces would lose.
  std::vector<std::string> extra_args;
  const char* message;  // nullptr: a fresh start, the run succeeds
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

// The conversion skips leading blanks and stops at the first character that is no digit: " 2"
// gives 2, "3x" gives 3, "-1" stays nonzero and "abc" gives 0. The fresh rows pass -f as well,
// which shows that -f without a nonzero -z is not acted on. {work}/z.txt is missing because a new
// sandbox's work directory is empty.
const StartCase start_cases[] = {
    {"no_z", {"-f", "{work}"}, nullptr},
    {"zero", {"-z", "0", "-f", "{work}"}, nullptr},
    {"no_digits", {"-z", "abc", "-f", "{work}"}, nullptr},
    {"one", {"-z", "1", "-f", "{work}"}, "Cannot open file {work}/z.txt\n"},
    {"negative", {"-z", "-1", "-f", "{work}"}, "Cannot open file {work}/z.txt\n"},
    {"leading_space", {"-z", " 2", "-f", "{work}"}, "Cannot open file {work}/z.txt\n"},
    {"digits_then_letters", {"-z", "3x", "-f", "{work}"}, "Cannot open file {work}/z.txt\n"},
    {"nonzero_without_f", {"-z", "1"}, "Cannot open file (null)/z.txt\n"},
};

class StartTest : public testing::TestWithParam<StartCase> {};

TEST_P(StartTest, ChoosesFreshOrSavedAssignment) {
  const StartCase& c = GetParam();
  Sandbox sandbox;
  // The template is split first and the extra arguments are appended whole, so they reach the
  // program exactly as the row has them, apart from placeholders.
  std::vector<std::string> args = words_of(training);
  args.insert(args.end(), c.extra_args.begin(), c.extra_args.end());
  const Outcome run = sandbox.run(args);
  // Holds for the failing rows too, because the "Cannot open file" message belongs to standard
  // output.
  EXPECT_EQ(run.err, "");
  if (c.message == nullptr) {
    EXPECT_EQ(run.status, 0);
    // The program announces the reading of a saved assignment, so the absence of that line shows
    // that it did not try to load one.
    EXPECT_EQ(run.out.find("Reading topic assignment"), std::string::npos);
  } else {
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(ends_with(run.out, "Reading topic assignment ......\n" + sandbox.expand(c.message)))
        << run.out;
  }
}

INSTANTIATE_TEST_SUITE_P(cli, StartTest, testing::ValuesIn(start_cases),
                         [](const testing::TestParamInfo<StartCase>& param) { return param.param.name; });

// Bad input: exit status 1 and one message, the fixed messages last on
// standard output, every other error one line on standard error.
enum class Stream { out, err };
// trained: a training run into {out}/r_run first, so that a prediction has a model.
enum class Setup { none, read_only_parent, file_as_parent, trained };

struct BadInputCase {
  const char* name;
  const char* args;
  const char* settings_key;    // nullptr: the settings as they are
  // Read only when settings_key is set. It goes into the file as text, so values such as "nan" or
  // "two" reach the program's own parser unchanged.
  const char* settings_value;  // nullptr: the key's line removed
  Setup setup;
  int status;
  Stream stream;
  // A template like args, compared with the end of the chosen stream. It has to include the final
  // line break.
  const char* message;
};

void PrintTo(const BadInputCase& c, std::ostream* os) { *os << c.name; }

// This and the following templates each differ from `training` in one option, left out, redirected
// or added, so that the expected message can be traced to that one change.
const char* const missing_vocab = "-e -s {settings} -t {data} -o {out} -n run --seed 1";
const char* const absent_vocab = "-e -s {settings} -t {data} -v {work}/absent.txt -o {out} -n run --seed 1";
const char* const long_word_vocab =
    "-e -s {settings} -t {data} -v {fixtures}/vocab_long_word.txt -o {out} -n run --seed 1";
const char* const no_settings = "-e -t {data} -v {vocab} -o {out} -n run --seed 1";
const char* const absent_settings = "-e -s {work}/absent.txt -t {data} -v {vocab} -o {out} -n run --seed 1";
// {work}/locked exists only under Setup::read_only_parent, and {work}/plain in the next template
// only under Setup::file_as_parent. A row has to pair the template with its setup to get the
// expected message.
const char* const read_only_out =
    "-e -s {settings} -t {data} -v {vocab} -o {work}/locked/out -n run --seed 1";
const char* const under_a_file = "-e -s {settings} -t {data} -v {vocab} -o {work}/plain/out -n run --seed 1";
const char* const learning = "-e -s {settings} -t {data} -v {vocab} -o {out} -n run --seed 1 --learn-weights";

const BadInputCase bad_input_cases[] = {
    {"vocabulary_path_missing", missing_vocab, nullptr, nullptr, Setup::none, 1, Stream::out,
     "vocabulary file null...\n"},
    {"vocabulary_unreadable", absent_vocab, nullptr, nullptr, Setup::none, 1, Stream::out,
     "Cannot open vocabulary file {work}/absent.txt\n"},
    {"vocabulary_is_a_directory", "-e -s {settings} -t {data} -v {work} -o {out} -n run --seed 1", nullptr,
     nullptr, Setup::none, 1, Stream::out, "Cannot open vocabulary file {work}\n"},
    {"vocabulary_word_of_100_characters", long_word_vocab, nullptr, nullptr, Setup::none, 1, Stream::err,
     "error: {fixtures}/vocab_long_word.txt, word 2: a word of 100 characters is longer than 99\n"},
    {"settings_path_missing", no_settings, nullptr, nullptr, Setup::none, 1, Stream::err,
     "Cannot open settings file (null)\n"},
    {"settings_unreadable", absent_settings, nullptr, nullptr, Setup::none, 1, Stream::err,
     "Cannot open settings file {work}/absent.txt\n"},
    {"settings_is_a_directory", "-e -s {work} -t {data} -v {vocab} -o {out} -n run --seed 1", nullptr,
     nullptr, Setup::none, 1, Stream::err, "Cannot open settings file {work}\n"},
    {"train_files_key_missing", training, "train files", nullptr, Setup::none, 1, Stream::err,
     "error: {settings}, line 15: expected the \"train files\" key, found \"test files: (null)\"\n"},
    {"corpus_file_missing", training, "train files", "absent.txt", Setup::none, 1, Stream::out,
     "Cannot open file {data}/absent.txt\n"},
    {"corpus_file_is_a_directory", training, "train files", ".", Setup::none, 1, Stream::out,
     "Cannot open file {data}/.\n"},
    // a count far beyond the file must not be taken as a size to allocate
    {"corpus_count_beyond_the_file", training, "train files", "count_beyond_the_file.txt", Setup::none, 1,
     Stream::err,
     "error: {data}/count_beyond_the_file.txt, document 1: label missing: the file ends early\n"},
    {"corpus_truncated", training, "train files", "truncated.txt", Setup::none, 1, Stream::err,
     "error: {data}/truncated.txt, document 1 (line 3), position 1: word id missing: the file ends early\n"},
    {"corpus_text_not_a_number", training, "train files", "not_number.txt", Setup::none, 1, Stream::err,
     "error: {data}/not_number.txt, document 1 (line 3): length \"two\" is not a number\n"},
    {"corpus_negative_count", training, "train files", "negative_count.txt", Setup::none, 1, Stream::err,
     "error: {data}/negative_count.txt, first number: document count -1 is negative\n"},
    {"corpus_negative_length", training, "train files", "negative_length.txt", Setup::none, 1, Stream::err,
     "error: {data}/negative_length.txt, document 1 (line 3): length -2 is negative\n"},
    {"train_percent_above_one", training, "train percent", "1.5", Setup::none, 1, Stream::err,
     "train percent 1.500000 is outside 0..1\n"},
    {"train_percent_below_zero", training, "train percent", "-0.25", Setup::none, 1, Stream::err,
     "train percent -0.250000 is outside 0..1\n"},
    {"label_equal_to_L", training, "train files", "label_out_of_range.txt", Setup::none, 1, Stream::err,
     "error: {data}/label_out_of_range.txt, document 1 (line 3): label 2 is outside 0..1\n"},
    {"word_id_equal_to_v", training, "train files", "word_id_out_of_range.txt", Setup::none, 1, Stream::err,
     "error: {data}/word_id_out_of_range.txt, document 0 (line 2), position 1: word id 4 is outside 0..3\n"},
    {"word_id_negative", training, "train files", "negative_word_id.txt", Setup::none, 1, Stream::err,
     "error: {data}/negative_word_id.txt, document 1 (line 3), position 1: word id -1 is outside 0..3\n"},
    {"no_topics", training, "K", "0", Setup::none, 1, Stream::err,
     "error: {settings}: K is 0; at least 1 topic is needed\n"},
    // values the sampler cannot use: every token would go to the last topic,
    // or the class weights would be NaN
    {"alpha_zero", training, "alpha", "0", Setup::none, 1, Stream::err,
     "error: {settings}: alpha is 0; it must be a positive finite number\n"},
    {"alpha_not_a_number", training, "alpha", "nan", Setup::none, 1, Stream::err,
     "error: {settings}: alpha is nan; it must be a positive finite number\n"},
    {"gamma_negative", training, "gamma", "-0.5", Setup::none, 1, Stream::err,
     "error: {settings}: gamma is -0.5; it must be a positive finite number\n"},
    {"gamma_infinite", training, "gamma", "inf", Setup::none, 1, Stream::err,
     "error: {settings}: gamma is inf; it must be a positive finite number\n"},
    {"nu_not_a_number", training, "nu", "nan", Setup::none, 1, Stream::err,
     "error: {settings}: nu is nan; it must be finite\n"},
    {"c_infinite", training, "c", "inf", Setup::none, 1, Stream::err,
     "error: {settings}: c is inf; it must be finite\n"},
    {"ell_infinite", training, "ell", "-inf", Setup::none, 1, Stream::err,
     "error: {settings}: ell is -inf; it must be finite\n"},
    {"top_words_negative", training, "top words", "-1", Setup::none, 1, Stream::err,
     "error: {settings}: top words is -1; it cannot be negative\n"},
    // "%d" wraps this around to K = 10
    {"K_beyond_int", training, "K", "4294967306", Setup::none, 1, Stream::err,
     "error: {settings}, line 12: the \"K\" value is beyond the range of an int\n"},
    {"settings_value_not_a_number", training, "C", "two", Setup::none, 1, Stream::err,
     "error: {settings}, line 2: expected the \"C\" key, found \"C: two\"\n"},
    {"held_out_without_test_files",
     "-e -s {settings} -t {data} -v {vocab} -o {out} -n run --seed 1 --held-out", "test files", nullptr,
     Setup::none, 1, Stream::err,
     "error: {settings}: --held-out needs a \"test files\" line after the \"train files\" line\n"},
    // a training share without words makes every figure NaN
    {"train_percent_zero", training, "train percent", "0", Setup::none, 1, Stream::err,
     "error: {data}/train.txt: the training share holds no words (0 documents at train percent 0)\n"},
    {"train_percent_line_missing", training, "train percent", nullptr, Setup::none, 1, Stream::err,
     "error: {data}/train.txt: the training share holds no words (0 documents at train percent 0)\n"},
    {"corpus_empty", training, "train files", "empty.txt", Setup::none, 1, Stream::err,
     "error: {data}/empty.txt: the training share holds no words (0 documents at train percent 1)\n"},
    {"corpus_documents_all_empty", training, "train files", "all_documents_empty.txt", Setup::none, 1,
     Stream::err,
     "error: {data}/all_documents_empty.txt: the training share holds no words (2 documents at train percent "
     "1)\n"},
    // one id too many in document 0 puts every later number out of step
    {"corpus_extra_word_id_in_an_early_document", training, "train files", "extra_word_id.txt", Setup::none,
     1, Stream::err,
     "error: {data}/extra_word_id.txt, document 1 (line 2): label 2 is outside 0..1; the words of document 0 "
     "(line 2) do not end at its line break\n"},
    {"corpus_word_id_missing_in_an_early_document", training, "train files", "one_word_id_short.txt",
     Setup::none, 1, Stream::err,
     "error: {data}/one_word_id_short.txt, document 2 (line 4), position 0: word id missing: the file ends "
     "early; the words of document 1 (line 3) do not end at its line break\n"},
    {"output_directory_unwritable", read_only_out, nullptr, nullptr, Setup::read_only_parent, 1, Stream::err,
     "error: {work}/locked/out: cannot create directory: Permission denied\n"},
    {"output_directory_under_a_file", under_a_file, nullptr, nullptr, Setup::file_as_parent, 1, Stream::err,
     "error: {work}/plain/out: cannot create directory: Not a directory\n"},
    {"learn_weights_fractional_c", learning, "c", "0.5", Setup::none, 1, Stream::err,
     "error: {settings}: c is 0.500000; --learn-weights needs a whole number from 0 to 1000\n"},
    // its weight step gives every class streams of its own
    {"learn_weights_fast_sampler_too_many_classes",
     "-e -s {settings} -t {data} -v {vocab} -o {out} -n run --seed 1 --learn-weights --sampler fast", "L",
     "268435456", Setup::none, 1, Stream::err,
     "error: {settings}: L is 268435456; --learn-weights with --sampler fast takes at most 268435455 "
     "classes\n"},
    {"predict_file_missing", "-p -s {settings} -t {data} -o {out} -n run --seed 1 --predict-file absent.txt",
     nullptr, nullptr, Setup::trained, 1, Stream::err,
     "error: {data}/absent.txt: cannot open the corpus named by --predict-file\n"},
    {"predict_file_not_a_corpus",
     "-p -s {settings} -t {data} -o {out} -n run --seed 1 --predict-file not_number.txt", nullptr, nullptr,
     Setup::trained, 1, Stream::err,
     "error: {data}/not_number.txt, document 1 (line 3): length \"two\" is not a number\n"},
    {"predict_file_word_id_beyond_the_model",
     "-p -s {settings} -t {data} -o {out} -n run --seed 1 --predict-file word_id_out_of_range.txt", nullptr,
     nullptr, Setup::trained, 1, Stream::err,
     "error: {data}/word_id_out_of_range.txt, document 0, position 1: word id 4 is outside the model's "
     "vocabulary 0..3\n"},
    {"predict_file_label_equal_to_L",
     "-p -s {settings} -t {data} -o {out} -n run --seed 1 --predict-file label_out_of_range.txt", nullptr,
     nullptr, Setup::trained, 1, Stream::err,
     "error: {data}/label_out_of_range.txt, document 1: label 2 is outside 0..1 and is not -1 (unknown)\n"},
    {"predict_file_label_below_unknown",
     "-p -s {settings} -t {data} -o {out} -n run --seed 1 --predict-file label_below_unknown.txt", nullptr,
     nullptr, Setup::trained, 1, Stream::err,
     "error: {data}/label_below_unknown.txt, document 1: label -2 is outside 0..1 and is not -1 (unknown)\n"},
};

class BadInputTest : public testing::TestWithParam<BadInputCase> {};

TEST_P(BadInputTest, StopsWithOneMessage) {
  const BadInputCase& c = GetParam();
  // root may write into a directory without write permission
  if (c.setup == Setup::read_only_parent && geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  Sandbox sandbox;
  // Comes before the training run below, which would therefore use the edited settings too. The
  // rows with Setup::trained leave the settings alone, so their model is built from the plain
  // fixture.
  if (c.settings_key != nullptr) sandbox.edit_settings(c.settings_key, c.settings_value);
  if (c.setup == Setup::read_only_parent) {
    fs::create_directory(sandbox.work() + "/locked");
    // Read and execute without write lets the program enter the directory but not create anything
    // in it, which yields "Permission denied" instead of a missing path.
    fs::permissions(sandbox.work() + "/locked", fs::perms::owner_read | fs::perms::owner_exec);
  }
  // The unnamed stream is destroyed at the end of the statement, so the file is written and closed
  // before the program starts.
  if (c.setup == Setup::file_as_parent) std::ofstream(sandbox.work() + "/plain") << "a file\n";
  if (c.setup == Setup::trained) {
    // Uses the same -o and -n as the prediction rows, so they find this model in {out}/r_run. If
    // training fails the test stops here, as the prediction would then report something else.
    ASSERT_EQ(sandbox.run(training).status, 0);
  }
  const Outcome run = sandbox.run(c.args);
  const std::string message = sandbox.expand(c.message);
  EXPECT_EQ(run.status, c.status);
  if (c.stream == Stream::out) {
    // Only the end is compared, because the echo line and the progress messages come before it on
    // standard output.
    EXPECT_TRUE(ends_with(run.out, message)) << run.out;
    EXPECT_EQ(run.err, "");
  } else {
    EXPECT_TRUE(ends_with(run.err, message)) << run.err;
    // Together with the message's own line break this means that nothing was written before or
    // after that one line.
    EXPECT_EQ(count_of(run.err, "\n"), 1u) << run.err;
  }
}

INSTANTIATE_TEST_SUITE_P(cli, BadInputTest, testing::ValuesIn(bad_input_cases),
                         [](const testing::TestParamInfo<BadInputCase>& param) { return param.param.name; });

// Sizes far beyond memory stop before anything is allocated (the system would
// otherwise grant the memory and end the process when it is touched); the
// figures in the message depend on the machine, so only its form is checked.
TEST(CommandLine, ModelLargerThanMemoryStopsWithOneLine) {
  // Both values fit into an int, 2147483647 being the largest, so they pass the range check that
  // stops 4294967306 and reach the memory check. They are tried one at a time, each in a new
  // sandbox, so the second run does not inherit the first edit.
  for (const auto& [key, value] : {std::pair{"C", "2000000000"}, std::pair{"K", "2147483647"}}) {
    Sandbox sandbox;
    sandbox.edit_settings(key, value);
    const Outcome run = sandbox.run(training);
    EXPECT_EQ(run.status, 1) << key;
    // The message starts with K whichever key was enlarged, so one prefix serves both values.
    EXPECT_EQ(run.err.rfind(sandbox.expand("error: {settings}: K = "), 0), 0u) << run.err;
    EXPECT_NE(run.err.find(" GiB of this machine\n"), std::string::npos) << run.err;
    EXPECT_EQ(count_of(run.err, "\n"), 1u) << run.err;
  }
}

}  // namespace
