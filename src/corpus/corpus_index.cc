#include "corpus/corpus_index.h"

#include <sys/stat.h>
#include <zlib.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

#include "files/fail.h"
#include "files/output_file.h"

const char* const index_missing = "is missing";

namespace {

constexpr char magic[8] = {'k', 'e', 'l', 'v', 'o', 'i', 'd', 'x'};
constexpr uint32_t version = 1;
constexpr size_t head_size = 64;
constexpr size_t record_size = 32;
// Records are read and written this many at a time.
constexpr size_t records_per_block = 4096;

void put_u32(unsigned char* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}
void put_u64(unsigned char* at, uint64_t value) {
  for (int i = 0; i < 8; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}
uint32_t get_u32(const unsigned char* at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | at[i];
  return value;
}
uint64_t get_u64(const unsigned char* at) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | at[i];
  return value;
}
int32_t get_i32(const unsigned char* at) { return static_cast<int32_t>(get_u32(at)); }

// The CRC-32 of the parts added, in order.
class Checksum {
 public:
  void add(const unsigned char* bytes, size_t size) { crc_ = crc32_z(crc_, bytes, size); }
  uint64_t value() const { return crc_; }

 private:
  uLong crc_ = crc32_z(0L, Z_NULL, 0);
};

void encode(const IndexedDocument& doc, unsigned char* at) {
  put_u64(at, doc.offset);
  const int32_t fields[] = {doc.label_line, doc.end_line, doc.label, doc.length, doc.smallest, doc.largest};
  for (size_t i = 0; i < 6; ++i) put_u32(at + 8 + 4 * i, static_cast<uint32_t>(fields[i]));
}

IndexedDocument decode(const unsigned char* at) {
  return {get_u64(at),      get_i32(at + 8),  get_i32(at + 12), get_i32(at + 16),
          get_i32(at + 20), get_i32(at + 24), get_i32(at + 28)};
}

// The header before its checksum.
std::array<unsigned char, head_size - 8> encode_head(const CorpusIndexHead& head, uint64_t count) {
  std::array<unsigned char, head_size - 8> bytes{};
  std::memcpy(bytes.data(), magic, sizeof magic);
  put_u32(&bytes[8], version);
  put_u32(&bytes[12], record_size);
  put_u64(&bytes[16], head.corpus.size);
  put_u64(&bytes[24], static_cast<uint64_t>(head.corpus.modified_ns));
  put_u64(&bytes[32], count);
  put_u64(&bytes[40], count);
  put_u32(&bytes[48], static_cast<uint32_t>(head.after_line));
  put_u32(&bytes[52], head.one_per_line ? 1 : 0);
  return bytes;
}

struct Closer {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// A record that no well-formed corpus file of `size` bytes could give after
// `previous` (null for the first): its checksum could still be right.
bool impossible(const IndexedDocument& doc, const IndexedDocument* previous, uint64_t size) {
  if (doc.offset >= size || doc.label_line < 1 || doc.end_line < doc.label_line || doc.length < 0)
    return true;
  if (doc.length == 0 ? doc.smallest != 0 || doc.largest != -1 : doc.smallest > doc.largest) return true;
  if (previous == nullptr) return false;
  return doc.offset <= previous->offset || doc.label_line < previous->end_line;
}

}  // namespace

std::string index_path_of(const std::string& corpus_path) { return corpus_path + ".index"; }

bool stamp_of(const std::string& path, FileStamp* stamp) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return false;
  stamp->size = static_cast<uint64_t>(info.st_size);
  stamp->modified_ns = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  return true;
}

void write_corpus_index(const std::string& path, const CorpusIndexHead& head,
                        const std::vector<IndexedDocument>& documents) {
  OutputFile file(path);
  Checksum checksum;
  const auto bytes = encode_head(head, documents.size());
  checksum.add(bytes.data(), bytes.size());
  std::vector<unsigned char> block(record_size * records_per_block);
  // The records go first to the checksum, then behind the header.
  for (size_t first = 0; first < documents.size(); first += records_per_block) {
    const size_t count = std::min(records_per_block, documents.size() - first);
    for (size_t i = 0; i < count; ++i) encode(documents[first + i], &block[record_size * i]);
    checksum.add(block.data(), record_size * count);
  }
  unsigned char sum[8];
  put_u64(sum, checksum.value());
  file.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  file.write(reinterpret_cast<const char*>(sum), sizeof sum);
  for (size_t first = 0; first < documents.size(); first += records_per_block) {
    const size_t count = std::min(records_per_block, documents.size() - first);
    for (size_t i = 0; i < count; ++i) encode(documents[first + i], &block[record_size * i]);
    file.write(reinterpret_cast<const char*>(block.data()), record_size * count);
  }
  file.commit();
}

std::string read_corpus_index(const std::string& path, const FileStamp& corpus,
                              const std::function<void(const CorpusIndexHead&, int64_t count)>& take_head,
                              const std::function<void(const IndexedDocument&)>& take) {
  std::unique_ptr<std::FILE, Closer> file(std::fopen(path.c_str(), "rb"));
  if (file == nullptr) return errno == ENOENT ? index_missing : "cannot be opened";
  struct stat info;
  if (fstat(fileno(file.get()), &info) != 0 || !S_ISREG(info.st_mode)) return "is not a readable file";
  unsigned char bytes[head_size];
  if (std::fread(bytes, 1, head_size, file.get()) != head_size ||
      std::memcmp(bytes, magic, sizeof magic) != 0)
    return "is not a corpus index";
  if (get_u32(bytes + 8) != version || get_u32(bytes + 12) != record_size)
    return "is of another version (" + std::to_string(get_u32(bytes + 8)) + ")";
  CorpusIndexHead head;
  head.corpus.size = get_u64(bytes + 16);
  head.corpus.modified_ns = static_cast<int64_t>(get_u64(bytes + 24));
  if (head.corpus.size != corpus.size || head.corpus.modified_ns != corpus.modified_ns)
    return "was made of another state of the corpus file (its size or modification time differs)";
  const uint64_t count = get_u64(bytes + 32);
  head.after_line = get_i32(bytes + 48);
  head.one_per_line = get_u32(bytes + 52) == 1;
  const uint64_t file_size = static_cast<uint64_t>(info.st_size);
  if (count != get_u64(bytes + 40) || count > static_cast<uint64_t>(std::numeric_limits<int>::max()) ||
      file_size != head_size + record_size * count || head.after_line < 0 || get_u32(bytes + 52) > 1)
    return "is damaged (its header does not match its length)";
  Checksum checksum;
  checksum.add(bytes, head_size - 8);
  take_head(head, static_cast<int64_t>(count));
  std::vector<unsigned char> block(record_size * records_per_block);
  IndexedDocument previous{};
  uint64_t words = 0;
  for (uint64_t first = 0; first < count; first += records_per_block) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(records_per_block, count - first));
    if (std::fread(block.data(), 1, record_size * n, file.get()) != record_size * n)
      return "cannot be read whole";
    checksum.add(block.data(), record_size * n);
    for (size_t i = 0; i < n; ++i) {
      const IndexedDocument doc = decode(&block[record_size * i]);
      words += static_cast<uint64_t>(doc.length);
      // Every word takes a byte and all but the last a separator.
      if (impossible(doc, first + i == 0 ? nullptr : &previous, corpus.size) || words > corpus.size)
        return "is damaged (document " + std::to_string(first + i) + ")";
      take(doc);
      previous = doc;
    }
  }
  if (checksum.value() != get_u64(bytes + head_size - 8)) return "is damaged (its checksum differs)";
  return "";
}
