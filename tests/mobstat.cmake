# mobstat: the trace reader and the node paths, the movement figures worked
# out by hand, malformed input, and real input in the form of ns-2's
# scenario generator.
scenario_add_test(mobstat_reader_tests
  mobstat/trace_reader_test.cpp
  LIBS mobstat_trace)
