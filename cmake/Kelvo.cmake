# Helpers shared by every folder's CMakeLists.txt.

# kelvo_add_library(NAME src...): one static library of a source folder; it becomes part of libKelvo.so.
function(kelvo_add_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  set_property(GLOBAL APPEND PROPERTY KELVO_FOLDER_LIBS ${name})
endfunction()

# kelvo_add_test(NAME SOURCES src... LIBS lib...): one GoogleTest executable registered with CTest.
function(kelvo_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${T_LIBS} kelvo_testsupport GTest::gtest GTest::gtest_main GTest::gmock)
  # Each suite keeps its settings in a folder of its own, never in the user's home.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "KELVO_CONFIG_DIR=${CMAKE_BINARY_DIR}/test-config/${name}")
endfunction()

# The one shared library: every folder library, whole, behind a version script that exports only the C entry points.
function(kelvo_add_shared_library)
  get_property(libs GLOBAL PROPERTY KELVO_FOLDER_LIBS)
  # The library's start and end (app/library_entry.cpp) come last on the link line: static objects start in link
  # order, so the start runs once everything it uses is constructed, and the end before any of it is destroyed.
  add_library(kelvo_library_entry STATIC ${PROJECT_SOURCE_DIR}/app/library_entry.cpp)
  target_include_directories(kelvo_library_entry PRIVATE ${PROJECT_SOURCE_DIR})
  set(own ${CMAKE_BINARY_DIR}/kelvo_shared_library.cpp)
  if(NOT EXISTS ${own})
    file(WRITE ${own} "// The shared library holds the folder libraries only; see cmake/Kelvo.cmake.\n")
  endif()
  add_library(Kelvo SHARED ${own})
  target_include_directories(Kelvo PRIVATE ${PROJECT_SOURCE_DIR})
  # Whole archives, so that every entry point is kept; the libraries' own dependencies follow them.
  target_link_libraries(Kelvo PRIVATE -Wl,--whole-archive ${libs} kelvo_library_entry -Wl,--no-whole-archive)
  set(vs ${PROJECT_SOURCE_DIR}/cmake/exports.map)
  target_link_options(Kelvo PRIVATE "-Wl,--version-script=${vs}")
  # clang leaves the sanitizer runtime to the executable, so only other builds can insist on no undefined symbol.
  if(NOT KELVO_FUZZ)
    target_link_options(Kelvo PRIVATE "-Wl,--no-undefined")
  endif()
  set_property(TARGET Kelvo APPEND PROPERTY LINK_DEPENDS ${vs})
endfunction()
