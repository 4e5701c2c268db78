# Included by CTest when it reads a build folder's tests (see
# sonabelle_test_groups in TestGroups.cmake), whenever the test program is
# newer than the tests written for it: lists the program's tests and writes
# one CTest entry per GoogleTest suite, each running the suite's tests in one
# process, so that a test costs no process start of its own (under the
# sanitizers a start and the leak check at exit cost more than most tests).
# A suite whose tests take long together is cut into chunks of about
# kChunkMilliseconds, so that the longest entries stay near the longest single
# tests and the last entries of a parallel run are short.
cmake_minimum_required(VERSION 3.25)

set(kChunkMilliseconds 60000)
# A test with no recorded time (a new one) counts as one second.
set(kUnknownMilliseconds 1000)
# Each test of an entry may run this many times its recorded time beyond the
# program's timeout for one test.
set(kTimeoutFactor 10)

# "12.345" -> 12345; other forms (CTest writes "1e-05" for tiny times) -> 0.
function(seconds_to_milliseconds seconds out)
  if(seconds MATCHES "^([0-9]+)(\\.([0-9]*))?$")
    string(SUBSTRING "${CMAKE_MATCH_3}000" 0 3 fraction)
    math(EXPR milliseconds "${CMAKE_MATCH_1} * 1000 + 1${fraction} - 1000")
    set(${out} ${milliseconds} PARENT_SCOPE)
  else()
    set(${out} 0 PARENT_SCOPE)
  endif()
endfunction()

# Defines cost_<test> (milliseconds) for every "Suite.Test runs seconds" line
# of the times file.
macro(read_test_costs file)
  file(STRINGS "${file}" cost_lines REGEX "^[^ ]+\\.[^ ]+ [0-9]+ ")
  foreach(cost_line IN LISTS cost_lines)
    string(REGEX REPLACE "^([^ ]+) [0-9]+ ([^ ]+)$" "\\1;\\2" cost_fields "${cost_line}")
    list(GET cost_fields 0 cost_name)
    list(GET cost_fields 1 cost_seconds)
    seconds_to_milliseconds("${cost_seconds}" "cost_${cost_name}")
  endforeach()
endmacro()

function(test_cost test out)
  if(DEFINED "cost_${test}")
    set(${out} ${cost_${test}} PARENT_SCOPE)
  else()
    set(${out} ${kUnknownMilliseconds} PARENT_SCOPE)
  endif()
endfunction()

# Sets <out>_suites to the suites in the program's order and <out>_<suite> to
# the full names of each suite's tests ("Suite.Test", "Prefix/Suite.Test/3").
function(list_tests program working_dir filter timeout out)
  execute_process(
    COMMAND "${program}" --gtest_list_tests "--gtest_filter=${filter}"
    WORKING_DIRECTORY "${working_dir}"
    TIMEOUT ${timeout}
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE errors
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "Listing the tests of ${program} failed (${status}):\n${listing}${errors}")
  endif()
  # Parameter values ("  # GetParam() = ...") may hold any character.
  string(REGEX REPLACE " *#[^\n]*" "" listing "${listing}")
  string(REPLACE ";" "" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(suites "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ ]+)\\.$")
      set(suite "${CMAKE_MATCH_1}")
      list(APPEND suites "${suite}")
    elseif(line MATCHES "^  ([^ ]+)$")
      list(APPEND "tests_${suite}" "${suite}.${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set(${out}_suites "${suites}" PARENT_SCOPE)
  foreach(suite IN LISTS suites)
    set(${out}_${suite} "${tests_${suite}}" PARENT_SCOPE)
  endforeach()
endfunction()

# Cuts a suite's tests, in their order, into the fewest about equal chunks
# of about kChunkMilliseconds or less (a longer test is a chunk of its own). Sets
# <out>_count, <out>_<k> (the tests) and <out>_<k>_cost (milliseconds).
function(cut_into_chunks tests out)
  set(total 0)
  foreach(test IN LISTS tests)
    test_cost("${test}" cost)
    math(EXPR total "${total} + ${cost}")
  endforeach()
  list(LENGTH tests test_count)
  math(EXPR count "(${total} + ${kChunkMilliseconds} - 1) / ${kChunkMilliseconds}")
  if(count LESS 1)
    set(count 1)
  elseif(count GREATER test_count)
    set(count ${test_count})
  endif()
  math(EXPR share "${total} / ${count}")
  set(chunk 1)
  set(chunk_cost 0)
  set(chunk_tests "")
  foreach(test IN LISTS tests)
    test_cost("${test}" cost)
    math(EXPR with_test "${chunk_cost} + ${cost}")
    if(NOT chunk_tests STREQUAL "" AND with_test GREATER share AND chunk LESS count)
      set(${out}_${chunk} "${chunk_tests}" PARENT_SCOPE)
      set(${out}_${chunk}_cost ${chunk_cost} PARENT_SCOPE)
      math(EXPR chunk "${chunk} + 1")
      set(chunk_tests "")
      set(with_test ${cost})
    endif()
    list(APPEND chunk_tests "${test}")
    set(chunk_cost ${with_test})
  endforeach()
  set(${out}_${chunk} "${chunk_tests}" PARENT_SCOPE)
  set(${out}_${chunk}_cost ${chunk_cost} PARENT_SCOPE)
  set(${out}_count ${chunk} PARENT_SCOPE)
endfunction()

# Writes to tests_file one add_test a chunk of each suite of the program,
# named "<name_prefix>:<suite><name_suffix>[-<chunk>]" (suites of one name
# exist in several programs). executor: the wrappers the program runs under;
# timeout: seconds one test may take;
# properties: further test properties (LABELS).
function(sonabelle_add_test_groups)
  cmake_parse_arguments(ARG "" "PROGRAM;WORKING_DIR;FILTER;COSTS;NAME_PREFIX;NAME_SUFFIX;TIMEOUT;TESTS_FILE"
    "EXECUTOR;PROPERTIES" ${ARGN})
  read_test_costs("${ARG_COSTS}")
  list_tests("${ARG_PROGRAM}" "${ARG_WORKING_DIR}" "${ARG_FILTER}" 120 program)
  set(script "")
  foreach(suite IN LISTS program_suites)
    cut_into_chunks("${program_${suite}}" chunk)
    foreach(k RANGE 1 ${chunk_count})
      set(name "${ARG_NAME_PREFIX}:${suite}${ARG_NAME_SUFFIX}")
      if(chunk_count GREATER 1)
        string(APPEND name "-${k}")
      endif()
      string(JOIN ":" filter ${chunk_${k}})
      math(EXPR timeout "${ARG_TIMEOUT} + ${kTimeoutFactor} * ${chunk_${k}_cost} / 1000")
      math(EXPR seconds "${chunk_${k}_cost} / 1000")
      math(EXPR tenths "${chunk_${k}_cost} % 1000 / 100")
      set(command "")
      foreach(word IN LISTS ARG_EXECUTOR ARG_PROGRAM)
        string(APPEND command " [==[${word}]==]")
      endforeach()
      string(APPEND script
        "add_test([==[${name}]==]${command} [==[--gtest_filter=${filter}]==])\n"
        "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${ARG_WORKING_DIR}]==]"
        " TIMEOUT ${timeout} COST ${seconds}.${tenths}")
      foreach(property IN LISTS ARG_PROPERTIES)
        string(APPEND script " [==[${property}]==]")
      endforeach()
      string(APPEND script ")\n")
    endforeach()
  endforeach()
  file(WRITE "${ARG_TESTS_FILE}" "${script}")
endfunction()
