#!/usr/bin/env bash
# Times lexmill.dask on about 1 GB cut into files (the benchmark text, GCIDE
# twice over, cut into 8 pieces of some 10 MB, 100 pieces in all: GCIDE 25
# times over) on warm local clusters of 1, 4 and 8 workers, beside
# lexmill --freq -j 1, 4 and 8, the same count in one process, Dask's own
# word count and a list of a million common words, then the command whole
# (bench/dask_bench.py), and writes the medians and ratios to
# build/bench/dask.md (and standard output).
#
#   bench/dask.sh [RUNS]      RUNS per way, 3 by default
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}

scripts/setup
cmake --preset release >/dev/null
cmake --build --preset release >/dev/null

out=build/bench
corpus=$out/dask-corpus
text=$(bench/text.sh build/gcide.txt)
if [ ! -s "$corpus/part099.txt" ]; then
  rm -rf "$corpus" "$corpus.tmp"
  mkdir -p "$corpus.tmp"
  split -n 8 -d -a 1 "$text" "$corpus.tmp/piece"
  for i in $(seq 0 99); do
    cp "$corpus.tmp/piece$((i % 8))" "$corpus.tmp/part$(printf %03d "$i").txt"
  done
  rm "$corpus.tmp"/piece*
  mv "$corpus.tmp" "$corpus"
fi
cat "$corpus"/* > /dev/null  # into the page cache

PYTHONPATH=build/release/python /usr/bin/python3 bench/dask_bench.py "$runs" \
  build/release/tools/lexmill "$corpus"/*.txt \
  | tee "$out/dask.md"
