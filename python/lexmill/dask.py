"""Word frequencies over many files on a Dask cluster.

    >>> from distributed import Client
    >>> import lexmill.dask
    >>> with Client("tcp://scheduler:8786") as client:
    ...     counts = lexmill.dask.frequencies(["corpus/a.txt", "corpus/b.txt"])
    ...     top = lexmill.dask.frequency_bag(["corpus/a.txt"]).topk(10, key=1).compute()

The paths are made absolute here, as this process sees them, and every
worker must see each file at that path (a shared file system): the
workers read the files themselves. The files, taken as one run of bytes,
are cut into tasks of about chunk_bytes each, all of the same size, and as
many as a multiple of the cluster's threads where there are more tasks
than threads, at most four a thread: a task counts a range of a large
file, or several small files whole, in one table. The engine's range rule
(a word belongs to the range its first byte lies in) gives every word of a
file exactly once over its ranges.

The parser goes to each worker once (scattered), not in each task. A task
hands back its counts packed into bytes by the extension, cut by a hash of
each word's bytes into parts, one a worker thread up to MAX_PARTS; part k
of every task is added on one worker, in C, as a word count's reduce is
partitioned, and the sums are made into one collections.Counter at the
end (frequencies), or are the partitions of a dask.bag.Bag of (word,
count) pairs (frequency_bag), no word in two of them.

As a command:

    python3 -m lexmill.dask [--scheduler ADDRESS | --workers N] [OPTION]... FILE...

prints COUNT<TAB>WORD lines as lexmill --freq does: the most frequent word
first and words of equal count in ascending order of their bytes; with -u,
what each file held of ill-formed UTF-8 on standard error, as lexmill -u
says it.

Errors: a file that cannot be opened here raises the OSError of open(); one
that a worker cannot open or read raises the OSError the worker met, its
`worker` attribute and a note naming the worker. A task that keeps killing
its worker (distributed's KilledWorker) raises RangeKilledWorker naming its
files and byte ranges; workers that cannot import this version of lexmill
raise WorkersWithoutLexmill before any task, and a client that loses its
scheduler LostScheduler. The command prints each of them, and Ctrl-C, as
one line on standard error, prints no counts, and exits with status 1 (130
after Ctrl-C); a usage error exits with status 2.
"""

import sys

if __name__ == "__main__":
    # The command installs its handler of Ctrl-C before the imports below,
    # which take most of its start and would swallow a KeyboardInterrupt.
    from lexmill._dask_command import main

    sys.exit(main())

import collections
import concurrent.futures
import operator
import os
import stat
import uuid

try:
    import distributed
except ModuleNotFoundError as missing:
    raise ModuleNotFoundError(
        f"lexmill.dask needs Dask's distributed ({missing}): Debian's python3-distributed, "
        f"or pip install 'lexmill[dask]'", name=missing.name) from missing
from dask.delayed import Delayed
from dask.highlevelgraph import HighLevelGraph

from . import Parser, _lexmill

__all__ = ["MAX_PARTS", "LostScheduler", "RangeKilledWorker", "WorkersWithoutLexmill",
           "frequencies", "frequency_bag"]

#: The most parts the tasks' counts are cut into, one a worker thread up
#: to it: part k of every task is a task of its own, and a large cluster
#: sums its counts in fewer, larger parts rather than in as many tasks as
#: there are threads times tasks.
MAX_PARTS = 16

#: The fewest bytes a task counts (chunk_bytes): below it the scheduler's
#: work a task outweighs the counting.
MIN_CHUNK_BYTES = 1 << 20

#: The most tasks a worker thread gets over a job's files.
TASKS_PER_THREAD = 4

_WHOLE = 2**63 - 1  # a range's stop that means the file's end

# How often a job looks at its client's connection while it waits.
_WAIT_SECONDS = 0.5


class WorkersWithoutLexmill(ImportError):
    """Workers that cannot import the lexmill module of this version, which
    every worker needs; workers maps each one's address to what it said."""

    def __init__(self, workers):
        self.workers = dict(workers)
        named = "; ".join(f"{address}: {said}" for address, said in sorted(self.workers.items()))
        super().__init__(f"every worker needs the lexmill module {_lexmill.__version__}, "
                         f"and these have not: {named}")

    def __reduce__(self):
        return WorkersWithoutLexmill, (self.workers,)


def _lexmill_of_worker():
    """A function that tells the lexmill module a worker imports, made here
    so that it travels by value: one of this module's own would need
    lexmill to be unpickled."""
    def version():
        try:
            import lexmill
        except ImportError as error:
            return str(error)
        return lexmill.__version__
    return version


def _check_workers(client):
    said = client.run(_lexmill_of_worker())
    wrong = {address: version if not version[:1].isdigit() else f"lexmill {version}"
             for address, version in said.items() if version != _lexmill.__version__}
    if wrong:
        raise WorkersWithoutLexmill(wrong)


class LostScheduler(ConnectionError):
    """The client lost its scheduler in the middle of a job. Closing the
    client may then wait as long as distributed.comm.timeouts.connect, as
    it reconnects in vain."""

    def __init__(self, address):
        self.address = address
        super().__init__(f"lost the scheduler {address} in the middle of the job")

    def __reduce__(self):
        return LostScheduler, (self.address,)


class RangeKilledWorker(RuntimeError):
    """A task over byte ranges of files died with its worker more often
    than the scheduler allows (distributed's KilledWorker). ranges holds
    its (path, start, stop) triples."""

    def __init__(self, ranges):
        self.ranges = list(ranges)
        named = ", ".join(f"{os.fsdecode(path)} bytes [{start}, {stop})"
                          for path, start, stop in self.ranges)
        super().__init__(f"the task over {named} killed its worker every time it ran")

    def __reduce__(self):
        return RangeKilledWorker, (self.ranges,)


def _resolved(paths):
    """The paths made absolute and their sizes, as this process sees them;
    raises the OSError of open() for a file that cannot be opened. A file
    of no size known here (a FIFO) has the size None."""
    if isinstance(paths, (str, bytes, os.PathLike)):
        raise TypeError(f"paths must be an iterable of paths, not one path "
                        f"({type(paths).__name__})")
    resolved = []
    for path in paths:
        # As str, which names the file in the errors of the workers too.
        name = os.fsdecode(os.path.abspath(os.fsencode(path)))
        try:
            # Without O_NONBLOCK a FIFO would wait here for its writer.
            descriptor = os.open(name, os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC)
        except OSError as error:
            error.add_note(f"Cannot open file {name}")
            raise
        try:
            status = os.fstat(descriptor)
        finally:
            os.close(descriptor)
        resolved.append((name, status.st_size if stat.S_ISREG(status.st_mode) else None))
    return resolved


def _task_count(total, chunk_bytes, threads):
    """How many tasks count total bytes: about one a chunk_bytes, at most
    TASKS_PER_THREAD a thread, and then, when there are more than the
    cluster's threads, the nearest multiple of them, so that no thread
    waits out the last round alone."""
    count = min(max(1, round(total / chunk_bytes)), TASKS_PER_THREAD * threads)
    if count > threads:
        count = threads * round(count / threads)
    return count


def _tasks(sizes, task_count):
    """The (path, start, stop) ranges of the files, sizes being (path,
    size) pairs, in task_count tasks of equal bytes (to one byte): the
    files are taken as one run of bytes in their order and cut in equal
    parts, a task's ranges being the files or pieces of files within its
    part. A file across a cut is cut there, and the engine's range rule
    counts each of its words once. An empty file is the one range (0, 0)
    in the part where it lies, so that its task still opens it; a file of
    no size known (None) is read whole, as if empty."""
    sizes = list(sizes)
    total = sum(size or 0 for _, size in sizes)
    tasks = [[] for _ in range(task_count)]
    task, task_end = 0, total // task_count
    at = 0  # where the file begins in the run
    for path, size in sizes:
        if size is None:
            tasks[task].append((path, 0, _WHOLE))
            continue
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


def _count(parser, ranges, parts, ill_formed=False):
    """A task: the counts of its ranges as parts packed tables, and with
    ill_formed, after them, each range's (count, first offset) of
    ill-formed UTF-8. A file that cannot be opened or read raises its
    OSError, naming this worker."""
    try:
        if ill_formed:
            tables, found = parser._packed_frequencies_and_ill_formed(ranges, parts)
            return [*tables, found]
        return parser._packed_frequencies(ranges, parts)
    except OSError as error:
        worker = _worker_address()
        if worker is not None:
            error.worker = worker
            error.add_note(f"on worker {worker}")
        raise


def _worker_address():
    try:
        return distributed.get_worker().address
    except ValueError:  # not on a worker: another scheduler runs the graph
        return None


def _sum(tables):
    """A task: the sum of one part of every counting task, packed."""
    return _lexmill.sum_packed(tables)


def _pairs(table, as_bytes, utf8):
    """A partition of a frequency_bag: a packed sum's (word, count) pairs,
    the words made as a Parser of the encoding (utf8: UTF-8) makes them."""
    return _lexmill.packed_pairs(table, as_bytes, utf8)


def _counter(tables, as_bytes, utf8):
    """The Counter of packed tables that share no word."""
    total = collections.Counter()
    for table in tables:
        _lexmill.add_packed_to(total, table, as_bytes, utf8)
    return total


def _parser(parser, encoding, strip_diacritics):
    """The job's Parser: parser, or Parser() of the encoding given; an
    encoding or strip_diacritics given beside a parser must be its own."""
    if parser is None:
        return Parser(encoding="bytes" if encoding is None else encoding,
                      strip_diacritics=bool(strip_diacritics))
    if not isinstance(parser, Parser):
        raise TypeError(f"parser must be a lexmill.Parser, not {type(parser).__name__}")
    if encoding is not None and Parser(encoding=encoding).encoding != parser.encoding:
        raise ValueError(f"encoding={encoding!r} differs from the parser's "
                         f"{parser.encoding!r}: give it to the Parser alone")
    if strip_diacritics is not None and bool(strip_diacritics) != parser.strip_diacritics:
        raise ValueError(f"strip_diacritics={strip_diacritics!r} differs from the parser's "
                         f"{parser.strip_diacritics!r}: give it to the Parser alone")
    return parser


class _Job:
    """The graph of one job: counting tasks over byte ranges, their counts'
    parts, and the sum of each part."""

    def __init__(self, client, paths, parser, chunk_bytes, as_bytes, ill_formed=False):
        if isinstance(chunk_bytes, bool) or not isinstance(chunk_bytes, int):
            raise TypeError(f"chunk_bytes must be an int, not {type(chunk_bytes).__name__}")
        if chunk_bytes < MIN_CHUNK_BYTES:
            raise ValueError(f"chunk_bytes must be at least {MIN_CHUNK_BYTES} (1 MiB), "
                             f"not {chunk_bytes}")
        self.client = distributed.default_client() if client is None else client
        self.as_bytes = bool(as_bytes)
        self.utf8 = parser._utf8
        sizes = _resolved(paths)
        threads = max(1, sum(self.client.nthreads().values()))
        self.parts = min(threads, MAX_PARTS)
        total = sum(size or 0 for _, size in sizes)
        tasks = _tasks(sizes, _task_count(total, chunk_bytes, threads)) if sizes else []
        self.range_count = sum(len(ranges) for ranges in tasks)
        _check_workers(self.client)
        # Each worker gets the parser once, and its tasks find it there.
        [scattered] = self.client.scatter([parser], broadcast=True, hash=False)
        token = uuid.uuid4().hex
        self.counting = [f"lexmill-count-{token}-{i}" for i in range(len(tasks))]
        self.ranges_of = dict(zip(self.counting, tasks))
        self.sums = [f"lexmill-sum-{token}-{k}" for k in range(self.parts)]
        self.graph = {}
        # With ill_formed (the command, in the UTF-8 mode), each counting
        # task's ill-formed UTF-8 too, apart from the words.
        ill_formed = ill_formed and self.utf8
        self.ill_formed = [f"lexmill-ill-formed-{token}-{i}" for i in range(len(tasks))
                           if ill_formed]
        for key, ranges in zip(self.counting, tasks):
            self.graph[key] = (_count, scattered, ranges, self.parts, ill_formed)
        for key, counted in zip(self.ill_formed, self.counting):
            self.graph[key] = (operator.getitem, counted, self.parts)
        for k, key in enumerate(self.sums):
            parts = []
            for counted in self.counting:
                part = f"lexmill-part-{token}-{counted.rsplit('-', 1)[1]}-{k}"
                self.graph[part] = (operator.getitem, counted, k)
                parts.append(part)
            self.graph[key] = (_sum, parts)

    def run(self, on_counted=None):
        """The sums of the parts, packed, once every task is done;
        on_counted(n), if given, as each counting task is done over n
        ranges. With ill_formed, sets ill_formed_found to the (count,
        first offset) of the ill-formed UTF-8 of each path in turn. Raises
        LostScheduler as soon as the client loses its scheduler, which
        cancels every future of the job."""
        wanted = self.counting + self.sums + self.ill_formed
        futures = self.client.get(self.graph, wanted, sync=False)
        sums = futures[len(self.counting):len(self.counting) + len(self.sums)]
        found = futures[len(self.counting) + len(self.sums):]
        pending = set(futures)
        try:
            while pending:
                try:
                    done, pending = distributed.wait(pending, timeout=_WAIT_SECONDS,
                                                     return_when="FIRST_COMPLETED")
                except distributed.TimeoutError:
                    done = ()
                except concurrent.futures.CancelledError:
                    if self.client.status == "running":
                        raise
                    done = ()
                if self.client.status != "running":
                    raise LostScheduler(self.client.scheduler.address)
                for future in done:
                    if future.status != "finished":
                        self._gathered([future])  # raises its error
                    if on_counted is not None and future.key in self.ranges_of:
                        on_counted(len(self.ranges_of[future.key]))
            if found:
                self.ill_formed_found = self._by_path(self._gathered(found))
            return self._gathered(sums)
        finally:
            for future in futures:
                future.release()

    def _by_path(self, found):
        """The tasks' (count, first) of each range summed over each path's
        ranges: a path's ranges come in order, the first at offset 0."""
        by_path = []
        for key, of_ranges in zip(self.counting, found):
            for (_, start, _), (count, first) in zip(self.ranges_of[key], of_ranges):
                if start == 0:
                    by_path.append([0, -1])
                total = by_path[-1]
                if count and total[0] == 0:
                    total[1] = first
                total[0] += count
        return [tuple(total) for total in by_path]

    def _gathered(self, futures):
        """The results of futures, gathered as Client.gather does, a
        KilledWorker of a counting task raised as RangeKilledWorker."""
        try:
            return self.client.gather(futures)
        except distributed.scheduler.KilledWorker as error:
            if error.task not in self.ranges_of:
                raise
            raise RangeKilledWorker(self.ranges_of[error.task]) from error

    def delayed(self):
        """A Delayed of the job's Counter."""
        key = f"lexmill-frequencies-{uuid.uuid4().hex}"
        graph = dict(self.graph)
        graph[key] = (_counter, list(self.sums), self.as_bytes, self.utf8)
        return Delayed(key, HighLevelGraph.from_collections(key, graph))

    def bag(self):
        """A Bag of (word, count) pairs, a partition a part."""
        import dask.bag  # here: the command has no use for it, and it takes a while

        name = f"lexmill-frequency-bag-{uuid.uuid4().hex}"
        graph = dict(self.graph)
        for k, key in enumerate(self.sums):
            graph[(name, k)] = (_pairs, key, self.as_bytes, self.utf8)
        return dask.bag.Bag(HighLevelGraph.from_collections(name, graph), name, self.parts)


def frequencies(paths, parser=None, *, client=None, chunk_bytes=64 << 20, as_bytes=False,
                compute=True, encoding=None, strip_diacritics=None):
    """A collections.Counter of the words of the files at paths (an
    iterable of str, bytes or os.PathLike), found by parser on the cluster
    of client (the current client if None); with compute=False, a
    dask.delayed.Delayed whose compute() gives it.

    Without a parser, Parser(encoding=encoding, strip_diacritics=...)
    finds them ("bytes" and False when not given); with one, its own
    encoding holds, and an encoding or strip_diacritics given beside it
    that is not its own is a ValueError.

    The result equals the sum of parser.file_frequencies over the files.
    Each task counts about chunk_bytes of them (at least 1 MiB): a range
    of a large file, or several small files. Words are str as the Parser
    gives them (decoded strictly in the UTF-8 mode), or bytes with
    as_bytes=True.
    """
    job = _Job(client, paths, _parser(parser, encoding, strip_diacritics), chunk_bytes,
               as_bytes)
    if not compute:
        return job.delayed()
    return _counter(job.run(), job.as_bytes, job.utf8)


def frequency_bag(paths, parser=None, *, client=None, chunk_bytes=64 << 20, as_bytes=False,
                  encoding=None, strip_diacritics=None):
    """A dask.bag.Bag of (word, count) pairs, one a distinct word of the
    files at paths, partitioned by a hash of the word: the counts of
    frequencies() as a collection to go on with, as in
    frequency_bag(paths).topk(10, key=1).compute() or
    .filter(lambda pair: pair[1] > 1).to_dataframe(columns=["word", "count"]).
    The arguments are frequencies()'s."""
    return _Job(client, paths, _parser(parser, encoding, strip_diacritics), chunk_bytes,
                as_bytes).bag()

