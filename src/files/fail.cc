#include "files/fail.h"

#include <cstdio>
#include <cstdlib>

namespace {
FailHandler installed_handler = nullptr;
FixedMessageHandler installed_fixed_handler = nullptr;
}  // namespace

void set_fail_handler(FailHandler handler) { installed_handler = handler; }

void set_fixed_message_handler(FixedMessageHandler handler) { installed_fixed_handler = handler; }

void fail(const std::string& where, const std::string& what) {
  if (installed_handler != nullptr) installed_handler(where, what);
  std::fflush(stdout);  // keep what was printed so far ahead of the error
  std::fprintf(stderr, "error: %s: %s\n", where.c_str(), what.c_str());
  std::exit(1);
}

void fail_with_fixed_message(std::FILE* stream, const std::string& line) {
  if (installed_fixed_handler != nullptr) installed_fixed_handler(stream, line);
  std::fflush(stdout);
  std::fprintf(stream, "%s\n", line.c_str());
  std::fflush(stream);
  std::exit(1);
}
