#pragma once
// One run at a time per run directory.
#include <string>

// Takes an exclusive lock on the run directory `path` for the rest of the
// process (the system releases it when the process ends, however it ends);
// stops the run with a clear error when another run holds it. A directory
// that cannot be opened is left to the readers and writers that follow.
void lock_run_directory(const std::string& path);
