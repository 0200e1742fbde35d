"""Turns bench/python.sh's hyperfine results into a Markdown section."""
import json
import os
import sys

results, text, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
median = {r["command"]: r["median"] for r in json.load(open(results))["results"]}
size = os.path.getsize(text)

print("## The Python module (`bench/python.sh`, hyperfine)\n")
print(f"Whole processes on `{text}` ({size / 1e6:.1f} MB), each way a run of "
      "`python3 bench/python_ways.py WAY TEXT` (Debian's interpreter, its start included); "
      f"median of {runs} runs, side by side in one run.\n")
print("| way | median | MB/s |")
print("|---|---:|---:|")
for name, seconds in median.items():
    print(f"| {name} | {seconds * 1000:.0f} ms | {size / 1e6 / seconds:.0f} |")
print()


def ratio(a, b):
    return median[a] / median[b]


print("| plain Python way / the module's | ratio |")
print("|---|---:|")
for plain, module in [("re.findall count", "count"), ("re.findall Counter", "frequencies"),
                      ("re.findall Counter", "file_frequencies")]:
    print(f"| {plain} / {module} | {ratio(plain, module):.1f}x |")
print()

goals = [
    ("`p.file_words` within 4x of `lexmill -j 1 F > /dev/null`",
     ratio("file_words", "lexmill -j 1 TEXT > /dev/null"), "<=", 4),
    ("`p.file_count` within 1.2x of `lexmill -j 1 -c F`",
     ratio("file_count", "lexmill -j 1 -c TEXT"), "<=", 1.2),
    ("`p.file_frequencies` at least 10x faster than re.findall and a Counter",
     ratio("re.findall Counter", "file_frequencies"), ">=", 10),
    ("a list of words about the cost of `bytes.split` (at most 1.5x)",
     ratio("file_words", "bytes.split"), "<=", 1.5),
]
print("| goal | ratio | met |")
print("|---|---:|:---:|")
for goal, value, sense, bound in goals:
    met = value <= bound if sense == "<=" else value >= bound
    print(f"| {goal} | {value:.2f}x | {'yes' if met else 'no'} |")
