# The reader's sources are compiled into the target itself, so that the fuzzer sees their coverage.
kelvo_add_fuzzer(fuzz_niff_reader platform_files platform_text platform_ui)
target_sources(fuzz_niff_reader PRIVATE
  ${PROJECT_SOURCE_DIR}/niff/format/niff_alloc.cpp
  ${PROJECT_SOURCE_DIR}/niff/import/niff_reader.cpp
  ${PROJECT_SOURCE_DIR}/niff/import/niff_reader_access.cpp)
target_include_directories(fuzz_niff_reader PRIVATE ${PROJECT_SOURCE_DIR})
# A short run as a test of the fuzz build.
if(KELVO_TESTS)
  add_test(NAME fuzz_niff_reader_smoke COMMAND fuzz_niff_reader -runs=50000 -seed=1 -max_len=4096)
endif()
