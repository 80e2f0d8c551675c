# Pelorin.exe and its folder: build-win/Pelorin/ holds the program, its
# licences and the fonts the window uses, and is all a Windows user needs.

# The embedded icon and banner are drawn by a tool that runs on the build
# machine: it is built with the host's compiler and Cairo, not mingw-w64.
# It also writes the program's icon file for the .exe's resources.
function(pelorin_host_embedded_images dir)
  find_program(PELORIN_HOST_CXX NAMES c++ g++ REQUIRED)
  # The tool chain points pkg-config at the Windows libraries; the host's
  # own Cairo is wanted here.
  execute_process(
    COMMAND env -u PKG_CONFIG_LIBDIR -u PKG_CONFIG_PATH -u PKG_CONFIG_SYSROOT_DIR
            pkg-config --cflags --libs cairo
    OUTPUT_VARIABLE cairo_flags OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "The host's Cairo (libcairo2-dev) is needed to draw the embedded images")
  endif()
  separate_arguments(cairo_flags UNIX_COMMAND "${cairo_flags}")
  set(source ${CMAKE_SOURCE_DIR}/tools/embedded_images/make_embedded_images.cpp)
  set(tool ${CMAKE_BINARY_DIR}/host/make_embedded_images)
  add_custom_command(
    OUTPUT ${tool}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/host
    COMMAND ${PELORIN_HOST_CXX} -std=c++20 -O2 ${source} -o ${tool} ${cairo_flags}
    DEPENDS ${source}
    COMMENT "Building the image drawing tool for this machine")
  add_custom_command(
    OUTPUT ${dir}/embedded_images_data.h ${dir}/pelorin.ico
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${tool} ${dir}/embedded_images_data.h ${dir}/pelorin.ico
    DEPENDS ${tool}
    COMMENT "Drawing the embedded icon and banner")
endfunction()

# pelorin_windows_program(<generated dir>): the target pelorin, written as
# Pelorin/Pelorin.exe in the build folder, with its folder's files.
function(pelorin_windows_program dir)
  set(out ${CMAKE_BINARY_DIR}/Pelorin)
  file(WRITE ${dir}/pelorin.rc "1 ICON \"${dir}/pelorin.ico\"\n")
  set_source_files_properties(${dir}/pelorin.rc PROPERTIES OBJECT_DEPENDS ${dir}/pelorin.ico)
  add_executable(pelorin WIN32 ${CMAKE_SOURCE_DIR}/src/main.cpp ${dir}/pelorin.rc)
  # main() stays the entry (the C runtime calls it in a windowed program
  # too) and reads the wide command line itself, so SDL's WinMain is unused.
  target_link_libraries(pelorin PRIVATE pelorin_ui)
  # The folder is what users get: no debugging symbols in it.
  target_link_options(pelorin PRIVATE -s)
  set_target_properties(pelorin PROPERTIES OUTPUT_NAME Pelorin RUNTIME_OUTPUT_DIRECTORY ${out})

  # The window's fonts, found beside the program.
  set(font_dir /usr/share/fonts/truetype/dejavu)
  set(fonts)
  foreach(font DejaVuSans.ttf DejaVuSans-Bold.ttf DejaVuSansMono.ttf)
    add_custom_command(
      OUTPUT ${out}/fonts/${font}
      COMMAND ${CMAKE_COMMAND} -E copy ${font_dir}/${font} ${out}/fonts/${font}
      DEPENDS ${font_dir}/${font})
    list(APPEND fonts ${out}/fonts/${font})
  endforeach()

  # The licences: the Linux text, then the full texts of what the .exe
  # carries inside it (no Debian folder to point at on Windows).
  file(GLOB licence_texts ${PELORIN_WIN_PREFIX}/share/licenses/*.txt)
  add_custom_command(
    OUTPUT ${out}/LICENZE.txt
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${CMAKE_SOURCE_DIR}/LICENZE.txt -DOUTPUT=${out}/LICENZE.txt
            -DLIB_TEXTS=${PELORIN_WIN_PREFIX}/share/licenses
            -P ${CMAKE_SOURCE_DIR}/cmake/windows_licences.cmake
    DEPENDS ${CMAKE_SOURCE_DIR}/LICENZE.txt ${CMAKE_SOURCE_DIR}/cmake/windows_licences.cmake ${licence_texts})
  add_custom_target(pelorin_folder ALL DEPENDS ${fonts} ${out}/LICENZE.txt)
  add_dependencies(pelorin pelorin_folder)

  # Checks of the real program under wine.
  file(GLOB e2e_scripts CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/*/tests/e2e_windows/*.sh
    ${CMAKE_SOURCE_DIR}/src/app/*/tests/e2e_windows/*.sh)
  foreach(script ${e2e_scripts})
    get_filename_component(stem ${script} NAME_WE)
    add_test(NAME win_e2e_${stem} COMMAND bash ${script} $<TARGET_FILE:pelorin> ${PELORIN_WINE})
    set_tests_properties(win_e2e_${stem} PROPERTIES TIMEOUT 300 LABELS e2e RUN_SERIAL TRUE)
  endforeach()
endfunction()
