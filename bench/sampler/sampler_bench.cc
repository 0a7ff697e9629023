// Where the time of a training run goes, on the large corpus (L = 10): the
// sweeps, the log-likelihood and the initialisation per token, against the
// floor of the exact algorithm (its log, exp, normalisation and scan, which
// no rewrite that keeps the bits can avoid), the literal twin of the sweep
// and the sparse sampler. After the runs a table of ratios is printed, each
// from the fastest repetition of both benchmarks in this one process.
//
//   sampler_bench [--benchmark_repetitions=3] [--benchmark_filter=/50$]
#include <benchmark/benchmark.h>
#include <gsl/gsl_rng.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "numeric/rng.h"
#include "sampler/held_out_sweep.h"
#include "sampler/init_state.h"
#include "sampler/likelihood.h"
#include "sampler/plain_weights.h"
#include "sampler/scratch.h"
#include "sampler/sparse_sweep.h"
#include "sampler/train_sweep.h"
#include "support/best_repetitions.h"
#include "support/literal_sweeps.h"
#include "support/loaded_state.h"
#include "support/quiet_stdout.h"
#include "support/topic_pages.h"

namespace {

constexpr int kWarmSweeps = 20;  // sparse sweeps before any measurement
constexpr int kFloorPositions = 4096;

// Everything of one K: the training state after warm-up sweeps, a copy of
// it that the sparse sampler owns, held-out tables over the same documents,
// and the log arguments of real positions for the floor.
struct Bench {
  explicit Bench(int K) : state(debian_large(), K, 12345) {
    {
      SparseSampler warm(state.state());
      Worker worker(glob_r, vec, *state.corpus);
      for (int i = 0; i < kWarmSweeps; ++i) warm.sweep(worker);
    }
    sparse_counts = std::make_unique<Cts>(*state.counts);
    sparse_z = std::make_unique<assignment>(test_support::copy_of_topics(*state.z));
    sparse_state = std::make_unique<SamplerState>(state.model, state.corpus, sparse_counts.get(),
                                                  sparse_z.get(), SamplerState::Parts::borrowed);
    sparse = std::make_unique<SparseSampler>(*sparse_state);
    sparse_worker = std::make_unique<Worker>(glob_r, vec, *state.corpus);
    tokens = state.corpus->total_words;

    const Model& model = *state.model;
    const Cts& counts = *state.counts;
    const long stride = tokens / kFloorPositions;
    long index = 0;
    for (int d = 0; d < state.corpus->num_docs && static_cast<int>(positions) < kFloorPositions; ++d) {
      const document& doc = state.corpus->docs[d];
      for (int i = 0; i < doc.length; ++i, ++index) {
        if (index % stride != 0 || static_cast<int>(positions) == kFloorPositions) continue;
        const int w = doc.words[i];
        for (int j = 0; j < K; ++j) {
          log_args.push_back((model.alpha + counts.doc_topic(j, d)) *
                             (model.gamma + counts.topic_word(j, w)) /
                             (counts.topic_total[j] + model.v * model.gamma));
          doc_parts.push_back(model.alpha + counts.doc_topic(j, d));
          word_counts.push_back(counts.topic_word(j, w));
          denominators.push_back(counts.topic_total[j] + model.v * model.gamma);
        }
        ++positions;
      }
    }
  }

  ~Bench() {
    if (held == nullptr) return;
    free_assignment(held_z, state.corpus);
    free_cts(held, state.corpus, state.model->K);
  }

  void make_held_out() {
    if (held != nullptr) return;
    held = new_cts(state.model->K, state.model->v, state.corpus);
    held_z = new_assignment(state.corpus);
    with_stdout_silenced([&] { init_state_gibbs(state.model, held, held_z, state.corpus, 1, 0, 0); });
  }

  LoadedState state;
  std::unique_ptr<Cts> sparse_counts;
  std::unique_ptr<assignment> sparse_z;
  std::unique_ptr<SamplerState> sparse_state;
  std::unique_ptr<SparseSampler> sparse;
  std::unique_ptr<Worker> sparse_worker;
  Cts* held = nullptr;
  assignment* held_z = nullptr;
  long tokens = 0;
  size_t positions = 0;
  std::vector<double> log_args, doc_parts, denominators;
  std::vector<int> word_counts;
};

// One K at a time, so that the largest tables are not all held at once.
Bench& bench_for(int K) {
  static std::unique_ptr<Bench> current;
  if (!current || current->state.model->K != K) {
    current.reset();
    current = std::make_unique<Bench>(K);
  }
  return *current;
}

void per_token(benchmark::State& st, double tokens) {
  st.counters["tokens/s"] = benchmark::Counter(tokens, benchmark::Counter::kIsIterationInvariantRate);
  st.counters["s/token"] =
      benchmark::Counter(tokens, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void train_sweep(benchmark::State& st) {
  Bench& b = bench_for(static_cast<int>(st.range(0)));
  for (auto _ : st) trel_e_gibbs(b.state.model, b.state.counts, b.state.z, b.state.corpus);
  per_token(st, static_cast<double>(b.tokens));
}

void literal_sweep(benchmark::State& st) {
  Bench& b = bench_for(static_cast<int>(st.range(0)));
  for (auto _ : st) literal_train_sweep(b.state.model, b.state.counts, b.state.z, b.state.corpus);
  per_token(st, static_cast<double>(b.tokens));
}

void sparse_sweep(benchmark::State& st) {
  Bench& b = bench_for(static_cast<int>(st.range(0)));
  for (auto _ : st) b.sparse->sweep(*b.sparse_worker);
  per_token(st, static_cast<double>(b.tokens));
  st.counters["index/table"] = static_cast<double>(b.sparse->word_index_bytes()) /
                               (static_cast<double>(b.state.model->K) * b.state.model->v * sizeof(int));
}

// The training sweep's work that no bit-keeping rewrite can remove: K logs,
// the maximum, K exps and their sum, K divisions and the scan with one draw.
void floor_sweep(benchmark::State& st) {
  const int K = static_cast<int>(st.range(0));
  Bench& b = bench_for(K);
  double* w = vec.data();
  for (auto _ : st) {
    for (size_t p = 0; p < b.positions; ++p) {
      const double* a = b.log_args.data() + p * static_cast<size_t>(K);
      for (int j = 0; j < K; ++j) w[j] = std::log(a[j]);
      double m = w[0];
      for (int j = 1; j < K; ++j)
        if (w[j] > m) m = w[j];
      double s = 0.0;
      for (int j = 0; j < K; ++j) {
        w[j] = std::exp(w[j] - m);
        s += w[j];
      }
      for (int j = 0; j < K; ++j) w[j] /= s;
      benchmark::DoNotOptimize(next_discrete_normalised(w, K));
    }
  }
  per_token(st, static_cast<double>(b.positions));
}

void held_out_sweep(benchmark::State& st) {
  Bench& b = bench_for(static_cast<int>(st.range(0)));
  b.make_held_out();
  for (auto _ : st) held_out_gibbs(b.state.model, b.held, b.held_z, b.state.corpus, b.state.counts);
  per_token(st, static_cast<double>(b.tokens));
}

// The held-out sweep's floor: the sweep's own arithmetic (K divisions for the
// weights, their sum, K divisions by it and the scan with one draw) on the
// precomputed arguments of real positions, without the shuffle, the count
// updates or the reads of the topic-word table.
void held_out_floor(benchmark::State& st) {
  const int K = static_cast<int>(st.range(0));
  Bench& b = bench_for(K);
  const double gamma = b.state.model->gamma;
  double* w = vec.data();
  for (auto _ : st) {
    for (size_t p = 0; p < b.positions; ++p) {
      const size_t at = p * static_cast<size_t>(K);
      const double sum = plain_weights(b.doc_parts.data() + at, b.word_counts.data() + at, gamma,
                                       b.denominators.data() + at, K, w);
      benchmark::DoNotOptimize(normalise_and_draw(glob_r, w, K, sum));
    }
  }
  per_token(st, static_cast<double>(b.positions));
}

void likelihood(benchmark::State& st) {
  Bench& b = bench_for(static_cast<int>(st.range(0)));
  for (auto _ : st)
    benchmark::DoNotOptimize(kelvo_marg_lglihood1(b.state.corpus, b.state.counts, b.state.model, 1));
  per_token(st, static_cast<double>(b.tokens));
}

// A training run's initialisation, on tables and a model of its own.
void init_state(benchmark::State& st) {
  Bench& b = bench_for(static_cast<int>(st.range(0)));
  Model model = *b.state.model;
  Cts* counts = new_cts(model.K, model.v, b.state.corpus);
  assignment* z = new_assignment(b.state.corpus);
  for (auto _ : st)
    with_stdout_silenced([&] { init_state_gibbs(&model, counts, z, b.state.corpus, 0, 0, 1); });
  free_assignment(z, b.state.corpus);
  free_cts(counts, b.state.corpus, model.K);
  per_token(st, static_cast<double>(b.tokens));
}

// Registered K by K, so that each state is built once.
void register_all() {
  for (int K : {20, 50, 100, 200, 1000}) {
    const bool all = K != 1000;
    benchmark::RegisterBenchmark("train_sweep", train_sweep)->Arg(K)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("floor", floor_sweep)->Arg(K)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("sparse_sweep", sparse_sweep)->Arg(K)->Unit(benchmark::kMillisecond);
    if (!all) continue;
    benchmark::RegisterBenchmark("literal_sweep", literal_sweep)->Arg(K)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("held_out_sweep", held_out_sweep)->Arg(K)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("held_out_floor", held_out_floor)->Arg(K)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("likelihood", likelihood)->Arg(K)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("init_state", init_state)->Arg(K)->Unit(benchmark::kMillisecond);
  }
}

// After the table, the ratios of time per token of the fastest repetitions.
std::string ratio(const BestRepetitionsReporter& best, const std::string& top, const std::string& bottom,
                  const std::string& k) {
  const double* a = best.best(top + "/" + k);
  const double* b = best.best(bottom + "/" + k);
  if (a == nullptr || b == nullptr) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", *a / *b);
  return text;
}

std::string per_topic(const BestRepetitionsReporter& best, const std::string& name, const std::string& k,
                      int K) {
  const double* a = best.best(name + "/" + k);
  if (a == nullptr) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", *a * 1e9 / K);
  return text;
}

void print_ratios(const BestRepetitionsReporter& best) {
  std::printf("\nratios of time per token (fastest repetition of each)\n");
  std::printf("%6s %12s %14s %18s %16s %14s %14s %12s\n", "K", "sweep/floor", "literal/sweep",
              "held-out/floor", "likelihood/sweep", "init/sweep", "sparse speed-up", "floor ns/K");
  for (int K : {20, 50, 100, 200, 1000}) {
    const std::string k = std::to_string(K);
    std::printf("%6d %12s %14s %18s %16s %14s %14s %12s\n", K, ratio(best, "train_sweep", "floor", k).c_str(),
                ratio(best, "literal_sweep", "train_sweep", k).c_str(),
                ratio(best, "held_out_sweep", "held_out_floor", k).c_str(),
                ratio(best, "likelihood", "train_sweep", k).c_str(),
                ratio(best, "init_state", "train_sweep", k).c_str(),
                ratio(best, "train_sweep", "sparse_sweep", k).c_str(),
                per_topic(best, "floor", k, K).c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (!large_corpus_present()) {
    std::fprintf(stderr, "sampler_bench: the large corpus (%s) is missing\n",
                 debian_large().data_dir.c_str());
    return 1;
  }
  register_all();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  BestRepetitionsReporter reporter(
      [](const benchmark::BenchmarkReporter::Run& run) { return run.counters.at("s/token").value; }, true);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  print_ratios(reporter);
  benchmark::Shutdown();
  return 0;
}
