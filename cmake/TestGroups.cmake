# sonabelle_test_groups(<target> FILTER pattern COSTS file [NAME_SUFFIX text]
#   TIMEOUT seconds [PROPERTIES name value...])
# Registers the GoogleTest program's tests that FILTER selects as one CTest
# entry per suite (long suites in chunks), found when CTest runs rather than
# when CMake configures: a test added to a file needs no CMake change. The
# entries are named "<program>:<suite>" (engine_tests' PoolTest is
# "engine:PoolTest", a chunk "engine:PoolTest-2", a threaded entry
# "engine:PoolTest-threads"); each entry's --gtest_filter lists its tests by
# their exact names (`ctest -N -V` shows them); COSTS holds the tests' recorded times ("Suite.Test runs
# seconds" lines), from which the entries get their chunks, CTest COST and
# TIMEOUT (the given TIMEOUT for one test, more for each recorded second).
# The program runs under its CROSSCOMPILING_EMULATOR wrappers.
set(SONABELLE_ADD_TEST_GROUPS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/AddTestGroups.cmake)

function(sonabelle_test_groups target)
  cmake_parse_arguments(ARG "" "FILTER;COSTS;NAME_SUFFIX;TIMEOUT" "PROPERTIES" ${ARGN})
  get_property(executor TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR)
  string(REGEX REPLACE "_tests$" "" name_prefix ${target})
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}${ARG_NAME_SUFFIX}_groups")
  set(tests_file "${base}_tests.cmake")
  set(program "$<TARGET_FILE:${target}>")
  file(GENERATE OUTPUT "${base}_include.cmake" CONTENT
"if(EXISTS [==[${program}]==])
  set(sources [==[${program}]==] [==[${ARG_COSTS}]==] [==[${SONABELLE_ADD_TEST_GROUPS_SCRIPT}]==]
    \"\${CMAKE_CURRENT_LIST_FILE}\")
  foreach(source IN LISTS sources)
    if(NOT EXISTS [==[${tests_file}]==] OR NOT [==[${tests_file}]==] IS_NEWER_THAN \"\${source}\")
      include([==[${SONABELLE_ADD_TEST_GROUPS_SCRIPT}]==])
      sonabelle_add_test_groups(
        PROGRAM [==[${program}]==]
        EXECUTOR [==[${executor}]==]
        WORKING_DIR [==[${CMAKE_CURRENT_BINARY_DIR}]==]
        FILTER [==[${ARG_FILTER}]==]
        COSTS [==[${ARG_COSTS}]==]
        NAME_PREFIX [==[${name_prefix}]==]
        NAME_SUFFIX [==[${ARG_NAME_SUFFIX}]==]
        TIMEOUT ${ARG_TIMEOUT}
        PROPERTIES [==[${ARG_PROPERTIES}]==]
        TESTS_FILE [==[${tests_file}]==])
      break()
    endif()
  endforeach()
  include([==[${tests_file}]==])
else()
  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_include.cmake")
endfunction()
