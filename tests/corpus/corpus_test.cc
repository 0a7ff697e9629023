#include "corpus/corpus.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "files/fail.h"
#include "files/text_scan.h"
#include "support/test_support.h"

namespace {

const std::string data_dir = KELVO_TEST_DATA "/corpus";

// What a document should hold; its length is the number of ids.
struct Doc {
  int label;
  std::vector<int> words;
};

void expect_documents(const Corpus& corpus, const std::vector<Doc>& want) {
  ASSERT_EQ(corpus.num_docs, static_cast<int>(want.size()));
  ASSERT_EQ(corpus.docs.size(), want.size());
  int total = 0;
  int longest = 0;
  for (size_t d = 0; d < want.size(); ++d) {
    SCOPED_TRACE("document " + std::to_string(d));
    EXPECT_EQ(corpus.docs[d].label, want[d].label);
    EXPECT_EQ(corpus.docs[d].length, static_cast<int>(want[d].words.size()));
    EXPECT_EQ(corpus.docs[d].words, want[d].words);
    total += static_cast<int>(want[d].words.size());
    longest = std::max(longest, static_cast<int>(want[d].words.size()));
  }
  EXPECT_EQ(corpus.total_words, total);
  EXPECT_EQ(corpus.max_length, longest);
}

// Loads a training file alone and returns what read_data printed.
std::string load(const std::string& file, double train_percent, Corpus* corpus) {
  testing::internal::CaptureStdout();
  read_data(data_dir.c_str(), file.c_str(), nullptr, corpus, nullptr, train_percent);
  return testing::internal::GetCapturedStdout();
}

struct LayoutCase {
  const char* name;
  const char* file;
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class LayoutTest : public testing::TestWithParam<LayoutCase> {};

// Line breaks carry no meaning: every layout gives the same records, the
// second document having length 0 (a record without words).
TEST_P(LayoutTest, LoadsTheSameDocuments) {
  Corpus* corpus = new_corpus();
  load(GetParam().file, 1.0, corpus);
  expect_documents(*corpus, {{1, {10, 11, 12}}, {0, {}}, {2, {5, 5}}, {0, {7}}});
  free_corpus(corpus);
}

INSTANTIATE_TEST_SUITE_P(corpus, LayoutTest,
                         testing::Values(LayoutCase{"conventional", "layout_conventional.txt"},
                                         LayoutCase{"one_line", "layout_one_line.txt"},
                                         LayoutCase{"one_number_per_line", "layout_one_number_per_line.txt"}),
                         [](const testing::TestParamInfo<LayoutCase>& param) { return param.param.name; });

// The training share is the first floor(N * train_percent) documents; the
// statistics show N as written in the file.
struct ShareCase {
  const char* name;
  const char* file;
  double train_percent;
  int shown_count;
  std::vector<int> lengths;  // of the documents loaded, in file order
  int total_words;
  int max_length;
};

void PrintTo(const ShareCase& c, std::ostream* os) { *os << c.name; }

class ShareTest : public testing::TestWithParam<ShareCase> {};

TEST_P(ShareTest, LoadsTheLeadingDocuments) {
  const ShareCase& c = GetParam();
  Corpus* corpus = new_corpus();
  const std::string printed = load(c.file, c.train_percent, corpus);
  std::vector<int> lengths;
  for (const document& doc : corpus->docs) lengths.push_back(doc.length);
  EXPECT_EQ(corpus->num_docs, static_cast<int>(c.lengths.size()));
  EXPECT_EQ(lengths, c.lengths);
  EXPECT_EQ(corpus->total_words, c.total_words);
  EXPECT_EQ(corpus->max_length, c.max_length);
  EXPECT_EQ(printed, "reading train data from " + data_dir + "/" + c.file +
                         "\n"
                         "\n>>>>>>statistic for loaded corpus <<<<<<\n"
                         "number of documents      : " +
                         std::to_string(c.shown_count) + "\n" +
                         "words total              : " + std::to_string(c.total_words) + "\n" +
                         "max length               : " + std::to_string(c.max_length) + "\n" +
                         ">>>>>>>>>>>>>>>>>>>>>>>><<<<<<<<<<<<<<<<<<\n");
  free_corpus(corpus);
}

INSTANTIATE_TEST_SUITE_P(
    corpus, ShareTest,
    testing::Values(
        ShareCase{"seven_at_half_gives_three", "seven_documents.txt", 0.5, 7, {1, 2, 3}, 6, 3},
        ShareCase{
            "ten_at_one_gives_all", "ten_documents.txt", 1.0, 10, {2, 0, 3, 1, 4, 2, 5, 1, 3, 2}, 23, 5},
        // 10 * 0.35 comes out as 3.5 exactly: truncated, not rounded
        ShareCase{"ten_at_0_35_gives_three", "ten_documents.txt", 0.35, 10, {2, 0, 3}, 5, 3},
        ShareCase{"ten_at_half_gives_five", "ten_documents.txt", 0.5, 10, {2, 0, 3, 1, 4}, 10, 4},
        ShareCase{"ten_at_zero_gives_none", "ten_documents.txt", 0.0, 10, {}, 0, 0},
        // documents past the share are never read, so a short file is fine
        ShareCase{"documents_past_the_share_unread", "fewer_than_announced.txt", 0.5, 4, {1, 2}, 3, 2},
        ShareCase{"empty_file_holds_none", "empty.txt", 1.0, 0, {}, 0, 0}),
    [](const testing::TestParamInfo<ShareCase>& param) { return param.param.name; });

// With a held-out file the count shown is the held-out file's; the word
// statistics stay those of the training corpus.
TEST(ReadData, StatisticsWithHeldOutFile) {
  Corpus* train = new_corpus();
  Corpus* held_out = new_corpus();
  testing::internal::CaptureStdout();
  read_data(data_dir.c_str(), "ten_documents.txt", "held_out.txt", train, held_out, 0.5);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "reading train data from " + data_dir +
                                                        "/ten_documents.txt\n" + "reading test data from " +
                                                        data_dir + "/held_out.txt\n" +
                                                        "\n"
                                                        ">>>>>>statistic for loaded corpus <<<<<<\n"
                                                        "number of documents      : 3\n"
                                                        "words total              : 10\n"
                                                        "max length               : 4\n"
                                                        ">>>>>>>>>>>>>>>>>>>>>>>><<<<<<<<<<<<<<<<<<\n");
  EXPECT_EQ(train->num_docs, 5);
  expect_documents(*held_out, {{0, {1, 1}}, {1, {0}}, {0, {}}});
  free_corpus(train);
  free_corpus(held_out);
}

// A process that samples a share keeps the words of only the documents it
// chooses from their lengths, and of any holding a word id outside the
// vocabulary (word 9 of a vocabulary of 9 here, in training document 4);
// every document keeps its length and label, and the lines printed are
// those of a whole read.
TEST(ReadData, KeepsTheWordsOfTheChosenDocuments) {
  Corpus* whole = new_corpus();
  Corpus* whole_held_out = new_corpus();
  testing::internal::CaptureStdout();
  read_data(data_dir.c_str(), "ten_documents.txt", "held_out.txt", whole, whole_held_out, 0.5);
  const std::string printed_whole = testing::internal::GetCapturedStdout();

  std::vector<int> lengths_seen;
  const WordsToKeep training{[&](const Corpus& corpus) {
                               std::vector<char> kept;
                               for (const document& doc : corpus.docs) {
                                 lengths_seen.push_back(doc.words.empty() ? doc.length : -1);
                                 kept.push_back(doc.length == 2 || doc.length == 3 ? 1 : 0);
                               }
                               return kept;
                             },
                             9};
  const WordsToKeep held_out{[](const Corpus& corpus) { return std::vector<char>(corpus.docs.size(), 0); },
                             9};
  Corpus* train = new_corpus();
  Corpus* test = new_corpus();
  testing::internal::CaptureStdout();
  read_data(data_dir.c_str(), "ten_documents.txt", "held_out.txt", train, test, 0.5, &training, &held_out);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), printed_whole);
  EXPECT_EQ(lengths_seen, (std::vector<int>{2, 0, 3, 1, 4}));
  expect_documents(*whole, {{0, {1, 2}}, {1, {}}, {0, {3, 4, 5}}, {1, {6}}, {0, {7, 8, 9, 0}}});
  const std::vector<std::vector<int>> kept = {{1, 2}, {}, {3, 4, 5}, {}, {7, 8, 9, 0}};
  ASSERT_EQ(train->docs.size(), kept.size());
  for (size_t d = 0; d < kept.size(); ++d) {
    EXPECT_EQ(train->docs[d].length, whole->docs[d].length);
    EXPECT_EQ(train->docs[d].label, whole->docs[d].label);
    EXPECT_EQ(train->docs[d].words, kept[d]) << "document " << d;
  }
  EXPECT_EQ(train->total_words, whole->total_words);
  EXPECT_EQ(train->max_length, whole->max_length);
  ASSERT_EQ(test->docs.size(), 3u);
  for (size_t d = 0; d < 3; ++d) {
    EXPECT_EQ(test->docs[d].length, whole_held_out->docs[d].length);
    EXPECT_TRUE(test->docs[d].words.empty()) << "document " << d;
  }
  for (Corpus* corpus : {whole, whole_held_out, train, test}) free_corpus(corpus);
}

// A file longer than the scanner's piece, one document per line, whose
// document `bad` holds the word "7x" at byte `at`; the document before it
// is padded with leading zeros to put it there. Returns the text.
std::string corpus_with_bad_word_at(size_t at, int& bad) {
  std::string text = "1000000\n";
  for (bad = 0; text.size() + 16 < at; ++bad) text += "1 1 5\n";
  text += "0 1 " + std::string(at - text.size() - 10, '0') + "5\n";
  ++bad;
  text += "1 1 7x\n";
  for (int d = 0; d < 1000; ++d) text += "0 1 5\n";
  return text;
}

// The end of the scanner's first piece anywhere from the document before
// the bad word to the line after it: the message names the document, its
// line and the word.
TEST(ReadData, NamesTheBadWordAcrossThePiecesEnd) {
  test_support::TempDir dir;
  for (int shift = -3; shift <= 8; ++shift) {
    SCOPED_TRACE("the word at " + std::to_string(shift) + " bytes from the piece's end");
    int bad = 0;
    const size_t at = static_cast<size_t>(static_cast<long>(TextScanner::default_piece_size) + shift);
    const std::string text = corpus_with_bad_word_at(at, bad);
    ASSERT_EQ(text.compare(at, 2, "7x"), 0);
    dir.file("corpus.txt", text);
    Corpus corpus{0, 0, 0, {}};
    const std::string where = dir.path().string() + "/corpus.txt, document " + std::to_string(bad) +
                              " (line " + std::to_string(bad + 2) + "), position 0";
    EXPECT_EXIT(read_data(dir.path().c_str(), "corpus.txt", nullptr, &corpus, nullptr, 1.0),
                testing::ExitedWithCode(1),
                testing::HasSubstr("error: " + where + ": word id \"7x\" is not a number\n"));
  }
}

// A corpus of several pieces: labels and lengths of one to three digits,
// the documents on lines of their own or run together, text after the
// last; word 1000 (outside a vocabulary of 1000) in document 4321.
std::string corpus_of_pieces(int count) {
  std::string text = std::to_string(count) + "\n";
  for (int d = 0; d < count; ++d) {
    const int length = d % 17 == 0 ? 0 : (d * 7) % 113 + 1;
    text += std::to_string(d % 101) + " " + std::to_string(length);
    for (int i = 0; i < length; ++i)
      text += " " + std::to_string(d == 4321 && i == 5 ? 1000 : (d * 31 + i) % 1000);
    text += d % 5 == 0 ? "\t" : "\n";
  }
  return text + "\n\n  trailing text\n";
}

// The second reading seeks to the documents kept, near (in the piece
// still held) and far; they hold the words of a whole read, the others
// none, and the lines printed, the warning of the text after the last
// document among them, are those of a whole read.
TEST(ReadData, ReadsTheKeptDocumentsByTheirOffsets) {
  test_support::TempDir dir;
  constexpr int count = 60000;
  dir.file("pieces.txt", corpus_of_pieces(count));
  Corpus whole{0, 0, 0, {}};
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  read_data(dir.path().c_str(), "pieces.txt", nullptr, &whole, nullptr, 1.0);
  const std::string whole_err = testing::internal::GetCapturedStderr();
  const std::string whole_out = testing::internal::GetCapturedStdout();
  ASSERT_GT(test_support::read_file(dir.path() / "pieces.txt").size(), 3 * TextScanner::default_piece_size);
  ASSERT_NE(whole_err.find("text after the 60000 documents"), std::string::npos) << whole_err;

  const auto chosen = [](int d) {
    return d == 0 || d == count - 1 || d % 997 < 3 || (d >= 20000 && d < 31000) || d == 31001;
  };
  const WordsToKeep words{[&](const Corpus& corpus) {
                            std::vector<char> kept;
                            for (int d = 0; d < corpus.num_docs; ++d) kept.push_back(chosen(d) ? 1 : 0);
                            return kept;
                          },
                          1000};
  Corpus part{0, 0, 0, {}};
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  read_data(dir.path().c_str(), "pieces.txt", nullptr, &part, nullptr, 1.0, &words);
  const std::string part_err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), whole_out);
  EXPECT_EQ(part_err, whole_err);
  ASSERT_EQ(part.docs.size(), whole.docs.size());
  EXPECT_EQ(part.total_words, whole.total_words);
  EXPECT_EQ(part.max_length, whole.max_length);
  EXPECT_EQ(part.lines.first, whole.lines.first);
  EXPECT_EQ(part.lines.unaligned, whole.lines.unaligned);
  int mismatched = 0;
  for (int d = 0; d < count; ++d) {
    const document& doc = part.docs[static_cast<size_t>(d)];
    const document& full = whole.docs[static_cast<size_t>(d)];
    const bool kept = chosen(d) || d == 4321;
    if (doc.label != full.label || doc.length != full.length ||
        doc.words != (kept ? full.words : std::vector<int>{})) {
      if (++mismatched <= 5) ADD_FAILURE() << "document " << d << (kept ? " (kept)" : "");
    }
  }
  EXPECT_EQ(mismatched, 0);
}

struct Rejected {
  std::string message;
};

[[noreturn]] void throw_rejected(const std::string& where, const std::string& what) {
  throw Rejected{where + ": " + what};
}

// A document the process does not keep is still read and checked: its bad
// number, or its word outside the vocabulary, stops the run with the
// message of a whole read.
TEST(ReadData, StopsAtABadDocumentItDoesNotKeep) {
  test_support::TempDir dir;
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"not_a_number", "3\n0 2 1 2\n1 2 3 x\n0 1 4\n"},
      {"ends_early", "3\n0 2 1 2\n1 5 3 4\n"},
      {"negative_length", "3\n0 2 1 2\n1 -2\n0 1 4\n"},
      {"word_outside_the_vocabulary", "3\n0 2 1 2\n1 2 3 9\n0 1 4\n"},
  };
  const WordsToKeep first_only{[](const Corpus& corpus) {
                                 std::vector<char> kept(corpus.docs.size(), 0);
                                 kept[0] = 1;
                                 return kept;
                               },
                               9};
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    dir.file("bad.txt", text);
    const std::string path = dir.path().string() + "/bad.txt";
    const auto message = [&](const WordsToKeep* words) {
      Corpus corpus{0, 0, 0, {}};
      testing::internal::CaptureStdout();
      try {
        read_data(dir.path().c_str(), "bad.txt", nullptr, &corpus, nullptr, 1.0, words);
        check_corpus_ranges(corpus, 2, 9, path);
      } catch (const Rejected& rejected) {
        testing::internal::GetCapturedStdout();
        return rejected.message;
      }
      testing::internal::GetCapturedStdout();
      return std::string("accepted");
    };
    set_fail_handler(throw_rejected);
    const std::string whole = message(nullptr);
    EXPECT_EQ(whole.rfind(path + ", document 1 (line 3)", 0), 0u) << whole;
    EXPECT_EQ(message(&first_only), whole);
    set_fail_handler(nullptr);
  }
}

TEST(SplitCorpus, DealsPositionsAlternately) {
  Corpus source{0, 4, 0, {{3, 2, {4, 7, 9}}, {1, 0, {5}}, {0, 1, {}}, {5, 3, {1, 2, 3, 4, 5}}}};
  source.total_words = 9;
  source.max_length = 5;
  Corpus* even = new_corpus();
  Corpus* odd = new_corpus();
  split_corpus(&source, even, odd);
  expect_documents(*even, {{2, {4, 9}}, {0, {5}}, {1, {}}, {3, {1, 3, 5}}});
  expect_documents(*odd, {{2, {7}}, {0, {}}, {1, {}}, {3, {2, 4}}});
  free_corpus(even);
  free_corpus(odd);
}

}  // namespace
