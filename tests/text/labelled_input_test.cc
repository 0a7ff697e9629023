/*
 * Runs read_labelled_input on small inputs and compares the documents passed to its callback, and
 * the counts it fills, with expected values. Good input is either a tab-separated file or a
 * directory with one subdirectory per label, and read_all gathers it into Read records that
 * compare by value. On bad input the reader prints an error line and exits with status 1, so those
 * tests run it in a child process through EXPECT_EXIT. Temporary inputs live in a TempDir, which
 * has to stay in scope while the reader runs.
 */
#include "text/labelled_input.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

// Adjacent string literals are joined at compile time, so KELVO_TEST_DATA has to be a macro that
// expands to a string literal.
const std::string fixtures = KELVO_TEST_DATA "/import";

struct Read {
  std::string label;
  std::string source;
  std::string text;
  bool operator==(const Read& other) const {
    return label == other.label && source == other.source && text == other.text;
  }
};

// GoogleTest picks this operator up to print both vectors when a comparison of Read records fails.
std::ostream& operator<<(std::ostream& os, const Read& r) {
  return os << "{" << r.label << ", " << r.source << ", \"" << r.text << "\"}";
}

std::vector<Read> read_all(const std::string& input, InputCounts& counts) {
  std::vector<Read> docs;
  read_labelled_input(
      input,
      [&](const InputDocument& doc) {
        // The explicit std::string makes the record own its text, so it stays valid after the
        // callback has returned.
        docs.push_back(Read{doc.label, doc.source, std::string(doc.text)});
      },
      counts);
  return docs;
}

TEST(LabelledInput, FileLinesWithoutCarriageReturnsOrByteOrderMark) {
  const TempDir dir;
  const auto path =
      dir.file("in.tsv", "\xEF\xBB\xBFham\tfirst\r\n\r\nspam\tsecond\tstill text\r\n\nham\t\nham\tlast");
  InputCounts counts;
  const std::vector<Read> docs = read_all(path.string(), counts);
  const std::vector<Read> expected{
      {"ham", "1", "first"}, {"spam", "3", "second\tstill text"}, {"ham", "5", ""}, {"ham", "6", "last"}};
  EXPECT_EQ(docs, expected);
  EXPECT_FALSE(counts.directory);
  EXPECT_EQ(counts.lines, 6);
  EXPECT_EQ(counts.blank_lines, 2);
}

TEST(LabelledInput, DirectoryInSortedOrderWithPathsBelowInput) {
  InputCounts counts;
  // In directory mode the source is the path below the input and the label is its first component,
  // so ham/more/b.txt still belongs to ham. The text is the whole file with its line breaks kept,
  // "\r\n" included.
  const std::vector<Read> docs = read_all(fixtures + "/dir", counts);
  const std::vector<Read> expected{{"ham", "ham/a.txt", "Apple pie and apple tart.\n"},
                                   {"ham", "ham/more/b.txt", "Pear pie, apple pie.\r\n"},
                                   {"spam", "spam/c.txt", "Cheap apple, cheap pear!\n"}};
  EXPECT_EQ(docs, expected);
  EXPECT_TRUE(counts.directory);
  EXPECT_EQ(counts.hidden, 1);
}

// Each case writes its input below a fresh directory and expects the one error line.
struct BadInputCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;  // path below the directory, content
  const char* input;                                       // below the directory
  const char* error;                                       // a regular expression
};

// Without this overload GoogleTest would print a parameter it cannot stream as raw bytes.
void PrintTo(const BadInputCase& c, std::ostream* os) { *os << c.name; }

const BadInputCase bad_input_cases[] = {
    {"no_tab",
     {{"in.tsv", "ham\tok\nspam without tab\n"}},
     "in.tsv",
     "^error: .*/in.tsv, line 2: no tab between the label and the text\n$"},
    {"empty_label",
     {{"in.tsv", "ham\tok\r\n\tno label\r\n"}},
     "in.tsv",
     "^error: .*/in.tsv, line 2: the label before the tab is empty\n$"},
    {"invalid_utf8_in_text",
     {{"in.tsv", "ham\tok\n\nham\tcaf\xE9 au lait\n"}},
     "in.tsv",
     "^error: .*/in.tsv, line 3: invalid UTF-8 at byte 8\n$"},
    {"invalid_utf8_in_label",
     {{"in.tsv", "h\xFFm\tok\n"}},
     "in.tsv",
     "^error: .*/in.tsv, line 1: invalid UTF-8 at byte 2\n$"},
    {"missing_file", {}, "absent.tsv", "^error: .*/absent.tsv: cannot open: No such file or directory\n$"},
    {"invalid_utf8_in_a_directory_file",
     {{"d/ham/a.txt", "fine\nline two \xC3(\n"}},
     "d",
     "^error: .*/d/ham/a.txt, line 2: invalid UTF-8 at byte 10\n$"},
    {"file_beside_the_labels",
     {{"d/ham/a.txt", "x"}, {"d/notes.txt", "y"}},
     "d",
     "^error: .*/d/notes.txt: not a directory: the input directory holds one subdirectory per label\n$"},
    {"label_without_files",
     {{"d/ham/a.txt", "x"}, {"d/spam/.keep", ""}},
     "d",
     "^error: .*/d/spam: the label's directory holds no text files\n$"},
    // Only a "\r" ending the line is part of its line break.
    {"label_with_a_carriage_return",
     {{"in.tsv", "ham\tok\r\nh\ram\tsecond line\r\n"}},
     "in.tsv",
     "^error: .*/in.tsv, line 2: a name with a line break cannot be written as one line\n$"},
    {"label_with_a_line_break",
     {{"d/ha\nm/a.txt", "x"}},
     "d",
     "^error: .*/d/ha\nm: a name with a line break cannot be written as one line\n$"},
};

class BadInputTest : public ::testing::TestWithParam<BadInputCase> {};

TEST_P(BadInputTest, StopsWithTheFileAndPlace) {
  const TempDir dir;
  for (const auto& [path, text] : GetParam().files) {
    // The parent directories must exist before the file is written; for d/ham/a.txt this makes
    // both d and d/ham.
    fs::create_directories((dir.path() / path).parent_path());
    test_support::write_file(dir.path() / path, text);
  }
  const std::string input = (dir.path() / GetParam().input).string();
  InputCounts counts;
  // The reader runs in a child process, so its exit does not end the test program and counts here
  // stays untouched. The pattern is matched against what the child wrote to stderr.
  EXPECT_EXIT(read_all(input, counts), ::testing::ExitedWithCode(1), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(LabelledInput, BadInputTest, ::testing::ValuesIn(bad_input_cases),
                         [](const ::testing::TestParamInfo<BadInputCase>& param) {
                           return param.param.name;
                         });

// A link to nothing stands for a file that cannot be read (root reads files
// whatever their permissions).
TEST(LabelledInputDeathTest, UnreadableFileInDirectoryMode) {
  const TempDir dir;
  fs::create_directories(dir.path() / "d/ham");
  test_support::write_file(dir.path() / "d/ham/a.txt", "fine");
  // The link shows up as an entry of d/ham, but opening it follows it to a target that does not
  // exist, hence "No such file or directory" for b.txt although a.txt is readable.
  fs::create_symlink(dir.path() / "nowhere", dir.path() / "d/ham/b.txt");
  InputCounts counts;
  EXPECT_EXIT(read_all((dir.path() / "d").string(), counts), ::testing::ExitedWithCode(1),
              "^error: .*/d/ham/b.txt: cannot read: No such file or directory\n$");
}

TEST(LabelledInputDeathTest, FileWithoutReadPermission) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads files whatever their permissions";
  const TempDir dir;
  fs::create_directories(dir.path() / "d/ham");
  const auto file = dir.file("d/ham/a.txt", "secret");
  // The permissions are removed only after the content has been written, so the failure comes from
  // the reader.
  fs::permissions(file, fs::perms::none);
  InputCounts counts;
  EXPECT_EXIT(read_all((dir.path() / "d").string(), counts), ::testing::ExitedWithCode(1),
              "^error: .*/d/ham/a.txt: cannot read: Permission denied\n$");
}

}  // namespace
