# The link engine of mobstat against hand-worked cases and a brute-force
# reference on real traces of both generators.
scenario_add_test(links_tests
  mobstat/links_test.cpp
  mobstat/link_spill_test.cpp
  mobstat/links_reference.cpp
  consumers/consumer_support.cpp
  LIBS mobstat_links)
target_include_directories(links_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/mobstat
  ${CMAKE_CURRENT_SOURCE_DIR}/consumers)
