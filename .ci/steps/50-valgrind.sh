#!/usr/bin/env bash
# Valgrind memcheck on whole runs of both programs (a Debug build without
# sanitizers): two bitmaps, each split by quiltpart and joined back by
# quiltjoin, in batch mode, plus one early failure of each. Any memory error
# or leak fails the step.
set -euo pipefail
cd "$(dirname "$0")/../.."

build=build-valgrind
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DQUILT_SANITIZE=OFF -DQUILT_TESTS=OFF
cmake --build "$build" -j "$(nproc)" --target quiltjoin quiltpart
join="$PWD/$build/quiltjoin/quiltjoin"
part="$PWD/$build/quiltpart/quiltpart"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

# Two bitmaps, written byte by byte: 5 x 3 (one pad byte per row), and
# 300 x 200, big enough for the helper threads (64 KiB of pixels or more,
# helper_threads.h: quiltjoin's parse thread for each plane file, and
# quiltpart's formatting threads where it has two processors or more; on
# one it formats in the main thread). The large one is split once more on
# one processor, for that path.
python3 - <<'PY'
import struct
def bitmap(name, width, height, row_step, byte_step):
    pad = (4 - 3 * width % 4) % 4
    rows = b"".join(bytes((r * row_step + i * byte_step) % 256 for i in range(3 * width)) + b"\0" * pad
                    for r in range(height))
    header = b"BM" + struct.pack("<IHHI", 54 + len(rows), 0, 0, 54)
    header += struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(rows), 0, 0, 0, 0)
    open(name, "wb").write(header + rows)
bitmap("small.bmp", 5, 3, 40, 17)
bitmap("threads.bmp", 300, 200, 7, 13)
PY

# memcheck STATUS PROGRAM ARGS...; with pin_to set, on that processor alone.
memcheck() {
  local expected="$1"
  shift
  local status=0 pin=()
  if [ -n "${pin_to:-}" ]; then pin=(taskset -c "$pin_to"); fi
  "${pin[@]}" valgrind --quiet --error-exitcode=1 --leak-check=full --show-leak-kinds=definite,indirect,possible \
    --errors-for-leak-kinds=definite,indirect,possible --track-origins=yes "$@" > console.out 2> valgrind.log \
    < /dev/null || status=$?
  if [ "$status" -ne "$expected" ] || [ -s valgrind.log ]; then
    echo "valgrind: $* ended with status $status (expected $expected)"
    cat valgrind.log
    exit 1
  fi
  echo "valgrind clean: ${pin[*]:+${pin[*]} }$* (status $status)"
}

for image in small.bmp threads.bmp; do
  memcheck 0 "$part" "$image" blue.csv green.csv red.csv
  memcheck 0 "$join" blue.csv green.csv red.csv back.bmp
  cmp "$image" back.bmp
done
cpu=$(python3 -c 'import os; print(min(os.sched_getaffinity(0)))')
pin_to=$cpu memcheck 0 "$part" threads.bmp blue.csv green.csv red.csv
memcheck 0 "$join" blue.csv green.csv red.csv back.bmp
cmp threads.bmp back.bmp
memcheck 2 "$part" missing.bmp blue.csv green.csv red.csv
memcheck 7 "$join" /dev/null /dev/null /dev/null never.bmp
echo "valgrind: both programs clean, and the bitmaps came back identical"
