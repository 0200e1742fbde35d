"""lexmill.dask on a local cluster: its counts against Parser.file_frequencies
over whole files (and the lexmill command's --freq where it has one), its
command, and the faults it survives or reports."""

import collections
import concurrent.futures
import logging
import multiprocessing
import os
import random
import signal
import subprocess
import sys
import time

import dask
import distributed
import pytest

import lexmill
import lexmill.dask
from faulty_parsers import KillingParser, MarkingParser

pytestmark = pytest.mark.timeout(60)

HERE = os.path.dirname(os.path.abspath(__file__))

# Workers are spawned and find faulty_parsers on the PYTHONPATH they inherit.
os.environ["PYTHONPATH"] = os.pathsep.join(
    filter(None, [HERE, os.environ.get("PYTHONPATH")]))

#: Every wait of these tests on the cluster ends after this long.
WAIT_SECONDS = 30

#: Words of the corpus: plain words, numbers with significant and
#: insignificant bytes, upper case, bytes above ASCII, one long word.
VOCABULARY = [b"alpha", b"Beta", b"GAMMA", b"the", b"and", b"of", b"3.14", b"1,000",
              b"a.b/c", b"x", b"zz", b"caf\xc3\xa9", b"\xff\xfe", b"end.", b"w" * 40,
              b"Mixed42Case", b"0", b"9.", b"mid-dash"]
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

CONFIGURATIONS = {
    "default": {},
    "no-common-words": {"common_words": ()},
    "letters": {"normal": "a-z", "significant": "", "insignificant": "", "min_length": 2},
    "dashes": {"normal": "a-z0-9-", "significant": ".", "insignificant": ",/",
               "max_length": 3, "common_words": ["alpha", "ZZ"]},
    "high-bytes": {"normal": b"\x80-\xffA-Za-z", "significant": b"", "min_length": 1},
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
    for setting, option in (("normal", "--normal="), ("significant", "--significant="),
                            ("insignificant", "--insignificant=")):
        if setting in settings:
            value = settings[setting]
            options.append(os.fsencode(option) + os.fsencode(value))
    for setting, option in (("min_length", "--min=%d"), ("max_length", "--max=%d")):
        if setting in settings:
            options.append((option % settings[setting]).encode())
    if "common_words" in settings:
        if settings["common_words"]:
            listed = directory / "common.txt"
            listed.write_bytes(b"\n".join(os.fsencode(word) for word in settings["common_words"]))
            options.append(b"--common-words=" + bytes(listed))
        else:
            options.append(b"--no-common-words")
    return options


@pytest.mark.parametrize("total, chunk_bytes, threads, expected", [
    (0, 1, 1, 1), (1, 1, 4, 1), (10, 3, 1, 3), (100, 7, 1, 14), (149, 100, 1, 1),
    (151, 100, 1, 2),
    (999_000_000, 64 << 20, 1, 15), (999_000_000, 64 << 20, 2, 16),
    (999_000_000, 64 << 20, 4, 16), (999_000_000, 64 << 20, 3, 15),
    (999_000_000, 64 << 20, 32, 15),  # fewer tasks than threads: as many as chunk_bytes asks
    (6, 1, 4, 6),  # never more tasks than bytes
])
def test_task_count_is_a_multiple_of_the_threads_near_total_over_chunk_bytes(
        total, chunk_bytes, threads, expected):
    assert lexmill.dask._task_count(total, chunk_bytes, threads) == expected


@pytest.mark.parametrize("sizes, task_count", [
    ([], 1), ([0], 1), ([0, 0, 5, 0], 1), ([0, 0, 5, 0], 5), ([3, 3, 3, 3], 3), ([3, 3, 3, 3], 5),
    ([4, 6, 1], 11), ([100, 2, 2, 100], 7), ([1, 0, 1, 0, 1], 3), ([10**9, 5 << 20, 0, 5 << 20], 16),
])
def test_tasks_cut_the_files_in_equal_parts_in_order(sizes, task_count):
    files = [(f"f{index}", size) for index, size in enumerate(sizes)]
    tasks = lexmill.dask._tasks(files, task_count)
    total = sum(sizes)
    assert len(tasks) == task_count
    assert [sum(stop - start for _, start, stop in task) for task in tasks] == [
        total * (index + 1) // task_count - total * index // task_count
        for index in range(task_count)]
    assert all(tasks) or not files
    # In file order, each file's ranges partition it; an empty file is one (0, 0).
    ranges = [r for task in tasks for r in task]
    order = [int(path[1:]) for path, _, _ in ranges]
    assert order == sorted(order)
    for path, size in files:
        own = [(start, stop) for name, start, stop in ranges if name == path]
        assert own[0][0] == 0 and own[-1][1] == size, (path, own)
        assert all(stop == start for (_, stop), (start, _) in zip(own, own[1:]))
        assert all(start < stop for start, stop in own) or own == [(0, 0)]


@pytest.mark.parametrize("name", CONFIGURATIONS)
@pytest.mark.parametrize("chunk_bytes", [997, 16_384, 64 << 20])
def test_counts_equal_whole_files(client, corpus, name, chunk_bytes):
    parser = lexmill.Parser(**CONFIGURATIONS[name])
    counts = lexmill.dask.frequencies(corpus, parser, client=client, chunk_bytes=chunk_bytes)
    assert type(counts) is collections.Counter
    assert counts == whole_file_frequencies(parser, corpus)


def test_bytes_words_and_the_current_client(client, corpus):
    parser = lexmill.Parser(normal=b"\x80-\xffa-z")
    with client.as_current():
        counts = lexmill.dask.frequencies(corpus, parser, chunk_bytes=4096, as_bytes=True)
    assert counts == whole_file_frequencies(parser, corpus, as_bytes=True)
    assert all(isinstance(word, bytes) for word in counts)


def test_default_parser_and_one_file_many_times(client, corpus):
    paths = [corpus[-1]] * 3 + [corpus[0]]
    counts = lexmill.dask.frequencies(paths, client=client, chunk_bytes=1000)
    assert counts == whole_file_frequencies(lexmill.Parser(), paths)


def test_fewer_parts_than_workers(client, corpus, monkeypatch):
    # Both workers' sums in one part, added on the first of them.
    monkeypatch.setattr(lexmill.dask, "MAX_PARTS", 1)
    counts = lexmill.dask.frequencies(corpus, client=client, chunk_bytes=2000)
    assert counts == whole_file_frequencies(lexmill.Parser(), corpus)


def test_no_files_give_no_words(client):
    assert lexmill.dask.frequencies([], client=client) == collections.Counter()


def test_tasks_and_merges_hand_back_counters(client, corpus):
    parser = lexmill.Parser()
    ranges = [client.submit(lexmill.dask._ranges_frequencies, parser,
                            [(os.fsencode(path), 0, 50), (os.fsencode(path), 50, None)], True,
                            pure=False) for path in corpus[:4]]
    merged = client.submit(lexmill.dask._merge, *ranges, pure=False)
    for future in [*ranges, merged]:
        assert type(future.result()) is collections.Counter
    assert merged.result() == sum((future.result() for future in ranges), collections.Counter())


@pytest.mark.parametrize("counters", [
    [],
    [collections.Counter()],
    [collections.Counter(a=1, b=2), collections.Counter(b=3, c=4)],
    [collections.Counter({b"x": 1}), collections.Counter(), collections.Counter({b"x": 2**70})],
    [collections.Counter(a=1), collections.Counter(a=1), collections.Counter(a=1, z=5)],
])
def test_merge_adds_counts_as_counter_update_does(counters):
    expected = collections.Counter()
    for counter in counters:
        expected.update(counter)
    inputs = [counter.copy() for counter in counters]
    merged = lexmill.dask._merge(*counters)
    assert type(merged) is collections.Counter
    assert merged == expected
    assert list(merged) == list(expected)
    # A merge that runs again, its worker lost, must find its inputs whole.
    assert counters == inputs


#: Words of every kind a str has, bytes, and the empty word of each.
PACKED_WORDS = ["a", "the", "caf\u00e9", "\udcff\udcfe", "\u4e2d\u6587", "\U0001f600", "w" * 300,
                "", b"a", b"\xff", b""]


def unpacked(*tables):
    total = collections.Counter()
    for table in tables:
        lexmill._lexmill.unpack_counts(total, table)
    return total


@pytest.mark.parametrize("parts", [1, 2, 3, 7])
def test_packed_parts_hold_each_word_once(parts):
    counter = collections.Counter({word: index + 1 for index, word in enumerate(PACKED_WORDS)})
    counter.update(f"word{n}" for n in range(500))
    counter[b"big"] = 2**64 - 1
    tables = lexmill.dask._pack(counter, parts)
    assert len(tables) == parts and all(type(table) is bytes for table in tables)
    alone = [unpacked(table) for table in tables]
    assert sum(len(part) for part in alone) == len(counter)
    assert unpacked(*tables) == counter
    if parts > 1:
        assert all(alone), "some part got none of 512 words"


def test_packed_tables_add_as_counters_do():
    first = collections.Counter({"a": 1, "b": 2, b"a": 3, "\u4e2d": 4})
    second = collections.Counter({"a": 10, "c": 20, b"a": 30, "\u4e2d": 40})
    tables = [lexmill.dask._pack(counter, 1)[0] for counter in (first, second, first)]
    assert unpacked(lexmill.dask._add_packed(*tables)) == first + second + first
    assert lexmill.dask._add_packed() == b""
    # Unpacking adds to the counts already there.
    total = collections.Counter(a=5, z=1)
    lexmill._lexmill.unpack_counts(total, tables[0])
    assert total == collections.Counter(a=6, z=1, b=2) + collections.Counter({b"a": 3, "\u4e2d": 4})


def test_a_word_goes_to_the_same_part_in_every_process():
    # The parts of many workers are added part by part: str's own hash,
    # seeded a process, would send a word to different parts.
    program = ("import collections, lexmill._lexmill as L\n"
               "words = [f'w{n}' for n in range(200)] + [b'x%d' % n for n in range(200)]\n"
               "print(L.pack_counts(collections.Counter(words), 5))\n")
    seen = set()
    for seed in ("1", "2", "3"):
        result = subprocess.run([sys.executable, "-c", program], capture_output=True, check=True,
                                env={**os.environ, "PYTHONHASHSEED": seed}, timeout=WAIT_SECONDS)
        seen.add(result.stdout)
    assert len(seen) == 1


@pytest.mark.parametrize("call, error", [
    (lambda: lexmill._lexmill.pack_counts([("a", 1)], 2), TypeError),
    (lambda: lexmill._lexmill.pack_counts(collections.Counter(a=1), 0), ValueError),
    (lambda: lexmill._lexmill.pack_counts(collections.Counter({1: 1}), 2), TypeError),
    (lambda: lexmill._lexmill.pack_counts(collections.Counter(a=-1), 2), OverflowError),
    (lambda: lexmill._lexmill.add_packed("not bytes"), TypeError),
    (lambda: lexmill._lexmill.add_packed(*lexmill._lexmill.pack_counts(
        collections.Counter({b"x": 2**64 - 1}), 1) * 2), OverflowError),
    (lambda: lexmill._lexmill.unpack_counts(
        collections.Counter(), lexmill._lexmill.pack_counts(collections.Counter(a=1), 1)[0][:-1]),
     ValueError),
    (lambda: lexmill._lexmill.unpack_counts([], b""), TypeError),
])
def test_packing_refuses_what_it_cannot_pack(call, error):
    with pytest.raises(error):
        call()


@pytest.mark.parametrize("total, other", [([], {}), ({}, [("a", 1)]), ({}, None)])
def test_adding_counts_takes_only_dicts(total, other):
    with pytest.raises(TypeError, match="two dicts"):
        lexmill._lexmill.add_counts(total, other)


@pytest.mark.parametrize("arguments", [("one/path.txt",), (b"one/path.txt",)])
def test_one_path_is_refused(client, arguments):
    with pytest.raises(TypeError, match="one path"):
        lexmill.dask.frequencies(*arguments, client=client)


def test_chunk_bytes_below_one_is_refused(client, corpus):
    with pytest.raises(ValueError, match="chunk_bytes"):
        lexmill.dask.frequencies(corpus, client=client, chunk_bytes=0)


@pytest.mark.parametrize("name", CONFIGURATIONS)
def test_command_prints_counts_of_whole_files(client, corpus, tmp_path, name):
    settings = CONFIGURATIONS[name]
    result = run_command("--scheduler", client.scheduler.address, "--chunk-bytes=3000",
                         *options_of(settings, tmp_path), *corpus)
    assert result.returncode == 0, result.stderr
    parser = lexmill.Parser(**settings)
    assert result.stdout == count_lines(whole_file_frequencies(parser, corpus, as_bytes=True))
    assert result.stderr == b"", result.stderr.decode()


@pytest.mark.parametrize("name", CONFIGURATIONS)
def test_command_agrees_with_lexmill_freq(client, corpus, tmp_path, command, name):
    if not command.has_option("--freq"):
        pytest.skip("this build's lexmill command has no --freq")
    options = options_of(CONFIGURATIONS[name], tmp_path)
    result = run_command("--scheduler", client.scheduler.address, "--chunk-bytes=3000",
                         *options, *corpus)
    assert result.returncode == 0, result.stderr
    assert result.stdout == command.run("--freq", "--no-progress", *options, *corpus)


@pytest.mark.parametrize("listed, words", [
    (b"", []),
    (b"alpha", [b"alpha"]),
    (b"alpha\nbeta\n", [b"alpha", b"beta"]),
    (b"alpha\r\nbeta\r\n", [b"alpha", b"beta"]),
    (b"alpha\n\nbeta", [b"alpha", b"", b"beta"]),
    (b"alpha\r", [b"alpha"]),
    (b"\xef\xbb\xbfalpha\nbeta", [b"alpha", b"beta"]),
    (b"\n", [b""]),
])
def test_common_words_file_lines(tmp_path, listed, words):
    path = tmp_path / "common.txt"
    path.write_bytes(listed)
    assert lexmill.dask._common_words_file(path) == words


@pytest.mark.parametrize("listed", [b"alpha\nbeta", b"alpha\r\nbeta\r\n", b"alpha\r", b"\n\nof\n",
                                    b"\xef\xbb\xbfalpha"])
def test_common_words_file_read_as_the_command_reads_it(tmp_path, command, listed):
    path = tmp_path / "common.txt"
    path.write_bytes(listed)
    text = tmp_path / "text.txt"
    text.write_bytes(b"alpha beta of the alpha\r gamma\n")
    parser = lexmill.Parser(common_words=lexmill.dask._common_words_file(path))
    expected = b"".join(word + b"\n" for word in parser.file_words(text, as_bytes=True))
    assert command.run("--no-progress", b"--common-words=" + bytes(path), text) == expected


def test_progress_line_counts_every_range(client, corpus):
    result = run_command("--scheduler", client.scheduler.address, "--chunk-bytes=10000",
                         "--progress", *corpus[:5])
    assert result.returncode == 0, result.stderr
    sizes = [(path, os.path.getsize(path)) for path in corpus[:5]]
    threads = sum(client.nthreads().values())
    task_count = lexmill.dask._task_count(sum(size for _, size in sizes), 10000, threads)
    ranges = sum(len(task) for task in lexmill.dask._tasks(sizes, task_count))
    last = result.stderr.rstrip(b"\n").rsplit(b"\r", 1)[-1]
    assert last == b"lexmill.dask: %d of %d ranges counted" % (ranges, ranges)
    assert result.stdout == count_lines(whole_file_frequencies(lexmill.Parser(), corpus[:5], True))


@pytest.mark.parametrize("arguments", [
    [], ["--workers", "0"], ["--workers", "2", "--scheduler", "tcp://127.0.0.1:1"],
    ["--chunk-bytes", "0"], ["--max", "0"], ["--min", "x"],
    ["--common-words", "a", "--no-common-words"]])
def test_usage_errors_exit_2(arguments, corpus):
    result = run_command(*arguments, *([corpus[0]] if arguments else []))
    assert result.returncode == 2
    assert result.stdout == b""
    assert b"usage:" in result.stderr


@pytest.mark.parametrize("fault", ["missing", "directory", "unreadable"])
def test_a_file_that_cannot_be_read_fails_naming_it(client, corpus, tmp_path, fault):
    if fault == "missing":
        bad = tmp_path / "missing.txt"
    elif fault == "directory":
        bad = tmp_path / "folder.txt"
        bad.mkdir()
    else:
        if os.geteuid() == 0:
            pytest.skip("root reads a file of mode 000")
        bad = tmp_path / "locked.txt"
        bad.write_bytes(b"words")
        bad.chmod(0)
    paths = [*corpus[:3], str(bad), *corpus[3:6]]
    with pytest.raises(OSError, match=f"Cannot (open|read) file {bad}$"):
        lexmill.dask.frequencies(paths, client=client)
    result = run_command("--scheduler", client.scheduler.address, *paths)
    assert result.returncode == 1
    assert result.stdout == b""
    assert os.fsencode(bad) in result.stderr


def test_a_worker_killed_mid_job_changes_no_count(full_cluster, corpus, tmp_path):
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
    assert raised.value.ranges == [(os.fsencode(doomed), 0, size)]
    assert f"the task over {doomed} bytes [0, {size}) killed its worker" in str(raised.value)
    assert isinstance(raised.value.__cause__, distributed.scheduler.KilledWorker)


def test_command_reports_a_range_that_kills_every_worker(full_cluster, corpus, monkeypatch,
                                                         capsysbinary):
    doomed = corpus[-1]
    monkeypatch.setattr(lexmill.dask, "Parser", lambda: KillingParser(os.path.basename(doomed)))
    status = lexmill.dask.main(["--scheduler", full_cluster.scheduler.address, "--no-progress",
                                *corpus[-3:]])
    out, err = capsysbinary.readouterr()
    assert status == 1
    assert out == b""
    size = os.path.getsize(doomed)
    assert os.fsencode(f"{doomed} bytes [0, {size})") in err
    assert b"killed its worker every time it ran" in err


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


def test_command_with_local_workers_leaves_no_process(corpus):
    # The command leads a session of its own, which all it starts joins.
    with subprocess.Popen([sys.executable, "-m", "lexmill.dask", "--workers", "2",
                           "--chunk-bytes=8000", *corpus], start_new_session=True,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          stdin=subprocess.DEVNULL) as process:
        out, err = process.communicate(timeout=WAIT_SECONDS)
    assert process.returncode == 0, err
    assert out == count_lines(whole_file_frequencies(lexmill.Parser(), corpus, True))
    deadline = time.monotonic() + WAIT_SECONDS
    while left := session_processes(process.pid):
        assert time.monotonic() < deadline, f"processes {left} outlived the command"
        time.sleep(0.1)
