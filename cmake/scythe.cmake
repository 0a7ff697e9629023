# Debian's Scythe 1.0.3 matrix.h does not compile with g++ 12: two dependent
# template calls lack the `template` keyword. We copy the installed headers into
# the build tree, patch the copy and put it first on the include path; the
# installed headers are never touched and nothing of Scythe enters the repo.
find_path(SCYTHE_INCLUDE_DIR scythestat/matrix.h)
if(NOT SCYTHE_INCLUDE_DIR)
  message(FATAL_ERROR "Scythe headers not found: install libscythestat-dev (make deps)")
endif()

set(SCYTHE_PATCHED_DIR ${CMAKE_BINARY_DIR}/scythe-patched)
file(GLOB _scythe_headers ${SCYTHE_INCLUDE_DIR}/scythestat/*.h)
file(COPY ${_scythe_headers} DESTINATION ${SCYTHE_PATCHED_DIR}/scythestat)
file(COPY ${SCYTHE_INCLUDE_DIR}/scythestat/rng DESTINATION ${SCYTHE_PATCHED_DIR}/scythestat)
file(READ ${SCYTHE_INCLUDE_DIR}/scythestat/matrix.h _matrix)
string(REPLACE "M.begin_f<ORDER>()" "M.template begin_f<ORDER>()" _matrix "${_matrix}")
string(REPLACE "M.end_f<ORDER>()" "M.template end_f<ORDER>()" _matrix "${_matrix}")
# clang parses template bodies that g++ leaves alone until they are used: one
# more line lacks its call parentheses.
string(REPLACE "begin_bd<I_ORDER>.set_end()" "begin_bd<I_ORDER>().set_end()" _matrix "${_matrix}")
file(WRITE ${SCYTHE_PATCHED_DIR}/scythestat/matrix.h "${_matrix}")

add_library(kelvo_scythe INTERFACE)
target_include_directories(kelvo_scythe SYSTEM BEFORE INTERFACE ${SCYTHE_PATCHED_DIR})
