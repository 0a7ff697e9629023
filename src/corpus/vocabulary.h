#pragma once
// The vocabulary: word id -> word text.
#include <string>
#include <vector>

struct vocab_entry {
  int id;            // 0-based position in the file
  std::string word;  // at most 99 characters
};

struct vocabulary {
  int size;
  std::vector<vocab_entry> entries;
};

// Every white-space separated word of the file, with ids 0, 1, 2, ... in order.
// No path or an unreadable file prints the fixed message and exits 1; a word of
// 100 characters or more stops with an error naming its position.
vocabulary* read_vocabulary(const char* path);
// One "%d:%s" line per entry (a listing, not the reading format).
void write_vocabulary(const vocabulary* vocab, const char* path);
void free_vocabulary(vocabulary* vocab);
