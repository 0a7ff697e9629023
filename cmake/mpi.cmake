# MPI for running over several processes (src/ranks). On by default when
# found; a build without it runs as one process and refuses a multi-rank launch.
find_package(MPI COMPONENTS C QUIET)
option(KELVO_MPI "Build the MPI communicator (needs libopenmpi-dev)" ${MPI_C_FOUND})
if(KELVO_MPI AND NOT MPI_C_FOUND)
  message(FATAL_ERROR "KELVO_MPI is ON but no MPI was found: install libopenmpi-dev (make deps) or configure with -DKELVO_MPI=OFF")
endif()
if(KELVO_MPI)
  message(STATUS "MPI ranks: on (${MPIEXEC_EXECUTABLE})")
else()
  message(STATUS "MPI ranks: off (one process only)")
endif()
