#!/usr/bin/env bash
# Measures lexmill beside its peers on the same text in one run and writes
# the table to BENCHMARKS.md.
#
#   bench/run.sh [RUNS]      RUNS per command, 7 by default (medians are quoted)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-7}

scripts/setup
missing=()
for p in hyperfine time python3 dict-gcide; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=; [ "$(id -u)" -eq 0 ] || sudo=sudo
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
cmake --preset release >/dev/null
cmake --build --preset release >/dev/null

bin=build/release
out=build/bench
mkdir -p "$out"
text=$(bench/text.sh build/gcide.txt)
cat "$text" > /dev/null  # into the page cache

names=("lexmill -c" "lexmill, words to a pipe" "tr | tr | wc -l" "grep -oE | wc -l" "python3 re.findall")
commands=(
  "$bin/tools/lexmill -c TEXT"
  "$bin/tools/lexmill TEXT | cat > /dev/null"
  "tr -cs '0-9A-Za-z' '\\n' < TEXT | tr 'A-Z' 'a-z' | wc -l"
  "grep -oE '[0-9A-Za-z]+' TEXT | wc -l"
  "python3 -c 'import re,sys; print(len(re.findall(rb\"[0-9A-Za-z]+\", open(sys.argv[1], \"rb\").read())))' TEXT"
)
args=()
: > "$out/commands.tsv"
for i in "${!names[@]}"; do
  args+=(-n "${names[$i]}" "${commands[$i]//TEXT/$text}")
  printf '%s\t%s\n' "${names[$i]}" "${commands[$i]}" >> "$out/commands.tsv"
done
echo "peers: hyperfine, $runs runs each" >&2
hyperfine --style none --warmup 1 --runs "$runs" --export-json "$out/peers.json" "${args[@]}" >&2

echo "engine alone: Google Benchmark" >&2
LEXMILL_BENCH_TEXT=$text "$bin/bench/engine_bench" --benchmark_repetitions="$runs" \
  --benchmark_report_aggregates_only=true --benchmark_format=json > "$out/engine.json"

if [ -x "$bin/bench/window_bench" ]; then
  echo "window: window_bench" >&2
  QT_QPA_PLATFORM=offscreen "$bin/bench/window_bench" "$text" "$runs" > "$out/window.txt"
fi

echo "memory: a 1 MB file and a sparse 5 GiB file" >&2
head -c 1000000 "$text" > "$out/1mb.txt"
big=$out/sparse-5g.txt
rm -f "$big"
truncate -s 5G "$big"
printf 'alpha beta ' | dd of="$big" conv=notrunc status=none
printf ' across ' | dd of="$big" bs=1 seek=$(( (1 << 32) - 4 )) conv=notrunc status=none
printf ' omega' | dd of="$big" bs=1 seek=$(( (5 << 30) - 6 )) conv=notrunc status=none
/usr/bin/time -f '%M' -o "$out/rss-1mb" "$bin/tools/lexmill" -c "$out/1mb.txt" > /dev/null
/usr/bin/time -f '%M %e' -o "$out/rss-5g" "$bin/tools/lexmill" "$big" > "$out/sparse-words.txt"
rm -f "$big"

rm -f "$out/python.md"
if [ -d "$bin/python/lexmill" ]; then
  bench/python.sh "$runs" > /dev/null
fi

python3 bench/report.py "$out" "$text" "$runs" > BENCHMARKS.md
echo "wrote BENCHMARKS.md" >&2
