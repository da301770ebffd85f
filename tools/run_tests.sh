#!/usr/bin/env bash
# Builds everything in build/ and runs every test (unit and end to end).
#   tools/run_tests.sh               build, then the whole suite
#   tools/run_tests.sh --build-only  build/ made or brought up to date alone
#                                    (the CI steps that share it)
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQUILT_BENCHMARK=ON
cmake --build build -j "$(nproc)"
[ "${1:-}" = --build-only ] && exit 0
ctest --test-dir build --output-on-failure -j "$(nproc)"
