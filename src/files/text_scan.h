#pragma once
// Reads a whole text file and hands out its white-space separated words and
// decimal integers one by one, as the C library's "%s" and "%d" see them.
#include <string>
#include <string_view>

class TextScanner {
 public:
  enum class Status { ok, end, not_number, out_of_range };

  // Returns false when the file cannot be opened or read. A UTF-8 byte-order
  // mark at the start is no part of the text.
  bool open(const std::string& path);

  // The next run of non-white characters; false at the end of the text.
  bool next_word(std::string_view& word);
  // The next word as an int: an optional sign and decimal digits only.
  Status next_int(int& value);

  // Text of the word last read, for error messages.
  std::string last_word() const { return std::string(last_); }
  // The line (from 1) on which the word last read stands.
  int line() const { return line_; }

 private:
  std::string text_;
  size_t pos_ = 0;
  std::string_view last_;
  int line_ = 1;
};

// "not a number", "beyond the range of an int", "missing: the file ends early".
std::string describe(TextScanner::Status status, const TextScanner& scanner);
