#include "corpus/corpus.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "files/fail.h"
#include "files/text.h"
#include "files/text_scan.h"

namespace {

std::string join_path(const char* dir, const char* name) {
  return std::string(shown(dir)) + "/" + shown(name);
}

TextScanner open_corpus(const std::string& path) {
  TextScanner scanner;
  if (!scanner.open(path)) fail_with_fixed_message(stdout, "Cannot open file " + path);
  return scanner;
}

// "FILE, document D" or "FILE, document D, position I" (position < 0: none),
// formed only when there is an error to report.
std::string place_of(const std::string& path, int d, int position) {
  std::string place = path + ", document " + std::to_string(d);
  if (position >= 0) place += ", position " + std::to_string(position);
  return place;
}

int read_count(TextScanner& scanner, const std::string& path, int d, int position, const char* what) {
  int value = 0;
  const TextScanner::Status status = scanner.next_int(value);
  if (status != TextScanner::Status::ok)
    fail(place_of(path, d, position), std::string(what) + " " + describe(status, scanner));
  return value;
}

// Reads `count` documents; the first number of the file has been read already.
// Records and ids are appended as they are read, never sized from the file's
// counts, so that a count or length far beyond what a truncated file holds
// ends in the "file ends early" error instead of a failed allocation.
void read_documents(TextScanner& scanner, const std::string& path, int count, Corpus* corpus) {
  corpus->docs.clear();
  corpus->num_docs = count;
  corpus->total_words = 0;
  corpus->max_length = 0;
  for (int d = 0; d < count; ++d) {
    document& doc = corpus->docs.emplace_back();
    doc.label = read_count(scanner, path, d, -1, "label");
    doc.length = read_count(scanner, path, d, -1, "length");
    if (doc.length < 0) fail(place_of(path, d, -1), "length " + std::to_string(doc.length) + " is negative");
    for (int i = 0; i < doc.length; ++i) doc.words.push_back(read_count(scanner, path, d, i, "word id"));
    // Counted once the words are there, so a length the file does not hold
    // cannot push the total past the range of an int first.
    corpus->total_words += doc.length;
    if (doc.length > corpus->max_length) corpus->max_length = doc.length;
  }
}

// The first number of a corpus file; an empty file holds no documents.
int read_document_count(TextScanner& scanner, const std::string& path) {
  int count = 0;
  const TextScanner::Status status = scanner.next_int(count);
  if (status == TextScanner::Status::end) return 0;
  if (status != TextScanner::Status::ok)
    fail(path + ", first number", "document count " + describe(status, scanner));
  if (count < 0) fail(path + ", first number", "document count " + std::to_string(count) + " is negative");
  return count;
}

}  // namespace

Corpus* new_corpus() { return new Corpus{0, 0, 0, {}}; }

void check_train_percent(double train_percent, const std::string& where) {
  if (!(train_percent >= 0.0 && train_percent <= 1.0))
    fail(where, "train percent " + std::to_string(train_percent) + " is outside 0..1");
}

void read_data(const char* data_dir, const char* train_file, const char* test_file, Corpus* train_corpus,
               Corpus* test_corpus, double train_percent) {
  train_corpus->total_words = 0;
  const std::string train_path = join_path(data_dir, train_file);
  std::printf("reading train data from %s\n", train_path.c_str());
  TextScanner train = open_corpus(train_path);
  check_train_percent(train_percent, train_path);
  int shown_count = read_document_count(train, train_path);
  // Truncated toward zero, not rounded: 7 documents at 0.5 give 3.
  const int train_count = static_cast<int>(shown_count * train_percent);
  read_documents(train, train_path, train_count, train_corpus);

  if (test_file != nullptr) {
    const std::string test_path = join_path(data_dir, test_file);
    std::printf("reading test data from %s\n", test_path.c_str());
    TextScanner test = open_corpus(test_path);
    shown_count = read_document_count(test, test_path);
    read_documents(test, test_path, shown_count, test_corpus);
  }

  std::printf("\n>>>>>>statistic for loaded corpus <<<<<<\n");
  std::printf("number of documents      : %d\n", shown_count);
  std::printf("words total              : %d\n", train_corpus->total_words);
  std::printf("max length               : %d\n", train_corpus->max_length);
  std::printf(">>>>>>>>>>>>>>>>>>>>>>>><<<<<<<<<<<<<<<<<<\n");
}

void split_corpus(const Corpus* source, Corpus* even_part, Corpus* odd_part) {
  for (Corpus* part : {even_part, odd_part}) {
    part->num_docs = source->num_docs;
    part->docs.assign(source->docs.size(), document{});
    part->total_words = 0;
    part->max_length = 0;
  }
  for (size_t d = 0; d < source->docs.size(); ++d) {
    const document& from = source->docs[d];
    document& even = even_part->docs[d];
    document& odd = odd_part->docs[d];
    even.label = odd.label = from.label;
    for (int j = 0; j < from.length; ++j)
      (j % 2 == 0 ? even : odd).words.push_back(from.words[static_cast<size_t>(j)]);
    even.length = static_cast<int>(even.words.size());
    odd.length = static_cast<int>(odd.words.size());
    for (auto [part, doc] : {std::pair{even_part, &even}, std::pair{odd_part, &odd}}) {
      if (doc->length > part->max_length) part->max_length = doc->length;
      part->total_words += doc->length;
    }
  }
}

void free_corpus(Corpus* corpus) { delete corpus; }

void check_corpus_ranges(const Corpus& corpus, int L, int v, const std::string& file) {
  for (int d = 0; d < corpus.num_docs; ++d) {
    const document& doc = corpus.docs[static_cast<size_t>(d)];
    if (doc.label < 0 || doc.label >= L)
      fail(place_of(file, d, -1),
           "label " + std::to_string(doc.label) + " is outside 0.." + std::to_string(L - 1));
    for (int i = 0; i < doc.length; ++i) {
      const int w = doc.words[static_cast<size_t>(i)];
      if (w < 0 || w >= v)
        fail(place_of(file, d, i),
             "word id " + std::to_string(w) + " is outside 0.." + std::to_string(v - 1));
    }
  }
}
