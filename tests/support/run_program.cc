/*
 * Runs a program as a child process and collects its output, error text and exit status.
 * Everything that allocates is prepared before the fork; the child only redirects its streams,
 * changes directory and executes. The parent lets an optional hook act, reads the output to its
 * end and then waits for the child.
 */
#include "support/run_program.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace test_support {

namespace {

// Between fork and exec only async-signal-safe calls: no stdio, no allocation.
void say(const char* text) {
  const ssize_t ignored = write(STDERR_FILENO, text, std::strlen(text));
  (void)ignored;
}

std::string all_of(int fd) {
  std::string text;
  char chunk[65536];
  for (ssize_t got; (got = read(fd, chunk, sizeof chunk)) != 0;) {
    if (got < 0) {
      if (errno == EINTR) continue;
      ADD_FAILURE() << "reading the run's output: " << std::strerror(errno);
      break;
    }
    text.append(chunk, static_cast<size_t>(got));
  }
  return text;
}

}  // namespace

Outcome run_program(const std::string& program, const std::vector<std::string>& arguments,
                    const RunOptions& options) {
  std::vector<std::string> words{program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // These pointers refer into words, which must not change until the exec.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const std::string directory = options.directory.string();

  Outcome outcome;
  int out_pipe[2];
  // Close-on-exec keeps the original descriptors out of the program; the copies made by dup2 stay
  // open.
  if (pipe2(out_pipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return outcome;
  }
  // Standard error goes to a file: two pipes would have to be read together.
  std::FILE* err_file = std::tmpfile();
  const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (err_file == nullptr || in < 0) {
    ADD_FAILURE() << "the run's standard streams: " << std::strerror(errno);
    close(out_pipe[0]);
    close(out_pipe[1]);
    if (err_file != nullptr) std::fclose(err_file);
    if (in >= 0) close(in);
    return outcome;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    if (dup2(in, STDIN_FILENO) < 0 || dup2(out_pipe[1], STDOUT_FILENO) < 0 ||
        dup2(fileno(err_file), STDERR_FILENO) < 0)
      _exit(126);
    if (!directory.empty() && chdir(directory.c_str()) != 0) {
      say("run_program: cannot enter the working directory\n");
      _exit(126);
    }
    execv(argv[0], argv.data());
    say("run_program: cannot execute the program\n");
    _exit(127);
  }
  // While the parent held this end open, reading the output would never reach its end.
  close(out_pipe[1]);
  close(in);
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    close(out_pipe[0]);
    std::fclose(err_file);
    return outcome;
  }

  if (options.while_running) {
    const bool failed_before = ::testing::Test::HasFatalFailure();
    options.while_running(pid, out_pipe[0]);
    // A hook that gave up may have left a run that would never end.
    if (!failed_before && ::testing::Test::HasFatalFailure()) kill(pid, SIGKILL);
  }
  // Drained before the wait: a child blocked on a full pipe would never exit.
  outcome.out = all_of(out_pipe[0]);
  close(out_pipe[0]);

  int raw = 0;
  pid_t waited;
  while ((waited = waitpid(pid, &raw, 0)) < 0 && errno == EINTR) {
  }
  if (waited < 0) {
    ADD_FAILURE() << "waitpid: " << std::strerror(errno);
  } else if (WIFSIGNALED(raw)) {
    outcome.signal = WTERMSIG(raw);
    // The shell's convention: signal 9 gives 137.
    outcome.status = 128 + outcome.signal;
  } else {
    outcome.status = WEXITSTATUS(raw);
  }
  // The child's writes moved the file offset it shares with the parent, so reading must start over
  // from the beginning.
  lseek(fileno(err_file), 0, SEEK_SET);
  outcome.err = all_of(fileno(err_file));
  std::fclose(err_file);
  return outcome;
}

}  // namespace test_support
