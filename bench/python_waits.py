"""How long a call of the module takes to answer Ctrl-C while it waits on a
FIFO (no writer yet; a writer that went quiet) and on a pipe as
/dev/stdin, and how much memory a Parser with 1,000,000 common words
holds, alone and used by 8 threads at once. Prints a Markdown section.

    python_waits.py ROUNDS
"""
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

import lexmill

WAITS = ("file_words", "file_count", "file_frequencies", "iter_file_words")

# Measured in a process of its own, so that its memory is the Parser's.
MEMORY = """
import sys, threading, lexmill
def resident():
    with open("/proc/self/status") as status:
        return next(int(line.split()[1]) for line in status if line.startswith("VmRSS:")) * 1024
words = [b"w%07d" % i for i in range(1_000_000)] if sys.argv[1] == "list" else None
text = b"some words w0000001 and 3.14 " * 20000
before = resident()
parser = lexmill.Parser(common_words=words)
parser.count(b"compiled")
alone = resident() - before
threads = [threading.Thread(target=parser.count, args=(text,)) for _ in range(8)]
for thread in threads:
    thread.start()
for thread in threads:
    thread.join()
print(alone, resident() - before)
"""


def wait_in_poll(tid):
    """Returns once thread tid waits in poll (x86-64: poll, ppoll)."""
    while True:
        with open(f"/proc/self/task/{tid}/syscall") as state:
            if state.read().split()[0] in ("7", "271"):
                return
        time.sleep(0.001)


def answer_seconds(name, quiet_writer, elsewhere):
    """Seconds from a SIGINT to the KeyboardInterrupt out of the call: sent
    to the calling thread, whose wait it breaks, or (elsewhere) to the
    process while the calling thread blocks it, so that another thread
    takes it and the call sees it only at the end of a wait."""
    with tempfile.TemporaryDirectory() as directory:
        fifo = os.path.join(directory, "fifo")
        os.mkfifo(fifo)
        writer = None
        if quiet_writer:
            writer = os.open(fifo, os.O_RDWR)
            os.write(writer, b"alpha beta " * 100)
        main = threading.get_native_id()
        sent = []

        def interrupt():
            wait_in_poll(main)
            time.sleep(0.05)  # well inside the wait
            sent.append(time.perf_counter())
            if elsewhere:
                os.kill(os.getpid(), signal.SIGINT)
            else:
                signal.pthread_kill(threading.main_thread().ident, signal.SIGINT)

        thread = threading.Thread(target=interrupt)
        thread.start()
        if elsewhere:
            signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGINT})
        try:
            result = getattr(lexmill.Parser(), name)(fifo)
            list(result)
        except KeyboardInterrupt:
            answered = time.perf_counter()
        finally:
            signal.pthread_sigmask(signal.SIG_UNBLOCK, {signal.SIGINT})
        thread.join()
        if writer is not None:
            os.close(writer)
        return answered - sent[0]


def stdin_answer_seconds():
    program = ("import lexmill, sys, time\n"
               "print('reading', flush=True)\n"
               "try:\n"
               "    lexmill.Parser().file_words('/dev/stdin')\n"
               "except KeyboardInterrupt:\n"
               "    print(time.clock_gettime(time.CLOCK_MONOTONIC), flush=True)\n")
    with subprocess.Popen([sys.executable, "-c", program], stdin=subprocess.PIPE,
                          stdout=subprocess.PIPE) as reader:
        reader.stdout.readline()
        while True:
            with open(f"/proc/{reader.pid}/syscall") as state:
                if state.read().split()[0] in ("7", "271"):
                    break
            time.sleep(0.001)
        time.sleep(0.05)
        sent = time.clock_gettime(time.CLOCK_MONOTONIC)
        reader.send_signal(signal.SIGINT)
        answered = float(reader.stdout.readline())
        reader.stdin.close()
    return answered - sent


def main():
    rounds = int(sys.argv[1])
    print("## The module's waits and its common words (`bench/python_waits.py`)\n")
    print(f"Ctrl-C (SIGINT, 50 ms into the wait) to the KeyboardInterrupt out of the call, "
          f"in milliseconds, median / most of {rounds}: the signal to the calling thread, or "
          f"taken by another thread of the process.\n")
    print("| call | FIFO, no writer yet | FIFO, a writer gone quiet | no writer, another thread "
          "| quiet writer, another thread |")
    print("|---|---:|---:|---:|---:|")
    for name in WAITS:
        cells = []
        for elsewhere in (False, True):
            for quiet in (False, True):
                seconds = [answer_seconds(name, quiet, elsewhere) for _ in range(rounds)]
                cells.append(f"{1000 * statistics.median(seconds):.0f} / "
                             f"{1000 * max(seconds):.0f}")
        print(f"| {name} | " + " | ".join(cells) + " |")
    seconds = [stdin_answer_seconds() for _ in range(rounds)]
    print(f"\nA `file_words('/dev/stdin')` on a pipe, in a process of its own: "
          f"{1000 * statistics.median(seconds):.0f} / {1000 * max(seconds):.0f} ms.\n")
    held = {}
    for kind in ("none", "list"):
        out = subprocess.run([sys.executable, "-c", MEMORY, kind], check=True,
                             capture_output=True, text=True).stdout.split()
        held[kind] = [int(field) for field in out]
    listed, count = 8_000_000, 1_000_000
    print("A Parser with 1,000,000 common words of 8 bytes (`b\"w%07d\"`), resident memory "
          "beyond one without them:\n")
    print("| | MB | bound: 2 x the list's bytes + 16 bytes a word |")
    print("|---|---:|---:|")
    for label, index in (("compiled, one thread", 0), ("after 8 threads at once", 1)):
        extra = held["list"][index] - held["none"][index]
        print(f"| {label} | {extra / 1e6:.1f} | {(2 * listed + 16 * count) / 1e6:.1f} |")


if __name__ == "__main__":
    main()
