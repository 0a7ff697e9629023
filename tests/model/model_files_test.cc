// The six model files: their exact bytes, the empty cases, and failed writes
// that stop the run and leave the files of an earlier run whole.
#include "model/model_files.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "model/counts.h"
#include "model/model.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using fs::path;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// K = 2, two classes, D documents of which the first three are filled in:
// doc_topic columns (1, 0, 1), (0, 3, 3), (2, 1, 3), lambda (1, 0.5, 1), y (1, 0, 1).
struct SmallState {
  explicit SmallState(unsigned D = 3)
      : counts{scythe::Matrix<double>(3, D, true, 0.0),
               std::vector<double>(D, 1.0),
               std::vector<int>(D, 0),
               TopicWordTable(2, 3),
               {2, 5},
               std::vector<int>(D, 0),
               {1, 2}} {
    model.v = 3;
    model.K = 2;
    model.alpha = 0.5;
    model.gamma = 0.01;
    model.c = 1.0;
    model.C = 2;
    model.L = 2;
    model.num_classes = 2;
    model.ell = 1.5;
    model.nu = 1.0;
    model.omega = 0.25;
    model.eta = {{0.5, -1.25, 2.0}, {-0.000001, 3.0, 0.0}};
    const double rows[3][3] = {{1, 0, 2}, {0, 3, 1}, {1, 3, 3}};
    for (unsigned k = 0; k < 3; ++k)
      for (unsigned d = 0; d < 3; ++d) counts.doc_topic(k, d) = rows[k][d];
    counts.lambda[1] = 0.5;
    counts.y[0] = counts.y[2] = 1;
  }
  Model model{};
  Cts counts;
};

std::set<std::string> names_in(const path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

TEST(ModelFiles, WritesEachFileInItsLayout) {
  const TempDir scratch;
  const path& dir = scratch.path();
  SmallState state;
  save_model(&state.model, &state.counts, 3, dir.c_str());

  EXPECT_EQ(names_in(dir), (std::set<std::string>{"model_other.txt", "model_n.txt", "model_eta.txt",
                                                  "model_lambda.txt", "model_y.txt", "model_Cy.txt"}));
  EXPECT_EQ(read_file(dir / "model_other.txt"),
            "model->v: 3\nmodel->K: 2\nmodel->alpha: 0.500000\nmodel->gamma: 0.010000\nmodel->c: 1.000000\n"
            "model->C: 2\nmodel->L: 2\nmodel->ell: 1.500000\nmodel->nu: 1.000000\nmodel->omega: 0.250000\n");
  EXPECT_EQ(read_file(dir / "model_n.txt"), "1 0 2 \n0 3 1 \n1 3 3 \n");
  EXPECT_EQ(read_file(dir / "model_eta.txt"), "0.500000 -1.250000 2.000000 \n-0.000001 3.000000 0.000000 \n");
  EXPECT_EQ(read_file(dir / "model_lambda.txt"), "1.000000 0.500000 1.000000 ");
  EXPECT_EQ(read_file(dir / "model_y.txt"), "1 0 1 ");
  EXPECT_EQ(read_file(dir / "model_Cy.txt"), "1 2 ");
}

// Only the first `count` documents' weights and labels are written.
TEST(ModelFiles, CountLimitsTheDocumentFiles) {
  const TempDir scratch;
  const path& dir = scratch.path();
  SmallState state;
  save_model(&state.model, &state.counts, 2, dir.c_str());
  EXPECT_EQ(read_file(dir / "model_lambda.txt"), "1.000000 0.500000 ");
  EXPECT_EQ(read_file(dir / "model_y.txt"), "1 0 ");
  EXPECT_EQ(read_file(dir / "model_n.txt"), "1 0 2 \n0 3 1 \n1 3 3 \n");
}

// Counts are doubles written as a default-formatted stream writes them.
TEST(ModelFiles, MatrixValuesUseTheStreamDefaultFormat) {
  const TempDir scratch;
  const path& dir = scratch.path();
  SmallState state;
  state.counts.doc_topic(0, 0) = 17;
  state.counts.doc_topic(0, 1) = 1000000;
  state.counts.doc_topic(0, 2) = 1234567;
  state.counts.doc_topic(1, 0) = 0.5;
  save_model(&state.model, &state.counts, 3, dir.c_str());
  EXPECT_EQ(read_file(dir / "model_n.txt"), "17 1e+06 1.23457e+06 \n0.5 3 1 \n1 3 3 \n");
}

TEST(ModelFiles, NoDocumentsAndNoClassesGiveEmptyFiles) {
  const TempDir scratch;
  const path& dir = scratch.path();
  Model model{};
  model.v = 3;
  model.K = 2;
  Cts counts{scythe::Matrix<double>(3, 0, true, 0.0), {}, {}, TopicWordTable(2, 3), {0, 0}, {}, {}};
  save_model(&model, &counts, 0, dir.c_str());
  EXPECT_EQ(read_file(dir / "model_n.txt"), "\n\n\n");
  for (const char* name : {"model_eta.txt", "model_lambda.txt", "model_y.txt", "model_Cy.txt"}) {
    EXPECT_TRUE(fs::exists(dir / name)) << name;
    EXPECT_EQ(read_file(dir / name), "") << name;
  }
}

// A write that fails stops with status 1 and a message naming the file; the
// file of the same name from an earlier run stays as it was. The tables have
// 300 documents, so that "model_n.txt" (1803 bytes) is the largest file.
enum class Block {
  directory,      // a directory where the temporary file goes
  full_device,    // the temporary is a link to a device that is always full
  null_device,    // the temporary is a link to a device that keeps nothing
  size_limit_1k,  // files cannot grow beyond 1024 bytes, as on a disk that fills up
};

struct FailureCase {
  const char* name;
  const char* file;  // the result file whose temporary is blocked
  Block block;
  const char* message;  // regular expression matched against standard error
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class ModelFilesFailure : public ::testing::TestWithParam<FailureCase> {};

void limit_file_size(rlim_t bytes) {
  std::signal(SIGXFSZ, SIG_IGN);  // a write beyond the limit then fails with EFBIG
  const rlimit limit{bytes, bytes};
  setrlimit(RLIMIT_FSIZE, &limit);
}

TEST_P(ModelFilesFailure, StopsAndKeepsTheEarlierFile) {
  const FailureCase& c = GetParam();
  if (c.block == Block::full_device && access("/dev/full", W_OK) != 0)
    GTEST_SKIP() << "no writable /dev/full";
  const TempDir scratch;
  const path& dir = scratch.path();
  const path target = dir / c.file;
  const path temp = target.string() + ".tmp";
  write_file(target, "from an earlier run\n");
  if (c.block == Block::directory) fs::create_directory(temp);
  if (c.block == Block::full_device) fs::create_symlink("/dev/full", temp);

  SmallState state(300);
  EXPECT_EXIT(
      {
        if (c.block == Block::size_limit_1k) limit_file_size(1024);
        save_model(&state.model, &state.counts, 300, dir.c_str());
      },
      ::testing::ExitedWithCode(1), std::string("^error: ") + dir.string() + "/" + c.file + ": " + c.message);
  EXPECT_EQ(read_file(target), "from an earlier run\n");
  if (c.block != Block::directory) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp))) << "temporary left behind";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ModelFilesFailure,
    ::testing::Values(
        FailureCase{"MatrixFileCannotBeOpened", "model_n.txt", Block::directory,
                    "cannot write file: Could not open file .*model_n\\.txt\\.tmp\n"},
        FailureCase{"MatrixWriteHitsAFullDevice", "model_n.txt", Block::full_device,
                    "cannot write file: only 0 of 1803 bytes were written \\(is the disk full\\?\\)\n"},
        FailureCase{"MatrixWriteCutShort", "model_n.txt", Block::size_limit_1k,
                    "cannot write file: only 1024 of 1803 bytes were written \\(is the disk full\\?\\)\n"},
        FailureCase{"SummaryWriteHitsAFullDevice", "model_other.txt", Block::full_device,
                    "cannot write file: No space left on device\n"},
        FailureCase{"ClassCountsWriteHitsAFullDevice", "model_Cy.txt", Block::full_device,
                    "cannot write file: No space left on device\n"}),
    [](const ::testing::TestParamInfo<FailureCase>& param) { return std::string(param.param.name); });

// The count matrix writer gives the bytes of the matrix library's own save.
struct MatrixCase {
  const char* name;
  unsigned rows;
  unsigned cols;
  std::function<double(unsigned i, unsigned j)> value;
};

void PrintTo(const MatrixCase& c, std::ostream* os) { *os << c.name; }

scythe::Matrix<double> filled(const MatrixCase& c) {
  scythe::Matrix<double> m(c.rows, c.cols, true, 0.0);
  for (unsigned i = 0; i < c.rows; ++i)
    for (unsigned j = 0; j < c.cols; ++j) m(i, j) = c.value(i, j);
  return m;
}

// The values of `list` row after row, starting again at its end.
std::function<double(unsigned, unsigned)> cycling(std::vector<double> list, unsigned cols) {
  return [list, cols](unsigned i, unsigned j) {
    return list[(static_cast<size_t>(i) * cols + j) % list.size()];
  };
}

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Small counts mostly, now and then a value from every other class, so that
// the text spans several of the writer's blocks of rows and of output. The
// value of a cell is a fixed hash of its place.
double mixed_value(unsigned i, unsigned j) {
  uint64_t h = (static_cast<uint64_t>(i) << 32 | j) + 0x9e3779b97f4a7c15u;
  h = (h ^ (h >> 30)) * 0xbf58476d1ce4e5b9u;
  h = (h ^ (h >> 27)) * 0x94d049bb133111ebu;
  h ^= h >> 31;
  const double u = static_cast<double>(h >> 11) * 0x1p-53;
  switch (h & 15) {
    case 0: return u;
    case 1: return -1e7 * u;
    case 2: return std::ldexp(u, static_cast<int>((h >> 4) % 2000) - 1000);
    case 3: return static_cast<double>((h >> 4) % 3000000);
    default: return static_cast<double>((h >> 4) % 12);
  }
}

class CountMatrixBytes : public ::testing::TestWithParam<MatrixCase> {};

// At every thread count: blocks of rows formatted on several threads are
// written in order.
TEST_P(CountMatrixBytes, MatchTheLibrarySave) {
  const TempDir scratch;
  const scythe::Matrix<double> m = filled(GetParam());
  const path library = scratch.path() / "library.txt";
  m.save(library.string(), 'o');
  const std::string expected = read_file(library);
  for (const int threads : {1, 2, 3, 7}) {
    const path written = scratch.path() / ("written_" + std::to_string(threads) + ".txt");
    save_count_matrix(m, written.string(), threads);
    EXPECT_EQ(read_file(written), expected) << threads << " threads";
    EXPECT_FALSE(fs::exists(written.string() + ".tmp"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CountMatrixBytes,
    ::testing::Values(MatrixCase{"MillionAndAbove", 2, 6,
                                 cycling({1e6, 999999, 1234567, 1e7, 2147483648.0, 4e9, -1e6, -999999,
                                          -1234567, 1e15, 999999.5, 999999.6},
                                         6)},
                      MatrixCase{"NegativeAndSignedZero", 3, 4,
                                 cycling({-1, -17, -0.0, 0.0, -0.5, -123456, -2.5e-7, 5}, 4)},
                      MatrixCase{"Fractional", 2, 7,
                                 cycling({0.5, 0.1, 1.0 / 3, 2.5e-5, 123456.7, 999999.4, 1e-4, 99999.95,
                                          0.00012345678, 7.25, -3.75, 1e5 + 0.5, 64.0625, 0.999999},
                                         7)},
                      MatrixCase{"LargeAndTinyMagnitudes", 2, 5,
                                 cycling({1e300, -std::numeric_limits<double>::max(), 1e-300,
                                          std::numeric_limits<double>::min(),
                                          std::numeric_limits<double>::denorm_min(), -4.9e-324, 1e-5, 1e21,
                                          1e100, 12345678901234.0},
                                         5)},
                      MatrixCase{"NotFinite", 1, 4, cycling({kInf, -kInf, kNaN, -kNaN}, 4)},
                      MatrixCase{"NoColumns", 4, 0, cycling({0}, 1)},
                      MatrixCase{"OneRow", 1, 9, cycling({3, 0, 1, 4, 1, 5, 9, 2, 6}, 9)},
                      // 37 rows: four whole blocks of rows and a part; over a megabyte of text.
                      MatrixCase{"ManyBlocks", 37, 8011, mixed_value},
                      // 21 blocks of rows, more than three threads hold at once.
                      MatrixCase{"MoreBlocksThanThreadsHold", 167, 301, mixed_value}),
    [](const ::testing::TestParamInfo<MatrixCase>& param) { return std::string(param.param.name); });

// A write that fails part-way through a text of several blocks of rows
// still reports the size of the whole text, and nothing is renamed into
// place; a link to a device that keeps nothing does not pass for a file.
struct CutCase {
  const char* name;
  Block block;
  long long kept;  // bytes the report says were written
  int threads;
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class CountMatrixCut : public ::testing::TestWithParam<CutCase> {};

TEST_P(CountMatrixCut, ReportsTheWholeSizeAndKeepsTheEarlierFile) {
  const CutCase& c = GetParam();
  if (c.block != Block::size_limit_1k &&
      access(c.block == Block::full_device ? "/dev/full" : "/dev/null", W_OK) != 0)
    GTEST_SKIP() << "no writable device";
  const TempDir scratch;
  // 100 rows: the writer formats them on three threads where it may (one
  // per 32 rows).
  const scythe::Matrix<double> m = filled({"", 100, 6007, mixed_value});
  const path library = scratch.path() / "library.txt";
  m.save(library.string(), 'o');
  const long long whole = static_cast<long long>(fs::file_size(library));
  ASSERT_GT(whole, 1 << 20);
  const path target = scratch.path() / "model_n.txt";
  const path temp = target.string() + ".tmp";
  write_file(target, "from an earlier run\n");
  if (c.block == Block::full_device) fs::create_symlink("/dev/full", temp);
  if (c.block == Block::null_device) fs::create_symlink("/dev/null", temp);

  EXPECT_EXIT(
      {
        if (c.block == Block::size_limit_1k) limit_file_size(1024);
        save_count_matrix(m, target.string(), c.threads);
      },
      ::testing::ExitedWithCode(1),
      "^error: " + target.string() + ": cannot write file: only " + std::to_string(c.kept) + " of " +
          std::to_string(whole) + " bytes were written \\(is the disk full\\?\\)\n$");
  EXPECT_EQ(read_file(target), "from an earlier run\n");
  EXPECT_FALSE(fs::exists(fs::symlink_status(temp))) << "temporary left behind";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CountMatrixCut,
    ::testing::Values(CutCase{"FileSizeLimit", Block::size_limit_1k, 1024, 1},
                      CutCase{"FullDevice", Block::full_device, 0, 1},
                      CutCase{"NullDevice", Block::null_device, 0, 1},
                      CutCase{"FileSizeLimitOnThreeThreads", Block::size_limit_1k, 1024, 3},
                      CutCase{"FullDeviceOnSevenThreads", Block::full_device, 0, 7}),
    [](const ::testing::TestParamInfo<CutCase>& param) { return std::string(param.param.name); });

}  // namespace
