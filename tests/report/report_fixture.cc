/*
 * Trains kelvo on the example corpus, runs its prediction, and reads back the tables that
 * kelvo-report writes. The first call of trained_run does the slow work: it adapts the example
 * settings, trains, saves the log, copies the run directory and only then predicts into the
 * original. Later calls return the same paths, so a test that wants to spoil a run must take its
 * own copy with copy_run first. Failures in the set-up are thrown as exceptions that carry the
 * program's error output.
 */
#include "report/report_fixture.h"

#include <csv.h>
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "support/run_program.h"
#include "support/test_support.h"

namespace report_fixture {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::write_file;

const std::string kExample = std::string(KELVO_EXAMPLES) + "/debian-small";
const std::string kFixtures = std::string(KELVO_TEST_DATA) + "/report";

RunResult run(const std::string& binary, const std::string& arguments, const fs::path& directory) {
  const test_support::Outcome outcome =
      test_support::run_program(binary, test_support::words_of(arguments), {directory, {}});
  return RunResult{outcome.status, outcome.out, outcome.err};
}

RunResult run_report(const std::string& arguments, const fs::path& directory) {
  return run(KELVO_REPORT_BINARY, arguments, directory);
}

namespace {

// Replaces the first match only. A missing line throws, because training would otherwise go on
// with the unchanged example settings and the tests would fail far from the cause.
void replace(std::string& text, const std::string& line, const std::string& by) {
  const size_t at = text.find(line);
  if (at == std::string::npos) throw std::runtime_error("example settings lack " + line);
  text.replace(at, line.size(), by);
}

TrainedRun make_trained_run() {
  static test_support::TempDir dir;  // lives until the binary exits
  TrainedRun trained;
  trained.root = dir.path();
  fs::create_directory(dir.path() / "data");
  fs::copy_file(kExample + "/data/train.txt", dir.path() / "data" / "train.txt");
  std::string settings = read_file(kExample + "/settings.txt");
  replace(settings, "train percent: 1.000000", "train percent: 0.800000");
  replace(settings, "gibbs max iter: 50", "gibbs max iter: 9");
  replace(settings, "test files: (null)", "test files: train.txt");
  write_file(dir.path() / "settings.txt", settings);
  // Training and prediction share these options, so that the prediction finds the run which
  // training left in out/r_base.
  const std::string common = "-s " + (dir.path() / "settings.txt").string() + " -t " +
                             (dir.path() / "data").string() + " -o " + (dir.path() / "out").string() +
                             " -n base --seed 5";
  const RunResult training =
      run(KELVO_BINARY, "-e " + common + " -v " + kExample + "/vocab.txt --held-out", dir.path());
  if (training.status != 0) throw std::runtime_error("training failed: " + training.err);
  trained.log = dir.path() / "train.log";
  write_file(trained.log, training.out);
  // A copy from before the prediction run, which adds its files to the run directory.
  trained.predicted = dir.path() / "out" / "r_base";
  fs::create_directory(dir.path() / "plain");
  trained.plain = copy_run(trained.predicted, dir.path() / "plain");
  const RunResult prediction = run(KELVO_BINARY, "-p " + common, dir.path());
  if (prediction.status != 0) throw std::runtime_error("prediction failed: " + prediction.err);
  // copy_file refuses to overwrite, so this throws should the prediction run ever write a
  // predict_eval.txt itself.
  fs::copy_file(kFixtures + "/predict_eval.txt", trained.predicted / "predict_eval.txt");
  return trained;
}

}  // namespace

const TrainedRun& trained_run() {
  static const TrainedRun trained = make_trained_run();
  return trained;
}

// The copy keeps the directory's own name, so r_base stays r_base in error messages. `into` must
// exist already, since only the last path component is created.
fs::path copy_run(const fs::path& run_dir, const fs::path& into) {
  const fs::path copy = into / run_dir.filename();
  fs::copy(run_dir, copy, fs::copy_options::recursive);
  return copy;
}

std::vector<std::vector<std::string>> read_csv(const fs::path& path) {
  struct Records {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
  } records;
  csv_parser parser;
  // Strict mode makes a stray quote an error instead of data, and the strict finish does the same
  // for a quoted field still open at the end of the file.
  if (csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI | CSV_APPEND_NULL) != 0)
    throw std::runtime_error("csv_init");
  const std::string text = read_file(path);
  // libcsv takes plain function pointers, so the callbacks capture nothing and reach the records
  // through the void pointer.
  const auto field = [](void* data, size_t size, void* target) {
    static_cast<Records*>(target)->row.emplace_back(static_cast<const char*>(data), size);
  };
  const auto end_of_row = [](int, void* target) {
    Records* r = static_cast<Records*>(target);
    r->rows.push_back(std::move(r->row));
    r->row.clear();
  };
  const size_t parsed = csv_parse(&parser, text.data(), text.size(), field, end_of_row, &records);
  // csv_parse returns fewer bytes than it was given when it stops at an error. csv_fini then
  // delivers a last record that has no line break after it, so it needs the callbacks too.
  const bool complete = parsed == text.size() && csv_fini(&parser, field, end_of_row, &records) == 0;
  const std::string problem = csv_strerror(csv_error(&parser));
  csv_free(&parser);
  if (!complete) throw std::runtime_error(path.string() + ": not valid CSV: " + problem);
  return records.rows;
}

std::vector<std::vector<double>> number_rows(const fs::path& path) {
  std::vector<std::vector<double>> rows;
  for (const std::string& line : test_support::lines_of(read_file(path))) {
    std::vector<double> row;
    for (const std::string& word : test_support::words_of(line)) row.push_back(std::stod(word));
    rows.push_back(std::move(row));
  }
  return rows;
}

size_t count_of(const std::string& text, const std::string& part) {
  size_t count = 0;
  // The search resumes one character after each match, so overlapping matches count: "aa" is found
  // twice in "aaa".
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

}  // namespace report_fixture
