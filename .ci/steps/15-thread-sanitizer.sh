#!/usr/bin/env bash
# Both programs hand blocks and rows between threads (a writer thread, and
# one parser thread per plane file in quiltjoin): the suite once more under
# ThreadSanitizer (clang), which fails a test on any data race.
set -euo pipefail
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILT_SANITIZE_THREADS=ON \
  -DCMAKE_CXX_COMPILER=clang++
cmake --build build-tsan -j "$(nproc)"
# A run whose writing fails ends through exit() at once, its threads left to
# the end of the process (finished, or waiting on a queue the exit abandons;
# a successful run ends them first): TSan's report of threads never joined
# is turned off, every report of a race stays on.
TSAN_OPTIONS=halt_on_error=1:exitcode=66:report_thread_leaks=0 ctest --test-dir build-tsan --output-on-failure -j "$(nproc)"
