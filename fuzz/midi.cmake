# The standard MIDI file byte layer: chunk descent, status and variable-length readers, event readers.
kelvo_add_fuzzer(fuzz_midi midi_engine kelvo_resources)
# The standard MIDI file reader, and the writer over whatever it read.
kelvo_add_fuzzer(fuzz_midi_file midi_engine kelvo_resources)
