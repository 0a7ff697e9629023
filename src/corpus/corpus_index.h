#pragma once
// The index of a corpus file: where each document begins and what a read
// that keeps only some documents' words needs to know of the others (label,
// length, smallest and largest word id, the lines it stands on), so that a
// process sampling a share of a large corpus parses only its own documents.
// Written once beside the corpus file ("<corpus file>.index") by
// `kelvo-import --index`, and used only while the corpus file keeps the
// size and modification time it had then.
//
// The file: a header of 64 bytes, then 32 bytes per document, every integer
// little-endian of the width named.
//   magic "kelvoidx" | u32 version | u32 record size | u64 corpus size |
//   i64 corpus modification time (ns) | i64 document count N | i64 records |
//   i32 line of the first word after the N documents (0: none) |
//   u32 1 when the first document's label and length share a line below N's, else 0 |
//   u64 checksum: the CRC-32 of the header before it and of the records
//   records: u64 offset | i32 label line | i32 end line | i32 label | i32 length |
//            i32 smallest word id | i32 largest word id
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// One document of a corpus file. `offset` is the byte where a scan for its
// label starts (just past the number before it); `end_line` is the line of
// its last number. A document without words has smallest 0 and largest -1.
struct IndexedDocument {
  uint64_t offset;
  int32_t label_line;
  int32_t end_line;
  int32_t label;
  int32_t length;
  int32_t smallest;
  int32_t largest;
};

// What identifies the corpus file an index was made of.
struct FileStamp {
  uint64_t size = 0;
  int64_t modified_ns = 0;
};

// The header's fields besides the records (N is the number of records).
struct CorpusIndexHead {
  FileStamp corpus;
  int32_t after_line = 0;  // 0 when no text follows the documents
  // The first document's label and length share a line below the count's:
  // a corpus file laid out one document a line, whose lines messages name.
  bool one_per_line = false;
};

// "<corpus_path>.index"
std::string index_path_of(const std::string& corpus_path);

// The size and modification time of the file at `path`; false when it
// cannot be read with stat.
bool stamp_of(const std::string& path, FileStamp* stamp);

// Writes the index to `path` through a temporary renamed into place; stops
// the run with a clear error when it cannot.
void write_corpus_index(const std::string& path, const CorpusIndexHead& head,
                        const std::vector<IndexedDocument>& documents);

// Reads the index at `path` made of a corpus file stamped `corpus`: hands
// the header, then every record in order, to `take_head` and `take`, then
// checks the checksum. Returns "" when the index is whole and of that file,
// and otherwise why not ("is missing" when it cannot be opened); the
// records handed over before a failure are then to be discarded. Never
// reads a record beyond the size the file has.
std::string read_corpus_index(const std::string& path, const FileStamp& corpus,
                              const std::function<void(const CorpusIndexHead&, int64_t count)>& take_head,
                              const std::function<void(const IndexedDocument&)>& take);

// The text of a missing index's reason, so that a caller can stay silent on it.
extern const char* const index_missing;
