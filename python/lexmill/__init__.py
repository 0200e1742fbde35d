"""The words of a text, fast, as the Lexmill engine finds them.

    >>> import lexmill
    >>> p = lexmill.Parser()
    >>> p.words("The quick brown fox.")
    ['quick', 'brown', 'fox']
    >>> p.frequencies("3.14 and 1,000 dogs, 1,000 cats.")
    Counter({'1000': 2, '3.14': 1, 'dogs': 1, 'cats': 1})

A word starts at a normal byte and goes on over normal bytes, over
insignificant bytes (removed from the word: "1,000" gives "1000") and over
significant bytes that a normal byte follows ("3.14" stays whole, while the
full stop that ends a sentence ends the word). Words come out with A-Z
lowered and cut to max_length bytes; words shorter than min_length bytes
(counted before anything is removed) and the common words are passed over.
The engine works on bytes: only ASCII letters are folded.

A text is a str, parsed as its UTF-8 bytes (spans count those bytes), or a
bytes-like object. Words come back as str decoded from their bytes as UTF-8
with "surrogateescape", so that nothing is lost
(w.encode("utf-8", "surrogateescape") gives the bytes back), or as bytes
with as_bytes=True.

Every call that scans releases the GIL, so that threads scan in parallel;
one Parser may be used by several threads at once, and pickles as its
configuration (for multiprocessing, Dask and the like).

Errors:
  - a file that cannot be opened or read: OSError after its cause
    (FileNotFoundError, PermissionError, IsADirectoryError, ...), with the
    engine's message "Cannot open file NAME" or "Cannot read file NAME";
  - a setting or an argument of the wrong type: TypeError; a value out of
    range: ValueError; each names the setting or argument;
  - memory that ran out: MemoryError.
"""

import itertools
import operator
import os

from . import _lexmill

__all__ = ["COMMON_WORDS", "Parser"]
__version__ = _lexmill.__version__

_DEFAULTS = _lexmill.word_list_config()

#: The 121 common words that Parser() passes over, in upper case (the
#: comparison folds ASCII letters).
COMMON_WORDS = tuple(word.decode("ascii") for word in _DEFAULTS["common_words"])

_MAX_LIST_BYTES = 255  # a character list and a common word are short strings
_INT64_MAX = 2**63 - 1


def _as_bytes(value, what):
    if isinstance(value, str):
        return value.encode("utf-8", "surrogateescape")
    if isinstance(value, (bytes, bytearray, memoryview)):
        return bytes(value)
    raise TypeError(f"{what} must be str or bytes, not {type(value).__name__}")


def _char_list(value, name):
    data = _as_bytes(value, name)
    if len(data) > _MAX_LIST_BYTES:
        raise ValueError(f"{name} holds {len(data)} bytes; at most {_MAX_LIST_BYTES} are kept")
    return data


def _int(value, name):
    try:
        return operator.index(value)
    except TypeError:
        raise TypeError(f"{name} must be an int, not {type(value).__name__}") from None


def _length(value, name, lowest, highest):
    number = _int(value, name)
    if not lowest <= number <= highest:
        raise ValueError(f"{name} must be from {lowest} to {highest}, not {number}")
    return number


def _common_words(words):
    if words is None:
        return ()
    if isinstance(words, (str, bytes, bytearray, memoryview)):
        raise TypeError("common_words must be an iterable of words, not one "
                        + type(words).__name__)
    try:
        items = iter(words)
    except TypeError:
        raise TypeError(f"common_words must be an iterable of words, not "
                        f"{type(words).__name__}") from None
    checked = []
    for word in items:
        data = _as_bytes(word, "each of common_words")
        if len(data) > _MAX_LIST_BYTES:
            raise ValueError(f"common word {data[:20]!r}... holds {len(data)} bytes; "
                             f"words are at most {_MAX_LIST_BYTES}")
        checked.append(data)
    return tuple(checked)


def _path(path):
    name = os.fsencode(path)
    if b"\0" in name:
        raise ValueError("path: embedded null byte")
    return name


def _range(start, stop):
    # Offsets past any file's end mean its end.
    start = _int(start, "start")
    if start < 0:
        raise ValueError(f"start must be 0 or more, not {start}")
    if stop is None:
        return min(start, _INT64_MAX), _INT64_MAX
    stop = _int(stop, "stop")
    if stop < start:
        raise ValueError(f"stop must be start ({start}) or more, not {stop}")
    return min(start, _INT64_MAX), min(stop, _INT64_MAX)


def _parser(settings):
    return Parser(**settings)


class Parser:
    """Takes the words out of texts and files, configured once.

    Parser() finds the words as the lexmill command does by default, with
    the word list window's configuration:

        Parser(normal="0-9A-Za-z", significant="./", insignificant=",",
               min_length=0, max_length=20, common_words=COMMON_WORDS)

    Every setting is keyword-only:

    normal, significant, insignificant
        Character lists, str (encoded as UTF-8, each of its bytes standing
        for itself) or bytes, of at most 255 bytes. A list holds bytes and
        ranges such as "a-z"; a dash that is not the middle of a range
        stands for itself (in insignificant, "x--" holds x and the dash).
        normal: the bytes that form words; an empty list means "0-9A-Za-z".
        significant: the bytes kept inside a word only where a normal byte
        follows. insignificant: the bytes accepted inside a word and
        removed from it.
    min_length
        Words of fewer raw bytes are passed over, 0 to 32767.
    max_length
        Words are cut to this many bytes, 1 to 255.
    common_words
        The words to pass over (compared with ASCII letters folded), any
        iterable of str or bytes of at most 255 bytes each; None or empty
        for none.

    The settings are read-only attributes, as bytes and ints and a tuple
    of bytes. Parsers with the same settings compare equal.
    """

    __slots__ = ("_settings", "_engine")

    def __init__(self, *, normal=_DEFAULTS["normal"], significant=_DEFAULTS["significant"],
                 insignificant=_DEFAULTS["insignificant"], min_length=_DEFAULTS["min_length"],
                 max_length=_DEFAULTS["max_length"], common_words=COMMON_WORDS):
        settings = {
            "normal": _char_list(normal, "normal") or _DEFAULTS["normal"],
            "significant": _char_list(significant, "significant"),
            "insignificant": _char_list(insignificant, "insignificant"),
            "min_length": _length(min_length, "min_length", 0, 32767),
            "max_length": _length(max_length, "max_length", 1, _MAX_LIST_BYTES),
            "common_words": _common_words(common_words),
        }
        self._settings = settings
        self._engine = _lexmill.Engine(*settings.values())

    normal = property(lambda self: self._settings["normal"], doc="The bytes that form words.")
    significant = property(lambda self: self._settings["significant"],
                           doc="The bytes kept in a word only before a normal byte.")
    insignificant = property(lambda self: self._settings["insignificant"],
                             doc="The bytes accepted in a word and removed from it.")
    min_length = property(lambda self: self._settings["min_length"],
                          doc="Words of fewer raw bytes are passed over.")
    max_length = property(lambda self: self._settings["max_length"],
                          doc="Words are cut to this many bytes.")
    common_words = property(lambda self: self._settings["common_words"],
                            doc="The words passed over, as bytes; () for none.")

    def __eq__(self, other):
        if not isinstance(other, Parser):
            return NotImplemented
        return self._settings == other._settings

    def __hash__(self):
        return hash(tuple(self._settings.values()))

    def __repr__(self):
        settings = dict(self._settings)
        words = settings.pop("common_words")
        shown = ", ".join(f"{name}={value!r}" for name, value in settings.items())
        return f"lexmill.Parser({shown}, common_words=<{len(words)} words>)"

    def __reduce__(self):
        return _parser, (self._settings,)

    def words(self, text, *, as_bytes=False):
        """The words of text (str or bytes-like), in order, as a list."""
        return self._engine.words(text, bool(as_bytes))

    def count(self, text):
        """The number of words in text (str or bytes-like)."""
        return self._engine.count(text)

    def frequencies(self, text, *, as_bytes=False):
        """A collections.Counter of the words of text (str or bytes-like),
        in the order each word first appears."""
        return self._engine.frequencies(text, bool(as_bytes))

    def spans(self, text, *, as_bytes=False):
        """The words of text (str or bytes-like) as (start, end, word)
        tuples: text's raw bytes [start, end) hold the word before it was
        lowered, cut and cleaned. A str's spans count its UTF-8 bytes."""
        return self._engine.spans(text, bool(as_bytes))

    def file_words(self, path, start=0, stop=None, *, as_bytes=False):
        """The words of the file at path (str, bytes or os.PathLike) as a list.

        With start and stop, the words whose first byte lies in the byte
        range [start, stop) (stop None: to the end of the file), whole even
        where they run on past stop: the ranges of any partition of a file
        give the file's words in order. A file is read a block at a time.
        """
        return self._engine.file_words(_path(path), *_range(start, stop), bool(as_bytes))

    def file_count(self, path, start=0, stop=None):
        """The number of words of the file at path, or of its byte range
        [start, stop) (see file_words)."""
        return self._engine.file_count(_path(path), *_range(start, stop))

    def file_frequencies(self, path, start=0, stop=None, *, as_bytes=False):
        """A collections.Counter of the words of the file at path, or of
        its byte range [start, stop) (see file_words)."""
        return self._engine.ranges_frequencies([(_path(path), *_range(start, stop))],
                                               bool(as_bytes))

    def files_frequencies(self, files, *, as_bytes=False):
        """A collections.Counter of the words of several files counted
        together, in one table: files holds paths, or (path, start, stop)
        tuples for byte ranges (see file_words). The sum of their
        file_frequencies, without a Counter for each."""
        ranges = []
        for item in files:
            if isinstance(item, tuple):
                path, start, stop = item
                ranges.append((_path(path), *_range(start, stop)))
            else:
                ranges.append((_path(item), *_range(0, None)))
        return self._engine.ranges_frequencies(ranges, bool(as_bytes))

    def file_spans(self, path, start=0, stop=None, *, as_bytes=False):
        """The words of the file at path, or of its byte range [start, stop)
        (see file_words), as (start, end, word) tuples with the offsets of
        their raw bytes in the file."""
        return self._engine.file_spans(_path(path), *_range(start, stop), bool(as_bytes))

    def iter_file_words(self, path, start=0, stop=None, *, as_bytes=False):
        """An iterator over the words of the file at path, or of its byte
        range [start, stop) (see file_words), in memory that does not grow
        with the file.

        The file is opened at once (errors in opening it are raised here)
        and closed after the last word, or when the iterator is dropped;
        words are read in batches of some thousands. Like a generator, the
        iterator serves one thread at a time: a next() while another thread
        reads the next batch raises ValueError.
        """
        batches = self._engine.file_batches(_path(path), *_range(start, stop), bool(as_bytes))
        # chain hands out a batch's words at the cost of a C call each.
        return itertools.chain.from_iterable(batches)
