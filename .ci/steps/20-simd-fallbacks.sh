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
# The sets that run here, best first: those the unit tests run the kernels'
# tests over.
sets=$("$build/tests/unit/unit_tests" --gtest_list_tests --gtest_filter='Kernels/KernelEntries.PixelWeave/*' |
  sed -n 's|^  PixelWeave/\([a-z0-9]*\).*|\1|p')
[ -n "$sets" ] || { echo "no set of kernels listed" >&2; exit 1; }
for set in $sets; do
  echo "=== the whole suite with the $set kernels"
  QUILT_KERNELS=$set ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
done

echo "=== the plain set alone (QUILT_NO_SIMD)"
cmake -S . -B build-no-simd -DCMAKE_BUILD_TYPE=Release -DQUILT_NO_SIMD=ON
cmake --build build-no-simd -j "$(nproc)"
ctest --test-dir build-no-simd --output-on-failure -j "$(nproc)"
