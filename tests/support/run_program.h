#pragma once
// One way for the tests to run an executable: its exit status and both its
// output streams, in a working directory of the test's choice, with a hook
// into the run while it goes on.
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace test_support {

struct Outcome {
  int status = -1;  // the exit status, or 128 + the number of the signal that ended the run
  int signal = 0;   // that signal; 0 when the run exited
  std::string out;
  std::string err;
};

// Called while the run goes on, with its pid and its standard output: a pipe
// nobody else reads from until the call returns, so that a run printing more
// than the pipe holds is held where it prints. What the call leaves unread
// still reaches Outcome::out.
using WhileRunning = std::function<void(pid_t pid, int stdout_pipe)>;

struct RunOptions {
  std::filesystem::path directory;  // the run's working directory; empty: the test's own
  WhileRunning while_running;
};

// Runs `program` with `arguments` (argv[1] on) and standard input from
// /dev/null, and returns once it has ended. A failed fork, chdir or exec shows
// as status -1, 126 or 127 with a line on Outcome::err.
Outcome run_program(const std::string& program, const std::vector<std::string>& arguments,
                    const RunOptions& options = {});

}  // namespace test_support
