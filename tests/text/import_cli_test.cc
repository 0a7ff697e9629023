// kelvo-import run as a program: the command line and every refusal in one
// table, then whole imports checked file by file, and one import trained on.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using test_support::lines_of;
using test_support::read_file;
using test_support::TempDir;
using test_support::words_of;

// KELVO_TEST_DATA expands to a string literal, so the suffix is joined to it at compile time. The
// expected messages in the table use the macro directly, because {fixtures} is replaced in
// arguments only.
const std::string fixtures = KELVO_TEST_DATA "/import";

// Runs kelvo-import in a fresh directory; {fixtures} in an argument becomes
// the fixture folder. OUT_DIR is conventionally "out" below that directory.
class ImportRun {
 public:
  // Replaces the first {fixtures} of each argument, 10 characters long, and starts the program
  // with the temporary directory as its working directory. Relative names such as "out" therefore
  // land there, and the program's messages can be compared without knowing the directory's random
  // name.
  test_support::Outcome run(const std::vector<std::string>& args) const {
    std::vector<std::string> arguments;
    for (std::string arg : args) {
      const size_t at = arg.find("{fixtures}");
      if (at != std::string::npos) arg.replace(at, 10, fixtures);
      arguments.push_back(arg);
    }
    return test_support::run_program(KELVO_IMPORT_BINARY, arguments, {dir_.path(), {}});
  }
  fs::path path(const std::string& name) const { return dir_.path() / name; }
  std::string read(const std::string& name) const { return read_file(path(name)); }
  // Every name in the directory, recursively, relative to it.
  std::set<std::string> listing() const {
    // A set makes comparisons independent of the order in which the file system returns entries.
    // lexically_relative works on the text of the path, so a symbolic link is listed under its own
    // name, even when its target does not exist.
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir_.path()))
      names.insert(entry.path().lexically_relative(dir_.path()).string());
    return names;
  }

 private:
  // Created and removed with the object: several runs of one ImportRun see each other's files,
  // while each test starts from an empty directory.
  TempDir dir_;
};

// What stands at "out" before the program starts; the test body creates it.
enum class OutDirBefore { absent, holds_a_file, is_a_file };

// One command line and what it must lead to. A null err stands for a message whose wording is left
// open: it must then be exactly one line.
struct CliCase {
  const char* name;
  std::vector<std::string> args;
  OutDirBefore before;
  int status;
  const char* out;  // a part of standard output ("" when nothing is printed)
  const char* err;  // the whole of standard error
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of the
// bytes of the struct.
void PrintTo(const CliCase& c, std::ostream* os) { *os << c.name; }

// The rows with status 1 expect nothing on standard output and no change in the directory. Most of
// them spoil a single thing in an otherwise complete command line, so that the message can be
// traced to that one cause.
const CliCase cli_cases[] = {
    {"help", {"--help"}, OutDirBefore::absent, 0, "Usage: kelvo-import [options] INPUT OUT_DIR\n", ""},
    {"no_arguments",
     {},
     OutDirBefore::absent,
     1,
     "",
     "error: kelvo-import: expects INPUT and OUT_DIR (see --help)\n"},
    {"one_argument",
     {"{fixtures}/words.tsv"},
     OutDirBefore::absent,
     1,
     "",
     "error: kelvo-import: expects INPUT and OUT_DIR (see --help)\n"},
    {"unknown_option",
     {"{fixtures}/words.tsv", "--fast", "out"},
     OutDirBefore::absent,
     1,
     "",
     "error: kelvo-import: unknown option: --fast\n"},
    {"unknown_short_option",
     {"-x", "{fixtures}/words.tsv", "out"},
     OutDirBefore::absent,
     1,
     "",
     "error: kelvo-import: unknown option: -x\n"},
    {"option_without_its_value",
     {"{fixtures}/words.tsv", "out", "--min-df"},
     OutDirBefore::absent,
     1,
     "",
     "error: kelvo-import: option needs a value: --min-df\n"},
    {"flag_with_a_value",
     {"{fixtures}/words.tsv", "--force=yes", "out"},
     OutDirBefore::absent,
     1,
     "",
     "error: kelvo-import: option takes no value: --force=yes\n"},
    {"index_with_an_import_option",
     {"--index", "--seed", "3", "{fixtures}/words.tsv"},
     OutDirBefore::absent,
     1,
     "",
     "error: kelvo-import: --index takes no other option\n"},
    {"index_of_two_files",
     {"--index", "{fixtures}/words.tsv", "out"},
     OutDirBefore::absent,
     1,
     "",
     "error: kelvo-import: --index expects one CORPUS_FILE (see --help)\n"},
    {"min_df_zero",
     {"--min-df", "0", "{fixtures}/words.tsv", "out"},
     OutDirBefore::absent,
     1,
     "",
     "error: --min-df: expects a whole number from 1 to 1073741824, not \"0\"\n"},
    {"min_df_not_a_number",
     {"--min-df", "2x", "{fixtures}/words.tsv", "out"},
     OutDirBefore::absent,
     1,
     "",
     "error: --min-df: expects a whole number from 1 to 1073741824, not \"2x\"\n"},
    {"max_df_above_one",
     {"--max-df", "1.5", "{fixtures}/words.tsv", "out"},
     OutDirBefore::absent,
     1,
     "",
     "error: --max-df: expects a number in (0, 1], not \"1.5\"\n"},
    {"test_share_one",
     {"--test-share", "1", "{fixtures}/words.tsv", "out"},
     OutDirBefore::absent,
     1,
     "",
     "error: --test-share: expects a number in [0, 1), not \"1\"\n"},
    {"topics_zero",
     {"--topics", "0", "{fixtures}/words.tsv", "out"},
     OutDirBefore::absent,
     1,
     "",
     "error: --topics: expects a whole number from 1 to 1048576, not \"0\"\n"},
    {"seed_negative",
     {"--seed", "-1", "{fixtures}/words.tsv", "out"},
     OutDirBefore::absent,
     1,
     "",
     "error: --seed: expects a whole number from 0 to 4611686018427387904, not \"-1\"\n"},
    {"unknown_stemmer",
     {"--stem", "klingon", "{fixtures}/words.tsv", "out"},
     OutDirBefore::absent,
     1,
     "",
     nullptr},
    {"missing_stop_word_file",
     {"--stop-words", "absent.txt", "{fixtures}/words.tsv", "out"},
     OutDirBefore::absent,
     1,
     "",
     "error: absent.txt: cannot read the stop-word file: No such file or directory\n"},
    {"missing_input",
     {"absent.tsv", "out"},
     OutDirBefore::absent,
     1,
     "",
     "error: absent.tsv: cannot open: No such file or directory\n"},
    {"line_without_a_tab",
     {"{fixtures}/no_tab.tsv", "out"},
     OutDirBefore::absent,
     1,
     "",
     "error: " KELVO_TEST_DATA "/import/no_tab.tsv, line 3: no tab between the label and the text\n"},
    {"invalid_utf8",
     {"{fixtures}/invalid_utf8.tsv", "out"},
     OutDirBefore::absent,
     1,
     "",
     "error: " KELVO_TEST_DATA "/import/invalid_utf8.tsv, line 2: invalid UTF-8 at byte 10\n"},
    {"empty_input",
     {"{fixtures}/empty.tsv", "out"},
     OutDirBefore::absent,
     1,
     "",
     "error: " KELVO_TEST_DATA "/import/empty.tsv: no documents\n"},
    {"only_blank_lines",
     {"{fixtures}/blank_lines.tsv", "out"},
     OutDirBefore::absent,
     1,
     "",
     "error: " KELVO_TEST_DATA "/import/blank_lines.tsv: no documents\n"},
    {"single_document_label_with_a_test_share",
     {"--test-share", "0.3", "{fixtures}/single.tsv", "out"},
     OutDirBefore::absent,
     1,
     "",
     "error: " KELVO_TEST_DATA
     "/import/single.tsv: the label \"spam\" has a single document; --test-share needs at least two of every "
     "label\n"},
    {"single_document_label_without_a_test_share",
     {"--min-df", "1", "--max-df", "1", "{fixtures}/single.tsv", "out"},
     OutDirBefore::absent,
     0,
     "  1 spam: 1 (train 1, test 0)\n",
     ""},
    {"nothing_left_for_the_vocabulary",
     {"--min-df", "4", "{fixtures}/words.tsv", "out"},
     OutDirBefore::absent,
     1,
     "",
     "error: " KELVO_TEST_DATA
     "/import/words.tsv: no word is left for the vocabulary (7 seen in training; try a lower --min-df or a "
     "higher --max-df)\n"},
    {"out_dir_holds_files",
     {"{fixtures}/words.tsv", "out"},
     OutDirBefore::holds_a_file,
     1,
     "",
     "error: out: the directory holds files already; --force replaces the import's files in it\n"},
    {"out_dir_is_a_file",
     {"--force", "{fixtures}/words.tsv", "out"},
     OutDirBefore::is_a_file,
     1,
     "",
     "error: out: exists and is not a directory\n"},
    {"out_dir_parent_missing",
     {"{fixtures}/words.tsv", "missing/out"},
     OutDirBefore::absent,
     1,
     "",
     "error: missing/out: the parent directory missing does not exist\n"},
};

class ImportCliTest : public ::testing::TestWithParam<CliCase> {};

// Prepares "out" as the row asks, runs the program once and compares status, both streams and,
// after a refusal, the directory. The checks are EXPECTs, so one failing row shows all its
// differences at once.
TEST_P(ImportCliTest, StatusAndMessages) {
  const CliCase& c = GetParam();
  const ImportRun run;
  if (c.before == OutDirBefore::holds_a_file) {
    fs::create_directory(run.path("out"));
    test_support::write_file(run.path("out/mine.txt"), "keep me");
  } else if (c.before == OutDirBefore::is_a_file) {
    test_support::write_file(run.path("out"), "keep me");
  }
  // Taken after the preparation, so that the file or directory put there by the test counts as
  // already present.
  const std::set<std::string> before = run.listing();
  const auto outcome = run.run(c.args);
  EXPECT_EQ(outcome.status, c.status);
  // An empty string is found in any text, so "nothing printed" needs a comparison of its own; the
  // search below would pass whatever the output was.
  if (c.out[0] == '\0') {
    EXPECT_EQ(outcome.out, "");
  } else {
    EXPECT_NE(outcome.out.find(c.out), std::string::npos) << outcome.out;
  }
  if (c.err != nullptr) {
    EXPECT_EQ(outcome.err, c.err);
  } else {
    // Counting line ends checks the form of the message: one complete line, neither silence nor a
    // usage text of several lines.
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
  }
  if (c.status != 0) {
    EXPECT_EQ(run.listing(), before);  // nothing written, no temporary left
    // The listing holds names only, so a file overwritten in place would go unnoticed there; its
    // content is compared as well.
    if (c.before == OutDirBefore::holds_a_file) {
      EXPECT_EQ(run.read("out/mine.txt"), "keep me");
    }
    if (c.before == OutDirBefore::is_a_file) {
      EXPECT_EQ(run.read("out"), "keep me");
    }
  }
}

// The row's name becomes part of the test's name, so names must be unique and consist of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(ImportCli, ImportCliTest, ::testing::ValuesIn(cli_cases),
                         [](const ::testing::TestParamInfo<CliCase>& param) { return param.param.name; });

// A file that cannot be read deep in directory mode stops the import after
// earlier files were read: still nothing is left behind.
TEST(ImportCli, UnreadableFileLeavesNothingBehind) {
  const ImportRun run;
  fs::create_directories(run.path("in/ham"));
  test_support::write_file(run.path("in/ham/a.txt"), "apple pie");
  // The link points to a name that does not exist, so opening it fails with "No such file or
  // directory" for every user. Taking away the read permission would not stop root.
  fs::create_symlink(run.path("nowhere"), run.path("in/ham/b.txt"));
  const std::set<std::string> before = run.listing();
  const auto outcome = run.run({"in", "out"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, "error: in/ham/b.txt: cannot read: No such file or directory\n");
  EXPECT_EQ(run.listing(), before);
}

// Collects the first field of each document line, its label. The line with the number of documents
// has one field and is skipped, while a document without words still has two, label and length. "0
// 5 0 1 5 3 4" yields "0".
std::vector<std::string> corpus_labels(const std::string& corpus) {
  std::vector<std::string> labels;
  for (const std::string& line : lines_of(corpus)) {
    const std::vector<std::string> fields = words_of(line);
    if (fields.size() >= 2) labels.push_back(fields[0]);
  }
  return labels;
}

// The accents, the numbers, the punctuation and the CRLF line ends of the fixture.
TEST(ImportCli, WordsFixtureVocabulary) {
  const ImportRun run;
  // These options switch the filters off, so every word of the small fixture stays. naïve is in
  // all 3 documents, a share of 1, which a lower --max-df could exclude.
  const auto outcome =
      run.run({"--stop-words", "none", "--min-df", "1", "--max-df", "1", "{fixtures}/words.tsv", "out"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  // df: naïve 3 (once decomposed), müller 2, the rest 1; ties by bytes
  EXPECT_EQ(run.read("out/vocab.txt"), "naïve\nmüller\ncafé\neuros\nkg\npaid\nyes\n");
  EXPECT_EQ(run.read("out/labels.txt"), "a\nb\n");
  // The documents are shuffled, so docs.txt is compared as a set. Its order still matters further
  // down: its entries run parallel to the documents of train.txt.
  const std::vector<std::string> docs = lines_of(run.read("out/docs.txt"));
  EXPECT_EQ(std::set<std::string>(docs.begin(), docs.end()), (std::set<std::string>{"1", "2", "3"}));
  const std::string settings = run.read("out/settings.txt");
  // The line breaks on both sides pin a whole line; "L: 2" alone would also be found in "L: 20".
  EXPECT_NE(settings.find("\nL: 2\n"), std::string::npos);
  EXPECT_NE(settings.find("\ntest files: (null)\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(run.path("out/data/test.txt")));
  for (const char* name : {"out/vocab.txt", "out/labels.txt", "out/docs.txt", "out/data/train.txt"})
    EXPECT_EQ(run.read(name).find('\r'), std::string::npos) << name;
  // each document of train.txt, found by its line in docs.txt
  const std::vector<std::string> lines = lines_of(run.read("out/data/train.txt"));
  // Four lines are the count and three documents. This is an ASSERT because the lines are indexed
  // below.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "3");
  // Each entry is the label, the length and the word ids, which are positions in vocab.txt. The
  // third, "0 4 2 2 2 0", is label a with four words: café three times, then naïve. café still has
  // a df of 1, because df counts documents and not occurrences.
  const std::vector<std::string> expected_by_line = {"0 5 0 1 5 3 4", "1 3 1 0 6", "0 4 2 2 2 0"};
  // docs[i] is a line number counted from 1, and lines[i + 1] steps over the count. If docs.txt
  // begins with "3", lines[1] must equal expected_by_line[2].
  for (size_t i = 0; i < docs.size(); ++i)
    EXPECT_EQ(lines[i + 1], expected_by_line[std::stoul(docs[i]) - 1]) << "line " << docs[i];
  EXPECT_NE(outcome.out.find("documents: 3 (train 3, test 0)\n"), std::string::npos) << outcome.out;
  EXPECT_NE(outcome.out.find("dropped 5 numbers, "), std::string::npos) << outcome.out;
  EXPECT_NE(outcome.out.find("vocabulary: 7 words of 7 seen in training"), std::string::npos) << outcome.out;
}

TEST(ImportCli, DirectoryModeStemsAndDropsStopWords) {
  const ImportRun run;
  // No --stop-words here, so the default list applies. Stemming runs before the vocabulary is
  // written, which is why apple appears as "appl" in it.
  const auto outcome =
      run.run({"--stem", "english", "--min-df", "1", "--max-df", "1", "{fixtures}/dir", "out"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  // The label is the top folder below the input: ham/more/b.txt counts as ham, and no label "more"
  // appears.
  EXPECT_EQ(run.read("out/labels.txt"), "ham\nspam\n");
  // "and" is a stop word; df: apple 3, pie 2, pear 2, cheap 1, tart 1
  EXPECT_EQ(run.read("out/vocab.txt"), "appl\npear\npie\ncheap\ntart\n");
  // In directory mode a document is identified by its path relative to the input, not by a line
  // number.
  const std::vector<std::string> docs = lines_of(run.read("out/docs.txt"));
  EXPECT_EQ(std::set<std::string>(docs.begin(), docs.end()),
            (std::set<std::string>{"ham/a.txt", "ham/more/b.txt", "spam/c.txt"}));
  EXPECT_NE(outcome.out.find("1 stop words"), std::string::npos) << outcome.out;
  EXPECT_NE(outcome.out.find("skipped: 1 hidden entries"), std::string::npos) << outcome.out;
}

TEST(ImportCli, MaxVocabKeepsTheMostFrequent) {
  const ImportRun run;
  const auto outcome =
      run.run({"--max-vocab", "2", "--min-df", "1", "--max-df", "1", "{fixtures}/dir", "out"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  // apple is in three documents; pear and pie are in two each, and the tie goes by bytes, so pear
  // takes the second place. pie, cheap and tart are the 3 left out.
  EXPECT_EQ(run.read("out/vocab.txt"), "apple\npear\n");
  EXPECT_NE(outcome.out.find("3 beyond --max-vocab"), std::string::npos) << outcome.out;
}

TEST(ImportCli, SameSeedSameBytesOtherSeedOtherOrder) {
  const ImportRun run;
  // All the files an import writes when it has a test share; without one there would be no
  // data/test.txt to compare.
  const std::vector<std::string> files{"settings.txt", "vocab.txt",      "labels.txt",
                                       "docs.txt",     "data/train.txt", "data/test.txt"};
  // The same seed goes to two different directories, so equal files also show that the name of
  // OUT_DIR does not get into them.
  for (const char* out : {"one", "two"})
    ASSERT_EQ(run.run({"--test-share", "0.2", "--seed", "9", "{fixtures}/debian.tsv", out}).status, 0);
  ASSERT_EQ(run.run({"--test-share", "0.2", "--seed", "10", "{fixtures}/debian.tsv", "three"}).status, 0);
  for (const std::string& file : files) EXPECT_EQ(run.read("one/" + file), run.read("two/" + file)) << file;
  // The order of the documents is what the seed must change, so the files that carry that order
  // are compared.
  EXPECT_NE(run.read("one/docs.txt"), run.read("three/docs.txt"));
  EXPECT_NE(run.read("one/data/train.txt"), run.read("three/data/train.txt"));
}

// A second import into the same OUT_DIR with --force: the import's files are
// replaced, the test file of the first goes, a file of the user's stays.
TEST(ImportCli, ForceReplacesTheImportFilesOnly) {
  const ImportRun run;
  ASSERT_EQ(run.run({"--test-share", "0.2", "{fixtures}/debian.tsv", "out"}).status, 0);
  // Makes sure there is a test file to lose; otherwise its absence after the second import would
  // prove nothing.
  ASSERT_TRUE(fs::exists(run.path("out/data/test.txt")));
  test_support::write_file(run.path("out/notes.txt"), "mine");
  // This import has no test share, so it writes no test.txt of its own. One left from the first
  // import would belong to another vocabulary and other labels.
  const auto outcome = run.run(
      {"--force", "--stop-words", "none", "--min-df", "1", "--max-df", "1", "{fixtures}/words.tsv", "out"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(run.read("out/notes.txt"), "mine");
  EXPECT_FALSE(fs::exists(run.path("out/data/test.txt")));
  EXPECT_EQ(run.read("out/labels.txt"), "a\nb\n");
  // The complete listing also catches a temporary file or a set-aside copy of the old import left
  // beside the new one.
  EXPECT_EQ(run.listing(),
            (std::set<std::string>{"out", "out/notes.txt", "out/settings.txt", "out/vocab.txt",
                                   "out/labels.txt", "out/docs.txt", "out/data", "out/data/train.txt"}));
}

// An empty OUT_DIR needs no --force, and a final "/" names the same directory.
TEST(ImportCli, EmptyOutDirTaken) {
  const ImportRun run;
  fs::create_directory(run.path("out"));
  const auto outcome = run.run({"--min-df", "1", "{fixtures}/words.tsv", "out/"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  // The files must lie directly in the existing directory, with nothing left next to it.
  EXPECT_EQ(run.listing(),
            (std::set<std::string>{"out", "out/settings.txt", "out/vocab.txt", "out/labels.txt",
                                   "out/docs.txt", "out/data", "out/data/train.txt"}));
}

// The temporary directory becomes OUT_DIR: it must not keep its owner-only mode.
TEST(ImportCli, OutDirPermissionsFollowTheUmask) {
  const ImportRun run;
  ASSERT_EQ(run.run({"--min-df", "1", "{fixtures}/words.tsv", "out"}).status, 0);
  // umask can be read only by setting it, so it is set to 0 and put back at once. The program
  // inherited the same mask when it was started.
  const mode_t mask = umask(0);
  umask(mask);
  // With a mask of 022 the expected mode is 0755.
  EXPECT_EQ(static_cast<mode_t>(fs::status(run.path("out")).permissions()), 0777 & ~mask);
}

TEST(ImportCli, ProgressOnStandardErrorForLargeInputs) {
  const ImportRun run;
  std::string lines;
  // 20001 documents pass the second progress line by one, and the exact comparison of standard
  // error shows that no further line follows. "pie" is in every document, a share that --max-df 1
  // still admits.
  for (int i = 0; i < 20001; ++i) lines += (i % 2 == 0 ? "even\tapple pie\n" : "odd\tpear pie\n");
  test_support::write_file(run.path("big.tsv"), lines);
  const auto outcome = run.run({"--max-df", "1", "big.tsv", "out"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "kelvo-import: 10000 documents read\nkelvo-import: 20000 documents read\n");
}

// An import of real text with a test share, then a training run on it as the
// usage line shows, with the held-out corpus sampled alongside.
TEST(ImportCli, ImportedDirectoryTrains) {
  const ImportRun run;
  // Of the 300 documents a share of 0.2 sets 60 aside for testing and leaves 240 for training.
  const auto outcome =
      run.run({"--test-share", "0.2", "--topics", "5", "--seed", "3", "{fixtures}/debian.tsv", "out"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_NE(outcome.out.find("documents: 300 (train 240, test 60)\n"), std::string::npos) << outcome.out;
  EXPECT_EQ(run.read("out/labels.txt"), "games\nscience\nsound\n");
  const std::string settings = run.read("out/settings.txt");
  for (const char* line : {"\nL: 3\n", "\nK: 5\n", "\ntrain files: train.txt\n", "\ntest files: test.txt\n"})
    EXPECT_NE(settings.find(line), std::string::npos) << line;

  const std::vector<std::string> vocab = lines_of(run.read("out/vocab.txt"));
  EXPECT_EQ(words_of(run.read("out/vocab.txt")), vocab);  // one word a line, none with white space
  // size() counts bytes, so a word with accented letters reaches the limit with fewer than 99
  // characters.
  for (const std::string& word : vocab) EXPECT_LE(word.size(), 99u) << word;
  std::vector<std::string> docs = lines_of(run.read("out/docs.txt"));
  // Sorted by value, since as text "10" would come before "2". The sorted list must then be
  // exactly 1 to 300, which shows that no document was lost or listed twice across the training
  // and test parts.
  std::sort(docs.begin(), docs.end(),
            [](const std::string& a, const std::string& b) { return std::stoi(a) < std::stoi(b); });
  ASSERT_EQ(docs.size(), 300u);
  for (size_t i = 0; i < docs.size(); ++i) EXPECT_EQ(docs[i], std::to_string(i + 1));
  for (const char* corpus : {"out/data/train.txt", "out/data/test.txt"}) {
    // Read as one flat run of numbers: the count, then label, length and word ids of each
    // document. With "3" followed by "0 5 0 1 5 3 4", at starts at 1 and moves on by 2 + 5 to 8,
    // the label of the next document.
    const std::vector<std::string> numbers = words_of(run.read(corpus));
    const int n = std::stoi(numbers.at(0));
    size_t at = 1;
    for (int d = 0; d < n; ++d) {
      ASSERT_LT(at + 1, numbers.size() + 1) << corpus;
      const int label = std::stoi(numbers[at]);
      const int length = std::stoi(numbers[at + 1]);
      EXPECT_TRUE(label >= 0 && label < 3) << corpus;
      for (int i = 0; i < length; ++i) {
        const int id = std::stoi(numbers.at(at + 2 + static_cast<size_t>(i)));
        // The test corpus is held to the same vocabulary as the training corpus, because both are
        // numbered by the one vocab.txt.
        EXPECT_TRUE(id >= 0 && id < static_cast<int>(vocab.size())) << corpus;
      }
      at += 2 + static_cast<size_t>(length);
    }
    // Ending exactly at the last number shows that the count and the lengths agree with what the
    // file holds.
    EXPECT_EQ(at, numbers.size()) << corpus;
  }
  const std::vector<std::string> train_labels = corpus_labels(run.read("out/data/train.txt"));
  // The 240 training documents must be spread evenly over the three labels, 80 each, so the test
  // share is taken label by label.
  for (const char* label : {"0", "1", "2"})
    EXPECT_EQ(std::count(train_labels.begin(), train_labels.end(), label), 80) << label;
  // shuffled: the first 100 training documents are not all of one label
  EXPECT_GT(std::set<std::string>(train_labels.begin(), train_labels.begin() + 100).size(), 1u);

  fs::create_directory(run.path("runs"));
  // Starts the trainer in the directory of the import, so "out/settings.txt", "out/data" and
  // "runs" are the paths a user would type there. The settings must be usable as the import wrote
  // them; nothing edits them in between.
  const auto trained =
      test_support::run_program(KELVO_BINARY,
                                {"-e", "-s", "out/settings.txt", "-t", "out/data", "-v", "out/vocab.txt",
                                 "-o", "runs", "-n", "imported", "--seed", "1", "--held-out"},
                                {run.path(""), {}});
  EXPECT_EQ(trained.status, 0) << trained.err;
  // The held-out figure is printed for the test corpus, so finding it shows that the imported
  // test.txt was used as well.
  EXPECT_NE(trained.out.find("held-out log-likelihood"), std::string::npos);
  EXPECT_NE(trained.out.find("Results saved at runs/r_imported\n"), std::string::npos);
  EXPECT_TRUE(fs::exists(run.path("runs/r_imported/z.txt")));
}

}  // namespace
