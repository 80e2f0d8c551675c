# Cross build for 64-bit Windows with Debian's mingw-w64 (posix threads);
# the programs run under wine. The Windows program's libraries are built
# with this file too (scripts/windows-libs.sh), into the prefix named by
# PELORIN_WIN_PREFIX (a cache variable or the environment).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_ASM_NASM_COMPILER nasm)
if(NOT PELORIN_WIN_PREFIX AND DEFINED ENV{PELORIN_WIN_PREFIX})
  set(PELORIN_WIN_PREFIX $ENV{PELORIN_WIN_PREFIX})
endif()
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${PELORIN_WIN_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config sees only the Windows libraries, with their private
# dependencies since everything is linked statically. (Checks that compile
# a test project read this file again without the prefix: they keep the
# setting made before.)
if(PELORIN_WIN_PREFIX)
  set(ENV{PKG_CONFIG_LIBDIR} "${PELORIN_WIN_PREFIX}/lib/pkgconfig:/usr/x86_64-w64-mingw32/lib/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
endif()
set(PKG_CONFIG_ARGN --static)
# The compiler's own libraries go into each program, so wine needs no DLLs
# beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
find_program(PELORIN_WINE NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(PELORIN_WINE NAMES wine64 wine)
set(CMAKE_CROSSCOMPILING_EMULATOR ${PELORIN_WINE})
