# Painting the score view over a long strip.
add_executable(score_view_bench ${CMAKE_CURRENT_LIST_DIR}/score_view_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/score_file_generator.cpp)
target_link_libraries(score_view_bench PRIVATE kelvo_engine_link kelvo_app kelvo_resources benchmark::benchmark
  benchmark::benchmark_main)
