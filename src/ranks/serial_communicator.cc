#include "ranks/serial_communicator.h"

#include <cstdio>

#include "files/fail.h"

void SerialCommunicator::abort_job(const std::string& line) { fail_with_fixed_message(stderr, line); }
