#!/usr/bin/env bash
# Outputs replaced whole on Windows, under Wine: an existing output is
# replaced by the new file, and an output that another program holds open
# without sharing deletion (a spreadsheet; tests/windows/hold_open.cpp stands
# in for it) is left as it was, the run ending with its write-failure status
# and the text that names the file; quiltpart's three planes are replaced as
# one set, so the others stay old too. No temporary file is left either way.
set -euo pipefail
bash tools/build_windows.sh >/dev/null
root=$PWD
work=$(mktemp -d "${TMPDIR:-/tmp}/quilt-replace-XXXXXX")
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
trap 'wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
x86_64-w64-mingw32-g++-posix -std=c++20 -O1 -Wall -Wextra -Werror -static -municode \
  -o "$work/hold_open.exe" tests/windows/hold_open.cpp
join="$root/build-windows/quiltjoin/quiltjoin.exe"
part="$root/build-windows/quiltpart/quiltpart.exe"
fixtures="$root/tests/fixtures"

fail() { echo "$*" >&2; exit 1; }
# The folder holds exactly the names given (no temporary file left).
only() {
  local listing; listing=$(cd "$run" && ls -A | sort | tr '\n' ' ')
  [ "$listing" = "$* " ] || fail "files after the run: $listing; expected: $*"
}
# The run's console output ends with this text (UTF-8, "\n" as CR LF on the wire).
ends_with() {
  local expected; expected=$(printf '%s' "$2" | iconv -f UTF-8 -t CP932 | sed 's/$/\r/' | od -An -v -tx1 | tr -d ' \n')
  local actual; actual=$(od -An -v -tx1 "$1" | tr -d ' \n')
  [ "${actual: -${#expected}}" = "$expected" ] || fail "console output ends: $(tail -c 120 "$1" | iconv -f CP932 -t UTF-8)"
}
# Runs hold_open.exe on $1 in the background until "release" exists.
hold() {
  rm -f "$run/release"
  (cd "$run" && wine "$work/hold_open.exe" "$1" release >"$work/held" </dev/null) &
  holder=$!
  for _ in $(seq 1 200); do grep -q held "$work/held" 2>/dev/null && return; sleep 0.1; done
  fail "hold_open.exe did not open $1"
}
release() { touch "$run/release"; wait "$holder"; rm -f "$run/release" "$work/held"; }

run=$work/join; mkdir "$run"
cp "$fixtures/2x2-blue.csv" "$run/b.csv"; cp "$fixtures/2x2-green.csv" "$run/g.csv"; cp "$fixtures/2x2-red.csv" "$run/r.csv"
printf 'old bitmap\r\n' > "$run/out.bmp"
status=0; (cd "$run" && wine "$join" b.csv g.csv r.csv out.bmp </dev/null >"$work/console") || status=$?
[ "$status" = 0 ] || fail "quiltjoin replacing out.bmp: status $status"
cmp "$run/out.bmp" "$fixtures/2x2.bmp" || fail "out.bmp is not the new bitmap"
only b.csv g.csv out.bmp r.csv

printf 'old bitmap\r\n' > "$run/out.bmp"
hold out.bmp
status=0; (cd "$run" && wine "$join" b.csv g.csv r.csv out.bmp </dev/null >"$work/console") || status=$?
release
[ "$status" = 8 ] || fail "quiltjoin, out.bmp held open: status $status"
ends_with "$work/console" $'\n出力ファイルout.bmpを置き換えられませんでした。\n'
[ "$(cat "$run/out.bmp")" = $'old bitmap\r' ] || fail "out.bmp held open changed"
only b.csv g.csv out.bmp r.csv

run=$work/part; mkdir "$run"
cp "$fixtures/2x2.bmp" "$run/src.bmp"
for plane in b g r; do printf 'old plane\r\n' > "$run/$plane.csv"; done
hold g.csv
status=0; (cd "$run" && wine "$part" src.bmp b.csv g.csv r.csv </dev/null >"$work/console") || status=$?
release
[ "$status" = 10 ] || fail "quiltpart, g.csv held open: status $status"
ends_with "$work/console" $'\ng.csvを置き換えられませんでした。\n'
# The three are replaced as one set: blue and red stay old beside the old green.
for plane in b g r; do
  [ "$(cat "$run/$plane.csv")" = $'old plane\r' ] || fail "$plane.csv changed while g.csv was held open"
done
only b.csv g.csv r.csv src.bmp

# The same with red held: blue and green were put in place before the
# failure would show, and are put back.
hold r.csv
status=0; (cd "$run" && wine "$part" src.bmp b.csv g.csv r.csv </dev/null >"$work/console") || status=$?
release
[ "$status" = 10 ] || fail "quiltpart, r.csv held open: status $status"
for plane in b g r; do
  [ "$(cat "$run/$plane.csv")" = $'old plane\r' ] || fail "$plane.csv changed while r.csv was held open"
done
only b.csv g.csv r.csv src.bmp

status=0; (cd "$run" && wine "$part" src.bmp b.csv g.csv r.csv </dev/null >"$work/console") || status=$?
[ "$status" = 0 ] || fail "quiltpart replacing its planes: status $status"
for plane in blue green red; do
  cmp "$run/${plane:0:1}.csv" "$fixtures/2x2-$plane.csv" || fail "${plane:0:1}.csv is not the new plane"
done
only b.csv g.csv r.csv src.bmp
echo "outputs replaced whole under Wine, and left whole while held open: OK"
