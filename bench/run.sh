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

# One job, as the goals for one core are set; the jobs come after.
names=("lexmill -c" "lexmill, words to a pipe" "tr | tr | wc -l" "grep -oE | wc -l" "python3 re.findall"
       "lexmill --freq" "lexmill | sort | uniq -c | sort -rn" "lexmill | awk | sort"
       "lexmill --offsets, to a pipe")
commands=(
  "$bin/tools/lexmill -j 1 -c TEXT"
  "$bin/tools/lexmill -j 1 TEXT | cat > /dev/null"
  "tr -cs '0-9A-Za-z' '\\n' < TEXT | tr 'A-Z' 'a-z' | wc -l"
  "grep -oE '[0-9A-Za-z]+' TEXT | wc -l"
  "python3 -c 'import re,sys; print(len(re.findall(rb\"[0-9A-Za-z]+\", open(sys.argv[1], \"rb\").read())))' TEXT"
  "$bin/tools/lexmill -j 1 --freq TEXT"
  "$bin/tools/lexmill -j 1 TEXT | LC_ALL=C sort | uniq -c | sort -rn"
  "$bin/tools/lexmill -j 1 TEXT | awk '{c[\$0]++} END {for (w in c) print c[w] \"\\t\" w}' | sort -k1,1nr -k2"
  "$bin/tools/lexmill -j 1 --offsets TEXT | cat > /dev/null"
)
args=()
: > "$out/commands.tsv"
for i in "${!names[@]}"; do
  args+=(-n "${names[$i]}" "${commands[$i]//TEXT/$text}")
  printf '%s\t%s\n' "${names[$i]}" "${commands[$i]}" >> "$out/commands.tsv"
done
echo "peers: hyperfine, $runs rounds of every command once" >&2
# Whatever else the machine runs meanwhile moves the ratios: its load is
# noted before and after, and the commands run in rounds (bench/rounds.py).
cut -d ' ' -f 1 /proc/loadavg > "$out/load"
/usr/bin/python3 bench/rounds.py "$runs" "$out/peers.json" "${args[@]}" >&2
cut -d ' ' -f 1 /proc/loadavg >> "$out/load"

# The jobs (-j) over a text of about 1 GB: GCIDE 25 times over. `nproc`
# counts the processors the process may run on, as the default -j does.
echo "jobs: hyperfine, $runs rounds of every command once" >&2
large=$(bench/text.sh build/gcide25.txt 25)
cat "$large" > /dev/null
processors=$(nproc)
echo "$processors" > "$out/processors"
job_counts=(1 2 4 8)
[ "$processors" -gt 8 ] && job_counts+=("$processors")
jobs_args=(-n "tr | tr | wc -l" "tr -cs '0-9A-Za-z' '\\n' < $large | tr 'A-Z' 'a-z' | wc -l")
for mode in -c --freq words; do
  for j in "${job_counts[@]}"; do
    case $mode in
      words) command="$bin/tools/lexmill -j $j $large | cat > /dev/null" ;;
      *) command="$bin/tools/lexmill -j $j $mode $large" ;;
    esac
    name="lexmill $mode -j $j"; [ "$mode" = words ] && name="lexmill, words to a pipe, -j $j"
    jobs_args+=(-n "$name" "$command")
  done
done
/usr/bin/python3 bench/rounds.py "$runs" "$out/jobs.json" "${jobs_args[@]}" >&2

echo "jobs where they share a source badly: bench/jobs.sh $runs" >&2
bench/jobs.sh "$runs" > /dev/null

# The UTF-8 mode (-u) beside the byte mode, on one core with the same
# options, over the benchmark text's words in three scripts: ASCII (its
# bytes above 127 replaced), French (every e an é), Russian (its letters
# in Cyrillic); and beside the peers a user would reach for on each text.
echo "UTF-8: hyperfine, $runs rounds of every command once" >&2
utf8_names=("lexmill -c" "lexmill -u -c" "lexmill, words to /dev/null" "lexmill -u, words to /dev/null"
            "lexmill --freq" "lexmill -u --freq" "ICU word break iterator"
            "python3 re.findall + casefold + Counter")
utf8_commands=(
  "$bin/tools/lexmill -j 1 -c TEXT"
  "$bin/tools/lexmill -j 1 -u -c TEXT"
  "$bin/tools/lexmill -j 1 TEXT > /dev/null"
  "$bin/tools/lexmill -j 1 -u TEXT > /dev/null"
  "$bin/tools/lexmill -j 1 --freq TEXT"
  "$bin/tools/lexmill -j 1 -u --freq TEXT"
  "$bin/bench/icu_words TEXT"
  "/usr/bin/python3 -c 'import collections, re, sys; words = collections.Counter(w.casefold() for w in re.findall(r\"\\w+\", open(sys.argv[1], encoding=\"utf-8\").read())); sys.stdout.writelines(f\"{n}\\t{w}\\n\" for w, n in words.most_common())' TEXT"
)
utf8_args=()
: > "$out/utf8-texts.tsv"
: > "$out/utf8-counts.tsv"
for i in "${!utf8_names[@]}"; do
  printf '%s\t%s\n' "${utf8_names[$i]}" "${utf8_commands[$i]}"
done > "$out/utf8-commands.tsv"
for kind in ascii french russian; do
  utf8_text=$(bench/utf8_text.sh "$kind")
  cat "$utf8_text" > /dev/null
  printf '%s\t%s\n' "$kind" "$utf8_text" >> "$out/utf8-texts.tsv"
  for i in "${!utf8_names[@]}"; do
    utf8_args+=(-n "$kind: ${utf8_names[$i]}" "${utf8_commands[$i]//TEXT/$utf8_text}")
  done
  # What the counting commands count, for the report beside their times.
  for i in 0 1 6; do
    printf '%s\t%s\n' "$kind: ${utf8_names[$i]}" "$(eval "${utf8_commands[$i]//TEXT/$utf8_text}")"
  done >> "$out/utf8-counts.tsv"
done
/usr/bin/python3 bench/rounds.py "$runs" "$out/utf8.json" "${utf8_args[@]}" >&2

echo "engine alone: Google Benchmark" >&2
for bench in engine frequency; do
  LEXMILL_BENCH_TEXT=$text "$bin/bench/${bench}_bench" --benchmark_repetitions="$runs" \
    --benchmark_report_aggregates_only=true --benchmark_format=json > "$out/$bench.json"
done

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
# The UTF-8 mode over the same, and over 1 MB of the Russian text beside
# the whole of it.
/usr/bin/time -f '%M' -o "$out/rss-1mb-u" "$bin/tools/lexmill" -j 1 -u -c "$out/1mb.txt" > /dev/null
/usr/bin/time -f '%M' -o "$out/rss-5g-u" "$bin/tools/lexmill" -j 1 -u "$big" > /dev/null
russian=$(bench/utf8_text.sh russian)
head -c 1000000 "$russian" > "$out/1mb-russian.txt"
/usr/bin/time -f '%M' -o "$out/rss-1mb-russian-u" "$bin/tools/lexmill" -j 1 -u "$out/1mb-russian.txt" > /dev/null 2>&1
/usr/bin/time -f '%M' -o "$out/rss-russian-u" "$bin/tools/lexmill" -j 1 -u "$russian" > /dev/null
/usr/bin/time -f '%M' -o "$out/rss-russian-u-freq" "$bin/tools/lexmill" -j 1 -u --freq "$russian" > /dev/null
/usr/bin/time -f '%M' -o "$out/rss-1mb" "$bin/tools/lexmill" -j 1 -c "$out/1mb.txt" > /dev/null
# --freq over 3 million distinct words, beside their words into /dev/null,
# which fills the same output block and reads the same text: the
# difference less the words' own bytes is the table's bookkeeping.
seq -f 'w%.0f' 1 3000000 > "$out/distinct.txt"
/usr/bin/time -f '%M' -o "$out/rss-distinct-words" "$bin/tools/lexmill" -j 1 "$out/distinct.txt" > /dev/null
/usr/bin/time -f '%M' -o "$out/rss-distinct-freq" "$bin/tools/lexmill" -j 1 --freq "$out/distinct.txt" > /dev/null
"$bin/tools/lexmill" -j 1 "$out/distinct.txt" | awk '{n++; b += length($0)} END {print n, b}' > "$out/distinct-words"
/usr/bin/time -f '%M %e' -o "$out/rss-5g" "$bin/tools/lexmill" -j 1 "$big" > "$out/sparse-words.txt"
# Eight jobs over the same two, and over the 1 GB text in each mode.
/usr/bin/time -f '%M' -o "$out/rss-1mb-j8" "$bin/tools/lexmill" -j 8 "$out/1mb.txt" > /dev/null
/usr/bin/time -f '%M' -o "$out/rss-5g-j8" "$bin/tools/lexmill" -j 8 "$big" > /dev/null
for mode in -c --freq --offsets words; do
  flag=$mode; [ "$mode" = words ] && flag=
  /usr/bin/time -f '%M' -o "$out/rss-large-j8$mode" "$bin/tools/lexmill" -j 8 $flag "$large" > /dev/null
done
rm -f "$big"

rm -f "$out/python.md" "$out/dask.md"
if [ -d "$bin/python/lexmill" ]; then
  bench/python.sh "$runs" > /dev/null
  echo "dask: bench/dask.sh 3" >&2
  bench/dask.sh 3 > /dev/null 2> "$out/dask.log"
fi

python3 bench/report.py "$out" "$text" "$runs" > BENCHMARKS.md
echo "wrote BENCHMARKS.md" >&2
