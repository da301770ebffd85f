#!/usr/bin/env bash
# Builds the release archives into out/release/:
#   quilt-<version>-windows-x86_64.zip  (quiltjoin.exe, quiltpart.exe, README.md)
#   quilt-<version>-linux-x86_64.tar.gz (quiltjoin, quiltpart, README.md)
# The version is the one in project() of CMakeLists.txt. The Windows side is
# cross-built with MinGW-w64 (tools/build_windows.sh, in build-windows/),
# the Linux side is a Release build of the programs alone in build-win-host/.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f README.md ] || { echo "README.md is missing: the archives ship it" >&2; exit 1; }

bash tools/build_windows.sh
cmake -S . -B build-win-host -DCMAKE_BUILD_TYPE=Release -DQUILT_TESTS=OFF
cmake --build build-win-host -j "$(nproc)"

mkdir -p out/release
rm -f out/release/quilt-*.zip out/release/quilt-*.tar.gz
for tree in build-windows build-win-host; do
  cpack --config "$tree/CPackConfig.cmake" -B "$PWD/out/release"
done
rm -rf out/release/_CPack_Packages
ls -l out/release
