scenario_add_test(core_tests
  core/text_interface_test.cpp
  core/roamer_trace_test.cpp
  core/rejection_test.cpp
  core/scheduler_order_test.cpp
  core/model_interface_test.cpp
  core/trace_writer_test.cpp
  LIBS roamer_model zigwalk_model)
# The allocation-failure test cannot limit the address space under
# AddressSanitizer (SCENARIO_TESTS_SANITIZED) and tells its allocator to
# fail instead.
