# Robustness: an independent trace checker (its library is defined in
# CMakeLists.txt, since the fuzz targets use it too), its own tests, a
# property test over random argument sets and seeds, and output failures
# end to end. The fuzz targets are listed in fuzz.cmake.

add_executable(check_trace robustness/check_trace_main.cpp)
target_link_libraries(check_trace PRIVATE scenario_trace_check)

scenario_add_test(trace_check_tests robustness/trace_check_test.cpp LIBS scenario_trace_check)
scenario_add_test(random_arguments_tests robustness/property_test.cpp LIBS scenario_trace_check)
scenario_add_test(output_failure_tests robustness/output_failure_test.cpp)
