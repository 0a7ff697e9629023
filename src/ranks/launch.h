#pragma once
// How this process was started: alone, or as one of several ranks by an MPI
// launcher (mpirun, mpiexec, srun), told by the variables the launcher sets.
#include <functional>
#include <memory>
#include <string>

#include "ranks/communicator.h"

struct LaunchEnvironment {
  bool launched = false;  // some launcher variable is set
  int ranks = 1;          // at least this many ranks in the job
  int rank = -1;          // this process's rank, -1 when no variable says
  std::string evidence;   // the variable that tells most, "NAME=VALUE"
};

// Reads OMPI_COMM_WORLD_SIZE and PMI_SIZE (the job's size) and
// OMPI_COMM_WORLD_RANK, PMI_RANK and PMIX_RANK (this process's rank: a rank
// above 0 means several ranks) through `lookup`, the environment by default.
// Values that are not whole numbers are ignored.
LaunchEnvironment launch_environment(const std::function<const char*(const char*)>& lookup);
LaunchEnvironment launch_environment();

bool built_with_mpi();

// What stops a program that runs as one process only, when it was started
// as one of several ranks; empty when it may go on.
std::string single_process_refusal(const LaunchEnvironment& launch, bool with_mpi);

// For programs that do not run over ranks: when started as one of several,
// rank 0 (or every rank, when none can tell its rank) prints one line
// "error: VARIABLE=VALUE: ..." and every rank exits with status 1 before it
// reads or writes anything, instead of R copies writing the same files.
void stop_unless_single_process();
// The same with the refusal an MPI build gives, for a program that runs over
// ranks in some of its modes only.
void stop_unless_single_process(const std::string& refusal_with_mpi);

// How many ranks of one host may share memory at most, from
// KELVO_SHARED_RANKS (0 when unset: all of them). A smaller figure makes one
// host look like several machines, whose ranks exchange moves as machines
// do. A value that is not a whole number of at least 1 stops the job with
// one line, as a refused launch does.
int shared_ranks_limit(const LaunchEnvironment& launch);

// The communicator of this process: MPI's when the build has MPI and a
// launcher started the process (MPI is then initialised and finalised with
// the object), the serial one of size 1 otherwise. A build without MPI
// started as one of several ranks stops as stop_unless_single_process does.
// Under MPI a failure reported through fail() ends the whole job.
std::unique_ptr<Communicator> open_communicator(int* argc, char*** argv);

// Ranks above 0 print nothing: their standard output goes to /dev/null. The
// job's output stays reachable (job_output_descriptor) for the fixed message
// of a failure on such a rank.
void quiet_other_ranks(const Communicator& comm);
int job_output_descriptor();
