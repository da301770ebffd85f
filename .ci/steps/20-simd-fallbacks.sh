#!/usr/bin/env bash
# quiltjoin's token scan and cell parse pick AVX2 at run time where the
# processor has it, and quiltpart's row formatting and quiltjoin's pixel weave
# pick SSSE3 (common/x86_simd.h), so on such a machine the other builds of
# them never run. Build and test each here: the SSE2 scan and parse (every
# x86-64), and the plain forms of all of them (any processor).
set -euo pipefail
for variant in QUILT_NO_AVX2 QUILT_NO_SIMD; do
  dir="build-${variant,,}"
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -D"${variant}"=ON
  cmake --build "$dir" -j "$(nproc)"
  ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" -R 'Plane|Quiltjoin|Quiltpart|WeavePixels|RoundTrip|Terminal'
done
