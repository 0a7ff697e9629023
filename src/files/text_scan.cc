#include "files/text_scan.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <utility>

// A read error counts as unreadable: a directory opens like a file but reads
// as nothing, and must not pass for an empty file.
bool TextScanner::open(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  std::string text;
  char chunk[65536];
  for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) text.append(chunk, got);
  const bool read_error = std::ferror(file) != 0;
  std::fclose(file);
  if (read_error) return false;
  text_ = std::move(text);
  pos_ = text_.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  line_ = 1;
  return true;
}

bool TextScanner::next_word(std::string_view& word) {
  const auto is_space = [](char ch) { return std::isspace(static_cast<unsigned char>(ch)) != 0; };
  for (; pos_ < text_.size() && is_space(text_[pos_]); ++pos_)
    if (text_[pos_] == '\n') ++line_;
  if (pos_ == text_.size()) return false;
  const size_t start = pos_;
  while (pos_ < text_.size() && !is_space(text_[pos_])) ++pos_;
  word = std::string_view(text_).substr(start, pos_ - start);
  last_ = word;
  return true;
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
