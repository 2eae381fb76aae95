# Image access and the page list: the page images of a recognition run and the records handed to the driver.
kelvo_add_library(pageinput_images image_access.cpp page_records.cpp)
target_link_libraries(pageinput_images PUBLIC platform_imaging platform_files platform_text platform_ui platform_clock)
