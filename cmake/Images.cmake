# The STI format (src/sti, beside src/slf) and PNG coding (src/platform/png.h:
# libpng in the POSIX build, Windows' imaging component WIC in the Windows
# build). Kept apart from arcdig_core: the STI room needs nothing but the
# standard library (tests/layers.cmake states the layers), and the PNG codec
# nothing but its system library.
add_library(arcdig_sti STATIC
  src/sti/sti.cpp
  src/sti/etrle.cpp
  src/sti/blueprint.cpp
)
target_include_directories(arcdig_sti PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(arcdig_sti PUBLIC arcdig_warnings arcdig_sanitizers)

if(WIN32)
  add_library(arcdig_png STATIC src/platform/png_common.cpp src/platform/png_wic.cpp)
  target_link_libraries(arcdig_png PRIVATE windowscodecs ole32 uuid ntdll)
  target_compile_definitions(arcdig_png PRIVATE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
else()
  find_package(PNG REQUIRED)
  add_library(arcdig_png STATIC src/platform/png_common.cpp src/platform/png_libpng.cpp)
  target_link_libraries(arcdig_png PRIVATE PNG::PNG)
endif()
target_include_directories(arcdig_png PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(arcdig_png PUBLIC arcdig_warnings arcdig_sanitizers)

# Layer targets, which the fuzz build instruments for coverage too.
list(APPEND ARCDIG_LAYER_TARGETS arcdig_sti arcdig_png)
