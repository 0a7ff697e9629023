#include "text/import.h"

#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

#include "numeric/fail.h"
#include "numeric/output_file.h"
#include "settings/params.h"
#include "text/labelled_input.h"
#include "text/split.h"
#include "text/stemmer.h"
#include "text/stop_words.h"
#include "text/tokenizer.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t max_word_bytes = 99;  // the longest word the vocabulary reader takes
constexpr long long progress_every = 10000;

struct Document {
  int label;           // first-seen label index while reading, then the sorted label id
  std::string source;  // line number or path below INPUT
  std::vector<int> words;
};

struct ReadCounts {
  TokenCounts tokens;
  long long stop_words = 0;
  long long unfit = 0;  // longer than 99 bytes after stemming
};

// Where the results go: the directory, its parent (where the temporary
// directory is made) and whether it already holds anything.
struct OutDir {
  fs::path path;
  fs::path parent;
  bool holds_files = false;
};

// The temporary directory of this import, removed at exit unless it was moved
// into place: fail() ends the process from anywhere below.
std::string pending_directory;

void remove_pending_directory() {
  if (pending_directory.empty()) return;
  std::error_code ignored;
  fs::remove_all(pending_directory, ignored);
}

OutDir check_out_dir(const ImportOptions& options) {
  OutDir out;
  out.path = fs::path(options.out_dir);
  if (out.path.filename().empty()) out.path = out.path.parent_path();  // "dir/"
  out.parent = out.path.parent_path().empty() ? fs::path(".") : out.path.parent_path();
  std::error_code error;
  const fs::file_status status = fs::status(out.path, error);
  if (fs::exists(status)) {
    if (!fs::is_directory(status)) fail(options.out_dir, "exists and is not a directory");
    out.holds_files = !fs::is_empty(out.path, error);
    if (error) fail(options.out_dir, "cannot list the directory: " + error.message());
    if (out.holds_files && !options.force)
      fail(options.out_dir, "the directory holds files already; --force replaces the import's files in it");
  } else if (!fs::is_directory(out.parent)) {
    fail(options.out_dir, "the parent directory " + out.parent.string() + " does not exist");
  }
  return out;
}

// A word kelvo's vocabulary reader takes whole: a run of 1..99 bytes none of
// which is white space. ICU's letter segments never hold ASCII white space;
// the length is the real limit.
bool fits_vocabulary(const std::string& word) {
  if (word.empty() || word.size() > max_word_bytes) return false;
  return std::none_of(word.begin(), word.end(),
                      [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
}

// Label names sorted by bytes; documents' first-seen indices become those ids.
std::vector<std::string> sort_labels(const std::vector<std::string>& first_seen,
                                     std::vector<Document>& docs) {
  std::vector<std::string> names = first_seen;
  std::sort(names.begin(), names.end());
  std::vector<int> id_of(first_seen.size());
  for (size_t i = 0; i < first_seen.size(); ++i)
    id_of[i] = static_cast<int>(std::lower_bound(names.begin(), names.end(), first_seen[i]) - names.begin());
  for (Document& doc : docs) doc.label = id_of[static_cast<size_t>(doc.label)];
  return names;
}

void write_settings(const std::string& path, const ImportOptions& options, int n_labels, bool has_test) {
  set_paras(options.topics, 0.5, 0.01, 1.0, 2, n_labels, 1.0, 1.0, 1.0, 1.0, 50, 0, 0, 10);
  PARAMS.train_files = strdup("train.txt");
  PARAMS.test_files = has_test ? strdup("test.txt") : nullptr;
  write_params(path.c_str());
  free_params(&PARAMS);
  PARAMS.train_files = PARAMS.test_files = nullptr;
}

void write_lines(const std::string& path, const std::vector<std::string>& lines) {
  OutputFile out(path);
  for (const std::string& line : lines) std::fprintf(out.get(), "%s\n", line.c_str());
  out.commit();
}

// The corpus format: N, then "label length id id ..." per document. Words
// outside the vocabulary are left out; returns how many were written and
// how many left out.
std::pair<long long, long long> write_corpus(const std::string& path, const std::vector<int>& order,
                                             const std::vector<Document>& docs, const Vocabulary& vocab) {
  long long written = 0;
  long long dropped = 0;
  std::vector<int> ids;
  OutputFile out(path);
  std::fprintf(out.get(), "%zu\n", order.size());
  for (const int d : order) {
    const Document& doc = docs[static_cast<size_t>(d)];
    ids.clear();
    for (const int w : doc.words) {
      const int id = vocab.id_of_index[static_cast<size_t>(w)];
      if (id >= 0) ids.push_back(id);
    }
    written += static_cast<long long>(ids.size());
    dropped += static_cast<long long>(doc.words.size() - ids.size());
    std::fprintf(out.get(), "%d %zu", doc.label, ids.size());
    for (const int id : ids) std::fprintf(out.get(), " %d", id);
    std::fputc('\n', out.get());
  }
  out.commit();
  return {written, dropped};
}

// A fresh directory beside OUT_DIR, so that the final renames stay on one file system.
std::string make_pending_directory(const OutDir& out) {
  std::string pattern = (out.parent / ("." + out.path.filename().string() + ".import-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr)
    fail(out.parent.string(), std::string("cannot create a temporary directory: ") + std::strerror(errno));
  pending_directory = pattern;
  static const bool registered = std::atexit(remove_pending_directory) == 0;
  if (!registered) fail(pattern, "cannot arrange its removal at exit");
  return pattern;
}

void rename_or_fail(const fs::path& from, const fs::path& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0)
    fail(to.string(), std::string("cannot move the result into place: ") + std::strerror(errno));
}

// An absent or empty OUT_DIR is replaced by the temporary directory in one
// rename. Into one that holds files (--force) each import file is moved on its
// own, other files stay, and a test file of an earlier import goes when this
// one has none.
void move_into_place(const fs::path& pending, const OutDir& out, const std::vector<std::string>& names,
                     bool has_test) {
  if (!out.holds_files) {
    rename_or_fail(pending, out.path);
  } else {
    std::error_code error;
    fs::create_directory(out.path / "data", error);
    if (error) fail((out.path / "data").string(), "cannot create the directory: " + error.message());
    for (const std::string& name : names) rename_or_fail(pending / name, out.path / name);
    if (!has_test) fs::remove(out.path / "data/test.txt", error);
    fs::remove_all(pending, error);
  }
  pending_directory.clear();
}

std::string share_of(long long part, long long whole) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%",
                whole > 0 ? 100.0 * static_cast<double>(part) / static_cast<double>(whole) : 0.0);
  return text;
}

}  // namespace

void run_import(const ImportOptions& options) {
  const OutDir out = check_out_dir(options);
  WordTokenizer tokenizer;
  const StopWords stop_words(options.stop_words, tokenizer);
  std::unique_ptr<Stemmer> stemmer;
  if (!options.stem_language.empty()) stemmer = std::make_unique<Stemmer>(options.stem_language);

  std::vector<Document> docs;
  std::vector<std::string> first_seen_labels;
  std::map<std::string, int> label_index;
  WordIndex index;
  ReadCounts counts;
  InputCounts input_counts;
  std::vector<std::string> words;
  read_labelled_input(
      options.input,
      [&](const InputDocument& input) {
        const auto [at, inserted] =
            label_index.try_emplace(input.label, static_cast<int>(first_seen_labels.size()));
        if (inserted) first_seen_labels.push_back(input.label);
        Document doc{at->second, input.source, {}};
        words.clear();
        tokenizer.split(input.text, words, counts.tokens);
        for (const std::string& word : words) {
          if (stop_words.contains(word)) {
            ++counts.stop_words;
            continue;
          }
          const std::string form = stemmer != nullptr ? stemmer->stem(word) : word;
          if (!fits_vocabulary(form)) {
            ++counts.unfit;
            continue;
          }
          doc.words.push_back(index.id_of(form));
        }
        docs.push_back(std::move(doc));
        if (static_cast<long long>(docs.size()) % progress_every == 0)
          std::fprintf(stderr, "kelvo-import: %zu documents read\n", docs.size());
      },
      input_counts);
  if (docs.empty()) fail(options.input, "no documents");

  const std::vector<std::string> labels = sort_labels(first_seen_labels, docs);
  const int n_labels = static_cast<int>(labels.size());
  std::vector<int> doc_labels(docs.size());
  std::vector<long long> per_label(labels.size(), 0);
  for (size_t d = 0; d < docs.size(); ++d) {
    doc_labels[d] = docs[d].label;
    ++per_label[static_cast<size_t>(docs[d].label)];
  }
  const bool has_test = options.test_share > 0;
  if (has_test)
    for (size_t l = 0; l < labels.size(); ++l)
      if (per_label[l] < 2)
        fail(options.input, "the label \"" + labels[l] +
                                "\" has a single document; --test-share needs at least two of every label");
  const Split split = split_documents(doc_labels, n_labels, options.test_share, options.seed);

  std::vector<const std::vector<int>*> training;
  for (const int d : split.train) training.push_back(&docs[static_cast<size_t>(d)].words);
  const Vocabulary vocab = build_vocabulary(training, index, options.filter);
  if (vocab.words.empty())
    fail(options.input, "no word is left for the vocabulary (" + std::to_string(vocab.seen) +
                            " seen in training; try a lower --min-df or a higher --max-df)");

  const fs::path pending = make_pending_directory(out);
  if (!fs::create_directory(pending / "data"))
    fail((pending / "data").string(), "cannot create the directory");
  std::vector<std::string> names{"settings.txt", "vocab.txt", "labels.txt", "docs.txt", "data/train.txt"};
  if (has_test) names.push_back("data/test.txt");
  write_settings(pending / "settings.txt", options, n_labels, has_test);
  std::vector<std::string> lines;
  for (const int w : vocab.words) lines.push_back(index.word(w));
  write_lines(pending / "vocab.txt", lines);
  write_lines(pending / "labels.txt", labels);
  lines.clear();
  for (const std::vector<int>* part : {&split.train, &split.test})
    for (const int d : *part) lines.push_back(docs[static_cast<size_t>(d)].source);
  write_lines(pending / "docs.txt", lines);
  const auto [train_tokens, train_dropped] =
      write_corpus(pending / "data/train.txt", split.train, docs, vocab);
  long long test_tokens = 0;
  long long test_dropped = 0;
  if (has_test)
    std::tie(test_tokens, test_dropped) = write_corpus(pending / "data/test.txt", split.test, docs, vocab);
  move_into_place(pending, out, names, has_test);

  std::vector<long long> test_per_label(labels.size(), 0);
  for (const int d : split.test) ++test_per_label[static_cast<size_t>(docs[static_cast<size_t>(d)].label)];
  std::printf("kelvo-import: %s -> %s\n", options.input.c_str(), options.out_dir.c_str());
  std::printf("documents: %zu (train %zu, test %zu)\n", docs.size(), split.train.size(), split.test.size());
  std::printf("labels: %d (ids in labels.txt, sorted by name)\n", n_labels);
  for (size_t l = 0; l < labels.size(); ++l)
    std::printf("  %zu %s: %lld (train %lld, test %lld)\n", l, labels[l].c_str(), per_label[l],
                per_label[l] - test_per_label[l], test_per_label[l]);
  const long long kept = counts.tokens.words - counts.stop_words - counts.unfit;
  std::printf(
      "tokens: %lld words kept; dropped %lld numbers, %lld punctuation and symbols, %lld stop words, "
      "%lld longer than 99 bytes\n",
      kept, counts.tokens.numbers, counts.tokens.punctuation, counts.stop_words, counts.unfit);
  std::printf(
      "vocabulary: %zu words of %d seen in training; dropped %d below --min-df %d, %d above --max-df %g, "
      "%d beyond --max-vocab\n",
      vocab.words.size(), vocab.seen, vocab.below_min_df, options.filter.min_df, vocab.above_max_df,
      options.filter.max_df, vocab.beyond_max_vocab);
  std::printf(
      "corpus: train %lld tokens, test %lld; dropped outside the vocabulary: train %lld (%s), test %lld "
      "(%s)\n",
      train_tokens, test_tokens, train_dropped, share_of(train_dropped, train_tokens + train_dropped).c_str(),
      test_dropped, share_of(test_dropped, test_tokens + test_dropped).c_str());
  if (input_counts.blank_lines > 0) std::printf("skipped: %lld empty lines\n", input_counts.blank_lines);
  if (input_counts.hidden > 0) std::printf("skipped: %lld hidden entries\n", input_counts.hidden);
}
