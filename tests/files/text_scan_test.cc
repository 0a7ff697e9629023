#include "files/text_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"

namespace {

using test_support::TempDir;

// What a reader sees of one call: the word or the number's status and value,
// the line, the word last read and the message a reader would form from it.
std::vector<std::string> words_seen(TextScanner& scanner) {
  std::vector<std::string> seen;
  for (std::string_view word; scanner.next_word(word);)
    seen.push_back(std::string(word) + " @" + std::to_string(scanner.line()));
  seen.push_back("end @" + std::to_string(scanner.line()) + " after " + scanner.last_word());
  return seen;
}

std::vector<std::string> numbers_seen(TextScanner& scanner) {
  std::vector<std::string> seen;
  for (;;) {
    int value = 0;
    const TextScanner::Status status = scanner.next_int(value);
    seen.push_back(status == TextScanner::Status::ok ? std::to_string(value) : describe(status, scanner));
    seen.back() += " @" + std::to_string(scanner.line());
    if (status == TextScanner::Status::end) return seen;
  }
}

struct ScanCase {
  const char* name;
  std::string text;
  std::vector<std::string> words;  // words_seen over the whole file in one piece
};

void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }

const std::string kLongWord(40, 'w');

const std::vector<ScanCase> kCases = {
    {"numbers_and_lines",
     "3\n1 -2 +3\r\n\t+-4 -0\n\n  x9 2147483648 -2147483649 2147483647\n",
     {"3 @1", "1 @2", "-2 @2", "+3 @2", "+-4 @3", "-0 @3", "x9 @5", "2147483648 @5", "-2147483649 @5",
      "2147483647 @5", "end @6 after 2147483647"}},
    {"byte_order_mark",
     "\xEF\xBB\xBF"
     "12 34\n5",
     {"12 @1", "34 @1", "5 @2", "end @2 after 5"}},
    {"byte_order_mark_alone", "\xEF\xBB\xBF", {"end @1 after "}},
    {"part_of_a_byte_order_mark", "\xEF\xBB", {"\xEF\xBB @1", "end @1 after \xEF\xBB"}},
    {"byte_order_mark_inside", "7\xEF\xBB\xBF 8", {"7\xEF\xBB\xBF @1", "8 @1", "end @1 after 8"}},
    {"nul_bytes",
     std::string("a\0b c\n\0\n", 8),
     {std::string("a\0b @1", 6), "c @1", std::string("\0 @2", 4), std::string("end @3 after \0", 14)}},
    {"empty", "", {"end @1 after "}},
    {"only_line_breaks", "\n\n\r\n", {"end @4 after "}},
    {"word_longer_than_the_pieces",
     "1 " + kLongWord + "\n2",
     {"1 @1", kLongWord + " @1", "2 @2", "end @2 after 2"}},
    {"vertical_tab_and_form_feed", "1\v2\f3 \n", {"1 @1", "2 @1", "3 @1", "end @2 after 3"}},
    // Only those six bytes part words: not the other control bytes, nor a
    // byte above 127 such as Latin-1's no-break space.
    {"other_bytes_are_no_space",
     "1\x08x\x0e"
     "2 3\x1f\x7f\x85\xa0 4",
     {"1\x08x\x0e"
      "2 @1",
      "3\x1f\x7f\x85\xa0 @1", "4 @1", "end @1 after 4"}},
};

class TextScanTest : public testing::TestWithParam<ScanCase> {
 protected:
  TempDir dir_;
};

// Read in one piece, as the whole file was read before, the scanner gives
// these words on these lines.
TEST_P(TextScanTest, WholeFileGivesTheWordsAndLines) {
  const std::string path = dir_.file("input.txt", GetParam().text).string();
  TextScanner scanner;
  ASSERT_TRUE(scanner.open(path));
  EXPECT_EQ(words_seen(scanner), GetParam().words);
}

// Pieces of 1 to 8 bytes cut every word, number, line break and byte-order
// mark somewhere; the words, numbers, lines and messages stay the same.
TEST_P(TextScanTest, SmallPiecesGiveWhatTheWholeFileGives) {
  const std::string path = dir_.file("input.txt", GetParam().text).string();
  TextScanner whole;
  ASSERT_TRUE(whole.open(path));
  const std::vector<std::string> numbers = numbers_seen(whole);
  for (size_t piece = 1; piece <= 8; ++piece) {
    SCOPED_TRACE("piece of " + std::to_string(piece) + " bytes");
    TextScanner words_scanner(piece);
    ASSERT_TRUE(words_scanner.open(path));
    EXPECT_EQ(words_seen(words_scanner), GetParam().words);
    TextScanner numbers_scanner(piece);
    ASSERT_TRUE(numbers_scanner.open(path));
    EXPECT_EQ(numbers_seen(numbers_scanner), numbers);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, TextScanTest, testing::ValuesIn(kCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The numbers a reader checks, and what it says of the ones it rejects.
TEST(TextScan, DescribesTheNumbersItRejects) {
  TempDir dir;
  const std::string path = dir.file("input.txt", "+5 +-3 12ab 99999999999\n").string();
  TextScanner scanner(2);
  ASSERT_TRUE(scanner.open(path));
  EXPECT_EQ(numbers_seen(scanner),
            (std::vector<std::string>{"5 @1", "\"+-3\" is not a number @1", "\"12ab\" is not a number @1",
                                      "99999999999 is beyond the range of an int @1",
                                      "missing: the file ends early @2"}));
}

// A scanner handed on (as the readers return it from the function that
// opens it) keeps its place and the word it read last.
TEST(TextScan, MovedScannerGoesOn) {
  TempDir dir;
  const std::string path = dir.file("input.txt", "one two\nthree").string();
  for (size_t piece : {size_t{3}, TextScanner::default_piece_size}) {
    TextScanner first(piece);
    ASSERT_TRUE(first.open(path));
    std::string_view word;
    ASSERT_TRUE(first.next_word(word));
    TextScanner moved = std::move(first);
    EXPECT_EQ(moved.last_word(), "one");
    EXPECT_EQ(words_seen(moved), (std::vector<std::string>{"two @1", "three @2", "end @2 after three"}));
  }
}

// From a point taken after any word, in the piece still held or far
// behind it, the scanner gives the words and lines that followed it.
TEST(TextScan, SeekGoesOnFromAPointTakenBefore) {
  TempDir dir;
  const std::string path = dir.file("input.txt",
                                    "\xEF\xBB\xBF"
                                    "10 200\n\n3000 4\r\n5 66 777\n")
                               .string();
  for (size_t piece : {size_t{1}, size_t{2}, size_t{3}, size_t{5}, TextScanner::default_piece_size}) {
    SCOPED_TRACE("piece of " + std::to_string(piece) + " bytes");
    TextScanner scanner(piece);
    ASSERT_TRUE(scanner.open(path));
    std::vector<ScanPoint> points = {scanner.point()};
    std::vector<std::vector<std::string>> rest;
    for (std::string_view word; scanner.next_word(word);) points.push_back(scanner.point());
    for (const ScanPoint& point : points) {
      TextScanner from(piece);
      ASSERT_TRUE(from.open(path));
      from.seek(point);
      rest.push_back(words_seen(from));
    }
    // back to each point, from the last to the first, after reading to the end
    for (size_t p = points.size(); p-- > 0;) {
      scanner.seek(points[p]);
      std::vector<std::string> seen = words_seen(scanner);
      seen.back() = rest[p].back();  // the word last read is the one read before the seek
      EXPECT_EQ(seen, rest[p]) << "point " << p;
    }
    EXPECT_EQ(rest.front(), (std::vector<std::string>{"10 @1", "200 @1", "3000 @3", "4 @3", "5 @4", "66 @4",
                                                      "777 @4", "end @5 after 777"}));
    EXPECT_EQ(rest[3].front(), "4 @3");
  }
}

TEST(TextScan, DirectoryAndMissingFileDoNotOpen) {
  TempDir dir;
  TextScanner scanner;
  EXPECT_FALSE(scanner.open(dir.path().string()));
  EXPECT_FALSE(scanner.open((dir.path() / "missing.txt").string()));
}

}  // namespace
