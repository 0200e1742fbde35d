"""Memory and files: iter_file_words holds a batch of words, not the
file's, and every call closes the files it opened."""

import os
import subprocess
import sys
import textwrap
import tracemalloc

import pytest

import lexmill


@pytest.fixture(scope="module")
def many_words(tmp_path_factory):
    """A file of a million words, most of them different."""
    path = tmp_path_factory.mktemp("memory") / "words.txt"
    path.write_bytes(b" ".join(b"w%d" % (i % 300000) for i in range(1000000)))
    return path


def peak_python_memory(function):
    tracemalloc.start()
    try:
        function()
        return tracemalloc.get_traced_memory()[1]
    finally:
        tracemalloc.stop()


def test_iterating_a_files_words_holds_a_batch_of_them(many_words):
    parser = lexmill.Parser()
    counted = []
    iterated = peak_python_memory(lambda: counted.append(sum(1 for _ in parser.iter_file_words(many_words))))
    listed = peak_python_memory(lambda: parser.file_words(many_words))
    assert counted == [1000000]
    # The list's words take tens of megabytes; a batch of them, a few.
    assert listed > 40 << 20
    assert iterated < 8 << 20


# The peak resident size of this process alone: VmHWM starts afresh at
# exec, where ru_maxrss keeps the peak of the process that forked it.
RSS_CHECK = textwrap.dedent("""
    import sys, lexmill
    parser = lexmill.Parser()
    count = sum(1 for _ in parser.iter_file_words(sys.argv[1]))
    with open("/proc/self/status") as status:
        peak = next(line.split()[1] for line in status if line.startswith("VmHWM:"))
    print(count, peak)
""")


def test_the_whole_process_stays_small_however_long_the_file(tmp_path):
    def peak(path):
        printed = subprocess.run([sys.executable, "-c", RSS_CHECK, str(path)], check=True,
                                 stdout=subprocess.PIPE, text=True, timeout=120).stdout.split()
        return int(printed[0]), int(printed[1]) << 10

    short, long = tmp_path / "short.txt", tmp_path / "long.txt"
    short.write_bytes(b"alpha beta %d " * 10)
    with open(long, "wb") as out:
        for block in range(30):
            out.write(b" ".join(b"w%d" % (block * 100000 + i) for i in range(100000)))
            out.write(b" ")
    words, long_peak = peak(long)
    _, short_peak = peak(short)
    assert words == 3000000
    # As a list, these words would take more than 200 MB.
    assert long_peak - short_peak < 24 << 20


def open_files():
    return len(os.listdir("/proc/self/fd"))


def test_every_call_closes_its_file(tmp_path, many_words):
    parser = lexmill.Parser()
    before = open_files()
    parser.file_words(many_words)
    parser.file_count(many_words, 100, 200)
    parser.file_frequencies(many_words)
    parser.file_spans(many_words)
    list(parser.iter_file_words(many_words))
    for failing in (tmp_path / "missing", tmp_path, "/proc/self/mem"):
        with pytest.raises(OSError):
            parser.file_words(failing)
    assert open_files() == before


def test_an_iterator_closes_its_file_at_the_end_when_closed_or_dropped(many_words):
    parser = lexmill.Parser()
    before = open_files()
    finished = parser.iter_file_words(many_words)
    dropped = parser.iter_file_words(many_words)
    closed = parser.iter_file_words(many_words)
    assert next(dropped) == next(closed) == "w0"
    assert open_files() == before + 3
    list(finished)
    assert open_files() == before + 2
    del dropped
    assert open_files() == before + 1
    closed.close()
    assert open_files() == before
    # Closed, as a generator that returned: no word more, and closing again
    # is nothing.
    with pytest.raises(StopIteration):
        next(closed)
    closed.close()
    assert list(finished) == []


def test_a_with_block_closes_the_iterator_whatever_ends_it(many_words):
    parser = lexmill.Parser()
    before = open_files()
    with parser.iter_file_words(many_words) as words:
        assert next(words) == "w0"
        assert open_files() == before + 1
    assert open_files() == before
    assert list(words) == []
    with pytest.raises(LookupError):
        with parser.iter_file_words(many_words) as words:
            raise LookupError
    assert open_files() == before


def test_a_str_text_leaves_no_copy_behind():
    # sys.getsizeof counts the UTF-8 form a str keeps once asked for it.
    parser = lexmill.Parser(normal=b"a-z\x80-\xff", common_words=None)
    text = "café naïve déjà " * 1000
    size = sys.getsizeof(text)
    for call in (parser.words, parser.count, parser.frequencies, parser.spans):
        call(text)
        assert sys.getsizeof(text) == size, call.__name__
    assert parser.words(text)[:3] == ["café", "naïve", "déjà"]


# The resident memory of a Parser with a list of common words given as
# bytes (the list's own memory counted before the Parser is made): what it
# holds once it has compiled the list, and what eight threads that use it
# at once add to that.
LIST_MEMORY = textwrap.dedent("""
    import sys, threading, lexmill

    def resident():
        with open("/proc/self/status") as status:
            return next(int(line.split()[1]) for line in status
                        if line.startswith("VmRSS:")) * 1024

    count = int(sys.argv[1])
    words = [b"w%07d" % i for i in range(count)] or None
    text = b"some words w0000001 and 3.14 " * 20000
    before = resident()
    parser = lexmill.Parser(common_words=words)
    parser.count(b"compiled")
    alone = resident()
    barrier = threading.Barrier(8)
    def scan():
        barrier.wait()
        parser.count(text)
    threads = [threading.Thread(target=scan) for _ in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    print(alone - before, resident() - alone, parser.count(text))
""")


def test_a_long_list_of_common_words_is_held_once_for_all_threads():
    def memory(count):
        printed = subprocess.run([sys.executable, "-c", LIST_MEMORY, str(count)], check=True,
                                 stdout=subprocess.PIPE, text=True, timeout=120).stdout.split()
        return [int(field) for field in printed]

    count = 1_000_000
    listed_bytes = 8 * count
    alone_without, threads_without, words = memory(0)
    alone_with, threads_with, fewer_words = memory(count)
    assert fewer_words == words - 20000  # w0000001 is listed
    assert alone_with - alone_without <= 2 * listed_bytes + 16 * count
    # Eight threads add their own buffers, some megabytes that the heap's
    # arenas for threads make vary: one more copy of the list's compiled
    # set would add more than twice the list's bytes.
    assert threads_with - threads_without < 2 * listed_bytes
