add_executable(memory_bench ${CMAKE_CURRENT_LIST_DIR}/memory_bench.cpp)
target_link_libraries(memory_bench PRIVATE platform_memory benchmark::benchmark benchmark::benchmark_main)
