// Writing "model_n.txt" at K = 1000 on the large corpus (1001 rows by 34,096
// documents, the counts of a random initial assignment): the matrix library's
// save followed by the second rendering into a counting stream that checked
// the file's size, against save_count_matrix on 1 and 15 threads. The files
// are compared once before any timing; after the runs the ratios of the
// fastest repetitions are printed.
//
//   writer_bench [--benchmark_repetitions=3]
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <vector>

#include "model/model_files.h"
#include "support/best_repetitions.h"
#include "support/loaded_state.h"

namespace {

constexpr int kTopics = 1000;

// Counts the characters written through it and stores none.
class CountingBuffer : public std::streambuf {
 public:
  std::streamsize count() const { return count_; }

 protected:
  int_type overflow(int_type ch) override {
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    ++count_;
    return ch;
  }
  std::streamsize xsputn(const char*, std::streamsize n) override {
    count_ += n;
    return n;
  }

 private:
  std::streamsize count_ = 0;
};

// The writer this benchmark measures against: the library's save, then the
// whole matrix rendered again to learn the size the file should have.
bool library_save_and_count(const scythe::Matrix<double>& m, const std::string& path) {
  const std::string temp = path + ".tmp";
  m.save(temp, 'o');
  CountingBuffer buffer;
  std::ostream out(&buffer);
  for (unsigned int i = 0; i < m.rows(); ++i) {
    for (unsigned int j = 0; j < m.cols(); ++j) out << m(i, j) << " ";
    out << "\n";
  }
  struct stat written {};
  if (stat(temp.c_str(), &written) != 0 || written.st_size != buffer.count()) return false;
  return std::rename(temp.c_str(), path.c_str()) == 0;
}

struct Table {
  Table() : state(debian_large(), kTopics, 12345) {
    std::string pattern = (std::filesystem::temp_directory_path() / "kelvo-writer-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create " + pattern);
    dir = pattern;
  }
  ~Table() { std::filesystem::remove_all(dir); }
  const scythe::Matrix<double>& matrix() const { return state.counts->doc_topic; }
  std::string file(const char* name) const { return (dir / name).string(); }

  LoadedState state;
  std::filesystem::path dir;
};

Table& table() {
  static Table built;
  return built;
}

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void report_size(benchmark::State& st, const std::string& path) {
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) *
                       static_cast<int64_t>(std::filesystem::file_size(path)));
}

void BM_library_save(benchmark::State& st) {
  const std::string path = table().file("library.txt");
  for (auto _ : st) {
    if (!library_save_and_count(table().matrix(), path)) st.SkipWithError("the library's save fell short");
  }
  report_size(st, path);
}

// The argument: the threads that format the blocks of rows.
void BM_direct_writer(benchmark::State& st) {
  const std::string path = table().file("direct.txt");
  const int threads = static_cast<int>(st.range(0));
  for (auto _ : st) save_count_matrix(table().matrix(), path, threads);
  report_size(st, path);
}

constexpr int kThreads = 15;

BENCHMARK(BM_library_save)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_direct_writer)->Arg(1)->Arg(kThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

// After the table, the ratios of the fastest repetitions.
void print_ratios(const BestRepetitionsReporter& best) {
  const double* library = best.best("BM_library_save/");
  const double* serial = best.best("BM_direct_writer/1");
  const double* parallel = best.best("BM_direct_writer/" + std::to_string(kThreads));
  if (library == nullptr || serial == nullptr || parallel == nullptr) return;
  std::printf("\nfastest repetition of each:\n");
  std::printf("library save / direct writer on 1 thread: %.1f\n", *library / *serial);
  std::printf("direct writer on 1 thread / on %d threads: %.1f\n", kThreads, *serial / *parallel);
}

}  // namespace

int main(int argc, char** argv) {
  if (!large_corpus_present()) {
    std::fprintf(stderr, "writer_bench: the large corpus (%s) is missing\n", debian_large().data_dir.c_str());
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // The same bytes, or the timing means nothing.
  const std::string library = table().file("library.txt");
  const std::string direct = table().file("direct.txt");
  if (!library_save_and_count(table().matrix(), library)) {
    std::fprintf(stderr, "writer_bench: the library's save fell short\n");
    return 1;
  }
  const std::string expected = contents(library);
  for (const int threads : {1, kThreads}) {
    save_count_matrix(table().matrix(), direct, threads);
    if (contents(direct) != expected) {
      std::fprintf(stderr, "writer_bench: the direct writer's file on %d threads differs\n", threads);
      return 1;
    }
  }
  std::printf("%u x %u table, %ju bytes\n", table().matrix().rows(), table().matrix().cols(),
              static_cast<uintmax_t>(std::filesystem::file_size(direct)));
  BestRepetitionsReporter reporter(
      [](const benchmark::BenchmarkReporter::Run& run) { return run.GetAdjustedRealTime(); }, true);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  print_ratios(reporter);
  benchmark::Shutdown();
  return 0;
}
