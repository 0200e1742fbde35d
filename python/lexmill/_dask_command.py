"""python3 -m lexmill.dask: the lexmill command's --freq on a Dask cluster
(see lexmill.dask)."""

import argparse
import contextlib
import logging
import os
import signal
import sys

from . import Parser, _lexmill

PROGRAM = "lexmill.dask"

# lexmill.dask and distributed, imported by main once Ctrl-C is its own.
lexmill_dask = distributed = None


def _quoted(name):
    """A name as coreutils quote it in messages: as it is, unless it holds
    control characters, which come as $'\\n' and the like between quoted
    runs of the rest."""
    if not any(ord(c) < 0x20 or ord(c) == 0x7f for c in name):
        return name
    pieces, plain = [], []
    for c in name:
        if ord(c) < 0x20 or ord(c) == 0x7f:
            if plain:
                pieces.append("'" + "".join(plain).replace("'", "'\\''") + "'")
                plain = []
            escapes = {"\n": "\\n", "\t": "\\t", "\r": "\\r", "\a": "\\a", "\b": "\\b",
                       "\f": "\\f", "\v": "\\v", "\x1b": "\\E"}
            pieces.append("$'" + escapes.get(c, "\\%03o" % ord(c)) + "'")
        else:
            plain.append(c)
    if plain:
        pieces.append("'" + "".join(plain).replace("'", "'\\''") + "'")
    return "".join(pieces)


class Failure(Exception):
    """An error the command reports on one line and exits 1 for."""


def _message(error):
    """An error as the command reports it: `NAME: reason`, a file error as
    the engine words it, with the worker it happened on."""
    if isinstance(error, OSError) and error.strerror and error.filename is not None:
        notes = [note for note in getattr(error, "__notes__", ())
                 if note.startswith("Cannot ")]
        name = _quoted(os.fsdecode(error.filename))
        what = f"Cannot open file {name}" if not notes else _quoted(notes[0])
        where = f"worker {error.worker}: " if getattr(error, "worker", None) else ""
        return f"{where}{what}: {error.strerror}"
    return str(error)


def _argument_parser():
    arguments = argparse.ArgumentParser(
        prog="python3 -m lexmill.dask",
        description="Print the word frequencies of the FILEs, counted on a Dask cluster, "
                    "as COUNT<TAB>WORD lines, the most frequent first.")
    where = arguments.add_mutually_exclusive_group()
    where.add_argument("--scheduler", metavar="ADDRESS",
                       help="the scheduler of a running cluster, such as tcp://host:8786")
    where.add_argument("--workers", metavar="N", type=int,
                       help="start a cluster of N local worker processes for the run, "
                            "bound to 127.0.0.1 (default: one a processor this process "
                            "may run on)")
    arguments.add_argument("--chunk-bytes", metavar="N", type=int, default=64 << 20,
                           help="count about N bytes of the files a task, at least 1 MiB "
                                "(default 64 MiB)")
    arguments.add_argument("--normal", metavar="SET", type=os.fsencode,
                           help='bytes that form words (default "0-9A-Za-z")')
    arguments.add_argument("--significant", metavar="SET", type=os.fsencode,
                           help='bytes kept in a word only before a word byte (default "./")')
    arguments.add_argument("--insignificant", metavar="SET", type=os.fsencode,
                           help='bytes accepted in a word and removed from it (default ",")')
    arguments.add_argument("--min", metavar="N", type=int,
                           help="pass over words shorter than N bytes (default 0)")
    arguments.add_argument("--max", metavar="N", type=int,
                           help="cut words to N bytes, at most 255 (default 20)")
    common = arguments.add_mutually_exclusive_group()
    common.add_argument("--common-words", metavar="FILE",
                        help="pass over the words listed in FILE, one a line")
    common.add_argument("--no-common-words", action="store_true",
                        help="pass over no common words")
    progress = arguments.add_mutually_exclusive_group()
    progress.add_argument("--progress", action="store_true", default=None,
                          help="show the tasks done on standard error")
    progress.add_argument("--no-progress", action="store_false", dest="progress",
                          help="show no progress (default: shown when standard error "
                               "is a terminal)")
    arguments.add_argument("files", metavar="FILE", nargs="+")
    return arguments


def _common_words_file(path):
    with open(path, "rb") as listed:
        text = listed.read()
    if text.startswith(b"\xef\xbb\xbf"):
        text = text[3:]
    lines = text.split(b"\n")
    last = lines.pop()
    if last:
        lines.append(last)
    return [line[:-1] if line.endswith(b"\r") else line for line in lines]


def _configured_parser(options):
    settings = {}
    for option, setting in (("normal", "normal"), ("significant", "significant"),
                            ("insignificant", "insignificant"), ("min", "min_length"),
                            ("max", "max_length")):
        if getattr(options, option) is not None:
            settings[setting] = getattr(options, option)
    if options.common_words is not None:
        settings["common_words"] = _common_words_file(options.common_words)
    elif options.no_common_words:
        settings["common_words"] = ()
    return Parser(**settings)


class _Progress:
    """The progress line on standard error, ended before any message."""

    showing = False

    @classmethod
    def show(cls, done, total):
        cls.showing = done != total
        sys.stderr.write(f"\r{PROGRAM}: {done} of {total} ranges counted"
                         + ("" if cls.showing else "\n"))
        sys.stderr.flush()

    @classmethod
    def end(cls):
        if cls.showing:
            sys.stderr.write("\n")
            cls.showing = False


def _report(message):
    _Progress.end()
    print(f"{PROGRAM}: {message}", file=sys.stderr)


def _run(options, parser, client):
    """The job's packed sums, its progress shown where the options ask."""
    shows_progress = options.progress
    if shows_progress is None:
        shows_progress = sys.stderr.isatty()
    job = lexmill_dask._Job(client, options.files, parser, options.chunk_bytes, True)
    if not shows_progress:
        return job.run()
    counted = 0
    _Progress.show(counted, job.range_count)

    def on_counted(ranges):
        nonlocal counted
        counted += ranges
        _Progress.show(counted, job.range_count)

    return job.run(on_counted)


def _workers_default():
    return len(os.sched_getaffinity(0)) or 1


def _sums_on(options, parser, interrupts):
    """The packed sums of the job, on the scheduler given or a local
    cluster started for it."""
    with contextlib.ExitStack() as stack:
        with interrupts.deferred():
            if options.scheduler is not None:
                try:
                    client = stack.enter_context(distributed.Client(options.scheduler))
                except OSError as error:
                    raise Failure(f"cannot reach the scheduler {options.scheduler}: "
                                  f"{error}") from None
            else:
                cluster = stack.enter_context(distributed.LocalCluster(
                    n_workers=options.workers or _workers_default(), threads_per_worker=1,
                    processes=True, host="127.0.0.1", dashboard_address="127.0.0.1:0",
                    worker_dashboard_address="127.0.0.1:0", silence_logs=logging.CRITICAL))
                client = stack.enter_context(distributed.Client(cluster))
        return _run(options, parser, client)


class _Interrupts:
    """Ctrl-C for the command: the first raises KeyboardInterrupt, later
    ones wait for the local cluster to be shut down. While a cluster or a
    client is being set up (deferred()), which an exception would leave
    half made, and where an import or distributed swallowed one, the
    interrupt is raised at the next check()."""

    def __init__(self):
        self.count = 0
        self.deferring = False

    def __call__(self, signum, frame):
        self.count += 1
        if self.count == 1 and not self.deferring:
            raise KeyboardInterrupt

    def check(self):
        if self.count:
            raise KeyboardInterrupt

    @contextlib.contextmanager
    def deferred(self):
        self.deferring = True
        try:
            yield
        finally:
            self.deferring = False
        self.check()


def main(argv=None):
    """The command; returns its exit status."""
    interrupts = _Interrupts()
    previous = signal.signal(signal.SIGINT, interrupts)
    try:
        return _main(argv, interrupts)
    except KeyboardInterrupt:
        _report("interrupted")
        return 130
    finally:
        signal.signal(signal.SIGINT, previous)


def _main(argv, interrupts):
    global lexmill_dask, distributed
    arguments = _argument_parser()
    options = arguments.parse_args(argv)
    if options.workers is not None and options.workers < 1:
        arguments.error(f"--workers must be 1 or more, not {options.workers}")
    try:
        parser = _configured_parser(options)
    except (TypeError, ValueError) as error:
        arguments.error(str(error))
    except OSError as error:
        _report(_message(error))
        return 1
    import distributed
    from . import dask as lexmill_dask
    if options.chunk_bytes < lexmill_dask.MIN_CHUNK_BYTES:
        arguments.error(f"--chunk-bytes must be at least {lexmill_dask.MIN_CHUNK_BYTES}, "
                        f"not {options.chunk_bytes}")
    interrupts.check()
    # distributed's own logging of what it retries and gives up on, and an
    # asyncio future it leaves unretrieved, would come before the
    # command's one line.
    for name in ["asyncio", *logging.root.manager.loggerDict]:
        if name == "asyncio" or name.startswith("distributed"):
            logging.getLogger(name).setLevel(logging.CRITICAL)
    try:
        sums = _sums_on(options, parser, interrupts)
        interrupts.check()
        try:
            sys.stdout.flush()
            _lexmill.write_frequency_lines(sums, sys.stdout.fileno())
        except BrokenPipeError:
            # The reader went away (| head): what it took is what it wanted.
            pass
    except (OSError, lexmill_dask.RangeKilledWorker, lexmill_dask.WorkersWithoutLexmill,
            Failure) as error:
        _report(_message(error))
        return 1
    return 0
