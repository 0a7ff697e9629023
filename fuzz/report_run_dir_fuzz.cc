// kelvo-report on a run directory made from the input: its parts, separated
// by NUL bytes, are "README", the files of "KELVO_final" (model_other.txt,
// model_eta.txt, model_n.txt, model_y.txt, model_Cy.txt), the top-words
// report (named after the README's "top words" value), "predict_y.txt",
// "predict_n.txt", "predict_eval.txt", and the --labels and --vocab files. An
// empty prediction part leaves that file out, an empty labels or vocabulary
// part the option. A directory the readers accept is made into every file of
// the report, as kelvo-report does before it writes any.
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <optional>

#include "fuzz_support.h"
#include "report/report.h"
#include "report/run_data.h"

namespace {

enum Part {
  kSettings,
  kSummary,
  kWeights,
  kCounts,
  kClasses,
  kClassSizes,
  kTopWords,
  kPredictedClasses,
  kPredictedCounts,
  kScores,
  kLabels,
  kVocabulary,
  kParts
};

const std::string& run_dir() {
  static const std::string dir = [] {
    const std::string made = fuzz::work_dir() + "/run";
    if (mkdir(made.c_str(), 0700) != 0 || mkdir((made + "/KELVO_final").c_str(), 0700) != 0) std::abort();
    return made;
  }();
  return dir;
}

// The top-words file the settings copy names: "top words: N" gives
// "top_N_words_final.txt" (N = 0 when the line is missing or unreadable).
std::string top_words_name(std::string_view settings) {
  static const std::string_view key = "top words: ";
  int listed = 0;
  const size_t at = settings.find(key);
  if (at != std::string_view::npos) {
    std::string_view value = settings.substr(at + key.size());
    if (!value.empty() && value[0] == '+') value.remove_prefix(1);
    std::from_chars(value.data(), value.data() + value.size(), listed);
  }
  return "top_" + std::to_string(listed) + "_words_final.txt";
}

// Writes `bytes` to run/<name>, or removes the file when `optional` and empty.
void place(const std::string& name, std::string_view bytes, bool optional) {
  if (optional && bytes.empty())
    unlink((run_dir() + "/" + name).c_str());
  else
    fuzz::write_file("run/" + name, bytes);
}

std::optional<std::string> option_file(const std::string& name, std::string_view bytes) {
  if (bytes.empty()) return std::nullopt;
  return fuzz::write_file(name, bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string_view> parts = fuzz::split_input(data, size, kParts);
  const std::string& dir = run_dir();
  static std::string top_words_file;
  if (!top_words_file.empty()) unlink((dir + "/" + top_words_file).c_str());
  top_words_file = top_words_name(parts[kSettings]);
  place("README", parts[kSettings], false);
  place("KELVO_final/model_other.txt", parts[kSummary], false);
  place("KELVO_final/model_eta.txt", parts[kWeights], false);
  place("KELVO_final/model_n.txt", parts[kCounts], false);
  place("KELVO_final/model_y.txt", parts[kClasses], false);
  place("KELVO_final/model_Cy.txt", parts[kClassSizes], false);
  place(top_words_file, parts[kTopWords], false);
  place("predict_y.txt", parts[kPredictedClasses], true);
  place("predict_n.txt", parts[kPredictedCounts], true);
  place("predict_eval.txt", parts[kScores], true);
  const std::optional<std::string> labels = option_file("labels.txt", parts[kLabels]);
  const std::optional<std::string> vocabulary = option_file("vocab.txt", parts[kVocabulary]);
  fuzz::accepted([&] {
    ReportInputs inputs;
    inputs.run = read_run_directory(dir);
    if (labels) inputs.class_names = read_class_names(*labels, inputs.run.L);
    if (vocabulary) {
      inputs.vocabulary = read_vocabulary_words(*vocabulary, inputs.run.v);
      inputs.vocabulary_path = *vocabulary;
    }
    build_report(inputs);
  });
  return 0;
}
