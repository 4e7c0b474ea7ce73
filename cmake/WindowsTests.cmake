# Tests of the Windows build, run under Wine by ctest (the toolchain file sets
# Wine as the emulator). GoogleTest is built from Debian's googletest sources
# with the cross compiler. The core's unit tests that need nothing of POSIX
# are built again for Windows; tests that start processes, use pseudo-
# terminals or the Linux settings directory stay Linux-only, and the program
# itself is tested end to end by scripts/test-windows.sh.
set(MIRVAL_GTEST_SOURCE_DIR "/usr/src/googletest" CACHE PATH "GoogleTest sources")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
add_subdirectory(${MIRVAL_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
if(NOT TARGET GTest::gtest)
  add_library(GTest::gtest ALIAS gtest)
  add_library(GTest::gtest_main ALIAS gtest_main)
  add_library(GTest::gmock ALIAS gmock)
endif()

add_library(mirval_test_support_win STATIC tests/win/TempDirWin.cpp tests/support/FileText.cpp)
target_link_libraries(mirval_test_support_win PUBLIC GTest::gtest)

set(MIRVAL_WIN_TEST_DEFINES
  MIRVAL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
  MIRVAL_BINARY_DIR="${CMAKE_BINARY_DIR}"
  MIRVAL_IMAGE_BIN="${MIRVAL_IMAGE_BIN}"
  MIRVAL_UPDATE="$<TARGET_FILE:mirval_update>"
  MIRVAL_UPDATE_NORES="$<TARGET_FILE:mirval_update_nores>"
  MIRVAL_VERSION="${PROJECT_VERSION}")

# mirval_add_win_test(NAME SOURCES... LIBS libs... [TIMEOUT s] [FILTER gtest-filter])
# One ctest entry per program; paths of sources are from the source root.
function(mirval_add_win_test name)
  cmake_parse_arguments(T "" "TIMEOUT;FILTER" "SOURCES;LIBS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(_sources "")
  foreach(source ${T_SOURCES})
    if(EXISTS ${CMAKE_SOURCE_DIR}/${source} OR IS_ABSOLUTE ${source})
      list(APPEND _sources ${source})
    endif()
  endforeach()
  if(NOT _sources)
    return()
  endif()
  add_executable(${name} ${_sources})
  target_compile_definitions(${name} PRIVATE ${MIRVAL_WIN_TEST_DEFINES})
  target_link_libraries(${name} PRIVATE mirval_test_support_win GTest::gtest_main GTest::gmock)
  target_link_libraries(${name} PRIVATE mirval_core ${T_LIBS})
  if(T_FILTER)
    add_test(NAME ${name} COMMAND ${name} --gtest_filter=${T_FILTER})
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT})
endfunction()

# The core.
mirval_add_win_test(win_image_tests
  SOURCES tests/image/ScramblerTest.cpp tests/image/PackagerNameTest.cpp tests/image/HexFileTest.cpp
          tests/image/StoredImageTest.cpp)
# The upload run against scripted ports and against the simulated unit's
# logic (unitsim's core is plain C++; its pseudo-terminal side and the Linux
# device map it writes are not for Windows).
mirval_add_win_test(win_upload_tests
  SOURCES tests/upload/ProtocolTest.cpp tests/upload/LoadImageTest.cpp tests/upload/UnitSimTest.cpp
          tools/unitsim/Args.cpp tools/unitsim/DeviceMap.cpp tools/unitsim/ExpectedHex.cpp
          tools/unitsim/Faults.cpp tools/unitsim/Report.cpp tools/unitsim/Unit.cpp
  FILTER -UnitSimDeviceMap.*)
mirval_add_win_test(win_placement_tests SOURCES tests/settings/PlacementTest.cpp tests/settings/FormsTest.cpp)
mirval_add_win_test(win_controller_tests SOURCES tests/app/ComListTest.cpp)

# The Windows platform layer itself: the resource (the test program carries
# the same image resource as the updater), the private-profile file and the
# updater's executable layout that maker mode relies on.
mirval_add_win_test(win_platform_tests
  SOURCES tests/win/ResourceTest.cpp tests/win/ProfileTest.cpp tests/win/ExeLayoutTest.cpp
          tests/win/ProgramResourcesTest.cpp
          ${MIRVAL_IMAGE_RC})
add_dependencies(win_platform_tests mirval_image mirval_update)
target_link_libraries(win_platform_tests PRIVATE version)

# The real Win32 windows, in the test's own process (the image resource makes
# the main window's start-up succeed). They need Wine's display.
# The layout test changes the user's DPI setting for a copy of itself that it
# starts, so it runs alone.
mirval_add_win_test(win_window_tests
  SOURCES tests/win/WindowTest.cpp ${MIRVAL_PROGRAM_RC} ${MIRVAL_IMAGE_RC}
  LIBS mirval_gui_win)
add_dependencies(win_window_tests mirval_image mirval_icon)
set_tests_properties(win_window_tests PROPERTIES RUN_SERIAL TRUE)
