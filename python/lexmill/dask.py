"""Word frequencies over many files on a Dask cluster.

    >>> from distributed import Client
    >>> import lexmill.dask
    >>> with Client("tcp://scheduler:8786") as client:
    ...     counts = lexmill.dask.frequencies(["corpus/a.txt", "corpus/b.txt"])

The files, taken as one run of bytes, are cut into tasks of about
chunk_bytes each, all of the same size, and as many as a multiple of the
cluster's threads where there are more tasks than threads: a task counts
a range of a large file, or several small files whole, in one table. The
engine's range rule (a word belongs to the range its first byte lies in)
gives every word of a file exactly once over its ranges. Only file names,
offsets and the parser's configuration go to the workers; the workers
read the files themselves, so every worker must see each file at the same
path. Each task sends back a collections.Counter, and the Counters are
added on the cluster: first on the worker they are on, then, packed into
bytes, by parts of the words across the workers, as a word count's reduce
is partitioned.

As a command:

    python3 -m lexmill.dask [--scheduler ADDRESS | --workers N] [OPTION]... FILE...

prints COUNT<TAB>WORD lines, the most frequent word first and words of
equal count in ascending order of their bytes.

Errors: the exceptions of the tasks come out of frequencies() as they
were raised on the worker (OSError naming the file for a file that cannot
be opened or read), except distributed's KilledWorker, which comes out as
RangeKilledWorker naming the files and byte ranges whose task kept
killing its worker. The command prints such an error on standard error,
prints no counts and exits with status 1; a usage error exits with
status 2.
"""

import argparse
import collections
import logging
import operator
import os
import sys

import distributed

from . import Parser, _lexmill

__all__ = ["RangeKilledWorker", "frequencies"]

#: The most parts the workers' sums are cut into at the end, one a worker
#: up to it: each part of each sum is a task of its own, and a large
#: cluster adds its sums in fewer, larger parts rather than in as many
#: tasks as there are pairs of workers.
MAX_PARTS = 16


class RangeKilledWorker(RuntimeError):
    """A task over byte ranges of files died with its worker more often
    than the scheduler allows (distributed's KilledWorker). ranges holds
    its (path, start, stop) triples."""

    def __init__(self, ranges):
        self.ranges = list(ranges)
        named = ", ".join(f"{os.fsdecode(path)} bytes [{start}, {stop})"
                          for path, start, stop in self.ranges)
        super().__init__(f"the task over {named} killed its worker every time it ran")


def _file_size(path):
    """The size of the file at path as a worker sees it, opening it so that
    a file that cannot be read fails here, worded as the engine words it."""
    try:
        with open(path, "rb") as opened:
            return os.fstat(opened.fileno()).st_size
    except OSError as error:
        raise type(error)(error.errno, f"Cannot open file {os.fsdecode(path)}") from None


def _task_count(total, chunk_bytes, threads):
    """How many tasks count total bytes: about one a chunk_bytes, and then,
    when there are more than the cluster's threads, the nearest multiple
    of them, so that no thread waits out the last round alone. Never more
    than one a byte."""
    count = max(1, round(total / chunk_bytes))
    if count > threads:
        count = threads * round(count / threads)
    return max(1, min(count, total))


def _tasks(sizes, task_count):
    """The (path, start, stop) ranges of the files, sizes being (path,
    size) pairs, in task_count tasks of equal bytes (to one byte): the
    files are taken as one run of bytes in their order and cut in equal
    parts, a task's ranges being the files or pieces of files within its
    part. A file across a cut is cut there, and the engine's range rule
    counts each of its words once. An empty file is the one range (0, 0)
    in the part where it lies, so that its task still opens it."""
    sizes = list(sizes)
    total = sum(size for _, size in sizes)
    tasks = [[] for _ in range(task_count)]
    task, task_end = 0, total // task_count
    at = 0  # where the file begins in the run
    for path, size in sizes:
        start = 0
        while True:
            while task < task_count - 1 and at + start >= task_end:
                task += 1
                task_end = total * (task + 1) // task_count
            stop = size if task == task_count - 1 else min(size, task_end - at)
            tasks[task].append((path, start, stop))
            if stop == size:
                break
            start = stop
        at += size
    return tasks


def _ranges_frequencies(parser, ranges, as_bytes):
    """The Counter of a task's ranges, counted in one table."""
    return parser.files_frequencies(ranges, as_bytes=as_bytes)


def _pack(counter, parts):
    """counter packed into a list of parts tables (bytes), a word going to
    the same part on every worker."""
    return _lexmill.pack_counts(counter, parts)


def _add_packed(*tables):
    """The sum of packed tables, packed."""
    return _lexmill.add_packed(*tables)


def _merge(*counters):
    """The sum of Counters, as a new Counter: a task's inputs stay as they
    were, for the scheduler may hand them to the task again. The first is
    copied rather than added, which is quicker."""
    total = collections.Counter(counters[0] if counters else ())
    for counter in counters[1:]:
        _lexmill.add_counts(total, counter)
    return total


class _Job:
    """The tasks of one frequencies() call: the counting tasks, a group of
    byte ranges each, and the merge tasks that add their Counters."""

    def __init__(self, client, paths, parser, chunk_bytes, as_bytes):
        self.client = client
        names = [os.fsencode(path) for path in paths]
        sizes = client.gather(client.map(_file_size, names, pure=False))
        threads = max(1, sum(client.nthreads().values()))
        self.ranges_of = {}
        self.counting = []
        for ranges in _tasks(zip(names, sizes), _task_count(sum(sizes), chunk_bytes, threads)):
            future = client.submit(_ranges_frequencies, parser, ranges, as_bytes, pure=False)
            self.ranges_of[future.key] = ranges
            self.counting.append(future)
        self.range_count = sum(len(ranges) for ranges in self.ranges_of.values())

    def result(self, on_counted=None):
        """The merged Counter, once every task is done; on_counted(n), if
        given, as each counting task hands back the Counter of n ranges.

        The Counters are added as they come, in a tree that grows with
        them, so that the adding runs beside the counting still going on
        rather than after it (a merge goes before the counting tasks not
        yet begun). A Counter is added to one on the same worker, which
        sends nothing over the network: each worker keeps one Counter
        waiting for the next to come there. Once nothing is left to come,
        the Counters still waiting, one a worker, are added by parts: each
        is packed by word into as many tables (bytes) as there are such
        Counters (MAX_PARTS at most), table k of every one is added on the
        k-th of their workers, and the client unpacks the sums into one
        Counter, no word being in two of them. So the last additions run
        on every worker at once, each over a share of the words, with no
        Python object a word until the client's, where one merge task
        would take every Counter in and add them one after another."""
        if not self.counting:
            return collections.Counter()
        # From here on a Counter is held by the tasks that have yet to add
        # it, and goes from the workers' memory once they have.
        done = distributed.as_completed(self.counting)
        self.counting = []
        waiting = {}  # a worker's address: the Counter waiting there

        def merge(*counters):
            done.add(self.client.submit(_merge, *counters, priority=1, pure=False))

        for batch in done.batches():
            for future in batch:
                if future.status == "error":
                    self._gathered(future)  # raises its error
                if on_counted is not None and future.key in self.ranges_of:
                    on_counted(len(self.ranges_of[future.key]))
            # A Counter lost with its worker has no place: it waits as any
            # other, and the scheduler counts it again for its merge.
            holders = self.client.who_has(batch)
            for future in batch:
                worker = next(iter(holders.get(future.key, ())), None)
                if worker in waiting:
                    merge(waiting.pop(worker), future)
                else:
                    waiting[worker] = future
        if len(waiting) == 1:
            return self._gathered(next(iter(waiting.values())))
        return self._sum_by_parts(list(waiting.items()))

    def _sum_by_parts(self, sums):
        """The total of sums, (worker, Counter future) pairs, one a worker."""
        parts = min(len(sums), MAX_PARTS)

        def on(worker, function, *args):
            # Where the inputs are, or anywhere should that worker be gone.
            return self.client.submit(function, *args, workers=None if worker is None else [worker],
                                      allow_other_workers=True, priority=1, pure=False)

        packed = [(worker, on(worker, _pack, future, parts)) for worker, future in sums]
        part_sums = [
            on(worker, _add_packed, *(on(holder, operator.getitem, tables, part)
                                      for holder, tables in packed))
            for part, (worker, _) in zip(range(parts), sums)]
        total = collections.Counter()
        for part_sum in self._gathered(part_sums):
            _lexmill.unpack_counts(total, part_sum)
        return total

    def _gathered(self, futures):
        """The results of futures, gathered as Client.gather does, a
        KilledWorker of a counting task raised as RangeKilledWorker."""
        try:
            return self.client.gather(futures)
        except distributed.scheduler.KilledWorker as error:
            if error.task not in self.ranges_of:
                raise
            raise RangeKilledWorker(self.ranges_of[error.task]) from error


def _run(paths, parser, client, chunk_bytes, as_bytes, on_progress):
    """frequencies(), calling on_progress(done, total) as ranges are
    counted when it is not None."""
    if isinstance(paths, (str, bytes, os.PathLike)):
        raise TypeError("paths must be an iterable of paths, not one path")
    if chunk_bytes < 1:
        raise ValueError(f"chunk_bytes must be 1 or more, not {chunk_bytes}")
    parser = Parser() if parser is None else parser
    client = distributed.default_client() if client is None else client
    job = _Job(client, list(paths), parser, chunk_bytes, as_bytes)
    if on_progress is None:
        return job.result()
    counted = 0
    on_progress(counted, job.range_count)

    def on_counted(ranges):
        nonlocal counted
        counted += ranges
        on_progress(counted, job.range_count)

    return job.result(on_counted)


def frequencies(paths, parser=None, *, client=None, chunk_bytes=64 << 20, as_bytes=False):
    """A collections.Counter of the words of the files at paths (str,
    bytes or os.PathLike each), found by parser (Parser() if None) on the
    cluster of client (the current client if None).

    The result equals the sum of parser.file_frequencies over the files.
    Each task counts about chunk_bytes of them: a range of a large file,
    or several small files.
    Words are str as Parser gives them, or bytes with as_bytes=True.
    """
    return _run(paths, parser, client, chunk_bytes, as_bytes, None)


def _common_words_file(path):
    """The words of a file listing one a line (LF or CRLF, after a UTF-8
    byte order mark if any), as the lexmill command reads its
    --common-words file."""
    with open(path, "rb") as listed:
        text = listed.read()
    if text.startswith(b"\xef\xbb\xbf"):
        text = text[3:]
    lines = text.split(b"\n")
    last = lines.pop()  # what follows the last LF is a line only when not empty
    if last:
        lines.append(last)
    return [line[:-1] if line.endswith(b"\r") else line for line in lines]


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
                            "bound to 127.0.0.1 (default: one a CPU)")
    arguments.add_argument("--chunk-bytes", metavar="N", type=int, default=64 << 20,
                           help="count about N bytes of the files a task "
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


def _report_progress(done, total):
    sys.stderr.write(f"\rlexmill.dask: {done} of {total} ranges counted")
    if done == total:
        sys.stderr.write("\n")
    sys.stderr.flush()


def _write_counts(counts, out):
    for word, count in sorted(counts.items(), key=lambda item: (-item[1], item[0])):
        out.write(b"%d\t%s\n" % (count, word))
    out.flush()


def _count_on(client, options, parser):
    shows_progress = options.progress
    if shows_progress is None:
        shows_progress = sys.stderr.isatty()
    return _run(options.files, parser, client, options.chunk_bytes, True,
                _report_progress if shows_progress else None)


def _message(error):
    """An error as the command reports it: an OSError by its own words
    (which name the file), without its errno."""
    if isinstance(error, OSError) and error.strerror:
        if error.filename is not None:
            return f"{os.fsdecode(error.filename)}: {error.strerror}"
        return error.strerror
    return str(error)


def main(argv=None):
    """The command; returns its exit status."""
    arguments = _argument_parser()
    options = arguments.parse_args(argv)
    if options.workers is not None and options.workers < 1:
        arguments.error(f"--workers must be 1 or more, not {options.workers}")
    if options.chunk_bytes < 1:
        arguments.error(f"--chunk-bytes must be 1 or more, not {options.chunk_bytes}")
    try:
        parser = _configured_parser(options)
    except (TypeError, ValueError) as error:
        arguments.error(str(error))
    except OSError as error:
        print(f"lexmill.dask: {_message(error)}", file=sys.stderr)
        return 1
    # A connection attempt that distributed gives up on and makes again
    # leaves tornado a timed-out future that asyncio would log at exit as
    # never retrieved; the command's own errors come as exceptions.
    logging.getLogger("asyncio").setLevel(logging.CRITICAL)
    try:
        if options.scheduler is not None:
            with distributed.Client(options.scheduler) as client:
                counts = _count_on(client, options, parser)
        else:
            with distributed.LocalCluster(
                    n_workers=options.workers or os.cpu_count() or 1, threads_per_worker=1,
                    processes=True, host="127.0.0.1", dashboard_address="127.0.0.1:0",
                    worker_dashboard_address="127.0.0.1:0",
                    silence_logs=logging.ERROR) as cluster, distributed.Client(cluster) as client:
                counts = _count_on(client, options, parser)
    except (OSError, RangeKilledWorker) as error:
        print(f"lexmill.dask: {_message(error)}", file=sys.stderr)
        return 1
    try:
        _write_counts(counts, sys.stdout.buffer)
    except BrokenPipeError:
        # The reader went away (| head): what it took is what it wanted.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
    return 0


if __name__ == "__main__":
    sys.exit(main())
