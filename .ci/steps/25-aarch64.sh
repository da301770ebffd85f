#!/usr/bin/env bash
# 64-bit Arm: the programs cross-built with g++-aarch64-linux-gnu
# (cmake/aarch64-linux-gnu.cmake) and run under qemu-user. Their kernels are
# the neon set (common/*_neon.cpp) and the plain one. Judged three ways, each
# over both sets:
#   - the unit tests (the kernels' differential tests run over every set by
#     themselves), built for Arm, run under qemu;
#   - the end-to-end round trips, the suite of build/ (an x86-64 build made
#     here when build/ has none) starting the Arm programs through qemu,
#     once with each set (QUILT_KERNELS);
#   - byte for byte against the x86-64 programs: console output, status and
#     every file, splitting bitmaps of several shapes and joining plane files
#     that need every loose-reading rule, with each set.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
sysroot=/usr/aarch64-linux-gnu
qemu=(qemu-aarch64 -L "$sysroot")

arm=build-aarch64
cmake -S . -B "$arm" -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$root/cmake/aarch64-linux-gnu.cmake"
cmake --build "$arm" -j "$(nproc)" --target quiltjoin quiltpart unit_tests
arm_join=$root/$arm/quiltjoin/quiltjoin
arm_part=$root/$arm/quiltpart/quiltpart

echo "=== unit tests on aarch64"
# Except the console texts' tables against iconv: the Arm C library of the
# cross toolchain has no converters (gconv) to run it with. Those tables are
# compile-time data, and the console output of every run below is held to
# the x86-64 build's byte for byte.
"${qemu[@]}" "$arm/tests/unit/unit_tests" --gtest_brief=1 --gtest_filter='-ConsoleText.*'

host=build
if [ ! -x "$host/tests/e2e/e2e_tests" ] || [ ! -x "$host/bench/make_bitmap" ]; then
  host=build-aarch64-host
  cmake -S . -B "$host" -DCMAKE_BUILD_TYPE=Release -DQUILT_BENCHMARK=ON
  cmake --build "$host" -j "$(nproc)" --target quiltjoin quiltpart e2e_tests make_bitmap
fi
x86_join=$root/$host/quiltjoin/quiltjoin
x86_part=$root/$host/quiltpart/quiltpart
make_bitmap=$root/$host/bench/make_bitmap

arm_sets=(neon plain)
for set in "${arm_sets[@]}"; do
  echo "=== end-to-end round trips on aarch64, $set kernels"
  QUILT_KERNELS=$set QUILT_JOIN=$arm_join QUILT_PART=$arm_part QUILT_LAUNCHER="${qemu[*]}" \
    "$host/tests/e2e/e2e_tests" --gtest_filter='*RoundTrip*' --gtest_brief=1
done

echo "=== the same bytes as on x86-64"
work=$(mktemp -d "${TMPDIR:-/tmp}/quilt-aarch64-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/images"
cp samples/sample.bmp tests/fixtures/*.bmp "$work/images/"
"$make_bitmap" plasma 257 67 "$work/images/plasma-257x67.bmp"
"$make_bitmap" --top-down plasma 33 129 "$work/images/plasma-top-down-33x129.bmp"
"$make_bitmap" noise 1021 31 "$work/images/noise-1021x31.bmp"
"$make_bitmap" noise 4099 3 "$work/images/noise-4099x3.bmp"

# Plane files that take every loose-reading rule: a byte-order mark, LF and
# CR LF line ends, blank lines, values past 255, cells that are no number,
# runs of separators, too few and too many cells and rows.
python3 - "$work/loose" <<'PY'
import os, random, sys
folder = sys.argv[1]
os.mkdir(folder)
rng = random.Random(20240611)
cells = ["0", "7", "255", "256", "999", "1000000", "-3", "+4", "x", "", " 12", "12 ", "0009", "3.5", "\t8"]
for plane in ("blue", "green", "red"):
    lines = ["\ufeff37,19" if plane == "red" else "5,5"]
    for _ in range(rng.randrange(10, 25)):
        lines.append(",".join(rng.choice(cells) for _ in range(rng.randrange(0, 45))))
        if rng.random() < 0.2:
            lines.append("")
    text = "".join(line + rng.choice(["\r\n", "\n"]) for line in lines)
    with open(os.path.join(folder, plane + ".csv"), "w", encoding="utf-8", newline="") as handle:
        handle.write(text)
PY

# same_run NAME X86 ARM "OUTPUT..." INPUT...: runs one program of each build
# in a folder of its own on copies of the same inputs, giving it the inputs'
# names and then the outputs'; the console output, the status and every
# file must agree. The Arm program takes the kernels $set names.
same_run() {
  local name=$1 x86=$2 arm=$3 outputs
  read -r -a outputs <<<"$4"
  shift 4
  local inputs=("$@")
  mkdir -p "$work/$name/x86" "$work/$name/arm"
  for side in x86 arm; do cp "${inputs[@]}" "$work/$name/$side/"; done
  local args=()
  for input in "${inputs[@]}"; do args+=("$(basename "$input")"); done
  local x86_status=0 arm_status=0
  (cd "$work/$name/x86" && "$x86" "${args[@]}" "${outputs[@]}" >../x86.out </dev/null) || x86_status=$?
  (cd "$work/$name/arm" && QUILT_KERNELS=$set "${qemu[@]}" "$arm" "${args[@]}" "${outputs[@]}" >../arm.out </dev/null) || arm_status=$?
  [ "$x86_status" -eq "$arm_status" ] || { echo "$name: status $arm_status on aarch64, $x86_status on x86-64" >&2; exit 1; }
  cmp "$work/$name/x86.out" "$work/$name/arm.out" || { echo "$name: console output differs" >&2; exit 1; }
  diff -r "$work/$name/x86" "$work/$name/arm" || { echo "$name: files differ" >&2; exit 1; }
  echo "$name ($set): same bytes (status $x86_status)"
}

for set in "${arm_sets[@]}"; do
  for bitmap in "$work"/images/*.bmp; do
    name=$(basename "$bitmap" .bmp)
    same_run "split-$name-$set" "$x86_part" "$arm_part" "b.csv g.csv r.csv" "$bitmap"
    split=$work/split-$name-$set/x86
    same_run "join-$name-$set" "$x86_join" "$arm_join" out.bmp "$split/b.csv" "$split/g.csv" "$split/r.csv"
  done
  same_run "join-loose-$set" "$x86_join" "$arm_join" out.bmp "$work/loose/blue.csv" "$work/loose/green.csv" "$work/loose/red.csv"
done
echo "aarch64: OK"
