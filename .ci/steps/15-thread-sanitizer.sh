#!/usr/bin/env bash
# Both programs hand blocks and rows between threads (quiltpart's workers,
# each reading, formatting and writing blocks of rows in turn, and one
# parser thread per plane file in quiltjoin): the suite once more under
# ThreadSanitizer (clang), which fails a test on any data race.
set -euo pipefail
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILT_SANITIZE_THREADS=ON \
  -DCMAKE_CXX_COMPILER=clang++
cmake --build build-tsan -j "$(nproc)"
# A run that ends early leaves its threads still running: a worker waiting
# for its turn, a parse-ahead thread detached (it may be blocked on a pipe).
# None ends unjoined, so TSan's report of threads never joined stays on,
# with every report of a race.
TSAN_OPTIONS=halt_on_error=1:exitcode=66 ctest --test-dir build-tsan --output-on-failure -j "$(nproc)"
