"""Fixtures of the tests of lexmill.dask: a local cluster of two worker
processes shared by the module, a corpus of files, the lexmill command."""

import logging
import multiprocessing
import os
import random
import subprocess
import time

import dask
import distributed
import pytest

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


class Command:
    """The lexmill command of the build under test."""

    def __init__(self, path):
        self.path = path

    def run(self, *args):
        """Its standard output for the arguments given (str or bytes)."""
        return subprocess.run([self.path, *args], check=True, stdout=subprocess.PIPE,
                              stdin=subprocess.DEVNULL, timeout=60).stdout

    def has_option(self, option):
        return option in subprocess.run([self.path, "--help"], check=True, stdout=subprocess.PIPE,
                                        stdin=subprocess.DEVNULL, timeout=60, text=True).stdout


@pytest.fixture
def command():
    path = os.environ.get("LEXMILL_COMMAND")
    if not path:
        pytest.skip("LEXMILL_COMMAND names no lexmill command (built without the tools)")
    return Command(path)
