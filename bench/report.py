"""Prints the benchmark's table from the hyperfine results that run.sh gathered.

Reads results.tsv: "conversion" lines (a workload's label, the prefix of its
rounds, a program fresh or replacing; the cat+dd floor measured the same way
and the target ratio to it, "-" for none; the tight floor and its target; the
limit and its target; peak RSS in KiB, 0 where not measured; bytes of the
three plane files; the load average when the workload began), "rerun" lines
(a label, the prefix, a command whose re-run is COMMAND-replace, the target of
re-run/fresh; the floor it stands to and the target of the re-run's ratio to
the replacing floor over the fresh run's to the fresh floor, "-" for none), a
"mount" line (the work folder's file system and mount options, and the
processors the run may use), "ratio" lines (a workload's label, the prefix of its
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


def ratio_text(ratios, target):
    """A ratio's median and range, marked "!" when it misses its target."""
    ratio = statistics.median(ratios)
    mark = "!" if target != "-" and ratio > float(target) else " "
    return f"{ratio:5.2f}x{mark}{min(ratios):4.2f}-{max(ratios):<4.2f}"


def print_conversions(conversions, failures):
    """Each program, fresh and replacing, against cat+dd, the tight floor and
    the limit measured the same way: the median of the rounds' ratios and
    their range, "!" where the target is missed."""
    header = (
        f"{'workload':<20} {'program':<26} {'median':>9} {'CPU':>9}"
        f" {'cat+dd':>16} {'tight':>16} {'limit':>16} {'CSV MB/s':>9} {'peak RSS':>9} {'load':>5}"
    )
    print(header)
    print("-" * len(header))
    for (label, prefix, program, floor, floor_target, tight, tight_target, limit, limit_target,
         rss, csv_bytes, load) in conversions:
        per_round = rounds(prefix)
        median = statistics.median(r[program] for r in per_round)
        cells = []
        for base, target in ((floor, floor_target), (tight, tight_target), (limit, limit_target)):
            ratios = [r[program] / r[base] for r in per_round]
            cells.append(ratio_text(ratios, target))
            ratio = statistics.median(ratios)
            if target != "-" and ratio > float(target):
                failures.append(f"{program} on {label}: {ratio:.2f}x {base} (target {target}x)")
        if int(rss) and int(rss) > RSS_TARGET_KIB:
            failures.append(f"{program} on {label}: peak RSS {int(rss) / 1024:.1f} MiB (target 12 MiB)")
        rss_text = f"{int(rss) / 1024:6.1f}MiB" if int(rss) else f"{'-':>9}"
        print(
            f"{label:<20} {program:<26} {median * 1000:7.1f}ms {median_cpu(prefix, program) * 1000:7.1f}ms"
            f" {cells[0]:>16} {cells[1]:>16} {cells[2]:>16} {int(csv_bytes) / median / 1e6:9.0f} {rss_text} {load:>5}"
        )
    floors = {}
    for label, prefix, program, floor, _, tight, _, limit, *_ in conversions:
        floors.setdefault(label, []).extend((floor, tight, limit))
    print("the floors' medians (ms):")
    for label, prefix, *_ in conversions:
        if label not in floors:
            continue
        per_round = rounds(prefix)
        names = sorted(set(floors.pop(label)))
        print(f"  {label:<18} " + "  ".join(
            f"{name} {statistics.median(r[name] for r in per_round) * 1000:.1f}" for name in names))


def print_reruns(reruns, failures):
    """A re-run over the outputs a fresh run has just made, against that
    fresh run, and how it stands to the replacing floor against how the
    fresh run stands to the fresh floor."""
    header = f"{'workload':<20} {'command':<18} {'re-run/fresh':>16}  {'against':<12} {'standing':>16}  targets"
    print(header)
    print("-" * len(header))
    for label, prefix, command, target, floor, standing_target in reruns:
        per_round = rounds(prefix)
        ratios = [r[command + "-replace"] / r[command] for r in per_round]
        ratio = statistics.median(ratios)
        verdicts = []
        if target != "-":
            ok = ratio <= float(target)
            verdicts.append(f"re-run {'ok' if ok else 'MISSED'} (<= {target}x)")
            if not ok:
                failures.append(f"{command} on {label}: re-run {ratio:.2f}x a fresh run (target {target}x)")
        standing_cell = ""
        if floor != "-":
            # Each round's re-run over the replacing floor, divided by its
            # fresh run over the fresh floor: 1.0 when replacing costs the
            # program what it costs the floor.
            standings = [
                (r[command + "-replace"] / r[floor + "-replace"]) / (r[command] / r[floor]) for r in per_round
            ]
            standing = statistics.median(standings)
            standing_cell = ratio_text(standings, standing_target)
            if standing_target != "-":
                ok = standing <= float(standing_target)
                verdicts.append(f"standing {'ok' if ok else 'MISSED'} (<= {standing_target}x)")
                if not ok:
                    failures.append(
                        f"{command} on {label}: re-run/{floor}-replace is {standing:.2f}x fresh/{floor}"
                        f" (target {standing_target}x)")
        print(
            f"{label:<20} {command:<18} {ratio_text(ratios, target):>16}  {floor if floor != '-' else '':<12}"
            f" {standing_cell:>16}  {', '.join(verdicts)}"
        )


def main():
    conversions = []
    reruns = []
    mount = None
    comparisons = []
    changes = []
    memory = []
    tty = None
    end_load = None
    with open(sys.argv[1]) as handle:
        for line in handle:
            fields = line.rstrip("\n").split("\t")
            if fields[0] == "conversion":
                conversions.append(fields[1:])
            elif fields[0] == "rerun":
                reruns.append(fields[1:])
            elif fields[0] == "mount":
                mount = fields[1:]
            elif fields[0] == "ratio":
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
    if mount is not None:
        print(f"file system of the work folder: {mount[0]}; processors: {mount[1]}")
        print()
    if conversions:
        print("each program, fresh (no old outputs) and -replace (over old outputs, synced), against the floors")
        print("measured the same way; ratio median, then its range over the rounds; ! = target missed:")
        print_conversions(conversions, failures)
        print()
    if reruns:
        print("re-runs over old outputs against fresh runs; standing = (re-run / replacing floor) / (fresh / fresh floor):")
        print_reruns(reruns, failures)
        print()
    header = (
        f"{'workload':<20} {'program':<17} {'median':>9} {'CPU':>9} {'against':>22} {'ratio':>6} {'range':>11}"
        f" {'CSV MB/s':>9} {'peak RSS':>9} {'load':>5}  targets"
    )
    if comparisons:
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
