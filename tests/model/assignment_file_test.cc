// "z.txt": its layout, the layouts that read the same, and the files that
// cannot be a topic assignment of the corpus.
#include "model/assignment_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "model/counts.h"
#include "support/test_support.h"
#include "support/topic_pages.h"

namespace {

using std::filesystem::path;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

constexpr int kTopics = 3;

// Three documents of lengths 3, 0 and 1, with topics (2, 0, 1), () and (1).
class AssignmentFile : public ::testing::Test {
 protected:
  // The corpus has 3 + 0 + 1 = 4 word positions. The empty middle document shows whether readers
  // and writers step over a document that has no topics.
  void SetUp() override {
    corpus = test_support::make_corpus({{0, {0, 1, 2}}, {0, {}}, {0, {2}}});
    saved = new_assignment(corpus);
    saved->z = test_support::topic_pages({{2, 0, 1}, {}, {1}});
  }
  // The assignment goes first because free_assignment is still handed the corpus.
  void TearDown() override {
    free_assignment(saved, corpus);
    free_corpus(corpus);
  }

  // Reads "z.txt" from the directory, checks the two progress lines and returns the topics as
  // plain vectors. They are copied out before the assignment is freed, so the caller has nothing
  // to release.
  std::vector<std::vector<int>> read_quietly(const path& dir) {
    ::testing::internal::CaptureStdout();
    assignment* z = read_topic_assignmnet(corpus, dir.c_str());
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Reading topic assignment ......\nFinished!!!\n");
    std::vector<std::vector<int>> topics = test_support::topics_of(z->z);
    free_assignment(z, corpus);
    return topics;
  }

  Corpus* corpus = nullptr;
  assignment* saved = nullptr;
};

TEST_F(AssignmentFile, SavesOneLinePerDocumentAndReadsItBack) {
  const TempDir scratch;
  const path& dir = scratch.path();
  ::testing::internal::CaptureStdout();
  // save_topic_assignmnet picks the file name and prints the progress lines, while the callback
  // does the writing to the path it is given.
  save_topic_assignmnet(dir.c_str(), [&](const std::string& file) { write_assignment(corpus, saved, file); });
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Saving topic assignment ......\nFinished!!!\n");
  // A space follows every topic, the last one of a line included, and the empty document still
  // gets its own line break.
  EXPECT_EQ(read_file(dir / "z.txt"), "2 0 1 \n\n1 \n");
  EXPECT_EQ(read_quietly(dir), test_support::topics_of(saved->z));
}

// A corpus of several of the writer's blocks of documents: lengths from 0 to
// 2,999 positions, topics of every sign and width, the extremes of an int
// among them.
class LargeAssignment : public ::testing::Test {
 protected:
  // The generator starts from a fixed value and wraps modulo 2^32, so every run builds the same
  // corpus. The upper bits are used because the low bits of such a generator repeat after short
  // periods.
  void SetUp() override {
    std::vector<std::pair<int, std::vector<int>>> docs;
    uint32_t h = 12345;
    for (int d = 0; d < 600; ++d) {
      h = h * 1664525u + 1013904223u;
      // Every seventh document, from document 0 on, is empty; that makes at least 86 of the 600.
      docs.push_back({0, std::vector<int>(d % 7 == 0 ? 0 : (h >> 8) % 3000, 0)});
    }
    corpus = test_support::make_corpus(docs);
    z = new_assignment(corpus);
    const int extremes[] = {std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), -1, 0};
    for (size_t d = 0; d < z->z.size(); ++d)
      for (int& topic : z->z[d]) {
        h = h * 1664525u + 1013904223u;
        // About one topic in sixteen, where the top four bits are zero, is one of the four
        // extremes; the others lie in 0..999. Such values can be written because write_assignment
        // is not told the number of topics.
        topic = (h >> 28) == 0 ? extremes[(h >> 8) % 4] : static_cast<int>((h >> 8) % 1000);
      }
  }
  void TearDown() override {
    free_assignment(z, corpus);
    free_corpus(corpus);
  }
  // The layout as one "%d " per position and a line break per document.
  std::string expected() const {
    std::string text;
    // The longest text, "-2147483648 ", takes 12 characters and a terminating null, so 16 bytes
    // are enough.
    char number[16];
    for (const std::vector<int>& topics : test_support::topics_of(z->z)) {
      for (const int topic : topics) text.append(number, std::snprintf(number, sizeof number, "%d ", topic));
      text += '\n';
    }
    return text;
  }

  Corpus* corpus = nullptr;
  assignment* z = nullptr;
};

TEST_F(LargeAssignment, SameBytesAtEveryThreadCount) {
  const std::string layout = expected();
  // 8 << 16 is 524,288 positions. The 514 documents that may hold words average about 1,500 each,
  // which gives some 770,000.
  ASSERT_GT(corpus->total_words, 8 << 16);  // several blocks of documents
  const TempDir scratch;
  for (const int threads : {1, 2, 3, 7}) {
    const path file = scratch.path() / ("z_" + std::to_string(threads) + ".txt");
    write_assignment(corpus, z, file.string(), threads);
    EXPECT_EQ(read_file(file), layout) << threads << " threads";
  }
}

// Blocks larger than the stream's buffer go past it: their failure is still
// the one reported, and the earlier file stays.
TEST_F(LargeAssignment, FullDeviceReportsTheErrorAndKeepsTheEarlierFile) {
  // Where the device is absent or not writable, the write error cannot be provoked and the test is
  // skipped.
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no writable /dev/full";
  const TempDir scratch;
  const path file = scratch.path() / "z.txt";
  write_file(file, "from an earlier run\n");
  const path temp = file.string() + ".tmp";
  for (const int threads : {1, 7}) {
    // The link stands at the temporary name beside "z.txt", so what is written there goes to a
    // device that refuses every write as if the disk were full. It is made anew for each thread
    // count because the run before should have removed it.
    std::filesystem::create_symlink("/dev/full", temp);
    // The call runs in a child process, so its exit leaves the fixture usable for the next thread
    // count. The anchored pattern allows nothing else on standard error.
    EXPECT_EXIT(write_assignment(corpus, z, file.string(), threads), ::testing::ExitedWithCode(1),
                "^error: " + file.string() + ": cannot write file: No space left on device\n$")
        << threads << " threads";
    // symlink_status looks at the link itself; following it would find /dev/full, which exists
    // whatever became of the link.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(temp))) << "temporary left behind";
    // Clears a link left by a failed expectation, since create_symlink throws when the name is
    // already taken.
    std::filesystem::remove(temp);
  }
  EXPECT_EQ(read_file(file), "from an earlier run\n");
}

// The integers are taken in sequence: line breaks and spaces are interchangeable.
struct LayoutCase {
  const char* name;
  const char* text;
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

// The fixture already derives from Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class AssignmentLayout : public AssignmentFile, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(AssignmentLayout, ReadsTheSameTopics) {
  const TempDir scratch;
  const path& dir = scratch.path();
  write_file(dir / "z.txt", GetParam().text);
  EXPECT_EQ(read_quietly(dir), test_support::topics_of(saved->z));
}

// In "LinesNotMatchingDocuments" the numbers 2, 0, 1 fill document 0 across the line breaks,
// document 1 takes none and the last 1 goes to document 2. A leading plus sign is accepted, so
// "+1" reads as topic 1.
INSTANTIATE_TEST_SUITE_P(Cases, AssignmentLayout,
                         ::testing::Values(LayoutCase{"OneLine", "2 0 1 1"},
                                           LayoutCase{"OnePerLine", "2\n0\n1\n1\n"},
                                           LayoutCase{"LinesNotMatchingDocuments", "2 0\n\n\n1 1 \n\n"},
                                           LayoutCase{"TabsAndCarriageReturns", "\t2\t0 1\r\n\r\n+1\r\n"}),
                         [](const ::testing::TestParamInfo<LayoutCase>& param) {
                           return std::string(param.param.name);
                         });

// A file that is not exactly one topic in 0..K-1 per word position stops the
// run with status 1 and the file, document and position in the message.
struct BadFileCase {
  const char* name;
  const char* text;
  const char* message;  // regular expression after "error: <dir>/z.txt"
};

void PrintTo(const BadFileCase& c, std::ostream* os) { *os << c.name; }

class BadAssignmentFile : public AssignmentFile, public ::testing::WithParamInterface<BadFileCase> {};

// Two checks can stop the run. The reader knows only the corpus, so it reports missing, extra and
// malformed numbers; the range needs kTopics and is left to check_assignment_topics, which runs
// once the whole file has been read.
TEST_P(BadAssignmentFile, StopsWithThePlace) {
  const BadFileCase& c = GetParam();
  const TempDir scratch;
  const path& dir = scratch.path();
  const std::string file = (dir / "z.txt").string();
  write_file(file, c.text);
  EXPECT_EXIT(
      {
        assignment* z = read_topic_assignmnet(corpus, dir.c_str());
        check_assignment_topics(z, kTopics, file);
      },
      ::testing::ExitedWithCode(1), "^error: " + file + c.message + "\n$");
}

// Places count from 0 and skip empty documents: after "2 0 1" the next topic belongs to document
// 2, position 0. In "LongerThanTheCorpus" the fifth number is refused although 0 is a valid topic.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadAssignmentFile,
    ::testing::Values(
        BadFileCase{"Empty", "", ", document 0, position 0: topic missing: the file ends early"},
        BadFileCase{"EndsEarly", "2 0 1 \n\n",
                    ", document 2, position 0: topic missing: the file ends early"},
        BadFileCase{
            "LongerThanTheCorpus", "2 0 1 \n\n1 \n0 \n",
            ": holds more topics than the 4 word positions of the corpus \\(the first extra one is \"0\"\\)"},
        BadFileCase{"NotANumber", "2 zero 1 1", ", document 0, position 1: topic \"zero\" is not a number"},
        BadFileCase{"Fraction", "2 0 1.5 1", ", document 0, position 2: topic \"1\\.5\" is not a number"},
        BadFileCase{"BeyondInt", "2 0 1 99999999999",
                    ", document 2, position 0: topic 99999999999 is beyond the range of an int"},
        BadFileCase{"TopicK", "2 0 1 3", ", document 2, position 0: topic 3 is outside 0\\.\\.2"},
        BadFileCase{"Negative", "2 -1 1 1", ", document 0, position 1: topic -1 is outside 0\\.\\.2"}),
    [](const ::testing::TestParamInfo<BadFileCase>& param) { return std::string(param.param.name); });

}  // namespace
