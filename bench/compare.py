#!/usr/bin/env python3
"""Runs the benchmarks, their floors and python3's json module side by side and judges the targets.

Called by scripts/bench, which builds the programs, generates the ledgers and
provides an X display for the start-up measurement. Each of our times is set
against its floor, measured in the same run on the same machine: what no
program can beat there (reading and hashing the file for a load; writing the
same bytes, flushing them to disk and renaming for a save; the start-up without
a data file for a start-up with one). Python's times are shown beside them, but
move with the processor and are not judged. Prints a table of medians and
ratios, then one "name: value" line per target, and exits 1 when a target is
missed (2 when something could not be measured at all).
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON_REFERENCE = os.path.join(HERE, "python_reference.py")

# name, limit, "min" or "max": the value must be at least / at most the limit.
# A multiple of a floor moves little with the processor, since both sides do
# the same kind of work on the same machine. The load's limit is some 30 %
# above its usual figure, as much as a run on a busy machine moves it, and less
# than the loss of any of the reader's own speed-ups adds. A save is to cost at
# most 1.3 times what writing, flushing and renaming the same bytes costs.
#
# The start-up with 100,000 records is judged back to back (the caches and
# the freed memory of the last start still warm) and after the machine sat
# idle for a few seconds before each start, as a user starts the program: a
# virtual machine may hand freed memory back to its host within two seconds,
# and the next start then pays for it again. The history is timed from the
# press of its button to its table painted, within one frame (16.7 ms) at
# 100,000 records.
TARGETS = {
    "load_vs_floor_100k": (11.0, "max"),
    "save_vs_floor_100k": (1.3, "max"),
    "balance_ms_1m": (10.0, "max"),
    "history_build_ms_100k": (50.0, "max"),
    "history_build_ms_1m": (1000.0, "max"),
    "history_paint_ms_100k": (16.7, "max"),
    "history_paint_ms_1m": (100.0, "max"),
    "startup_ratio_100k": (1.1, "max"),
    "startup_ratio_100k_idle": (1.2, "max"),
    "startup_ratio_100k_crowded": (1.5, "max"),
    "peak_memory_ratio_1m": (2.5, "max"),
    # One save that folds 10,000 conflict copies of a 1,000-record ledger, in
    # seconds: inside the 5 s another copy waits for the lock (3.3 to 3.5 s
    # today under a load of 9, 2 s of it removing the 10,000 files).
    "fold_save_s_10000_copies": (4.0, "max"),
}
OURS = ("Load", "ReadAndHash", "Save", "WriteFlushRename", "SaveMerging", "Serialize", "Balance",
        "HistoryModel")


def label(records):
    return {1000: "1k", 100000: "100k", 1000000: "1m"}[records]


def run(command, attempts=1):
    for attempt in range(attempts):
        result = subprocess.run(command, capture_output=True, text=True)
        if result.returncode == 0:
            return result.stdout
    sys.stderr.write(result.stdout + result.stderr)
    raise SystemExit(f"failed: {' '.join(command)}")


def python_times(path, records):
    repeat = max(1, 100000 // records)
    out = run([sys.executable, PYTHON_REFERENCE, "time", path, str(repeat)])
    times = json.loads(out)
    return {"load": times["load"] * 1e3, "dumps": times["dumps"] * 1e3}


def our_times(bench, ledgers, records):
    out = run([bench, f"--ledgers={ledgers}", "--benchmark_format=json",
               "--benchmark_min_time=0.3",
               f"--benchmark_filter=^BM_({'|'.join(OURS)})/{records}(/|$)"])
    times = {}
    for entry in json.loads(out)["benchmarks"]:
        name = entry["name"].split("/")[0][len("BM_"):]
        scale = {"ms": 1.0, "us": 1e-3, "ns": 1e-6, "s": 1e3}[entry["time_unit"]]
        times[name] = entry["real_time"] * scale
    return times


# The folder of the crowded start-up holds this many other files beside the
# ledger, their names beginning with the data file's (the most a name costs
# the look for a sync tool's conflict copies).
CROWD = 10000


def look_at_folder_ms(bench, ledgers):
    """The median time of looking at a folder of CROWD other files for conflict copies."""
    out = run([bench, f"--ledgers={ledgers}", "--benchmark_format=json",
               "--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true",
               f"--benchmark_filter=^BM_LookAtFolder/{CROWD}$"])
    for entry in json.loads(out)["benchmarks"]:
        if entry.get("aggregate_name") == "median":
            scale = {"ms": 1.0, "us": 1e-3, "ns": 1e-6, "s": 1e3}[entry["time_unit"]]
            return entry["real_time"] * scale
    raise SystemExit("no median of BM_LookAtFolder")


def startup_times(probe, tavelka, work, ledger, rounds):
    """Alternates start-ups with no data file, with `ledger` as the data file, and
    with `ledger` in a folder of CROWD other files; returns their medians."""
    directories = {key: os.path.join(work, key) for key in ("without", "with", "crowded")}
    for directory in directories.values():
        shutil.rmtree(directory, ignore_errors=True)
        os.makedirs(directory)
    for key in ("with", "crowded"):
        shutil.copyfile(ledger, os.path.join(directories[key], "accounting_data.json"))
    for i in range(CROWD):
        open(os.path.join(directories["crowded"], f"accounting_data.backup-{i}.json"), "wb").close()
    samples = {key: [] for key in directories}
    for round_number in range(rounds + 1):  # the first round warms the caches
        order = list(directories.items())
        if round_number % 2:
            order.reverse()
        for key, directory in order:
            milliseconds, _ = run([probe, directory, tavelka], attempts=3).split()
            if round_number > 0:
                samples[key].append(float(milliseconds))
    return {key: statistics.median(values) for key, values in samples.items()}


# Seconds the machine sits idle before each start-up of the idle measurement.
IDLE_SECONDS = 3

# Start-ups of each kind a median is taken of. A start-up moves by a
# millisecond or more from one to the next, as much as a start with the file
# costs more than one without it: the ratio of medians of 15 moved by up to
# 0.08 from one run of the same build to the next, of medians of 201 by 0.01
# to 0.03.
STARTUP_ROUNDS = 101
IDLE_ROUNDS = 15


def idle_startup_times(probe, tavelka, work, ledger, rounds):
    """Alternates start-ups with no data file and with `ledger`, each after
    IDLE_SECONDS of sleep; returns their medians."""
    directories = {key: os.path.join(work, key) for key in ("without", "with")}
    for directory in directories.values():
        shutil.rmtree(directory, ignore_errors=True)
        os.makedirs(directory)
    shutil.copyfile(ledger, os.path.join(directories["with"], "accounting_data.json"))
    samples = {key: [] for key in directories}
    for round_number in range(rounds):
        order = list(directories.items())
        if round_number % 2:
            order.reverse()
        for key, directory in order:
            time.sleep(IDLE_SECONDS)
            milliseconds, _ = run([probe, directory, tavelka], attempts=3).split()
            samples[key].append(float(milliseconds))
    return {key: statistics.median(values) for key, values in samples.items()}


def history_paint_times(probe, work, ledger, processes=5, presses=7):
    """The press of "История операций" to its table painted, in `processes`
    fresh windows on `ledger`: the medians of each window's first press and of
    all its presses."""
    directory = os.path.join(work, "history")
    shutil.rmtree(directory, ignore_errors=True)
    os.makedirs(directory)
    shutil.copyfile(ledger, os.path.join(directory, "accounting_data.json"))
    first, repeated = [], []
    for _ in range(processes):
        median, _, first_press = run([probe, directory, str(presses)], attempts=3).split()
        first.append(float(first_press))
        repeated.append(float(median))
    return statistics.median(first), statistics.median(repeated)


def program_peak(probe, tavelka, work, ledger):
    directory = os.path.join(work, "peak")
    shutil.rmtree(directory, ignore_errors=True)
    os.makedirs(directory)
    shutil.copyfile(ledger, os.path.join(directory, "accounting_data.json"))
    _, peak = run([probe, directory, tavelka], attempts=3).split()
    return int(peak)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True, help="directory of tavelka_bench and the probes")
    parser.add_argument("--tavelka", required=True)
    parser.add_argument("--ledgers", required=True)
    parser.add_argument("--work", required=True, help="scratch directory")
    parser.add_argument("--sizes", type=int, nargs="+", required=True)
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()

    bench = os.path.join(args.bin, "tavelka_bench")
    ledger_probe = os.path.join(args.bin, "ledger_probe")
    startup_probe = os.path.join(args.bin, "startup_probe")
    history_probe = os.path.join(args.bin, "history_probe")
    path = {n: os.path.join(args.ledgers, f"ledger-{n}.json") for n in args.sizes}

    # The benchmarks mean nothing unless the program writes back what it read.
    for n in args.sizes:
        run([ledger_probe, "round-trip", path[n]])

    samples = {n: {"python": [], "ours": []} for n in args.sizes}
    for round_number in range(args.rounds):
        for n in args.sizes:
            steps = [("python", lambda: python_times(path[n], n)),
                     ("ours", lambda: our_times(bench, args.ledgers, n))]
            if round_number % 2:
                steps.reverse()
            for key, measure in steps:
                samples[n][key].append(measure())
        print(f"round {round_number + 1} of {args.rounds} done", file=sys.stderr)

    def median(n, side, what):
        return statistics.median(s[what] for s in samples[n][side])

    results = {}
    rows = []
    for n in args.sizes:
        size_mb = os.path.getsize(path[n]) / 1e6
        load, py_load = median(n, "ours", "Load"), median(n, "python", "load")
        save, py_dumps = median(n, "ours", "Save"), median(n, "python", "dumps")
        load_floor = median(n, "ours", "ReadAndHash")
        save_floor = median(n, "ours", "WriteFlushRename")
        rows.append((n, size_mb, "load (read + parse)", load, load_floor, py_load, "json.load"))
        rows.append((n, size_mb, "save (lock + check + layout + write + flush + rename)", save,
                     save_floor, py_dumps, "json.dumps alone"))
        rows.append((n, size_mb, "save after another copy's save (+ read again)",
                     median(n, "ours", "SaveMerging"), load_floor + save_floor, py_dumps,
                     "json.dumps alone"))
        rows.append((n, size_mb, "layout alone, in memory", median(n, "ours", "Serialize"), None,
                     py_dumps, "json.dumps alone"))
        rows.append((n, size_mb, "balance", median(n, "ours", "Balance"), None, None, ""))
        rows.append((n, size_mb, "history model build + sort", median(n, "ours", "HistoryModel"),
                     None, None, ""))
        results[f"load_vs_floor_{label(n)}"] = load / load_floor
        results[f"save_vs_floor_{label(n)}"] = save / save_floor
        results[f"balance_ms_{label(n)}"] = median(n, "ours", "Balance")
        results[f"history_build_ms_{label(n)}"] = median(n, "ours", "HistoryModel")

    print()
    print("floors: a load's is reading the file and hashing it; a save's is writing the same bytes,")
    print("flushing them to disk and renaming; after another copy's save, the two together.")
    print(f"{'records':>9} {'file MB':>8}  {'operation':<52} {'tavelka ms':>11} {'floor ms':>9} "
          f"{'x floor':>7} {'python3 ms':>11} {'faster':>7}  python3 reference")
    for n, size_mb, what, ours, floor, theirs, reference in rows:
        floor_text = f"{floor:9.3f} {ours / floor:6.2f}x" if floor else " " * 17
        theirs_text = f"{theirs:11.2f} {theirs / ours:6.1f}x" if theirs else " " * 19
        print(f"{n:>9,} {size_mb:>8.1f}  {what:<52} {ours:>11.3f} {floor_text} {theirs_text}  "
              f"{reference}")

    startup_records = 100000
    if startup_records in args.sizes:
        starts = startup_times(startup_probe, args.tavelka, args.work, path[startup_records],
                               rounds=STARTUP_ROUNDS)
        without, with_file = starts["without"], starts["with"]
        results["startup_ratio_100k"] = with_file / without
        results["startup_ratio_100k_crowded"] = starts["crowded"] / without
        print()
        print(f"start-up to the first shown window (median of {STARTUP_ROUNDS}): no data file (the floor) "
              f"{without:.1f} ms, 100,000 records {with_file:.1f} ms, {with_file / without:.2f}x floor")
        print(f"  the same 100,000 records in a folder of {CROWD:,} other files "
              f"{starts['crowded']:.1f} ms, {starts['crowded'] / without:.2f}x floor")
        idle = idle_startup_times(startup_probe, args.tavelka, args.work, path[startup_records],
                                  rounds=IDLE_ROUNDS)
        results["startup_ratio_100k_idle"] = idle["with"] / idle["without"]
        print(f"  each after {IDLE_SECONDS} s idle (median of {IDLE_ROUNDS}): no data file "
              f"{idle['without']:.1f} ms, "
              f"100,000 records {idle['with']:.1f} ms, {idle['with'] / idle['without']:.2f}x floor")

    paints = [n for n in (100000, 1000000) if n in args.sizes]
    if paints:
        print()
        print("the history from the press of its button to its table painted (median of 5 windows):")
    for n in paints:
        first, repeated = history_paint_times(history_probe, args.work, path[n])
        results[f"history_paint_ms_{label(n)}"] = first
        print(f"  {n:>9,} records: the window's first press {first:.1f} ms, "
              f"a press again {repeated:.1f} ms")

    fold = run([os.path.join(args.bin, "fold_probe"), os.path.join(args.work, "fold"), "10000",
                "1000"])
    fold_times = dict(line.split(": ", 1) for line in fold.splitlines() if ": " in line)
    results["fold_save_s_10000_copies"] = float(fold_times["save"].split()[0])
    print()
    print(f"10,000 conflict copies of a 1,000-record ledger: start-up load {fold_times['load']}, "
          f"the save that folds them {fold_times['save']}")

    look = look_at_folder_ms(bench, args.ledgers)
    print(f"looking at a folder of {CROWD:,} other files for conflict copies (each start-up and "
          f"save): {look:.2f} ms")

    if 1000000 in args.sizes:
        file_size = os.path.getsize(path[1000000])
        ours_peak = int(run([ledger_probe, "peak-memory", path[1000000]]).split()[0])
        python_peak = int(run([sys.executable, PYTHON_REFERENCE, "peak-memory",
                               path[1000000]]).split()[0])
        program = program_peak(startup_probe, args.tavelka, args.work, path[1000000])
        results["peak_memory_ratio_1m"] = ours_peak / file_size
        print()
        print(f"peak resident memory with the 1,000,000-record file ({file_size / 1e6:.1f} MB) loaded:")
        print(f"  loader alone (read_data_file + balance): {ours_peak / 1e6:7.1f} MB = "
              f"{ours_peak / file_size:.2f} x file")
        print(f"  the whole program, window shown:         {program / 1e6:7.1f} MB = "
              f"{program / file_size:.2f} x file")
        print(f"  python3 json.load:                       {python_peak / 1e6:7.1f} MB = "
              f"{python_peak / file_size:.2f} x file")

    print()
    print(f"load average: {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
    print()
    missed = []
    for name, (limit, kind) in TARGETS.items():
        if name not in results:
            continue
        value = results[name]
        if (kind == "min" and value < limit) or (kind == "max" and value > limit):
            missed.append(f"{name} = {value:.3g} ({'at least' if kind == 'min' else 'at most'} {limit:g})")
        digits = 1 if value >= 10 else 2
        print(f"{name}: {value:.{digits}f}")
    if missed:
        print("missed: " + "; ".join(missed), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
