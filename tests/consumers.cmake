# Checks against the real consumers of the traces (ns-2, ns-3, gnuplot)
# and of the installation (man, cmake --install). A check whose tool is
# missing skips itself and says which package to install.

# ns-3 has no usable pkg-config file on Debian; look for the headers and
# the three libraries the probe program needs.
find_path(SCENARIO_NS3_INCLUDE_DIR ns3/ns2-mobility-helper.h)
find_library(SCENARIO_NS3_MOBILITY_LIBRARY ns3-mobility)
find_library(SCENARIO_NS3_NETWORK_LIBRARY ns3-network)
find_library(SCENARIO_NS3_CORE_LIBRARY ns3-core)
if(SCENARIO_NS3_INCLUDE_DIR AND SCENARIO_NS3_MOBILITY_LIBRARY AND SCENARIO_NS3_NETWORK_LIBRARY
   AND SCENARIO_NS3_CORE_LIBRARY)
  add_executable(ns3_positions consumers/ns3_positions.cpp)
  target_include_directories(ns3_positions SYSTEM PRIVATE ${SCENARIO_NS3_INCLUDE_DIR})
  target_link_libraries(ns3_positions PRIVATE ${SCENARIO_NS3_MOBILITY_LIBRARY}
                        ${SCENARIO_NS3_NETWORK_LIBRARY} ${SCENARIO_NS3_CORE_LIBRARY})
  set(scenario_ns3_positions "$<TARGET_FILE:ns3_positions>")
else()
  message(STATUS "ns-3 (libns3-dev) not found: the ns-3 checks will skip")
  set(scenario_ns3_positions "")
endif()

scenario_add_test(consumer_tests
  consumers/consumer_support.cpp
  consumers/simulators_test.cpp
  consumers/gnuplot_test.cpp
  consumers/manual_test.cpp
  consumers/readme_test.cpp)
target_compile_definitions(consumer_tests PRIVATE
  SCENARIO_NS2_SCRIPT="${CMAKE_CURRENT_SOURCE_DIR}/consumers/ns2_positions.tcl"
  SCENARIO_NS3_POSITIONS="${scenario_ns3_positions}"
  SCENARIO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  SCENARIO_BINARY_DIR="${PROJECT_BINARY_DIR}"
  SCENARIO_CMAKE_COMMAND="${CMAKE_COMMAND}"
  SCENARIO_MOBSTAT="$<TARGET_FILE:mobstat>"
  BONNMOTION_DIR="${CMAKE_CURRENT_SOURCE_DIR}/mobstat/data/bonnmotion")
add_dependencies(consumer_tests mobstat)
if(TARGET ns3_positions)
  add_dependencies(consumer_tests ns3_positions)
endif()
