#pragma once
// What kelvo-report reads: the files of one training run directory, the
// prediction files a later `kelvo -p` left in it, and the optional name
// lists and saved log given beside it.
#include <optional>
#include <string>
#include <utility>
#include <vector>

// "model_n.txt" and "predict_n.txt": rows 0..K-1 hold each document's topic
// counts, row K the document's length.
struct DocTopicCounts {
  int topics = 0;
  int documents = 0;
  std::vector<std::vector<double>> rows;  // K+1 rows of `documents` numbers

  double count(int topic, int doc) const { return rows[topic][doc]; }
  double length(int doc) const { return rows[topics][doc]; }
  // n_k: the word positions under topic k over all documents.
  double topic_total(int topic) const;
};

struct TopWord {
  std::string word;
  long long count;
};

// One topic of the top-words report.
struct TopicWords {
  double share;  // the topic's share of all word positions, as printed
  std::vector<TopWord> words;
};

// "predict_eval.txt": the scores of a prediction run against the labels.
struct PredictionScores {
  long long scored_documents = 0;
  double accuracy = 0.0;
  double chance = 0.0;
  int commonest_class = 0;
  double commonest_share = 0.0;
  double macro_f1 = 0.0;
  struct ClassScore {
    double precision, recall, f1;
    long long support;
  };
  std::vector<ClassScore> classes;                // L entries
  std::vector<std::vector<long long>> confusion;  // [label][predicted], L x L
};

struct Predictions {
  std::vector<int> classes;                // "predict_y.txt": the predicted class of each document
  std::optional<DocTopicCounts> counts;    // "predict_n.txt"
  std::optional<PredictionScores> scores;  // "predict_eval.txt"
};

struct RunData {
  std::string run_dir;
  // The settings copy "README" as "key: value" pairs in file order.
  std::vector<std::pair<std::string, std::string>> settings;
  int top_words_setting = 0;
  // "KELVO_final/model_other.txt"
  int v = 0, K = 0, L = 0, C = 0;
  double alpha = 0.0, gamma = 0.0, c = 0.0, ell = 0.0, nu = 0.0, omega = 0.0;
  // "KELVO_final/model_eta.txt": eta[l][k] the weight of class l for topic k,
  // eta[l][K] the constant feature's weight.
  std::vector<std::vector<double>> eta;
  DocTopicCounts counts;              // "KELVO_final/model_n.txt"
  std::vector<int> sampled_classes;   // "KELVO_final/model_y.txt"
  std::vector<int> class_documents;   // "KELVO_final/model_Cy.txt"
  std::vector<TopicWords> top_words;  // "top_<N>_words_final.txt", K topics
  std::optional<Predictions> predictions;
};

// Reads and checks every file the report uses; any missing or malformed file
// stops with one error line naming it and the place in it.
RunData read_run_directory(const std::string& run_dir);

// A saved standard output of a training run: each log-likelihood block with
// the iteration of the timing line before it.
struct LikelihoodPoint {
  int iteration;
  double value;
};
struct TrainingLog {
  int iterations = 0;  // timing lines seen
  std::vector<LikelihoodPoint> train;
  std::vector<LikelihoodPoint> held_out;
};
TrainingLog read_training_log(const std::string& path);

// One name per line, `expected` lines (blank lines at the end ignored). A file
// whose every line is "<its index> <name>", as the label lists of the example
// corpora are written, gives the names without the indices.
std::vector<std::string> read_class_names(const std::string& path, int expected);
// One word per line, word i on line i; `expected` is the model's vocabulary size.
std::vector<std::string> read_vocabulary_words(const std::string& path, int expected);
