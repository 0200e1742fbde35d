#!/usr/bin/env bash
# Times the Python module beside the lexmill command and the plain Python
# ways on the benchmark text, side by side in one hyperfine run (whole
# processes, interpreter start included), then how long its waits on a
# FIFO or a pipe take to answer Ctrl-C and what a million common words
# cost (bench/python_waits.py), and writes the medians and ratios to
# build/bench/python.md (and standard output).
#
#   bench/python.sh [RUNS]      RUNS per command, 7 by default
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-7}

scripts/setup
dpkg-query -W -f='${Status}' hyperfine 2>/dev/null | grep -q '^install ok installed$' || {
  sudo=; [ "$(id -u)" -eq 0 ] || sudo=sudo
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends hyperfine >/dev/null
}
cmake --preset release >/dev/null
cmake --build --preset release >/dev/null

bin=build/release
out=build/bench
mkdir -p "$out"
text=$(bench/text.sh build/gcide.txt)
cat "$text" > /dev/null  # into the page cache

python=/usr/bin/python3
# The module's package byte-compiled, as an installed one is.
unset PYTHONDONTWRITEBYTECODE
ways=("file_words" "file_count" "file_frequencies" "iter_file_words" "count" "frequencies"
      "re.findall count" "re.findall Counter" "bytes.split")
# The command on one core, as a call of the module runs.
args=(-n "lexmill -j 1 TEXT > /dev/null" "$bin/tools/lexmill -j 1 $text > /dev/null"
      -n "lexmill -j 1 -c TEXT" "$bin/tools/lexmill -j 1 -c $text")
for way in "${ways[@]}"; do
  args+=(-n "$way" "PYTHONPATH=$bin/python $python bench/python_ways.py '$way' $text")
done
echo "python: hyperfine, $runs runs each" >&2
hyperfine --style none --warmup 1 --runs "$runs" --export-json "$out/python.json" "${args[@]}" >&2
{
  $python bench/python_report.py "$out/python.json" "$text" "$runs"
  PYTHONPATH=$bin/python $python bench/python_waits.py "$runs"
} | tee "$out/python.md"
