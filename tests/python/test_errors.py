"""Errors: each kind of file failure as the OSError its cause calls for,
bad arguments as TypeError or ValueError, memory that runs out as
MemoryError; a parser goes on working after any of them."""

import errno
import os
import shutil
import subprocess
import sys
import textwrap

import pytest

import lexmill

FILE_CALLS = ["file_words", "file_count", "file_frequencies", "file_spans", "iter_file_words",
              "files_frequencies"]


def call(parser, name, path, *args):
    if name == "files_frequencies":
        return parser.files_frequencies([(path, *args)] if args else [path])
    result = getattr(parser, name)(path, *args)
    return list(result) if name == "iter_file_words" else result


def open_error(path):
    """The OSError that Python's own open() and read() raise for path."""
    try:
        with open(path, "rb") as opened:
            opened.read()
    except OSError as error:
        return error
    raise AssertionError(f"{path} opens and reads")


def faulty_path(tmp_path, fault):
    """A path that fails to open or read as `fault` says, given as str,
    bytes or os.PathLike."""
    if fault == "missing":
        return tmp_path / "missing.txt"
    if fault == "missing, as bytes":
        return os.fsencode(tmp_path / "missing.txt")
    if fault == "missing, a name that is not UTF-8":
        return os.fsencode(tmp_path) + b"/caf\xe9.txt"
    if fault == "missing, as str":
        return str(tmp_path / "missing.txt")
    if fault == "a directory":
        return tmp_path
    if fault == "under a file":
        (tmp_path / "file.txt").write_text("words")
        return tmp_path / "file.txt" / "inside.txt"
    if fault == "a name too long":
        return tmp_path / ("x" * 300)
    if fault == "a loop of links":
        (tmp_path / "loop").symlink_to(tmp_path / "loop")
        return tmp_path / "loop"
    raise AssertionError(fault)


FAULTS = ["missing", "missing, as bytes", "missing, a name that is not UTF-8", "missing, as str",
          "a directory", "under a file", "a name too long", "a loop of links"]


@pytest.mark.parametrize("name", FILE_CALLS)
@pytest.mark.parametrize("fault", FAULTS)
def test_a_file_error_is_the_os_error_of_open(tmp_path, name, fault):
    path = faulty_path(tmp_path, fault)
    expected = open_error(path)
    with pytest.raises(OSError) as raised:
        call(lexmill.Parser(), name, path)
    error = raised.value
    assert type(error) is type(expected)
    assert (error.errno, error.strerror, error.filename) == (
        expected.errno, expected.strerror, os.fspath(path))
    assert str(error) == str(expected)
    # The engine's own words, opening or reading, come as a note.
    doing = "read" if fault == "a directory" else "open"
    assert error.__notes__ == [f"Cannot {doing} file {os.fsdecode(path)}"]


@pytest.mark.parametrize("name", FILE_CALLS)
def test_a_failing_read_is_an_os_error(name):
    # Reading the start of a process's memory, which nothing maps, fails.
    with pytest.raises(OSError) as raised:
        call(lexmill.Parser(), name, "/proc/self/mem")
    assert type(raised.value) is OSError
    assert (raised.value.errno, raised.value.filename) == (errno.EIO, "/proc/self/mem")
    assert raised.value.strerror == os.strerror(errno.EIO)
    assert raised.value.__notes__ == ["Cannot read file /proc/self/mem"]


PERMISSION_CHECK = textwrap.dedent("""
    import sys, lexmill
    try:
        getattr(lexmill.Parser(), sys.argv[1])(sys.argv[2])
    except PermissionError as e:
        print(e.errno, e.strerror, e.filename, e.__notes__)
""")


@pytest.mark.parametrize("name", FILE_CALLS[:5])
def test_an_unreadable_file_is_a_permission_error(tmp_path, name):
    path = tmp_path / "locked.txt"
    path.write_text("words")
    path.chmod(0)
    run = [sys.executable, "-c", PERMISSION_CHECK, name, str(path)]
    if os.geteuid() == 0:
        # Root reads any file; without the capabilities that let it, it is
        # refused as anyone else.
        setpriv = shutil.which("setpriv")
        if setpriv is None:
            pytest.skip("running as root, and setpriv is missing to drop the capability")
        run = [setpriv, "--bounding-set=-dac_override,-dac_read_search", *run]
    printed = subprocess.run(run, stdout=subprocess.PIPE, text=True, timeout=60)
    if printed.returncode != 0 and os.geteuid() == 0:
        pytest.skip("setpriv could not drop the capability here")
    assert printed.stdout == (f"{errno.EACCES} {os.strerror(errno.EACCES)} {path} "
                              f"['Cannot open file {path}']\n")


@pytest.mark.parametrize("text", [5, None, 1.5, ["a"], {"a": 1}])
@pytest.mark.parametrize("name", ["words", "count", "frequencies", "spans"])
def test_a_text_of_another_type_is_a_type_error(name, text):
    with pytest.raises(TypeError, match="text must be str or a bytes-like object, not"):
        getattr(lexmill.Parser(), name)(text)


@pytest.mark.parametrize("name", ["words", "count", "frequencies", "spans"])
def test_a_strided_buffer_is_refused_as_not_contiguous(name):
    with pytest.raises(BufferError, match="not C-contiguous"):
        getattr(lexmill.Parser(), name)(memoryview(b"hello world")[::2])


def test_a_str_with_a_lone_surrogate_that_no_byte_escapes_is_refused():
    with pytest.raises(UnicodeEncodeError):
        lexmill.Parser().words("ab \ud800 cd")


@pytest.mark.parametrize("name", FILE_CALLS)
@pytest.mark.parametrize("path, error", [(5, TypeError), (None, TypeError), ("a\0b", ValueError),
                                         (b"a\0b", ValueError), (["a"], TypeError)])
def test_a_bad_path_says_so(name, path, error):
    with pytest.raises(error):
        call(lexmill.Parser(), name, path)


@pytest.mark.parametrize("name", FILE_CALLS)
@pytest.mark.parametrize("start, stop, error, says", [
    (-1, None, ValueError, "start must be 0 or more, not -1"),
    (5, 4, ValueError, "stop must be start (5) or more, not 4"),
    ("0", None, TypeError, "start must be an int, not str"),
    (0, 2.5, TypeError, "stop must be an int, not float"),
])
def test_a_bad_range_says_which_end(tmp_path, name, start, stop, error, says):
    path = tmp_path / "text"
    path.write_text("alpha beta")
    with pytest.raises(error) as raised:
        call(lexmill.Parser(), name, path, start, stop)
    assert says in str(raised.value)


def test_a_parser_goes_on_after_errors(tmp_path):
    parser = lexmill.Parser()
    path = tmp_path / "text"
    path.write_text("alpha beta")
    for failing in (tmp_path / "missing", tmp_path, "/proc/self/mem"):
        with pytest.raises(OSError):
            parser.file_words(failing)
        assert parser.file_words(path) == ["alpha", "beta"]
        assert parser.words("gamma") == ["gamma"]


MEMORY_CHECK = textwrap.dedent("""
    import resource, sys, threading, lexmill
    parser = lexmill.Parser(common_words=None)
    # Ever new words, so that neither the list nor the counts stay small.
    text = b" ".join(b"%x" % i for i in range(4_000_000))
    # No throw comes before the limit, in the thread that calls: the C++
    # exception machinery of a module loaded at run time allocates a
    # thread's own data at its first throw, and aborts where it cannot.
    printed = []
    def call():
        try:
            getattr(parser, sys.argv[1])(text)
        except MemoryError:
            printed.append("MemoryError")
        printed.append(str(parser.words("still working")))
    # A thread made before the limit, which calls once it is set.
    go = threading.Event()
    def call_when_set():
        go.wait()
        call()
    thread = threading.Thread(target=call_when_set) if sys.argv[2] == "a thread" else None
    if thread is not None:
        thread.start()
    with open("/proc/self/status") as status:
        size = next(int(line.split()[1]) for line in status if line.startswith("VmSize:"))
    limit = (size + 64 * 1024) * 1024
    resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    if thread is None:
        call()
    else:
        go.set()
        thread.join()
    print("\\n".join(printed))
""")


@pytest.mark.parametrize("name", ["words", "frequencies", "spans"])
@pytest.mark.parametrize("where", ["the main thread", "a thread"])
def test_memory_that_runs_out_is_a_memory_error(name, where):
    printed = subprocess.run([sys.executable, "-c", MEMORY_CHECK, name, where],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=120)
    assert (printed.returncode, printed.stdout) == (0, "MemoryError\n['still', 'working']\n"), \
        printed.stderr
