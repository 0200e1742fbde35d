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


def mb_s(seconds):
    return size / 1e6 / seconds


peers = {r["command"]: r for r in json.load(open(f"{out}/peers.json"))["results"]}
median = {name: r["median"] for name, r in peers.items()}
commands = dict(line.rstrip("\n").split("\t", 1) for line in open(f"{out}/commands.tsv"))
count = median["lexmill -c"]

engine = {}
for b in json.load(open(f"{out}/engine.json"))["benchmarks"]:
    if b.get("aggregate_name") == "median":
        engine[b["run_name"]] = b

window = open(f"{out}/window.txt").read() if os.path.exists(f"{out}/window.txt") else ""
rss_small = int(open(f"{out}/rss-1mb").read().split()[0])
rss_big, big_seconds = open(f"{out}/rss-5g").read().split()[:2]
rss_big = int(rss_big)
sparse_words = open(f"{out}/sparse-words.txt").read().split()

model = sh("lscpu | sed -n 's/^Model name: *//p'")
memory = sh("free -g | awk '/^Mem:/ {print $2}'")
print("# Benchmarks\n")
print(f"Made by `bench/run.sh {runs}` on {sh('date -u +%Y-%m-%d')}: {model}, {os.cpu_count()} cores, "
      f"{memory} GiB, Linux {platform.release()}, {sh('g++ --version | head -n 1')}, release build.\n")
print(f"Text: `{text}`, the dictionary text of Debian's dict-gcide package twice over, "
      f"{size / 1e6:.1f} MB, in the page cache. Every figure is the median of {runs} runs; the peers ran "
      "side by side with lexmill in the same run, and ratios are taken within it.\n")

print("## Whole commands (hyperfine)\n")
print("| | command (TEXT: the text) | median | MB/s | time / `lexmill -c` |")
print("|---|---|---:|---:|---:|")
for name, seconds in median.items():
    command = commands[name].replace("|", "\\|")
    label = name.replace("|", "\\|")
    print(f"| {label} | `{command}` | {seconds * 1000:.0f} ms | {mb_s(seconds):.0f} | {seconds / count:.2f}x |")
print()

print("## The engine alone (Google Benchmark, `bench/engine_bench`)\n")
print("| benchmark | median | MB/s | words/s |")
print("|---|---:|---:|---:|")
for name, b in engine.items():
    unit = {"ms": 1e-3, "us": 1e-6, "ns": 1e-9, "s": 1}[b["time_unit"]]
    words = f"{b['words/s'] / 1e6:.1f} M" if "words/s" in b else "-"
    rate = f"{b['bytes_per_second'] / 1e6:.0f}" if "bytes_per_second" in b else "-"
    print(f"| {name} | {b['real_time'] * unit * 1000:.0f} ms | {rate} | {words} |")
print()

if window:
    print("## The window (`bench/window_bench`, offscreen)\n")
    print("```\n" + window.strip() + "\n```\n")

print("## Memory (`/usr/bin/time -f %M`)\n")
print("| input | peak resident size |")
print("|---|---:|")
print(f"| 1 MB of the text | {rss_small / 1024:.1f} MiB |")
print(f"| sparse 5 GiB file, words at its start, across 2^32 and at its end | {rss_big / 1024:.1f} MiB "
      f"(read in {float(big_seconds):.1f} s; words: {' '.join(sparse_words)}) |")
print()

if os.path.exists(f"{out}/python.md"):
    print(open(f"{out}/python.md").read())

pipe = median["lexmill, words to a pipe"]
goals = [
    ("lexmill -c at 1 GB/s or more", f"{mb_s(count):.0f} MB/s", mb_s(count) >= 1000),
    ("10x the tr pipeline", f"{median['tr | tr | wc -l'] / count:.1f}x", median["tr | tr | wc -l"] / count >= 10),
    ("50x grep -o", f"{median['grep -oE | wc -l'] / count:.1f}x", median["grep -oE | wc -l"] / count >= 50),
    ("writing the words at most 1.5x counting", f"{pipe / count:.2f}x", pipe / count <= 1.5),
    ("5 GiB within 4 MB of 1 MB", f"{(rss_big - rss_small) / 1024:.2f} MB more",
     rss_big - rss_small <= 4 * 1024),
]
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
    print(f"| {goal} | {measured} | {'yes' if met else 'no'} |")
