# ns-2 god tables: the hop-count engine against a breadth-first search of
# every pair, and the table lines and route statistics worked out by hand.
scenario_add_test(god_tests
  mobstat/god_table_test.cpp
  mobstat/god_writer_test.cpp
  LIBS mobstat_god)
