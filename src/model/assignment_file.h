#pragma once
// "z.txt": the topic of every word position, one line per document.
#include <functional>
#include <string>
#include <vector>

#include "corpus/corpus.h"
#include "files/ordered_blocks.h"
#include "model/counts.h"

// One line per document, "%d " per position: the layout of "z.txt". Blocks of
// documents are formatted on `threads` threads: the same bytes at any count.
void write_assignment(const Corpus* corpus, const assignment* z, const std::string& path, int threads = 1);
// Appends one document's line of "z.txt": "%d " per topic, then "\n".
void append_topic_line(TextBlock& text, const int* topics, size_t size);
// "<dir>/z.txt", written by `write_topics` (handed its path) between the
// run's lines that announce it.
void save_topic_assignmnet(const char* dir, const std::function<void(const std::string&)>& write_topics);
// Takes the integers of <dir>/z.txt in sequence, whatever the line layout.
// A missing file prints "Cannot open file ..." and exits 1; text that is not a
// number, a file that ends early or holds more integers than the corpus has
// positions stops with an error naming the document and position.
assignment* read_topic_assignmnet(const Corpus* corpus, const char* dir);
// The same, keeping the topics of only the documents flagged in `kept` (one
// flag per document; the others' left empty), and, with K > 0, stopping as
// check_assignment_topics does once the file has been read: every line is
// read and checked, kept or not, so that every reader of the file stops at
// the same place with the same message.
assignment* read_topic_assignmnet(const Corpus* corpus, const char* dir, const std::vector<char>* kept,
                                  int K);
// Stops with an error naming the document and position when a stored topic is
// outside 0..K-1; called before any count is built from the assignment.
void check_assignment_topics(const assignment* z, int K, const std::string& file);
