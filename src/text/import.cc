#include "text/import.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "files/fail.h"
#include "files/output_file.h"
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

// A word the vocabulary reader takes as one entry: 1..99 bytes, none of them
// white space (a word with a space would shift every later id). Letter
// segments hold no ASCII white space, so in practice the length decides.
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
  // Every value but K and L is the one of the settings example in the README.
  set_paras(options.topics, /*alpha=*/0.5, /*gamma=*/0.01, /*c=*/1.0, /*C=*/2, n_labels, /*ell=*/1.0,
            /*nu=*/1.0,
            /*omega=*/1.0, /*train_percent=*/1.0, /*gibbs_max_iter=*/50, /*burn_in=*/0, /*sampling_lag=*/0,
            /*top_words=*/10);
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
  // mkdtemp makes it owner-only; once renamed it is OUT_DIR, which gets the
  // permissions of any directory made here.
  const mode_t mask = umask(0);
  umask(mask);
  if (chmod(pattern.c_str(), 0777 & ~mask) != 0)
    fail(pattern, std::string("cannot set the directory's permissions: ") + std::strerror(errno));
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

// Every document of the input as WordIndex ids, labels sorted by name.
struct ReadInput {
  std::vector<Document> docs;
  std::vector<std::string> labels;
  WordIndex index;
  ReadCounts counts;
  InputCounts input;
};

// Tokens are folded, stop words dropped before stemming, and what stemming
// leaves must still fit the vocabulary format.
void read_documents(const ImportOptions& options, ReadInput& read) {
  WordTokenizer tokenizer;
  const StopWords stop_words(options.stop_words, tokenizer);
  std::unique_ptr<Stemmer> stemmer;
  if (!options.stem_language.empty()) stemmer = std::make_unique<Stemmer>(options.stem_language);
  std::vector<std::string> first_seen_labels;
  std::map<std::string, int> label_index;
  std::vector<std::string> words;
  read_labelled_input(
      options.input,
      [&](const InputDocument& input) {
        const auto [at, inserted] =
            label_index.try_emplace(input.label, static_cast<int>(first_seen_labels.size()));
        if (inserted) first_seen_labels.push_back(input.label);
        Document doc{at->second, input.source, {}};
        words.clear();
        tokenizer.split(input.text, words, read.counts.tokens);
        for (const std::string& word : words) {
          if (stop_words.contains(word)) {
            ++read.counts.stop_words;
            continue;
          }
          const std::string form = stemmer != nullptr ? stemmer->stem(word) : word;
          if (!fits_vocabulary(form)) {
            ++read.counts.unfit;
            continue;
          }
          doc.words.push_back(read.index.id_of(form));
        }
        read.docs.push_back(std::move(doc));
        if (static_cast<long long>(read.docs.size()) % progress_every == 0)
          std::fprintf(stderr, "kelvo-import: %zu documents read\n", read.docs.size());
      },
      read.input);
  if (read.docs.empty()) fail(options.input, "no documents");
  read.labels = sort_labels(first_seen_labels, read.docs);
}

std::vector<long long> documents_per_label(const ReadInput& read, const std::vector<int>& part) {
  std::vector<long long> counts(read.labels.size(), 0);
  for (const int d : part) ++counts[static_cast<size_t>(read.docs[static_cast<size_t>(d)].label)];
  return counts;
}

struct Written {
  long long train_tokens = 0, train_dropped = 0;  // dropped: outside the vocabulary
  long long test_tokens = 0, test_dropped = 0;
};

Written write_import(const fs::path& dir, const ImportOptions& options, const ReadInput& read,
                     const Split& split, const Vocabulary& vocab) {
  const bool has_test = !split.test.empty();
  if (!fs::create_directory(dir / "data")) fail((dir / "data").string(), "cannot create the directory");
  write_settings(dir / "settings.txt", options, static_cast<int>(read.labels.size()), has_test);
  std::vector<std::string> lines;
  for (const int w : vocab.words) lines.push_back(read.index.word(w));
  write_lines(dir / "vocab.txt", lines);
  write_lines(dir / "labels.txt", read.labels);
  lines.clear();
  for (const std::vector<int>* part : {&split.train, &split.test})
    for (const int d : *part) lines.push_back(read.docs[static_cast<size_t>(d)].source);
  write_lines(dir / "docs.txt", lines);
  Written written;
  std::tie(written.train_tokens, written.train_dropped) =
      write_corpus(dir / "data/train.txt", split.train, read.docs, vocab);
  if (has_test)
    std::tie(written.test_tokens, written.test_dropped) =
        write_corpus(dir / "data/test.txt", split.test, read.docs, vocab);
  return written;
}

void print_summary(const ImportOptions& options, const ReadInput& read, const Split& split,
                   const Vocabulary& vocab, const Written& written) {
  const std::vector<long long> train_per_label = documents_per_label(read, split.train);
  const std::vector<long long> test_per_label = documents_per_label(read, split.test);
  std::printf("kelvo-import: %s -> %s\n", options.input.c_str(), options.out_dir.c_str());
  std::printf("documents: %zu (train %zu, test %zu)\n", read.docs.size(), split.train.size(),
              split.test.size());
  std::printf("labels: %zu (ids in labels.txt, sorted by name)\n", read.labels.size());
  for (size_t l = 0; l < read.labels.size(); ++l)
    std::printf("  %zu %s: %lld (train %lld, test %lld)\n", l, read.labels[l].c_str(),
                train_per_label[l] + test_per_label[l], train_per_label[l], test_per_label[l]);
  const ReadCounts& counts = read.counts;
  std::printf(
      "tokens: %lld words kept; dropped %lld numbers, %lld punctuation and symbols, %lld stop words, "
      "%lld longer than 99 bytes\n",
      counts.tokens.words - counts.stop_words - counts.unfit, counts.tokens.numbers,
      counts.tokens.punctuation, counts.stop_words, counts.unfit);
  std::printf(
      "vocabulary: %zu words of %d seen in training; dropped %d below --min-df %d, %d above --max-df %g, "
      "%d beyond --max-vocab\n",
      vocab.words.size(), vocab.seen, vocab.below_min_df, options.filter.min_df, vocab.above_max_df,
      options.filter.max_df, vocab.beyond_max_vocab);
  std::printf(
      "corpus: train %lld tokens, test %lld; dropped outside the vocabulary: train %lld (%s), test %lld "
      "(%s)\n",
      written.train_tokens, written.test_tokens, written.train_dropped,
      share_of(written.train_dropped, written.train_tokens + written.train_dropped).c_str(),
      written.test_dropped,
      share_of(written.test_dropped, written.test_tokens + written.test_dropped).c_str());
  if (read.input.blank_lines > 0) std::printf("skipped: %lld empty lines\n", read.input.blank_lines);
  if (read.input.hidden > 0) std::printf("skipped: %lld hidden entries\n", read.input.hidden);
}

}  // namespace

void run_import(const ImportOptions& options) {
  const OutDir out = check_out_dir(options);
  ReadInput read;
  read_documents(options, read);

  std::vector<int> labels(read.docs.size());
  std::vector<int> per_label(read.labels.size(), 0);
  for (size_t d = 0; d < read.docs.size(); ++d) {
    labels[d] = read.docs[d].label;
    ++per_label[static_cast<size_t>(labels[d])];
  }
  const bool has_test = options.test_share > 0;
  for (size_t l = 0; has_test && l < read.labels.size(); ++l)
    if (per_label[l] < 2)
      fail(options.input, "the label \"" + read.labels[l] +
                              "\" has a single document; --test-share needs at least two of every label");
  const Split split =
      split_documents(labels, static_cast<int>(read.labels.size()), options.test_share, options.seed);

  std::vector<const std::vector<int>*> training;
  for (const int d : split.train) training.push_back(&read.docs[static_cast<size_t>(d)].words);
  const Vocabulary vocab = build_vocabulary(training, read.index, options.filter);
  if (vocab.words.empty())
    fail(options.input, "no word is left for the vocabulary (" + std::to_string(vocab.seen) +
                            " seen in training; try a lower --min-df or a higher --max-df)");

  const fs::path pending = make_pending_directory(out);
  const Written written = write_import(pending, options, read, split, vocab);
  std::vector<std::string> names{"settings.txt", "vocab.txt", "labels.txt", "docs.txt", "data/train.txt"};
  if (has_test) names.push_back("data/test.txt");
  move_into_place(pending, out, names, has_test);
  print_summary(options, read, split, vocab, written);
}
