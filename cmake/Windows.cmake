# The Windows build (MinGW-w64): the core with the Win32 platform layer and
# windows, and the embedded image as a real resource "HEX_FILE" of type "HEX".
enable_language(RC)
add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)

# Files, serial line, process and resources, which the core calls; and, apart,
# the error box and the monitors, which only the windows call.
add_library(mirval_platform_win STATIC
  platform/win/Files.cpp
  platform/win/Paths.cpp
  platform/win/Process.cpp
  platform/win/Profile.cpp
  platform/win/Resource.cpp
  platform/win/SerialDevice.cpp)
target_link_libraries(mirval_platform_win PUBLIC shell32)
target_link_libraries(mirval_core PUBLIC mirval_platform_win)
add_library(mirval_platform_win_ui STATIC
  platform/win/ErrorBox.cpp
  platform/win/Monitors.cpp)
target_link_libraries(mirval_platform_win_ui PUBLIC user32 gdi32)

# packhex runs at build time, so it is built for the build machine: by a
# native configuration of this same source tree in host/, or taken from
# MIRVAL_HOST_PACKHEX (for example build/packhex of a Linux build).
set(MIRVAL_HOST_PACKHEX "" CACHE FILEPATH "packhex built for the build machine; empty builds one")
if(MIRVAL_HOST_PACKHEX)
  # makeicon stands beside it (both are built by the same native build).
  get_filename_component(_host_tools "${MIRVAL_HOST_PACKHEX}" DIRECTORY)
  set(MIRVAL_PACKHEX_HOST "${MIRVAL_HOST_PACKHEX}")
  set(_packhex_deps "${MIRVAL_HOST_PACKHEX}")
  set(MIRVAL_MAKEICON_HOST "${_host_tools}/makeicon")
  set(_makeicon_deps "${MIRVAL_MAKEICON_HOST}")
else()
  include(ExternalProject)
  set(MIRVAL_HOST_DIR "${CMAKE_BINARY_DIR}/host")
  ExternalProject_Add(mirval_host_tools
    SOURCE_DIR "${CMAKE_SOURCE_DIR}"
    BINARY_DIR "${MIRVAL_HOST_DIR}"
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIRVAL_GUI=OFF -DMIRVAL_TESTS=OFF
               -DMIRVAL_BENCHMARKS=OFF -DMIRVAL_FUZZ=OFF -DUPDATER_HEX=
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target packhex makeicon -j2
    BUILD_BYPRODUCTS "${MIRVAL_HOST_DIR}/packhex" "${MIRVAL_HOST_DIR}/makeicon"
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    USES_TERMINAL_BUILD ON)
  set(MIRVAL_PACKHEX_HOST "${MIRVAL_HOST_DIR}/packhex")
  set(_packhex_deps mirval_host_tools "${MIRVAL_HOST_DIR}/packhex")
  set(MIRVAL_MAKEICON_HOST "${MIRVAL_HOST_DIR}/makeicon")
  set(_makeicon_deps mirval_host_tools "${MIRVAL_HOST_DIR}/makeicon")
endif()

mirval_pack_image(${MIRVAL_PACKHEX_HOST} "${_packhex_deps}")

set(MIRVAL_IMAGE_RC "${CMAKE_BINARY_DIR}/EmbeddedImage.rc")
configure_file(platform/win/EmbeddedImage.rc.in ${MIRVAL_IMAGE_RC} @ONLY)
set_source_files_properties(${MIRVAL_IMAGE_RC} PROPERTIES OBJECT_DEPENDS ${MIRVAL_IMAGE_BIN})

# What makes the executable a Windows program of its own: the manifest
# (visual styles, no elevation, supported versions, DPI awareness), the icon
# and the version information, from the project's version.
set(MIRVAL_ICON "${CMAKE_BINARY_DIR}/mirval_update.ico")
add_custom_command(OUTPUT ${MIRVAL_ICON}
  COMMAND ${MIRVAL_MAKEICON_HOST} ${MIRVAL_ICON}
  DEPENDS ${_makeicon_deps}
  COMMENT "Drawing the program's icon")
add_custom_target(mirval_icon DEPENDS ${MIRVAL_ICON})
set(MIRVAL_MANIFEST "${CMAKE_BINARY_DIR}/mirval_update.manifest")
configure_file(gui/win/mirval_update.manifest.in ${MIRVAL_MANIFEST} @ONLY)
set(MIRVAL_PROGRAM_RC "${CMAKE_BINARY_DIR}/Program.rc")
configure_file(gui/win/Program.rc.in ${MIRVAL_PROGRAM_RC} @ONLY)
set_source_files_properties(${MIRVAL_PROGRAM_RC} PROPERTIES OBJECT_DEPENDS "${MIRVAL_ICON};${MIRVAL_MANIFEST}")

# The Win32 windows.
add_library(mirval_gui_win STATIC
  gui/win/Controls.cpp
  gui/win/Dpi.cpp
  gui/win/Main.cpp
  gui/win/TUpload.cpp)
target_link_libraries(mirval_gui_win PUBLIC mirval_core mirval_platform_win_ui user32 gdi32 comctl32)

add_executable(mirval_update WIN32 gui/win/main.cpp ${MIRVAL_PROGRAM_RC} ${MIRVAL_IMAGE_RC})
add_dependencies(mirval_update mirval_image mirval_icon)
target_link_libraries(mirval_update PRIVATE mirval_gui_win)

# The same program without an embedded image.
add_executable(mirval_update_nores WIN32 gui/win/main.cpp ${MIRVAL_PROGRAM_RC})
add_dependencies(mirval_update_nores mirval_icon)
target_link_libraries(mirval_update_nores PRIVATE mirval_gui_win)
