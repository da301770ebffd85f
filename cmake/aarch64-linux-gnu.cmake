# Cross-builds the programs for 64-bit Arm Linux on an x86-64 Linux machine
# (Debian: g++-aarch64-linux-gnu), and runs what the build runs (the unit
# tests' discovery, ctest) under qemu-user (Debian: qemu-user):
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
# Its kernels are the neon set and the plain one (common/kernels.h); both
# must give the bytes of the x86-64 build (.ci/steps/25-aarch64.sh).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(QUILT_AARCH64_PREFIX aarch64-linux-gnu CACHE STRING "Cross tool prefix")
set(CMAKE_C_COMPILER ${QUILT_AARCH64_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${QUILT_AARCH64_PREFIX}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${QUILT_AARCH64_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# -L: the Arm C and C++ libraries of the cross toolchain, for the dynamic loader.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/${QUILT_AARCH64_PREFIX})
