"""One way of taking the words of a file from Python, timed whole by
bench/python.sh:  python3 bench/python_ways.py WAY FILE

The lexmill ways use Parser(), the command's defaults; the plain Python ways
come as close to them as a regular expression can (the words of
[0-9a-z]+ after lower(), less the same common words).
"""
import sys

import lexmill

STOP = frozenset(word.lower().encode() for word in lexmill.COMMON_WORDS)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def plain_words(data):
    import re  # only here, so that the lexmill ways do not pay for it
    return [w for w in re.findall(rb"[0-9a-z]+", data.lower()) if w not in STOP]


def plain_counter(words):
    import collections
    return collections.Counter(words)


WAYS = {
    "file_words": lambda p, path: p.file_words(path),
    "file_count": lambda p, path: p.file_count(path),
    "file_frequencies": lambda p, path: p.file_frequencies(path),
    "iter_file_words": lambda p, path: sum(1 for _ in p.iter_file_words(path)),
    "count": lambda p, path: p.count(read(path)),
    "frequencies": lambda p, path: p.frequencies(read(path)),
    "re.findall count": lambda p, path: len(plain_words(read(path))),
    "re.findall Counter": lambda p, path: plain_counter(plain_words(read(path))),
    "bytes.split": lambda p, path: read(path).split(),
}

if __name__ == "__main__":
    WAYS[sys.argv[1]](lexmill.Parser(), sys.argv[2])
