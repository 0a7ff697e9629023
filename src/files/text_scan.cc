#include "files/text_scan.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>

#include "files/fail.h"

namespace {
// The white space of "%s" and "%d" in the C locale, which the program never
// leaves: blank, and tab through carriage return. Inline, since the library's
// isspace, a call per byte, took a third of reading a corpus.
bool is_space(char ch) { return ch == ' ' || (ch >= '\t' && ch <= '\r'); }
}  // namespace

TextScanner::TextScanner(size_t piece_size) : piece_size_(std::max<size_t>(piece_size, 1)) {}

// A read error counts as unreadable: a directory opens like a file but reads
// as nothing, and must not pass for an empty file.
bool TextScanner::open(const std::string& path) {
  file_.reset(std::fopen(path.c_str(), "rb"));
  if (file_ == nullptr) return false;
  path_ = path;
  size_ = 0;
  piece_offset_ = 0;
  pos_ = 0;
  last_in_copy_ = true;
  last_copy_.clear();
  line_ = 1;
  read_error_ = false;
  // A file smaller than a piece takes a buffer of its size (and a byte more,
  // so that the read that finds its end needs no more room).
  size_t room = piece_size_;
  struct stat info;
  if (fstat(fileno(file_.get()), &info) == 0 && S_ISREG(info.st_mode) &&
      static_cast<uint64_t>(info.st_size) < room)
    room = static_cast<size_t>(info.st_size) + 1;
  if (capacity_ != room) {
    buffer_.reset(new char[room]);
    capacity_ = room;
  }
  // Pieces may be shorter than the byte-order mark.
  while (size_ < 3 && read_piece(0)) {
  }
  if (read_error_) {
    file_.reset();
    return false;
  }
  if (size_ >= 3 && std::memcmp(buffer_.get(), "\xEF\xBB\xBF", 3) == 0) pos_ = 3;
  return true;
}

void TextScanner::keep_last_word() {
  if (last_in_copy_) return;
  last_copy_.assign(buffer_.get() + last_begin_, last_size_);
  last_in_copy_ = true;
}

bool TextScanner::read_piece(size_t keep_from) {
  if (file_ == nullptr) return false;  // never opened, or failed to
  keep_last_word();
  size_ -= keep_from;
  if (size_ > 0) std::memmove(buffer_.get(), buffer_.get() + keep_from, size_);
  piece_offset_ += keep_from;
  pos_ -= keep_from;
  if (capacity_ == size_) {  // a word that fills the room
    const size_t capacity = 2 * capacity_;
    std::unique_ptr<char[]> grown(new char[capacity]);
    if (size_ > 0) std::memcpy(grown.get(), buffer_.get(), size_);
    buffer_ = std::move(grown);
    capacity_ = capacity;
  }
  const size_t room = std::min(piece_size_, capacity_ - size_);
  const size_t got = std::fread(buffer_.get() + size_, 1, room, file_.get());
  size_ += got;
  if (got > 0) return true;
  read_error_ = std::ferror(file_.get()) != 0;
  return false;
}

void TextScanner::fail_to_read() const {
  fail(path_ + ", byte " + std::to_string(piece_offset_ + size_),
       std::string("cannot be read: ") + std::strerror(errno));
}

bool TextScanner::next_word(std::string_view& word) {
  for (;;) {
    for (; pos_ < size_ && is_space(buffer_[pos_]); ++pos_)
      if (buffer_[pos_] == '\n') ++line_;
    if (pos_ < size_) break;
    if (!read_piece(pos_)) {
      if (read_error_) fail_to_read();
      return false;
    }
  }
  // A word that runs to the end of the piece goes on in the next one.
  size_t start = pos_;
  for (;;) {
    while (pos_ < size_ && !is_space(buffer_[pos_])) ++pos_;
    if (pos_ < size_) break;
    const bool more = read_piece(start);
    start = 0;
    if (!more) {
      if (read_error_) fail_to_read();
      break;
    }
  }
  last_begin_ = start;
  last_size_ = pos_ - start;
  last_in_copy_ = false;
  word = std::string_view(buffer_.get() + start, pos_ - start);
  return true;
}

std::string TextScanner::last_word() const {
  return last_in_copy_ ? last_copy_ : std::string(buffer_.get() + last_begin_, last_size_);
}

void TextScanner::seek(const ScanPoint& point) {
  line_ = point.line;
  if (point.offset >= piece_offset_ && point.offset - piece_offset_ <= size_) {
    pos_ = static_cast<size_t>(point.offset - piece_offset_);
    return;
  }
  keep_last_word();
  size_ = 0;
  pos_ = 0;
  piece_offset_ = point.offset;
  if (point.offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max()) ||
      fseeko(file_.get(), static_cast<off_t>(point.offset), SEEK_SET) != 0)
    fail_to_read();
}

TextScanner::Status TextScanner::next_int(int& value) {
  std::string_view word;
  if (!next_word(word)) return Status::end;
  const char* first = word.data();
  const char* last = word.data() + word.size();
  // "%d" takes an explicit plus sign, but not one followed by a minus
  if (last - first > 1 && first[0] == '+' && first[1] != '-') ++first;
  const auto [end, error] = std::from_chars(first, last, value);
  if (error == std::errc::result_out_of_range) return Status::out_of_range;
  if (error != std::errc() || end != last) return Status::not_number;
  return Status::ok;
}

std::string describe(TextScanner::Status status, const TextScanner& scanner) {
  switch (status) {
    case TextScanner::Status::end: return "missing: the file ends early";
    case TextScanner::Status::not_number: return "\"" + scanner.last_word() + "\" is not a number";
    case TextScanner::Status::out_of_range: return scanner.last_word() + " is beyond the range of an int";
    case TextScanner::Status::ok: break;
  }
  return "read";
}
