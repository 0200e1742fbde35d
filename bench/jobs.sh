#!/usr/bin/env bash
# Measures lexmill where jobs share a source badly or hold much: a file
# without delimiters, thousands of small files, vocabularies of 10^6 and
# 10^7 words, standard input without delimiters, a million common words and
# --offsets over 1 GB; each at -j 1, -j 4 and the default, side by side in
# one run (bench/rounds.py), with each command's peak resident size
# (/usr/bin/time). Writes build/bench/jobs-cases.json and .md, which
# bench/report.py puts in BENCHMARKS.md.
#
#   bench/jobs.sh [RUNS [BEFORE]]   RUNS rounds, 5 by default; BEFORE, a
#                                   lexmill binary measured beside at the
#                                   default -j
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
before=${2:-}

command -v hyperfine > /dev/null || {
  sudo=; [ "$(id -u)" -eq 0 ] || sudo=sudo
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends hyperfine time >/dev/null
}
cmake --preset release >/dev/null
cmake --build --preset release --target lexmill_tool >/dev/null
bin=$PWD/build/release/tools/lexmill
out=build/bench
data=build/bench/jobs-data
mkdir -p "$out" "$data"
text=$(bench/text.sh build/gcide.txt)
large=$(bench/text.sh build/gcide25.txt 25)

# The inputs, made once.
[ -s "$data/letters.txt" ] || head -c 1000000000 /dev/zero | tr '\0' 'a' > "$data/letters.txt"
[ -s "$data/distinct-7.txt" ] || seq -f 'w%.0f' 1 10000000 > "$data/distinct-7.txt"
[ -s "$data/distinct-6.txt" ] || seq -f 'w%.0f' 1 1000000 > "$data/distinct-6.txt"
if [ ! -s "$data/small/f4999.txt" ]; then
  mkdir -p "$data/small"
  # 5,000 files of 20 to 120 words, some 4 KB each.
  /usr/bin/python3 - "$data/small" <<'EOF'
import random, sys
r = random.Random(1)
words = ["".join(r.choice("abcdefghij") for _ in range(r.randint(2, 9))) for _ in range(2000)]
for i in range(5000):
    with open(f"{sys.argv[1]}/f{i}.txt", "w") as f:
        f.write(" ".join(r.choice(words) for _ in range(r.randint(20, 120))))
EOF
fi
[ -s "$data/common-1m.txt" ] || /usr/bin/python3 - "$data/common-1m.txt" <<'EOF'
import random, sys
r = random.Random(3)
with open(sys.argv[1], "w") as f:
    for _ in range(1000000):
        f.write("".join(r.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(r.randint(3, 10))) + "\n")
EOF
for f in "$data/letters.txt" "$data/distinct-7.txt" "$text" "$large"; do cat "$f" > /dev/null; done

# name<TAB>command, JOBS standing for the option of -j.
cases=(
  "1 GB without a delimiter, -c	LEXMILL JOBS -c $data/letters.txt"
  "1 GB without a delimiter, the words	LEXMILL JOBS $data/letters.txt > /dev/null"
  "5,000 small files, -c	LEXMILL JOBS -c $data/small/*.txt"
  "5,000 small files, the words	LEXMILL JOBS $data/small/*.txt > /dev/null"
  "frequencies, 10^7 distinct words	LEXMILL JOBS --freq $data/distinct-7.txt > /dev/null"
  "frequencies, 10^6 distinct words	LEXMILL JOBS --freq $data/distinct-6.txt > /dev/null"
  "1 GB without a delimiter through a pipe, -c	cat $data/letters.txt | LEXMILL JOBS -c"
  "seq -s, 1 50000000 through a pipe, -c	seq -s, 1 50000000 | LEXMILL JOBS -c"
  "1,000,000 common words, the text, -c	LEXMILL JOBS -c --common-words $data/common-1m.txt $text"
  "offsets over GCIDE 25 times over	LEXMILL JOBS --offsets $large > /dev/null"
)
jobs_options=("-j 1" "-j 4" "")
args=()
: > "$out/jobs-cases.tsv"
for c in "${cases[@]}"; do
  name=${c%%	*} template=${c#*	}
  sides=()
  for j in "${jobs_options[@]}"; do sides+=("${j:-default}	$bin	$j"); done
  [ -n "$before" ] && sides+=("before, default	$before	")
  for side in "${sides[@]}"; do
    label=${side%%	*} rest=${side#*	}
    binary=${rest%%	*} j=${rest#*	}
    command=${template//LEXMILL/$binary}
    command=${command//JOBS/$j}
    args+=(-n "$name; $label" "$command")
    rss=$(/usr/bin/time -f '%M' bash -c "$command" 2>&1 >/dev/null | tail -n 1)
    printf '%s\t%s\t%s\t%s\n' "$name" "$label" "$rss" "$command" >> "$out/jobs-cases.tsv"
  done
done
nproc > "$out/jobs-processors"
echo "jobs' cases: hyperfine, $runs rounds of every command once" >&2
/usr/bin/python3 bench/rounds.py "$runs" "$out/jobs-cases.json" "${args[@]}" >&2

/usr/bin/python3 - "$out" "$runs" "$bin" "$before" > "$out/jobs-cases.md" <<'EOF'
import json, sys
out, runs, binary, before = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
median = {r["command"]: r["median"] for r in json.load(open(f"{out}/jobs-cases.json"))["results"]}
rss, order = {}, []
for line in open(f"{out}/jobs-cases.tsv"):
    name, label, kb, _ = line.rstrip("\n").split("\t", 3)
    rss[(name, label)] = int(kb)
    if name not in order:
        order.append(name)
processors = open(f"{out}/jobs-processors").read().strip()
labels = ["-j 1", "-j 4", "default"] + (["before, default"] if before else [])
print(f"Each case at `-j 1`, `-j 4` and the default (one job a processor, {processors} here)"
      + (", and the command before this work at the default" if before else "")
      + f", side by side in one run: median of {runs} rounds (bench/rounds.py), then peak resident "
      "size of one run (`/usr/bin/time -f %M`). default / -j 1: the time at the default over "
      "that at `-j 1`, within 1.10 or below.\n")
print("| case | " + " | ".join(labels) + " | default / -j 1 |")
print("|---|" + "---:|" * (len(labels) + 1))
for name in order:
    cells = []
    for label in labels:
        seconds = median[f"{name}; {label}"]
        cells.append(f"{seconds * 1000:.0f} ms, {rss[(name, label)] / 1024:.1f} MiB")
    ratio = median[f"{name}; default"] / median[f"{name}; -j 1"]
    print(f"| {name} | " + " | ".join(cells) + f" | {ratio:.2f} |")
EOF
cat "$out/jobs-cases.md"
