#include "numeric/fail.h"

#include <cstdio>
#include <cstdlib>

void fail(const std::string& where, const std::string& what) {
  std::fflush(stdout);  // keep what was printed so far ahead of the error
  std::fprintf(stderr, "error: %s: %s\n", where.c_str(), what.c_str());
  std::exit(1);
}
