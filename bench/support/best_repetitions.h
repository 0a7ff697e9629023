#pragma once
// The console table of a benchmark run, and for every benchmark name
// ("function/args") the best of its repetitions by a measure of the run, for
// the ratios and tables a benchmark prints after it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

class BestRepetitionsReporter : public benchmark::ConsoleReporter {
 public:
  using Measure = std::function<double(const Run&)>;
  // Colours only on a terminal, so that a saved log stays plain text.
  BestRepetitionsReporter(Measure measure, bool smaller_is_better)
      : ConsoleReporter(isatty(1) ? OO_Defaults : OO_Tabular),
        measure_(std::move(measure)),
        smaller_is_better_(smaller_is_better) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const double value = measure_(run);
      const std::string name = run.run_name.function_name + "/" + run.run_name.args;
      const auto found = best_.find(name);
      if (found == best_.end() || (smaller_is_better_ ? value < found->second : value > found->second))
        best_[name] = value;
    }
  }

  // The best value of `name`, or nullptr when it did not run.
  const double* best(const std::string& name) const {
    const auto found = best_.find(name);
    return found == best_.end() ? nullptr : &found->second;
  }

 private:
  Measure measure_;
  bool smaller_is_better_;
  std::map<std::string, double> best_;
};
