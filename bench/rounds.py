"""Runs hyperfine in rounds and writes one export of them all.

    bench/rounds.py RUNS OUT.json HYPERFINE-ARGS...

Each round runs every command once, one after the other, so that the
commands a ratio compares meet the machine's load of the same few seconds;
run one command's runs after another's, they meet different ones, and the
drift between them moves the ratio. A first round warms the page cache and
is left out. The export is hyperfine's, each command's times those of its
rounds.
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile


def main():
    runs, out, args = int(sys.argv[1]), sys.argv[2], sys.argv[3:]
    merged = {}
    with tempfile.TemporaryDirectory() as scratch:
        for round_ in range(runs + 1):
            path = os.path.join(scratch, f"round-{round_}.json")
            subprocess.run(["hyperfine", "--style", "none", "--runs", "1", "--export-json", path,
                            *args], check=True, stdout=sys.stderr)
            if round_ == 0:
                continue
            for result in json.load(open(path))["results"]:
                merged.setdefault(result["command"], []).extend(result["times"])
    results = [{"command": command, "times": times, "median": statistics.median(times),
                "mean": statistics.mean(times), "min": min(times), "max": max(times)}
               for command, times in merged.items()]
    with open(out, "w") as f:
        json.dump({"results": results}, f, indent=1)


if __name__ == "__main__":
    main()
