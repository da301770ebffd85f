#!/usr/bin/env bash
# Builds the release packages into out/release/:
#   quilt-<version>-windows-x86_64.zip   bin/quiltjoin.exe, bin/quiltpart.exe,
#                                        README.md, README.ja.md, LICENSE, 使い方.txt
#   quilt-<version>-linux-x86_64.tar.gz  the install tree: bin/, share/man/man1/,
#                                        share/doc/quilt-planes/ (LICENSE there
#                                        as copyright)
#   quilt-<version>-linux-x86_64.deb     the same files under /usr (package
#                                        quilt-planes), where dpkg-dev is installed
# The version is the one in project() of CMakeLists.txt. The Windows side is
# cross-built with MinGW-w64 (tools/build_windows.sh, in build-windows/),
# the Linux side two Release builds of the programs alone: build-static-host/
# for the tar.gz, build-win-host/ for the .deb.
set -euo pipefail
cd "$(dirname "$0")/.."
for guide in README.md README.ja.md LICENSE docs/使い方.txt man/quiltpart.1 man/quiltjoin.1 packaging/changelog; do
  [ -f "$guide" ] || { echo "$guide is missing: the packages ship it" >&2; exit 1; }
done

bash tools/build_windows.sh
cmake -S . -B build-win-host -DCMAKE_BUILD_TYPE=Release -DQUILT_TESTS=OFF
cmake --build build-win-host -j "$(nproc)"
# The tar.gz's programs carry their C++ runtime, as the Windows ones do
# (QUILT_STATIC_RUNTIME in CMakeLists.txt); the .deb's use the system's.
cmake -S . -B build-static-host -DCMAKE_BUILD_TYPE=Release -DQUILT_TESTS=OFF -DQUILT_STATIC_RUNTIME=ON
cmake --build build-static-host -j "$(nproc)"

mkdir -p out/release
rm -f out/release/quilt-*.zip out/release/quilt-*.tar.gz out/release/quilt-*.deb
# The archiver reads file names in the locale's character set: under the C
# locale it cannot open 使い方.txt at all. In a UTF-8 locale it stores the
# name as UTF-8 and flags it so in the zip, which Windows reads on every code page.
LC_ALL=C.UTF-8 cpack --config build-windows/CPackConfig.cmake -B "$PWD/out/release"
LC_ALL=C.UTF-8 cpack --config build-static-host/CPackConfig.cmake -G TGZ -B "$PWD/out/release"
if command -v dpkg-shlibdeps >/dev/null; then  # as cmake/packaging.cmake decides
  LC_ALL=C.UTF-8 cpack --config build-win-host/CPackConfig.cmake -G DEB -B "$PWD/out/release"
fi
rm -rf out/release/_CPack_Packages
ls -l out/release
