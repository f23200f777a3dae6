scenario_add_test(core_tests dummy_test.cpp LIBS roamer_model zigwalk_model)
