# Converting a generated 100-page score to MIDI.
add_executable(score_midi_bench ${CMAKE_CURRENT_LIST_DIR}/score_midi_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/score_file_generator.cpp)
target_link_libraries(score_midi_bench PRIVATE midi_convert kelvo_score benchmark::benchmark benchmark::benchmark_main)
