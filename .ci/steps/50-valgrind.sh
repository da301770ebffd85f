#!/usr/bin/env bash
# Valgrind memcheck on whole runs of both programs (a Debug build without
# sanitizers): a small bitmap split by quiltpart and joined back by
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

# A 5 x 3 bitmap (one pad byte per row), written byte by byte.
python3 - <<'PY'
import struct
width, height = 5, 3
pad = (4 - 3 * width % 4) % 4
rows = b"".join(bytes((r * 40 + i * 17) % 256 for i in range(3 * width)) + b"\0" * pad for r in range(height))
header = b"BM" + struct.pack("<IHHI", 54 + len(rows), 0, 0, 54)
header += struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(rows), 0, 0, 0, 0)
open("small.bmp", "wb").write(header + rows)
PY

memcheck() {
  local expected="$1"
  shift
  local status=0
  valgrind --quiet --error-exitcode=1 --leak-check=full --show-leak-kinds=definite,indirect,possible \
    --errors-for-leak-kinds=definite,indirect,possible --track-origins=yes "$@" > console.out 2> valgrind.log \
    < /dev/null || status=$?
  if [ "$status" -ne "$expected" ] || [ -s valgrind.log ]; then
    echo "valgrind: $* ended with status $status (expected $expected)"
    cat valgrind.log
    exit 1
  fi
  echo "valgrind clean: $* (status $status)"
}

memcheck 0 "$part" small.bmp blue.csv green.csv red.csv
memcheck 0 "$join" blue.csv green.csv red.csv back.bmp
cmp small.bmp back.bmp
# A bitmap big enough for the helper threads (64 KiB of pixels or more:
# quiltpart's formatting threads on four processors, else its writer
# thread), split and joined back.
python3 - <<'PY'
import struct
width, height = 300, 200
pad = (4 - 3 * width % 4) % 4
rows = b"".join(bytes((r * 7 + i * 13) % 256 for i in range(3 * width)) + b"\0" * pad for r in range(height))
header = b"BM" + struct.pack("<IHHI", 54 + len(rows), 0, 0, 54)
header += struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(rows), 0, 0, 0, 0)
open("threads.bmp", "wb").write(header + rows)
PY
memcheck 0 "$part" threads.bmp blue.csv green.csv red.csv
memcheck 0 "$join" blue.csv green.csv red.csv back.bmp
cmp threads.bmp back.bmp
memcheck 2 "$part" missing.bmp blue.csv green.csv red.csv
memcheck 7 "$join" /dev/null /dev/null /dev/null never.bmp
echo "valgrind: both programs clean, and the bitmap came back identical"
