"""Parsers that harm the worker running their task, for the fault tests.

They travel to the workers by reference, so this module must be importable
there: conftest puts its directory on the PYTHONPATH the workers inherit.
"""

import os
import signal
import time
import uuid

import lexmill

#: How long the first task of MarkingParser waits to be killed before it
#: gives up and fails the job, so that a test that never kills cannot hang.
KILL_WAIT_SECONDS = 30


class MarkingParser(lexmill.Parser):
    """A Parser() whose every task leaves its worker's pid in marker_dir as it
    starts. The first task also links its marker to marker_dir/first and
    then waits for the test to kill its worker."""

    __slots__ = ("marker_dir",)

    def __init__(self, marker_dir):
        super().__init__()
        self.marker_dir = marker_dir

    def __reduce__(self):
        return MarkingParser, (self.marker_dir,)

    def _packed_frequencies(self, ranges, parts):
        marker = os.path.join(self.marker_dir, f"{os.getpid()}-{uuid.uuid4().hex}")
        with open(marker, "w", encoding="ascii") as written:
            written.write(str(os.getpid()))
        try:
            os.link(marker, os.path.join(self.marker_dir, "first"))
        except FileExistsError:
            return super()._packed_frequencies(ranges, parts)
        time.sleep(KILL_WAIT_SECONDS)
        raise RuntimeError(f"worker {os.getpid()} was not killed in {KILL_WAIT_SECONDS} s")


class KillingParser(lexmill.Parser):
    """A Parser() whose task over a range of the file named doomed kills its
    own worker, every time it runs."""

    __slots__ = ("doomed",)

    def __init__(self, doomed):
        super().__init__()
        self.doomed = doomed

    def __reduce__(self):
        return KillingParser, (self.doomed,)

    def _packed_frequencies(self, ranges, parts):
        if any(os.path.basename(os.fsdecode(path)) == self.doomed for path, _, _ in ranges):
            os.kill(os.getpid(), signal.SIGKILL)
        return super()._packed_frequencies(ranges, parts)
