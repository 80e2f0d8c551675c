# Each module folder holds its sources and headers side by side, and its tests
# in a tests/ sub-folder: every tests/*_test.cpp becomes one test program, so a
# half-written test elsewhere never stops a module from being checked.

# pelorin_tests(<prefix> <folder> <libraries...>)
# Tests named *_ui_test.cpp draw, and are left to pelorin_ui_tests.
function(pelorin_tests prefix folder)
  file(GLOB tests CONFIGURE_DEPENDS ${folder}/tests/*_test.cpp)
  list(FILTER tests EXCLUDE REGEX "_ui_test\\.cpp$")
  pelorin_test_programs(${prefix} "${tests}" ${ARGN})
endfunction()

# pelorin_ui_tests(<prefix> <folder> <libraries...>)
# The folder's tests/*_ui_test.cpp: they run the drawing code without a
# display, in a toolkit context of their own.
function(pelorin_ui_tests prefix folder)
  file(GLOB tests CONFIGURE_DEPENDS ${folder}/tests/*_ui_test.cpp)
  pelorin_test_programs(${prefix} "${tests}" ${ARGN})
endfunction()

function(pelorin_test_programs prefix tests)
  # The Windows build runs only the win_ tests of the Windows forms.
  if(WIN32)
    return()
  endif()
  foreach(test ${tests})
    get_filename_component(stem ${test} NAME_WE)
    set(exe ${prefix}_${stem})
    add_executable(${exe} ${test})
    target_link_libraries(${exe} PRIVATE ${ARGN} GTest::gtest GTest::gtest_main GTest::gmock)
    # Tests that read files of the source tree (fixtures, corpora) find it here.
    target_compile_definitions(${exe} PRIVATE PELORIN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    # Test bodies are long runs of checks that -O2 takes twice as long to
    # compile; the code under test keeps its own flags.
    target_compile_options(${exe} PRIVATE $<$<CONFIG:Release>:-O1>)
    gtest_discover_tests(${exe} DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "PELORIN_PROVE=1")
  endforeach()
endfunction()

# pelorin_module(<target> [DEPS <libraries...>])
# A static library of the folder's .cpp files (an interface library while the
# folder holds headers only), plus its tests.
function(pelorin_module target)
  cmake_parse_arguments(M "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(srcs)
    add_library(${target} STATIC ${srcs})
    target_link_libraries(${target} PUBLIC pelorin_flags ${M_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE pelorin_flags ${M_DEPS})
  endif()
  pelorin_tests(${target} ${CMAKE_CURRENT_SOURCE_DIR} ${target})
endfunction()
