# zigwalk: the random-direction geometry in-process, whole traces from
# scripted draws, the arena checks and the bounds of real runs.
scenario_add_test(direction_tests
  direction/geometry_test.cpp
  direction/trace_test.cpp
  direction/arena_test.cpp
  direction/sincos_test.cpp
  LIBS zigwalk_model)
