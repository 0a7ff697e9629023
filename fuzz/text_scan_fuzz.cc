// The scanner every reader uses, on any bytes: read in pieces of 1 to 7
// bytes it must hand out the words, lines, numbers and messages it hands
// out reading the whole input in one piece, and from the point after any
// word it must go on as it did there. A difference aborts.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "files/text_scan.h"
#include "fuzz_support.h"

namespace {

// Every word with its line, every number's value or message, and where the
// scanner stood after each word.
struct Seen {
  std::vector<std::string> events;
  std::vector<ScanPoint> points;
};

Seen scan(const std::string& path, size_t piece) {
  Seen seen;
  TextScanner words(piece);
  if (!words.open(path)) std::abort();
  for (std::string_view word; words.next_word(word);) {
    seen.events.push_back(std::string(word) + "@" + std::to_string(words.line()));
    seen.points.push_back(words.point());
  }
  seen.events.push_back("end@" + std::to_string(words.line()) + ":" + words.last_word());
  TextScanner numbers(piece);
  if (!numbers.open(path)) std::abort();
  for (int value = 0;;) {
    const TextScanner::Status status = numbers.next_int(value);
    if (status == TextScanner::Status::end) break;
    seen.events.push_back(status == TextScanner::Status::ok ? std::to_string(value)
                                                            : describe(status, numbers));
  }
  return seen;
}

// The words and lines from `point` on.
std::vector<std::string> rest_from(const std::string& path, size_t piece, const ScanPoint& point) {
  TextScanner scanner(piece);
  if (!scanner.open(path)) std::abort();
  scanner.seek(point);
  std::vector<std::string> rest;
  for (std::string_view word; scanner.next_word(word);)
    rest.push_back(std::string(word) + "@" + std::to_string(scanner.line()));
  return rest;
}

[[noreturn]] void differ(size_t piece, const char* what) {
  std::fprintf(stderr, "pieces of %zu bytes: %s differ from the whole input's\n", piece, what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::write_file("text.txt", {reinterpret_cast<const char*>(data), size});
  const Seen whole = scan(path, TextScanner::default_piece_size);
  for (size_t piece = 1; piece <= 7; ++piece) {
    const Seen pieces = scan(path, piece);
    if (pieces.events != whole.events) differ(piece, "the words, lines or numbers");
    if (whole.points.empty()) continue;
    // One point, chosen by the input: after its word the rest must follow.
    const size_t at = (size + piece) % whole.points.size();
    const size_t words = whole.points.size();
    std::vector<std::string> expected(whole.events.begin() + static_cast<long>(at) + 1,
                                      whole.events.begin() + static_cast<long>(words));
    if (rest_from(path, piece, whole.points[at]) != expected) differ(piece, "the words after a seek");
  }
  return 0;
}
