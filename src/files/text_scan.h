#pragma once
// Reads a text file piece by piece and hands out its white-space separated
// words and decimal integers one by one, as the C library's "%s" and "%d" see
// them. Only the current piece (and a word that runs past its end) is held,
// never the whole file.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

// A place in the file to come back to: the byte offset just past a word
// read, and the line it stands on.
struct ScanPoint {
  uint64_t offset = 0;
  int line = 1;
};

class TextScanner {
 public:
  enum class Status { ok, end, not_number, out_of_range };

  static constexpr size_t default_piece_size = size_t{1} << 20;

  // Up to `piece_size` bytes are read at a time (at least 1); a smaller file
  // takes a buffer of its size, and more room is taken only for a word
  // longer than that.
  explicit TextScanner(size_t piece_size = default_piece_size);

  // Returns false when the file cannot be opened or read. A UTF-8 byte-order
  // mark at the start is no part of the text.
  bool open(const std::string& path);

  // The next run of non-white characters; false at the end of the text. The
  // view is valid until the next call.
  bool next_word(std::string_view& word);
  // The next word as an int: an optional sign and decimal digits only.
  Status next_int(int& value);

  // Text of the word last read, for error messages.
  std::string last_word() const;
  // The line (from 1) on which the word last read stands.
  int line() const { return line_; }

  // Where the scanner stands: just past the word last read (or the
  // byte-order mark).
  ScanPoint point() const { return {piece_offset_ + pos_, line_}; }
  // Goes on from a point taken of this file earlier, counting lines from
  // its line; the word last read stays. A failed seek stops the run.
  void seek(const ScanPoint& point);

 private:
  // Drops the bytes before `keep_from` and reads the next piece behind the
  // rest; false at the end of the file or on a read error (read_error_).
  bool read_piece(size_t keep_from);
  // Copies the word last read out of the piece, before the piece goes.
  void keep_last_word();
  // Stops the run, naming the file and the byte, after a failed read or seek.
  [[noreturn]] void fail_to_read() const;

  struct Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };

  size_t piece_size_;
  std::unique_ptr<std::FILE, Closer> file_;
  std::string path_;
  // The bytes at piece_offset_.. of the file: size_ of capacity_, left
  // uninitialised beyond size_ (a small file touches one page).
  std::unique_ptr<char[]> buffer_;
  size_t capacity_ = 0;
  size_t size_ = 0;
  uint64_t piece_offset_ = 0;
  size_t pos_ = 0;
  // The word last read: at last_begin_ in buffer_, or in last_copy_ once the
  // bytes before the current word were dropped. Kept as a place, not a view,
  // so that a moved scanner keeps it.
  size_t last_begin_ = 0;
  size_t last_size_ = 0;
  bool last_in_copy_ = true;
  std::string last_copy_;
  int line_ = 1;
  bool read_error_ = false;
};

// "not a number", "beyond the range of an int", "missing: the file ends early".
std::string describe(TextScanner::Status status, const TextScanner& scanner);
