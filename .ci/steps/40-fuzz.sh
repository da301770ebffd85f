#!/usr/bin/env bash
# The fuzz targets (libFuzzer, clang, AddressSanitizer and
# UndefinedBehaviorSanitizer), each for a bounded time from the seed corpus in
# tests/fuzz/corpus/, once for every set of kernels this machine runs
# (QUILT_KERNELS, read by the targets and by the programs they start). Any finding (a crash, a sanitizer report, a leak, a
# hang, a failed check) fails the step; the input that found it is kept in
# build-fuzz/findings/. Longer runs: tests/fuzz/README.md.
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

mkdir -p "$build/findings"
failed=()
for set in "${sets[@]}"; do
  for target in plane_reader bitmap_header join_run part_run; do
    echo "--- fuzz_$target with the $set kernels for ${seconds}s"
    # A working copy of the seeds: what the run adds stays out of the repository.
    corpus="$build/corpus/$target"
    rm -rf "$corpus"
    mkdir -p "$corpus"
    cp tests/fuzz/corpus/"$target"/* "$corpus"/
    log="$build/findings/$target-$set.log"
    if ! QUILT_KERNELS=$set "$build/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len="${max_len[$target]}" \
        -timeout=60 -rss_limit_mb=4096 -print_final_stats=1 \
        -artifact_prefix="$build/findings/$target-$set-" "$corpus" > "$log" 2>&1; then
      failed+=("$target ($set)")
      tail -n 60 "$log"
    else
      grep -E '^(stat::number_of_executed_units|Done)' "$log" || true
    fi
  done
done

if [ "${#failed[@]}" -gt 0 ]; then
  echo "fuzzing found problems in: ${failed[*]} (inputs in $build/findings/)"
  exit 1
fi
echo "fuzzing: no findings"
