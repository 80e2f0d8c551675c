# The Windows forms of the platform services and the little headless code
# they need, with their win_ tests, run under wine.
get_filename_component(pelorin_root ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

file(GLOB platform_forms CONFIGURE_DEPENDS
  ${pelorin_root}/src/app/piattaforma/*_windows.cpp
  ${pelorin_root}/src/base/*_windows.cpp
  ${pelorin_root}/src/scrittura/*_windows.cpp
  ${pelorin_root}/src/formati/lower_code_point_windows.cpp)
# The clipboard and the picture reader need the codec libraries.
list(FILTER platform_forms EXCLUDE REGEX "/(clipboard|read_file)_windows\\.cpp$")
add_library(pelorin_windows_forms STATIC
  ${platform_forms}
  ${pelorin_root}/src/scrittura/folder_lock.cpp
  ${pelorin_root}/src/scrittura/new_folders.cpp
  ${pelorin_root}/src/scrittura/temp_file.cpp
  ${pelorin_root}/src/scrittura/temp_names.cpp
  ${pelorin_root}/src/scrittura/shared_storage.cpp
  ${pelorin_root}/src/base/windows_names.cpp
  ${pelorin_root}/src/app/piattaforma/clipboard_dib.cpp
  ${pelorin_root}/src/formati/names.cpp
  ${pelorin_root}/src/base/text_utf8.cpp
  ${pelorin_root}/src/base/text_utf16.cpp
  ${pelorin_root}/src/base/unicode_letters.cpp
  ${pelorin_root}/src/testo/font_order.cpp
  ${pelorin_root}/src/testo/unicode_lower.cpp)
target_link_libraries(pelorin_windows_forms PUBLIC pelorin_flags)

# A stand-in for PowerShell that the shortcut tests start.
set(win_tests_dir ${CMAKE_BINARY_DIR}/win_tests)
add_executable(fake_powershell ${pelorin_root}/src/app/piattaforma/tests/windows/fake_powershell.cpp)
target_link_libraries(fake_powershell PRIVATE pelorin_windows_forms)
target_link_options(fake_powershell PRIVATE -municode)
set_target_properties(fake_powershell PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${win_tests_dir})

# One wine prefix for the whole test run, made fresh by the first test and
# ended by the last; drives D:, A: and B: are mapped in it for the places.
set(wine_prefix ${CMAKE_BINARY_DIR}/wineprefix)
set(wine_env "WINEPREFIX=${wine_prefix}" "WINEDEBUG=-all"
  "WINEDLLOVERRIDES=mscoree,mshtml=;winemenubuilder.exe=d")
add_test(NAME win_prefix COMMAND bash ${pelorin_root}/scripts/wine-prefix.sh make ${wine_prefix} ${PELORIN_WINE})
add_test(NAME win_prefix_end COMMAND bash ${pelorin_root}/scripts/wine-prefix.sh end ${wine_prefix} ${PELORIN_WINE})
set_tests_properties(win_prefix PROPERTIES FIXTURES_SETUP wine_prefix TIMEOUT 180)
set_tests_properties(win_prefix_end PROPERTIES FIXTURES_CLEANUP wine_prefix TIMEOUT 60)

# One test program a file, run under wine in the shared prefix.
function(pelorin_win_test test lib)
  get_filename_component(stem ${test} NAME_WE)
  set(exe win_${stem})
  add_executable(${exe} ${test})
  target_link_libraries(${exe} PRIVATE ${lib} GTest::gtest GTest::gtest_main)
  set_target_properties(${exe} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${win_tests_dir})
  add_dependencies(${exe} fake_powershell)
  add_test(NAME ${exe} COMMAND ${exe})
  set_tests_properties(${exe} PROPERTIES FIXTURES_REQUIRED wine_prefix
    ENVIRONMENT "${wine_env}" TIMEOUT 120)
endfunction()

file(GLOB win_tests CONFIGURE_DEPENDS
  ${pelorin_root}/src/*/tests/windows/*_test.cpp
  ${pelorin_root}/src/app/*/tests/windows/*_test.cpp)
foreach(test ${win_tests})
  pelorin_win_test(${test} pelorin_windows_forms)
endforeach()

# Tests of Windows forms that need the codec libraries, built with the
# whole program (tests/windows/with_libraries/).
if(PELORIN_WIN_PREFIX)
  file(GLOB win_library_tests CONFIGURE_DEPENDS
    ${pelorin_root}/src/*/tests/windows/with_libraries/*_test.cpp
    ${pelorin_root}/src/app/*/tests/windows/with_libraries/*_test.cpp)
  foreach(test ${win_library_tests})
    pelorin_win_test(${test} pelorin_core)
  endforeach()
  # The window's fonts where Pelorin.exe finds them, for the font check's test.
  set(win_test_fonts)
  foreach(font DejaVuSans.ttf DejaVuSans-Bold.ttf DejaVuSansMono.ttf)
    add_custom_command(
      OUTPUT ${win_tests_dir}/fonts/${font}
      COMMAND ${CMAKE_COMMAND} -E copy /usr/share/fonts/truetype/dejavu/${font} ${win_tests_dir}/fonts/${font}
      DEPENDS /usr/share/fonts/truetype/dejavu/${font})
    list(APPEND win_test_fonts ${win_tests_dir}/fonts/${font})
  endforeach()
  add_custom_target(win_test_fonts DEPENDS ${win_test_fonts})
  add_dependencies(win_window_font_check_windows_test win_test_fonts)
  # The clipboard is one for the whole wine session, and wine programs
  # starting beside it can keep it from the test for a moment.
  set_tests_properties(win_clipboard_windows_test PROPERTIES RUN_SERIAL TRUE)
endif()

# The guard against paths made from narrow text (forced into every C++ file
# of this build) is live: each narrow form fails to compile with the build's
# own compile command (from compile_commands.json).
add_test(NAME win_narrow_path_guard
  COMMAND bash ${pelorin_root}/src/base/tests/windows/narrow_path_guard.sh
    ${CMAKE_BINARY_DIR}/compile_commands.json ${pelorin_root})
set_tests_properties(win_narrow_path_guard PROPERTIES TIMEOUT 300)
