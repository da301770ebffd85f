#!/usr/bin/env bash
# The fuzz targets (libFuzzer, clang, AddressSanitizer and
# UndefinedBehaviorSanitizer), each for a bounded time from the seed corpus in
# tests/fuzz/corpus/, once for every set of kernels this machine runs
# (QUILT_KERNELS, read by the targets and by the programs they start), as
# many runs at once as there are processors. Any finding (a crash, a
# sanitizer report, a leak, a hang, a failed check) fails the step; the input
# that found it is kept in build-fuzz/findings/. Longer runs:
# tests/fuzz/README.md.
set -euo pipefail
cd "$(dirname "$0")/../.."

seconds="${QUILT_FUZZ_SECONDS:-30}"  # per target and set of kernels
build=build-fuzz
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILT_FUZZ=ON -DQUILT_TESTS=OFF \
  -DCMAKE_CXX_COMPILER=clang++
cmake --build "$build" -j "$(nproc)" --target fuzz_plane_reader fuzz_bitmap_header fuzz_join_run fuzz_part_run

# Inputs are kept small so that every whole run of a program is quick.
declare -A max_len=([plane_reader]=4096 [bitmap_header]=1024 [join_run]=2048 [part_run]=1024)

# The sets that run here, as a target lists them when it refuses a name.
# The refusal ends the target with status 1, which pipefail would pass on.
sets=($({ QUILT_KERNELS='?' "$build/tests/fuzz/fuzz_plane_reader" -runs=0 2>&1 || true; } |
        sed -n 's/.*(\(.*\) do)$/\1/p' | tr -d ,))
[ "${#sets[@]}" -gt 0 ] || { echo "no set of kernels listed" >&2; exit 1; }
echo "kernels run here: ${sets[*]}"

# One run per target and set, as many at once as there are processors
# (each run is one process of one thread, bounded by its time).
mkdir -p "$build/findings"
fuzz_one() {  # target, set
  local target=$1 set=$2
  # A working copy of the seeds: what the run adds stays out of the repository.
  local corpus="$build/corpus/$target-$set"
  rm -rf "$corpus"
  mkdir -p "$corpus"
  cp tests/fuzz/corpus/"$target"/* "$corpus"/
  QUILT_KERNELS=$set "$build/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len="${max_len[$target]}" \
    -timeout=60 -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="$build/findings/$target-$set-" "$corpus" > "$build/findings/$target-$set.log" 2>&1
}
runs=()
for set in "${sets[@]}"; do
  for target in plane_reader bitmap_header join_run part_run; do runs+=("$target $set"); done
done
declare -A running=()  # process id -> "target set"
failed=()
finish_one() {
  local pid status=0
  wait -n -p pid "${!running[@]}" || status=$?
  local target set
  read -r target set <<<"${running[$pid]}"
  unset "running[$pid]"
  local log="$build/findings/$target-$set.log"
  if [ "$status" -ne 0 ]; then
    failed+=("$target ($set)")
    echo "--- fuzz_$target with the $set kernels: status $status"
    tail -n 60 "$log"
  else
    echo "--- fuzz_$target with the $set kernels for ${seconds}s: $(grep -E '^(stat::number_of_executed_units|Done)' "$log" | tr '\n' ' ')"
  fi
}
for run in "${runs[@]}"; do
  [ "${#running[@]}" -lt "$(nproc)" ] || finish_one
  read -r target set <<<"$run"
  fuzz_one "$target" "$set" &
  running[$!]=$run
done
while [ "${#running[@]}" -gt 0 ]; do finish_one; done

if [ "${#failed[@]}" -gt 0 ]; then
  echo "fuzzing found problems in: ${failed[*]} (inputs in $build/findings/)"
  exit 1
fi
echo "fuzzing: no findings"
