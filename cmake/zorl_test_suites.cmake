# Run by CTest as it starts, once per test program: lists the program's cases
# and adds one entry per suite ("Suite.*") or, for a program that asks for it,
# one per case. A suite's cases then share one process start, which under the
# sanitizers costs a tenth of a second or more.
#
# Set by the including file: zorl_program, zorl_working_directory,
# zorl_per_case, zorl_environment and zorl_labels (lists, as the properties).

if(NOT EXISTS "${zorl_program}")
  add_test("${zorl_program}_NOT_BUILT" "${zorl_program}_NOT_BUILT")
  return()
endif()

execute_process(
  COMMAND "${zorl_program}" --gtest_list_tests
  WORKING_DIRECTORY "${zorl_working_directory}"
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE listing_error
  RESULT_VARIABLE listed
  TIMEOUT 120)
if(NOT listed EQUAL 0)
  message(FATAL_ERROR "${zorl_program} --gtest_list_tests failed (${listed}):\n${listing}${listing_error}")
endif()

# Parameter values printed after '#' may hold any character, CMake's list
# separators among them: only names are kept.
string(REGEX REPLACE "#[^\n]*" "" listing "${listing}")
string(REPLACE ";" "" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")

function(zorl_add_entry name)
  add_test("${name}" "${zorl_program}" "--gtest_filter=${name}")
  set_tests_properties("${name}" PROPERTIES
    WORKING_DIRECTORY "${zorl_working_directory}" SKIP_RETURN_CODE 77
    ENVIRONMENT "${zorl_environment}" LABELS "${zorl_labels}")
endfunction()

set(suite "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([A-Za-z0-9_/]+)\\.[ ]*$")
    set(suite "${CMAKE_MATCH_1}")
    if(NOT zorl_per_case AND NOT suite MATCHES "(^|/)DISABLED_")
      zorl_add_entry("${suite}.*")
    endif()
  elseif(zorl_per_case AND suite AND line MATCHES "^  ([A-Za-z0-9_/]+)[ ]*$")
    set(name "${suite}.${CMAKE_MATCH_1}")
    if(NOT name MATCHES "DISABLED_")
      zorl_add_entry("${name}")
    endif()
  endif()
endforeach()
