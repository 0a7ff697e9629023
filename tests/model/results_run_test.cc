// End to end: a training run on the example corpus and what it leaves behind,
// a second run started from its "z.txt", and the runs that must stop with
// status 1 because a result cannot be written or a saved assignment is bad.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "corpus/corpus.h"
#include "corpus/vocabulary.h"
#include "model/assignment_file.h"
#include "model/counts.h"
#include "model/model.h"
#include "numeric/rng.h"
#include "sampler/init_state.h"
#include "support/run_program.h"
#include "support/test_support.h"
#include "support/topic_pages.h"

namespace {

namespace fs = std::filesystem;
using fs::path;
using test_support::lines_of;
using test_support::Outcome;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

const std::string kExample = KELVO_EXAMPLES "/debian-small";
const std::string kTiny = KELVO_TEST_DATA "/model/tiny";
// Sizes and settings of examples/debian-small.
constexpr int kTopics = 10;
constexpr int kClasses = 10;
constexpr int kTopWords = 10;

// Runs the built program as a separate process, so an exit with status 1 comes back in the
// Outcome, with both output streams, instead of ending the test.
Outcome run_kelvo(const std::vector<std::string>& arguments) {
  return test_support::run_program(KELVO_BINARY, arguments);
}

// The run called `name` writes into the directory "r_" + name under out_dir, which is how the
// tests below find its files. The fixed seed keeps the random draws the same from one test run to
// the next.
std::vector<std::string> training_arguments(const std::string& corpus_dir, const path& out_dir,
                                            const std::string& name) {
  return {"-e",
          "-s",
          corpus_dir + "/settings.txt",
          "-t",
          corpus_dir + "/data",
          "-v",
          corpus_dir + "/vocab.txt",
          "-o",
          out_dir.string(),
          "-n",
          name,
          "--seed",
          "1"};
}

// A training run that starts from the "z.txt" in `saved`.
std::vector<std::string> starting_from(std::vector<std::string> arguments, const path& saved) {
  // The list is taken by value, so the caller's arguments stay as they were. The option gets the
  // directory; the program looks for "z.txt" inside it.
  arguments.insert(arguments.end(), {"-z", "1", "-f", saved.string()});
  return arguments;
}

// Lists one level, directories included, so a comparison with an expected set also catches a
// leftover such as a ".tmp" file.
std::set<std::string> names_in(const path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

// KELVO_final is the model directory inside the run directory; its own contents are compared with
// kModelFiles.
const std::set<std::string> kRunFiles = {"README", "KELVO_final", "top_10_words_final.txt", "z.txt"};
const std::set<std::string> kModelFiles = {"model_other.txt",  "model_n.txt", "model_eta.txt",
                                           "model_lambda.txt", "model_y.txt", "model_Cy.txt"};

// Reading stops at the first token that is not a T, without an error: "1 x 2" read as int gives
// just {1}. Callers therefore compare the number of values with the expected one, which exposes
// malformed text.
template <typename T>
std::vector<T> values_of(const std::string& text) {
  std::istringstream in(text);
  std::vector<T> values;
  for (T value; in >> value;) values.push_back(value);
  return values;
}

// The whole example corpus and vocabulary, their load messages kept off the output.
struct ExampleInputs {
  // GoogleTest permits one capture of standard output at a time, so an ExampleInputs must not be
  // built while another capture is open. The constructor closes its own before it returns.
  ExampleInputs() {
    ::testing::internal::CaptureStdout();
    corpus = new_corpus();
    read_data((kExample + "/data").c_str(), "train.txt", nullptr, corpus, nullptr, 1.0);
    vocab = read_vocabulary((kExample + "/vocab.txt").c_str());
    ::testing::internal::GetCapturedStdout();
  }
  ~ExampleInputs() {
    free_corpus(corpus);
    free_vocabulary(vocab);
  }
  // The struct owns both raw pointers; a copy would free them a second time.
  ExampleInputs(const ExampleInputs&) = delete;
  ExampleInputs& operator=(const ExampleInputs&) = delete;
  Corpus* corpus;
  vocabulary* vocab;
};

// The caller owns the result and releases it with free_assignment, passing the same corpus. It
// must not be called inside another capture of standard output.
assignment* read_assignment_quietly(const Corpus* corpus, const path& dir) {
  ::testing::internal::CaptureStdout();
  assignment* z = read_topic_assignmnet(corpus, dir.c_str());
  ::testing::internal::GetCapturedStdout();
  return z;
}

// The counts an assignment implies.
struct Recount {
  // Counts straight from the topics and words, apart from the program's own counting, so that it
  // can serve as the reference. A document with words 5 and 7, both in topic 1, adds 2 to
  // doc_topic[d][1] and to topic_total[1], and 1 each to topic_word(1, 5) and topic_word(1, 7).
  // Nothing is range-checked here: topics must lie in 0..K-1, word ids in 0..v-1, and z must not
  // hold more positions than the document has words.
  explicit Recount(const Corpus& corpus, const assignment& z, int K, int v)
      : doc_topic(corpus.docs.size(), std::vector<int>(static_cast<size_t>(K), 0)),
        topic_word(K, v),
        topic_total(static_cast<size_t>(K), 0) {
    for (size_t d = 0; d < corpus.docs.size(); ++d)
      for (size_t i = 0; i < z.z[d].size(); ++i) {
        const int k = z.z[d][i];
        ++doc_topic[d][static_cast<size_t>(k)];
        ++topic_word(k, corpus.docs[d].words[i]);
        ++topic_total[static_cast<size_t>(k)];
      }
  }
  std::vector<std::vector<int>> doc_topic;  // [d][k]
  TopicWordTable topic_word;
  std::vector<int> topic_total;
};

// One training run on the example corpus, shared by the tests that read it.
class ExampleRun : public ::testing::Test {
 protected:
  // GoogleTest calls this once before the first test of the suite, so the training run is paid for
  // once. The directory must be created first, because out_dir() dereferences it to build the
  // arguments. Tests may read r_first but must not change it, as the others depend on it.
  static void SetUpTestSuite() {
    out_dir_ = new TempDir;
    first_ = new Outcome(run_kelvo(training_arguments(kExample, out_dir(), "first")));
  }
  static void TearDownTestSuite() {
    delete out_dir_;
    delete first_;
  }
  // A fatal failure here keeps the test body from running, so a failed training run is reported
  // with its output and not as a series of missing files.
  void SetUp() override { ASSERT_EQ(first_->status, 0) << first_->out << first_->err; }

  static const path& out_dir() { return out_dir_->path(); }
  static path run_dir() { return out_dir() / "r_first"; }
  static path model_dir() { return run_dir() / "KELVO_final"; }

  // Held by pointer because the objects are to exist only between SetUpTestSuite and
  // TearDownTestSuite; the static functions above must not be called outside that span.
  static TempDir* out_dir_;
  static Outcome* first_;
};

TempDir* ExampleRun::out_dir_ = nullptr;
Outcome* ExampleRun::first_ = nullptr;

TEST_F(ExampleRun, LeavesACompleteRunDirectory) {
  EXPECT_NE(first_->out.find("Results saved at " + run_dir().string() + "\n"), std::string::npos);
  EXPECT_EQ(names_in(run_dir()), kRunFiles);
  EXPECT_EQ(names_in(model_dir()), kModelFiles);

  ExampleInputs inputs;
  const Corpus& corpus = *inputs.corpus;
  const size_t D = corpus.docs.size();
  // Index 1 is the second line of the summary file, after the vocabulary size.
  EXPECT_EQ(lines_of(read_file(model_dir() / "model_other.txt"))[1], "model->K: " + std::to_string(kTopics));

  // model_n.txt: K topic rows and the lengths row; every column adds up to
  // its document's length and agrees with the counts z.txt implies.
  const std::vector<std::string> rows = lines_of(read_file(model_dir() / "model_n.txt"));
  // Ten topic rows and one row of lengths; the loop below then requires one value per document in
  // each, which makes the indexing by k and d valid.
  ASSERT_EQ(rows.size(), static_cast<size_t>(kTopics + 1));
  std::vector<std::vector<double>> n;
  for (const std::string& row : rows) {
    n.push_back(values_of<double>(row));
    ASSERT_EQ(n.back().size(), D);
  }
  assignment* z = read_assignment_quietly(&corpus, run_dir());
  const Recount recount(corpus, *z, kTopics, inputs.vocab->size);
  for (size_t d = 0; d < D; ++d) {
    double column = 0.0;
    // Each cell is compared with the recount and the column is summed along the way. The sum is
    // then held against the file's lengths row, and that row against the corpus, so an error in
    // either table shows up on its own.
    for (int k = 0; k < kTopics; ++k) {
      column += n[static_cast<size_t>(k)][d];
      ASSERT_EQ(n[static_cast<size_t>(k)][d], recount.doc_topic[d][static_cast<size_t>(k)])
          << "document " << d;
    }
    ASSERT_EQ(column, n[kTopics][d]) << "document " << d;
    ASSERT_EQ(n[kTopics][d], corpus.docs[d].length) << "document " << d;
  }

  // The per-document and per-class files.
  const std::vector<int> y = values_of<int>(read_file(model_dir() / "model_y.txt"));
  const std::vector<int> Cy = values_of<int>(read_file(model_dir() / "model_Cy.txt"));
  ASSERT_EQ(y.size(), D);
  ASSERT_EQ(Cy.size(), static_cast<size_t>(kClasses));
  // Cy must be the histogram of y: labels 0, 2, 2 would give 1, 0, 2 and zeros after that. The
  // range check comes first because the label is used as an index.
  std::vector<int> per_class(kClasses, 0);
  for (const int label : y) {
    ASSERT_TRUE(label >= 0 && label < kClasses) << label;
    ++per_class[static_cast<size_t>(label)];
  }
  EXPECT_EQ(Cy, per_class);
  // Compared as text rather than as numbers, so that the six decimals are checked along with the
  // value 1.
  EXPECT_EQ(values_of<std::string>(read_file(model_dir() / "model_lambda.txt")),
            std::vector<std::string>(D, "1.000000"));
  const std::vector<std::string> eta = lines_of(read_file(model_dir() / "model_eta.txt"));
  // One line per class, each with a weight for every topic and one for the constant: 10 lines of
  // 11 values.
  ASSERT_EQ(eta.size(), static_cast<size_t>(kClasses));
  for (const std::string& line : eta)
    EXPECT_EQ(values_of<double>(line).size(), static_cast<size_t>(kTopics + 1));

  // The report: a header with the topic's share, then its ten most frequent
  // words with their counts under that topic, largest first.
  const std::vector<std::string> report = lines_of(read_file(run_dir() / "top_10_words_final.txt"));
  // Two lines per topic: the header at index 2k and its words at 2k + 1.
  ASSERT_EQ(report.size(), static_cast<size_t>(2 * kTopics));
  // Matches a header such as "------topic_3 (0.104512)------" and captures the topic and its
  // share; regex_match demands that the whole line fits.
  const std::regex header(R"(------topic_(\d+) \((\d\.\d{6})\)------)");
  // Matches one entry such as "kernel(42) ", with the space that ends it. Words containing a space
  // or a parenthesis would not be recognised.
  const std::regex listed(R"(([^ ()]+)\((\d+)\) )");
  double shares = 0.0;
  for (int k = 0; k < kTopics; ++k) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(report[2 * k], match, header)) << report[2 * k];
    EXPECT_EQ(std::stoi(match[1]), k);
    // 5e-7 is half a unit in the sixth decimal, the most that rounding the printed share can take
    // away or add.
    EXPECT_NEAR(std::stod(match[2]), static_cast<double>(recount.topic_total[k]) / corpus.total_words, 5e-7);
    shares += std::stod(match[2]);
    const std::string& words = report[2 * k + 1];
    int shown = 0;
    // Starts at the number of words in the corpus, which no count can exceed, so the first entry
    // passes the order check. Equal neighbours are accepted.
    int previous = corpus.total_words;
    for (auto it = std::sregex_iterator(words.begin(), words.end(), listed); it != std::sregex_iterator();
         ++it) {
      // The report gives words and not ids, so the id is looked up by text. A word that is not in
      // the vocabulary leaves id at the vocabulary size, and the assertion stops the test before
      // that id indexes the table.
      int id = 0;
      while (id < inputs.vocab->size && inputs.vocab->entries[id].word != (*it)[1]) ++id;
      ASSERT_LT(id, inputs.vocab->size) << (*it)[1];
      const int count = std::stoi((*it)[2]);
      EXPECT_EQ(count, recount.topic_word(k, id)) << "topic " << k << ", " << (*it)[1];
      EXPECT_LE(count, previous) << "topic " << k;
      previous = count;
      ++shown;
    }
    // The iterator skips text that does not match, so this count is what reveals a malformed or
    // missing entry.
    EXPECT_EQ(shown, kTopWords) << words;
  }
  // Ten shares, each off by at most 5e-7, can move the sum by at most 5e-6.
  EXPECT_NEAR(shares, 1.0, kTopics * 5e-7);
  free_assignment(z, &corpus);
}

// Starting from the saved assignment, the state initialisation keeps every
// topic and builds exactly the counts the first run ended with.
TEST_F(ExampleRun, InitialCountsReproduceTheSavedAssignment) {
  ExampleInputs inputs;
  Corpus* corpus = inputs.corpus;
  assignment* z = read_assignment_quietly(corpus, run_dir());
  // The topics are checked against 0..K-1 before anything uses them as an index.
  check_assignment_topics(z, kTopics, (run_dir() / "z.txt").string());
  // A copy, because the initialisation receives z itself and could change it; comparing z with
  // itself later would prove nothing.
  const std::vector<std::vector<int>> saved = test_support::topics_of(z->z);

  // A different seed from the first run's 1, so matching topics cannot come from repeating the
  // same random draws.
  set_fixed_seed(2);
  Model* model = random_init(kTopics, inputs.vocab->size, 1.0, 2, 1.0, kClasses, 1.0, 0.5, 0.01);
  Cts* counts = new_cts(kTopics, inputs.vocab->size, corpus);
  ::testing::internal::CaptureStdout();
  init_state_gibbs(model, counts, z, corpus, 0, 1, 1);
  ::testing::internal::GetCapturedStdout();

  EXPECT_EQ(test_support::topics_of(z->z), saved);
  const Recount recount(*corpus, *z, kTopics, inputs.vocab->size);
  const std::vector<std::string> rows = lines_of(read_file(model_dir() / "model_n.txt"));
  ASSERT_EQ(rows.size(), static_cast<size_t>(kTopics + 1));
  // k runs to K inclusive to cover the lengths row. Topic rows are compared with both the saved
  // file and the recount; for row K, which the recount does not have, doc_len is compared with the
  // corpus instead.
  for (int k = 0; k <= kTopics; ++k) {
    const std::vector<double> saved_row = values_of<double>(rows[static_cast<size_t>(k)]);
    ASSERT_EQ(saved_row.size(), corpus->docs.size());
    for (size_t d = 0; d < corpus->docs.size(); ++d) {
      const auto column = static_cast<unsigned>(d);
      ASSERT_EQ(counts->doc_topic(static_cast<unsigned>(k), column), saved_row[d])
          << "topic " << k << ", document " << d;
      if (k < kTopics) {
        ASSERT_EQ(counts->doc_topic(static_cast<unsigned>(k), column),
                  recount.doc_topic[d][static_cast<size_t>(k)]);
      } else {
        ASSERT_EQ(counts->doc_len[d], corpus->docs[d].length) << "document " << d;
      }
    }
  }
  // The topic-word table is not among the saved model files, so the recount is the only reference
  // for it and for the topic totals.
  for (int k = 0; k < kTopics; ++k) {
    ASSERT_EQ(counts->topic_total[static_cast<size_t>(k)], recount.topic_total[static_cast<size_t>(k)]) << k;
    for (int w = 0; w < inputs.vocab->size; ++w)
      ASSERT_EQ(counts->topic_word(k, w), recount.topic_word(k, w)) << "topic " << k << ", word " << w;
  }
  // These calls take the corpus, so they come before `inputs` goes out of scope and frees it.
  free_cts(counts, corpus, kTopics);
  free_assignment(z, corpus);
  free_model(model);
}

TEST_F(ExampleRun, SecondRunStartsFromTheSavedAssignment) {
  // The second run shares the output directory but not the name, so it writes to r_second and
  // leaves r_first as the other tests need it.
  const Outcome second =
      run_kelvo(starting_from(training_arguments(kExample, out_dir(), "second"), run_dir()));
  ASSERT_EQ(second.status, 0) << second.out << second.err;
  // Shows that the saved assignment was read to its end; the exit status alone would be the same
  // for a run with a fresh start.
  EXPECT_NE(second.out.find("Reading topic assignment ......\nFinished!!!\n"), std::string::npos);
  EXPECT_EQ(names_in(out_dir() / "r_second"), kRunFiles);
  EXPECT_EQ(names_in(out_dir() / "r_second" / "KELVO_final"), kModelFiles);
}

// Runs on a two-document corpus (lengths 3 and 2, K = 2) that must stop with
// status 1 and the message, or, for the valid assignment, succeed.
struct FailureCase {
  const char* name;
  // Prepares the output directory (the run directory is <out>/r_run) and
  // the directory the saved assignment is read from.
  std::function<void(const path& out, const path& saved)> prepare;
  // When true, the run is started with the options that read "z.txt" from the saved directory.
  bool read_z;
  int status;
  // Expected in standard error, or in standard output for the fixed message
  // of a missing file; {out} and {saved} stand for the two directories.
  const char* message;
  bool on_stdout = false;
  bool needs_permissions = false;  // root ignores permission bits
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

// The returned function keeps the pointer and not a copy of the text, so the text must outlive it;
// the string literals used below do.
std::function<void(const path&, const path&)> saved_assignment(const char* text) {
  return [text](const path&, const path& saved) { write_file(saved / "z.txt", text); };
}

// Puts a directory where the program wants to create a file, which makes opening it fail even for
// root. Missing parents are created too: "KELVO_final/model_n.txt.tmp" also creates r_run and
// KELVO_final, so the program finds them in place.
std::function<void(const path&, const path&)> directory_at(const char* name) {
  return [name](const path& out, const path&) { fs::create_directories(out / "r_run" / name); };
}

// Replaces every occurrence of both placeholders. The search starts from the beginning after each
// replacement, so a directory name must not itself contain the placeholder, or the loop would not
// end.
std::string filled_in(std::string text, const path& out, const path& saved) {
  for (const auto& [key, value] :
       {std::pair<std::string, std::string>{"{out}", out.string()}, {"{saved}", saved.string()}})
    for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
  return text;
}

class RunFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(RunFailure, ExitsWithTheMessage) {
  const FailureCase& c = GetParam();
  if (c.needs_permissions && geteuid() == 0) GTEST_SKIP() << "root writes whatever the permissions";
  const TempDir scratch;
  const path& work = scratch.path();
  const path out = work / "out";
  const path saved = work / "saved";
  // Both directories must exist before `prepare` runs, since some cases write straight into them.
  fs::create_directories(out);
  fs::create_directories(saved);
  c.prepare(out, saved);
  // The name "run" gives the directory r_run, the one the prepare functions build in and the
  // messages mention.
  const std::vector<std::string> arguments = training_arguments(kTiny, out, "run");

  const Outcome result = run_kelvo(c.read_z ? starting_from(arguments, saved) : arguments);
  EXPECT_EQ(result.status, c.status) << result.out << result.err;
  const std::string message = filled_in(c.message, out, saved);
  // A search for part of the output, so a message in the table may be only the beginning of what
  // is printed, as with "Could not open file ".
  EXPECT_NE((c.on_stdout ? result.out : result.err).find(message), std::string::npos)
      << "expected: " << message << "\nstdout:\n"
      << result.out << "\nstderr:\n"
      << result.err;
  if (c.status != 0) {
    // A run that fails must not also announce its results.
    EXPECT_EQ(result.out.find("Results saved at"), std::string::npos);
    // A bad assignment stops the run before anything is sampled or written.
    if (c.read_z) {
      EXPECT_FALSE(fs::exists(out / "r_run" / "KELVO_final"));
    }
  }
}

// The corpus has 5 word positions, in documents of 3 and 2, with topics 0 and 1; documents and
// positions count from 0. "0 1 1 / 1" holds four topics: three fill document 0, the fourth is
// document 1, position 0, so position 1 is reported missing. "0 1 1 / 1 0 1" holds six, one too
// many. In the cases built with directory_at, the obstacle sits at the ".tmp" name, while the
// message starts with the name of the final file.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunFailure,
    ::testing::Values(
        FailureCase{"ModelDirectoryIsAFile",
                    [](const path& out, const path&) {
                      fs::create_directories(out / "r_run");
                      // A regular file takes the name of the model directory, so creating the
                      // directory fails.
                      write_file(out / "r_run" / "KELVO_final", "");
                    },
                    false, 1, "error: {out}/r_run/KELVO_final: cannot create directory: Not a directory\n"},
        FailureCase{"ModelDirectoryNotWritable",
                    [](const path& out, const path&) {
                      // The directory can be listed and entered but not written to, so the first
                      // model file, model_other.txt, is the one reported.
                      fs::create_directories(out / "r_run" / "KELVO_final");
                      fs::permissions(out / "r_run" / "KELVO_final",
                                      fs::perms::owner_read | fs::perms::owner_exec);
                    },
                    false, 1,
                    "error: {out}/r_run/KELVO_final/model_other.txt: cannot create file: Permission denied\n",
                    false, true},
        FailureCase{"ModelFileBlocked", directory_at("KELVO_final/model_n.txt.tmp"), false, 1,
                    "error: {out}/r_run/KELVO_final/model_n.txt: cannot write file: Could not open file "},
        FailureCase{"ReportBlocked", directory_at("top_3_words_final.txt.tmp"), false, 1,
                    "error: {out}/r_run/top_3_words_final.txt: cannot create file: Is a directory\n"},
        FailureCase{"AssignmentBlocked", directory_at("z.txt.tmp"), false, 1,
                    "error: {out}/r_run/z.txt: cannot create file: Is a directory\n"},
        FailureCase{"SavedAssignmentMissing", [](const path&, const path&) {}, true, 1,
                    "Reading topic assignment ......\nCannot open file {saved}/z.txt\n", true},
        FailureCase{"SavedAssignmentEndsEarly", saved_assignment("0 1 1 \n1 \n"), true, 1,
                    "error: {saved}/z.txt, document 1, position 1: topic missing: the file ends early\n"},
        FailureCase{"SavedAssignmentLongerThanTheCorpus", saved_assignment("0 1 1 \n1 0 1 \n"), true, 1,
                    "error: {saved}/z.txt: holds more topics than the 5 word positions of the corpus"},
        FailureCase{"SavedAssignmentNotNumeric", saved_assignment("0 1 one \n1 0 \n"), true, 1,
                    "error: {saved}/z.txt, document 0, position 2: topic \"one\" is not a number\n"},
        FailureCase{"SavedAssignmentTopicK", saved_assignment("0 1 1 \n1 2 \n"), true, 1,
                    "error: {saved}/z.txt, document 1, position 1: topic 2 is outside 0..1\n"},
        FailureCase{"SavedAssignmentValid", saved_assignment("0 1 1 \n1 0 \n"), true, 0,
                    "Reading topic assignment ......\nFinished!!!\n", true}),
    [](const ::testing::TestParamInfo<FailureCase>& param) { return std::string(param.param.name); });

}  // namespace
