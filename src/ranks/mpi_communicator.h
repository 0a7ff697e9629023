#pragma once
// Built only with MPI: the communicator over MPI's world of ranks.
#include <memory>

#include "ranks/communicator.h"

// Initialises MPI (once per process) and returns a communicator over every
// rank of the job; MPI is finalised when it goes. Until then a failure
// reported through fail() prints on the failing rank and aborts the job.
// At most `shared_ranks` ranks of one host share memory (0: every rank of it).
std::unique_ptr<Communicator> open_mpi_communicator(int* argc, char*** argv, int shared_ranks);
