#pragma once
// The one way a reader or writer stops the run on bad input or a failed write.
#include <cstdio>
#include <string>

// Prints "error: <where>: <what>" as one line on standard error and exits with
// status 1. `where` names the file and the place in it ("data/train.txt,
// document 7"); the system's own fixed messages do not go through here.
[[noreturn]] void fail(const std::string& where, const std::string& what);

// A harness that feeds many inputs through the readers in one process (the
// fuzz targets) installs a handler that throws, so that a rejected input ends
// the reader instead of the process. The handler must not return; if it does,
// fail goes on to print and exit as usual. nullptr restores the default.
using FailHandler = void (*)(const std::string& where, const std::string& what);
void set_fail_handler(FailHandler handler);

// The system's own fixed messages ("Cannot open file PATH") keep their text
// and stream: the line and a line break on `stream`, then exit status 1.
[[noreturn]] void fail_with_fixed_message(std::FILE* stream, const std::string& line);

// Under several ranks the fixed messages, too, must end the whole job: a
// handler that does not return, or nullptr for the default.
using FixedMessageHandler = void (*)(std::FILE* stream, const std::string& line);
void set_fixed_message_handler(FixedMessageHandler handler);
