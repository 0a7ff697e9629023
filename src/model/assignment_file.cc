/*
 * Writes the topics of a corpus as text and reads them back. write_assignment groups documents
 * into blocks, formats them with append_topic_line, on several threads if asked, and passes them
 * in order to one OutputFile. The reader takes its integers from a TextScanner and relies on the
 * corpus alone for how many belong to each document, so the corpus must have the same document
 * lengths in the same order as when the file was written. A topic out of range gives the same
 * message from the reader and from check_assignment_topics, through place and outside_message.
 */
#include "model/assignment_file.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "files/fail.h"
#include "files/ordered_blocks.h"
#include "files/output_file.h"
#include "files/text.h"
#include "files/text_scan.h"

namespace {
// The longest "%d " of a topic: "-2147483648 ".
constexpr size_t kTopicRoom = 12;
constexpr size_t kPositionsPerBlock = size_t{1} << 14;

std::string z_path(const char* dir) { return std::string(shown(dir)) + "/z.txt"; }

std::string place(const std::string& file, size_t d, size_t i) {
  return file + ", document " + std::to_string(d) + ", position " + std::to_string(i);
}

std::string outside_message(int topic, int K) {
  return "topic " + std::to_string(topic) + " is outside 0.." + std::to_string(K - 1);
}
}  // namespace

void append_topic_line(TextBlock& text, const int* topics, size_t size) {
  // Twelve bytes per topic plus one for the newline: 3 topics reserve 37, an empty document 1. The
  // loop writes through a bare pointer, so this bound is what keeps it inside the block.
  char* cursor = text.room(size * kTopicRoom + 1);
  for (size_t i = 0; i < size; ++i) {  // "%d "
    cursor = std::to_chars(cursor, cursor + kTopicRoom, topics[i]).ptr;
    *cursor++ = ' ';
  }
  *cursor++ = '\n';
  text.set_end(cursor);
}

void write_assignment(const Corpus* corpus, const assignment* z, const std::string& path, int threads) {
  // Blocks of whole documents, each one closed once it holds
  // kPositionsPerBlock positions.
  std::vector<int> block_starts;
  // Starts full so that document 0 opens a block. Documents of 10000, 10000 and 5 positions give
  // the starts 0 and 2 and then the end 3: the second still joins the first block, which at 20000
  // is closed before the third.
  size_t positions = kPositionsPerBlock;
  for (int d = 0; d < corpus->num_docs; ++d) {
    if (positions >= kPositionsPerBlock) {
      block_starts.push_back(d);
      positions = 0;
    }
    positions += z->z[static_cast<size_t>(d)].size();
  }
  // The end of the last block; a corpus without documents has just this entry, hence no blocks and
  // an empty file.
  block_starts.push_back(corpus->num_docs);

  OutputFile out(path);
  auto format = [&](size_t b, TextBlock& text) {
    for (int d = block_starts[b]; d < block_starts[b + 1]; ++d) {
      const std::vector<int>& topics = z->z[static_cast<size_t>(d)];
      append_topic_line(text, topics.data(), topics.size());
    }
  };
  write_blocks_in_order(threads, block_starts.size() - 1, format,
                        [&](const TextBlock& text) { out.write(text.data(), text.size()); });
  out.commit();
}

void save_topic_assignmnet(const char* dir, const std::function<void(const std::string&)>& write_topics) {
  std::printf("Saving topic assignment ......\n");
  write_topics(z_path(dir));
  std::printf("Finished!!!\n");
}

assignment* read_topic_assignmnet(const Corpus* corpus, const char* dir) {
  return read_topic_assignmnet(corpus, dir, nullptr, 0);
}

assignment* read_topic_assignmnet(const Corpus* corpus, const char* dir, const std::vector<char>* kept,
                                  int K) {
  // Owned here until complete, so that a harness whose fail handler throws
  // loses nothing when a topic is rejected.
  std::unique_ptr<assignment> z(new_assignment(corpus, kept == nullptr, kept));
  std::printf("Reading topic assignment ......\n");
  const std::string path = z_path(dir);
  TextScanner scanner;
  if (!scanner.open(path)) fail_with_fixed_message(stdout, "Cannot open file " + path);
  size_t positions = 0;
  // The first topic outside 0..K-1, reported only once the whole file has
  // been read, as check_assignment_topics would report it afterwards.
  bool outside = false;
  size_t outside_document = 0;
  size_t outside_position = 0;
  int outside_topic = 0;
  for (size_t d = 0; d < z->z.size(); ++d) {
    const bool keeps = kept == nullptr || (*kept)[d] != 0;
    const auto length = static_cast<size_t>(corpus->docs[d].length);
    if (keeps) z->z[d].resize(length);
    for (size_t i = 0; i < length; ++i) {
      int topic = 0;
      // Read even for a document that is not kept, or the scanner would fall behind and hand its
      // topics to the next one.
      const TextScanner::Status status = scanner.next_int(topic);
      if (status != TextScanner::Status::ok) fail(place(path, d, i), "topic " + describe(status, scanner));
      if (keeps) z->z[d][i] = topic;
      // K of 0, which the two-argument overload passes, turns the range check off.
      if (K > 0 && !outside && (topic < 0 || topic >= K)) {
        outside = true;
        outside_document = d;
        outside_position = i;
        outside_topic = topic;
      }
    }
    positions += length;
  }
  std::string_view extra;
  if (scanner.next_word(extra))
    fail(path, "holds more topics than the " + std::to_string(positions) +
                   " word positions of the corpus (the first extra one is \"" + std::string(extra) + "\")");
  std::printf("Finished!!!\n");
  if (outside) fail(place(path, outside_document, outside_position), outside_message(outside_topic, K));
  return z.release();
}

void check_assignment_topics(const assignment* z, int K, const std::string& file) {
  for (size_t d = 0; d < z->z.size(); ++d)
    for (size_t i = 0; i < z->z[d].size(); ++i) {
      const int topic = z->z[d][i];
      if (topic < 0 || topic >= K) fail(place(file, d, i), outside_message(topic, K));
    }
}
