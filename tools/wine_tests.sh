#!/usr/bin/env bash
# Runs the end-to-end suite, built for Linux, against the Windows
# executables under Wine: the same tests, the same expected bytes, twice.
# Wine takes its code pages from the Linux locale: the suite runs once under
# Wine's default (ANSI code page 1252) and once under a Japanese locale
# (ANSI and console code page 932), made here with localedef.
#   tools/wine_tests.sh [gtest arguments, e.g. --gtest_filter=Join*]
# Needs build-windows/ (tools/build_windows.sh) and a Linux build with the
# tests: build/ (tools/run_tests.sh) when it has them, else this script
# builds build-win-host/. QUILT_E2E_TESTS names another test binary.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

join_exe=$root/build-windows/quiltjoin/quiltjoin.exe
part_exe=$root/build-windows/quiltpart/quiltpart.exe
for exe in "$join_exe" "$part_exe"; do
  [ -f "$exe" ] || { echo "missing $exe: run tools/build_windows.sh first" >&2; exit 1; }
done

tests=${QUILT_E2E_TESTS:-}
if [ -z "$tests" ]; then
  if [ -x build/tests/e2e/e2e_tests ]; then
    tests=$root/build/tests/e2e/e2e_tests
  else
    cmake -S . -B build-win-host -DCMAKE_BUILD_TYPE=Release -DQUILT_TESTS=ON
    cmake --build build-win-host -j "$(nproc)" --target e2e_tests
    tests=$root/build-win-host/tests/e2e/e2e_tests
  fi
fi

# Debian's wine64 alone (without the "wine" package) has no wine or
# wineserver on PATH; its loader and server are still there.
if command -v wine >/dev/null; then
  wine=$(command -v wine)
else
  wine=/usr/lib/wine/wine64
  export WINELOADER=$wine
fi
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
[ -x "$wine" ] && [ -x "$wineserver" ] || { echo "Wine is not installed (Debian: wine64)" >&2; exit 1; }

# A Wine prefix of our own in a scratch folder, removed at the end. Without
# WINEDEBUG=-all Wine writes its own notes to stderr, which the tests read.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/quilt-wine-XXXXXX")
export WINEPREFIX=$scratch/prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="   # no .NET or Gecko installer on the first start
mkdir -p "$WINEPREFIX"
finish() {
  "$wineserver" -k 2>/dev/null || true
  rm -rf "$scratch"
}
trap finish EXIT

# A cold Wine process costs seconds and its helpers hold the child's stdout
# open for a while after it ends; a server kept alive (60 s after the last
# client) with the prefix made up front brings a start under 0.1 s.
"$wineserver" -p60
echo "creating the Wine prefix in $WINEPREFIX"
"$wine" cmd /c exit </dev/null >/dev/null 2>&1 || true

export QUILT_JOIN=$join_exe QUILT_PART=$part_exe QUILT_LAUNCHER=$wine
# Names given as arguments reach Wine as UTF-8 in both runs; LC_ALL decides.
echo "=== under Wine's default locale: ANSI code page 1252"
env -u LOCPATH LC_ALL=C.UTF-8 QUILT_ANSI_CODE_PAGE=1252 "$tests" "$@"

mkdir -p "$scratch/locales"
localedef -i ja_JP -f UTF-8 "$scratch/locales/ja_JP.UTF-8" ||
  [ -f "$scratch/locales/ja_JP.UTF-8/LC_CTYPE" ] || { echo "localedef cannot make ja_JP.UTF-8 (Debian: locales)" >&2; exit 1; }
echo "=== under a Japanese locale: ANSI code page 932"
LOCPATH=$scratch/locales LC_ALL=ja_JP.UTF-8 QUILT_ANSI_CODE_PAGE=932 "$tests" "$@"
