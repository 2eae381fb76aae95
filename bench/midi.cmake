# Reading and writing a standard MIDI file of about 1 MB (format 1).
add_executable(midi_file_bench ${CMAKE_CURRENT_LIST_DIR}/midi_file_bench.cpp)
target_link_libraries(midi_file_bench PRIVATE midi_engine kelvo_resources benchmark::benchmark benchmark::benchmark_main)
