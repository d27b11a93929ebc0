# Shared build settings and the helpers every component folder uses.

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)

set(RELLIX_WARNINGS -Wall -Wextra)
# g++ 12 reports -Wrestrict on `"literal" + std::string` in optimized builds
# (a known false positive inside libstdc++'s inlined copy); it is never ours.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND RELLIX_WARNINGS -Wno-restrict)
endif()

# CI's builds (tools/run-tests.sh) stop at any warning in our code; a
# developer's build may keep going.
option(RELLIX_WERROR "Make compiler warnings in our own code errors" OFF)
if(RELLIX_WERROR)
  list(APPEND RELLIX_WARNINGS -Werror)
endif()

include(${CMAKE_CURRENT_LIST_DIR}/RellixBuildSettings.cmake)

include(CheckLinkerFlag)
# The test binaries are many and large (a sanitizer's checks and line tables);
# GNU ld takes most of a build's last minutes linking them one after another.
# mold, or else lld, links the same objects several times faster on all
# cores. RELLIX_LINKER names another (bfd keeps GNU ld).
set(RELLIX_LINKER "" CACHE STRING "Linker for -fuse-ld= (empty: mold, else lld, else the compiler's own)")
if(RELLIX_LINKER)
  set(_rellix_linkers ${RELLIX_LINKER})
else()
  set(_rellix_linkers mold lld)
endif()
foreach(_linker IN LISTS _rellix_linkers)
  string(MAKE_C_IDENTIFIER "RELLIX_LINKER_${_linker}" _found)
  check_linker_flag(CXX "-fuse-ld=${_linker}" ${_found})
  if(${_found})
    add_link_options(-fuse-ld=${_linker})
    set(CMAKE_REQUIRED_LINK_OPTIONS -fuse-ld=${_linker})
    message(STATUS "Linking with ${_linker}")
    break()
  endif()
endforeach()
# Position-independent executables carry one relative relocation per pointer
# in their data, and a sanitizer build has millions of them (every check's
# source location): packed, they take a bitmap instead of a quarter of the
# binary. Run, not only linked: a linker that packs them without naming the loader's
# GLIBC_ABI_DT_RELR (mold 1.10) makes programs the loader refuses.
include(CheckCXXSourceRuns)
list(APPEND CMAKE_REQUIRED_LINK_OPTIONS -Wl,-z,pack-relative-relocs)
check_cxx_source_runs("static int x = 1; int* p = &x; int main() { return *p - 1; }" RELLIX_LINKER_PACKS_RELOCS)
unset(CMAKE_REQUIRED_LINK_OPTIONS)
if(RELLIX_LINKER_PACKS_RELOCS)
  add_link_options(-Wl,-z,pack-relative-relocs)
endif()

if(RELLIX_SANITIZE OR RELLIX_TSAN OR RELLIX_UBSAN)
  set(RELLIX_SANITIZED ON)
  add_compile_options(-fno-omit-frame-pointer)
endif()
if(RELLIX_SANITIZE)
  add_compile_options(-fsanitize=address)
  add_link_options(-fsanitize=address)
endif()
if(RELLIX_TSAN)
  add_compile_options(-fsanitize=thread)
  add_link_options(-fsanitize=thread)
endif()
if(RELLIX_UBSAN)
  add_compile_options(-fsanitize=undefined -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=undefined)
endif()
# The programs of a sanitizer build are the tests' (CTest starts a test binary
# once per test, and the tests start the application again and again), and a
# position-independent one applies one relocation per pointer in its data at
# every start: millions under a sanitizer, half of each start's second. At a
# fixed address the data needs none, and the program is a third smaller.
check_linker_flag(CXX "-no-pie" RELLIX_LINKER_NO_PIE)
if(RELLIX_SANITIZED AND RELLIX_LINKER_NO_PIE)
  add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
endif()

# A component's sources compile a batch at a time, one unit including
# several: the headers they share are read once per batch instead of once per
# file, which is most of a debug build's time. CI's runs (tools/run-tests.sh)
# build so; a developer's build keeps one unit per file, whose objects the
# compiler cache shares between checkouts. A file whose file-scope names
# (in its anonymous namespace, its static functions) clash with a
# neighbour's in a batch is listed in cmake/unity-single.txt.
option(RELLIX_UNITY_BUILD "Compile each component's sources in batches" OFF)
set(RELLIX_UNITY_BATCH_SIZE 8 CACHE STRING "Sources per batch of a unity build")
# The sources that compile alone: cmake/unity-single.txt, one path from the
# repository's root a line.
file(STRINGS ${CMAKE_SOURCE_DIR}/cmake/unity-single.txt RELLIX_UNITY_SINGLE REGEX "^[^#]")
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/unity-single.txt)

# Batches <target>'s sources in a unity build. Generated units are heavy
# enough on their own (and compile in the pool for heavy units where so
# marked): they stay single, as do the files of cmake/unity-single.txt.
function(_rellix_unity target)
  if(NOT RELLIX_UNITY_BUILD)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${RELLIX_UNITY_BATCH_SIZE})
  foreach(source IN LISTS ARGN)
    get_filename_component(path ${source} ABSOLUTE)
    file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${path})
    if(path MATCHES "^${CMAKE_BINARY_DIR}/" OR relative IN_LIST RELLIX_UNITY_SINGLE)
      set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# rellix_library(<target> SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# One static library per component folder; headers are included from the
# repository root ("Platform/Dispatch/Queue.h").
function(rellix_library target)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  if(NOT ARG_SOURCES)
    message(STATUS "${target}: no sources yet, skipped")
    return()
  endif()
  add_library(${target} STATIC ${ARG_SOURCES})
  _rellix_unity(${target} ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  target_compile_options(${target} PRIVATE ${RELLIX_WARNINGS})
  target_link_libraries(${target} PUBLIC ${ARG_PUBLIC_LIBS} Threads::Threads PRIVATE ${ARG_PRIVATE_LIBS})
endfunction()

# rellix_generated_sources(<target> <generator> <files>...)
# Files of <target> that the generator target <generator> (defined under
# tools/, where no library is, so that it waits for nothing) makes; they are
# compiled or included only after it ran.
function(rellix_generated_sources target generator)
  set_source_files_properties(${ARGN} TARGET_DIRECTORY ${target} PROPERTIES GENERATED TRUE)
  add_dependencies(${target} ${generator})
endfunction()

option(RELLIX_UNITY_TESTS "Batch the test binaries' sources too in a unity build" ON)
option(RELLIX_TEST_PCH "Precompile the test framework's headers for the test binaries" ON)

# rellix_test(<target> SOURCES ... LIBS ... [LABELS <label>=<regex> ...])
# One GoogleTest binary per component, registered with CTest. LABELS gives
# CTest labels to the discovered tests whose full name (Suite.Case) matches
# the regex: peer:<program> for a test that runs a real peer, golden for a
# golden-image test, realtime for one that runs alone (below). Every test also sees its labels in RELLIX_CTEST_LABELS,
# which rellix::test::RequirePeer checks, so a peer test missing its label
# fails instead of escaping `ctest -L peer:...`.
function(rellix_test target)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS;TIMEOUTS;CORES" ${ARGN})
  if(NOT ARG_SOURCES)
    return()
  endif()
  if(NOT TARGET GTest::gtest_main)
    find_package(GTest REQUIRED)
  endif()
  include(GoogleTest)
  add_executable(${target} ${ARG_SOURCES})
  target_compile_options(${target} PRIVATE ${RELLIX_WARNINGS})
  # A test file reads many product headers: batched, a binary's files read
  # them once per batch. g++ takes a file the batch includes for a header and
  # warns of a fixture in its anonymous namespace as a base of the test
  # classes; in a batch the namespace is still the unit's own.
  if(RELLIX_UNITY_TESTS AND RELLIX_UNITY_BUILD)
    _rellix_unity(${target} ${ARG_SOURCES})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  _rellix_test_framework_header(${target})
  target_compile_definitions(${target} PRIVATE
    RELLIX_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    RELLIX_BINARY_DIR="${CMAKE_BINARY_DIR}")
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  # A parameter's value stays out of the test's name: printed, it is often
  # a byte dump with spaces, which CTest cannot read back from its record
  # of test times, so such a test would always be started last.
  gtest_discover_tests(${target}
    NO_PRETTY_VALUES
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${ARG_TIMEOUT}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    TEST_LIST ${target}_TESTS)
  _rellix_test_labels(${target} "${ARG_TIMEOUTS}" "${ARG_CORES}" ${ARG_LABELS})
endfunction()

# The test framework's headers take most of a test file's compile time:
# they are compiled once, by RellixTestFramework, into a precompiled header
# every test binary includes first. It is built with the test binaries' own
# flags (an executable's, position-independent as one) but without their
# path definitions, which the header must not depend on; the compiler
# refuses a header built with other flags (-Winvalid-pch, an error here).
# The compiler cache takes such units only when told that the header's time
# and definitions stand for nothing.
function(_rellix_test_framework_header target)
  if(NOT RELLIX_TEST_PCH)
    return()
  endif()
  if(NOT TARGET RellixTestFramework)
    # Written only when its text differs, so that a configure run leaves it
    # (and what is built from it) as it was.
    file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/RellixTestFrameworkMain.cpp
      CONTENT "// Only the precompiled header matters; the program does nothing.\nint main() { return 0; }\n")
    add_executable(RellixTestFramework ${CMAKE_BINARY_DIR}/generated/RellixTestFrameworkMain.cpp)
    target_compile_options(RellixTestFramework PRIVATE ${RELLIX_WARNINGS})
    target_link_libraries(RellixTestFramework PRIVATE GTest::gtest GTest::gmock Threads::Threads)
    target_precompile_headers(RellixTestFramework PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
    _rellix_pch_launcher(RellixTestFramework)
  endif()
  target_precompile_headers(${target} REUSE_FROM RellixTestFramework)
  _rellix_pch_launcher(${target})
endfunction()

function(_rellix_pch_launcher target)
  if(CCACHE_PROGRAM)
    set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER
      "${CMAKE_COMMAND};-E;env;CCACHE_SLOPPINESS=pch_defines,time_macros;${CCACHE_PROGRAM}")
  endif()
endfunction()

# Test names are known only once the binary ran for discovery, so the labels
# are set by a CTest include file read after the discovered list.
# TIMEOUTS entries "<seconds>=<regex>" give the matching tests a limit of
# their own, below the binary's; CORES entries "<count>=<regex>" say how many
# cores the matching tests keep busy where their peers' labels would say
# too little (a call's two ends), so that a parallel run starts that many
# fewer others beside them.
function(_rellix_test_labels target timeouts cores)
  if(RELLIX_TSAN)
    set(script "set(_window_halves 2)\n")
  else()
    set(script "set(_window_halves 1)\n")
  endif()
  string(APPEND script "foreach(_test IN LISTS ${target}_TESTS)\n  set(_labels)\n")
  foreach(entry IN LISTS timeouts)
    if(NOT entry MATCHES "^([0-9]+)=(.+)$")
      message(FATAL_ERROR "${target}: TIMEOUTS entry '${entry}' is not <seconds>=<regex>")
    endif()
    string(APPEND script "  if(_test MATCHES [==[${CMAKE_MATCH_2}]==])\n    set_tests_properties(\"\${_test}\" PROPERTIES TIMEOUT ${CMAKE_MATCH_1})\n  endif()\n")
  endforeach()
  foreach(entry IN LISTS ARGN)
    if(NOT entry MATCHES "^([^=]+)=(.+)$")
      message(FATAL_ERROR "${target}: LABELS entry '${entry}' is not <label>=<regex>")
    endif()
    string(APPEND script "  if(_test MATCHES [==[${CMAKE_MATCH_2}]==])\n    list(APPEND _labels [==[${CMAKE_MATCH_1}]==])\n  endif()\n")
  endforeach()
  string(APPEND script "  set(_cores)\n")
  foreach(entry IN LISTS cores)
    if(NOT entry MATCHES "^([0-9]+)=(.+)$")
      message(FATAL_ERROR "${target}: CORES entry '${entry}' is not <count>=<regex>")
    endif()
    string(APPEND script "  if(_test MATCHES [==[${CMAKE_MATCH_2}]==])\n    set(_cores ${CMAKE_MATCH_1})\n  endif()\n")
  endforeach()
  string(APPEND script [==[
  string(REPLACE ";" "," _env "${_labels}")
  if(_labels)
    set_tests_properties("${_test}" PROPERTIES LABELS "${_labels}" ENVIRONMENT "RELLIX_CTEST_LABELS=${_env}")
    # A test that measures what real-time threads do on a wall clock (the
    # echo a live call's echo control cuts, the share of a video call's
    # pictures shown in time) runs alone, and the test command runs these
    # after all others: on a machine full of other tests its threads miss
    # their periods and deadlines, which says nothing of the code under
    # test.
    if(_env MATCHES "(^|,)realtime(,|$)")
      set_tests_properties("${_test}" PROPERTIES RUN_SERIAL TRUE)
    endif()
  else()
    set_tests_properties("${_test}" PROPERTIES ENVIRONMENT "RELLIX_CTEST_LABELS=")
  endif()
  # CTest counts in half cores (tools/run-tests.sh runs it with twice the
  # cores): a window test mostly waits on its X server, its stand-ins and
  # the text recogniser and keeps about half a core busy (a whole one under
  # the thread sanitizer, where its application starts far slower), every
  # other test a whole one or what its CORES entry says.
  if(_cores)
    math(EXPR _halves "2 * ${_cores}")
    set_tests_properties("${_test}" PROPERTIES PROCESSORS ${_halves})
  elseif(_env MATCHES "(^|,)peer:xvfb(,|$)")
    set_tests_properties("${_test}" PROPERTIES PROCESSORS ${_window_halves})
  else()
    set_tests_properties("${_test}" PROPERTIES PROCESSORS 2)
  endif()
endforeach()
]==])
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake)
  file(WRITE ${file} "${script}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()

# rellix_benchmark(<target> SOURCES ... LIBS ...)
function(rellix_benchmark target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT TARGET benchmark::benchmark)
    find_package(benchmark REQUIRED)
  endif()
  add_executable(${target} ${ARG_SOURCES})
  target_compile_options(${target} PRIVATE ${RELLIX_WARNINGS})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} benchmark::benchmark Threads::Threads)
endfunction()
