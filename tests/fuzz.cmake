# The fuzz targets, listed once. Each one is a libFuzzer entry point
# (LLVMFuzzerTestOneInput, optionally LLVMFuzzerInitialize) with a seed
# corpus, and is built two ways from the same call:
#
#   - in a fuzz build (SCENARIO_FUZZ, the "fuzz" preset, clang only) as
#     build-fuzz/fuzz_NAME, linked with libFuzzer and listed in
#     build-fuzz/fuzzers.txt, which tests/fuzz/run reads to know what to
#     run, with which corpus, dictionary and options;
#   - in the test build (SCENARIO_BUILD_TESTS) as tests/fuzz_replay_NAME,
#     linked with the plain driver fuzz/replay_main.cpp, and registered
#     with CTest as FuzzCorpus.NAME, which replays the seed corpus.
#
# To add a fuzz target, add one call at the end of this file:
#
#   scenario_add_fuzzer(NAME
#     SOURCES file.cpp ...          the target's own sources
#     [LIBS library ...]            what it links (the code under test)
#     [DEFINITIONS NAME[=VALUE] ...] preprocessor definitions
#     CORPUS directory              seed inputs, relative to this file
#     [DICT file]                   a libFuzzer dictionary, likewise
#     [OPTIONS -flag=value ...])    extra libFuzzer options for tests/fuzz/run
#
# Paths are relative to the directory of the file that makes the call.

if(SCENARIO_FUZZ)
  add_custom_target(fuzzers)
  set(scenario_fuzz_manifest "${PROJECT_BINARY_DIR}/fuzzers.txt")
  file(WRITE "${scenario_fuzz_manifest}" "")
endif()

function(scenario_add_fuzzer name)
  cmake_parse_arguments(ARG "" "CORPUS;DICT" "SOURCES;LIBS;DEFINITIONS;OPTIONS" ${ARGN})
  if(NOT ARG_SOURCES OR NOT ARG_CORPUS)
    message(FATAL_ERROR "scenario_add_fuzzer(${name}): SOURCES and CORPUS are required")
  endif()
  cmake_path(ABSOLUTE_PATH ARG_CORPUS BASE_DIRECTORY "${CMAKE_CURRENT_LIST_DIR}")
  if(NOT IS_DIRECTORY "${ARG_CORPUS}")
    message(FATAL_ERROR "scenario_add_fuzzer(${name}): no corpus directory ${ARG_CORPUS}")
  endif()
  set(dict "")
  if(ARG_DICT)
    cmake_path(ABSOLUTE_PATH ARG_DICT BASE_DIRECTORY "${CMAKE_CURRENT_LIST_DIR}" OUTPUT_VARIABLE dict)
  endif()
  set(sources "")
  foreach(source IN LISTS ARG_SOURCES)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${CMAKE_CURRENT_LIST_DIR}")
    list(APPEND sources "${source}")
  endforeach()

  if(SCENARIO_FUZZ)
    add_executable(fuzz_${name} ${sources})
    target_compile_definitions(fuzz_${name} PRIVATE ${ARG_DEFINITIONS})
    target_link_libraries(fuzz_${name} PRIVATE ${ARG_LIBS})
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    set_target_properties(fuzz_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
    add_dependencies(fuzzers fuzz_${name})
    # One line per target: name, corpus, dictionary, options, by tabs.
    list(JOIN ARG_OPTIONS " " options)
    file(APPEND "${scenario_fuzz_manifest}" "${name}\t${ARG_CORPUS}\t${dict}\t${options}\n")
  endif()
  if(SCENARIO_BUILD_TESTS)
    add_executable(fuzz_replay_${name} ${sources} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/fuzz/replay_main.cpp)
    target_compile_definitions(fuzz_replay_${name} PRIVATE ${ARG_DEFINITIONS})
    target_link_libraries(fuzz_replay_${name} PRIVATE ${ARG_LIBS})
    add_test(NAME FuzzCorpus.${name} COMMAND fuzz_replay_${name} ${ARG_CORPUS})
    set_tests_properties(FuzzCorpus.${name} PROPERTIES TIMEOUT ${scenario_test_timeout})
  endif()
endfunction()

# Both programs' command lines, run in-process; see fuzz/fuzz_target.cpp.
scenario_add_fuzzer(roamer
  SOURCES fuzz/fuzz_target.cpp
  LIBS roamer_model scenario_trace_check
  DEFINITIONS FUZZ_ROAMER
  CORPUS fuzz/corpus
  DICT fuzz/arguments.dict
  OPTIONS -max_len=2048)
scenario_add_fuzzer(zigwalk
  SOURCES fuzz/fuzz_target.cpp
  LIBS zigwalk_model scenario_trace_check
  DEFINITIONS FUZZ_ZIGWALK
  CORPUS fuzz/corpus
  DICT fuzz/arguments.dict
  OPTIONS -max_len=2048)

# mobstat's reader and analysis on any text; see fuzz/mobstat_fuzz_target.cpp.
# Its seeds of 100,000 nodes with links take some 4.5 s each on an idle
# machine (the others well under 1 s): the limit for one input is 30 s
# instead of tests/fuzz/run's 10, so that a loaded or slower machine does
# not report them as hangs, and a hang still ends the run.
scenario_add_fuzzer(mobstat
  SOURCES fuzz/mobstat_fuzz_target.cpp
  LIBS mobstat_report
  CORPUS fuzz/mobstat-corpus
  DICT fuzz/trace.dict
  OPTIONS -max_len=4096 -timeout=30)

# The traces mobstat writes instead of a report (--ns2-god, --cut) from any
# text; see fuzz/god_fuzz_target.cpp.
scenario_add_fuzzer(god
  SOURCES fuzz/god_fuzz_target.cpp
  LIBS mobstat_modes
  CORPUS fuzz/mobstat-corpus
  DICT fuzz/trace.dict
  OPTIONS -max_len=4096)

# mobstat's reading of BonnMotion scenarios (movements, gzip, params), their
# moves and NS2 script, and the report on them; see
# fuzz/bonnmotion_fuzz_target.cpp.
scenario_add_fuzzer(bonnmotion
  SOURCES fuzz/bonnmotion_fuzz_target.cpp
  LIBS mobstat_report
  CORPUS fuzz/bonnmotion-corpus
  OPTIONS -max_len=8192)

# The parallel parse of a regular file against one thread's on any bytes;
# see fuzz/parse_fuzz_target.cpp. Longer inputs than the others', for
# lines past the length bound and stretches of several lines.
scenario_add_fuzzer(parse
  SOURCES fuzz/parse_fuzz_target.cpp
  LIBS mobstat_trace
  CORPUS fuzz/mobstat-corpus
  DICT fuzz/trace.dict
  OPTIONS -max_len=12000)
