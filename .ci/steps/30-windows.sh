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
for entry in bin/quiltjoin.exe bin/quiltpart.exe README.md README.ja.md LICENSE 使い方.txt; do
  grep -qx "quilt-$version-windows-x86_64/$entry" <<<"$zip_listing" || { echo "zip lacks $entry" >&2; exit 1; }
done
for entry in bin/quiltjoin bin/quiltpart share/man/man1/quiltjoin.1.gz share/man/man1/quiltpart.1.gz \
             share/doc/quilt-planes/README.md share/doc/quilt-planes/README.ja.md \
             share/doc/quilt-planes/copyright share/doc/quilt-planes/changelog.gz; do
  grep -qx "quilt-$version-linux-$(uname -m)/$entry" <<<"$tgz_listing" || { echo "tar.gz lacks $entry" >&2; exit 1; }
done
# Both archives carry the licence as it stands in LICENSE.
python3 -c 'import sys, zipfile; sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]))' \
  "out/release/quilt-$version-windows-x86_64.zip" "quilt-$version-windows-x86_64/LICENSE" | cmp - LICENSE
tar -xzOf "out/release/quilt-$version-linux-$(uname -m).tar.gz" \
  "quilt-$version-linux-$(uname -m)/share/doc/quilt-planes/copyright" | cmp - LICENSE
# The tar.gz's programs carry their C++ runtime; the .deb's take Debian's.
unpacked=$(mktemp -d)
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
rm -rf "$unpacked"
# The Windows guide's name is stored as UTF-8 and flagged so (bit 11), which
# Explorer reads on any code page; its text keeps the byte-order mark.
python3 - "out/release/quilt-$version-windows-x86_64.zip" "quilt-$version-windows-x86_64/使い方.txt" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as archive:
    info = archive.getinfo(sys.argv[2])
    assert info.flag_bits & 0x800, "使い方.txt: name not flagged as UTF-8"
    assert archive.read(info).startswith(b"\xef\xbb\xbf"), "使い方.txt: no byte-order mark"
PY

# The version resource of both executables, as Windows reads it for
# Explorer's Properties (GetFileVersionInfoW under Wine, through
# tests/windows/version_fields.cpp): the version of project(), the copyright
# line of LICENSE.
work=$(mktemp -d "${TMPDIR:-/tmp}/quilt-version-XXXXXX")
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
trap 'wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
x86_64-w64-mingw32-g++-posix -std=c++20 -O1 -Wall -Wextra -Werror -static \
  -o "$work/version_fields.exe" tests/windows/version_fields.cpp -lversion
copyright=$(grep -m1 '^Copyright ' LICENSE)
expected_fields() {  # program, description
  printf '%s\n' "build-windows/$1/$1.exe" "FILEVERSION: $version.0" "PRODUCTVERSION: $version.0" \
    "Translation: 0409 1200" "FileDescription: $1 - $2" "FileVersion: $version" "InternalName: $1" \
    "LegalCopyright: $copyright; MIT licence" "OriginalFilename: $1.exe" "ProductName: quilt-planes" \
    "ProductVersion: $version"
}
diff <( { expected_fields quiltpart "split a 24-bit bitmap into three CSV plane files"
          expected_fields quiltjoin "build a 24-bit bitmap from three CSV plane files"; } ) \
     <(wine "$work/version_fields.exe" build-windows/quiltpart/quiltpart.exe build-windows/quiltjoin/quiltjoin.exe \
         </dev/null | tr -d '\r')
echo "release archives and version resources for $version: OK"
