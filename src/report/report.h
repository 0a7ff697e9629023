#pragma once
// The report of one run: its tables, its summary and its page, built in
// memory from what was read, so that nothing is written before every input
// has been checked.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "report/run_data.h"

struct ReportInputs {
  RunData run;
  std::optional<TrainingLog> log;
  std::optional<std::vector<std::string>> class_names;  // --labels
  std::optional<std::vector<std::string>> vocabulary;   // --vocab
  std::string vocabulary_path;
};

// Class names where known, "class <l>" otherwise.
std::string class_name(const ReportInputs& inputs, int l);
// The first `count` words of topic k's top-words list, space-separated.
std::string topic_words(const ReportInputs& inputs, int k, size_t count);
// Each listed top word's id in the --vocab vocabulary, per topic; empty
// without one. A listed word the vocabulary lacks stops the report: the
// vocabulary is not the run's.
std::vector<std::vector<int>> top_word_ids(const ReportInputs& inputs);

using ReportFile = std::pair<std::string, std::string>;  // file name, contents

// topics.csv, doc_topics.csv, class_weights.csv and, with predictions,
// predictions.csv and (with their scores) confusion.csv.
std::vector<ReportFile> report_tables(const ReportInputs& inputs);
std::string summary_json(const ReportInputs& inputs);
// One self-contained page: inline SVG charts, each an <svg class="chart">.
std::string report_page(const ReportInputs& inputs);

// Every file of the report, in the order they are listed to the user.
std::vector<ReportFile> build_report(const ReportInputs& inputs);
