/*
 * Builds the JSON text of a report's summary from data already read and checked. summary_json adds
 * the settings, model numbers, topics and classes in turn, then the log and predictions if there
 * are any; ordered_json keeps keys as inserted, so the order of the statements is the order of the
 * output. Vectors are indexed by topic and class without checks here, relying on the sizes
 * enforced when the run was read.
 */
#include <nlohmann/json.hpp>

#include "report/report.h"

namespace {

using nlohmann::ordered_json;

ordered_json likelihood_points(const std::vector<LikelihoodPoint>& points) {
  // Made an array explicitly: a default ordered_json is null, and a log without such blocks should
  // give [] instead.
  ordered_json list = ordered_json::array();
  // A non-finite value is written as null.
  for (const LikelihoodPoint& point : points)
    list.push_back({{"iteration", point.iteration}, {"value", point.value}});
  return list;
}

}  // namespace

std::string summary_json(const ReportInputs& inputs) {
  const RunData& run = inputs.run;
  ordered_json summary;
  summary["run_directory"] = run.run_dir;
  ordered_json settings = ordered_json::object();
  // The values stay strings, even numeric ones. A repeated key keeps its first place but takes the
  // last value.
  for (const auto& [key, value] : run.settings) settings[key] = value;
  summary["settings"] = settings;
  summary["model"] = {{"vocabulary_size", run.v},
                      {"topics", run.K},
                      {"classes", run.L},
                      {"alpha", run.alpha},
                      {"gamma", run.gamma},
                      {"c", run.c},
                      {"C", run.C},
                      {"ell", run.ell},
                      {"nu", run.nu},
                      {"omega", run.omega}};
  double positions = 0.0;
  for (int d = 0; d < run.counts.documents; ++d) positions += run.counts.length(d);
  summary["training_documents"] = run.counts.documents;
  // The lengths are summed as doubles and converted so that the total prints as 1234 and not
  // 1234.0.
  summary["training_word_positions"] = static_cast<long long>(positions);

  ordered_json topics = ordered_json::array();
  for (int k = 0; k < run.K; ++k) {
    ordered_json words = ordered_json::array();
    // Only the words are copied, in the order listed; their counts are left out.
    for (const TopWord& word : run.top_words[static_cast<size_t>(k)].words) words.push_back(word.word);
    topics.push_back({{"topic", k},
                      {"word_positions", static_cast<long long>(run.counts.topic_total(k))},
                      {"share", run.top_words[static_cast<size_t>(k)].share},
                      {"top_words", words}});
  }
  summary["topics"] = topics;

  ordered_json classes = ordered_json::array();
  // The constant weight is the entry at index K, after the K topic weights.
  for (int l = 0; l < run.L; ++l)
    classes.push_back({{"class", l},
                       {"name", class_name(inputs, l)},
                       {"training_documents", run.class_documents[static_cast<size_t>(l)]},
                       {"constant_weight", run.eta[static_cast<size_t>(l)][static_cast<size_t>(run.K)]}});
  summary["classes"] = classes;

  // Without a log the key is absent, not null.
  if (inputs.log)
    summary["log"] = {{"iterations", inputs.log->iterations},
                      {"train_log_likelihood", likelihood_points(inputs.log->train)},
                      {"held_out_log_likelihood", likelihood_points(inputs.log->held_out)}};

  if (run.predictions) {
    ordered_json predictions = {{"documents", run.predictions->classes.size()}};
    // predict_eval.txt is optional, so there may be predictions with only a document count. The
    // confusion matrix is not copied into the summary.
    if (run.predictions->scores) {
      const PredictionScores& scores = *run.predictions->scores;
      ordered_json per_class = ordered_json::array();
      for (int l = 0; l < run.L; ++l) {
        const PredictionScores::ClassScore& score = scores.classes[static_cast<size_t>(l)];
        per_class.push_back({{"class", l},
                             {"name", class_name(inputs, l)},
                             {"precision", score.precision},
                             {"recall", score.recall},
                             {"f1", score.f1},
                             {"support", score.support}});
      }
      predictions["scored_documents"] = scores.scored_documents;
      predictions["accuracy"] = scores.accuracy;
      predictions["chance"] = scores.chance;
      predictions["commonest_class"] = {{"class", scores.commonest_class},
                                        {"name", class_name(inputs, scores.commonest_class)},
                                        {"share", scores.commonest_share}};
      predictions["macro_f1"] = scores.macro_f1;
      predictions["classes"] = per_class;
    }
    summary["predictions"] = predictions;
  }
  // Names from files need not be valid UTF-8; such bytes are replaced rather
  // than stopping the report.
  return summary.dump(2, ' ', false, ordered_json::error_handler_t::replace) + "\n";
}
