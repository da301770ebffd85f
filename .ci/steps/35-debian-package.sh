#!/usr/bin/env bash
# The Debian package as a user meets it: the man pages linted, the .deb built
# by CPack from a Release build and inspected, installed with apt-get, both
# programs run from PATH (a round trip of the sample) and their pages found
# by man, then the package removed again.
set -euo pipefail
cd "$(dirname "$0")/../.."
package=quilt-planes

for page in man/quiltpart.1 man/quiltjoin.1; do
  # Rendered as a UTF-8 terminal shows it, the Japanese texts included.
  warnings=$( { LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" >/dev/null; } 2>&1
              groff -K utf8 -T utf8 -man -ww -z "$page" 2>&1)
  [ -z "$warnings" ] || { echo "$page: $warnings" >&2; exit 1; }
done

cmake -S . -B build-deb -DCMAKE_BUILD_TYPE=Release -DQUILT_TESTS=OFF
cmake --build build-deb -j "$(nproc)"
rm -rf out/deb
cpack --config build-deb/CPackConfig.cmake -G DEB -B "$PWD/out/deb"
version=$(sed -n 's/^project(quilt VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
deb="$PWD/out/deb/quilt-$version-linux-$(uname -m).deb"

dpkg-deb -I "$deb"
[ "$(dpkg-deb -f "$deb" Package)" = "$package" ] || { echo "the package is not named $package" >&2; exit 1; }
dpkg-deb -f "$deb" Depends | grep -q 'libstdc++6' || { echo "Depends lacks libstdc++6" >&2; exit 1; }
listing=$(dpkg-deb -c "$deb" | awk '{print $NF}')
for entry in usr/bin/quiltpart usr/bin/quiltjoin usr/share/man/man1/quiltpart.1 usr/share/man/man1/quiltjoin.1 \
             "usr/share/doc/$package/README.md" "usr/share/doc/$package/README.ja.md"; do
  grep -qx "./$entry" <<<"$listing" || { echo ".deb lacks /$entry" >&2; exit 1; }
done

if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
  echo "$package is installed already; this step installs and removes it, so it stops here" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq "$package" >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb"

[ "$(command -v quiltpart)" = /usr/bin/quiltpart ] || { echo "quiltpart is not on PATH from /usr/bin" >&2; exit 1; }
[ "$(command -v quiltjoin)" = /usr/bin/quiltjoin ] || { echo "quiltjoin is not on PATH from /usr/bin" >&2; exit 1; }
cp samples/sample.bmp "$work/"
(cd "$work" && quiltpart sample.bmp blue.csv green.csv red.csv >/dev/null \
            && quiltjoin blue.csv green.csv red.csv joined.bmp >/dev/null)
# The pixel data of both starts at byte 54 (the sample's pads are zeros, as
# quiltjoin writes them).
cmp <(tail -c +55 "$work/sample.bmp") <(tail -c +55 "$work/joined.bmp")

# A system whose dpkg leaves manual pages out (as slimmed container images
# do) installs no page for man to find; the listing above has checked them.
if grep -qs '^path-exclude=/usr/share/man/' /etc/dpkg/dpkg.cfg.d/*; then
  echo "dpkg here excludes /usr/share/man: man -w not tried"
else
  for program in quiltpart quiltjoin; do
    [ "$(man -w "$program")" = "/usr/share/man/man1/$program.1" ] \
      || { echo "man -w $program does not find /usr/share/man/man1/$program.1" >&2; exit 1; }
  done
fi

DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq "$package"
[ ! -e /usr/bin/quiltpart ] && [ ! -e /usr/share/man/man1/quiltpart.1 ] \
  || { echo "removing $package left its files behind" >&2; exit 1; }
echo "Debian package $package $version: OK"
