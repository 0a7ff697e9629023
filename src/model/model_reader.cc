#include "model/model_reader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "files/fail.h"
#include "files/text_scan.h"
#include "model/assignment_file.h"

namespace {

TextScanner open_model_file(const std::string& path) {
  TextScanner scanner;
  if (!scanner.open(path)) fail(path, "cannot open file");
  return scanner;
}

// "%lf" writes fixed notation; anything strtod takes whole and finite is accepted.
bool next_real(TextScanner& scanner, double& value, std::string& problem) {
  std::string_view word;
  if (!scanner.next_word(word)) {
    problem = describe(TextScanner::Status::end, scanner);
    return false;
  }
  const std::string text(word);
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !std::isfinite(value)) {
    problem = "\"" + text + "\" is not a finite number";
    return false;
  }
  return true;
}

// One "model->NAME: VALUE" line of the summary file.
class SummaryReader {
 public:
  explicit SummaryReader(std::string path) : path_(std::move(path)), scanner_(open_model_file(path_)) {}

  int integer(const char* key) {
    expect_key(key);
    int value = 0;
    const TextScanner::Status status = scanner_.next_int(value);
    if (status != TextScanner::Status::ok) fail(path_, std::string(key) + " " + describe(status, scanner_));
    return value;
  }

  double real(const char* key) {
    expect_key(key);
    double value = 0.0;
    std::string problem;
    if (!next_real(scanner_, value, problem)) fail(path_, std::string(key) + " " + problem);
    return value;
  }

  void expect_end() {
    std::string_view extra;
    if (scanner_.next_word(extra))
      fail(path_, "unexpected text \"" + std::string(extra) + "\" after the last line");
  }

  const std::string& path() const { return path_; }

 private:
  void expect_key(const char* key) {
    std::string_view word;
    if (!scanner_.next_word(word)) fail(path_, std::string(key) + " missing: the file ends early");
    if (word != key)
      fail(path_, "expected \"" + std::string(key) + "\" but found \"" + std::string(word) + "\"");
  }

  std::string path_;
  TextScanner scanner_;
};

void require_at_least(const SummaryReader& reader, const char* key, int value, int least) {
  if (value < least)
    fail(reader.path(),
         std::string(key) + " " + std::to_string(value) + " is below " + std::to_string(least));
}

// Every weight of "model_eta.txt", read before the model is built: the file
// must hold exactly L * (K + 1) numbers, so it bounds the sizes the summary
// claims before anything of that size is allocated.
std::vector<double> read_class_weights(const std::string& path, int K, int L) {
  const long long per_class = static_cast<long long>(K) + 1;
  const long long expected = static_cast<long long>(L) * per_class;
  TextScanner scanner = open_model_file(path);
  std::vector<double> weights;
  for (long long at = 0; at < expected; ++at) {
    double weight = 0.0;
    std::string problem;
    if (!next_real(scanner, weight, problem))
      fail(path + ", class " + std::to_string(at / per_class) + ", weight " + std::to_string(at % per_class),
           problem);
    weights.push_back(weight);
  }
  std::string_view extra;
  if (scanner.next_word(extra))
    fail(path,
         "holds more than " + std::to_string(L) + " classes of " + std::to_string(per_class) + " weights");
  return weights;
}

}  // namespace

Model* read_model(const char* path) {
  const std::string dir = path;
  struct stat info;
  if (stat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    fail(dir, "no trained model here; train with the same output directory and run name first");

  // The ten lines in the order they are written.
  SummaryReader summary(dir + "/model_other.txt");
  const int v = summary.integer("model->v:");
  const int K = summary.integer("model->K:");
  const double alpha = summary.real("model->alpha:");
  const double gamma = summary.real("model->gamma:");
  const double c = summary.real("model->c:");
  const int C = summary.integer("model->C:");
  const int L = summary.integer("model->L:");
  const double ell = summary.real("model->ell:");
  const double nu = summary.real("model->nu:");
  const double omega = summary.real("model->omega:");
  summary.expect_end();
  // The limits a training run starts from.
  require_at_least(summary, "model->v:", v, 0);
  require_at_least(summary, "model->K:", K, 1);
  require_at_least(summary, "model->C:", C, 0);
  require_at_least(summary, "model->L:", L, 0);

  check_model_size(K, v, L, C, 0, summary.path());
  const std::vector<double> weights = read_class_weights(dir + "/model_eta.txt", K, L);
  Model* model = random_init(K, v, c, C, ell, static_cast<double>(L), nu, alpha, gamma);
  model->omega = omega;
  for (int l = 0; l < L; ++l)
    std::copy_n(weights.begin() + static_cast<long>(l) * (K + 1), K + 1, model->eta[l].begin());
  return model;
}

Cts* read_trained_counts(const Model* model, const Corpus* corpus, int train_docs, const std::string& run_dir,
                         const std::vector<char>* counted, int* shared_table) {
  Corpus share{0, train_docs, 0,
               std::vector<document>(corpus->docs.begin(), corpus->docs.begin() + train_docs)};
  for (const document& doc : share.docs) {
    share.total_words += doc.length;
    if (doc.length > share.max_length) share.max_length = doc.length;
  }

  const std::string z_file = run_dir + "/z.txt";
  struct stat z_info;
  if (stat(z_file.c_str(), &z_info) != 0 || !S_ISREG(z_info.st_mode))
    fail(z_file, "cannot open the topic assignment of the training run");
  // Owned here, so that a harness whose fail handler throws loses nothing
  // when a topic is rejected.
  std::vector<char> kept;
  if (counted != nullptr) kept.assign(counted->begin(), counted->begin() + train_docs);
  const std::unique_ptr<assignment> z(
      read_topic_assignmnet(&share, run_dir.c_str(), counted != nullptr ? &kept : nullptr, model->K));

  const Corpus no_documents{0, 0, 0, {}};
  Cts* trained = new_cts(model->K, model->v, &no_documents, true, shared_table);
  for (size_t d = 0; d < share.docs.size(); ++d) {
    const document& doc = share.docs[d];
    if (counted != nullptr && kept[d] == 0) continue;
    for (int i = 0; i < doc.length; ++i) {
      const int topic = z->z[d][static_cast<size_t>(i)];
      int& cell = trained->topic_word(topic, doc.words[static_cast<size_t>(i)]);
      if (shared_table != nullptr)
        __atomic_fetch_add(&cell, 1, __ATOMIC_RELAXED);  // integer sums, in any order
      else
        cell += 1;
      trained->topic_total[static_cast<size_t>(topic)] += 1;
    }
  }
  return trained;
}
