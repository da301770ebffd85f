#!/usr/bin/env bash
# Outputs replaced whole on Windows, under Wine: an existing output is
# replaced by the new file, and an output that another program holds open
# without sharing deletion (a spreadsheet; tests/windows/hold_open.cpp stands
# in for it) is left as it was, the run ending with its write-failure status
# and the text that names the file; quiltpart's three planes are replaced as
# one set, so the others stay old too. No temporary file is left either way.
# An output with a second hard link, or in a folder that takes no new file,
# keeps its old bytes until the rest of the set is in place, and is then
# copied into. The same holds in a folder
# deeper than GetTempFileNameW takes, and for
# names that Windows takes for one file (case, a trailing dot or blank): a
# new name takes its file only while no file has it.
set -euo pipefail
bash tools/build_windows.sh >/dev/null
root=$PWD
work=$(mktemp -d "${TMPDIR:-/tmp}/quilt-replace-XXXXXX")
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
trap 'wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
x86_64-w64-mingw32-g++-posix -std=c++20 -O1 -Wall -Wextra -Werror -static -municode \
  -o "$work/hold_open.exe" tests/windows/hold_open.cpp
x86_64-w64-mingw32-g++-posix -std=c++20 -O1 -Wall -Wextra -Werror -static -municode \
  -o "$work/hold_lock.exe" tests/windows/hold_lock.cpp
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
# Runs hold_open.exe (or $2) on $1 in the background until "release" exists.
hold() {
  rm -f "$run/release"
  (cd "$run" && wine "$work/${2:-hold_open}.exe" "$1" release >"$work/held" </dev/null) &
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

# Outputs in a folder of more than MAX_PATH - 14 characters (300 here, in two
# names of at most 255) are replaced whole too: a run refused at the green
# plane (a folder) leaves the old blue one there as it was, and a run that
# ends well replaces an old plane and makes two new ones.
run=$work/deep; mkdir "$run"
cp "$fixtures/2x2.bmp" "$run/src.bmp"
deep=$(printf 'a%.0s' $(seq 1 200))/$(printf 'b%.0s' $(seq 1 100))
mkdir -p "$run/$deep" "$run/g.csv"
printf 'old plane\r\n' > "$run/$deep/b.csv"
status=0; (cd "$run" && wine "$part" src.bmp "$deep/b.csv" g.csv r.csv </dev/null >"$work/console") || status=$?
[ "$status" = 4 ] || fail "quiltpart, blue in a deep folder, green a folder: status $status"
[ "$(cat "$run/$deep/b.csv")" = $'old plane\r' ] || fail "the blue plane in a deep folder changed in a refused run"
[ "$(cd "$run/$deep" && ls -A)" = b.csv ] || fail "files in the deep folder: $(cd "$run/$deep" && ls -A)"
rmdir "$run/g.csv"
status=0; (cd "$run" && wine "$part" src.bmp "$deep/b.csv" "$deep/g.csv" "$deep/r.csv" </dev/null >"$work/console") ||
  status=$?
[ "$status" = 0 ] || fail "quiltpart, the planes in a deep folder: status $status"
for plane in blue green red; do
  cmp "$run/$deep/${plane:0:1}.csv" "$fixtures/2x2-$plane.csv" || fail "${plane:0:1}.csv in a deep folder is not the new plane"
done
[ "$(cd "$run/$deep" && ls -A | tr '\n' ' ')" = "b.csv g.csv r.csv " ] || fail "files in the deep folder: $(cd "$run/$deep" && ls -A)"

# Two new names that Windows takes for one file: the later one is refused
# with its create status before anything is put in place, as an existing
# file under another spelling is. Greek letters are in code page 932, so the
# text names them.
run=$work/names
while IFS='|' read -r blue green red status_wanted refused; do
  rm -rf "$run"; mkdir "$run"; cp "$fixtures/2x2.bmp" "$run/src.bmp"
  status=0
  (cd "$run" && LC_ALL=C.UTF-8 wine "$part" src.bmp "$blue" "$green" "$red" </dev/null >"$work/console") || status=$?
  [ "$status" = "$status_wanted" ] || fail "quiltpart '$blue' '$green' '$red': status $status"
  ends_with "$work/console" "${refused}は他の入出力ファイルと同じです。"$'\n'
  only src.bmp
done <<'CASES'
x.csv|X.CSV|r.csv|4|X.CSV
b.csv|g.csv|B.csv|5|B.csv
Ω.csv|g.csv|ω.csv|5|ω.csv
x.csv|X.CSV.|r.csv|4|X.CSV.
x.csv|g.csv|.\X.csv |5|.\X.csv 
CASES

# A name with no file at the start that has one when the set is put in place
# (another program made it meanwhile, here while the run waits for the rows
# of a FIFO) keeps that file: the run ends with the write-failure status and
# puts back the planes it had put in place. Meanwhile the folder holds the
# three temporary files, named as on Linux.
run=$work/race; mkdir "$run"
mkfifo "$run/src.bmp"
status_file=$work/race-status
(cd "$run" && status=0 && { wine "$part" src.bmp b.csv g.csv r.csv </dev/null >"$work/console" || status=$?; } &&
   echo "$status" >"$status_file") &
runner=$!
exec 3>"$run/src.bmp"
head -c 54 "$fixtures/2x2.bmp" >&3
temporaries() { (cd "$run" && ls -A | grep -c '^\.quilt-[A-Za-z0-9]\{6\}$') || true; }
for _ in $(seq 1 200); do [ "$(temporaries)" = 3 ] && break; sleep 0.1; done
[ "$(temporaries)" = 3 ] || fail "files while the rows are awaited: $(cd "$run" && ls -A | tr '\n' ' ')"
printf 'another program\r\n' > "$run/g.csv"
tail -c +55 "$fixtures/2x2.bmp" >&3
exec 3>&-
wait "$runner"
status=$(cat "$status_file")
[ "$status" = 10 ] || fail "quiltpart, g.csv made by another program during the run: status $status"
ends_with "$work/console" $'\ng.csvを置き換えられませんでした。\n'
[ "$(cat "$run/g.csv")" = $'another program\r' ] || fail "the other program's g.csv was replaced"
only g.csv src.bmp

# While another run holds the folder's lock (hold_lock.exe stands in for it),
# quiltpart waits 10 s for it, then ends with the blue plane's create status
# and says that another run is replacing it; quiltjoin, which would open its
# planes there, ends with status 8 so too. Nothing changes meanwhile.
run=$work/locked; mkdir "$run"
cp "$fixtures/2x2.bmp" "$run/src.bmp"
for plane in b g r; do printf 'old plane\r\n' > "$run/$plane.csv"; done
for program in part join; do
  hold . hold_lock
  started=$SECONDS
  status=0
  if [ "$program" = part ]; then
    (cd "$run" && wine "$part" src.bmp b.csv g.csv r.csv </dev/null >"$work/console") || status=$?
  else
    (cd "$run" && wine "$join" b.csv g.csv r.csv out.bmp </dev/null >"$work/console") || status=$?
  fi
  waited=$((SECONDS - started))
  release
  [ "$status" = "$([ $program = part ] && echo 3 || echo 8)" ] || fail "quilt$program, the folder locked: status $status"
  ends_with "$work/console" $'b.csvは別の実行が置き換え中です。\n'
  [ "$waited" -ge 9 ] || fail "quilt$program, the folder locked: ended after $waited s"
  for plane in b g r; do
    [ "$(cat "$run/$plane.csv")" = $'old plane\r' ] || fail "$plane.csv changed while the folder was locked"
  done
  only b.csv g.csv r.csv src.bmp
done
# An output with a second hard link (here made by ln, as CreateHardLinkW or
# fsutil hardlink would) cannot be replaced by a rename without parting the
# two names: the run writes a buffer, and the file is copied into only once
# the rest of the set is in place. A run that fails first (its source, a
# FIFO, ends in the middle of the pixels) leaves it as it was under both
# names; one that ends well leaves the new bytes under both, one file still.
run=$work/linked; mkdir "$run"
cp "$fixtures/2x2.bmp" "$run/src.bmp"
mkfifo "$run/cut.bmp"
# A 300 x 200 bitmap, of which the FIFO gives the first 100 000 bytes.
python3 - "$run/big.bmp" <<'BITMAP'
import struct, sys
width, height = 300, 200
stride = (width * 3 + 3) & ~3
pixels = b"".join(bytes((x * 7 + y) % 256 for x in range(width * 3)) + bytes(stride - width * 3) for y in range(height))
header = b"BM" + struct.pack("<IHHI", 54 + len(pixels), 0, 0, 54) + \
    struct.pack("<iiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
open(sys.argv[1], "wb").write(header + pixels)
BITMAP
for plane in b g r; do printf 'old plane\r\n' > "$run/$plane.csv"; done
ln "$run/g.csv" "$run/g-link.csv"
(head -c 100000 "$run/big.bmp" >"$run/cut.bmp") &
feeder=$!
status=0; (cd "$run" && wine "$part" cut.bmp b.csv g.csv r.csv </dev/null >"$work/console") || status=$?
wait "$feeder" || true
[ "$status" = 9 ] || fail "quiltpart, its source cut short, g.csv with two links: status $status"
ends_with "$work/console" $'cut.bmpのピクセルデータが途中で終わっています。\n'
for plane in b g g-link r; do
  [ "$(cat "$run/$plane.csv")" = $'old plane\r' ] || fail "$plane.csv changed in a failed run (g.csv with two links)"
done
only b.csv big.bmp cut.bmp g-link.csv g.csv r.csv src.bmp
status=0; (cd "$run" && wine "$part" src.bmp b.csv g.csv r.csv </dev/null >"$work/console") || status=$?
[ "$status" = 0 ] || fail "quiltpart, g.csv with two links: status $status"
for plane in blue green red; do
  cmp "$run/${plane:0:1}.csv" "$fixtures/2x2-$plane.csv" || fail "${plane:0:1}.csv is not the new plane"
done
cmp "$run/g-link.csv" "$fixtures/2x2-green.csv" || fail "g-link.csv is not the new green plane"
[ "$(stat -c %i "$run/g.csv")" = "$(stat -c %i "$run/g-link.csv")" ] || fail "g.csv and g-link.csv are no longer one file"
only b.csv big.bmp cut.bmp g-link.csv g.csv r.csv src.bmp

# The same for quiltjoin's bitmap: a whole set puts the new bitmap under
# both names.
printf 'old bitmap\r\n' > "$run/out.bmp"
ln "$run/out.bmp" "$run/out-link.bmp"
status=0; (cd "$run" && wine "$join" b.csv g.csv r.csv out.bmp </dev/null >"$work/console") || status=$?
[ "$status" = 0 ] || fail "quiltjoin, out.bmp with two links: status $status"
for bitmap in out out-link; do cmp "$run/$bitmap.bmp" "$fixtures/2x2.bmp" || fail "$bitmap.bmp is not the new bitmap"; done
[ "$(stat -c %i "$run/out.bmp")" = "$(stat -c %i "$run/out-link.bmp")" ] || fail "out.bmp and its link are no longer one file"
only b.csv big.bmp cut.bmp g-link.csv g.csv out-link.bmp out.bmp r.csv src.bmp
# In a folder that takes no new file (mode 0555) the planes cannot be
# replaced by a rename either: the run writes its buffers in the user's
# temporary folder, so a run that fails leaves all three as they were, and
# one that ends well copies the new planes into them. The folder's mode binds
# only a user other than root: as root (CI) the runs are made by a user id of
# no account, with a Wine prefix of its own.
as_user=()
if [ "$(id -u)" = 0 ]; then
  chmod 0711 "$work"
  mkdir "$work/user"; chown 61001:61001 "$work/user"
  as_user=(setpriv --reuid=61001 --regid=61001 --clear-groups
           env HOME="$work/user" WINEPREFIX="$work/user/prefix" TMPDIR="$work/user")
  trap '"${as_user[@]}" wineserver -k 2>/dev/null || true; wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
fi
run=$work/closed; mkdir -p "$run/planes"
cp "$run/../linked/big.bmp" "$fixtures/2x2.bmp" "$run/"
mkfifo -m 0644 "$run/cut.bmp"
for plane in b g r; do printf 'old plane\r\n' > "$run/planes/$plane.csv"; done
[ "$(id -u)" != 0 ] || chown -R 61001:61001 "$run"
chmod 0555 "$run/planes"
(head -c 100000 "$run/big.bmp" >"$run/cut.bmp") &
feeder=$!
status=0
(cd "$run" && "${as_user[@]}" wine "$part" cut.bmp planes/b.csv planes/g.csv planes/r.csv </dev/null >"$work/console") ||
  status=$?
wait "$feeder" || true
[ "$status" = 9 ] || fail "quiltpart, its source cut short, the planes' folder closed: status $status"
for plane in b g r; do
  [ "$(cat "$run/planes/$plane.csv")" = $'old plane\r' ] || fail "$plane.csv changed in a failed run (its folder closed)"
done
status=0
(cd "$run" && "${as_user[@]}" wine "$part" 2x2.bmp planes/b.csv planes/g.csv planes/r.csv </dev/null >"$work/console") ||
  status=$?
[ "$status" = 0 ] || fail "quiltpart, the planes' folder closed: status $status"
for plane in blue green red; do
  cmp "$run/planes/${plane:0:1}.csv" "$fixtures/2x2-$plane.csv" || fail "${plane:0:1}.csv in a closed folder is not the new plane"
done
[ "$(cd "$run/planes" && ls -A | tr '\n' ' ')" = "b.csv g.csv r.csv " ] || fail "files in the closed folder: $(ls -A "$run/planes")"
chmod 0755 "$run/planes"
echo "outputs replaced whole under Wine, and left whole while held open: OK"
