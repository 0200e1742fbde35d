"""Fixtures of the module's tests: the lexmill command of the same build,
to compare the module with, and seeded random generators."""

import os
import random
import subprocess

import pytest

import model


class Command:
    """The lexmill command of the build under test."""

    def __init__(self, path):
        self.path = path

    def run(self, *args):
        """Its standard output for the arguments given (str or bytes)."""
        return subprocess.run([self.path, *args], check=True, stdout=subprocess.PIPE,
                              stdin=subprocess.DEVNULL, timeout=60).stdout

    def has_option(self, option):
        """Whether its --help names option."""
        return option in subprocess.run([self.path, "--help"], check=True, stdout=subprocess.PIPE,
                                        stdin=subprocess.DEVNULL, timeout=60, text=True).stdout

    @staticmethod
    def options(settings, directory):
        """Its options for Parser settings as model.random_settings gives
        them, with the common words in a file in `directory`."""
        sets = []
        for name, insignificant_rule in (("normal", False), ("significant", False),
                                         ("insignificant", True)):
            members = model.char_list(settings[name], insignificant_rule)
            sets.append(b"--%s=%s" % (name.encode(), _command_set(members)))
        options = sets + [b"--min=%d" % settings["min_length"],
                          b"--max=%d" % settings["max_length"]]
        if settings["common_words"]:
            listed = directory / "common.txt"
            listed.write_bytes(b"\n".join(settings["common_words"]))
            options.append(b"--common-words=" + bytes(listed))
        else:
            options.append(b"--no-common-words")
        return options


def _command_set(members):
    """A SET the command reads as exactly `members`: every byte escaped,
    runs as ranges, and a dash, which could join its neighbours, last."""
    out = []
    values = sorted(members - {ord("-")})
    i = 0
    while i < len(values):
        j = i
        while j + 1 < len(values) and values[j + 1] == values[j] + 1:
            j += 1
        if j - i >= 2:
            out.append(b"\\x%02x-\\x%02x" % (values[i], values[j]))
        else:
            out.extend(b"\\x%02x" % v for v in values[i:j + 1])
        i = j + 1
    if ord("-") in members:
        out.append(b"-")
    return b"".join(out)


@pytest.fixture
def command():
    path = os.environ.get("LEXMILL_COMMAND")
    if not path:
        pytest.skip("LEXMILL_COMMAND names no lexmill command (built without the tools)")
    return Command(path)


@pytest.fixture(params=range(4), ids=lambda seed: f"seed{seed}")
def rng(request):
    return random.Random(request.param)
