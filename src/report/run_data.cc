/*
 * Reads the text files of a run into RunData, TrainingLog and name lists, stopping at the first
 * thing that does not fit. The helpers at the top form the common path: read_whole loads a file,
 * split_lines and words_of cut it up, int_in and finite_real turn a word into a checked number.
 * read_run_directory calls the file readers in an order that matters, because K, L, the top-words
 * setting and the document count give the sizes and ranges checked in later files. The code after
 * a fail call relies on it not returning. Words are string_views into the loaded text, which must
 * outlive them.
 */
#include "report/run_data.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "files/fail.h"

namespace {

// False both for a path that stat cannot reach and for a directory, pipe or device. Links are
// followed, so a link to a regular file passes.
bool is_regular_file(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string read_whole(const std::string& path) {
  // Tested before fopen because on Linux fopen opens a directory for reading without error, and
  // opening a pipe could block.
  if (!is_regular_file(path)) fail(path, "cannot open file");
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) fail(path, std::string("cannot open file: ") + std::strerror(errno));
  std::string text;
  char chunk[65536];
  for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) text.append(chunk, got);
  // fread returns 0 at the end of the file and on an error alike, so only ferror tells them apart.
  // It has to be asked before fclose ends the stream.
  const bool read_error = std::ferror(file) != 0;
  std::fclose(file);
  if (read_error) fail(path, "cannot read file");
  return text;
}

// The lines of a text; a final line without its newline counts, a "\r"
// before a newline is dropped.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    // Steps over the newline. For a last line without one this lands past the end and stops the
    // loop. "a\n\nb" gives "a", "" and "b"; an empty text gives no lines.
    start = end + 1;
  }
  return lines;
}

// Drops blank lines at the end, which editors and writers add.
void drop_trailing_blank(std::vector<std::string>& lines) {
  while (!lines.empty() && lines.back().find_first_not_of(" \t") == std::string::npos) lines.pop_back();
}

// Written out rather than using std::isspace, whose answer depends on the locale and which is
// undefined for negative char values, such as UTF-8 bytes where char is signed.
bool is_space(char ch) {
  return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\v' || ch == '\f';
}

// The views point into the characters of `line`, so the caller must keep that text alive and
// unchanged while using them. Runs of spaces give no empty words: " 12  7 " yields "12" and "7",
// and a blank line yields none.
std::vector<std::string_view> words_of(std::string_view line) {
  std::vector<std::string_view> words;
  size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && is_space(line[at])) ++at;
    const size_t start = at;
    while (at < line.size() && !is_space(line[at])) ++at;
    if (at > start) words.push_back(line.substr(start, at - start));
  }
  return words;
}

bool parse_int(std::string_view word, long long& value) {
  // std::from_chars refuses a leading '+', so one is taken off here. The size test leaves a lone
  // "+" in place, to be refused as no number.
  if (word.size() > 1 && word[0] == '+') word.remove_prefix(1);
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  // The whole word must be used up: "12x" parses as 12 but ends early and is refused. A number too
  // large for a long long comes back as an error.
  return error == std::errc() && end == word.data() + word.size();
}

bool parse_real(std::string_view word, double& value) {
  // strtod needs a terminated string, which a view into a longer text is not, hence the copy.
  const std::string text(word);
  char* end = nullptr;
  errno = 0;
  value = std::strtod(text.c_str(), &end);
  // An empty text needs its own test, since strtod stops at its start, which is also its end.
  // "nan", "inf" and an overflowing "1e999" pass here; callers that need a finite number go
  // through finite_real.
  return !text.empty() && end == text.c_str() + text.size();
}

std::string quoted(std::string_view word) { return "\"" + std::string(word) + "\""; }

// Both bounds are allowed values: 0..4 takes 4 and refuses 5. With L = 0 the class range 0..L-1 is
// empty and refuses every number.
int int_in(std::string_view word, long long low, long long high, const std::string& where) {
  long long value = 0;
  if (!parse_int(word, value)) fail(where, quoted(word) + " is not an integer");
  if (value < low || value > high)
    fail(where, std::to_string(value) + " is outside " + std::to_string(low) + ".." + std::to_string(high));
  return static_cast<int>(value);
}

// The isfinite test catches what parse_real lets through, such as "nan" or "1e999", so that the
// numbers read with this can be added and compared.
double finite_real(std::string_view word, const std::string& where) {
  double value = 0.0;
  if (!parse_real(word, value) || !std::isfinite(value))
    fail(where, quoted(word) + " is not a finite number");
  return value;
}

// Callers index the result without further checks, relying on the count tested here. The views
// belong to `line`, which must outlive them.
std::vector<std::string_view> exact_words(const std::string& line, size_t count, const std::string& where) {
  std::vector<std::string_view> words = words_of(line);
  if (words.size() != count)
    fail(where, "holds " + std::to_string(words.size()) + " numbers, expected " + std::to_string(count));
  return words;
}

// "README": one "key: value" line per setting.
void read_settings(const std::string& path, RunData& run) {
  const std::vector<std::string> lines = split_lines(read_whole(path));
  for (size_t i = 0; i < lines.size(); ++i) {
    // Splits at the first ": " only, so a value may contain one itself: "a: b: c" becomes key "a"
    // and value "b: c".
    const size_t colon = lines[i].find(": ");
    if (colon == std::string::npos) {
      if (lines[i].empty()) continue;
      fail(path + ", line " + std::to_string(i + 1), "expected \"key: value\"");
    }
    run.settings.emplace_back(lines[i].substr(0, colon), lines[i].substr(colon + 2));
  }
  // Looked up only after the loop above has stored every line, so returning early loses no
  // setting. If the key is repeated, the first one counts.
  for (const auto& [key, value] : run.settings)
    if (key == "top words") {
      // This number becomes part of the top-words file name and the limit on words per topic, so
      // it has to be read before read_top_words is called.
      run.top_words_setting = int_in(value, 0, 1 << 30, path + ", top words");
      return;
    }
  fail(path, "no \"top words\" line");
}

// "model_other.txt": ten "model->NAME: VALUE" lines in a fixed order.
void read_model_summary(const std::string& path, RunData& run) {
  const std::string text = read_whole(path);
  // The file is taken as one run of words, with name i at word 2i and its value at 2i + 1; where
  // the lines break does not matter. `text` is a named variable because the views point into it.
  const std::vector<std::string_view> words = words_of(text);
  static const char* const keys[] = {
      "model->v:", "model->K:", "model->alpha:", "model->gamma:", "model->c:",
      "model->C:", "model->L:", "model->ell:",   "model->nu:",    "model->omega:"};
  const size_t key_count = sizeof keys / sizeof keys[0];
  for (size_t i = 0; i < key_count; ++i) {
    // Testing for the value's position covers the name before it as well. The last pair, i = 9,
    // needs words 18 and 19.
    if (2 * i + 1 >= words.size()) fail(path, std::string(keys[i]) + " missing: the file ends early");
    if (words[2 * i] != keys[i])
      fail(path, "expected \"" + std::string(keys[i]) + "\" but found " + quoted(words[2 * i]));
  }
  if (words.size() > 2 * key_count)
    fail(path, "unexpected text " + quoted(words[2 * key_count]) + " after the last line");
  // `i` is a position in `keys`, so the calls below must keep to the order of that array. The
  // upper limit of 2^30 leaves room for K + 1 in an int.
  const auto whole = [&](size_t i, long long low) {
    return int_in(words[2 * i + 1], low, 1 << 30, path + ", " + keys[i]);
  };
  const auto real = [&](size_t i) { return finite_real(words[2 * i + 1], path + ", " + keys[i]); };
  run.v = whole(0, 0);
  // At least one topic is required, while the vocabulary size, C and L may be zero.
  run.K = whole(1, 1);
  run.alpha = real(2);
  run.gamma = real(3);
  run.c = real(4);
  run.C = whole(5, 0);
  run.L = whole(6, 0);
  run.ell = real(7);
  run.nu = real(8);
  run.omega = real(9);
}

// A run counts word positions of documents whose lengths are ints; a larger
// value is no count of a run, and the sums of larger ones need not fit a long long.
constexpr double max_count = 2147483647.0;

// "model_n.txt" and "predict_n.txt"; counts are printed as a stream prints
// doubles, so "1e+06" is a count too.
DocTopicCounts read_doc_topic_counts(const std::string& path, int K) {
  std::vector<std::string> lines = split_lines(read_whole(path));
  drop_trailing_blank(lines);
  // Trailing blank rows are already gone here, so a file without documents, whose rows would all
  // be blank, fails this test.
  if (lines.size() != static_cast<size_t>(K) + 1)
    fail(path, "holds " + std::to_string(lines.size()) + " rows, expected " + std::to_string(K + 1) +
                   " (K topics and the document lengths)");
  DocTopicCounts counts;
  counts.topics = K;
  for (size_t row = 0; row < lines.size(); ++row) {
    const std::vector<std::string_view> words = words_of(lines[row]);
    // Row 0 sets the number of documents and the other rows must match it. That makes the table
    // rectangular, so count() and length() can index it without checks.
    if (row == 0) counts.documents = static_cast<int>(words.size());
    const std::string where = path + ", row " + std::to_string(row);
    if (words.size() != static_cast<size_t>(counts.documents))
      fail(where, "holds " + std::to_string(words.size()) + " documents, row 0 holds " +
                      std::to_string(counts.documents));
    std::vector<double> values;
    values.reserve(words.size());
    for (size_t d = 0; d < words.size(); ++d) {
      const std::string at = where + ", document " + std::to_string(d);
      const double value = finite_real(words[d], at);
      // Compares with the rounded-down value, so "2.5" is refused while "1e+06" passes as 1000000.
      if (value < 0 || value != std::floor(value)) fail(at, quoted(words[d]) + " is not a count");
      if (value > max_count) fail(at, quoted(words[d]) + " is larger than a run's counts (2147483647)");
      values.push_back(value);
    }
    counts.rows.push_back(std::move(values));
  }
  // The length row must be the column sums, or the proportions are not shares.
  for (int d = 0; d < counts.documents; ++d) {
    double sum = 0.0;
    for (int k = 0; k < K; ++k) sum += counts.count(k, d);
    // An exact comparison works because doubles add whole numbers without rounding up to 2^53, and
    // with counts below 2^31 it takes more than four million topics to get there. With K = 2,
    // counts of 3 and 4 need a length of 7.
    if (sum != counts.length(d))
      fail(path + ", document " + std::to_string(d),
           "the topic counts add up to " + std::to_string(static_cast<long long>(sum)) +
               " but the length row says " + std::to_string(static_cast<long long>(counts.length(d))));
  }
  return counts;
}

// One "%d " per document (model_y.txt, predict_y.txt) or per class (model_Cy.txt).
std::vector<int> read_int_list(const std::string& path, size_t expected, long long low, long long high,
                               const char* item) {
  // Kept in a variable because `words` points into it. Line breaks count as plain spaces, so the
  // numbers may be spread over several lines.
  const std::string text = read_whole(path);
  const std::vector<std::string_view> words = words_of(text);
  if (words.size() != expected)
    fail(path, "holds " + std::to_string(words.size()) + " numbers, expected " + std::to_string(expected));
  std::vector<int> values;
  for (size_t i = 0; i < words.size(); ++i)
    values.push_back(int_in(words[i], low, high, path + ", " + item + " " + std::to_string(i)));
  return values;
}

// Gives L rows of K + 1 weights, the last being that of the constant feature: with K = 3 a line
// must hold four numbers. K and L have to come from the model summary first.
std::vector<std::vector<double>> read_class_weights(const std::string& path, int K, int L) {
  std::vector<std::string> lines = split_lines(read_whole(path));
  drop_trailing_blank(lines);
  if (lines.size() != static_cast<size_t>(L))
    fail(path, "holds " + std::to_string(lines.size()) + " classes, expected " + std::to_string(L));
  std::vector<std::vector<double>> eta;
  for (int l = 0; l < L; ++l) {
    const std::string where = path + ", class " + std::to_string(l);
    std::vector<double> weights;
    for (std::string_view word : exact_words(lines[l], static_cast<size_t>(K) + 1, where))
      weights.push_back(finite_real(word, where));
    eta.push_back(std::move(weights));
  }
  return eta;
}

// Two lines per topic: "------topic_<k> (<share>)------", then "word(count) "
// entries; a word may itself hold parentheses, so the count starts at the last '('.
std::vector<TopicWords> read_top_words(const std::string& path, int K, int listed) {
  // Blank lines at the end are kept here, unlike in the other tables: a topic with no listed words
  // has an empty second line, and dropping the last topic's would break the two-lines-per-topic
  // count.
  std::vector<std::string> lines = split_lines(read_whole(path));
  if (lines.size() != 2 * static_cast<size_t>(K))
    fail(path, "holds " + std::to_string(lines.size()) + " lines, expected two per topic for " +
                   std::to_string(K) + " topics");
  std::vector<TopicWords> topics;
  for (int k = 0; k < K; ++k) {
    const std::string& header = lines[2 * static_cast<size_t>(k)];
    const std::string where = path + ", line " + std::to_string(2 * k + 1);
    const std::string prefix = "------topic_" + std::to_string(k) + " (";
    const std::string suffix = ")------";
    // The expected prefix contains k, so topics must come in order from 0. What stands between
    // prefix and suffix is the share: "------topic_0 (0.25)------" gives 0.25, and an empty one is
    // refused by finite_real.
    if (header.compare(0, prefix.size(), prefix) != 0 || header.size() < prefix.size() + suffix.size() ||
        header.compare(header.size() - suffix.size(), suffix.size(), suffix) != 0)
      fail(where, "expected \"" + prefix + "<share>" + suffix + "\"");
    TopicWords topic;
    topic.share =
        finite_real(header.substr(prefix.size(), header.size() - prefix.size() - suffix.size()), where);
    const std::string entries_at = path + ", line " + std::to_string(2 * k + 2);
    for (std::string_view entry : words_of(lines[2 * static_cast<size_t>(k) + 1])) {
      // For "f(x)(12)" the last '(' is at 4, so the word is "f(x)" and the digits are the 8 - 4 -
      // 2 = 2 characters from position 5. A '(' at position 0 would leave an empty word and is
      // refused.
      const size_t open = entry.rfind('(');
      if (open == std::string_view::npos || open == 0 || entry.back() != ')')
        fail(entries_at, quoted(entry) + " is not \"word(count)\"");
      long long count = 0;
      const std::string_view digits = entry.substr(open + 1, entry.size() - open - 2);
      if (!parse_int(digits, count) || count < 0)
        fail(entries_at, quoted(entry) + ": the count is not a count");
      topic.words.push_back({std::string(entry.substr(0, open)), count});
    }
    // A topic may list fewer words than the run asked for, but not more.
    if (topic.words.size() > static_cast<size_t>(listed))
      fail(entries_at, "lists " + std::to_string(topic.words.size()) + " words, the run asked for " +
                           std::to_string(listed));
    topics.push_back(std::move(topic));
  }
  return topics;
}

// Expects the exact words of `line` in order, or stops naming the line.
void expect_text(const std::vector<std::string>& lines, size_t at, const std::string& text,
                 const std::string& path) {
  const std::string where = path + ", line " + std::to_string(at + 1);
  if (at >= lines.size()) fail(where, "missing: expected \"" + text + "\"");
  // Compared word by word, so the amount of space between words does not matter.
  if (words_of(lines[at]) != words_of(text)) fail(where, "expected \"" + text + "\"");
}

// The value after a fixed label such as "accuracy:" on one line.
std::vector<std::string_view> labelled(const std::vector<std::string>& lines, size_t at,
                                       const std::string& label, size_t values, const std::string& path) {
  const std::string where = path + ", line " + std::to_string(at + 1);
  if (at >= lines.size()) fail(where, "missing: expected \"" + label + "\"");
  const std::vector<std::string_view> words = words_of(lines[at]);
  const std::vector<std::string_view> label_words = words_of(label);
  // The size is tested first so that std::equal cannot run past the end of `words`.
  if (words.size() != label_words.size() + values ||
      !std::equal(label_words.begin(), label_words.end(), words.begin()))
    fail(where, "expected \"" + label + "\" and " + std::to_string(values) + " value(s)");
  // "commonest class: 3 0.25" with two values gives "3" and "0.25". The views point into `lines`,
  // not into this function's vectors, so callers may index the returned temporary and keep the
  // view.
  return std::vector<std::string_view>(words.begin() + static_cast<long>(label_words.size()), words.end());
}

// The layout is fixed by line: five labelled scores, a heading, L class rows, a title and L matrix
// rows. With L = 3 and lines counted from 0, the class rows are 6 to 8, the title is 9 and the
// matrix 10 to 12. The errors count lines from 1.
PredictionScores read_prediction_scores(const std::string& path, int L) {
  const std::vector<std::string> lines = split_lines(read_whole(path));
  const auto at_line = [&](size_t i) { return path + ", line " + std::to_string(i + 1); };
  PredictionScores scores;
  scores.scored_documents =
      int_in(labelled(lines, 0, "scored documents:", 1, path)[0], 0, 1LL << 40, at_line(0));
  scores.accuracy = finite_real(labelled(lines, 1, "accuracy:", 1, path)[0], at_line(1));
  scores.chance = finite_real(labelled(lines, 2, "chance:", 1, path)[0], at_line(2));
  const std::vector<std::string_view> commonest = labelled(lines, 3, "commonest class:", 2, path);
  scores.commonest_class = int_in(commonest[0], 0, L - 1, at_line(3));
  scores.commonest_share = finite_real(commonest[1], at_line(3));
  scores.macro_f1 = finite_real(labelled(lines, 4, "macro F1:", 1, path)[0], at_line(4));
  expect_text(lines, 5, "class precision recall F1 support", path);
  for (int l = 0; l < L; ++l) {
    const size_t at = 6 + static_cast<size_t>(l);
    if (at >= lines.size()) fail(at_line(at), "missing: the scores of class " + std::to_string(l));
    const std::vector<std::string_view> words = exact_words(lines[at], 5, at_line(at));
    // The row's own class number must equal its position, so that classes[l] holds the scores of
    // class l.
    if (int_in(words[0], 0, L - 1, at_line(at)) != l)
      fail(at_line(at), "expected the scores of class " + std::to_string(l));
    scores.classes.push_back({finite_real(words[1], at_line(at)), finite_real(words[2], at_line(at)),
                              finite_real(words[3], at_line(at)),
                              int_in(words[4], 0, 1LL << 40, at_line(at))});
  }
  const size_t matrix_at = 6 + static_cast<size_t>(L);
  expect_text(lines, matrix_at, "confusion matrix (rows: label, columns: predicted class)", path);
  for (int l = 0; l < L; ++l) {
    const size_t at = matrix_at + 1 + static_cast<size_t>(l);
    if (at >= lines.size()) fail(at_line(at), "missing: the confusion row of class " + std::to_string(l));
    std::vector<long long> row;
    for (std::string_view word : exact_words(lines[at], static_cast<size_t>(L), at_line(at)))
      row.push_back(int_in(word, 0, 1LL << 40, at_line(at)));
    scores.confusion.push_back(std::move(row));
  }
  for (size_t at = matrix_at + 1 + static_cast<size_t>(L); at < lines.size(); ++at)
    if (!words_of(lines[at]).empty()) fail(at_line(at), "unexpected text after the confusion matrix");
  return scores;
}

}  // namespace

// `topic` must lie in 0..topics-1. Row `topics` holds the document lengths, so passing that would
// add up all word positions instead.
double DocTopicCounts::topic_total(int topic) const {
  double total = 0.0;
  for (double count : rows[topic]) total += count;
  return total;
}

RunData read_run_directory(const std::string& run_dir) {
  const std::string model_dir = run_dir + "/KELVO_final";
  // Checked before anything is read, so that a wrong directory is reported as such and not as one
  // missing file.
  if (!is_regular_file(model_dir + "/model_other.txt"))
    fail(run_dir, "not a run directory (no KELVO_final/model_other.txt)");
  RunData run;
  run.run_dir = run_dir;
  // Comes first because K and L from this file size nearly everything below.
  read_model_summary(model_dir + "/model_other.txt", run);
  read_settings(run_dir + "/README", run);
  run.eta = read_class_weights(model_dir + "/model_eta.txt", run.K, run.L);
  run.counts = read_doc_topic_counts(model_dir + "/model_n.txt", run.K);
  // The number of columns in model_n.txt is taken as the number of training documents, and it
  // fixes the length of model_y.txt and the upper limit of the class sizes.
  const size_t D = static_cast<size_t>(run.counts.documents);
  run.sampled_classes = read_int_list(model_dir + "/model_y.txt", D, 0, run.L - 1, "document");
  run.class_documents = read_int_list(model_dir + "/model_Cy.txt", static_cast<size_t>(run.L), 0,
                                      static_cast<long long>(D), "class");
  // The file name depends on the setting from README: with 20 it is top_20_words_final.txt.
  run.top_words =
      read_top_words(run_dir + "/top_" + std::to_string(run.top_words_setting) + "_words_final.txt", run.K,
                     run.top_words_setting);

  const std::string predict_y = run_dir + "/predict_y.txt";
  const std::string predict_n = run_dir + "/predict_n.txt";
  const std::string predict_eval = run_dir + "/predict_eval.txt";
  if (is_regular_file(predict_y)) {
    Predictions predictions;
    // The number of predicted documents is stated nowhere else, so the file is read once to count
    // its words and again to check each as a class number. predict_n.txt is then held to that
    // count.
    const size_t count = words_of(read_whole(predict_y)).size();  // only the count outlives the text
    predictions.classes = read_int_list(predict_y, count, 0, run.L - 1, "document");
    if (is_regular_file(predict_n)) {
      predictions.counts = read_doc_topic_counts(predict_n, run.K);
      if (static_cast<size_t>(predictions.counts->documents) != count)
        fail(predict_n, "holds " + std::to_string(predictions.counts->documents) +
                            " documents, predict_y.txt " + std::to_string(count));
    }
    if (is_regular_file(predict_eval)) predictions.scores = read_prediction_scores(predict_eval, run.L);
    // predict_y.txt decides whether there are predictions at all. The other two files are optional
    // beside it, but finding one without it stops the report.
    run.predictions = std::move(predictions);
  } else if (is_regular_file(predict_n) || is_regular_file(predict_eval)) {
    fail(predict_y, "missing, while other prediction files are there");
  }
  return run;
}

TrainingLog read_training_log(const std::string& path) {
  const std::vector<std::string> lines = split_lines(read_whole(path));
  static const std::string timing = ">>> running time for ";
  static const std::string train_banner = "++++++++++++ KELVO train log-likelihood +++++++++++++++";
  static const std::string held_out_banner = "++++++++++++ KELVO held-out log-likelihood +++++++++++++++";
  TrainingLog log;
  // The iteration of the latest timing line, which the blocks after it are filed under; -1 until
  // the first one is seen.
  int iteration = -1;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const std::string where = path + ", line " + std::to_string(i + 1);
    if (line.compare(0, timing.size(), timing) == 0) {
      const size_t dash = line.find("-iteration:", timing.size());
      if (dash == std::string::npos)
        fail(where, "expected \">>> running time for <n>-iteration: <s> seconds\"");
      // The number is what stands between the two fixed texts: ">>> running time for 5-iteration:
      // ..." gives 5.
      iteration =
          int_in(std::string_view(line).substr(timing.size(), dash - timing.size()), 0, 1 << 30, where);
      // Counts timing lines rather than taking the highest iteration number, so the two can
      // differ.
      ++log.iterations;
    } else if (line == train_banner || line == held_out_banner) {
      if (iteration < 0) fail(where, "a log-likelihood block before the first iteration's timing line");
      const std::string value_at = path + ", line " + std::to_string(i + 2);
      // The value must be on the very next line. This test also ensures the six characters that
      // substr skips below are there.
      if (i + 1 >= lines.size() || lines[i + 1].compare(0, 6, " ===> ") != 0)
        fail(value_at, "expected \" ===> <log-likelihood>\"");
      double value = 0.0;
      // Uses parse_real and not finite_real, so a log-likelihood printed as "nan" or "-inf" is
      // kept as a point instead of stopping the report.
      if (!parse_real(std::string_view(lines[i + 1]).substr(6), value))
        fail(value_at, "the log-likelihood is not a number");
      (line == train_banner ? log.train : log.held_out).push_back({iteration, value});
      // Steps over the value line, which has just been used.
      ++i;
    }
  }
  if (log.iterations == 0)
    fail(path, "no \">>> running time for\" line: not the saved output of a training run");
  return log;
}

std::vector<std::string> read_class_names(const std::string& path, int expected) {
  std::vector<std::string> lines = split_lines(read_whole(path));
  drop_trailing_blank(lines);
  if (lines.size() != static_cast<size_t>(expected))
    fail(path, "holds " + std::to_string(lines.size()) + " names, the model has " + std::to_string(expected) +
                   " classes");
  // Indices are removed from all lines or from none. "0 cats", "1 dogs" become "cats", "dogs", but
  // a single line without its own index leaves the whole list as written, so a name that merely
  // starts with a number keeps it.
  bool indexed = !lines.empty();
  for (size_t i = 0; i < lines.size() && indexed; ++i) {
    const std::string index = std::to_string(i) + " ";
    indexed = lines[i].compare(0, index.size(), index) == 0 && lines[i].size() > index.size();
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    if (indexed) lines[i].erase(0, std::to_string(i).size() + 1);
    if (lines[i].empty()) fail(path + ", line " + std::to_string(i + 1), "empty name");
  }
  return lines;
}

// The position of a word in the result is its id, so a blank line in the middle is refused rather
// than skipped, which would shift the ids after it.
std::vector<std::string> read_vocabulary_words(const std::string& path, int expected) {
  std::vector<std::string> lines = split_lines(read_whole(path));
  drop_trailing_blank(lines);
  if (lines.size() != static_cast<size_t>(expected))
    fail(path, "holds " + std::to_string(lines.size()) + " words, the model's vocabulary has " +
                   std::to_string(expected));
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::vector<std::string_view> words = words_of(lines[i]);
    if (words.size() != 1) fail(path + ", line " + std::to_string(i + 1), "expected one word");
    // Stores the bare word without spaces around it. The view points into lines[i] itself, so a
    // new string is made before the old one is replaced.
    lines[i] = std::string(words[0]);
  }
  return lines;
}
