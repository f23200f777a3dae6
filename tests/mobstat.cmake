# mobstat: the trace reader, the movement figures worked out by hand, the
# program's errors and outputs, real input in the form of ns-2's scenario
# generator. Its fuzz target is listed in fuzz.cmake.
scenario_add_test(mobstat_reader_tests
  mobstat/trace_reader_test.cpp
  mobstat/ns2_lines_test.cpp
  LIBS mobstat_trace)
scenario_add_test(mobstat_parallel_parse_tests
  mobstat/parallel_parse_test.cpp
  LIBS mobstat_trace)

add_library(mobstat_test_support STATIC mobstat/mobstat_support.cpp)
target_include_directories(mobstat_test_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/mobstat)
target_link_libraries(mobstat_test_support PUBLIC mobstat_report scenario_test_support)
# Designated initialisers that leave fields at their defaults are the
# normal way to write RunOptions here.
target_compile_options(mobstat_test_support PRIVATE -Wno-missing-field-initializers)
target_compile_definitions(mobstat_test_support PRIVATE MOBSTAT_PATH="$<TARGET_FILE:mobstat>")
add_dependencies(mobstat_test_support mobstat)

# BonnMotion's native files: the gzip input, the params, the waypoints
# and their moves, the faults; the real scenarios of shared/ against
# BonnMotion's own NS2 export.
scenario_add_test(mobstat_bonnmotion_tests
  mobstat/bonnmotion_test.cpp
  consumers/consumer_support.cpp
  LIBS mobstat_trace)
find_package(ZLIB REQUIRED)
target_link_libraries(mobstat_bonnmotion_tests PRIVATE ZLIB::ZLIB)
target_include_directories(mobstat_bonnmotion_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/consumers)
target_compile_definitions(mobstat_bonnmotion_tests PRIVATE BONNMOTION_DIR="${CMAKE_CURRENT_SOURCE_DIR}/mobstat/data/bonnmotion")

scenario_add_test(mobstat_bonnmotion_program_tests
  mobstat/bonnmotion_program_test.cpp
  consumers/consumer_support.cpp
  LIBS mobstat_test_support)
target_link_libraries(mobstat_bonnmotion_program_tests PRIVATE ZLIB::ZLIB)
target_include_directories(mobstat_bonnmotion_program_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/consumers)
target_compile_definitions(mobstat_bonnmotion_program_tests PRIVATE
  BONNMOTION_DIR="${CMAKE_CURRENT_SOURCE_DIR}/mobstat/data/bonnmotion")

# The table of mobstat's options against its usage text, and what a
# command line sets.
scenario_add_test(mobstat_options_tests
  mobstat/options_test.cpp
  LIBS mobstat_options)

scenario_add_test(mobstat_movement_tests
  mobstat/movement_test.cpp
  LIBS mobstat_test_support)

scenario_add_test(mobstat_program_tests
  mobstat/program_test.cpp
  consumers/consumer_support.cpp
  LIBS mobstat_test_support)
target_include_directories(mobstat_program_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/consumers)
target_compile_definitions(mobstat_program_tests PRIVATE
  MOBSTAT_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/mobstat/data"
  MOBSTAT_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
scenario_add_test(mobstat_domain_tests
  mobstat/domain_test.cpp
  consumers/consumer_support.cpp
  LIBS mobstat_test_support)
target_include_directories(mobstat_domain_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/consumers)

scenario_add_test(mobstat_parallel_read_tests
  mobstat/parallel_read_test.cpp
  consumers/consumer_support.cpp
  LIBS mobstat_test_support)
target_include_directories(mobstat_parallel_read_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/consumers)

scenario_add_test(mobstat_run_tests
  mobstat/run_test.cpp
  consumers/consumer_support.cpp
  LIBS mobstat_test_support mobstat_modes)
target_include_directories(mobstat_run_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/consumers)

# The passes over a scenario given as events without NS2 text, read once
# and twice: the figures by hand, --cut and --ns2-god made from the
# events, the node rules of every pass; and the accounts of the analysis
# pass (movement, series, links) each on its own.
scenario_add_test(mobstat_source_tests
  mobstat/event_source_test.cpp
  mobstat/pass_units_test.cpp
  LIBS mobstat_report mobstat_modes)

# AddressSanitizer reserves more address space than any limit the memory
# tests set, and ends the program itself when new fails: those tests know
# the sanitized build by SCENARIO_TESTS_SANITIZED.

# mobstat --view: its link stream and the page the program writes.
scenario_add_test(mobstat_view_tests
  mobstat/view_test.cpp
  consumers/consumer_support.cpp
  LIBS mobstat_test_support)
target_include_directories(mobstat_view_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/consumers)

# Traces out of time order: every mode against the same trace sorted, and
# BonnMotion's NS2 exports against its own link intervals (shared/ lies
# beside the source tree).
scenario_add_test(mobstat_order_tests
  mobstat/order_test.cpp
  consumers/consumer_support.cpp
  LIBS mobstat_test_support)
target_include_directories(mobstat_order_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/consumers)
target_compile_definitions(mobstat_order_tests PRIVATE BONNMOTION_DIR="${CMAKE_CURRENT_SOURCE_DIR}/mobstat/data/bonnmotion")

# mobstat against the brute-force references on random traces of every
# kind of input.
scenario_add_test(mobstat_differential_tests
  mobstat/differential_test.cpp
  mobstat/movement_reference.cpp
  mobstat/links_reference.cpp
  consumers/consumer_support.cpp
  LIBS mobstat_test_support mobstat_links)
target_include_directories(mobstat_differential_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/mobstat
  ${CMAKE_CURRENT_SOURCE_DIR}/consumers)

# No layer of mobstat includes a header of a layer above it, nor any
# header by a path.
add_test(NAME MobstatLayers.NoFolderIncludesAHigherOne
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}/mobstat -P ${CMAKE_CURRENT_SOURCE_DIR}/mobstat/layers.cmake)
