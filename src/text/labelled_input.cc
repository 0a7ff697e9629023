/*
 * Turns a labelled file or a directory tree into a stream of checked documents, each passed to a
 * callback as soon as it is read. The kind of path picks the line reader or the directory reader;
 * both drop a byte-order mark, check size and UTF-8 before the callback runs, and add to the
 * caller's counts. The label, source and text handed over point into buffers that are reused or
 * destroyed later, so a callback must copy what it keeps. The checks rely on fail not returning,
 * and earlier documents have already been delivered when one stops the run.
 */
#include "text/labelled_input.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "files/fail.h"
#include "text/tokenizer.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

// The line breaks would split a line of labels.txt or docs.txt in two.
void check_one_line(const std::string& name, const std::string& where) {
  if (name.find_first_of("\r\n") != std::string::npos)
    fail(where, "a name with a line break cannot be written as one line");
}

void check_text(std::string_view text, const std::string& where) {
  // Size comes first because invalid_utf8_at counts in int32_t.
  if (text.size() > max_text_bytes)
    fail(where, "a document of " + std::to_string(text.size()) + " bytes is longer than " +
                    std::to_string(max_text_bytes));
  const size_t bad = invalid_utf8_at(text);
  if (bad == std::string_view::npos) return;
  const size_t line_start = text.rfind('\n', bad);
  const size_t line =
      1 + static_cast<size_t>(std::count(text.begin(), text.begin() + static_cast<long>(bad), '\n'));
  const size_t column = bad - (line_start == std::string_view::npos ? 0 : line_start + 1) + 1;
  fail(where + ", line " + std::to_string(line), "invalid UTF-8 at byte " + std::to_string(column));
}

void read_lines(const std::string& input, const std::function<void(const InputDocument&)>& take,
                InputCounts& counts) {
  std::ifstream in(input, std::ios::binary);
  if (!in) fail(input, std::string("cannot open: ") + std::strerror(errno));
  std::string line;
  while (std::getline(in, line)) {
    ++counts.lines;
    const std::string where = input + ", line " + std::to_string(counts.lines);
    // Stripped before the blank test, so a first line holding nothing but the mark counts as
    // blank.
    if (counts.lines == 1 && line.compare(0, byte_order_mark.size(), byte_order_mark) == 0)
      line.erase(0, byte_order_mark.size());
    // getline removes only the "\n", so a CRLF line still ends in "\r" here; an otherwise empty
    // one must count as blank.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) {
      ++counts.blank_lines;
      continue;
    }
    // Only the first tab separates; later ones stay in the text. "sport" followed by a tab and
    // nothing else is accepted as a document with empty text.
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) fail(where, "no tab between the label and the text");
    if (tab == 0) fail(where, "the label before the tab is empty");
    if (line.size() > max_text_bytes)
      fail(where, "a line of " + std::to_string(line.size()) + " bytes is longer than " +
                      std::to_string(max_text_bytes));
    const size_t bad = invalid_utf8_at(line);
    if (bad != std::string::npos) fail(where, "invalid UTF-8 at byte " + std::to_string(bad + 1));
    const std::string label = line.substr(0, tab);
    check_one_line(label, where);  // a "\r" inside the line stays in it
    // Blank lines are counted too, so the number matches the line in the input file.
    const std::string source = std::to_string(counts.lines);
    take(InputDocument{label, source, std::string_view(line).substr(tab + 1)});
  }
  // getline ends the loop the same way at the end of the file and on a read error; without this
  // test a truncated read would pass as a complete input.
  if (in.bad()) fail(input, std::string("cannot read: ") + std::strerror(errno));
}

bool hidden(const fs::path& path) { return path.filename().string().rfind('.', 0) == 0; }

// Sorted entries of `dir`, hidden ones left out and counted.
std::vector<fs::path> entries_of(const fs::path& dir, InputCounts& counts) {
  std::vector<fs::path> entries;
  std::error_code error;
  // A failing step also ends the loop, so the error has to be tested afterwards or a partial
  // listing would be taken as whole.
  for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
    if (hidden(it->path()))
      ++counts.hidden;
    else
      entries.push_back(it->path());
  }
  if (error) fail(dir.string(), "cannot list the directory: " + error.message());
  // The directory iterator promises no order; sorting keeps the document order, and whatever is
  // later drawn from it by seed, repeatable.
  std::sort(entries.begin(), entries.end());
  return entries;
}

// Every text file below `dir`, depth first in sorted order.
void collect_files(const fs::path& dir, std::vector<fs::path>& files, InputCounts& counts) {
  for (const fs::path& entry : entries_of(dir, counts)) {
    std::error_code error;
    // status follows symbolic links, so a link to a file or directory is treated as its target.
    const fs::file_status status = fs::status(entry, error);
    if (fs::is_directory(status))
      collect_files(entry, files, counts);
    else if (fs::is_regular_file(status))
      files.push_back(entry);
    else
      fail(entry.string(), error ? "cannot read: " + error.message() : "not a regular file");
  }
}

void read_directory(const fs::path& input, const std::function<void(const InputDocument&)>& take,
                    InputCounts& counts) {
  counts.directory = true;
  std::string text;
  std::string error;
  // Each visible entry directly below the input must be a directory; a stray file there stops the
  // run, while hidden entries have already been skipped.
  for (const fs::path& label_dir : entries_of(input, counts)) {
    if (!fs::is_directory(label_dir))
      fail(label_dir.string(), "not a directory: the input directory holds one subdirectory per label");
    const std::string label = label_dir.filename().string();
    check_one_line(label, label_dir.string());
    std::vector<fs::path> files;
    collect_files(label_dir, files, counts);
    if (files.empty()) fail(label_dir.string(), "the label's directory holds no text files");
    for (const fs::path& file : files) {
      // With input "data", the file "data/sport/a/1.txt" gets the label "sport" and the source
      // "sport/a/1.txt".
      const std::string source = file.lexically_relative(input).generic_string();
      check_one_line(source, file.string());
      if (!read_text_file(file.string(), text, error)) fail(file.string(), "cannot read: " + error);
      if (text.compare(0, byte_order_mark.size(), byte_order_mark) == 0)
        text.erase(0, byte_order_mark.size());
      check_text(text, file.string());
      // An empty file still becomes a document with empty text, unlike a blank line in file mode.
      // The view into text lasts only until the next file is read.
      take(InputDocument{label, source, text});
    }
  }
}

}  // namespace

bool read_text_file(const std::string& path, std::string& text, std::string& error) {
  text.clear();
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    error = std::strerror(errno);
    return false;
  }
  struct stat info;
  // Opening a directory for reading can succeed on POSIX systems and fail only at the first read,
  // so it is turned away here with a clear message.
  if (fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode)) {
    std::fclose(file);
    error = std::strerror(EISDIR);
    return false;
  }
  char buffer[1 << 16];
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, got);
  const bool failed = std::ferror(file) != 0;
  // Saved before fclose, which may change errno. On failure text may hold the part read so far.
  const int err = errno;
  std::fclose(file);
  if (failed) error = std::strerror(err != 0 ? err : EIO);
  return !failed;
}

void read_labelled_input(const std::string& input, const std::function<void(const InputDocument&)>& take,
                         InputCounts& counts) {
  std::error_code error;
  const fs::file_status status = fs::status(input, error);
  if (error) fail(input, "cannot open: " + error.message());
  // Anything that is not a directory goes to the line reader, which only reads forward.
  if (fs::is_directory(status))
    read_directory(input, take, counts);
  else
    read_lines(input, take, counts);
}
