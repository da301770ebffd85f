"""Prints the benchmark's table from the hyperfine results that run.sh gathered.

Reads results.tsv: one line per workload (name, prefix of its hyperfine JSON
files, one per round, bytes of the three plane files, peak RSS of quiltpart
and quiltjoin in KiB, size), a "tty" line naming the prefix of the
pseudo-terminal rounds, and "memory" lines for runs on hostile input that only
their memory is measured for (what ran, its peak RSS in KiB, seconds).
"""
import glob
import json
import statistics
import sys

PART_TARGET = 1.3  # quiltpart: at most this many times the floor
JOIN_TARGET = 2.5  # quiltjoin
RSS_TARGET_KIB = 8 * 1024
TTY_TARGET = 0.02  # progress text on a terminal: at most 2 % slower


def medians(prefix):
    """Median time per command over the rounds PREFIX.<round>.json."""
    times = {}
    for path in sorted(glob.glob(prefix + ".*.json")):
        with open(path) as handle:
            for result in json.load(handle)["results"]:
                times.setdefault(result["command"], []).extend(result["times"])
    return {command: statistics.median(values) for command, values in times.items()}


def main():
    rows = []
    memory = []
    tty = None
    hostile = []
    with open(sys.argv[1]) as handle:
        for line in handle:
            fields = line.rstrip("\n").split("\t")
            if fields[0] == "tty":
                tty = medians(fields[1])
            elif fields[0] == "memory":
                memory.append(fields[1:])
            else:
                rows.append(fields)

    failures = []
    header = f"{'workload':<18} {'program':<10} {'median':>9} {'floor':>9} {'ratio':>6} {'CSV MB/s':>9} {'peak RSS':>9}  targets"
    print(header)
    print("-" * len(header))
    for name, json_path, csv_bytes, part_rss, join_rss, size in rows:
        m = medians(json_path)
        for program, floor, target, rss in (
            ("quiltpart", "part-floor", PART_TARGET, int(part_rss)),
            ("quiltjoin", "join-floor", JOIN_TARGET, int(join_rss)),
        ):
            ratio = m[program] / m[floor]
            speed = int(csv_bytes) / m[program] / 1e6
            ok_ratio = ratio <= target
            ok_rss = rss <= RSS_TARGET_KIB
            verdict = f"ratio {'ok' if ok_ratio else 'MISSED'} (<= {target}x), RSS {'ok' if ok_rss else 'MISSED'}"
            if not ok_ratio:
                failures.append(f"{program} on {name}: {ratio:.2f}x the floor (target {target}x)")
            if not ok_rss:
                failures.append(f"{program} on {name}: peak RSS {rss / 1024:.1f} MiB (target 8 MiB)")
            print(
                f"{name + ' ' + size:<18} {program:<10} {m[program] * 1000:7.0f}ms {m[floor] * 1000:7.0f}ms"
                f" {ratio:5.2f}x {speed:9.0f} {rss / 1024:6.1f}MiB  {verdict}"
            )
    if tty is not None:
        print()
        for program in ("quiltpart", "quiltjoin"):
            on_tty, into_null = tty[program + "-pty"], tty[program + "-null"]
            cost = on_tty / into_null - 1
            ok = cost <= TTY_TARGET
            if not ok:
                failures.append(f"{program}: progress on a terminal costs {cost * 100:+.1f} %")
            print(
                f"progress text, {program}: {on_tty * 1000:.0f} ms on a pseudo-terminal,"
                f" {into_null * 1000:.0f} ms into /dev/null ({cost * 100:+.1f} %, {'ok' if ok else 'MISSED'} <= 2 %)"
            )
    if memory:
        print()
        for case, rss, seconds in memory:
            ok = int(rss) <= RSS_TARGET_KIB
            if not ok:
                failures.append(f"{case}: peak RSS {int(rss) / 1024:.1f} MiB (target 8 MiB)")
            print(
                f"{case}: peak RSS {int(rss) / 1024:.1f} MiB in {float(seconds):.1f} s"
                f" ({'ok' if ok else 'MISSED'} <= 8 MiB)"
            )
    print()
    if failures:
        print("targets NOT met:")
        for failure in failures:
            print("  " + failure)
    else:
        print("all targets met")


if __name__ == "__main__":
    main()
