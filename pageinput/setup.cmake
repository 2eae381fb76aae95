# Recognition set-up: the image preview and crop box, the staff-spacing measure, the Begin Recognition and
# Recognition Options dialogs and the Scan dialog.
kelvo_add_library(pageinput_setup staff_spacing.cpp image_preview.cpp page_file_writer.cpp recog_dialogs.cpp
  scan_dlg.cpp)
target_link_libraries(pageinput_setup PUBLIC pageinput_images platform_framework platform_imaging platform_files
  platform_text platform_ui platform_clock)
