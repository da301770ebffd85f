#!/usr/bin/env bash
# Cross-builds quiltjoin.exe and quiltpart.exe for Windows (x86-64) with
# MinGW-w64 into build-windows/ (statically linked: they need no DLL).
# The test suite is not built there; tools/wine_tests.sh runs the Linux
# end-to-end tests against these executables under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-windows -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake"
cmake --build build-windows -j "$(nproc)"
ls -l build-windows/quiltjoin/quiltjoin.exe build-windows/quiltpart/quiltpart.exe
