#pragma once
// A real training run of the example corpus, made once per test binary, and
// the helpers that run kelvo-report on it and read its tables back.
#include <filesystem>
#include <string>
#include <vector>

namespace report_fixture {

struct RunResult {
  int status;
  std::string out;
  std::string err;
};

// Runs the program at `binary` in `directory` with the white-space separated
// words of `arguments`.
RunResult run(const std::string& binary, const std::string& arguments,
              const std::filesystem::path& directory);
RunResult run_report(const std::string& arguments, const std::filesystem::path& directory);

// The trained run: 80% of debian-small for 9 iterations with the whole corpus
// held out, its standard output saved as the log.
struct TrainedRun {
  std::filesystem::path root;
  std::filesystem::path plain;      // the run directory right after training
  std::filesystem::path predicted;  // a copy after `kelvo -p`, with the predict_eval.txt fixture
  std::filesystem::path log;
};
const TrainedRun& trained_run();
// A fresh copy of a run directory inside `into`.
std::filesystem::path copy_run(const std::filesystem::path& run_dir, const std::filesystem::path& into);

extern const std::string kExample;   // examples/debian-small
extern const std::string kFixtures;  // tests/data/report

// Every record of a CSV file, parsed by libcsv (a reader independent of the writer).
std::vector<std::vector<std::string>> read_csv(const std::filesystem::path& path);

// Whitespace-separated numbers of each line of a text file.
std::vector<std::vector<double>> number_rows(const std::filesystem::path& path);

size_t count_of(const std::string& text, const std::string& part);

}  // namespace report_fixture
