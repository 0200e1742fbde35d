"""Turns the measurements of bench/run.sh into BENCHMARKS.md (on stdout)."""
import json
import os
import platform
import re
import subprocess
import sys

out, text, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
size = os.path.getsize(text)


def sh(command):
    return subprocess.run(command, shell=True, capture_output=True, text=True).stdout.strip()


def medians(path):
    return {b["run_name"]: b for b in json.load(open(path))["benchmarks"]
            if b.get("aggregate_name") == "median"}


def milliseconds(b):
    return b["real_time"] * {"ms": 1e-3, "us": 1e-6, "ns": 1e-9, "s": 1}[b["time_unit"]] * 1000


def print_benchmarks(title, results, columns):
    """A table of Google Benchmark medians: the time, then each of columns,
    (heading, counter, format) triples, "-" where a benchmark has not the
    counter."""
    print(f"## {title}\n")
    print("| benchmark | median | " + " | ".join(heading for heading, _, _ in columns) + " |")
    print("|---|---:|" + "---:|" * len(columns))
    for name, b in results.items():
        cells = [form(b[counter]) if counter in b else "-" for _, counter, form in columns]
        print(f"| {name} | {milliseconds(b):.0f} ms | " + " | ".join(cells) + " |")
    print()


def mb_s(seconds):
    return size / 1e6 / seconds


peers = {r["command"]: r for r in json.load(open(f"{out}/peers.json"))["results"]}
median = {name: r["median"] for name, r in peers.items()}
commands = dict(line.rstrip("\n").split("\t", 1) for line in open(f"{out}/commands.tsv"))
count = median["lexmill -c"]

engine = medians(f"{out}/engine.json")
frequency = medians(f"{out}/frequency.json")

window = open(f"{out}/window.txt").read() if os.path.exists(f"{out}/window.txt") else ""
rss_small = int(open(f"{out}/rss-1mb").read().split()[0])
rss_big, big_seconds = open(f"{out}/rss-5g").read().split()[:2]
rss_big = int(rss_big)
rss_distinct_words = int(open(f"{out}/rss-distinct-words").read().split()[0])
rss_distinct_freq = int(open(f"{out}/rss-distinct-freq").read().split()[0])
distinct, distinct_bytes = map(int, open(f"{out}/distinct-words").read().split())
bookkeeping = ((rss_distinct_freq - rss_distinct_words) * 1024 - distinct_bytes) / distinct
sparse_words = open(f"{out}/sparse-words.txt").read().split()

jobs_median = {r["command"]: r["median"] for r in json.load(open(f"{out}/jobs.json"))["results"]}
processors = int(open(f"{out}/processors").read())
large = "build/gcide25.txt"
large_size = os.path.getsize(large)
rss_small_j8 = int(open(f"{out}/rss-1mb-j8").read().split()[0])
rss_big_j8 = int(open(f"{out}/rss-5g-j8").read().split()[0])
rss_large_j8 = {mode: int(open(f"{out}/rss-large-j8{mode}").read().split()[0])
                for mode in ("-c", "--freq", "--offsets", "words")}

model = sh("lscpu | sed -n 's/^Model name: *//p'")
memory = sh("free -g | awk '/^Mem:/ {print $2}'")
print("# Benchmarks\n")
locale = os.environ.get("LC_ALL") or os.environ.get("LANG") or "POSIX"
print(f"Made by `bench/run.sh {runs}` on {sh('date -u +%Y-%m-%d')}: {model}, {os.cpu_count()} cores, "
      f"{memory} GiB, Linux {platform.release()}, {sh('g++ --version | head -n 1')}, release build, "
      f"locale {locale} (the pipelines' sort and awk run in it unless their command sets LC_ALL).\n")
load_before, load_after = open(f"{out}/load").read().split()[:2]
print(f"Text: `{text}`, the dictionary text of Debian's dict-gcide package twice over, "
      f"{size / 1e6:.1f} MB, in the page cache. Every figure is the median of {runs} runs; the peers ran "
      "side by side with lexmill in the same run, in rounds of every command once (bench/rounds.py), "
      "and ratios are taken within it. The machine's load "
      f"average (1 minute) was {load_before} as they began and {load_after} as they ended: other work "
      "on it moves the ratios from one run to the next.\n")

print("## Whole commands (hyperfine)\n")
print("| | command (TEXT: the text) | median | MB/s | time / `lexmill -c` |")
print("|---|---|---:|---:|---:|")
for name, seconds in median.items():
    command = commands[name].replace("|", "\\|")
    label = name.replace("|", "\\|")
    print(f"| {label} | `{command}` | {seconds * 1000:.0f} ms | {mb_s(seconds):.0f} | {seconds / count:.2f}x |")
print()

print(f"## Jobs (`-j`, hyperfine) over `{large}`, GCIDE 25 times over, {large_size / 1e6:.0f} MB\n")
print(f"The process may run on {processors} processors (`nproc`, the default `-j`). Speed-up: the "
      "time at `-j 1` over the time at `-j N`, within the mode.\n")
print("| mode | -j | median | GB/s | speed-up | time / tr pipeline |")
print("|---|---:|---:|---:|---:|---:|")
tr_large = jobs_median["tr | tr | wc -l"]
for name, seconds in jobs_median.items():
    if name == "tr | tr | wc -l":
        continue
    mode, j = name.rsplit(" -j ", 1)
    mode = mode.rstrip(",")
    one = jobs_median[name.rsplit(" ", 1)[0] + " 1"]
    print(f"| {mode} | {j} | {seconds * 1000:.0f} ms | {large_size / 1e9 / seconds:.2f} | "
          f"{one / seconds:.2f}x | {seconds / tr_large:.3f} |")
print(f"| `tr -cs \\| tr \\| wc -l` | - | {tr_large * 1000:.0f} ms | {large_size / 1e9 / tr_large:.2f} | - | 1 |")
print()

if os.path.exists(f"{out}/jobs-cases.md"):
    print("## Jobs where they share a source badly (`bench/jobs.sh`)\n")
    print(open(f"{out}/jobs-cases.md").read())

utf8_median = {r["command"]: r["median"] for r in json.load(open(f"{out}/utf8.json"))["results"]}
utf8_texts = dict(line.rstrip("\n").split("\t", 1) for line in open(f"{out}/utf8-texts.tsv"))
utf8_commands = dict(line.rstrip("\n").split("\t", 1) for line in open(f"{out}/utf8-commands.tsv"))
utf8_counts = dict(line.rstrip("\n").split("\t", 1) for line in open(f"{out}/utf8-counts.tsv"))
utf8_sizes = {kind: os.path.getsize(path) for kind, path in utf8_texts.items()}
utf8_about = {"ascii": "its bytes above 127 replaced by `?`", "french": "the ASCII text with every e an é",
              "russian": "the ASCII text with a-z and A-Z in Cyrillic (а-щ, А-Щ)"}


def utf8_time(kind, name):
    return utf8_median[f"{kind}: {name}"]


def utf8_speed(kind, name):
    """The byte mode's time over the UTF-8 mode's for the same command."""
    return utf8_time(kind, name.replace(" -u", "")) / utf8_time(kind, name)


print("## The UTF-8 mode (`-u`) beside the byte mode and the peers (hyperfine)\n")
print("The benchmark text's words in three scripts (`bench/utf8_text.sh`), each valid UTF-8; one job; "
      "each command run with and without `-u` and nothing else changed, in the same rounds as the "
      "peers. Speed: the byte mode's time over the UTF-8 mode's. The peers' ratio: their time over "
      "that of the command that does their job: `lexmill -u -c` for ICU's count, `lexmill -u --freq` "
      "for Python's frequencies.\n")
for kind, path in utf8_texts.items():
    print(f"`{path}`, {utf8_about[kind]}, {utf8_sizes[kind] / 1e6:.1f} MB; words counted: "
          + ", ".join(f"{name.split(': ', 1)[1]} {int(n):,}" for name, n in utf8_counts.items()
                      if name.startswith(kind + ": ")) + ".\n")
for name, command in utf8_commands.items():
    print(f"- {name}: `{command}`")
print()
print("| text | command | median | MB/s | speed / the byte mode | peer's time / lexmill's |")
print("|---|---|---:|---:|---:|---:|")
for kind in utf8_texts:
    for name in utf8_commands:
        seconds = utf8_time(kind, name)
        speed = f"{utf8_speed(kind, name):.2f}x" if " -u" in name else "-"
        mate = ("lexmill -u -c" if name.startswith("ICU") else
                "lexmill -u --freq" if name.startswith("python3") else None)
        peer = f"{seconds / utf8_time(kind, mate):.1f}x" if mate else "-"
        print(f"| {kind} | {name} | {seconds * 1000:.0f} ms | {utf8_sizes[kind] / 1e6 / seconds:.0f} | "
              f"{speed} | {peer} |")
print()

print_benchmarks("The engine alone (Google Benchmark, `bench/engine_bench`)", engine, [
    ("MB/s", "bytes_per_second", lambda v: f"{v / 1e6:.0f}"),
    ("words/s", "words/s", lambda v: f"{v / 1e6:.1f} M")])
print_benchmarks(
    "The table behind --freq alone (`bench/frequency_bench`, the text's words in memory)",
    frequency, [("words/s", "words/s", lambda v: f"{v / 1e6:.1f} M"),
                ("distinct words", "distinct", lambda v: f"{v:.0f}")])

if window:
    print("## The window (`bench/window_bench`, offscreen)\n")
    print("```\n" + window.strip() + "\n```\n")

print("## Memory (`/usr/bin/time -f %M`)\n")
print("| input | peak resident size |")
print("|---|---:|")
print(f"| 1 MB of the text | {rss_small / 1024:.1f} MiB |")
print(f"| sparse 5 GiB file, words at its start, across 2^32 and at its end | {rss_big / 1024:.1f} MiB "
      f"(read in {float(big_seconds):.1f} s; words: {' '.join(sparse_words)}) |")
print(f"| 1 MB of the text, `-j 8` | {rss_small_j8 / 1024:.1f} MiB |")
print(f"| the sparse 5 GiB file, `-j 8` | {rss_big_j8 / 1024:.1f} MiB |")
for mode, kb in rss_large_j8.items():
    print(f"| the {large_size / 1e6:.0f} MB text, `-j 8`, {mode} | {kb / 1024:.1f} MiB |")
print(f"| the words of {distinct:,} distinct words (w1 to w{distinct}, {distinct_bytes / 1e6:.1f} MB of them) "
      f"into /dev/null | {rss_distinct_words / 1024:.1f} MiB |")
print(f"| `--freq` over the same | {rss_distinct_freq / 1024:.1f} MiB: the words' bytes and "
      f"{bookkeeping:.1f} bytes a distinct word |")
rss_u = {name: int(open(f"{out}/rss-{name}").read().split()[0])
         for name in ("1mb-u", "5g-u", "1mb-russian-u", "russian-u", "russian-u-freq")}
print(f"| 1 MB of the text, `-u -c` | {rss_u['1mb-u'] / 1024:.1f} MiB |")
print(f"| the sparse 5 GiB file, `-u` | {rss_u['5g-u'] / 1024:.1f} MiB |")
print(f"| 1 MB of the Russian text, `-u` | {rss_u['1mb-russian-u'] / 1024:.1f} MiB |")
print(f"| the Russian text, {utf8_sizes['russian'] / 1e6:.0f} MB, `-u` | {rss_u['russian-u'] / 1024:.1f} MiB |")
print(f"| the Russian text, `-u --freq` | {rss_u['russian-u-freq'] / 1024:.1f} MiB |")
print()

if os.path.exists(f"{out}/python.md"):
    print(open(f"{out}/python.md").read())

dask = open(f"{out}/dask.md").read() if os.path.exists(f"{out}/dask.md") else ""
if dask:
    print("## lexmill.dask on local workers (`bench/dask.sh 3`)\n")
    print("The benchmark text cut into 8 pieces of some 10 MB, 100 files in all (GCIDE 25 times "
          "over), in the page cache; single-threaded worker processes on 127.0.0.1, each cluster "
          "started and warmed up by one job before its runs; each run one `frequencies()` call at "
          "the default `chunk_bytes`, checked against the one-process count; medians of 3 runs. "
          "The command's rows count the same files.\n")
    print(dask)

pipe = median["lexmill, words to a pipe"]
freq = median["lexmill --freq"]
sort_pipe = median["lexmill | sort | uniq -c | sort -rn"]
awk_pipe = median["lexmill | awk | sort"]
offsets = median["lexmill --offsets, to a pipe"]
goals = [
    ("lexmill -c at 1 GB/s or more", f"{mb_s(count):.0f} MB/s", mb_s(count) >= 1000),
    ("10x the tr pipeline", f"{median['tr | tr | wc -l'] / count:.1f}x", median["tr | tr | wc -l"] / count >= 10),
    ("50x grep -o", f"{median['grep -oE | wc -l'] / count:.1f}x", median["grep -oE | wc -l"] / count >= 50),
    ("writing the words at most 1.5x counting", f"{pipe / count:.2f}x", pipe / count <= 1.5),
    ("--freq within 2.5x lexmill -c", f"{freq / count:.2f}x", freq / count <= 2.5),
    ("--freq 10x faster than sort | uniq -c | sort -rn", f"{sort_pipe / freq:.1f}x",
     sort_pipe / freq >= 10),
    ("--freq 5x faster than awk | sort", f"{awk_pipe / freq:.1f}x", awk_pipe / freq >= 5),
    ("--freq bookkeeping at most 16 bytes a distinct word", f"{bookkeeping:.1f} bytes",
     bookkeeping <= 16),
    ("--offsets at most 2x the words to a pipe", f"{offsets / pipe:.2f}x", offsets / pipe <= 2),
    ("5 GiB within 4 MB of 1 MB", f"{(rss_big - rss_small) / 1024:.2f} MB more",
     rss_big - rss_small <= 4 * 1024),
]
c1, c8 = jobs_median["lexmill -c -j 1"], jobs_median["lexmill -c -j 8"]
f1, f8 = jobs_median["lexmill --freq -j 1"], jobs_median["lexmill --freq -j 8"]
fastest = min(seconds for name, seconds in jobs_median.items() if name.startswith("lexmill -c -j"))
goals += [
    (f"-c at -j 8 at least 5x -j 1 ({processors} processors)", f"{c1 / c8:.2f}x", c1 / c8 >= 5),
    (f"--freq at -j 8 at least 5x -j 1 ({processors} processors)", f"{f1 / f8:.2f}x", f1 / f8 >= 5),
    ("-c at -j 8 at least 4 GB/s", f"{large_size / 1e9 / c8:.2f} GB/s", large_size / 1e9 / c8 >= 4),
    ("at least 20x faster than the tr pipeline (fastest -c)", f"{tr_large / fastest:.1f}x",
     tr_large / fastest >= 20),
    ("-j 8 over 5 GiB at most 100 MiB", f"{rss_big_j8 / 1024:.1f} MiB", rss_big_j8 <= 100 * 1024),
    ("-j 8: 5 GiB within 4 MB of 1 MB", f"{(rss_big_j8 - rss_small_j8) / 1024:.2f} MB more",
     rss_big_j8 - rss_small_j8 <= 4 * 1024),
]
for kind, least, what in (("ascii", 0.9, "ASCII text"), ("french", 0.7, "French text")):
    for name in ("lexmill -u -c", "lexmill -u, words to /dev/null"):
        speed = utf8_speed(kind, name)
        goals.append((f"{what}: `{name.replace('lexmill ', '')}` at least {least}x the byte mode's speed",
                      f"{speed:.2f}x", speed >= least))
for name in ("lexmill -u -c", "lexmill -u, words to /dev/null"):
    rate = utf8_sizes["russian"] / 1e6 / utf8_time("russian", name)
    goals.append((f"Russian text: `{name.replace('lexmill ', '')}` at least 250 MB/s", f"{rate:.0f} MB/s",
                  rate >= 250))
for kind in utf8_texts:
    slower = utf8_time(kind, "python3 re.findall + casefold + Counter") / utf8_time(kind, "lexmill -u --freq")
    goals.append((f"{kind}: python3 re.findall + casefold + Counter at least 20x slower than -u --freq",
                  f"{slower:.1f}x", slower >= 20))
    slower = utf8_time(kind, "ICU word break iterator") / utf8_time(kind, "lexmill -u -c")
    goals.append((f"{kind}: ICU's word break iterator at least 5x slower than -u -c", f"{slower:.1f}x",
                  slower >= 5))
goals += [
    ("-u: 5 GiB within 4 MB of 1 MB", f"{(rss_u['5g-u'] - rss_u['1mb-u']) / 1024:.2f} MB more",
     rss_u["5g-u"] - rss_u["1mb-u"] <= 4 * 1024),
    ("-u: the Russian text within 4 MB of 1 MB of it",
     f"{(rss_u['russian-u'] - rss_u['1mb-russian-u']) / 1024:.2f} MB more",
     rss_u["russian-u"] - rss_u["1mb-russian-u"] <= 4 * 1024),
]
next_word = engine.get("BM_NextWordFromFile")
if next_word and "words/s" in next_word:
    goals.append(("NextWord (the window's path, from a file) at least 40 M words/s",
                  f"{next_word['words/s'] / 1e6:.1f} M", next_word["words/s"] >= 40e6))
m = re.search(r"Speed-up of 4 workers over 1: ([0-9.]+)x", dask)
if m:
    goals.append(("lexmill.dask: 4 workers at least 3x 1", f"{float(m.group(1)):.2f}x",
                  float(m.group(1)) >= 3))
m = re.search(r"window / engine\s+([0-9.]+)x", window)
if m:
    goals.append(("window at most 3x the engine", f"{float(m.group(1)):.2f}x", float(m.group(1)) <= 3))
m = re.search(r"word store\s+([0-9.]+) bytes a word", window)
if m:
    goals.append(("word store at most 24 bytes a word", f"{float(m.group(1)):.1f} bytes", float(m.group(1)) <= 24))
print("## Against the goals\n")
print("| goal | measured | met |")
print("|---|---:|:---:|")
for goal, measured, met in goals:
    label = goal.replace("|", "\\|")
    print(f"| {label} | {measured} | {'yes' if met else 'no'} |")
