#!/usr/bin/env bash
# The programs take other paths by the number of processors they may run
# on (helper_threads.h): quiltpart formats its rows in the caller on one
# processor and in formatting threads on more, and quiltjoin's parse threads
# share what there is. The suite of tools/run_tests.sh took the paths of this
# machine's count; here the end-to-end suite runs again pinned to one
# processor and to two, so that every machine runs both, whatever its size.
# Its round trips and large rows hold images under and over both programs'
# thresholds for their helper threads, and plane texts under and over
# quiltjoin's. (The counts of three and four are reached by the unit tests,
# which give the count directly.)
set -euo pipefail
cd "$(dirname "$0")/../.."
bash tools/run_tests.sh --build-only >/dev/null

# The first processors this run may use, as the kernel schedules them.
mapfile -t cpus < <(python3 -c 'import os; print(*sorted(os.sched_getaffinity(0)), sep="\n")')
pinned() {  # a processor list for taskset
  echo "=== the end-to-end suite on processors $1"
  taskset -c "$1" bash -c 'ctest --test-dir build -L e2e --output-on-failure -j "$(nproc)"'
}
pinned "${cpus[0]}"
if [ "${#cpus[@]}" -ge 2 ]; then
  pinned "${cpus[0]},${cpus[1]}"
else
  echo "one processor here: the suite of tools/run_tests.sh ran on it already"
fi
