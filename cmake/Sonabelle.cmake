# Helpers shared by the folder CMakeLists files.

# sonabelle_library(<folder> [DEPENDS libs...] [PKG pkg-config modules...])
# One static library per src folder, built from every .cpp file in it.
function(sonabelle_library folder)
  cmake_parse_arguments(ARG "" "" "DEPENDS;PKG" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  set(target sonabelle_${folder})
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC ${ARG_DEPENDS} Threads::Threads)
  foreach(pkg IN LISTS ARG_PKG)
    string(MAKE_C_IDENTIFIER ${pkg} pkg_id)
    if(NOT TARGET PkgConfig::${pkg_id})
      pkg_check_modules(${pkg_id} REQUIRED IMPORTED_TARGET GLOBAL ${pkg})
    endif()
    target_link_libraries(${target} PUBLIC PkgConfig::${pkg_id})
  endforeach()
  target_compile_definitions(${target} PUBLIC
    SONABELLE_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  # The sanitizer test build: the rips its tests run take less than half the
  # time, while the test files themselves, compiled without optimisation,
  # build faster. Sanitizer reports still name file and line.
  if(SONABELLE_OPTIMIZED_LIBRARIES)
    target_compile_options(${target} PRIVATE -O1)
  endif()
  # Lets the sanitizer builds' linker drop the unused parts of a batch.
  if(SONABELLE_SANITIZE OR SONABELLE_THREAD_SANITIZE)
    target_compile_options(${target} PRIVATE -ffunction-sections -fdata-sections)
  endif()
  sonabelle_unity_build(${target})
endfunction()

# sonabelle_threaded_sources(<out> <patterns> sources...)
# Of a test folder's sources, those the ThreadSanitizer build compiles: the
# files that define a test of a suite the THREADS patterns name, and the
# helpers that define no test at all. The other test files are left out, so
# that the second build costs little.
function(sonabelle_threaded_sources out patterns)
  set(suites "")
  foreach(pattern IN LISTS patterns)
    string(REGEX REPLACE "^([^/.]*/)?([^.]*)\\..*$" "\\2" suite "${pattern}")
    list(APPEND suites ${suite})
  endforeach()
  list(REMOVE_DUPLICATES suites)
  list(JOIN suites "|" alternatives)
  set(kept "")
  foreach(source IN LISTS ARGN)
    # A test added to a file later must reach this choice.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
    file(READ ${source} text)
    if(text MATCHES "TEST(_F|_P)?\\((${alternatives})," OR NOT text MATCHES "TEST(_F|_P)?\\(")
      list(APPEND kept ${source})
    endif()
  endforeach()
  set(${out} ${kept} PARENT_SCOPE)
endfunction()

# sonabelle_unity_build(<target>)
# In the sanitizer builds (the fuzz build is one), the files of a library or
# of a test executable are compiled in batches, each as one unit: the
# headers that every file of a folder includes (GoogleTest's, the standard
# library's, our own) are then parsed and instrumented once a batch instead
# of once a file. Names at file scope must therefore differ between the
# files of a folder. GCC warns of every fixture that holds a type of a
# file's unnamed namespace once that file is no longer the main file of its
# unit.
set(SONABELLE_UNITY_BATCH 8)
function(sonabelle_unity_build target)
  if(SONABELLE_SANITIZE OR SONABELLE_THREAD_SANITIZE)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${SONABELLE_UNITY_BATCH})
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANG_AND_ID:CXX,GNU>:-Wno-subobject-linkage>)
  endif()
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/TestGroups.cmake)

# sonabelle_tests(<folder> [DISPLAY [BATCHED]] [TIMEOUT seconds] [DEPENDS libs...] [THREADS patterns...])
# One GoogleTest executable per tests folder, built from every .cpp file in it,
# whose tests CTest runs a suite to a process (sonabelle_test_groups); each
# test may run TIMEOUT seconds (600 unless given).
# With DISPLAY the executable is built from the folder's display/ subfolder,
# its tests carry the label "display" (instead of the folder's) and each
# entry runs on a virtual X server of its own (tests/support/own-x-server);
# BATCHED compiles its files in batches as well, for a folder whose display
# files use no name that the X11 and Tk headers define (a file that does is
# left out of the batches by the folder).
# In the sanitizer build an entry whose only fault is LeakSanitizer's own
# breakdown at exit runs once more (tests/support/rerun-on-leak-check-fault). THREADS
# names, as GoogleTest filter patterns ("Suite.*", "Suite.Test"), the tests
# that run several threads: their label is "<folder>-threads" (one label,
# which both `ctest -L <folder>` and `ctest -L threads` select). The
# ThreadSanitizer build makes only the executables that have such tests,
# from the files that hold them (sonabelle_threaded_sources), and runs only
# those tests, a suite to a process as well.
function(sonabelle_tests folder)
  cmake_parse_arguments(ARG "DISPLAY;BATCHED" "TIMEOUT" "DEPENDS;THREADS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  set(target ${folder}_tests)
  set(labels ${folder})
  if(ARG_DISPLAY)
    set(dir ${dir}/display)
    set(target ${folder}_display_tests)
    set(labels display)
  endif()
  if(SONABELLE_THREAD_SANITIZE AND NOT ARG_THREADS)
    return()
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(SONABELLE_THREAD_SANITIZE)
    sonabelle_threaded_sources(sources "${ARG_THREADS}" ${sources})
  endif()
  if(NOT sources)
    return()
  endif()
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE sonabelle_${folder} ${ARG_DEPENDS}
    GTest::gtest GTest::gmock GTest::gtest_main)
  # Most display tests include the X11 and Tk headers, whose macros (None)
  # and type names (XKeyState) would reach the files after them in a batch.
  if(NOT ARG_DISPLAY OR ARG_BATCHED)
    sonabelle_unity_build(${target})
  endif()
  target_compile_definitions(${target} PRIVATE
    SONABELLE_TEST_FIXTURES="${CMAKE_SOURCE_DIR}/tests/fixtures")
  set(emulator "")
  if(SONABELLE_SANITIZE)
    list(APPEND emulator ${CMAKE_SOURCE_DIR}/tests/support/rerun-on-leak-check-fault)
  endif()
  if(ARG_DISPLAY)
    list(APPEND emulator ${CMAKE_SOURCE_DIR}/tests/support/own-x-server)
  endif()
  if(emulator)
    set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "${emulator}")
  endif()
  string(JOIN ":" threaded ${ARG_THREADS})
  if(threaded)
    add_dependencies(threads_tests ${target})
    set(costs ${CMAKE_SOURCE_DIR}/tests/test-costs.txt)
    set(environment "")
    if(SONABELLE_THREAD_SANITIZE)
      # Its times are its own. A race fails the entry at once; the
      # suppressions hold what is meant. The lock-order graph spans the
      # process, so each test's lock orders are checked against those of
      # the other tests of its entry too.
      set(costs ${CMAKE_SOURCE_DIR}/tests/thread-test-costs.txt)
      set(environment ENVIRONMENT
        "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=${CMAKE_SOURCE_DIR}/tests/thread_sanitizer.supp")
    endif()
    sonabelle_test_groups(${target} FILTER "${threaded}" COSTS ${costs} NAME_SUFFIX -threads
      TIMEOUT ${ARG_TIMEOUT} PROPERTIES LABELS "${labels}-threads" ${environment})
  endif()
  if(NOT SONABELLE_THREAD_SANITIZE)
    set(others "*")
    if(threaded)
      set(others "-${threaded}")
    endif()
    sonabelle_test_groups(${target} FILTER "${others}" COSTS ${CMAKE_SOURCE_DIR}/tests/test-costs.txt
      TIMEOUT ${ARG_TIMEOUT} PROPERTIES LABELS "${labels}")
  endif()
endfunction()
