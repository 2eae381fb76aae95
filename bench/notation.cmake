# Drawing a full score page through the notation.
add_executable(notation_bench ${CMAKE_CURRENT_LIST_DIR}/notation_bench.cpp)
target_link_libraries(notation_bench PRIVATE kelvo_notation benchmark::benchmark benchmark::benchmark_main)
