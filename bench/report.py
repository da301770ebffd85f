"""Prints the benchmark's table from the hyperfine results that run.sh gathered.

Reads results.tsv: "ratio" lines (a workload's label, the prefix of its
hyperfine JSON files, one per round; the command measured and the command it
is held against, as hyperfine names them; the target ratio, "-" for none; peak RSS in KiB;
0 where it was not measured; bytes of the three plane files, 0 where MB/s says nothing; the load average
when the workload began), "change" lines (with --against: a workload's
label, the prefix of its rounds, a program and the same program of the other
build), a "tty" line naming the prefix of the
pseudo-terminal rounds, "memory" lines (a case, naming its program; its peak
RSS in KiB; seconds) and a "load" line (the load average at the end).
"""
import glob
import json
import statistics
import sys

RSS_TARGET_KIB = 12 * 1024
TTY_TARGET = 0.02  # progress text on a terminal: at most 2 % slower


def rounds(prefix, figure="wall"):
    """Per round PREFIX.<round>.json, each command's median wall time in it, or
    with figure "cpu" its mean CPU time (user plus system: hyperfine keeps no
    CPU time per run)."""
    result = []
    for path in sorted(glob.glob(prefix + ".*.json")):
        with open(path) as handle:
            entries = json.load(handle)["results"]
        if figure == "cpu":
            result.append({entry["command"]: entry["user"] + entry["system"] for entry in entries})
        else:
            result.append({entry["command"]: statistics.median(entry["times"]) for entry in entries})
    return result


def median_cpu(prefix, command):
    return statistics.median(r[command] for r in rounds(prefix, "cpu"))


def medians(prefix):
    """Median time per command over the rounds."""
    per_round = rounds(prefix)
    return {command: statistics.median(r[command] for r in per_round) for command in per_round[0]}


def main():
    comparisons = []
    changes = []
    memory = []
    tty = None
    end_load = None
    with open(sys.argv[1]) as handle:
        for line in handle:
            fields = line.rstrip("\n").split("\t")
            if fields[0] == "ratio":
                comparisons.append(fields[1:])
            elif fields[0] == "change":
                changes.append(fields[1:])
            elif fields[0] == "tty":
                tty = medians(fields[1])
            elif fields[0] == "memory":
                memory.append(fields[1:])
            elif fields[0] == "load":
                end_load = fields[1]

    failures = []
    header = (
        f"{'workload':<20} {'program':<17} {'median':>9} {'CPU':>9} {'against':>22} {'ratio':>6} {'range':>11}"
        f" {'CSV MB/s':>9} {'peak RSS':>9} {'load':>5}  targets"
    )
    print(header)
    print("-" * len(header))
    for label, prefix, program, base, target, rss, csv_bytes, load in comparisons:
        per_round = rounds(prefix)
        # A round's ratio holds its two commands to the same state of the
        # machine; the median and range are those of the rounds' ratios.
        ratios = [r[program] / r[base] for r in per_round]
        ratio = statistics.median(ratios)
        median = statistics.median(r[program] for r in per_round)
        base_median = statistics.median(r[base] for r in per_round)
        speed = f"{int(csv_bytes) / median / 1e6:9.0f}" if int(csv_bytes) else f"{'-':>9}"
        cpu = median_cpu(prefix, program)
        ok_rss = int(rss) <= RSS_TARGET_KIB  # 0: not measured (the other build's programs)
        if target == "-":
            verdict = f"ratio (no target), RSS {'ok' if ok_rss else 'MISSED'}"
        else:
            ok_ratio = ratio <= float(target)
            verdict = f"ratio {'ok' if ok_ratio else 'MISSED'} (<= {target}x), RSS {'ok' if ok_rss else 'MISSED'}"
            if not ok_ratio:
                failures.append(f"{program} on {label}: {ratio:.2f}x {base} (target {target}x)")
        if not ok_rss:
            failures.append(f"{program} on {label}: peak RSS {int(rss) / 1024:.1f} MiB (target 12 MiB)")
        against = f"{base} {base_median * 1000:.1f}ms"
        rss_text = f"{int(rss) / 1024:6.1f}MiB" if int(rss) else f"{'-':>9}"
        print(
            f"{label:<20} {program:<17} {median * 1000:7.1f}ms {cpu * 1000:7.1f}ms {against:>22} {ratio:5.2f}x"
            f" {min(ratios):5.2f}-{max(ratios):<5.2f} {speed} {rss_text} {load:>5}  {verdict}"
        )
    if end_load is not None:
        print(f"load average at the end: {end_load}")
    if changes:
        print()
        print("against the other build's programs, in the same rounds (below 1: faster now; CPU: user plus system):")
        for label, prefix, program, before in changes:
            per_round = rounds(prefix)
            ratios = [r[program] / r[before] for r in per_round]
            now = statistics.median(r[program] for r in per_round)
            then = statistics.median(r[before] for r in per_round)
            print(
                f"{label:<20} {program:<10} {now * 1000:7.1f}ms  before {then * 1000:7.1f}ms"
                f"  {statistics.median(ratios):5.2f}x  {min(ratios):5.2f}-{max(ratios):<5.2f}"
                f"  CPU {median_cpu(prefix, program) * 1000:7.1f}ms  before {median_cpu(prefix, before) * 1000:7.1f}ms"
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
                failures.append(f"{case}: peak RSS {int(rss) / 1024:.1f} MiB (target 12 MiB)")
            print(
                f"{case}: peak RSS {int(rss) / 1024:.1f} MiB in {float(seconds):.1f} s"
                f" ({'ok' if ok else 'MISSED'} <= 12 MiB)"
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
