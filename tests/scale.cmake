# The programs against a scanning, fprintf-writing reference run in the
# test process with the C library's own rand (so this binary must not link
# the fake library; only the children preload it), in-process runs with
# either scheduler against the same reference, and the trace formatter
# against snprintf.
scenario_add_test(scale_tests
  scale/equivalence_test.cpp
  scale/event_queue_test.cpp
  scale/formatter_test.cpp
  scale/reference_trace.cpp
  LIBS roamer_model zigwalk_model)
target_include_directories(scale_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/scale)
