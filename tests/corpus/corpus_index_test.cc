#include "corpus/corpus_index.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "corpus/corpus.h"
#include "files/fail.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

// What a read printed and gave.
struct Read {
  std::string out;
  std::string err;
  Corpus train{0, 0, 0, {}};
  Corpus test{0, 0, 0, {}};
};

void expect_same(const Corpus& got, const Corpus& want) {
  EXPECT_EQ(got.num_docs, want.num_docs);
  EXPECT_EQ(got.total_words, want.total_words);
  EXPECT_EQ(got.max_length, want.max_length);
  EXPECT_EQ(got.lines.first, want.lines.first);
  EXPECT_EQ(got.lines.unaligned, want.lines.unaligned);
  ASSERT_EQ(got.docs.size(), want.docs.size());
  for (size_t d = 0; d < want.docs.size(); ++d) {
    SCOPED_TRACE("document " + std::to_string(d));
    EXPECT_EQ(got.docs[d].label, want.docs[d].label);
    EXPECT_EQ(got.docs[d].length, want.docs[d].length);
    EXPECT_EQ(got.docs[d].words, want.docs[d].words);
  }
}

void expect_same(const Read& got, const Read& want) {
  EXPECT_EQ(got.out, want.out);
  EXPECT_EQ(got.err, want.err);
  expect_same(got.train, want.train);
  expect_same(got.test, want.test);
}

// Every other document kept, as one of two ranks keeps them; word ids from 3
// on are outside the vocabulary, so that such documents are kept as well.
WordsToKeep every_other(bool tells = true) {
  return {[](const Corpus& corpus) {
            std::vector<char> kept(corpus.docs.size());
            for (size_t d = 0; d < kept.size(); ++d) kept[d] = d % 2 == 0 ? 1 : 0;
            return kept;
          },
          3, tells};
}

// A read of train.txt alone that prints where it is.
void read_kept_uncaptured(const TempDir& dir) {
  const WordsToKeep words = every_other();
  Corpus corpus{0, 0, 0, {}};
  read_data(dir.path().c_str(), "train.txt", nullptr, &corpus, nullptr, 1.0, &words);
}

Read read_kept(const TempDir& dir, double train_percent, bool with_test = false, bool tells = true) {
  const WordsToKeep words = every_other(tells);
  Read read;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  read_data(dir.path().c_str(), "train.txt", with_test ? "test.txt" : nullptr, &read.train, &read.test,
            train_percent, &words, &words);
  read.err = testing::internal::GetCapturedStderr();
  read.out = testing::internal::GetCapturedStdout();
  return read;
}

void index_file(const fs::path& path) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  index_corpus_file(path.string());
  testing::internal::GetCapturedStderr();
  testing::internal::GetCapturedStdout();
}

// Rewrites a file keeping its size and modification time, as an index
// cannot tell: what a read then finds shows which bytes it parsed.
void rewrite_unseen(const fs::path& path, const std::string& text) {
  const fs::file_time_type modified = fs::last_write_time(path);
  ASSERT_EQ(text.size(), fs::file_size(path));
  test_support::write_file(path, text);
  fs::last_write_time(path, modified);
}

struct CorpusCase {
  const char* name;
  const char* text;
};

void PrintTo(const CorpusCase& c, std::ostream* os) { *os << c.name; }

const CorpusCase corpus_cases[] = {
    {"empty", ""},
    {"no_documents", "0\n"},
    {"a_document_of_length_0", "3\n0 2 1 2\n1 0\n1 1 2\n"},
    {"one_line", "4 0 2 1 2 1 0 0 3 4 1 2 1 1 2"},
    {"every_number_on_a_line", "3\n0\n2\n1\n2\n1\n1\n0\n0\n1\n2\n"},
    {"crlf", "3\r\n0 2 1 2\r\n1 1 5\r\n0 3 2 2 -1\r\n"},
    {"text_after_the_documents", "2\n0 1 1\n1 2 0 2\n\n  trailing words\n"},
    // Documents 2 and 3 share a line, the words of document 4 run onto a
    // line of their own: a share may end between documents 2 and 3.
    {"words_past_their_line", "5\n0 2 1 2\n1 2 0 1\n2 0 1 1 1\n0 3 1\n1 1\n1 1 2\n"},
    {"last_words_past_their_line", "2\n0 1 1\n1 2 0\n2\n"},
    {"byte_order_mark",
     "\xEF\xBB\xBF"
     "2\n0 1 1\n1 1 2\n"},
};

class IndexedReadTest : public testing::TestWithParam<CorpusCase> {};

// Taken from the index, the first reading of a read that keeps some
// documents gives what the reading of the text gives: the documents and
// kept words, the lines messages name, the lines printed and the warning,
// for every share of the training file and for a held-out file beside it.
TEST_P(IndexedReadTest, GivesWhatTheTextGives) {
  TempDir dir;
  const fs::path train = dir.file("train.txt", GetParam().text);
  const fs::path test = dir.file("test.txt", GetParam().text);
  for (const double share : {1.0, 0.8, 0.6, 0.5, 0.25, 0.0}) {
    SCOPED_TRACE("train percent " + std::to_string(share));
    const Read from_text = read_kept(dir, share, true);
    index_file(train);
    index_file(test);
    const Read from_index = read_kept(dir, share, true);
    expect_same(from_index, from_text);
    fs::remove(fs::path(index_path_of(train.string())));
    fs::remove(fs::path(index_path_of(test.string())));
  }
}

INSTANTIATE_TEST_SUITE_P(corpus, IndexedReadTest, testing::ValuesIn(corpus_cases),
                         [](const testing::TestParamInfo<CorpusCase>& param) { return param.param.name; });

// With the index, no text of a document that is neither kept nor holding a
// word outside the vocabulary is parsed: the bytes of document 1 made
// unreadable go unseen, while the reading of the text stops at them.
TEST(IndexedRead, ParsesOnlyTheKeptDocuments) {
  TempDir dir;
  const std::string text = "3\n0 2 1 2\n1 2 0 1\n0 1 5\n";
  const fs::path train = dir.file("train.txt", text);
  const Read from_text = read_kept(dir, 1.0);
  index_file(train);
  std::string unreadable = text;
  unreadable.replace(text.find("1 2 0 1"), 7, "x y z w");
  rewrite_unseen(train, unreadable);
  expect_same(read_kept(dir, 1.0), from_text);

  fs::remove(fs::path(index_path_of(train.string())));
  EXPECT_EXIT(read_kept_uncaptured(dir), testing::ExitedWithCode(1),
              testing::HasSubstr("\"x\" is not a number"));
}

struct Rejected {
  std::string message;
};

[[noreturn]] void throw_rejected(const std::string& where, const std::string& what) {
  throw Rejected{where + ": " + what};
}

// The message a read of `dir`'s train.txt keeping every other document,
// checked against 2 classes and the 3 word ids, stops with.
std::string message_of(const TempDir& dir) {
  const std::string path = (dir.path() / "train.txt").string();
  set_fail_handler(throw_rejected);
  const WordsToKeep words = every_other();
  Corpus corpus{0, 0, 0, {}};
  testing::internal::CaptureStdout();
  std::string message = "accepted";
  try {
    read_data(dir.path().c_str(), "train.txt", nullptr, &corpus, nullptr, 1.0, &words);
    check_corpus_ranges(corpus, 2, 3, path);
  } catch (const Rejected& rejected) {
    message = rejected.message;
  }
  testing::internal::GetCapturedStdout();
  set_fail_handler(nullptr);
  return message;
}

// A fault in a document this process does not keep, which the index holds
// (a label outside the classes, a word id outside the vocabulary), stops
// the run with the message of the reading of the text, naming its line.
TEST(IndexedRead, StopsAtAFaultInADocumentItDoesNotKeep) {
  const std::vector<CorpusCase> cases = {
      {"label_outside_the_classes", "3\n0 2 1 2\n5 2 0 1\n0 1 2\n"},
      {"label_outside_below_words_past_their_line", "3\n0 3 1 2\n1 5 1 0 1\n1 1\n"},
      {"word_id_beyond_the_vocabulary", "3\n0 2 1 2\n1 2 0 3\n0 1 2\n"},
      {"negative_word_id", "3\n0 2 1 2\n1 2 -1 0\n0 1 2\n"},
  };
  for (const CorpusCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path train = dir.file("train.txt", c.text);
    const std::string from_text = message_of(dir);
    EXPECT_NE(from_text.find("document 1"), std::string::npos) << from_text;
    index_file(train);
    EXPECT_EQ(message_of(dir), from_text);
  }
}

// An index that is not whole, or not of the corpus file as it is, is not
// used: one line on standard error says so (none where the process is not
// to print it), and the text is read as without an index.
TEST(IndexedRead, LeavesADamagedOrStaleIndexUnused) {
  const std::string text = "4\n0 2 1 2\n1 2 0 1\n0 1 2\n1 3 0 0 1\n";
  struct Damage {
    const char* name;
    const char* reason;
    std::function<void(const fs::path& corpus, std::string& index)> apply;
  };
  const auto flip = [](std::string& bytes, size_t at) { bytes[at] = static_cast<char>(bytes[at] ^ 0x10); };
  const std::vector<Damage> damages = {
      {"truncated", "is damaged (its header does not match its length)",
       [](const fs::path&, std::string& index) { index.pop_back(); }},
      {"cut_in_its_header", "is not a corpus index",
       [](const fs::path&, std::string& index) { index.resize(20); }},
      {"wrong_magic", "is not a corpus index", [](const fs::path&, std::string& index) { index[0] = 'K'; }},
      {"other_version", "is of another version (2)",
       [](const fs::path&, std::string& index) { index[8] = 2; }},
      {"corpus_touched", "was made of another state of the corpus file",
       [](const fs::path& corpus, std::string&) {
         fs::last_write_time(corpus, fs::last_write_time(corpus) + std::chrono::nanoseconds(1));
       }},
      {"corpus_of_another_size", "was made of another state of the corpus file",
       [&text](const fs::path& corpus, std::string&) {
         const fs::file_time_type modified = fs::last_write_time(corpus);
         test_support::write_file(corpus, text + " ");
         fs::last_write_time(corpus, modified);
       }},
      {"flipped_label", "is damaged (its checksum differs)",
       [&](const fs::path&, std::string& index) { flip(index, 64 + 32 + 16); }},
      {"flipped_largest_word_id", "is damaged (its checksum differs)",
       [&](const fs::path&, std::string& index) { flip(index, 64 + 3 * 32 + 28); }},
      {"flipped_offset", "is damaged",
       [&](const fs::path&, std::string& index) { flip(index, 64 + 2 * 32); }},
      {"flipped_line_of_text_after", "is damaged (its checksum differs)",
       [&](const fs::path&, std::string& index) { flip(index, 48); }},
      {"flipped_checksum", "is damaged (its checksum differs)",
       [&](const fs::path&, std::string& index) { flip(index, 60); }},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.name);
    TempDir dir;
    const fs::path train = dir.file("train.txt", text);
    const fs::path index = index_path_of(train.string());
    index_file(train);
    std::string bytes = test_support::read_file(index);
    ASSERT_EQ(bytes.size(), 64u + 4 * 32);
    damage.apply(train, bytes);
    test_support::write_file(index, bytes);
    const std::string corpus_text = test_support::read_file(train);
    fs::rename(index, dir.path() / "aside");
    const Read from_text = read_kept(dir, 1.0);
    fs::rename(dir.path() / "aside", index);
    ASSERT_EQ(test_support::read_file(train), corpus_text);

    Read unused = read_kept(dir, 1.0);
    const std::string line = "warning: " + index.string() + " " + damage.reason;
    EXPECT_EQ(unused.err.rfind(line, 0), 0u) << unused.err;
    EXPECT_NE(unused.err.find("; reading " + train.string() + " whole\n"), std::string::npos) << unused.err;
    unused.err = unused.err.substr(unused.err.find('\n') + 1);
    expect_same(unused, from_text);
    expect_same(read_kept(dir, 1.0, false, false), from_text);
  }
}

// The index is written only of a corpus file every check passes: a
// malformed file stops with the message of a read, and leaves no index.
TEST(IndexCorpusFile, RefusesAMalformedFile) {
  TempDir dir;
  const fs::path train = dir.file("train.txt", "3\n0 2 1 2\n1 2 3 x\n0 1 4\n");
  const std::string expected =
      "error: " + train.string() + ", document 1 (line 3), position 1: word id \"x\"";
  EXPECT_EXIT(read_kept_uncaptured(dir), testing::ExitedWithCode(1), testing::HasSubstr(expected));
  EXPECT_EXIT(index_corpus_file(train.string()), testing::ExitedWithCode(1), testing::HasSubstr(expected));
  EXPECT_FALSE(fs::exists(index_path_of(train.string())));
  EXPECT_FALSE(fs::exists(index_path_of(train.string()) + ".tmp"));
}

}  // namespace
