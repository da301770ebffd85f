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
zip_listing=$(LC_ALL=C.UTF-8 cmake -E tar tf "out/release/quilt-$version-windows-x86_64.zip")
tgz_listing=$(cmake -E tar tf "out/release/quilt-$version-linux-$(uname -m).tar.gz")
for entry in bin/quiltjoin.exe bin/quiltpart.exe README.md README.ja.md 使い方.txt; do
  grep -qx "quilt-$version-windows-x86_64/$entry" <<<"$zip_listing" || { echo "zip lacks $entry" >&2; exit 1; }
done
for entry in bin/quiltjoin bin/quiltpart share/man/man1/quiltjoin.1 share/man/man1/quiltpart.1 \
             share/doc/quilt-planes/README.md share/doc/quilt-planes/README.ja.md; do
  grep -qx "quilt-$version-linux-$(uname -m)/$entry" <<<"$tgz_listing" || { echo "tar.gz lacks $entry" >&2; exit 1; }
done
# The tar.gz's programs carry their C++ runtime; the .deb's take Debian's.
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
tar -xzf "out/release/quilt-$version-linux-$(uname -m).tar.gz" -C "$unpacked"
for program in quiltjoin quiltpart; do
  needed=$(readelf -d "$unpacked/quilt-$version-linux-$(uname -m)/bin/$program" | grep NEEDED)
  ! grep -qE 'libstdc\+\+|libgcc_s' <<<"$needed" || { echo "the tar.gz's $program needs: $needed" >&2; exit 1; }
done
deb=(out/release/quilt-*.deb)
if [ -f "${deb[0]}" ]; then
  dpkg-deb -x "${deb[0]}" "$unpacked/deb"
  readelf -d "$unpacked/deb/usr/bin/quiltjoin" | grep NEEDED | grep -q 'libstdc++' ||
    { echo "the .deb's quiltjoin does not use Debian's libstdc++" >&2; exit 1; }
fi
# The Windows guide's name is stored as UTF-8 and flagged so (bit 11), which
# Explorer reads on any code page; its text keeps the byte-order mark.
python3 - "out/release/quilt-$version-windows-x86_64.zip" "quilt-$version-windows-x86_64/使い方.txt" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as archive:
    info = archive.getinfo(sys.argv[2])
    assert info.flag_bits & 0x800, "使い方.txt: name not flagged as UTF-8"
    assert archive.read(info).startswith(b"\xef\xbb\xbf"), "使い方.txt: no byte-order mark"
PY
echo "release archives for $version: OK"
