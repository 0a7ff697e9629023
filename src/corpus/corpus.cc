#include "corpus/corpus.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corpus/corpus_index.h"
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
// with " (line N)" after the document when its line is known; formed only
// when there is an error to report.
std::string place_of(const std::string& path, int d, int position, const DocumentLines& lines) {
  std::string place = path + ", document " + std::to_string(d);
  if (d >= 0 && static_cast<size_t>(d) < lines.first.size())
    place += " (line " + std::to_string(lines.first[static_cast<size_t>(d)]) + ")";
  if (position >= 0) place += ", position " + std::to_string(position);
  return place;
}

// What is wrong, and the likely cause when an earlier document (or this one)
// ran past its line break: from there on the numbers are read out of step.
std::string with_layout_note(const std::string& what, int d, const DocumentLines& lines) {
  if (lines.unaligned < 0 || lines.unaligned > d) return what;
  const int e = lines.unaligned;
  return what + "; the words of document " + std::to_string(e) + " (line " +
         std::to_string(lines.first[static_cast<size_t>(e)]) + ") do not end at its line break";
}

// Reads the documents of one file, following the lines they stand on.
class DocumentReader {
 public:
  DocumentReader(TextScanner& scanner, const std::string& path, int count_line, Corpus* corpus)
      : scanner_(scanner), path_(path), count_line_(count_line), corpus_(corpus) {}
  // Keeps no document's words, but notes where each document begins (the
  // scanner's point before its label) and which hold a word id outside
  // 0..v-1.
  DocumentReader& noting_starts(std::vector<uint64_t>* starts, std::vector<char>* outside, int v) {
    starts_ = starts;
    outside_ = outside;
    v_ = v;
    return *this;
  }
  // Keeps no document's words, but notes what an index holds of each.
  DocumentReader& noting_records(std::vector<IndexedDocument>* records) {
    records_ = records;
    return *this;
  }
  bool one_per_line() const { return one_per_line_; }

  // Reads `count` documents; the first number of the file has been read
  // already. Records and ids are appended as they are read, never sized from
  // the file's counts, so that a count or length far beyond what a truncated
  // file holds ends in the "file ends early" error instead of a failed
  // allocation.
  void read(int count) {
    corpus_->docs.clear();
    corpus_->lines = DocumentLines{};
    corpus_->num_docs = count;
    corpus_->total_words = 0;
    corpus_->max_length = 0;
    int previous_end = 0;  // the line of the previous document's last number
    for (int d = 0; d < count; ++d) {
      const uint64_t start = scanner_.point().offset;
      if (starts_ != nullptr) starts_->push_back(start);
      document& doc = corpus_->docs.emplace_back();
      doc.label = next(d, -1, "label", true);
      const int label_line = scanner_.line();
      doc.length = next(d, -1, "length");
      if (d == 0) one_per_line_ = scanner_.line() == label_line && label_line > count_line_;
      if (one_per_line_) {
        if (d == 0) corpus_->lines.first.push_back(label_line);
        if (d > 0 && label_line <= previous_end) mark_unaligned(d - 1);
        if (scanner_.line() != label_line) mark_unaligned(d);
      }
      if (doc.length < 0) fail_at(d, -1, "length " + std::to_string(doc.length) + " is negative");
      // Gathered in one buffer, then copied at their size: a vector grown
      // word by word would keep up to twice the room.
      words_.clear();
      for (int i = 0; i < doc.length; ++i) words_.push_back(next(d, i, "word id"));
      if (starts_ == nullptr && records_ == nullptr) {
        doc.words.assign(words_.begin(), words_.end());
      } else {
        // A document without words has smallest 0 and largest -1.
        int smallest = 0;
        int largest = -1;
        if (!words_.empty()) {
          const auto [low, high] = std::minmax_element(words_.begin(), words_.end());
          smallest = *low;
          largest = *high;
        }
        if (outside_ != nullptr) outside_->push_back(smallest < 0 || largest >= v_ ? 1 : 0);
        if (records_ != nullptr)
          records_->push_back({start, label_line, scanner_.line(), doc.label, doc.length, smallest, largest});
      }
      if (one_per_line_ && scanner_.line() != label_line) mark_unaligned(d);
      previous_end = scanner_.line();
      // Counted once the words are there, so a length the file does not hold
      // cannot push the total past the range of an int first.
      corpus_->total_words += doc.length;
      if (doc.length > corpus_->max_length) corpus_->max_length = doc.length;
    }
  }

 private:
  // The next number of document d; a label that is there begins the
  // document's line.
  int next(int d, int position, const char* what, bool label = false) {
    int value = 0;
    const TextScanner::Status status = scanner_.next_int(value);
    if (label && one_per_line_ && d > 0 && status != TextScanner::Status::end)
      corpus_->lines.first.push_back(scanner_.line());
    if (status != TextScanner::Status::ok)
      fail_at(d, position, std::string(what) + " " + describe(status, scanner_));
    return value;
  }

  void mark_unaligned(int d) {
    if (corpus_->lines.unaligned < 0) corpus_->lines.unaligned = d;
  }

  [[noreturn]] void fail_at(int d, int position, const std::string& what) {
    fail(place_of(path_, d, position, corpus_->lines), with_layout_note(what, d, corpus_->lines));
  }

  TextScanner& scanner_;
  const std::string& path_;
  int count_line_;
  Corpus* corpus_;
  bool one_per_line_ = false;
  std::vector<int> words_;  // the document being read
  std::vector<uint64_t>* starts_ = nullptr;
  std::vector<char>* outside_ = nullptr;
  int v_ = 0;
  std::vector<IndexedDocument>* records_ = nullptr;
};

// The words of the documents flagged in `keep`, read again from where the
// first pass found each run of them begins. The first pass (or the index's
// writer) checked every number; one that reads otherwise now means the file changed in between.
void read_kept_words(TextScanner& scanner, const std::string& path, const std::vector<uint64_t>& starts,
                     const std::vector<char>& keep, Corpus* corpus) {
  const auto changed = [&](int d, int position) {
    fail(place_of(path, d, position, corpus->lines), "the file changed while it was read");
  };
  for (size_t d = 0; d < keep.size(); ++d) {
    if (keep[d] == 0) continue;
    // Lines are not counted here: the first pass reported every place.
    if (d == 0 || keep[d - 1] == 0) scanner.seek({starts[d], 0});
    document& doc = corpus->docs[d];
    const int at = static_cast<int>(d);
    int label = 0;
    int length = 0;
    if (scanner.next_int(label) != TextScanner::Status::ok || label != doc.label) changed(at, -1);
    if (scanner.next_int(length) != TextScanner::Status::ok || length != doc.length) changed(at, -1);
    doc.words.resize(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i)
      if (scanner.next_int(doc.words[static_cast<size_t>(i)]) != TextScanner::Status::ok) changed(at, i);
  }
}

// Text after the documents a file announces is not read: say so.
void warn_of_text_after(const std::string& path, int line, int count) {
  std::fprintf(stderr, "warning: %s, line %d: text after the %d documents the file announces is ignored\n",
               path.c_str(), line, count);
}

void warn_of_text_after(TextScanner& scanner, const std::string& path, int count) {
  std::string_view extra;
  if (scanner.next_word(extra)) warn_of_text_after(path, scanner.line(), count);
}

// What the first pass of a read that keeps some documents' words leaves:
// every document's label and length, where each begins, and which hold a
// word id outside the vocabulary.
struct FirstPass {
  std::vector<uint64_t> starts;
  std::vector<char> outside;
  int after_line = 0;  // of text after the documents, from the index
};

// The first pass taken from the index beside the file, for the first `count`
// of its `shown_count` documents: what a read of their text gives, the
// warning about text after them included. Returns why the index was not
// used ("" when it was), with `corpus` and `pass` then to be read afresh.
std::string first_pass_from_index(const std::string& path, int count, int shown_count, int v, Corpus* corpus,
                                  FirstPass* pass) {
  FileStamp stamp;
  if (!stamp_of(path, &stamp)) return "cannot be checked against its corpus file";
  corpus->docs.clear();
  corpus->lines = DocumentLines{};
  corpus->num_docs = count;
  corpus->total_words = 0;
  corpus->max_length = 0;
  CorpusIndexHead head;
  bool other_count = false;
  IndexedDocument previous{};
  int64_t d = 0;
  // A document is out of line with its break when its words end on another
  // line than its label, or when the next document read begins on that line.
  const auto check_alignment = [&](const IndexedDocument* next) {
    const bool unaligned = previous.end_line != previous.label_line ||
                           (next != nullptr && next->label_line == previous.end_line);
    if (head.one_per_line && unaligned && corpus->lines.unaligned < 0)
      corpus->lines.unaligned = static_cast<int>(d - 1);
  };
  const std::string reason = read_corpus_index(
      index_path_of(path), stamp,
      [&](const CorpusIndexHead& read_head, int64_t records) {
        head = read_head;
        other_count = records != shown_count;
      },
      [&](const IndexedDocument& doc) {
        if (other_count) return;
        if (d > 0 && d <= count) check_alignment(d < count ? &doc : nullptr);
        if (d < count) {
          corpus->docs.push_back({doc.length, doc.label, {}});
          if (head.one_per_line) corpus->lines.first.push_back(doc.label_line);
          pass->starts.push_back(doc.offset);
          pass->outside.push_back(doc.smallest < 0 || doc.largest >= v ? 1 : 0);
          corpus->total_words += doc.length;
          if (doc.length > corpus->max_length) corpus->max_length = doc.length;
        }
        previous = doc;
        ++d;
      });
  if (!reason.empty()) return reason;
  if (other_count) return "holds another number of documents than its corpus file";
  if (count > 0 && d == count) check_alignment(nullptr);
  pass->after_line = head.after_line;
  return "";
}

// The first `count` documents of the file at `path` into `corpus` (the
// count read already; the file at the line after it), and the warning about
// text after them when they are all `shown_count` the file announces. With
// `words`, every document's length and label first, with every check and no
// words kept (from the index beside the file when it is whole and made of
// this state of the file: then no text is parsed but the kept documents');
// then the words of the documents it chooses and of those holding a word id
// outside the vocabulary, read by their offsets, so that no text of the
// other documents is parsed twice.
void read_documents(TextScanner& scanner, const std::string& path, int count, int shown_count, Corpus* corpus,
                    const WordsToKeep* words) {
  const int count_line = scanner.line();
  if (words == nullptr) {
    DocumentReader(scanner, path, count_line, corpus).read(count);
    if (count == shown_count) warn_of_text_after(scanner, path, shown_count);
    return;
  }
  FirstPass pass;
  const std::string reason = first_pass_from_index(path, count, shown_count, words->v, corpus, &pass);
  if (!reason.empty()) {
    if (reason != index_missing && words->tells_of_index)
      std::fprintf(stderr, "warning: %s %s; reading %s whole\n", index_path_of(path).c_str(), reason.c_str(),
                   path.c_str());
    pass = FirstPass{};
    DocumentReader(scanner, path, count_line, corpus)
        .noting_starts(&pass.starts, &pass.outside, words->v)
        .read(count);
  }
  const ScanPoint end = scanner.point();
  std::vector<char>& keep = pass.outside;
  const std::vector<char> chosen = words->choose(*corpus);
  for (size_t d = 0; d < chosen.size() && d < keep.size(); ++d) keep[d] = keep[d] != 0 || chosen[d] != 0;
  read_kept_words(scanner, path, pass.starts, keep, corpus);
  if (count != shown_count) return;
  if (!reason.empty()) {
    scanner.seek(end);
    warn_of_text_after(scanner, path, shown_count);
  } else if (pass.after_line > 0) {
    warn_of_text_after(path, pass.after_line, shown_count);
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
               Corpus* test_corpus, double train_percent, const WordsToKeep* train_words,
               const WordsToKeep* test_words) {
  train_corpus->total_words = 0;
  const std::string train_path = join_path(data_dir, train_file);
  std::printf("reading train data from %s\n", train_path.c_str());
  TextScanner train = open_corpus(train_path);
  check_train_percent(train_percent, train_path);
  int shown_count = read_document_count(train, train_path);
  // Truncated toward zero, not rounded: 7 documents at 0.5 give 3.
  const int train_count = static_cast<int>(shown_count * train_percent);
  read_documents(train, train_path, train_count, shown_count, train_corpus, train_words);

  if (test_file != nullptr) {
    const std::string test_path = join_path(data_dir, test_file);
    std::printf("reading test data from %s\n", test_path.c_str());
    TextScanner test = open_corpus(test_path);
    shown_count = read_document_count(test, test_path);
    read_documents(test, test_path, shown_count, shown_count, test_corpus, test_words);
  }

  std::printf("\n>>>>>>statistic for loaded corpus <<<<<<\n");
  std::printf("number of documents      : %d\n", shown_count);
  std::printf("words total              : %d\n", train_corpus->total_words);
  std::printf("max length               : %d\n", train_corpus->max_length);
  std::printf(">>>>>>>>>>>>>>>>>>>>>>>><<<<<<<<<<<<<<<<<<\n");
}

int index_corpus_file(const std::string& path) {
  FileStamp before;
  TextScanner scanner = open_corpus(path);
  if (!stamp_of(path, &before)) fail(path, "cannot be read");
  const int count = read_document_count(scanner, path);
  CorpusIndexHead head;
  head.corpus = before;
  std::vector<IndexedDocument> records;
  Corpus corpus{0, 0, 0, {}};
  DocumentReader reader(scanner, path, scanner.line(), &corpus);
  reader.noting_records(&records).read(count);
  head.one_per_line = reader.one_per_line();
  std::string_view extra;
  if (scanner.next_word(extra)) {
    head.after_line = scanner.line();
    warn_of_text_after(path, head.after_line, count);
  }
  FileStamp after;
  if (!stamp_of(path, &after) || after.size != before.size || after.modified_ns != before.modified_ns)
    fail(path, "the file changed while it was read");
  write_corpus_index(index_path_of(path), head, records);
  return count;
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
    std::vector<int> dealt[2];
    for (int j = 0; j < from.length; ++j) dealt[j % 2].push_back(from.words[static_cast<size_t>(j)]);
    even.words = dealt[0];
    odd.words = dealt[1];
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
      fail(place_of(file, d, -1, corpus.lines),
           with_layout_note("label " + std::to_string(doc.label) + " is outside 0.." + std::to_string(L - 1),
                            d, corpus.lines));
    for (size_t i = 0; i < doc.words.size(); ++i) {
      const int w = doc.words[i];
      if (w < 0 || w >= v)
        fail(place_of(file, d, static_cast<int>(i), corpus.lines),
             with_layout_note("word id " + std::to_string(w) + " is outside 0.." + std::to_string(v - 1), d,
                              corpus.lines));
    }
  }
}
