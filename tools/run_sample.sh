#!/usr/bin/env bash
# Splits the bundled sample bitmap into its three plane files and joins them
# back, then says whether the pixel bytes came back identical.
#
#   tools/run_sample.sh
#
# Builds a Release build in build-sample/ (no tests), works in out/sample/
# (emptied first) and shows what both programs print, converted from code
# page 932 to UTF-8. Exits non-zero when the pixel bytes differ.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build-sample -DCMAKE_BUILD_TYPE=Release -DQUILT_TESTS=OFF >/dev/null
cmake --build build-sample -j 2 >/dev/null

source_bitmap=samples/sample.bmp
work=out/sample
rm -rf "$work"
mkdir -p "$work"

echo "== quiltpart $source_bitmap -> $work/{blue,green,red}.csv"
build-sample/quiltpart/quiltpart "$source_bitmap" "$work/blue.csv" "$work/green.csv" "$work/red.csv" \
  | iconv -f CP932 -t UTF-8
echo "== quiltjoin $work/{blue,green,red}.csv -> $work/joined.bmp"
build-sample/quiltjoin/quiltjoin "$work/blue.csv" "$work/green.csv" "$work/red.csv" "$work/joined.bmp" \
  | iconv -f CP932 -t UTF-8

# The pixel data of both starts at byte 54 (the sample's pads are zeros, as
# quiltjoin writes them).
if cmp -s <(tail -c +55 "$source_bitmap") <(tail -c +55 "$work/joined.bmp"); then
  echo "== pixel bytes identical: $source_bitmap and $work/joined.bmp ($(($(wc -c < "$source_bitmap") - 54)) bytes)"
else
  echo "== pixel bytes DIFFER between $source_bitmap and $work/joined.bmp:" >&2
  cmp <(tail -c +55 "$source_bitmap") <(tail -c +55 "$work/joined.bmp") >&2 || true
  exit 1
fi
