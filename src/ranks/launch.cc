#include "ranks/launch.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "files/fail.h"
#include "ranks/serial_communicator.h"
#ifdef KELVO_HAVE_MPI
#include "ranks/mpi_communicator.h"
#endif

namespace {

// A non-negative whole number, or -1.
long whole_number(const char* text) {
  if (text == nullptr || *text == '\0') return -1;
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (*end != '\0' || errno != 0 || value < 0 || value > 1 << 30) return -1;
  return value;
}

}  // namespace

LaunchEnvironment launch_environment(const std::function<const char*(const char*)>& lookup) {
  LaunchEnvironment launch;
  auto note = [&](const char* name, long value) {
    launch.evidence = std::string(name) + "=" + std::to_string(value);
  };
  for (const char* name : {"OMPI_COMM_WORLD_RANK", "PMI_RANK", "PMIX_RANK"}) {
    const long rank = whole_number(lookup(name));
    if (rank < 0) continue;
    launch.launched = true;
    if (launch.rank < 0) launch.rank = static_cast<int>(rank);
    if (rank + 1 > launch.ranks) {
      launch.ranks = static_cast<int>(rank) + 1;
      note(name, rank);
    }
  }
  // A size says more than a rank does, so it is the evidence whenever it is set.
  for (const char* name : {"OMPI_COMM_WORLD_SIZE", "PMI_SIZE"}) {
    const long size = whole_number(lookup(name));
    if (size < 0) continue;
    launch.launched = true;
    if (size >= launch.ranks) {
      launch.ranks = static_cast<int>(size);
      note(name, size);
    }
  }
  return launch;
}

LaunchEnvironment launch_environment() {
  return launch_environment([](const char* name) { return static_cast<const char*>(std::getenv(name)); });
}

bool built_with_mpi() {
#ifdef KELVO_HAVE_MPI
  return true;
#else
  return false;
#endif
}

namespace {

int job_output = 1;

// Every rank refuses the same launch, and rank 0 alone tells it. The others
// wait for the launcher to end the job once rank 0 has stopped: a rank that
// stopped first would have the launcher end the job before rank 0's line is
// out. The wait is bounded, in case rank 0 never gets as far.
[[noreturn]] void leave_the_line_to_rank_0() {
  std::this_thread::sleep_for(std::chrono::seconds(20));
  std::exit(1);
}

std::string refusal_of(const LaunchEnvironment& launch, bool with_mpi, const std::string& refusal_with_mpi) {
  if (launch.ranks <= 1) return "";
  const std::string started = "started as one of " + std::to_string(launch.ranks) + " ranks, but ";
  if (!with_mpi)
    return started +
           "this build has no MPI and the ranks would be separate runs writing the same files; "
           "start one process, or build with MPI (libopenmpi-dev)";
  return started + refusal_with_mpi;
}

}  // namespace

int shared_ranks_limit(const LaunchEnvironment& launch) {
  const char* text = std::getenv("KELVO_SHARED_RANKS");
  if (text == nullptr) return 0;
  const long limit = whole_number(text);
  if (limit >= 1) return static_cast<int>(limit);
  // One line for the job, as for a refused launch.
  if (launch.rank > 0) leave_the_line_to_rank_0();
  fail(std::string("KELVO_SHARED_RANKS=") + text, "not a whole number of at least 1");
}

std::string single_process_refusal(const LaunchEnvironment& launch, bool with_mpi) {
  return refusal_of(launch, with_mpi, "this program runs as one process; start it without mpirun");
}

void stop_unless_single_process() {
  stop_unless_single_process("this program runs as one process; start it without mpirun");
}

void stop_unless_single_process(const std::string& refusal_with_mpi) {
  const LaunchEnvironment launch = launch_environment();
  const std::string refusal = refusal_of(launch, built_with_mpi(), refusal_with_mpi);
  if (refusal.empty()) return;
  // One line for the job: rank 0 speaks for every copy.
  if (launch.rank > 0) leave_the_line_to_rank_0();
  fail(launch.evidence, refusal);
}

std::unique_ptr<Communicator> open_communicator(int* argc, char*** argv) {
  const LaunchEnvironment launch = launch_environment();
#ifdef KELVO_HAVE_MPI
  if (launch.launched) return open_mpi_communicator(argc, argv, shared_ranks_limit(launch));
#else
  (void)launch;
  (void)argc;
  (void)argv;
  stop_unless_single_process();
#endif
  return std::make_unique<SerialCommunicator>();
}

void quiet_other_ranks(const Communicator& comm) {
  if (comm.rank() == 0) return;
  std::fflush(stdout);
  const int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (quiet < 0) return;
  const int saved = dup(1);
  if (saved >= 0) job_output = saved;
  dup2(quiet, 1);
  close(quiet);
}

int job_output_descriptor() { return job_output; }
