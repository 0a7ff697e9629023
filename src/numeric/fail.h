#pragma once
// The one way a reader or writer stops the run on bad input or a failed write.
#include <string>

// Prints "error: <where>: <what>" as one line on standard error and exits with
// status 1. `where` names the file and the place in it ("data/train.txt,
// document 7"); the system's own fixed messages do not go through here.
[[noreturn]] void fail(const std::string& where, const std::string& what);
