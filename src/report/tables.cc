/*
 * Turns a finished run into the named texts that make up its report. report_tables builds the CSV
 * tables from the run's counts, top words and weights, taking text cells from class_name and
 * topic_words and the optional id column from top_word_ids. The prediction and confusion tables
 * appear only when the run holds that data. build_report then appends the JSON summary and the
 * HTML page, made from the same inputs.
 */
#include <unordered_map>

#include "files/fail.h"
#include "report/csv.h"
#include "report/report.h"

// The index is unchecked, so a given list must name every class that occurs. Without a list, class
// 2 becomes "class 2".
std::string class_name(const ReportInputs& inputs, int l) {
  if (inputs.class_names) return (*inputs.class_names)[static_cast<size_t>(l)];
  return "class " + std::to_string(l);
}

// A count above the list's size yields the whole list; words are separated by one space, with none
// at either end.
std::string topic_words(const ReportInputs& inputs, int k, size_t count) {
  std::string text;
  const std::vector<TopWord>& words = inputs.run.top_words[static_cast<size_t>(k)].words;
  for (size_t i = 0; i < words.size() && i < count; ++i) text += (i > 0 ? " " : "") + words[i].word;
  return text;
}

// The result mirrors run.top_words, so ids[k][r] belongs to word r of topic k. Ids are zero-based
// vocabulary positions. An empty result tells report_tables to leave the id column out.
std::vector<std::vector<int>> top_word_ids(const ReportInputs& inputs) {
  if (!inputs.vocabulary) return {};
  std::unordered_map<std::string, int> ids;
  for (size_t i = 0; i < inputs.vocabulary->size(); ++i)
    ids.emplace((*inputs.vocabulary)[i], static_cast<int>(i));  // a repeated word keeps its first id
  std::vector<std::vector<int>> topics;
  for (size_t k = 0; k < inputs.run.top_words.size(); ++k) {
    std::vector<int> topic;
    for (const TopWord& word : inputs.run.top_words[k].words) {
      const auto found = ids.find(word.word);
      if (found == ids.end())
        fail(inputs.vocabulary_path, "lacks \"" + word.word + "\", a top word of topic " + std::to_string(k) +
                                         ": not the vocabulary of this run");
      topic.push_back(found->second);
    }
    topics.push_back(std::move(topic));
  }
  return topics;
}

namespace {

// p(word | topic) for a listed word, from its count and the topic's total.
double word_probability(const RunData& run, int k, long long count) {
  // Adding gamma to the count and v times gamma to the total keeps the probabilities over v words
  // summing to 1. With count 3, total 10, gamma 0.5 and v 20 this gives 3.5 / 20 = 0.175.
  return (static_cast<double>(count) + run.gamma) / (run.counts.topic_total(k) + run.v * run.gamma);
}

std::vector<std::string> topic_columns(int K) {
  std::vector<std::string> columns;
  for (int k = 0; k < K; ++k) columns.push_back("topic_" + std::to_string(k));
  return columns;
}

// A document's share of each topic; missing values for an empty document.
void proportions(const DocTopicCounts& counts, int d, std::vector<std::string>& row) {
  // An empty document still gets one cell per topic, so its row stays as wide as the header;
  // otherwise 3 of 4 positions give 0.75.
  const double length = counts.length(d);
  for (int k = 0; k < counts.topics; ++k)
    row.push_back(length > 0 ? format_real(counts.count(k, d) / length) : std::string());
}

}  // namespace

std::vector<ReportFile> report_tables(const ReportInputs& inputs) {
  const RunData& run = inputs.run;
  std::vector<ReportFile> files;
  // Looked up before any table is built, so a vocabulary that doesn't fit the run is reported
  // first.
  const std::vector<std::vector<int>> ids = top_word_ids(inputs);

  std::vector<std::string> header = {"topic", "rank", "word", "probability"};
  if (!ids.empty()) header.push_back("word_id");
  CsvTable topics(header);
  for (int k = 0; k < run.K; ++k) {
    const std::vector<TopWord>& words = run.top_words[static_cast<size_t>(k)].words;
    for (size_t r = 0; r < words.size(); ++r) {
      // Topics are numbered from 0 but ranks from 1, so the first word of the first topic is topic
      // 0, rank 1.
      std::vector<std::string> row = {std::to_string(k), std::to_string(r + 1), words[r].word,
                                      format_real(word_probability(run, k, words[r].count))};
      if (!ids.empty()) row.push_back(std::to_string(ids[static_cast<size_t>(k)][r]));
      topics.row(row);
    }
  }
  files.emplace_back("topics.csv", topics.text());

  header = {"document", "label"};
  for (const std::string& column : topic_columns(run.K)) header.push_back(column);
  CsvTable documents(header);
  for (int d = 0; d < run.counts.documents; ++d) {
    std::vector<std::string> row = {std::to_string(d),
                                    class_name(inputs, run.sampled_classes[static_cast<size_t>(d)])};
    proportions(run.counts, d, row);
    documents.row(row);
  }
  files.emplace_back("doc_topics.csv", documents.text());

  // One row per class and topic pair, grouped by class: 3 classes and 10 topics give 30 rows. The
  // topic's words repeat for each class so that a row can be read alone.
  CsvTable weights({"class", "topic", "weight", "top_words"});
  for (int l = 0; l < run.L; ++l)
    for (int k = 0; k < run.K; ++k)
      weights.row({class_name(inputs, l), std::to_string(k),
                   format_real(run.eta[static_cast<size_t>(l)][static_cast<size_t>(k)]),
                   topic_words(inputs, k, run.top_words[static_cast<size_t>(k)].words.size())});
  files.emplace_back("class_weights.csv", weights.text());

  if (run.predictions) {
    const Predictions& predictions = *run.predictions;
    header = {"document", "predicted"};
    // The same test guards the proportions in each row below; changing only one of them would
    // leave rows and header with different widths.
    if (predictions.counts)
      for (const std::string& column : topic_columns(run.K)) header.push_back(column);
    CsvTable predicted(header);
    for (size_t d = 0; d < predictions.classes.size(); ++d) {
      std::vector<std::string> row = {std::to_string(d), class_name(inputs, predictions.classes[d])};
      if (predictions.counts) proportions(*predictions.counts, static_cast<int>(d), row);
      predicted.row(row);
    }
    files.emplace_back("predictions.csv", predicted.text());

    if (predictions.scores) {
      // The corner cell is followed by one column per class, so each confusion row needs L counts
      // to match the header.
      header = {"label"};
      for (int l = 0; l < run.L; ++l) header.push_back(class_name(inputs, l));
      CsvTable confusion(header);
      for (int l = 0; l < run.L; ++l) {
        std::vector<std::string> row = {class_name(inputs, l)};
        for (long long count : predictions.scores->confusion[static_cast<size_t>(l)])
          row.push_back(std::to_string(count));
        confusion.row(row);
      }
      files.emplace_back("confusion.csv", confusion.text());
    }
  }
  return files;
}

std::vector<ReportFile> build_report(const ReportInputs& inputs) {
  std::vector<ReportFile> files = report_tables(inputs);
  files.emplace_back("summary.json", summary_json(inputs));
  files.emplace_back("report.html", report_page(inputs));
  return files;
}
