# Exporting a generated 100-page score as NIFF.
add_executable(niff_export_bench ${CMAKE_CURRENT_LIST_DIR}/niff_export_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/score_file_generator.cpp)
target_link_libraries(niff_export_bench PRIVATE niff kelvo_score benchmark::benchmark benchmark::benchmark_main)
