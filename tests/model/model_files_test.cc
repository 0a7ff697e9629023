// The six model files: their exact bytes, the empty cases, and failed writes
// that stop the run and leave the files of an earlier run whole.
#include "model/model_files.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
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

}  // namespace
