#!/usr/bin/env bash
# Every set of kernels this machine runs, through the whole suite (the
# programs take the set QUILT_KERNELS names: common/kernels.h), and the
# build that holds the plain set alone (QUILT_NO_SIMD), as a processor with
# no kernels of its own builds it. The unit tests of the kernels run over
# every set in any case; the end-to-end tests run the programs with the
# set named here.
set -euo pipefail
build=build-kernels
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j "$(nproc)"
# The sets this build has, best first; a set the processor cannot run is
# refused at start with status 78, before any file is opened.
for set in avx2 ssse3 sse2 neon plain; do
  status=0
  QUILT_KERNELS=$set "$build/quiltpart/quiltpart" /nonexistent/source.bmp b.csv g.csv r.csv >/dev/null || status=$?
  if [ "$status" -eq 78 ]; then
    echo "=== kernels $set: not in this build, or not run by this processor"
    continue
  fi
  echo "=== kernels $set"
  QUILT_KERNELS=$set ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
done

echo "=== the plain set alone (QUILT_NO_SIMD)"
cmake -S . -B build-no-simd -DCMAKE_BUILD_TYPE=Release -DQUILT_NO_SIMD=ON
cmake --build build-no-simd -j "$(nproc)"
ctest --test-dir build-no-simd --output-on-failure -j "$(nproc)"
