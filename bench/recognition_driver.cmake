# The recognition driver: one engraved letter page recognized whole, as the shell recognizes it.
add_executable(recognition_driver_bench ${CMAKE_CURRENT_LIST_DIR}/recognition_driver_bench.cpp)
target_link_libraries(recognition_driver_bench PRIVATE pageinput_driver kelvo_engine_link kelvo_resources
  benchmark::benchmark benchmark::benchmark_main)
target_compile_definitions(recognition_driver_bench PRIVATE
  KELVO_PAGE_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures/pages")
