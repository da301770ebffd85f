# Cross-builds the Windows executables (x86-64) on Linux with MinGW-w64
# (Debian: g++-mingw-w64-x86-64).
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# The executables are linked statically (C and C++ runtimes included), so
# quiltjoin.exe and quiltpart.exe run on a bare Windows with no DLL beyond
# the system's own. The compilers of the POSIX thread model are the ones
# whose C++ library has std::thread (the win32 model's has none before
# GCC 13); their thread library is linked in statically as well.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUILT_MINGW_PREFIX x86_64-w64-mingw32 CACHE STRING "MinGW-w64 tool prefix")
set(CMAKE_C_COMPILER ${QUILT_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUILT_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${QUILT_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QUILT_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

