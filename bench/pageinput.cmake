# Page input: run-length encoding and staff and system analysis of a full page.
add_executable(pageinput_bench ${CMAKE_CURRENT_LIST_DIR}/pageinput_bench.cpp)
target_link_libraries(pageinput_bench PRIVATE pageinput kelvo_resources benchmark::benchmark benchmark::benchmark_main)
