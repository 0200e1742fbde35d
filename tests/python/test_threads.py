"""Threads and processes: scans release the GIL, one parser serves many
threads at once, a signal handler stops a long scan, and parsers go to
other processes."""

import multiprocessing
import os
import signal
import sys
import threading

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


class Interrupted(Exception):
    pass


@pytest.mark.parametrize("name", FILE_CALLS)
def test_a_signal_handler_that_raises_stops_a_long_scan(tmp_path, name):
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    main = threading.get_ident()

    def interrupt(signum, frame):
        raise Interrupted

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

    previous = signal.signal(signal.SIGUSR1, interrupt)
    try:
        join = in_thread(feed)
        with pytest.raises(Interrupted):
            call(lexmill.Parser(), name, fifo)
    finally:
        signal.signal(signal.SIGUSR1, previous)
    assert join()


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
