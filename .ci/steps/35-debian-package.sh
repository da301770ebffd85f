#!/usr/bin/env bash
# The Debian package as a user meets it: the .deb built by CPack from the
# Release build, inspected and judged by lintian (no error, no warning), its
# manual pages read by man in the C locale and in C.UTF-8 without a warning,
# installed with apt-get, both programs run from PATH (a round trip of the
# sample) and their pages found by man, then the package removed again.
set -euo pipefail
cd "$(dirname "$0")/../.."
package=quilt-planes

# A page shown as man shows it, in the given locale, 80 columns; its
# warnings, groff's all (-ww) included, go to stderr.
show_page() {  # locale, page, extra man options
  env -u LC_ALL -u LC_CTYPE -u LC_MESSAGES LANG="$1" MANWIDTH=80 man "${@:3}" -l "$2"
}
# Each page, as written and as installed, is shown without a single warning
# by man in the C locale and in C.UTF-8, and by groff -ww -z on the ASCII
# and UTF-8 devices. In C.UTF-8 it quotes the Japanese texts; in C, which
# has no characters for them, it leaves them out and stays ASCII.
check_page() {  # page
  local warnings
  warnings=$( { for locale in C C.UTF-8; do
                  show_page "$locale" "$1" --warnings >/dev/null
                  show_page "$locale" "$1" --warnings=w >/dev/null
                done
                for device in ascii utf8; do
                  zcat -f "$1" | groff -k -man -ww -z -T "$device"
                done; } 2>&1)
  [ -z "$warnings" ] || { echo "$1: $warnings" >&2; exit 1; }
  show_page C.UTF-8 "$1" | grep -q 'のオープンに失敗しました' || { echo "$1: no Japanese text in C.UTF-8" >&2; exit 1; }
  ! show_page C "$1" | LC_ALL=C grep -n '[^ -~]' || { echo "$1: more than ASCII in the C locale" >&2; exit 1; }
}
for page in man/quiltpart.1 man/quiltjoin.1; do
  check_page "$page"
done

# The package of build/, the Release build the suite ran on (its tests and
# benchmark tools are installed nowhere: the package holds the programs,
# their pages and the documents alone, as the listing below checks).
bash tools/run_tests.sh --build-only >/dev/null
rm -rf out/deb
cpack --config build/CPackConfig.cmake -G DEB -B "$PWD/out/deb"
version=$(sed -n 's/^project(quilt VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
deb="$PWD/out/deb/quilt-$version-linux-$(uname -m).deb"
# The changelog's newest entry is this version: a new version in project()
# comes with its changes written down.
[ "$(dpkg-parsechangelog -l packaging/changelog -S Version)" = "$version" ] \
  || { echo "packaging/changelog has no entry for $version" >&2; exit 1; }

dpkg-deb -I "$deb"
[ "$(dpkg-deb -f "$deb" Package)" = "$package" ] || { echo "the package is not named $package" >&2; exit 1; }
dpkg-deb -f "$deb" Depends | grep -q 'libstdc++6' || { echo "Depends lacks libstdc++6" >&2; exit 1; }
[ "$(dpkg-deb -f "$deb" Maintainer)" = "quilt-planes maintainers <maintainers@quilt-planes.invalid>" ] \
  || { echo "Maintainer is not the project's role address" >&2; exit 1; }
listing=$(dpkg-deb -c "$deb" | awk '{print $NF}')
entries=(usr/bin/quiltpart usr/bin/quiltjoin usr/share/man/man1/quiltpart.1.gz usr/share/man/man1/quiltjoin.1.gz
         "usr/share/doc/$package/README.md" "usr/share/doc/$package/README.ja.md"
         "usr/share/doc/$package/copyright" "usr/share/doc/$package/changelog.gz")
for entry in "${entries[@]}"; do
  grep -qx "./$entry" <<<"$listing" || { echo ".deb lacks /$entry" >&2; exit 1; }
done
# And nothing else: no test or benchmark program of the build it came from.
others=$(grep -v '/$' <<<"$listing" | grep -vxF -f <(printf './%s\n' "${entries[@]}") || true)
[ -z "$others" ] || { echo ".deb holds more than its files: $others" >&2; exit 1; }

# lintian, Debian's own checker: information tags (I:) are shown, an error
# or a warning fails the step.
lintian --display-info --fail-on error,warning "$deb"

unpacked=$(mktemp -d)
dpkg-deb -x "$deb" "$unpacked"
cmp "$unpacked/usr/share/doc/$package/copyright" LICENSE
zcat "$unpacked/usr/share/doc/$package/changelog.gz" | cmp - packaging/changelog
for page in quiltpart quiltjoin; do
  check_page "$unpacked/usr/share/man/man1/$page.1.gz"
  # The installed page names the directory the README files are installed in.
  show_page C "$unpacked/usr/share/man/man1/$page.1.gz" | grep -qx "  */usr/share/doc/$package/" \
    || { echo "$page.1.gz does not name /usr/share/doc/$package/" >&2; exit 1; }
done
rm -rf "$unpacked"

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
    [ "$(man -w "$program")" = "/usr/share/man/man1/$program.1.gz" ] \
      || { echo "man -w $program does not find /usr/share/man/man1/$program.1.gz" >&2; exit 1; }
  done
fi

DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq "$package"
[ ! -e /usr/bin/quiltpart ] && [ ! -e /usr/share/man/man1/quiltpart.1.gz ] \
  || { echo "removing $package left its files behind" >&2; exit 1; }
echo "Debian package $package $version: OK"
