#pragma once
// Labelled raw text: a file of "label<TAB>text" lines, or a directory with one
// subdirectory per label holding text files.
#include <functional>
#include <string>
#include <string_view>

struct InputDocument {
  const std::string& label;
  const std::string& source;  // the line number (file) or the path below INPUT (directory)
  std::string_view text;      // valid UTF-8, at most max_text_bytes
};

struct InputCounts {
  bool directory = false;
  long long lines = 0;        // file: lines read
  long long blank_lines = 0;  // file: empty lines, skipped
  long long hidden = 0;       // directory: entries whose name starts with "." skipped
};

// Hands every document of `input` to `take`, in the order of the file, or of
// the labels and then the paths below each label, both sorted by bytes. In
// file mode the label is everything before the first tab and a final "\r" is
// dropped (CRLF lines); a UTF-8 byte-order mark opening a file is dropped. Stops the
// run, naming the file and the line, on a line without a tab, an empty label,
// invalid UTF-8, an unreadable file, or a directory without documents.
void read_labelled_input(const std::string& input, const std::function<void(const InputDocument&)>& take,
                         InputCounts& counts);

// The whole file; false with `error` set (a directory does not read).
bool read_text_file(const std::string& path, std::string& text, std::string& error);
