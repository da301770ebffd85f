#!/usr/bin/env bash
# quiltjoin's row parser picks AVX2 at run time where the processor has it,
# so on such a machine the other builds of it never run. Build and test each
# of them here: the SSE2 one (every x86-64) and the plain one (any processor).
set -euo pipefail
for variant in QUILT_NO_AVX2 QUILT_NO_SIMD; do
  dir="build-${variant,,}"
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS="-D${variant}"
  cmake --build "$dir" -j "$(nproc)"
  ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" -R 'Plane|Quiltjoin|RoundTrip|FaultInjection'
done
