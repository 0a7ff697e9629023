#pragma once
// Runs f with standard output sent to /dev/null: the loading and
// initialisation banners would break a benchmark's table.
#include <unistd.h>

#include <cstdio>

template <class F>
void with_stdout_silenced(F f) {
  std::fflush(stdout);
  const int saved = dup(1);
  std::FILE* sink = std::fopen("/dev/null", "w");
  dup2(fileno(sink), 1);
  f();
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  std::fclose(sink);
}
