# The page of mobstat --view: its model under Node's test runner, the page
# itself in headless Chromium (tests/view/). Each skips with a message when
# Node, Chromium or playwright-core is missing.
add_test(NAME view_page_model COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/view/run node-tests $<TARGET_FILE:mobstat>)
add_test(NAME view_page_browser
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/view/run browser $<TARGET_FILE:mobstat> $<TARGET_FILE:roamer>
                 $<TARGET_FILE:zigwalk> ${CMAKE_CURRENT_BINARY_DIR}/view-browser)
# The frame rate it reports is measured alone.
set_tests_properties(view_page_model view_page_browser PROPERTIES SKIP_RETURN_CODE 77)
set_tests_properties(view_page_browser PROPERTIES RUN_SERIAL TRUE TIMEOUT 600)
# The smoke run of the drawing benchmark (bench/view_draw_bench.js),
# which judges no timing.
add_test(NAME view_draw_bench_smoke
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/view/run bench $<TARGET_FILE:mobstat> $<TARGET_FILE:roamer>
                 ${CMAKE_CURRENT_BINARY_DIR}/view-bench --quick)
set_tests_properties(view_draw_bench_smoke PROPERTIES SKIP_RETURN_CODE 77 RUN_SERIAL TRUE)
