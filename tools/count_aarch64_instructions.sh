#!/usr/bin/env bash
# How many instructions the aarch64 programs execute per byte of plane text,
# with each set of kernels they have (neon, plain), counted under qemu-user
# without Arm hardware: one instruction per translation block and no
# chaining, so that the execution log (-d nochain,exec) has one line per
# instruction executed, in every thread. What a run costs whatever the image
# (loading, starting, ending) drops out of the figure: it is the difference
# between two images of the same height, over the difference of their plane
# text's bytes.
#
#   bash tools/count_aarch64_instructions.sh [ARM_BUILD_DIR [HOST_BUILD_DIR]]
#
# ARM_BUILD_DIR: the cross build (cmake/aarch64-linux-gnu.cmake), default
# build-aarch64; HOST_BUILD_DIR: an x86-64 build with QUILT_BENCHMARK=ON for
# the image generator, default build.
set -euo pipefail
cd "$(dirname "$0")/.."
arm=$(cd "${1:-build-aarch64}" && pwd)
host=$(cd "${2:-build}" && pwd)
qemu=(qemu-aarch64 -L /usr/aarch64-linux-gnu -singlestep -d nochain,exec)
work=$(mktemp -d "${TMPDIR:-/tmp}/quilt-count-XXXXXX")
trap 'rm -rf "$work"' EXIT

# count SET PROGRAM ARGS...: the instructions of one run, in $work.
count() {
  local set=$1
  shift
  (cd "$work" && QUILT_KERNELS=$set "${qemu[@]}" -D "$work/exec.log" "$@" >/dev/null </dev/null)
  grep -c '^Trace' "$work/exec.log"
  rm -f "$work/exec.log"
}

declare -A part join bytes
for width in 64 192; do
  "$host/bench/make_bitmap" plasma "$width" 32 "$work/$width.bmp"
done
printf '%-6s %-9s %14s %14s %12s\n' kernels program "64x32" "192x32" "per byte"
for set in plain neon; do
  for width in 64 192; do
    part[$set,$width]=$(count "$set" "$arm/quiltpart/quiltpart" "$width.bmp" "b$width.csv" "g$width.csv" "r$width.csv")
    join[$set,$width]=$(count "$set" "$arm/quiltjoin/quiltjoin" "b$width.csv" "g$width.csv" "r$width.csv" "out$width.bmp")
    bytes[$width]=$(cat "$work/b$width.csv" "$work/g$width.csv" "$work/r$width.csv" | wc -c)
    cmp -s "$work/$width.bmp" "$work/out$width.bmp" || { echo "the $set join of $width.bmp differs" >&2; exit 1; }
  done
  text=$((bytes[192] - bytes[64]))
  for program in part join; do
    declare -n counts=$program
    printf '%-6s %-9s %14d %14d %12.2f\n' "$set" "quilt$program" "${counts[$set,64]}" "${counts[$set,192]}" \
      "$(echo "(${counts[$set,192]} - ${counts[$set,64]}) / $text" | bc -l)"
    unset -n counts
  done
done
echo "plane text: ${bytes[64]} and ${bytes[192]} bytes"
for program in part join; do
  declare -n counts=$program
  printf 'quilt%s: neon / plain = %.3f\n' "$program" \
    "$(echo "(${counts[neon,192]} - ${counts[neon,64]}) / (${counts[plain,192]} - ${counts[plain,64]})" | bc -l)"
  unset -n counts
done
