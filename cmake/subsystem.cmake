# kelvo_subsystem(<name> SOURCES <files...> DEPS <targets...>)
# declares the static library kelvo_<name>; includes are written with the
# folder prefix ("model/counts.h"), so src/ is the include root.
function(kelvo_subsystem name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(kelvo_${name} STATIC ${ARG_SOURCES})
  target_include_directories(kelvo_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(kelvo_${name} PUBLIC ${ARG_DEPS} PRIVATE kelvo_warnings)
endfunction()

# kelvo_test(<name> [LABEL <subsystem>] SOURCES <files...> DEPS <targets...>)
# one GoogleTest binary, its cases registered with CTest one by one and each
# labelled with the subsystem (by default the name of the tests/ folder that
# declares it), so that `ctest -L <subsystem>` runs them all.
function(kelvo_test name)
  cmake_parse_arguments(ARG "" "LABEL" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_LABEL)
    get_filename_component(ARG_LABEL ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main kelvo_warnings)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    KELVO_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data"
    KELVO_EXAMPLES="${PROJECT_SOURCE_DIR}/examples")
  # Prefixed with the binary, so that a failing case names where it lives.
  gtest_discover_tests(${name} TEST_PREFIX "${name}." DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${ARG_LABEL})
endfunction()
