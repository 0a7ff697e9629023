#pragma once
// A labelled bag-of-words corpus and its text file.
#include <functional>
#include <string>
#include <vector>

#include "corpus/id_list.h"

struct document {
  int length;
  int label;
  IdList words;  // `length` word ids in document order (none where not kept)
};

// Where the documents of a corpus file begin, for messages. Filled only when
// the file holds one document per line: the first document's label and length
// on one line, below the line of the document count.
struct DocumentLines {
  std::vector<int> first;  // the line (from 1) of each document's label
  int unaligned = -1;      // the first document whose words do not end at its line break
};

struct Corpus {
  int total_words;
  int num_docs;
  int max_length;
  std::vector<document> docs;
  DocumentLines lines{};
};

// Which documents of a corpus file keep their words (a process that samples
// a share of them). `choose` is handed the corpus as read first, every
// document's length and label but no words, and returns a flag per document;
// then the words of the flagged documents and of every document holding a
// word id outside 0..v-1 (so that the range check finds that document
// whoever reads it) are read again, and only theirs: the first reading noted
// the byte offset where each document begins. The first reading is taken
// from the index beside the file when there is one made of the file as it
// is (see index_corpus_file); `tells_of_index` prints a line on standard
// error when an index is there but not used.
struct WordsToKeep {
  std::function<std::vector<char>(const Corpus&)> choose;
  int v;
  bool tells_of_index = true;
};

// An empty record for read_data or split_corpus to fill; free_corpus releases it.
Corpus* new_corpus();

// Loads the first floor(N * train_percent) documents of <data_dir>/<train_file>
// into train_corpus and, when test_file is given, every document of
// <data_dir>/<test_file> into test_corpus; then prints the load statistics.
// Text after the last document a file announces draws a warning on standard
// error when the whole file was read.
// A file that cannot be opened prints "Cannot open file ..." and exits 1; a
// malformed file or a train_percent outside 0..1 stops with a clear error.
// `train_words` and `test_words` (may be null: every document) choose the
// documents whose words are kept; every document is read and checked.
void read_data(const char* data_dir, const char* train_file, const char* test_file, Corpus* train_corpus,
               Corpus* test_corpus, double train_percent, const WordsToKeep* train_words = nullptr,
               const WordsToKeep* test_words = nullptr);

// Reads the corpus file at `path` whole, with every check a read makes
// (and the read's message for a malformed file), and writes its index to
// "<path>.index" through a temporary renamed into place. Returns the number
// of documents.
int index_corpus_file(const std::string& path);

// Stops the run, naming `where`, unless 0 <= train_percent <= 1 (a NaN fails).
void check_train_percent(double train_percent, const std::string& where);

// Deals the word positions of every source document alternately to even_part
// (positions 0, 2, 4, ...) and odd_part; both keep every document and label.
void split_corpus(const Corpus* source, Corpus* even_part, Corpus* odd_part);

void free_corpus(Corpus* corpus);

// Stops the run with a clear error naming `file`, the document (and its line,
// when known) and the value when a label is outside 0..L-1 or a word id
// outside 0..v-1 (of the words kept: read_data keeps a document's words where
// one is outside the vocabulary its WordsToKeep names).
void check_corpus_ranges(const Corpus& corpus, int L, int v, const std::string& file);
