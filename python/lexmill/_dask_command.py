"""python3 -m lexmill.dask: the lexmill command's --freq on a Dask cluster
(see lexmill.dask)."""

import contextlib
import logging
import os
import signal
import sys

import lexmill

from . import _lexmill

PROGRAM = "lexmill.dask"

# Where the local cluster's HTTP servers listen.
_LOOPBACK_ANY_PORT = "127.0.0.1:0"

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


USAGE = "Usage: python3 -m lexmill.dask [--scheduler ADDRESS | --workers N] [OPTION]... FILE..."

#: The command's options of its own, beside the lexmill command's options
#: of the parser, which it reads as the lexmill command does: (short name,
#: long name, the value's name, help), "" for none.
OWN_OPTIONS = (
    ("", "scheduler", "ADDRESS", "count on the cluster of the scheduler at ADDRESS,\n"
                                 "such as tcp://host:8786"),
    ("", "workers", "N", "count on a cluster of N worker threads started in\n"
                         "this process for the run (default: one a processor\n"
                         "this process may run on)"),
    ("", "chunk-bytes", "N", "count about N bytes of the files a task, at least\n"
                             "1 MiB (default 64 MiB)"),
    ("", "progress", "", "show the ranges counted on standard error"),
    ("", "no-progress", "", "show no progress (default: shown when standard\n"
                            "error is a terminal)"),
    ("h", "help", "", "display this help and exit"),
    ("", "version", "", "output version information and exit"),
)

HELP_TAIL = """
The FILEs, named as this process sees them, must be at the same path on
every worker, which reads them itself; a SET and the lists of
--common-words are read as lexmill reads them (see lexmill --help).

Exit status: 0 on success, 1 if a file could not be read, a worker lacked
lexmill or the scheduler was lost, 2 on a usage error, 130 after Ctrl-C.
"""


class UsageError(Exception):
    """A command line the command refuses: exit status 2."""


class Options:
    """The command line, read: the parser's settings as a pickle carries
    them and the lists of common words to read, the command's own options,
    and the files."""

    def __init__(self, argv):
        own, files, self.common_word_lists, self.parser_state = _lexmill.parse_command_line(
            [os.fsencode(arg) for arg in argv], OWN_OPTIONS)
        self.files = [os.fsdecode(name) for name in files]
        given = {}
        for name, value in own:
            given[name] = None if value is None else os.fsdecode(value)
        self.help = "help" in given
        self.version = "version" in given
        self.progress = None
        for name, _ in own:  # the last of --progress and --no-progress holds
            if name in ("progress", "no-progress"):
                self.progress = name == "progress"
        self.scheduler = given.get("scheduler")
        self.workers = _number(given, "workers", 1)
        self.chunk_bytes = _number(given, "chunk-bytes", 1 << 20, 64 << 20)
        if self.help or self.version:
            return
        if self.scheduler is not None and self.workers is not None:
            raise UsageError("options '--scheduler' and '--workers' are incompatible")
        if not self.files:
            raise UsageError("no FILE given: the workers read the files themselves")
        if "-" in self.files:
            raise UsageError("standard input cannot be read by the workers: name the files")

    def parser(self):
        """The Parser of the settings, with the lists' common words read."""
        state = self.parser_state
        if self.common_word_lists:
            state = _lexmill.with_common_word_lists(
                state, [os.fsdecode(name) for name in self.common_word_lists])
        return lexmill._restored(state)


def _number(given, name, least, default=None):
    if name not in given:
        return default
    value = given[name]
    try:
        number = int(value, 10)
    except ValueError:
        number = None
    if number is None or number < least or value.strip() != value:
        raise UsageError(f"invalid value '{value}' for --{name}: expected a number of "
                         f"{least} or more") from None
    return number


def _help():
    return (f"{USAGE}\nCount the words of the FILEs on a Dask cluster and print COUNT<TAB>WORD "
            f"lines, the\nmost frequent first, as lexmill --freq does.\n"
            + _lexmill.command_line_help(OWN_OPTIONS, "Cluster and output:") + HELP_TAIL)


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
    job = lexmill_dask._Job(client, options.files, parser, options.chunk_bytes, True,
                            ill_formed=True)
    if not shows_progress:
        sums = job.run()
    else:
        counted = 0
        _Progress.show(counted, job.range_count)

        def on_counted(ranges):
            nonlocal counted
            counted += ranges
            _Progress.show(counted, job.range_count)

        sums = job.run(on_counted)
    # As lexmill -u says it of each source, its exit status unchanged.
    for name, (count, first) in zip(options.files, getattr(job, "ill_formed_found", ())):
        if count:
            what = ", at byte " if count == 1 else "s, the first at byte "
            _report(f"{_quoted(name)}: {count} ill-formed UTF-8 sequence{what}{first}")
    return sums


def _workers_default():
    return len(os.sched_getaffinity(0)) or 1


def _sums_on(options, parser, interrupts):
    """The packed sums of the job, on the scheduler given, or on a cluster
    started for it in this process: one worker of --workers threads, which
    count in parallel as the counting lets the GIL go, and which start in a
    fraction of the time worker processes take, with no port opened."""
    with contextlib.ExitStack() as stack:
        with interrupts.deferred():
            if options.scheduler is not None:
                try:
                    client = stack.enter_context(distributed.Client(options.scheduler))
                except OSError as error:
                    raise Failure(f"cannot reach the scheduler {options.scheduler}: "
                                  f"{error}") from None
            else:
                # Dask's scheduler and worker serve HTTP, dashboard or not:
                # on the loopback interface, at ports the system picks, so
                # that nothing is open to the network and no port in use
                # (the dashboard's 8787) is met.
                cluster = stack.enter_context(distributed.LocalCluster(
                    n_workers=1, threads_per_worker=options.workers or _workers_default(),
                    processes=False, dashboard_address=None,
                    scheduler_kwargs={"dashboard_address": _LOOPBACK_ANY_PORT},
                    worker_dashboard_address=_LOOPBACK_ANY_PORT, silence_logs=logging.CRITICAL))
                client = stack.enter_context(distributed.Client(cluster))
        try:
            return _run(options, parser, client)
        except lexmill_dask.LostScheduler as error:
            # Closing a client that lost its scheduler cancels its
            # reconnecting and waits for it to end; but asyncio.wait_for
            # (Python 3.11) turns a cancel that comes as an attempt is
            # refused into that refusal, and distributed's connect() tries
            # again until distributed.comm.timeouts.connect (30 s) is out.
            # The client holds nothing of the job's now: the process ends
            # here.
            _end(_message(error), 1)
        except KeyboardInterrupt:
            if options.scheduler is not None:
                raise
            # A thread of the local worker may be waiting on a file with no
            # end (a FIFO), which neither the cluster's shutdown nor the
            # interpreter's would ever see the end of: the process ends
            # here, with nothing of its own left outside it.
            _end("interrupted", 130)


def _end(message, status):
    """Reports message and ends the process with status at once, with no
    cleaning up of the cluster or the client, which could wait long."""
    _report(message)
    sys.stdout.flush()
    sys.stderr.flush()
    os._exit(status)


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
    try:
        options = Options(sys.argv[1:] if argv is None else argv)
    except (UsageError, _lexmill.UsageError) as error:
        _report(str(error))
        print("Try 'python3 -m lexmill.dask --help' for more information.", file=sys.stderr)
        return 2
    if options.help:
        sys.stdout.write(_help())
        return 0
    if options.version:
        print(f"lexmill.dask {lexmill.__version__}")
        return 0
    try:
        parser = options.parser()
    except OSError as error:
        _report(_message(error))
        return 1
    import distributed
    from . import dask as lexmill_dask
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
