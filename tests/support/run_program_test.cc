// The runner every test of the executable goes through: a stream mixed up, a
// status misread or a run left hanging would mislead each of them.
#include "support/run_program.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using test_support::Outcome;
using test_support::run_program;

struct ShellCase {
  const char* name;
  const char* script;  // run by /bin/sh in a fresh directory, which {dir} stands for
  int status;
  int signal;
  const char* out;
  const char* err;
};

void PrintTo(const ShellCase& c, std::ostream* os) { *os << c.name; }

std::string with_dir(std::string text, const std::string& dir) {
  for (size_t at; (at = text.find("{dir}")) != std::string::npos;) text.replace(at, 5, dir);
  return text;
}

const ShellCase shell_cases[] = {
    {"streams_apart", "echo out; echo err >&2; echo more", 0, 0, "out\nmore\n", "err\n"},
    {"exit_status", "exit 3", 3, 0, "", ""},
    {"working_directory", "pwd", 0, 0, "{dir}\n", ""},
    {"standard_input_empty", "cat; echo end", 0, 0, "end\n", ""},
    {"ended_by_a_signal", "echo before; kill -TERM $$", 128 + SIGTERM, SIGTERM, "before\n", ""},
};

class RunProgram : public testing::TestWithParam<ShellCase> {};

TEST_P(RunProgram, ReportsStatusAndStreams) {
  const ShellCase& c = GetParam();
  const test_support::TempDir dir;
  // The canonical path, as pwd prints it.
  const std::string where = std::filesystem::canonical(dir.path()).string();
  const Outcome run = run_program("/bin/sh", {"-c", c.script}, {where, {}});
  EXPECT_EQ(run.status, c.status);
  EXPECT_EQ(run.signal, c.signal);
  EXPECT_EQ(run.out, with_dir(c.out, where));
  EXPECT_EQ(run.err, c.err);
}

INSTANTIATE_TEST_SUITE_P(support, RunProgram, testing::ValuesIn(shell_cases),
                         [](const testing::TestParamInfo<ShellCase>& param) { return param.param.name; });

TEST(RunProgramHook, WhatTheHookLeavesUnreadStillArrives) {
  const Outcome run = run_program("/bin/sh", {"-c", "echo first; echo second"},
                                  {{}, [](pid_t, int stdout_pipe) {
                                     char first[6];
                                     ASSERT_EQ(read(stdout_pipe, first, sizeof first), 6);
                                     EXPECT_EQ(std::string(first, 6), "first\n");
                                   }});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "second\n");
}

// A hook that gives up leaves a run that would print for ever; it must be
// ended instead of hanging the test (in a child, since the test fails there).
TEST(RunProgramDeathTest, RunLeftByAFailedHookIsKilled) {
  EXPECT_EXIT(
      {
        alarm(30);
        const Outcome run = run_program("/bin/sh", {"-c", "while :; do echo x; done"},
                                        {{}, [](pid_t, int) { FAIL() << "the hook gives up"; }});
        std::_Exit(run.signal == SIGKILL ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
