#pragma once
// What every fuzz target shares: the input written to a file in a private
// directory, the readers' `fail` turned into an exception, and a leak check
// for the inputs a reader accepts.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

// Thrown by the installed fail handler once the message has been checked.
struct Rejected {};

// The directory the inputs are written to; created on first use, with the
// fail handler installed and standard output sent to /dev/null (the readers
// print progress lines that would only slow the fuzzer down).
const std::string& work_dir();

// Writes `bytes` to <work_dir>/<name> (subdirectories must exist) and returns the path.
std::string write_file(const std::string& name, std::string_view bytes);

// The input cut at its NUL bytes into `parts` pieces; missing pieces are empty
// and the last piece keeps any further NUL bytes.
std::vector<std::string_view> split_input(const uint8_t* data, size_t size, size_t parts);

// Runs `read` and returns whether the reader accepted the input (returned
// instead of rejecting it through fail). A rejected input ends the real
// program, which gives its memory back with the process, so the heap is only
// checked after an accepted one: every block allocated by `read` must have
// been freed by the time it returns, or the target aborts.
template <typename Read>
bool accepted(Read&& read);

// Allocation bookkeeping behind `accepted`.
void begin_watch();
bool end_watch_balanced();
[[noreturn]] void report_leak();

template <typename Read>
bool accepted(Read&& read) {
  for (int attempt = 0;; ++attempt) {
    begin_watch();
    try {
      read();
    } catch (const Rejected&) {
      end_watch_balanced();
      return false;
    }
    if (end_watch_balanced()) return true;
    // The first run of a path may set up the C library's own state (locale,
    // stream buffers) for good; a leak must repeat.
    if (attempt == 1) report_leak();
  }
}

}  // namespace fuzz
