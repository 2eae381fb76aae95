# Loading and saving a generated 100-page score file.
add_executable(kvx_bench ${CMAKE_CURRENT_LIST_DIR}/kvx_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/score_file_generator.cpp)
target_link_libraries(kvx_bench PRIVATE kelvo_score benchmark::benchmark benchmark::benchmark_main)
