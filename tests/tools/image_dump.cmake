# image-dump FILE PAGE OUT: one page through the imaging layer to PBM or PGM.
add_executable(image-dump ${CMAKE_CURRENT_LIST_DIR}/image_dump.cpp)
target_include_directories(image-dump PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(image-dump PRIVATE platform_imaging)
set(corpus ${PROJECT_SOURCE_DIR}/tests/fixtures/imaging)
add_test(NAME image_dump_g4_page_matches_truth
  COMMAND sh -c "$<TARGET_FILE:image-dump> ${corpus}/g4_3pages.tif 2 image_dump_p2.pbm && cmp image_dump_p2.pbm ${corpus}/truth_p2.pbm")
add_test(NAME image_dump_grey_bmp_matches_truth
  COMMAND sh -c "$<TARGET_FILE:image-dump> ${corpus}/bmp8_ramp.bmp 1 image_dump_ramp.pgm && cmp image_dump_ramp.pgm ${corpus}/truth_ramp.pgm")
add_test(NAME image_dump_reports_a_missing_page
  COMMAND sh -c "! $<TARGET_FILE:image-dump> ${corpus}/g4_3pages.tif 4 image_dump_none.pbm 2> image_dump_err.txt && grep -q 'code -1104' image_dump_err.txt")
