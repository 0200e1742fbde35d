#!/usr/bin/env bash
# Measures this tree against an earlier revision, side by side in one run:
# the command on the benchmark text at one job (-c, the words to a pipe,
# --freq and --offsets to a pipe) with hyperfine, and the engine alone with
# engine_bench, the two builds taking turns. Prints medians and the ratio
# after/before for each figure.
#
#   bench/compare.sh REV [RUNS]     RUNS per figure, 7 by default
set -euo pipefail
cd "$(dirname "$0")/.."
rev=${1:?usage: bench/compare.sh REV [RUNS]}
runs=${2:-7}

scripts/setup
command -v hyperfine > /dev/null || {
  sudo=; [ "$(id -u)" -eq 0 ] || sudo=sudo
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends hyperfine >/dev/null
}
before=build/compare-before
rm -rf "$before"
git worktree prune
git worktree add --detach --force "$before" "$rev" >/dev/null
trap 'git worktree remove --force "$before"' EXIT
for tree in . "$before"; do
  (cd "$tree" && cmake --preset release >/dev/null && cmake --build --preset release >/dev/null)
done
text=$(bench/text.sh build/gcide.txt)
cat "$text" > /dev/null  # into the page cache

out=build/compare
mkdir -p "$out"
# One core on both sides: a revision before -j takes no such option.
one_job() { "$1" -j 1 -c /dev/null > /dev/null 2>&1 && echo "-j 1" || true; }
old=$before/build/release/tools/lexmill new=build/release/tools/lexmill
old_jobs=$(one_job "$old") new_jobs=$(one_job "$new")
# In rounds of every command once (bench/rounds.py), so that the two sides
# of a ratio meet the machine's load of the same few seconds.
/usr/bin/python3 bench/rounds.py "$runs" "$out/commands.json" \
  -n "before: lexmill -c" "$old $old_jobs -c $text" \
  -n "after: lexmill -c" "$new $new_jobs -c $text" \
  -n "before: lexmill, words to a pipe" "$old $old_jobs $text | cat > /dev/null" \
  -n "after: lexmill, words to a pipe" "$new $new_jobs $text | cat > /dev/null" \
  -n "before: lexmill --freq" "$old $old_jobs --freq $text > /dev/null" \
  -n "after: lexmill --freq" "$new $new_jobs --freq $text > /dev/null" \
  -n "before: lexmill --offsets, to a pipe" "$old $old_jobs --offsets $text | cat > /dev/null" \
  -n "after: lexmill --offsets, to a pipe" "$new $new_jobs --offsets $text | cat > /dev/null" >&2
for turn in $(seq "$runs"); do
  for side in before after; do
    tree=.; [ "$side" = before ] && tree=$before
    LEXMILL_BENCH_TEXT=$text "$tree/build/release/bench/engine_bench" --benchmark_format=json \
      --benchmark_filter='FromMemory|FromFile' > "$out/engine-$side-$turn.json"
  done
done

python3 - "$out" "$runs" <<'EOF'
import json, statistics, sys
out, runs = sys.argv[1], int(sys.argv[2])
rows = {}
for r in json.load(open(f"{out}/commands.json"))["results"]:
    side, name = r["command"].split(": ", 1)
    rows.setdefault(name, {})[side] = statistics.median(r["times"]) * 1000
for side in ("before", "after"):
    times = {}
    for turn in range(1, runs + 1):
        for b in json.load(open(f"{out}/engine-{side}-{turn}.json"))["benchmarks"]:
            times.setdefault(b["name"], []).append(b["real_time"])
    for name, t in times.items():
        rows.setdefault(name, {})[side] = statistics.median(t)
print(f"| figure (ms, median of {runs}) | before | after | after/before |")
print("|---|---:|---:|---:|")
for name, r in rows.items():
    if "before" in r and "after" in r:
        print(f"| {name} | {r['before']:.1f} | {r['after']:.1f} | {r['after'] / r['before']:.3f} |")
EOF
