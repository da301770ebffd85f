#!/usr/bin/env bash
# The Windows executables: cross-built with MinGW-w64, then judged by the
# end-to-end suite (the Linux build from tools/run_tests.sh) under Wine,
# then packed with the Linux ones into the release archives.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash tools/build_windows.sh
bash tools/wine_tests.sh </dev/null
bash tools/make_release.sh
version=$(sed -n 's/^project(quilt VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
zip_listing=$(cmake -E tar tf "out/release/quilt-$version-windows-x86_64.zip")
tgz_listing=$(cmake -E tar tf "out/release/quilt-$version-linux-$(uname -m).tar.gz")
for entry in bin/quiltjoin.exe bin/quiltpart.exe README.md; do
  grep -qx "quilt-$version-windows-x86_64/$entry" <<<"$zip_listing" || { echo "zip lacks $entry" >&2; exit 1; }
done
for entry in bin/quiltjoin bin/quiltpart README.md; do
  grep -qx "quilt-$version-linux-$(uname -m)/$entry" <<<"$tgz_listing" || { echo "tar.gz lacks $entry" >&2; exit 1; }
done
echo "release archives for $version: OK"
