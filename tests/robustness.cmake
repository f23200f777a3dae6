# Robustness: an independent trace checker, its own tests, a property test
# over random argument sets and seeds, output failures end to end, and the
# fuzz target's seed corpus replayed through the harness.

add_library(scenario_trace_check STATIC robustness/trace_check.cpp)
target_include_directories(scenario_trace_check PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/robustness)

add_executable(check_trace robustness/check_trace_main.cpp)
target_link_libraries(check_trace PRIVATE scenario_trace_check)

scenario_add_test(trace_check_tests robustness/trace_check_test.cpp LIBS scenario_trace_check)
scenario_add_test(random_arguments_tests robustness/property_test.cpp LIBS scenario_trace_check)
scenario_add_test(output_failure_tests robustness/output_failure_test.cpp)

# The fuzz target itself needs clang and libFuzzer (tests/fuzz/run); here
# its seed corpus is replayed through the same harness by a plain driver.
foreach(model roamer zigwalk)
  string(TOUPPER ${model} upper)
  add_executable(fuzz_replay_${model} fuzz/fuzz_target.cpp fuzz/replay_main.cpp)
  target_compile_definitions(fuzz_replay_${model} PRIVATE FUZZ_${upper})
  target_link_libraries(fuzz_replay_${model} PRIVATE ${model}_model scenario_trace_check)
  add_test(NAME FuzzCorpus.${model} COMMAND fuzz_replay_${model} ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus)
endforeach()
