"""Fixtures of the module's tests: the lexmill command of the same build,
to compare the module with, and seeded random generators."""

import os
import random
import subprocess

import pytest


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
        options = [b"--normal=" + settings["normal"],
                   b"--significant=" + settings["significant"],
                   b"--insignificant=" + settings["insignificant"],
                   b"--min=%d" % settings["min_length"], b"--max=%d" % settings["max_length"]]
        if settings["common_words"]:
            listed = directory / "common.txt"
            listed.write_bytes(b"\n".join(settings["common_words"]))
            options.append(b"--common-words=" + bytes(listed))
        else:
            options.append(b"--no-common-words")
        return options


@pytest.fixture
def command():
    path = os.environ.get("LEXMILL_COMMAND")
    if not path:
        pytest.skip("LEXMILL_COMMAND names no lexmill command (built without the tools)")
    return Command(path)


@pytest.fixture(params=range(4), ids=lambda seed: f"seed{seed}")
def rng(request):
    return random.Random(request.param)
