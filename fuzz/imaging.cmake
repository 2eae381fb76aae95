# One target per reader of image files.
kelvo_add_fuzzer(fuzz_image_bmp platform_imaging)
kelvo_add_fuzzer(fuzz_image_pcx platform_imaging)
kelvo_add_fuzzer(fuzz_image_dcx platform_imaging)
kelvo_add_fuzzer(fuzz_image_tiff platform_imaging)
# The codecs themselves carry the coverage the fuzzer steers by.
target_compile_options(platform_imaging PRIVATE -fsanitize=fuzzer-no-link,address,undefined)
