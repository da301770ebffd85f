#!/usr/bin/env bash
# bench/run.sh - how fast quiltpart and quiltjoin are, next to the I/O floors.
#
#   bash bench/run.sh [--runs N] [--keep] [--work DIR] [--only NAME...]
#                     [--programs BUILD_DIR] [--against BUILD_DIR] [--cpus LIST]
#
# Installs what it needs (hyperfine, GNU time; through apt-get, only when
# missing), builds the Release programs in build-bench/, generates three
# workloads (no downloads), makes the plane files of each with quiltpart and
# then measures, side by side and in the same rounds:
#
#   quiltpart   bitmap -> three plane files
#   part-floor  cat of the bitmap to /dev/null + dd writing a file the size
#               of the three plane files
#   quiltjoin   three plane files -> bitmap
#   join-floor  cat of the three plane files to /dev/null + dd writing a
#               file the size of the bitmap
#   part-tight, the tight floors: one thread (bench/io_floor.cpp) that reads
#   join-tight  the inputs and writes files of the outputs' sizes, in 256 KiB
#               calls; cat plus dd also read /dev/zero and start two processes
#   part-limit, the limits: the same bytes with a thread per file at once
#   join-limit  (io_floor --limit): a reader and three writers for a split,
#               three readers and a writer for a join
#
# each twice a round: fresh, with no old outputs (removed, untimed), then
# "-replace", over the outputs it has just made, written back to disk (an
# untimed sync), as a user re-runs a command over the same names. The floors
# replace theirs as the programs do: dd to a temporary name and mv over the
# old file, io_floor --replace. It prints, per program, workload and way, the
# median wall time (of --runs rounds, 7 unless told) and CPU time (user plus
# system, of the same rounds), the ratio to each floor measured the same way,
# taken round by round, as its median with the range over the rounds, the
# MB/s of CSV text (10^6 bytes written or read), the peak resident memory
# (/usr/bin/time -v) and the load average when the workload began; then each
# command's re-run against its fresh run, and how a program's re-run stands
# to the replacing cat+dd floor against how its fresh run stands to the
# fresh one ((re-run / floor-replace) / (fresh / floor)). Targets, where N
# is the number of processors the run may use (--cpus, or all of the
# machine's), fresh and replacing alike:
#
#                                   quiltpart         quiltjoin (cat+dd)  both
#                                   cat+dd  tight     N >= 4   N < 4      limit
#   plasma, noise 4096x4096         1.15x   1.0x (*)  1.0x     1.3x       1.3x,
#   64mp 8192x8192, wide 16384x4096 1.2x    1.0x (*)  1.0x     1.3x       N < 4:
#   tall 64x65535                   1.3x    1.0x (*)  1.2x     1.5x       1.5x
#   re-run / fresh, both programs   1.2x, or 1.5x where the work folder's file
#                                   system is mounted with discard (it trims
#                                   what it frees); standing 1.1x
#   startup 2x2                     <= 2x a run of /bin/true, both, and
#                                   quiltpart replacing three existing
#                                   plane files too
#   topdown 16x65535                quiltpart on the image stored top row
#                                   first <= 1.3x the same stored bottom row
#                                   first
#   (*) with N >= 4 only; quiltjoin against its tight floor has no target.
#
# and peak RSS <= 12 MiB everywhere. Console output goes to /dev/null in these
# runs; one more measurement shows what the progress text costs on a
# pseudo-terminal (target: 2 % at most), and two more quiltjoin's peak
# memory with plane files that hold tokens far longer than any row: a row
# token of 300 MB, and /dev/zero (for 3 s) as a plane file; and both
# programs' peak memory with /dev/zero as their prompt input (3 s each).
#
# A fresh run's prepare step removes every output and syncs, so that it
# writes into a page cache with nothing left to write back: the floor is
# then the plain cost of moving the bytes, and the figures stay steady from
# round to round. A replacing run's step only syncs, so that what freeing
# the old files costs is in its time.
#
# Workloads (bench/make_bitmap.cpp): "plasma" 4096x4096 (a plasma fractal,
# natural-looking content), "noise" 4096x4096 (every byte random, so the
# digit counts of the cells are mixed at random), "64mp" 8192x8192, "wide"
# 16384x4096 and "tall" 64x65535 (plasma), "startup" (a 2x2 image: what
# starting and ending a run costs; 20 runs of each command a round, the
# round's median counted) and "topdown" (plasma 16x65535, both storage
# orders). About 3.3 GB of disk are needed at the peak (1 GB without 64mp
# and wide); the big files are deleted at the end unless --keep is given.
# The work folder defaults to bench/work/ (ignored by git). --only picks
# workloads; --programs measures the programs of another build folder
# instead of building this checkout.
# --against BUILD_DIR runs that folder's programs too, in the same rounds
# ("quiltpart-before", "quiltjoin-before"), and adds a table of each
# program's time against theirs, round by round: the way to compare two
# versions on a machine whose speed drifts. --cpus LIST (taskset's form:
# 0,1 or 0-3) runs everything, programs and floors alike, on those
# processors only: --cpus 0,1 measures a two-core machine, --cpus 0-3 a
# four-core one.
#
# Exit status 0 when the measurements ran (whether or not the targets held),
# 1 when something failed on the way.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
runs=7
keep=0
work="$root/bench/work"
only=()
programs=""
against=""
cpus=""
while [ $# -gt 0 ]; do
    case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --keep) keep=1; shift ;;
    --work) work="$2"; shift 2 ;;
    --programs) programs="$(cd "$2" && pwd)"; shift 2 ;;
    --against) against="$(cd "$2" && pwd)"; shift 2 ;;
    --cpus) cpus="$2"; shift 2 ;;
    --only) shift; while [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; do only+=("$1"); shift; done ;;
    -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d'; exit 0 ;;
    *) echo "run.sh: unknown argument $1 (see --help)" >&2; exit 1 ;;
    esac
done
[ "$runs" -ge 5 ] || { echo "run.sh: --runs must be at least 5" >&2; exit 1; }
[ ${#only[@]} -gt 0 ] || only=(plasma noise 64mp wide tall startup topdown)

# Every command that builds or measures runs under pin: on the processors
# of --cpus, or anywhere.
pin=()
if [ -n "$cpus" ]; then
    command -v taskset >/dev/null || { echo "run.sh: --cpus needs taskset (util-linux)" >&2; exit 1; }
    taskset -c "$cpus" true 2>/dev/null || { echo "run.sh: --cpus $cpus is not a list of this machine's processors" >&2; exit 1; }
    pin=(taskset -c "$cpus")
fi
cpu_count="$("${pin[@]}" nproc)"

# --- tools -----------------------------------------------------------------
missing=()
command -v hyperfine >/dev/null || missing+=(hyperfine)
[ -x /usr/bin/time ] || missing+=(time)
command -v script >/dev/null || missing+=(bsdutils)
command -v cmake >/dev/null || missing+=(cmake)
command -v c++ >/dev/null || missing+=(g++)
command -v /usr/bin/python3 >/dev/null || missing+=(python3)
if [ ${#missing[@]} -gt 0 ]; then
    echo "== installing ${missing[*]}"
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi

# --- build -----------------------------------------------------------------
# The image generator always comes from this checkout, so that every version
# measured converts the same images. The programs are linked as the tar.gz
# ships them (their C++ runtime inside: QUILT_STATIC_RUNTIME).
cmake -S "$root" -B "$root/build-bench" -DCMAKE_BUILD_TYPE=Release -DQUILT_TESTS=OFF -DQUILT_BENCHMARK=ON \
    -DQUILT_STATIC_RUNTIME=ON >/dev/null
if [ -z "$programs" ]; then
    echo "== building Release programs in build-bench/"
    "${pin[@]}" cmake --build "$root/build-bench" -j2 >/dev/null
    programs="$root/build-bench"
else
    echo "== measuring the programs in $programs"
    "${pin[@]}" cmake --build "$root/build-bench" -j2 --target make_bitmap io_floor >/dev/null
fi
part="$programs/quiltpart/quiltpart"
join="$programs/quiltjoin/quiltjoin"
make_bitmap="$root/build-bench/bench/make_bitmap"
io_floor="$root/build-bench/bench/io_floor"
if [ -n "$against" ]; then
    echo "== and, in the same rounds, the programs in $against"
    part_before="$against/quiltpart/quiltpart"
    join_before="$against/quiltjoin/quiltjoin"
fi

mkdir -p "$work"
work="$(cd "$work" && pwd)"

# --- load ----------------------------------------------------------------
# Other work on the machine slows the programs more than the floor (they
# need the processor, the floor mostly the kernel): say so when there is.
# Each workload's load is also kept for the table.
load_now() {
    local load1=0
    read -r load1 _ </proc/loadavg || true
    echo "$load1"
}
load1="$(load_now)"
echo "   load average $load1 on $(nproc) processors; measuring on ${cpus:-all of them} ($cpu_count)"
if awk -v l="$load1" 'BEGIN { exit !(l > 0.5) }'; then
    echo "   (the machine is busy: ratios will be worse than on an idle one)"
fi

# --- disk ------------------------------------------------------------------
# The 8192x8192 and 16384x4096 images need about 3.3 GB at the peak (the
# bitmap, its planes, the bitmap made back, and one command's old and new
# outputs); the 4096x4096 ones about 1 GB.
need_mb=1000
for name in "${only[@]}"; do
    case "$name" in 64mp | wide) need_mb=3300 ;; esac
done
need_kb=$((need_mb * 1024))
avail_kb="$(df -Pk "$work" | awk 'NR == 2 { print $4 }')"
df -h "$work" | sed 's/^/   /'
echo "   mounted: $(findmnt -no FSTYPE,OPTIONS -T "$work" 2>/dev/null || echo unknown)"
if [ "$avail_kb" -lt "$need_kb" ]; then
    echo "run.sh: about $need_mb MB free are needed in $work, $((avail_kb / 1024)) MB are" >&2
    exit 1
fi

cleanup_big_files() {
    [ "$keep" -eq 1 ] || rm -f "$work"/*.bmp "$work"/*.csv "$work"/*.out "$work"/*.out.new
}
trap cleanup_big_files EXIT

size_of() { stat -c %s "$@" | awk '{ s += $1 } END { print s }'; }

# Peak resident set size in KiB, from one run under GNU time.
peak_rss_kb() {
    "${pin[@]}" /usr/bin/time -v -o "$work/rss.time" "$@" >/dev/null </dev/null
    awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/rss.time"
}

# The commands of one comparison are measured in rounds, each round running
# every command once, one after the other: a machine whose load changes
# during the run then slows the floor and the programs alike, which it would
# not if all runs of one command came before all runs of the next. The
# first round warms the page cache and is dropped; report.py takes each
# round's ratio, and their median and range. Each round's hyperfine results
# go to NAME.ROUND.json.
# A round runs each command once, or per_round times when that is set.
interleaved() {
    local name="$1"
    shift
    rm -f "$work/$name".*.json
    printf '   %s: %s rounds ' "$name" "$runs"
    for round in $(seq 0 "$runs"); do
        # hyperfine's warnings about outliers say what the rounds are for;
        # its messages are shown only when it fails.
        "${pin[@]}" hyperfine --style none --runs "${per_round:-1}" --export-json "$work/$name.$round.json" "$@" \
            >/dev/null 2>"$work/hyperfine.err" || { cat "$work/hyperfine.err" >&2; exit 1; }
        printf '.'
    done
    rm -f "$work/$name.0.json"
    echo
}

results="$work/results.tsv"
: >"$results"
printf 'mount\t%s\t%s\n' "$(findmnt -no SOURCE,FSTYPE,OPTIONS -T "$work" 2>/dev/null || echo unknown)" "$cpu_count" >>"$results"

# One line of the table: LABEL, the rounds' prefix, the command measured, the
# command it is held against, the target ratio ("-": none), peak RSS in KiB
# (0: not measured), CSV bytes (0: no MB/s column), the load average when the
# workload began.
comparison() {
    printf 'ratio\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$@" >>"$results"
}
# A program (or the other build's) on one workload, fresh or replacing,
# against the three floors measured the same way: LABEL, the rounds' prefix,
# the command; cat+dd's command and the target ratio to it ("-": none), the
# tight floor's and its target, the limit's and its target; peak RSS in KiB
# (0: not measured), CSV bytes, the load average when the workload began.
conversion() {
    printf 'conversion\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$@" >>"$results"
}
# A re-run against a fresh run: LABEL, the rounds' prefix, the command (its
# re-run is COMMAND-replace), the target of re-run/fresh ("-": none); the
# floor it is held to and the target of how the re-run stands to the
# replacing floor against how the fresh run stands to the fresh floor
# ("-": none).
rerun() {
    printf 'rerun\t%s\t%s\t%s\t%s\t%s\t%s\n' "$@" >>"$results"
}
# With --against: LABEL, the rounds' prefix, the program, the program before.
change() {
    printf 'change\t%s\t%s\t%s\t%s\n' "$@" >>"$results"
}

# dd writing NAME, BYTES of zeros; replacing (MODE "replacing"), it writes
# NAME.new and then mv renames that over NAME, as a run replaces a file.
dd_of() {
    local name="$1" bytes="$2" mode="$3"
    if [ "$mode" = fresh ]; then
        echo "dd if=/dev/zero of='$name' bs=1M count=$bytes iflag=count_bytes status=none"
    else
        echo "dd if=/dev/zero of='$name.new' bs=1M count=$bytes iflag=count_bytes status=none && mv -f '$name.new' '$name'"
    fi
}

# Adds to the caller's hyperfine arguments (commands) the pair NAME, run after
# the caller's prepare step fresh, and NAME-replace, after its step replacing,
# over the outputs NAME has just made.
pair() {
    local name="$1" fresh_command="$2" replacing_command="$3"
    commands+=(--prepare "$fresh" -n "$name" "$fresh_command" --prepare "$replacing" -n "$name-replace" "$replacing_command")
}

# bitmap -> planes -> bitmap at one size, each direction against its floor.
measure_conversion() {
    local name="$1" kind="$2" width="$3" height="$4" part_target="$5" join_target="$6"
    local load1
    load1="$(load_now)"
    echo "== $name: ${width}x$height $kind (load $load1)"
    local bmp="$work/$name.bmp"
    local planes=("$work/$name.b.csv" "$work/$name.g.csv" "$work/$name.r.csv")  # quiltjoin's input
    local split=("$work/$name.split.b.csv" "$work/$name.split.g.csv" "$work/$name.split.r.csv")  # quiltpart's output
    local out="$work/$name.out.bmp"
    "$make_bitmap" "$kind" "$width" "$height" "$bmp"
    "$part" "$bmp" "${planes[@]}" >/dev/null </dev/null
    "$join" "${planes[@]}" "$out" >/dev/null </dev/null
    # The round trip gives back the very same file (width < 21845): a fast
    # path that got faster by being wrong shows up here.
    cmp "$bmp" "$out" || { echo "run.sh: $name did not come back identical" >&2; exit 1; }
    local bmp_bytes csv_bytes
    bmp_bytes="$(size_of "$bmp")"
    csv_bytes="$(size_of "${planes[@]}")"
    echo "   bitmap $((bmp_bytes / 1000000)) MB, plane files $((csv_bytes / 1000000)) MB"

    # Every command runs twice in a round, first over no old outputs, then
    # (its name with "-replace") over the outputs it has just made, as a user
    # re-runs the same command: fresh and replacing. The fresh run's prepare
    # step (not timed) removes every output and syncs, so that it writes into
    # a page cache with nothing left to write back: truncating the previous
    # run's output, or the disk catching up with it, would otherwise land on
    # whichever command happens to run next. The replacing run's prepare step
    # only syncs: the old files are then on disk, as old files are, and what
    # freeing them costs is timed. The floors replace theirs as the programs
    # do, the new file under a temporary name and then renamed over the old
    # one (dd and mv; io_floor --replace).
    local part_tight=("$work/part-tight.b.out" "$work/part-tight.g.out" "$work/part-tight.r.out")
    local part_limit=("$work/part-limit.b.out" "$work/part-limit.g.out" "$work/part-limit.r.out")
    local outputs="'${split[0]}' '${split[1]}' '${split[2]}' '$out' '$work/part-floor.out' '$work/join-floor.out'"
    local file
    for file in "${part_tight[@]}" "${part_limit[@]}" "$work/join-tight.out" "$work/join-limit.out"; do
        outputs+=" '$file' '$file.new'"
    done
    outputs+=" '$work/part-floor.out.new' '$work/join-floor.out.new'"
    local fresh="rm -f $outputs && sync" replacing="sync"
    local part_sizes="" i
    for i in 0 1 2; do part_sizes+=" '${part_tight[$i]}' $(size_of "${planes[$i]}")"; done
    local limit_sizes=""
    for i in 0 1 2; do limit_sizes+=" '${part_limit[$i]}' $(size_of "${planes[$i]}")"; done
    local planes_in="'${planes[0]}' '${planes[1]}' '${planes[2]}'"
    local commands=() suffix
    pair part-floor "cat '$bmp' >/dev/null && $(dd_of "$work/part-floor.out" "$csv_bytes" fresh)" \
        "cat '$bmp' >/dev/null && $(dd_of "$work/part-floor.out" "$csv_bytes" replacing)"
    pair part-tight "'$io_floor' '$bmp' --$part_sizes" "'$io_floor' --replace '$bmp' --$part_sizes"
    pair part-limit "'$io_floor' --limit '$bmp' --$limit_sizes" "'$io_floor' --limit --replace '$bmp' --$limit_sizes"
    local run_part="'$part' '$bmp' '${split[0]}' '${split[1]}' '${split[2]}'"
    local run_join="'$join' $planes_in '$out'"
    pair quiltpart "$run_part" "$run_part"
    pair join-floor "cat $planes_in >/dev/null && $(dd_of "$work/join-floor.out" "$bmp_bytes" fresh)" \
        "cat $planes_in >/dev/null && $(dd_of "$work/join-floor.out" "$bmp_bytes" replacing)"
    pair join-tight "'$io_floor' $planes_in -- '$work/join-tight.out' $bmp_bytes" \
        "'$io_floor' --replace $planes_in -- '$work/join-tight.out' $bmp_bytes"
    pair join-limit "'$io_floor' --limit $planes_in -- '$work/join-limit.out' $bmp_bytes" \
        "'$io_floor' --limit --replace $planes_in -- '$work/join-limit.out' $bmp_bytes"
    pair quiltjoin "$run_join" "$run_join"
    if [ -n "$against" ]; then
        local before_part="'$part_before' '$bmp' '${split[0]}' '${split[1]}' '${split[2]}'"
        local before_join="'$join_before' $planes_in '$out'"
        pair quiltpart-before "$before_part" "$before_part"
        pair quiltjoin-before "$before_join" "$before_join"
    fi
    interleaved "$name" "${commands[@]}"

    local part_rss join_rss
    part_rss="$(peak_rss_kb "$part" "$bmp" "${split[@]}")"
    join_rss="$(peak_rss_kb "$join" "${planes[@]}" "$out")"
    cmp "$bmp" "$out" || { echo "run.sh: $name did not come back identical" >&2; exit 1; }
    for i in 0 1 2; do
        cmp "${planes[$i]}" "${split[$i]}" || { echo "run.sh: $name split differently" >&2; exit 1; }
    done
    local tight_target="-"
    [ "$cpu_count" -lt 4 ] || tight_target=1.0
    local label="$name ${width}x$height" prefix="$work/$name" program
    for program in quiltpart quiltpart-before; do
        [ "$program" = quiltpart ] || [ -n "$against" ] || continue
        for suffix in "" -replace; do
            conversion "$label" "$prefix" "$program$suffix" part-floor$suffix "$part_target" part-tight$suffix \
                "$tight_target" part-limit$suffix "$limit_target" "$part_rss" "$csv_bytes" "$load1"
        done
    done
    for program in quiltjoin quiltjoin-before; do
        [ "$program" = quiltjoin ] || [ -n "$against" ] || continue
        for suffix in "" -replace; do
            conversion "$label" "$prefix" "$program$suffix" join-floor$suffix "$join_target" join-tight$suffix \
                - join-limit$suffix "$limit_target" "$join_rss" "$csv_bytes" "$load1"
        done
    done
    for program in quiltpart quiltjoin quiltpart-before quiltjoin-before; do
        [ "${program%-before}" = "$program" ] || [ -n "$against" ] || continue
        local floor=part-floor
        [ "${program#quiltjoin}" = "$program" ] || floor=join-floor
        rerun "$label" "$prefix" "$program" "$rerun_target" "$floor" "$standing_target"
    done
    for floor in part-floor part-tight part-limit join-floor join-tight join-limit; do
        rerun "$label" "$prefix" "$floor" - - -
    done
    if [ -n "$against" ]; then
        for suffix in "" -replace; do
            change "$label" "$prefix" "quiltpart$suffix" "quiltpart-before$suffix"
            change "$label" "$prefix" "quiltjoin$suffix" "quiltjoin-before$suffix"
        done
    fi

    if [ "$name" = "$first_conversion" ]; then
        # Progress text on a terminal: the same runs inside `script`, once
        # with standard output on its pseudo-terminal and once redirected
        # to /dev/null inside it, so both pay for script alike.
        echo "== progress text on a pseudo-terminal ($name)"
        interleaved tty --prepare "$fresh" \
            -n quiltpart-pty "script -qec \"'$part' '$bmp' '${split[0]}' '${split[1]}' '${split[2]}'\" /dev/null" \
            -n quiltpart-null "script -qec \"'$part' '$bmp' '${split[0]}' '${split[1]}' '${split[2]}' >/dev/null\" /dev/null" \
            -n quiltjoin-pty "script -qec \"'$join' '${planes[0]}' '${planes[1]}' '${planes[2]}' '$out'\" /dev/null" \
            -n quiltjoin-null "script -qec \"'$join' '${planes[0]}' '${planes[1]}' '${planes[2]}' '$out' >/dev/null\" /dev/null"
        printf 'tty\t%s\n' "$work/tty" >>"$results"
    fi
    eval "rm -f $outputs"
    [ "$keep" -eq 1 ] || rm -f "$bmp" "$out" "${planes[@]}"
}

# What a run of a 2x2 image costs, against a program that does nothing.
# The commands are started without a shell (hyperfine -N), as the floor is
# a few milliseconds; each round counts the median of 20 runs. The run of
# quiltpart-replace writes plane files that exist already (its warm-up runs
# made them, and nothing removes them), which it replaces whole.
measure_startup() {
    local load1
    load1="$(load_now)"
    echo "== startup: 2x2 against /bin/true (load $load1)"
    local bmp="$work/startup.bmp"
    local planes=("$work/startup.b.csv" "$work/startup.g.csv" "$work/startup.r.csv")
    local out="$work/startup.out.bmp"
    "$make_bitmap" noise 2 2 "$bmp"
    "$part" "$bmp" "${planes[@]}" >/dev/null </dev/null
    local outputs="$work/startup.split.b.csv $work/startup.split.g.csv $work/startup.split.r.csv $out"
    local replaced="$work/startup.old.b.csv $work/startup.old.g.csv $work/startup.old.r.csv"
    local before=()
    if [ -n "$against" ]; then
        before=(-n quiltpart-before "$part_before $bmp $work/startup.split.b.csv $work/startup.split.g.csv $work/startup.split.r.csv"
            -n quiltjoin-before "$join_before ${planes[*]} $out")
    fi
    per_round=20 interleaved startup -N --warmup 2 --prepare "rm -f $outputs" \
        -n true /bin/true \
        -n quiltpart "$part $bmp $work/startup.split.b.csv $work/startup.split.g.csv $work/startup.split.r.csv" \
        -n quiltpart-replace "$part $bmp $replaced" \
        -n quiltjoin "$join ${planes[*]} $out" \
        "${before[@]}"
    for plane in $replaced; do [ -f "$plane" ] || { echo "run.sh: startup made no $plane" >&2; exit 1; }; done
    cmp "$bmp" "$out" || { echo "run.sh: startup did not come back identical" >&2; exit 1; }
    local part_rss join_rss
    part_rss="$(peak_rss_kb "$part" "$bmp" "$work/startup.split.b.csv" "$work/startup.split.g.csv" "$work/startup.split.r.csv")"
    join_rss="$(peak_rss_kb "$join" "${planes[@]}" "$out")"
    comparison "startup 2x2" "$work/startup" quiltpart true 2 "$part_rss" 0 "$load1"
    comparison "startup 2x2" "$work/startup" quiltpart-replace true 2 "$part_rss" 0 "$load1"
    comparison "startup 2x2" "$work/startup" quiltjoin true 2 "$join_rss" 0 "$load1"
    if [ -n "$against" ]; then
        change "startup 2x2" "$work/startup" quiltpart quiltpart-before
        change "startup 2x2" "$work/startup" quiltjoin quiltjoin-before
    fi
    rm -f "$bmp" "${planes[@]}" $outputs $replaced
}

# quiltpart on one image stored both ways: a source stored top row first
# is read in another order, which is to cost little more.
measure_top_down() {
    local width=16 height=65535 load1
    load1="$(load_now)"
    echo "== topdown: ${width}x$height plasma stored top row first, against bottom row first (load $load1)"
    local bottom_up="$work/topdown.bottom-up.bmp" top_down="$work/topdown.top-down.bmp"
    local planes=("$work/topdown.b.csv" "$work/topdown.g.csv" "$work/topdown.r.csv")
    local split=("$work/topdown.split.b.csv" "$work/topdown.split.g.csv" "$work/topdown.split.r.csv")
    "$make_bitmap" plasma "$width" "$height" "$bottom_up"
    "$make_bitmap" --top-down plasma "$width" "$height" "$top_down"
    "$part" "$bottom_up" "${planes[@]}" >/dev/null </dev/null
    "$part" "$top_down" "${split[@]}" >/dev/null </dev/null
    for i in 0 1 2; do
        cmp "${planes[$i]}" "${split[$i]}" || { echo "run.sh: the two storage orders split differently" >&2; exit 1; }
    done
    local before=()
    if [ -n "$against" ]; then
        before=(-n top-down-before "'$part_before' '$top_down' '${split[0]}' '${split[1]}' '${split[2]}'")
    fi
    interleaved topdown --prepare "rm -f '${split[0]}' '${split[1]}' '${split[2]}' && sync" \
        -n bottom-up "'$part' '$bottom_up' '${split[0]}' '${split[1]}' '${split[2]}'" \
        -n top-down "'$part' '$top_down' '${split[0]}' '${split[1]}' '${split[2]}'" \
        "${before[@]}"
    local rss csv_bytes
    rss="$(peak_rss_kb "$part" "$top_down" "${split[@]}")"
    csv_bytes="$(size_of "${planes[@]}")"
    comparison "topdown ${width}x$height" "$work/topdown" top-down bottom-up 1.3 "$rss" "$csv_bytes" "$load1"
    [ -z "$against" ] || change "topdown ${width}x$height" "$work/topdown" top-down top-down-before
    rm -f "$bottom_up" "$top_down" "${planes[@]}" "${split[@]}"
}

# quiltjoin's targets against cat plus dd: three parsing threads beside
# the main one need four processors to keep up with the disk cache.
join_target=1.3 join_tall_target=1.5
[ "$cpu_count" -lt 4 ] || { join_target=1.0 join_tall_target=1.2; }
# Both programs against the limit, in every shape: four processors let the
# program's threads each run, two make the formatting or parsing share them.
limit_target=1.5
[ "$cpu_count" -lt 4 ] || limit_target=1.3
# A re-run over old outputs against a fresh run: a file system that trims
# what it frees (mounted with discard) makes freeing the old files dearer.
# And a re-run is to stand to the replacing floor as a fresh run stands to
# the fresh floor, within 10 %.
rerun_target=1.2
if findmnt -no OPTIONS -T "$work" 2>/dev/null | tr ',' '\n' | grep -qx discard; then rerun_target=1.5; fi
standing_target=1.1

first_conversion=""
for name in "${only[@]}"; do
    case "$name" in
    plasma | noise | 64mp | wide | tall) [ -n "$first_conversion" ] || first_conversion="$name" ;;
    startup | topdown) ;;
    *) echo "run.sh: unknown workload $name" >&2; exit 1 ;;
    esac
done
for name in "${only[@]}"; do
    case "$name" in
    plasma) measure_conversion plasma plasma 4096 4096 1.15 "$join_target" ;;
    noise) measure_conversion noise noise 4096 4096 1.15 "$join_target" ;;
    64mp) measure_conversion 64mp plasma 8192 8192 1.2 "$join_target" ;;
    wide) measure_conversion wide plasma 16384 4096 1.2 "$join_target" ;;
    tall) measure_conversion tall plasma 64 65535 1.3 "$join_tall_target" ;;
    startup) measure_startup ;;
    topdown) measure_top_down ;;
    esac
done

# --- plane files that no image makes ---------------------------------------
# quiltjoin's peak memory where a token is far longer than any row: the three
# plane files are one file whose only row token is 300 MB long (size 1,3),
# and /dev/zero as the blue plane file (a token without end: the run goes on
# until `timeout` ends it after 3 s).
echo "== long tokens: peak memory of quiltjoin"
huge="$work/huge-token.csv"
/usr/bin/python3 -c "
import sys
sys.stdout.write('1,3\\r\\n')
for _ in range(300):
    sys.stdout.write('255,' * 250000)  # 1 MB
sys.stdout.write('255\\r\\n')" >"$huge"
small="$work/small.csv"
printf '1,3\r\n7\r\n' >"$small"
start=$(date +%s.%N)
huge_rss="$(peak_rss_kb "$join" "$huge" "$huge" "$huge" "$work/huge.out.bmp" || true)"
huge_seconds="$(awk -v from="$start" -v to="$(date +%s.%N)" 'BEGIN { print to - from }')"
zero_rss="$(peak_rss_kb timeout 3 "$join" /dev/zero "$small" "$small" "$work/zero.out.bmp" || true)"
printf 'memory\tquiltjoin, 300 MB row token (x3)\t%s\t%s\n' "$huge_rss" "$huge_seconds" >>"$results"
printf 'memory\tquiltjoin, /dev/zero as a plane file\t%s\t3\n' "$zero_rss" >>"$results"
rm -f "$huge" "$small" "$work/huge.out.bmp" "$work/zero.out.bmp"

# --- endless prompt input --------------------------------------------------
# Prompt mode fed from /dev/zero: the first name never ends. A run may read
# on, as cat would, but in fixed memory; `timeout` ends each after 3 s.
echo "== endless prompt input: peak memory"
for program in "$part" "$join"; do
    "${pin[@]}" /usr/bin/time -v -o "$work/rss.time" timeout 3 "$program" </dev/zero >/dev/null || true
    rss="$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/rss.time")"
    printf 'memory\t%s, prompt input from /dev/zero\t%s\t3\n' "$(basename "$program")" "$rss" >>"$results"
done

printf 'load\t%s\n' "$(load_now)" >>"$results"
echo
/usr/bin/python3 "$root/bench/report.py" "$results"
