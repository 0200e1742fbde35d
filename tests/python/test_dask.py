"""lexmill.dask on a local cluster: its counts against Parser.file_frequencies
over whole files (and the lexmill command's --freq where it has one), its
command, and the faults it survives or reports."""

import collections
import concurrent.futures
import contextlib
import json
import logging
import multiprocessing
import os
import pathlib
import random
import select
import signal
import socket
import subprocess
import sys
import tempfile
import time
import warnings

import dask
import dask.bag
import distributed
import pytest
from dask.delayed import Delayed

import lexmill
import lexmill.dask
from faulty_parsers import KillingParser, MarkingParser
from test_errors import open_error

pytestmark = pytest.mark.timeout(60)

HERE = os.path.dirname(os.path.abspath(__file__))

# Workers are spawned and find faulty_parsers on the PYTHONPATH they
# inherit, which names directories wherever they run.
os.environ["PYTHONPATH"] = os.pathsep.join(
    os.path.abspath(path) for path in [HERE, *os.environ.get("PYTHONPATH", "").split(os.pathsep)]
    if path)

#: Every wait of these tests on the cluster ends after this long.
WAIT_SECONDS = 30

#: Words of the corpus: plain words, numbers with significant and
#: insignificant bytes, upper case, bytes above ASCII (UTF-8 letters of
#: several scripts, composed and decomposed, and ill-formed bytes), one
#: long word.
VOCABULARY = [b"alpha", b"Beta", b"GAMMA", b"the", b"and", b"of", b"3.14", b"1,000",
              b"a.b/c", b"x", b"zz", b"caf\xc3\xa9", b"\xff\xfe", b"end.", b"w" * 40,
              b"Mixed42Case", b"0", b"9.", b"mid-dash", "Straße".encode(), "STRASSE".encode(),
              "ΣΟΦΟΣ σοφός".encode(), "cafe\u0301".encode(), "Été".encode(), "日本語".encode(),
              "l\u2019été".encode(), b"\xe2\x82", "Привет".encode()]
SEPARATORS = [b" ", b"\n", b"\r\n", b", ", b". ", b"\t", b"--", b"  \n\n"]


def make_corpus(directory, rng, count=20):
    """count files of random words in directory: some empty, some of a few
    bytes, most of some kilobytes; their paths as str."""
    paths = []
    for index in range(count):
        size = rng.choice([0, 3, 100, 5_000, 20_000, 40_000])
        parts, length = [], 0
        while length < size:
            part = rng.choice(VOCABULARY) + rng.choice(SEPARATORS)
            parts.append(part)
            length += len(part)
        path = directory / f"part{index:02d}.txt"
        path.write_bytes(b"".join(parts)[:size])
        paths.append(str(path))
    return paths


@pytest.fixture(scope="module")
def corpus(tmp_path_factory):
    return make_corpus(tmp_path_factory.mktemp("corpus"), random.Random(14))


def worker_pids(client):
    """The pids of the cluster's worker processes, by worker address."""
    return client.run(os.getpid)


@pytest.fixture(scope="module")
def cluster():
    """Two single-threaded worker processes on 127.0.0.1; a task that
    kills its worker twice is given up (KilledWorker)."""
    with dask.config.set({"distributed.scheduler.allowed-failures": 1}):
        with distributed.LocalCluster(
                n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                dashboard_address="127.0.0.1:0", worker_dashboard_address="127.0.0.1:0",
                silence_logs=logging.ERROR) as local:
            yield local
            workers = [nanny.process.pid for nanny in local.workers.values()]
    # Closed, the cluster leaves none of its worker processes behind.
    deadline = time.monotonic() + WAIT_SECONDS
    while left := [pid for pid in workers if process_alive(pid)] + multiprocessing.active_children():
        if time.monotonic() > deadline:
            pytest.fail(f"processes {left} outlived the cluster")
        time.sleep(0.1)


@pytest.fixture(scope="module")
def client(cluster):
    with distributed.Client(cluster) as connected:
        yield connected


def wait_for_workers(client, count, gone_pids=()):
    """Waits until the cluster has count workers again, none of them a
    process of gone_pids; the worker pids."""
    deadline = time.monotonic() + WAIT_SECONDS
    while True:
        try:
            pids = worker_pids(client)
        except (OSError, distributed.TimeoutError):
            pids = {}
        if len(pids) == count and not set(pids.values()) & set(gone_pids):
            return pids
        if time.monotonic() > deadline:
            pytest.fail(f"the cluster has workers {pids}, not {count} new ones, "
                        f"after {WAIT_SECONDS} s")
        time.sleep(0.1)


@pytest.fixture
def full_cluster(client):
    """The module's client, its cluster of two workers whole again after
    the test (a fault test kills workers)."""
    yield client
    wait_for_workers(client, 2)


def process_alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    return True


@pytest.fixture
def small_chunks(monkeypatch):
    """Tasks of any size, so that the small corpus is cut into ranges."""
    monkeypatch.setattr(lexmill.dask, "MIN_CHUNK_BYTES", 1)


CONFIGURATIONS = {
    "default": {},
    "no-common-words": {"common_words": ()},
    "letters": {"normal": "a-z", "significant": "", "insignificant": "", "min_length": 2},
    "dashes": {"normal": "a-z0-9-", "significant": ".", "insignificant": ",/",
               "max_length": 3, "common_words": ["alpha", "ZZ"]},
    "high-bytes": {"normal": "\x80-\xffA-Za-z", "significant": "", "min_length": 1},
    "utf-8": {"encoding": "utf-8"},
    "utf-8-stripped": {"encoding": "utf-8", "strip_diacritics": True, "max_length": 4,
                       "common_words": ["ÉTÉ", "the"]},
    "utf-8-lists": {"encoding": "utf-8", "normal": "\\p{Ll}\\p{Lu}0-9é", "significant": "’",
                    "insignificant": "-"},
}


def whole_file_frequencies(parser, paths, as_bytes=False):
    """What the cluster must find: Parser.file_frequencies over each whole file."""
    total = collections.Counter()
    for path in paths:
        total.update(parser.file_frequencies(path, as_bytes=as_bytes))
    return total


def count_lines(counts):
    """The command's output for a Counter of bytes words."""
    ordered = sorted(counts.items(), key=lambda item: (-item[1], item[0]))
    return b"".join(b"%d\t%s\n" % (count, word) for word, count in ordered)


def run_command(*args, **popen):
    """python3 -m lexmill.dask with args: its CompletedProcess."""
    return subprocess.run([sys.executable, "-m", "lexmill.dask", *args], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                          timeout=WAIT_SECONDS, check=False, **popen)


def options_of(settings, directory):
    """The command's options for Parser settings, common words in a file."""
    options = []
    utf8 = settings.get("encoding") == "utf-8"
    if utf8:
        options.append(b"-u")
    if settings.get("strip_diacritics"):
        options.append(b"--strip-diacritics")
    for setting, option in (("normal", b"--normal="), ("significant", b"--significant="),
                            ("insignificant", b"--insignificant=")):
        if setting in settings:
            value = settings[setting]
            if isinstance(value, str):
                value = value.encode("utf-8" if utf8 else "latin-1")
            options.append(option + value)
    for setting, option in (("min_length", "--min=%d"), ("max_length", "--max=%d")):
        if setting in settings:
            options.append((option % settings[setting]).encode())
    if "common_words" in settings:
        if settings["common_words"]:
            listed = directory / "common.txt"
            listed.write_bytes(b"\n".join(word.encode() for word in settings["common_words"]))
            options.append(b"--common-words=" + bytes(listed))
        else:
            options.append(b"--no-common-words")
    return options


MIB = 1 << 20


@pytest.mark.parametrize("total, chunk_bytes, threads, expected", [
    (0, MIB, 1, 1), (MIB // 2, MIB, 4, 1), (3 * MIB, MIB, 1, 3),
    (10 * MIB, MIB, 1, 4),  # at most four a thread
    (10 * MIB, MIB, 2, 8), (149 * MIB, 100 * MIB, 1, 1), (151 * MIB, 100 * MIB, 1, 2),
    (999_000_000, 64 * MIB, 1, 4), (999_000_000, 64 * MIB, 2, 8),
    (999_000_000, 64 * MIB, 4, 16), (999_000_000, 64 * MIB, 3, 12),
    (999_000_000, 64 * MIB, 8, 16),
    (999_000_000, 64 * MIB, 32, 15),  # fewer tasks than threads: as many as chunk_bytes asks
    (6 * 10**9, MIB, 8, 32), (10**15, MIB, 16, 64),  # bounded however small the chunks
])
def test_task_count_is_a_multiple_of_the_threads_near_total_over_chunk_bytes(
        total, chunk_bytes, threads, expected):
    assert lexmill.dask._task_count(total, chunk_bytes, threads) == expected


@pytest.mark.parametrize("sizes, task_count", [
    ([], 1), ([0], 1), ([0, 0, 5, 0], 1), ([0, 0, 5, 0], 5), ([3, 3, 3, 3], 3), ([3, 3, 3, 3], 5),
    ([4, 6, 1], 11), ([100, 2, 2, 100], 7), ([1, 0, 1, 0, 1], 3), ([10**9, 5 << 20, 0, 5 << 20], 16),
    ([None], 1), ([5, None, 5], 2), ([None, 7, None], 3),
])
def test_tasks_cut_the_files_in_equal_parts_in_order(sizes, task_count):
    files = [(f"f{index}", size) for index, size in enumerate(sizes)]
    tasks = lexmill.dask._tasks(files, task_count)
    total = sum(size or 0 for size in sizes)
    assert len(tasks) == task_count
    assert [sum(stop - start for path, start, stop in task if sizes[int(path[1:])] is not None)
            for task in tasks] == [total * (index + 1) // task_count - total * index // task_count
                                   for index in range(task_count)]
    assert all(tasks) or not files or None in sizes
    # In file order, each file's ranges partition it; an empty file is one
    # (0, 0), and a file of no known size one range to its end.
    ranges = [r for task in tasks for r in task]
    order = [int(path[1:]) for path, _, _ in ranges]
    assert order == sorted(order)
    for path, size in files:
        own = [(start, stop) for name, start, stop in ranges if name == path]
        if size is None:
            assert own == [(0, 2**63 - 1)]
            continue
        assert own[0][0] == 0 and own[-1][1] == size, (path, own)
        assert all(stop == start for (_, stop), (start, _) in zip(own, own[1:]))
        assert all(start < stop for start, stop in own) or own == [(0, 0)]


@pytest.mark.parametrize("name", CONFIGURATIONS)
@pytest.mark.parametrize("chunk_bytes", [997, 16_384, 64 << 20])
def test_counts_equal_whole_files(client, corpus, small_chunks, name, chunk_bytes):
    parser = lexmill.Parser(**CONFIGURATIONS[name])
    counts = lexmill.dask.frequencies(corpus, parser, client=client, chunk_bytes=chunk_bytes)
    assert type(counts) is collections.Counter
    assert counts == whole_file_frequencies(parser, corpus)


def test_bytes_words_and_the_current_client(client, corpus, small_chunks):
    parser = lexmill.Parser(normal=b"\x80-\xffa-z")
    with client.as_current():
        counts = lexmill.dask.frequencies(corpus, parser, chunk_bytes=4096, as_bytes=True)
    assert counts == whole_file_frequencies(parser, corpus, as_bytes=True)
    assert all(isinstance(word, bytes) for word in counts)


@pytest.mark.parametrize("strip_diacritics", [None, True])
def test_the_encoding_given_without_a_parser_is_a_parsers(client, corpus, small_chunks,
                                                          strip_diacritics):
    parser = lexmill.Parser(encoding="utf-8", strip_diacritics=bool(strip_diacritics))
    counts = lexmill.dask.frequencies(corpus, client=client, chunk_bytes=3000, encoding="utf-8",
                                      strip_diacritics=strip_diacritics)
    assert counts == whole_file_frequencies(parser, corpus)
    # Words of the UTF-8 mode are well formed: str decoded strictly.
    assert all(word.encode("utf-8") for word in counts)
    pairs = lexmill.dask.frequency_bag(corpus, parser, client=client, chunk_bytes=3000)
    assert dict(pairs.compute()) == counts
    assert counts == lexmill.dask.frequencies(corpus, parser, client=client, encoding="UTF-8")


@pytest.mark.parametrize("name", [name for name in CONFIGURATIONS if name.startswith("utf-8")])
def test_utf8_counts_are_lexmill_u_freqs(client, corpus, small_chunks, tmp_path, command, name):
    settings = CONFIGURATIONS[name]
    counts = lexmill.dask.frequencies(corpus, lexmill.Parser(**settings), client=client,
                                      chunk_bytes=2500, as_bytes=True)
    assert count_lines(counts) == command.run("--freq", "--no-progress",
                                              *options_of(settings, tmp_path), *corpus)
    assert any(word.decode() != word.decode("ascii", "replace") for word in counts)


@pytest.mark.parametrize("chunk_bytes", [101, 997, 64 << 20])
def test_ill_formed_utf8_is_counted_over_any_ranges(client, corpus, small_chunks, command,
                                                    tmp_path, chunk_bytes):
    # Ranges cut everywhere, inside sequences too; each file's sum and
    # first offset are the command's, whatever the ranges.
    cut = tmp_path / "cut.txt"
    cut.write_bytes((b"ab\xe2\x82 \xff" + "日本".encode() + b"\xc3" * 3) * 200)
    paths = [*corpus, str(cut), corpus[3]]
    job = lexmill.dask._Job(client, paths, lexmill.Parser(encoding="utf-8"), chunk_bytes, True,
                            ill_formed=True)
    job.run()
    said = subprocess.run([command.path, "-u", "-c", *paths], capture_output=True,
                          timeout=WAIT_SECONDS).stderr.decode().splitlines()
    expected = []
    for path, (count, first) in zip(paths, job.ill_formed_found):
        if count:
            what = ", at byte " if count == 1 else "s, the first at byte "
            expected.append(f"lexmill: {path}: {count} ill-formed UTF-8 sequence{what}{first}")
    assert said == expected and len(expected) > 2
    assert job.ill_formed_found[len(corpus)] == (5 * 200, 2)


def test_default_parser_and_one_file_many_times(client, corpus, small_chunks):
    paths = [corpus[-1]] * 3 + [corpus[0]]
    counts = lexmill.dask.frequencies(paths, client=client, chunk_bytes=1000)
    assert counts == whole_file_frequencies(lexmill.Parser(), paths)


def test_fewer_parts_than_threads(client, corpus, small_chunks, monkeypatch):
    # Every task's counts in one part, summed on one worker.
    monkeypatch.setattr(lexmill.dask, "MAX_PARTS", 1)
    counts = lexmill.dask.frequencies(corpus, client=client, chunk_bytes=2000)
    assert counts == whole_file_frequencies(lexmill.Parser(), corpus)


def test_no_files_give_no_words(client):
    assert lexmill.dask.frequencies([], client=client) == collections.Counter()


def test_relative_paths_are_the_clients(client, tmp_path, monkeypatch):
    # The workers run elsewhere: a relative path must name the file the
    # client sees, not one in a worker's directory.
    (tmp_path / "rel.txt").write_bytes(b"only the client sees these words")
    monkeypatch.chdir(tmp_path)
    assert os.getcwd() not in client.run(os.getcwd).values()
    counts = lexmill.dask.frequencies(["rel.txt", pathlib.Path("rel.txt")], client=client)
    assert counts == whole_file_frequencies(lexmill.Parser(), [tmp_path / "rel.txt"] * 2)


def test_compute_false_gives_a_delayed_of_the_counter(client, corpus, small_chunks):
    parser = lexmill.Parser(min_length=2)
    delayed = lexmill.dask.frequencies(corpus, parser, client=client, chunk_bytes=5000,
                                       compute=False)
    assert isinstance(delayed, Delayed)
    expected = whole_file_frequencies(parser, corpus)
    assert delayed.compute() == expected
    assert client.compute(delayed).result(timeout=WAIT_SECONDS) == expected
    (persisted,) = dask.persist(delayed)
    assert persisted.compute() == expected


def test_a_frequency_bag_holds_each_word_once_partitioned_by_its_hash(client, corpus,
                                                                     small_chunks):
    parser = lexmill.Parser()
    expected = whole_file_frequencies(parser, corpus)
    bag = lexmill.dask.frequency_bag(corpus, parser, client=client, chunk_bytes=3000)
    assert isinstance(bag, dask.bag.Bag)
    threads = sum(client.nthreads().values())
    assert bag.npartitions == min(threads, lexmill.dask.MAX_PARTS)
    partitions = client.gather(client.compute(bag.to_delayed()))
    assert sum(len(partition) for partition in partitions) == len(expected)
    assert dict(pair for partition in partitions for pair in partition) == expected
    # A word's partition is its own, whatever the files: another bag over
    # some of them puts each of its words where this one does.
    partition_of = {word: k for k, partition in enumerate(partitions) for word, _ in partition}
    other = lexmill.dask.frequency_bag(corpus[:3], parser, client=client)
    for k, partition in enumerate(client.gather(client.compute(other.to_delayed()))):
        assert all(partition_of[word] == k for word, _ in partition)


def test_a_frequency_bag_chains_as_a_bag(client, corpus):
    expected = whole_file_frequencies(lexmill.Parser(), corpus)
    bag = lexmill.dask.frequency_bag(corpus, client=client)
    top = bag.topk(5, key=1).compute()
    assert [count for _, count in top] == [count for _, count in expected.most_common(5)]
    assert all(expected[word] == count for word, count in top)
    assert bag.filter(lambda pair: pair[1] > 3).count().compute() == sum(
        1 for count in expected.values() if count > 3)
    pytest.importorskip("pandas")
    frame = bag.to_dataframe(columns=["word", "count"]).compute()
    assert dict(zip(frame["word"], frame["count"])) == expected


def test_the_parser_goes_to_each_worker_once(client, corpus, small_chunks):
    # A parser of 200,000 common words would weigh on every task.
    parser = lexmill.Parser(common_words=[b"w%d" % i for i in range(200_000)] + [b"alpha"])
    job = lexmill.dask._Job(client, corpus, parser, 4096, False)
    counting = [job.graph[key] for key in job.counting]
    assert len(counting) > 2
    assert all(isinstance(task[1], distributed.Future) for task in counting)
    assert len({task[1].key for task in counting}) == 1
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        counts = lexmill.dask.frequencies(corpus, parser, client=client, chunk_bytes=4096)
    assert counts == whole_file_frequencies(parser, corpus)
    assert b"alpha" not in counts and "alpha" not in counts


#: Words of every kind of byte, and the longest.
PACKED_WORDS = [b"a", b"the", b"caf\xc3\xa9", b"\xff\xfe", b"\x00", b"w" * 255, b"x" * 16,
                b"y" * 17]


def packed(counts, parts=1):
    """counts (bytes words) packed as the workers pack them."""
    path_text = b"".join((word + b"\n") * count for word, count in counts.items())
    parser = lexmill.Parser(normal=b"\x00-\x09\x0b-\xff", significant=b"", insignificant=b"",
                            max_length=255, common_words=None)
    with tempfile.NamedTemporaryFile() as text:
        text.write(path_text)
        text.flush()
        return parser._packed_frequencies([(text.name, 0, 2**63 - 1)], parts)


@pytest.mark.parametrize("parts", [1, 2, 3, 7])
def test_packed_parts_hold_each_word_once(parts):
    counter = collections.Counter({word: index + 1 for index, word in enumerate(PACKED_WORDS)})
    counter.update(b"word%d" % n for n in range(500))
    tables = packed(counter, parts)
    assert len(tables) == parts and all(type(table) is bytes for table in tables)
    alone = [dict(lexmill._lexmill.packed_pairs(table, True)) for table in tables]
    assert sum(len(part) for part in alone) == len(counter)
    assert lexmill.dask._counter(tables, True, False) == counter
    if parts > 1:
        assert all(alone), "some part got none of 508 words"
    assert lexmill.dask._counter(tables, False, False) == collections.Counter(
        {word.decode("utf-8", "surrogateescape"): count for word, count in counter.items()})
    # The UTF-8 mode's words, well formed, decoded strictly; a word that is
    # not UTF-8 cannot come from that mode, and is an error, not a surrogate.
    well_formed = packed(collections.Counter({"é".encode(): 2, "σοφοσ".encode(): 1,
                                              "日本".encode(): 3}), parts)
    assert lexmill.dask._counter(well_formed, False, True) == {"é": 2, "σοφοσ": 1, "日本": 3}
    with pytest.raises(UnicodeDecodeError):
        lexmill.dask._counter(tables, False, True)


def test_packed_sums_add_as_counters_do():
    first = collections.Counter({b"a": 1, b"b": 2, b"\xc3\xa9": 4})
    second = collections.Counter({b"a": 10, b"c": 20, b"\xc3\xa9": 40})
    tables = [packed(counter)[0] for counter in (first, second, first)]
    assert dict(lexmill._lexmill.packed_pairs(lexmill.dask._sum(tables), True)) == \
        first + second + first
    assert lexmill.dask._sum([]) == packed(collections.Counter())[0]
    # Adding to a Counter adds to the counts already there.
    total = collections.Counter({b"a": 5, b"z": 1})
    lexmill._lexmill.add_packed_to(total, tables[0], True)
    assert total == collections.Counter({b"a": 6, b"z": 1, b"b": 2, b"\xc3\xa9": 4})


def test_a_word_goes_to_the_same_part_in_every_process(tmp_path):
    text = tmp_path / "words.txt"
    text.write_bytes(b" ".join(b"w%d" % n for n in range(300)))
    program = ("import sys, lexmill\n"
               "print(lexmill.Parser()._packed_frequencies([(sys.argv[1], 0, 2**63 - 1)], 5))\n")
    seen = set()
    for seed in ("1", "2", "3"):
        result = subprocess.run([sys.executable, "-c", program, str(text)], capture_output=True,
                                check=True, env={**os.environ, "PYTHONHASHSEED": seed},
                                timeout=WAIT_SECONDS)
        seen.add(result.stdout)
    assert len(seen) == 1


@pytest.mark.parametrize("call, error", [
    (lambda: lexmill._lexmill.sum_packed(["not bytes"]), TypeError),
    (lambda: lexmill._lexmill.sum_packed([b"LXF1\x01"]), ValueError),
    (lambda: lexmill._lexmill.packed_pairs(b"garbage", True), ValueError),
    (lambda: lexmill._lexmill.add_packed_to([], packed(collections.Counter())[0], True), TypeError),
    (lambda: lexmill.Parser()._packed_frequencies([], 0), ValueError),
])
def test_packing_refuses_what_it_cannot_take(call, error):
    with pytest.raises(error):
        call()


def test_the_commands_lines_are_lexmill_freqs(command, corpus, tmp_path):
    parser = lexmill.Parser()
    tables = parser._packed_frequencies([(path, 0, 2**63 - 1) for path in corpus], 3)
    out = tmp_path / "out.txt"
    with open(out, "wb") as written:
        lexmill._lexmill.write_frequency_lines(tables, written.fileno())
    assert out.read_bytes() == command.run("--freq", "--no-progress", *corpus)


@pytest.mark.parametrize("arguments, error, says", [
    ({"paths": "one/path.txt"}, TypeError, "not one path (str)"),
    ({"paths": b"one/path.txt"}, TypeError, "not one path (bytes)"),
    ({"paths": pathlib.Path("p")}, TypeError, "not one path (PosixPath)"),
    ({"chunk_bytes": "1"}, TypeError, "chunk_bytes must be an int, not str"),
    ({"chunk_bytes": 1.5}, TypeError, "chunk_bytes must be an int, not float"),
    ({"chunk_bytes": 1}, ValueError, "chunk_bytes must be at least 1048576 (1 MiB), not 1"),
    ({"parser": "x"}, TypeError, "parser must be a lexmill.Parser, not str"),
    ({"encoding": "latin-1"}, ValueError, "encoding must be one of 'bytes', 'utf-8'"),
    ({"strip_diacritics": True}, ValueError, "strip_diacritics: only the UTF-8 mode"),
    ({"parser": lexmill.Parser(), "encoding": "utf-8"}, ValueError,
     "encoding='utf-8' differs from the parser's 'bytes'"),
    ({"parser": lexmill.Parser(encoding="utf-8"), "strip_diacritics": True}, ValueError,
     "strip_diacritics=True differs from the parser's False"),
])
def test_bad_arguments_say_which(client, corpus, arguments, error, says):
    call = {"paths": corpus, **arguments}
    with pytest.raises(error) as raised:
        lexmill.dask.frequencies(call.pop("paths"), client=client, **call)
    assert says in str(raised.value)


def test_a_file_missing_here_fails_before_any_task(client, corpus, tmp_path):
    missing = tmp_path / "missing.txt"
    with pytest.raises(FileNotFoundError) as raised:
        lexmill.dask.frequencies([corpus[0], missing], client=client)
    assert (raised.value.filename, raised.value.strerror) == (str(missing), os.strerror(2))
    assert raised.value.__notes__ == [f"Cannot open file {missing}"]
    result = run_command("--scheduler", client.scheduler.address, corpus[0], str(missing))
    assert (result.returncode, result.stdout) == (1, b"")
    assert result.stderr == b"lexmill.dask: Cannot open file %s: No such file or directory\n" % (
        os.fsencode(missing))


@pytest.mark.parametrize("fault", ["a directory", "gone since the client saw it"])
def test_a_file_a_worker_cannot_read_fails_naming_the_worker(client, corpus, tmp_path,
                                                             monkeypatch, fault):
    # The client opens both; the workers cannot read the one, nor open
    # the other.
    if fault == "a directory":
        bad = tmp_path / "folder.txt"
        bad.mkdir()
        doing = "read"
    else:
        bad = tmp_path / "gone.txt"
        resolved = lexmill.dask._resolved
        monkeypatch.setattr(lexmill.dask, "_resolved",
                            lambda paths: [*resolved(paths[:-1]), (str(bad), 100)])
        doing = "open"
    expected = open_error(bad)
    paths = [*corpus[:3], str(bad)]
    with pytest.raises(OSError) as raised:
        lexmill.dask.frequencies(paths, client=client)
    error = raised.value
    assert type(error) is type(expected)
    assert (error.errno, error.strerror, error.filename) == (expected.errno, expected.strerror,
                                                             str(bad))
    assert error.worker in client.nthreads()
    assert error.__notes__ == [f"Cannot {doing} file {bad}", f"on worker {error.worker}"]
    if fault == "a directory":
        result = run_command("--scheduler", client.scheduler.address, *paths)
        assert (result.returncode, result.stdout) == (1, b"")
        said = result.stderr.decode()
        worker = said.split(": ", 2)[1]
        assert worker.startswith("worker tcp://127.0.0.1:") and worker[7:] in client.nthreads()
        assert said == f"lexmill.dask: {worker}: Cannot read file {bad}: {expected.strerror}\n"


def test_a_worker_killed_mid_job_changes_no_count(full_cluster, corpus, tmp_path, small_chunks):
    client = full_cluster
    before = worker_pids(client)
    parser = MarkingParser(str(tmp_path))
    with concurrent.futures.ThreadPoolExecutor(1) as pool:
        job = pool.submit(lexmill.dask.frequencies, corpus, parser, client=client,
                          chunk_bytes=4096)
        first = tmp_path / "first"
        deadline = time.monotonic() + WAIT_SECONDS
        while not first.exists():
            assert time.monotonic() < deadline, "no task started"
            assert not job.done(), job.exception()
            time.sleep(0.01)
        killed = int(first.read_text())
        assert killed in before.values()
        os.kill(killed, signal.SIGKILL)
        counts = job.result(timeout=WAIT_SECONDS)
    assert counts == whole_file_frequencies(lexmill.Parser(), corpus)
    pids = {int(marker.read_text()) for marker in tmp_path.iterdir()}
    assert pids - {killed}, "the killed task ran nowhere else"
    after = wait_for_workers(client, 2, gone_pids=[killed])
    assert not process_alive(killed)
    assert set(after.values()) - set(before.values())


def test_a_task_that_kills_every_worker_is_given_up(full_cluster, corpus):
    doomed = corpus[-1]
    parser = KillingParser(os.path.basename(doomed))
    with pytest.raises(lexmill.dask.RangeKilledWorker) as raised:
        lexmill.dask.frequencies([doomed], parser, client=full_cluster)
    size = os.path.getsize(doomed)
    assert raised.value.ranges == [(doomed, 0, size)]
    assert f"the task over {doomed} bytes [0, {size}) killed its worker" in str(raised.value)
    assert isinstance(raised.value.__cause__, distributed.scheduler.KilledWorker)


@pytest.mark.parametrize("name", CONFIGURATIONS)
def test_command_prints_counts_of_whole_files(client, corpus, tmp_path, name):
    settings = CONFIGURATIONS[name]
    result = run_command("--scheduler", client.scheduler.address, "--chunk-bytes=1048576",
                         *options_of(settings, tmp_path), *corpus)
    assert result.returncode == 0, result.stderr
    parser = lexmill.Parser(**settings)
    assert result.stdout == count_lines(whole_file_frequencies(parser, corpus, as_bytes=True))
    # Nothing but, in the UTF-8 mode, what the files held of ill-formed UTF-8.
    said = result.stderr.decode().splitlines()
    assert all("ill-formed UTF-8 sequence" in line for line in said), said
    assert bool(said) == (settings.get("encoding") == "utf-8")


@pytest.mark.parametrize("name", CONFIGURATIONS)
def test_command_agrees_with_lexmill_freq(client, corpus, tmp_path, command, name):
    options = options_of(CONFIGURATIONS[name], tmp_path)
    result = run_command("--scheduler", client.scheduler.address, *options, *corpus)
    assert result.returncode == 0, result.stderr
    assert result.stdout == command.run("--freq", "--no-progress", *options, *corpus)
    theirs = subprocess.run([command.path, "--freq", "--no-progress", *options, *corpus],
                            capture_output=True, timeout=WAIT_SECONDS).stderr
    assert result.stderr == theirs.replace(b"lexmill: ", b"lexmill.dask: ")


def test_progress_line_counts_every_range(client, corpus):
    result = run_command("--scheduler", client.scheduler.address, "--progress", *corpus[:5])
    assert result.returncode == 0, result.stderr
    sizes = [(path, os.path.getsize(path)) for path in corpus[:5]]
    threads = sum(client.nthreads().values())
    task_count = lexmill.dask._task_count(sum(size for _, size in sizes), 64 << 20, threads)
    ranges = sum(len(task) for task in lexmill.dask._tasks(sizes, task_count))
    last = result.stderr.rstrip(b"\n").rsplit(b"\r", 1)[-1]
    assert last == b"lexmill.dask: %d of %d ranges counted" % (ranges, ranges)
    assert result.stdout == count_lines(whole_file_frequencies(lexmill.Parser(), corpus[:5], True))


@pytest.mark.parametrize("arguments, says", [
    ([], "no FILE given: the workers read the files themselves"),
    (["--workers", "0"], "invalid value '0' for --workers: expected a number of 1 or more"),
    (["--workers", "2", "--scheduler", "tcp://127.0.0.1:1"],
     "options '--scheduler' and '--workers' are incompatible"),
    (["--chunk-bytes", "1048575"],
     "invalid value '1048575' for --chunk-bytes: expected a number of 1048576 or more"),
    (["--chunk-bytes", " 2000000"],
     "invalid value ' 2000000' for --chunk-bytes: expected a number of 1048576 or more"),
    (["--max", "0"], "invalid value '0' for --max: 0 is not within 1..255"),
    (["--min", "-1"], "invalid value '-1' for --min: -1 is not within 0..32767"),
    (["--min", "x"], "invalid value 'x' for --min: expected an integer from -32768 to 32767"),
    (["-c"], "invalid option -- 'c'"),
    (["--freq"], "unrecognized option '--freq'"),
    (["-"], "standard input cannot be read by the workers: name the files"),
])
def test_usage_errors_exit_2(arguments, says, corpus):
    files = [corpus[0]] if arguments and arguments != ["-"] else []
    result = run_command(*arguments, *files)
    assert (result.returncode, result.stdout) == (2, b""), result.stderr
    assert result.stderr == (f"lexmill.dask: {says}\nTry 'python3 -m lexmill.dask --help' for "
                             f"more information.\n").encode()


@pytest.mark.parametrize("arguments", [["--help"], ["-h", "no-such-file"], ["--version"]])
def test_help_and_version_exit_0_before_any_file(arguments):
    result = run_command(*arguments)
    assert (result.returncode, result.stderr) == (0, b""), result.stderr
    if "--version" in arguments:
        assert lexmill.__version__.encode() in result.stdout
    else:
        # The command's options of the words, -u among them, then its own.
        assert result.stdout.startswith(b"Usage: python3 -m lexmill.dask ")
        for option in (b"-u, --utf8", b"--strip-diacritics", b"--normal SET", b"--workers N",
                       b"-h, --help"):
            assert option in result.stdout


#: Argument rows of the parser's options, each through lexmill --freq and
#: python3 -m lexmill.dask: the same lines, or the same usage error.
#: LIST and MORE are files of common words, STDIN one given on standard
#: input.
ARGUMENT_ROWS = [
    [],
    ["--normal", r"0-9A-Za-z\x80-\xff"],
    ["--normal", r"\141-\172\x2d", "--significant", r"\."],
    ["--normal=a-z", "--significant", "'", "--insignificant", ""],
    ["--insignificant", "x--", "--normal", "a-zx-"],
    ["--normal", r"\\a-z", "--insignificant", r"\t"],
    ["--common-words", "LIST", "--common-words", "MORE"],
    ["--common-words", "-"],
    ["--common-words=LIST", "--common-words", "-", "--no-common-words"],
    ["--no-common-words", "--min", "3", "--max", "5"],
    ["--mi=2", "--ma", "4"],
    ["--normal", "z-a"],
    ["--significant", "x" * 256],
    ["--insignificant", r"\x7a-\x61"],
    ["--max", "hello"],
    ["--normal"],
    ["--bogus"],
    ["--no-common"],
    ["--common-words", "MISSING"],
    ["-u"],
    ["--normal", r"\p{L}\u00e9", "--utf8", "--strip-diacritics"],
    ["--normal", r"\xc3\xa9a-z", "-u"],
    ["-u", "--common-words", "LIST", "--significant", "’", "--max", "3"],
    ["--strip-diacritics"],
    ["-u", "--normal", r"\p{Xx}"],
    ["-u", "--insignificant", "é-a"],
    ["--normal", "\u00e9"],
]


@pytest.mark.parametrize("row", ARGUMENT_ROWS, ids=lambda row: " ".join(row) or "defaults")
def test_the_same_options_as_the_command(client, corpus, tmp_path, command, row):
    listed = {"LIST": b"alpha\r\nthe\n\xef\xbb\xbf", "MORE": b"\xef\xbb\xbfbeta\nmixed42case"}
    for name, words in listed.items():
        (tmp_path / name).write_bytes(words)
    arguments = [str(tmp_path / word) if word in (*listed, "MISSING") else word for word in row]
    arguments = [f"--common-words={tmp_path / word[15:]}" if word.startswith("--common-words=")
                 else word for word in arguments]
    stdin = b"GAMMA\n0\n"
    commands = {
        "lexmill": [command.path, "--freq", "--no-progress"],
        "lexmill.dask": [sys.executable, "-m", "lexmill.dask", "--scheduler",
                         client.scheduler.address],
    }
    results = {}
    for name, program in commands.items():
        results[name] = subprocess.run([*program, *arguments, *corpus[:6]], input=stdin,
                                       capture_output=True, timeout=WAIT_SECONDS)
    ours, theirs = results["lexmill.dask"], results["lexmill"]
    assert (ours.returncode, ours.stdout) == (theirs.returncode, theirs.stdout), ours.stderr
    said = ours.stderr.decode().split("\n")
    theirs_said = theirs.stderr.decode().split("\n")
    if theirs.returncode != 0:  # a usage error, then each its own "Try ..."
        said, theirs_said = said[:1], theirs_said[:1]
    assert [line.removeprefix("lexmill.dask: ") for line in said] == [
        line.removeprefix("lexmill: ") for line in theirs_said]
    assert ours.returncode == 0 or said[0].startswith("lexmill.dask: ")


def test_the_default_workers_are_the_processors_this_process_may_use():
    program = ("import os, lexmill._dask_command as c\n"
               "os.sched_setaffinity(0, {min(os.sched_getaffinity(0))})\n"
               "print(c._workers_default())\n")
    result = subprocess.run([sys.executable, "-c", program], capture_output=True, text=True,
                            check=True, timeout=WAIT_SECONDS)
    assert result.stdout == "1\n"


def session_processes(session):
    """The pids of the processes left in a session."""
    pids = []
    for entry in filter(str.isdigit, os.listdir("/proc")):
        try:
            if os.getsid(int(entry)) == session:
                pids.append(int(entry))
        except ProcessLookupError:
            continue
    return pids


def wait_for_no_process(session):
    deadline = time.monotonic() + WAIT_SECONDS
    while left := session_processes(session):
        assert time.monotonic() < deadline, f"processes {left} outlived the command"
        time.sleep(0.1)


def test_command_with_local_workers_leaves_no_process(corpus):
    # The command leads a session of its own, which all it starts joins.
    with subprocess.Popen([sys.executable, "-m", "lexmill.dask", "--workers", "2", *corpus],
                          start_new_session=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          stdin=subprocess.DEVNULL) as process:
        out, err = process.communicate(timeout=WAIT_SECONDS)
    assert process.returncode == 0, err
    assert out == count_lines(whole_file_frequencies(lexmill.Parser(), corpus, True))
    wait_for_no_process(process.pid)


def started_job(args, session=True, env=None):
    """python3 -m lexmill.dask --progress ARGS over a FIFO that no one
    writes, once its job has begun (its progress line is out): the job
    waits until it is interrupted."""
    process = subprocess.Popen([sys.executable, "-m", "lexmill.dask", "--progress", *args],
                               start_new_session=session, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, env=env)
    said = b""
    deadline = time.monotonic() + WAIT_SECONDS
    while b"ranges counted" not in said:
        ready, _, _ = select.select([process.stderr], [], [], 0.1)
        if ready:
            said += os.read(process.stderr.fileno(), 4096)
        if time.monotonic() > deadline or process.poll() is not None:
            process.kill()
            pytest.fail(f"the job never began: {said!r}")
    return process, said


def test_ctrl_c_is_a_message_and_leaves_no_process(tmp_path, corpus):
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    process, said = started_job(["--workers", "2", str(fifo), corpus[0]])
    with process:
        process.send_signal(signal.SIGINT)
        out, err = process.communicate(timeout=WAIT_SECONDS)
    assert process.returncode == 130
    assert out == b""
    assert (said + err).endswith(b" ranges counted\nlexmill.dask: interrupted\n")
    assert b"Traceback" not in said + err
    wait_for_no_process(process.pid)


def listening_addresses(pid):
    """The (address, port) of each TCP socket the process listens on, the
    address as the kernel's hex of it (0100007F for 127.0.0.1)."""
    inodes = set()
    for fd in os.listdir(f"/proc/{pid}/fd"):
        with contextlib.suppress(OSError):
            target = os.readlink(f"/proc/{pid}/fd/{fd}")
            if target.startswith("socket:["):
                inodes.add(target[len("socket:["):-1])
    found = []
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        with open(table) as lines:
            next(lines)
            for line in lines:
                fields = line.split()
                if fields[3] == "0A" and fields[9] in inodes:  # LISTEN
                    address, port = fields[1].split(":")
                    found.append((address, int(port, 16)))
    return found


def test_local_workers_open_no_port_to_the_network(tmp_path, corpus):
    # Dask's dashboard port held, as by another cluster on the host: the
    # job still says nothing of it, and listens on the loopback alone.
    held = socket.socket()
    with contextlib.suppress(OSError):
        held.bind(("127.0.0.1", 8787))
        held.listen()
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    with held:
        process, said = started_job(["--workers", "2", str(fifo), corpus[0]])
        with process:
            try:
                listening = listening_addresses(process.pid)
            finally:
                process.send_signal(signal.SIGINT)
                _, err = process.communicate(timeout=WAIT_SECONDS)
    loopback = ("0100007F", "00000000000000000000000001000000")
    assert [address for address, _ in listening if address not in loopback] == []
    assert (said + err).endswith(b" ranges counted\nlexmill.dask: interrupted\n")
    assert b"already in use" not in said + err
    wait_for_no_process(process.pid)


@contextlib.contextmanager
def cluster_of_commands(tmp_path, worker_path):
    """A scheduler and one worker started as the dask-scheduler and
    dask-worker commands, on 127.0.0.1, the worker's PYTHONPATH being
    worker_path; the scheduler's address, and the processes stopped after."""
    address_file = tmp_path / "scheduler.json"
    bare = {key: value for key, value in os.environ.items() if key != "PYTHONPATH"}
    processes = [subprocess.Popen(
        [sys.executable, "-m", "distributed.cli.dask_scheduler", "--host", "127.0.0.1",
         "--port", "0", "--no-dashboard", "--scheduler-file", str(address_file)],
        env=bare, cwd=tmp_path, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)]
    try:
        deadline = time.monotonic() + WAIT_SECONDS
        while not address_file.exists() or not address_file.read_text().strip():
            assert time.monotonic() < deadline, "the scheduler never started"
            time.sleep(0.1)
        address = json.loads(address_file.read_text())["address"]
        processes.append(subprocess.Popen(
            [sys.executable, "-m", "distributed.cli.dask_worker", address, "--nthreads", "1",
             "--host", "127.0.0.1", "--no-dashboard", "--no-nanny"],
            env={**bare, "PYTHONPATH": worker_path}, cwd=tmp_path,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        with distributed.Client(address, timeout=WAIT_SECONDS) as watching:
            watching.wait_for_workers(1, timeout=WAIT_SECONDS)
        yield address, processes
    finally:
        for process in processes:
            process.kill()
            process.wait(timeout=WAIT_SECONDS)


def test_workers_without_lexmill_are_a_message(tmp_path, corpus):
    with cluster_of_commands(tmp_path, "") as (address, _):
        result = run_command("--scheduler", address, *corpus[:2])
    assert (result.returncode, result.stdout) == (1, b"")
    said = result.stderr.decode()
    assert said.startswith(f"lexmill.dask: every worker needs the lexmill module "
                           f"{lexmill.__version__}, and these have not: tcp://127.0.0.1:"), said
    assert said.endswith(": No module named 'lexmill'\n"), said


@pytest.mark.parametrize("reconnecting", ["as it comes", "deaf to the close"])
def test_a_scheduler_lost_mid_job_is_a_message(tmp_path, corpus, reconnecting):
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    env = None
    if reconnecting == "deaf to the close":
        # The command's client alone, not its workers.
        env = {**os.environ, "PYTHONPATH": os.pathsep.join(
            [os.path.join(HERE, "deaf_reconnect"), os.environ["PYTHONPATH"]])}
    with cluster_of_commands(tmp_path, os.environ["PYTHONPATH"]) as (address, processes):
        job, said = started_job(["--scheduler", address, str(fifo), corpus[0]], session=False,
                                env=env)
        with job:
            processes[0].kill()
            try:
                out, err = job.communicate(timeout=WAIT_SECONDS)
            except subprocess.TimeoutExpired:
                job.kill()
                pytest.fail(f"the command still ran {WAIT_SECONDS} s after its scheduler "
                            f"was lost")
    assert (job.returncode, out) == (1, b"")
    assert (said + err).endswith(b" ranges counted\nlexmill.dask: lost the scheduler %s in the "
                                 b"middle of the job\n" % address.encode())
