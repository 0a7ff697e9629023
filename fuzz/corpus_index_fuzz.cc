// The index beside a corpus file, as a process that keeps every other
// document reads it. The first input byte chooses whether the header is
// given the corpus file's true size and modification time and whether the
// checksum is made right, so that the records behind are reached; the rest
// is the index. No index may crash the reader or make it read outside the
// files; one whose checksum was not made right must leave the read as the
// reading of the text gives it, or a difference aborts.
#include <sys/stat.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "corpus/corpus.h"
#include "corpus/corpus_index.h"
#include "fuzz_support.h"

namespace {

constexpr int vocabulary_size = 3;
const char corpus_text[] = "5\n0 2 1 2\n1 2 0 1\n2 0 1 1 1\n0 3 1\n1 1\n1 1 2\n";

void put_u64(std::string& bytes, size_t at, uint64_t value) {
  for (int i = 0; i < 8; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<char>(value >> (8 * i));
}

// The index's checksum: the CRC-32 of its bytes before the sum (56) and
// after it.
void seal(std::string& bytes) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  uLong sum = crc32_z(crc32_z(0L, Z_NULL, 0), data, 56);
  if (bytes.size() > 64) sum = crc32_z(sum, data + 64, bytes.size() - 64);
  put_u64(bytes, 56, sum);
}

WordsToKeep every_other() {
  return {[](const Corpus& corpus) {
            std::vector<char> kept(corpus.docs.size());
            for (size_t d = 0; d < kept.size(); ++d) kept[d] = d % 2 == 0 ? 1 : 0;
            return kept;
          },
          vocabulary_size, false};
}

bool same(const Corpus& a, const Corpus& b) {
  bool equal = a.docs.size() == b.docs.size() && a.total_words == b.total_words &&
               a.max_length == b.max_length && a.lines.first == b.lines.first &&
               a.lines.unaligned == b.lines.unaligned;
  for (size_t d = 0; equal && d < a.docs.size(); ++d)
    equal = a.docs[d].label == b.docs[d].label && a.docs[d].length == b.docs[d].length &&
            a.docs[d].words == b.docs[d].words;
  return equal;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string& dir = fuzz::work_dir();
  static const std::string corpus_path = fuzz::write_file("corpus.txt", corpus_text);
  static FileStamp stamp;
  static Corpus from_text{0, 0, 0, {}};
  static const bool ready = [&] {
    if (!stamp_of(corpus_path, &stamp)) std::abort();
    const WordsToKeep words = every_other();
    read_data(dir.c_str(), "corpus.txt", nullptr, &from_text, nullptr, 1.0, &words);
    return true;
  }();
  (void)ready;

  std::string index(reinterpret_cast<const char*>(data) + 1, size - 1);
  if ((data[0] & 1) != 0 && index.size() >= 32) {
    put_u64(index, 16, stamp.size);
    put_u64(index, 24, static_cast<uint64_t>(stamp.modified_ns));
  }
  const bool sealed = (data[0] & 2) != 0 && index.size() >= 64;
  if (sealed) seal(index);
  fuzz::write_file("corpus.txt.index", index);

  fuzz::accepted([&] {
    const WordsToKeep words = every_other();
    Corpus part{0, 0, 0, {}};
    try {
      read_data(dir.c_str(), "corpus.txt", nullptr, &part, nullptr, 1.0, &words);
    } catch (const fuzz::Rejected&) {
      if (sealed) throw;
      std::fprintf(stderr, "an index with a wrong checksum stopped a read of a sound corpus file\n");
      std::abort();
    }
    if (!sealed && !same(part, from_text)) {
      std::fprintf(stderr, "an index with a wrong checksum changed what was read\n");
      std::abort();
    }
  });
  return 0;
}
