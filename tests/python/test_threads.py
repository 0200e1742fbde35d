"""Threads and processes: scans release the GIL, one parser serves many
threads at once, a signal handler stops a long scan, and parsers go to
other processes."""

import multiprocessing
import os
import platform
import select
import signal
import subprocess
import sys
import textwrap
import threading
import time

import pytest

import lexmill

FILE_CALLS = ["file_words", "file_count", "file_frequencies", "file_spans", "iter_file_words"]
TEXT_CALLS = ["words", "count", "frequencies", "spans"]


def call(parser, name, *args):
    result = getattr(parser, name)(*args)
    return list(result) if name == "iter_file_words" else result


def in_thread(function, *args):
    """Starts function(*args) in a thread; join() returns its result or
    raises its exception."""
    outcome = {}

    def run():
        try:
            outcome["result"] = function(*args)
        except BaseException as error:  # handed to the joining thread
            outcome["error"] = error

    thread = threading.Thread(target=run, daemon=True)
    thread.start()

    def join():
        thread.join()
        if "error" in outcome:
            raise outcome["error"]
        return outcome["result"]
    return join


# The call on a text that gives what a file call gives on its bytes.
ON_TEXT = {"file_words": "words", "file_count": "count", "file_frequencies": "frequencies",
           "file_spans": "spans", "iter_file_words": "words"}


@pytest.mark.parametrize("name", FILE_CALLS)
def test_a_file_scan_lets_other_threads_run_while_it_waits(tmp_path, name):
    # The scan waits for the pipe's writer, which is this thread: were the
    # GIL held while the file is opened or read, neither could go on.
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    parser = lexmill.Parser()
    join = in_thread(call, parser, name, fifo)
    chunks = [b"alpha beta %d " % i * 50 for i in range(200)]
    with open(fifo, "wb", buffering=0) as pipe:
        for chunk in chunks:
            pipe.write(chunk)
    assert join() == getattr(parser, ON_TEXT[name])(b"".join(chunks))


@pytest.mark.parametrize("name", TEXT_CALLS)
def test_a_text_scan_lets_other_threads_run(name):
    # With a switch interval longer than the test, this thread runs while
    # the other one is in the call only if the call lets go of the GIL.
    text = b"alpha beta gamma " * 300000
    started = threading.Event()
    finished = threading.Event()
    parser = lexmill.Parser()

    def scan():
        started.set()
        getattr(parser, name)(text)
        finished.set()

    interval = sys.getswitchinterval()
    sys.setswitchinterval(1000)
    try:
        join = in_thread(scan)
        started.wait()
        ran_during_the_call = not finished.is_set()
        join()
    finally:
        sys.setswitchinterval(interval)
    assert ran_during_the_call


def test_threads_share_a_parser():
    parser = lexmill.Parser(min_length=2)
    texts = [(b"word%d and 3.14 or 1,000 THE %d " % (i, i * i)) * (50 + i) for i in range(8)]
    expected = [(parser.words(t), parser.count(t), parser.frequencies(t), parser.spans(t))
                for t in texts]
    barrier = threading.Barrier(len(texts))

    def use(i):
        barrier.wait()
        for _ in range(20):
            got = (parser.words(texts[i]), parser.count(texts[i]), parser.frequencies(texts[i]),
                   parser.spans(texts[i]))
            assert got == expected[i]
        return i

    joins = [in_thread(use, i) for i in range(len(texts))]
    assert [join() for join in joins] == list(range(len(texts)))


def test_threads_share_a_parser_on_files(tmp_path):
    parser = lexmill.Parser()
    paths = []
    for i in range(6):
        paths.append(tmp_path / f"text{i}")
        paths[-1].write_bytes(b"file %d alpha beta, gamma.delta " % i * (2000 + 500 * i))
    expected = [parser.file_words(p) for p in paths]

    def use(i):
        for _ in range(5):
            assert parser.file_words(paths[i]) == expected[i]
            assert list(parser.iter_file_words(paths[i])) == expected[i]
            assert parser.file_count(paths[i], 10, 5000) == len(parser.file_words(paths[i], 10, 5000))
        return True

    joins = [in_thread(use, i) for i in range(len(paths))]
    assert all(join() for join in joins)


def test_an_iterator_refuses_a_second_thread_while_one_reads(tmp_path):
    path = tmp_path / "text"
    path.write_bytes(b"alpha beta gamma " * 200000)
    words = lexmill.Parser().iter_file_words(path)
    join = in_thread(list, words)
    # The other thread spends most of its time reading the next batch.
    for _ in range(100000):
        try:
            next(words)
        except ValueError as error:
            assert "being read in another thread" in str(error)
            break
        except StopIteration:
            pytest.fail("the other thread read the whole file before this one asked")
    else:
        pytest.fail("the other thread was never caught reading")
    join()


def test_threads_that_share_an_iterator_lose_no_word(tmp_path):
    # Distinct words in order: each thread's words must come in the file's
    # order, and all of them together be the file's.
    path = tmp_path / "text"
    path.write_bytes(b" ".join(b"w%d" % i for i in range(400000)))
    words = lexmill.Parser().iter_file_words(path)
    barrier = threading.Barrier(2)

    def take():
        taken, refused = [], 0
        barrier.wait()
        while True:
            try:
                taken.append(int(next(words)[1:]))
            except ValueError:
                refused += 1
            except StopIteration:
                return taken, refused
    joins = [in_thread(take) for _ in range(2)]
    (first, first_refused), (second, second_refused) = (join() for join in joins)
    assert first == sorted(first) and second == sorted(second)
    assert sorted(first + second) == list(range(400000))
    assert first and second, "one thread took every word"


# The numbers of the calls that wait on a file descriptor, by machine.
POLL_CALLS = {"x86_64": {"7", "271"}, "aarch64": {"73"}}


def wait_until_polling(tid, pid="self"):
    """Returns once thread tid (of process pid) waits in poll, as
    /proc tells; every call that waits on a file waits there."""
    calls = POLL_CALLS.get(platform.machine())
    if calls is None:
        pytest.skip(f"the poll calls of {platform.machine()} are not known here")
    deadline = time.monotonic() + 30
    while True:
        with open(f"/proc/{pid}/task/{tid}/syscall") as state:
            if state.read().split()[0] in calls:
                return
        if time.monotonic() > deadline:
            pytest.fail(f"thread {tid} never waited in poll")
        time.sleep(0.01)


def test_a_thread_waiting_for_a_batch_keeps_the_iterator_for_itself(tmp_path):
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    # Opened for reading and writing, the FIFO has a writer before it has
    # a reader.
    with open(os.open(fifo, os.O_RDWR), "wb", buffering=0) as pipe:
        pipe.write(b"alpha ")
        # The iterator reads the file's first block as it opens it, and
        # its first batch waits for more.
        words = lexmill.Parser().iter_file_words(fifo)
        tid = []

        def first_word():
            tid.append(threading.get_native_id())
            return next(words)
        join = in_thread(first_word)
        while not tid:
            time.sleep(0.01)
        wait_until_polling(tid[0])
        for refused in (lambda: next(words), words.close):
            with pytest.raises(ValueError, match="being read in another thread"):
                refused()
        pipe.write(b"beta")
    assert join() == "alpha"
    assert list(words) == ["beta"]


class Interrupted(Exception):
    pass


def raise_interrupted(signum, frame):
    raise Interrupted


def interrupt_when_waiting(native_id):
    """SIGINT to the main thread once the thread `native_id` waits in poll."""
    wait_until_polling(native_id)
    signal.pthread_kill(threading.main_thread().ident, signal.SIGINT)


@pytest.mark.parametrize("name", FILE_CALLS)
def test_a_signal_handler_that_raises_stops_a_long_scan(tmp_path, name):
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    main = threading.get_ident()

    def feed():
        # Bytes without end: only the handler's exception ends the scan,
        # after which the reader closes the pipe.
        with open(fifo, "wb", buffering=0) as pipe:
            block = b"word " * 20000
            try:
                # Once the scan is reading: a signal while the file is
                # opened would fail the open instead.
                pipe.write(block)
                signal.pthread_kill(main, signal.SIGUSR1)
                while True:
                    pipe.write(block)
            except BrokenPipeError:
                return True

    previous = signal.signal(signal.SIGUSR1, raise_interrupted)
    try:
        join = in_thread(feed)
        with pytest.raises(Interrupted):
            call(lexmill.Parser(), name, fifo)
    finally:
        signal.signal(signal.SIGUSR1, previous)
    assert join()


def wait_for_no_reader(pipe):
    """Returns once the FIFO opened for writing as pipe has no reader."""
    watch = select.poll()
    watch.register(pipe, select.POLLERR)
    deadline = time.monotonic() + 30
    while not watch.poll(100):
        if time.monotonic() > deadline:
            pytest.fail("the reader never closed the FIFO")


@pytest.mark.parametrize("name", FILE_CALLS)
@pytest.mark.parametrize("writer", ["none yet", "silent", "trickling"])
def test_a_signal_handler_stops_a_call_that_waits(tmp_path, name, writer):
    # A FIFO that no writer opened, one whose writer sent some words and
    # went quiet, or one whose writer sends a byte now and then: the call
    # waits in poll until a handler raises.
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    main = threading.get_native_id()

    def feed():
        with open(fifo, "wb", buffering=0) as pipe:
            pipe.write(b"alpha beta " * 10)
            interrupt_when_waiting(main)
            if writer == "silent":
                wait_for_no_reader(pipe)
                return True
            try:
                while True:
                    pipe.write(b" ")
                    time.sleep(0.01)
            except BrokenPipeError:
                return True

    previous = signal.signal(signal.SIGINT, raise_interrupted)
    try:
        join = (
            in_thread(interrupt_when_waiting, main) if writer == "none yet" else in_thread(feed)
        )
        with pytest.raises(Interrupted):
            call(lexmill.Parser(), name, fifo)
    finally:
        signal.signal(signal.SIGINT, previous)
    join()


def test_an_iterator_that_raised_is_finished(tmp_path):
    # As a generator that raised: the words read before the error come
    # first, then the error, then no word more, the file closed.
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    main = threading.get_native_id()

    with open(os.open(fifo, os.O_RDWR), "wb", buffering=0) as pipe:
        pipe.write(b"alpha beta ")
        words = lexmill.Parser().iter_file_words(fifo)
        previous = signal.signal(signal.SIGINT, raise_interrupted)
        try:
            join = in_thread(interrupt_when_waiting, main)
            # The batch that the handler's exception cut short.
            assert next(words) == "alpha"
            join()
            assert next(words) == "beta"
            with pytest.raises(Interrupted):
                next(words)
        finally:
            signal.signal(signal.SIGINT, previous)
        with pytest.raises(StopIteration):
            next(words)


@pytest.mark.parametrize("name", FILE_CALLS)
def test_a_signal_whose_handler_returns_leaves_the_call_going(tmp_path, name):
    # As open() and read() are made again after a handler that returns.
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    main = threading.get_native_id()
    handled = []

    def feed():
        wait_until_polling(main)
        for _ in range(3):
            signal.pthread_kill(threading.main_thread().ident, signal.SIGUSR1)
            while len(handled) < 1:
                time.sleep(0.01)
        with open(fifo, "wb", buffering=0) as pipe:
            pipe.write(b"alpha beta")
        return True

    previous = signal.signal(signal.SIGUSR1, lambda signum, frame: handled.append(signum))
    try:
        join = in_thread(feed)
        result = call(lexmill.Parser(), name, fifo)
    finally:
        signal.signal(signal.SIGUSR1, previous)
    assert join()
    assert handled
    assert result == getattr(lexmill.Parser(), ON_TEXT[name])(b"alpha beta")


STDIN_READER = textwrap.dedent("""
    import lexmill, sys
    print("reading", flush=True)
    lexmill.Parser().file_words(sys.argv[1])
""")


def test_ctrl_c_stops_a_read_of_standard_input():
    with subprocess.Popen([sys.executable, "-c", STDIN_READER, "/dev/stdin"], stdin=subprocess.PIPE,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE) as reader:
        try:
            assert reader.stdout.readline() == b"reading\n"
            wait_until_polling(reader.pid, reader.pid)
            reader.send_signal(signal.SIGINT)
            _, err = reader.communicate(timeout=30)
        finally:
            reader.kill()
    assert reader.returncode != 0
    assert err.rstrip().endswith(b"KeyboardInterrupt"), err


def count_in_another_process(parser, text):
    return parser.count(text), os.getpid()


@pytest.mark.parametrize("method", ["spawn", "fork"])
def test_parsers_go_to_other_processes(method):
    parser = lexmill.Parser(min_length=3, common_words=["gamma"])
    texts = ["alpha beta gamma %d" % i * i for i in range(6)]
    with multiprocessing.get_context(method).Pool(2) as pool:
        results = pool.starmap(count_in_another_process, [(parser, t) for t in texts])
    assert [count for count, _ in results] == [parser.count(t) for t in texts]
    assert os.getpid() not in {pid for _, pid in results}
