add_executable(imaging_bench ${CMAKE_CURRENT_LIST_DIR}/imaging_bench.cpp)
target_link_libraries(imaging_bench PRIVATE platform_imaging benchmark::benchmark benchmark::benchmark_main)
