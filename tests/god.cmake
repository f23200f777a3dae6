# ns-2 god tables: the hop-count engine against a breadth-first search of
# every pair, and the table lines and route statistics worked out by hand.
scenario_add_test(god_tests
  mobstat/god_table_test.cpp
  mobstat/god_writer_test.cpp
  LIBS mobstat_god)

# mobstat --ns2-god and --cut from outside: traces worked out by hand, the
# traces of both generators against brute-force references, scenarios of
# ns-2's own generator, and the figures of cut traces.
if(TARGET mobstat)
  scenario_add_test(god_trace_tests
    mobstat/god_trace_test.cpp
    mobstat/cut_test.cpp
    mobstat/links_reference.cpp
    consumers/consumer_support.cpp
    LIBS mobstat_test_support mobstat_links)
  target_include_directories(god_trace_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/mobstat
    ${CMAKE_CURRENT_SOURCE_DIR}/consumers)
endif()
