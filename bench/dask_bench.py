"""Times lexmill.dask on the files given, on warm local clusters of 1, 4 and
8 single-threaded worker processes, beside `lexmill --freq -j N`, the same
count in this process, Dask's own word count
(`dask.bag.read_text(...).str.split().flatten().frequencies()`) on the same
cluster, and a parser with 1,000,000 common words; then
`python3 -m lexmill.dask --workers 4` whole, cluster start included. Prints
a Markdown section of medians, ratios and the goals they meet.

    dask_bench.py RUNS LEXMILL FILE...

The ways of one cluster run side by side, in rounds of each once, so that
the machine's other work drifts alike over the ways a ratio compares.
"""

import collections
import logging
import os
import statistics
import subprocess
import sys
import time

import dask.bag
import distributed

import lexmill
import lexmill.dask

WORKER_COUNTS = (1, 4, 8)
LISTED_WORDS = 1_000_000


def seconds_of(call):
    begun = time.perf_counter()
    result = call()
    return time.perf_counter() - begun, result


def load():
    with open("/proc/loadavg") as average:
        return average.read().split()[0]


def command(lexmill_command, jobs, paths):
    subprocess.run([lexmill_command, "-j", str(jobs), "--freq", "--no-progress", *paths],
                   check=True, stdout=subprocess.DEVNULL)


def bag_word_count(paths):
    lines = dask.bag.read_text(paths, errors="replace")
    return lines.str.split().flatten().frequencies().compute()


def main():
    runs, lexmill_command, paths = int(sys.argv[1]), sys.argv[2], sys.argv[3:]
    size = sum(os.path.getsize(path) for path in paths)
    parser = lexmill.Parser()
    listed = lexmill.Parser(common_words=[b"w%07d" % i for i in range(LISTED_WORDS)]
                            + list(lexmill.COMMON_WORDS))
    loads = [load()]
    in_process = []
    for _ in range(runs):
        seconds, expected = seconds_of(lambda: parser.files_frequencies(paths))
        in_process.append(seconds)
    medians = {"in-process": statistics.median(in_process)}
    ways = {
        "lexmill.dask.frequencies": lambda client, n: lexmill.dask.frequencies(
            paths, parser, client=client),
        "the same, 1,000,000 common words": lambda client, n: lexmill.dask.frequencies(
            paths, listed, client=client),
        "lexmill --freq -j N": lambda client, n: command(lexmill_command, n, paths),
        "dask.bag word count": lambda client, n: bag_word_count(paths),
    }
    for workers in WORKER_COUNTS:
        with distributed.LocalCluster(
                n_workers=workers, threads_per_worker=1, processes=True, host="127.0.0.1",
                dashboard_address="127.0.0.1:0", worker_dashboard_address="127.0.0.1:0",
                silence_logs=logging.ERROR) as cluster, distributed.Client(cluster) as client:
            # Warm: every worker has imported what the ways use.
            lexmill.dask.frequencies(paths[:workers], parser, client=client)
            bag_word_count(paths[:workers])
            timings = collections.defaultdict(list)
            for round_ in range(runs):
                for name, way in ways.items():
                    seconds, counted = seconds_of(lambda: way(client, workers))
                    timings[name].append(seconds)
                    if round_ == 0 and name == "lexmill.dask.frequencies" and counted != expected:
                        raise SystemExit(f"{workers} workers counted otherwise than one process")
            for name, seconds in timings.items():
                medians[name, workers] = statistics.median(seconds)
        loads.append(load())
    whole = []
    for _ in range(runs):
        seconds, _ = seconds_of(lambda: subprocess.run(
            [sys.executable, "-m", "lexmill.dask", "--workers", "4", "--no-progress", *paths],
            check=True, stdout=subprocess.DEVNULL))
        whole.append(seconds)
    medians["command, 4 workers"] = statistics.median(whole)
    loads.append(load())
    report(medians, size, len(paths), runs, loads)


def report(medians, size, files, runs, loads):
    print("## lexmill.dask (`bench/dask.sh`)\n")
    print(f"{files} files, {size / 1e6:.0f} MB (GCIDE cut into pieces); median of {runs} runs, "
          f"the ways of a cluster in rounds; warm local clusters of N single-threaded worker "
          f"processes; {os.cpu_count()} processors, load average "
          f"{' → '.join(loads)} over the run.\n")
    names = ["lexmill.dask.frequencies", "the same, 1,000,000 common words",
             "lexmill --freq -j N", "dask.bag word count"]
    print("| seconds | " + " | ".join(f"N = {n}" for n in WORKER_COUNTS) + " |")
    print("|---|" + "---:|" * len(WORKER_COUNTS))
    for name in names:
        print(f"| {name} | " + " | ".join(f"{medians[name, n]:.2f}" for n in WORKER_COUNTS)
              + " |")
    one = medians["lexmill.dask.frequencies", 1]
    print("| lexmill.dask, speed-up over 1 worker | "
          + " | ".join(f"{one / medians['lexmill.dask.frequencies', n]:.2f}x"
                       for n in WORKER_COUNTS) + " |")
    print("| lexmill.dask / lexmill --freq -j N | "
          + " | ".join(f"{medians['lexmill.dask.frequencies', n] / medians['lexmill --freq -j N', n]:.2f}x"
                       for n in WORKER_COUNTS) + " |")
    print("| dask.bag / lexmill.dask | "
          + " | ".join(f"{medians['dask.bag word count', n] / medians['lexmill.dask.frequencies', n]:.1f}x"
                       for n in WORKER_COUNTS) + " |")
    print(f"\nIn one process, `Parser.files_frequencies` over the same files: "
          f"{medians['in-process']:.2f} s; `python3 -m lexmill.dask --workers 4` whole, its "
          f"cluster's start included: {medians['command, 4 workers']:.2f} s.\n")
    dask_at = {n: medians["lexmill.dask.frequencies", n] for n in WORKER_COUNTS}
    goals = [
        ("4 workers at least 3.5x one", dask_at[1] / dask_at[4], ">=", 3.5),
        ("8 workers at least 6.5x one", dask_at[1] / dask_at[8], ">=", 6.5),
        *[(f"within 1.5x of `lexmill --freq -j {n}`",
           dask_at[n] / medians["lexmill --freq -j N", n], "<=", 1.5) for n in WORKER_COUNTS],
        ("1 worker within 1.3x of one in-process `files_frequencies`",
         dask_at[1] / medians["in-process"], "<=", 1.3),
        ("`python3 -m lexmill.dask --workers 4` within 1 s of the warm 4 workers (seconds more)",
         medians["command, 4 workers"] - dask_at[4], "<=", 1.0),
        ("1,000,000 common words on 4 workers within 1.2x of none",
         medians["the same, 1,000,000 common words", 4] / dask_at[4], "<=", 1.2),
        *[(f"at least 25x faster than dask.bag's word count, N = {n}",
           medians["dask.bag word count", n] / dask_at[n], ">=", 25) for n in WORKER_COUNTS],
    ]
    print("| goal | value | met |")
    print("|---|---:|:---:|")
    for goal, value, sense, bound in goals:
        met = value <= bound if sense == "<=" else value >= bound
        print(f"| {goal} | {value:.2f} | {'yes' if met else 'no'} |")


if __name__ == "__main__":
    main()
