"""Times lexmill.dask.frequencies over the files given on local clusters of
1, 2 and 4 workers, beside the same count in this process and by
`lexmill --freq -j N`, and prints a Markdown table of medians and ratios.

    dask_bench.py RUNS LEXMILL FILE...

A cluster is started before its runs and warmed up by one job; each run is
one frequencies() call, its Counter checked against the serial one. The
tasks' own compute times come from the scheduler's task stream, beside
Parser.files_frequencies timed here on the ranges of the first task.
"""

import collections
import logging
import os
import statistics
import subprocess
import sys
import time

import distributed

import lexmill
import lexmill.dask

WORKER_COUNTS = (1, 2, 4)


def timed(call, runs):
    """The median seconds of runs calls, and the last call's result."""
    seconds = []
    for _ in range(runs):
        begun = time.perf_counter()
        result = call()
        seconds.append(time.perf_counter() - begun)
    return statistics.median(seconds), result


def serial(parser, paths):
    total = collections.Counter()
    for path in paths:
        total.update(parser.file_frequencies(path))
    return total


def counting_compute_seconds(stream):
    """The compute seconds of each counting task in a task stream."""
    return [part["stop"] - part["start"] for task in stream
            if task["key"].startswith("_ranges_frequencies")
            for part in task["startstops"] if part["action"] == "compute"]


def seconds_by_activity(stream, runs):
    """The workers' seconds a run, summed over tasks, by task function and
    activity (compute, transfer of inputs, ...), from a task stream."""
    totals = collections.Counter()
    for task in stream:
        function = task["key"].split("-", 1)[0]
        for part in task["startstops"]:
            totals[f"{function} {part['action']}"] += (part["stop"] - part["start"]) / runs
    return totals


def command(lexmill_command, jobs, paths):
    subprocess.run([lexmill_command, "-j", str(jobs), "--freq", *paths], check=True,
                   stdout=subprocess.DEVNULL)


def main():
    runs, lexmill_command, paths = int(sys.argv[1]), sys.argv[2], sys.argv[3:]
    size = sum(os.path.getsize(path) for path in paths)
    parser = lexmill.Parser()
    serial_seconds, expected = timed(lambda: serial(parser, paths), runs)
    one_table_seconds, counted = timed(lambda: parser.files_frequencies(paths), runs)
    if counted != expected:
        raise SystemExit("Parser.files_frequencies counted otherwise than file_frequencies")
    sizes = [(os.fsencode(path), os.path.getsize(path)) for path in paths]
    task_count = lexmill.dask._task_count(size, 64 << 20, max(WORKER_COUNTS))
    first_task = lexmill.dask._tasks(sizes, task_count)[0]
    first_task_seconds, _ = timed(lambda: parser.files_frequencies(first_task), runs)
    rows = [("Parser.file_frequencies and Counter.update, one process", serial_seconds, None),
            ("Parser.files_frequencies, one process", one_table_seconds, None)]
    for jobs in WORKER_COUNTS:
        seconds, _ = timed(lambda: command(lexmill_command, jobs, paths), runs)
        rows.append((f"lexmill -j {jobs} --freq > /dev/null", seconds, None))
    task_seconds = {}
    activities = {}
    for workers in WORKER_COUNTS:
        with distributed.LocalCluster(
                n_workers=workers, threads_per_worker=1, processes=True, host="127.0.0.1",
                dashboard_address="127.0.0.1:0", worker_dashboard_address="127.0.0.1:0",
                silence_logs=logging.ERROR) as cluster, distributed.Client(cluster) as client:
            lexmill.dask.frequencies(paths[:workers], parser, client=client)
            with distributed.get_task_stream(client) as stream:
                seconds, counts = timed(
                    lambda: lexmill.dask.frequencies(paths, parser, client=client), runs)
            if counts != expected:
                raise SystemExit(f"{workers} workers counted otherwise than one process")
            rows.append((f"lexmill.dask, {workers} worker{'s' * (workers > 1)}", seconds, workers))
            task_seconds[workers] = statistics.median(counting_compute_seconds(stream.data))
            activities[workers] = seconds_by_activity(stream.data, runs)
    one = next(seconds for _, seconds, workers in rows if workers == 1)
    print(f"{len(paths)} files, {size / 1e6:.0f} MB; median of {runs} runs; "
          f"{os.cpu_count()} CPUs\n")
    print("| way | seconds | MB/s | speed-up over 1 worker |")
    print("|---|---:|---:|---:|")
    for name, seconds, workers in rows:
        ratio = f"{one / seconds:.2f}x" if workers else ""
        print(f"| {name} | {seconds:.2f} | {size / 1e6 / seconds:.0f} | {ratio} |")
    task_bytes = sum(stop - start for _, start, stop in first_task)
    print(f"\nA counting task ({len(first_task)} ranges, {task_bytes / 1e6:.0f} MB at the "
          f"default chunk_bytes on {max(WORKER_COUNTS)} workers), median compute time on the workers: " + ", ".join(
              f"{task_seconds[w]:.3f} s with {w}" for w in WORKER_COUNTS)
          + f"; Parser.files_frequencies on the first task's ranges here: "
          f"{first_task_seconds:.3f} s.")
    print("\nThe workers' seconds a run, summed over tasks:\n")
    names = sorted(set().union(*activities.values()))
    print("| workers | " + " | ".join(names) + " |")
    print("|---:|" + "---:|" * len(names))
    for workers in WORKER_COUNTS:
        print(f"| {workers} | " + " | ".join(f"{activities[workers][name]:.2f}" for name in names)
              + " |")
    most = WORKER_COUNTS[-1]
    fastest = next(seconds for _, seconds, workers in rows if workers == most)
    print(f"\nSpeed-up of {most} workers over 1: {one / fastest:.2f}x.")


if __name__ == "__main__":
    main()
