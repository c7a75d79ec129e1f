# zorl_unless_thread_pass(<target>): the thread-sanitizer pass runs the
# concurrency tests only, so it builds this target only if one of them needs it.
function(zorl_unless_thread_pass target)
  if(ZORL_SANITIZE STREQUAL "thread")
    set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
endfunction()

# Sources can be compiled in batches, one unit per batch (a unity build):
# every unit of ours pulls in the same standard, fmt, Asio and record headers
# and emits the same inline functions, so a batch parses and generates them
# once. It halves a clean build. Test programs always are; libraries only
# where `scripts/test` asks, since a batch also changes what the compiler
# inlines (the JSON reader ran 20 % slower built so), and programs ship and
# benchmarks measure as each file compiles alone. File-local names share a
# unit: two files of one folder cannot both define `namespace { ... kTarget
# ... }`, nor may a file-scope `using namespace` reach a neighbour's names.
option(ZORL_UNITY_LIBRARIES "compile library sources in batches" OFF)
set(ZORL_UNITY_LIBRARY_BATCH 32 CACHE STRING "library sources per compiled unit")

# zorl_library(<target> [OBJECT] SOURCES <files...> [DEPS <targets...>] [PRIVATE_DEPS <targets...>])
# A static library with its public headers under include/; with OBJECT, its
# objects only, for sources that build with options of their own and go into
# another library.
function(zorl_library target)
  cmake_parse_arguments(ARG "OBJECT" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  set(kind STATIC)
  if(ARG_OBJECT)
    set(kind OBJECT)
  endif()
  add_library(${target} ${kind} ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  if(ZORL_UNITY_LIBRARIES)
    set_target_properties(${target} PROPERTIES
      UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ZORL_UNITY_LIBRARY_BATCH})
    # In a batch each source is an included file, so g++ takes a source's
    # own file-local types (coroutine frames among them) for a header's.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
  zorl_unless_thread_pass(${target})
endfunction()

option(ZORL_UNITY_TESTS "compile test sources in batches" ON)
# The test code itself does little of the work: what runs is the libraries
# under test. So the test passes compile the test units with less
# optimisation than the libraries keep (`scripts/test` says which).
set(ZORL_TEST_OPTIMIZE "" CACHE STRING "optimisation flag of test units only, e.g. -O1")
set(ZORL_UNITY_BATCH 24 CACHE STRING "test sources per compiled unit")

# zorl_tests(<target> SOURCES <files...> [DEPS <targets...>] [LABELS <labels...>] [PER_CASE])
# A GoogleTest program that CTest runs a suite to a process, or a case to a
# process with PER_CASE, for cases that must each start alone.
set(ZORL_TEST_SUITES_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/zorl_test_suites.cmake")
function(zorl_tests target)
  cmake_parse_arguments(ARG "PER_CASE" "" "SOURCES;DEPS;LABELS" ${ARGN})
  if(NOT ARG_SOURCES)
    return()  # a folder whose tests are globbed and has none yet
  endif()
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock zorl_test_main)
  # Every entry is a process of its own: a fixed address spares each start
  # the relocation of the whole program.
  target_link_options(${target} PRIVATE -no-pie)
  if(ZORL_UNITY_TESTS)
    # As the libraries, and GoogleTest's headers and matchers on top.
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ZORL_UNITY_BATCH})
  endif()
  if(ZORL_TEST_OPTIMIZE)
    target_compile_options(${target} PRIVATE ${ZORL_TEST_OPTIMIZE})
  endif()
  if(ZORL_SANITIZE STREQUAL "thread" AND NOT "concurrency" IN_LIST ARG_LABELS)
    # The thread-sanitizer pass runs the concurrency tests only; the target stays
    # defined so folders can still set its properties.
    set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
    return()
  endif()
  set(per_case OFF)
  if(ARG_PER_CASE)
    set(per_case ON)
  endif()
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_entries.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"set(zorl_program [==[$<TARGET_FILE:${target}>]==])
set(zorl_working_directory [==[${CMAKE_CURRENT_SOURCE_DIR}]==])
set(zorl_per_case ${per_case})
set(zorl_environment [==[${ZORL_TEST_ENVIRONMENT}]==])
set(zorl_labels [==[${ARG_LABELS}]==])
include([==[${ZORL_TEST_SUITES_SCRIPT}]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

# zorl_test_probe(<tests> <probe> SOURCES <files...> DEPS <targets...>)
# A small program that the test program <tests> starts; its path reaches
# the tests as the macro named as the probe in capitals.
function(zorl_test_probe tests probe)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT TARGET ${tests})
    return()
  endif()
  add_executable(${probe} ${ARG_SOURCES})
  target_link_libraries(${probe} PRIVATE ${ARG_DEPS})
  zorl_unless_thread_pass(${probe})
  string(TOUPPER ${probe} macro)
  target_compile_definitions(${tests} PRIVATE ${macro}="$<TARGET_FILE:${probe}>")
  add_dependencies(${tests} ${probe})
endfunction()

# zorl_embed(<target> <namespace> <name>=<file>...)
# Compiles the bytes of each file into <target> as
# `extern const std::span<const std::uint8_t> <namespace>::<name>`. The files
# are read when CMake configures, which it does again when one changes.
function(zorl_embed target namespace)
  set(source "#include <cstdint>\n#include <span>\n\nnamespace ${namespace} {\n")
  foreach(entry IN LISTS ARGN)
    string(REGEX MATCH "^([A-Za-z_][A-Za-z0-9_]*)=(.+)$" matched "${entry}")
    if(NOT matched)
      message(FATAL_ERROR "zorl_embed: '${entry}' is not <name>=<file>")
    endif()
    set(name "${CMAKE_MATCH_1}")
    set(file "${CMAKE_MATCH_2}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${file}")
    file(READ "${file}" hex HEX)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(APPEND source "namespace {\nconst std::uint8_t ${name}_bytes[] = {${bytes}};\n}\n"
      "extern const std::span<const std::uint8_t> ${name}{${name}_bytes};\n")
  endforeach()
  string(APPEND source "}  // namespace ${namespace}\n")
  set(output "${CMAKE_CURRENT_BINARY_DIR}/${target}_embedded.cpp")
  file(CONFIGURE OUTPUT "${output}" CONTENT "${source}" @ONLY)
  target_sources(${target} PRIVATE "${output}")
endfunction()
