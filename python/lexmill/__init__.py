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
By default the engine works on bytes: only ASCII letters are folded.

With encoding="utf-8" the text is read as UTF-8 and the same rule goes
over characters (code points): the lists hold characters, ranges of them
and Unicode general categories (\\p{L}, \\p{Lu}, \\p{Pd}), the normal list
being by default "\\p{L}\\p{M}\\p{N}" (the letters, marks and digits of
every script); lengths count characters; a word is folded with Unicode's
full case folding and put in NFC, so that "Straße", "STRASSE" and
"strasse" are one word; every ill-formed UTF-8 sequence ends a word.
strip_diacritics=True drops the words' nonspacing marks too ("été" gives
"ete"). As the lexmill command does with -u and --strip-diacritics:

    >>> lexmill.Parser(encoding="utf-8").words("Straßen ÄRGER, l'été")
    ['strassen', 'ärger', 'l', 'été']

A text is a str, parsed as its UTF-8 bytes (with "surrogateescape": a str
decoded that way parses as its bytes did), or a bytes-like object whose
bytes are contiguous (a strided memoryview is a BufferError). Spans
are always offsets of bytes in the source (a str's UTF-8 bytes), in both
modes: source[start:end] holds the word's raw bytes. In the byte mode
words come back as str decoded from their bytes as UTF-8 with
"surrogateescape", so that nothing is lost (w.encode("utf-8",
"surrogateescape") gives the bytes back); in the UTF-8 mode they are
well-formed UTF-8 and come back as str decoded strictly, with no
surrogate ever; as bytes with as_bytes=True in both.

Every call that scans releases the GIL, so that threads scan in parallel;
one Parser may be used by several threads at once, shares one compiled set
of its common words among them, and pickles as its configuration (for
multiprocessing, Dask and the like). A call that waits on a file (a FIFO,
a pipe, a terminal) lets signal handlers run every 100 ms: Ctrl-C stops it.

Errors:
  - a file that cannot be opened or read: the OSError that open() raises
    for the same cause (FileNotFoundError, PermissionError,
    IsADirectoryError, ...), with errno, strerror and filename, and the
    engine's "Cannot open file NAME" or "Cannot read file NAME" as a note;
  - a setting or an argument of the wrong type: TypeError; a value the
    lexmill command would refuse: ValueError; each names the argument;
  - memory that ran out: MemoryError.
"""

import operator
import os

from . import _lexmill

__all__ = ["COMMON_WORDS", "ENCODINGS", "Parser"]
__version__ = _lexmill.__version__

_DEFAULTS = _lexmill.defaults()

#: The 121 common words that Parser() passes over, in upper case (the
#: comparison folds them as the words are folded).
COMMON_WORDS = tuple(word.decode("ascii") for word in _DEFAULTS["common_words"])

_INT64_MAX = 2**63 - 1


class _CommonWordsDefault:
    """The default of common_words, shown by its name in signatures (the
    121 words would fill help(Parser))."""

    __slots__ = ()

    def __repr__(self):
        return "COMMON_WORDS"


_COMMON_WORDS_DEFAULT = _CommonWordsDefault()


#: The encodings a Parser reads texts in, by the names it takes.
ENCODINGS = ("bytes", "utf-8")


def _encoding(value):
    """The engine's encoding for a Parser's encoding argument: True for
    UTF-8."""
    if not isinstance(value, str):
        raise TypeError(f"encoding must be a str, not {type(value).__name__}")
    if value.lower() in ("utf-8", "utf8"):
        return True
    if value == "bytes":
        return False
    raise ValueError(f"encoding must be one of {', '.join(map(repr, ENCODINGS))}, "
                     f"not {value!r}")


def _char_list(value, name, utf8):
    """A character list as the engine's bytes. In the byte mode a str
    stands for bytes by code point: "\\x80-\\xff" is the bytes 0x80 to 0xff;
    in the UTF-8 mode a str is its characters, as UTF-8."""
    if isinstance(value, str) and utf8:
        try:
            return value.encode("utf-8")
        except UnicodeEncodeError as error:
            raise ValueError(f"{name}: {value[error.start]!r} at {error.start} is a lone "
                             f"surrogate, which no UTF-8 text holds") from None
    if isinstance(value, str):
        try:
            return value.encode("latin-1")
        except UnicodeEncodeError as error:
            character = value[error.start]
            raise ValueError(
                f"{name}: {character!r} (U+{ord(character):04X}) is not a byte: a str list "
                f"holds characters U+0000 to U+00FF, each standing for its byte; for the "
                f"letters of UTF-8 text use encoding=\"utf-8\"") from None
    if isinstance(value, (bytes, bytearray, memoryview)):
        return bytes(value)
    raise TypeError(f"{name} must be str or bytes, not {type(value).__name__}")


def _int(value, name):
    try:
        return operator.index(value)
    except TypeError:
        raise TypeError(f"{name} must be an int, not {type(value).__name__}") from None


def _common_words(words):
    """The engine's common_words: None for the default list, which every
    default Parser shares; else an iterable of words, which the engine
    reads."""
    if words is _COMMON_WORDS_DEFAULT or words is COMMON_WORDS:
        return None
    if words is None:
        return ()
    if isinstance(words, (str, bytes, bytearray, memoryview)):
        raise TypeError("common_words must be an iterable of words, not one "
                        + type(words).__name__)
    try:
        iter(words)
    except TypeError:
        raise TypeError(f"common_words must be an iterable of words, not "
                        f"{type(words).__name__}") from None
    return words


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


def _ranges(files):
    """files_frequencies' files as (path, start, stop) triples."""
    if isinstance(files, (str, bytes, os.PathLike)):
        raise TypeError(f"files must be an iterable of paths or (path, start, stop) tuples, "
                        f"not one path ({type(files).__name__})")
    ranges = []
    for item in files:
        if isinstance(item, tuple):
            if len(item) != 3:
                raise TypeError(f"a range of files is (path, start, stop), not {len(item)} items")
            path, start, stop = item
            ranges.append((path, *_range(start, stop)))
        else:
            ranges.append((item, 0, _INT64_MAX))
    return ranges


def _restored(state):
    parser = Parser.__new__(Parser)
    parser._engine = _lexmill.Engine.from_state(state)
    parser._hash = None
    return parser


class Parser:
    """Takes the words out of texts and files, configured once.

    Parser() finds the words as the lexmill command does by default, with
    the word list window's configuration:

        Parser(normal="0-9A-Za-z", significant="./", insignificant=",",
               min_length=0, max_length=20, common_words=COMMON_WORDS,
               encoding="bytes", strip_diacritics=False)

    Every setting is keyword-only:

    encoding
        "bytes" (the default): a character is a byte, and only A-Z are
        lowered; "utf-8" (or "utf8"): the text is UTF-8, a character is a
        code point, and words are folded as Unicode folds case and put in
        NFC, as lexmill -u finds them. Spans count bytes in both.
    strip_diacritics
        With encoding="utf-8", words lose their nonspacing marks once
        folded ("café" gives "cafe"), and so do the common words, as
        lexmill --strip-diacritics does; with "bytes" a ValueError.
    normal, significant, insignificant
        Character lists of at most 255 bytes. In the byte mode: bytes, or
        a str whose characters (U+0000 to U+00FF) each stand for the byte
        of the same value, so that "\\x80-\\xff" is the bytes 0x80 to 0xff.
        In the UTF-8 mode: a str of characters, or its UTF-8 as bytes,
        which may name general categories too (\\p{L} every letter, \\p{Lu}
        the upper-case ones). A list holds characters and ranges such as
        "a-z"; a dash that is not the middle of a range stands for itself
        (in insignificant, "x--" holds x and the dash); a reversed range
        ("z-a") is refused. normal: the characters that form words; an
        empty list (the default) means "0-9A-Za-z", and in the UTF-8 mode
        "\\p{L}\\p{M}\\p{N}". significant: the characters kept inside a word
        only where a normal one follows. insignificant: the characters
        accepted inside a word and removed from it.
    min_length
        Words of fewer raw characters (bytes in the byte mode) are passed
        over, 0 to 32767.
    max_length
        Words are cut to this many characters, 1 to 255.
    common_words
        The words to pass over (compared with letters folded as words
        are), any iterable of str (taken as its UTF-8 bytes) or bytes;
        None or empty for none. An entry of more than 255 bytes is never a
        word.

    The settings are read-only attributes: the lists as bytes, the
    lengths as ints, the common words as a tuple of bytes, encoding as its
    name. Parsers with the same settings compare equal.
    """

    __slots__ = ("_engine", "_hash")

    def __init__(self, *, normal="", significant=_DEFAULTS["significant"],
                 insignificant=_DEFAULTS["insignificant"], min_length=_DEFAULTS["min_length"],
                 max_length=_DEFAULTS["max_length"], common_words=_COMMON_WORDS_DEFAULT,
                 encoding="bytes", strip_diacritics=False):
        utf8 = _encoding(encoding)
        if not isinstance(strip_diacritics, bool):
            raise TypeError(f"strip_diacritics must be a bool, not "
                            f"{type(strip_diacritics).__name__}")
        self._engine = _lexmill.Engine(
            _char_list(normal, "normal", utf8),
            _char_list(significant, "significant", utf8),
            _char_list(insignificant, "insignificant", utf8),
            _int(min_length, "min_length"), _int(max_length, "max_length"),
            _common_words(common_words), utf8, strip_diacritics)
        self._hash = None

    normal = property(lambda self: self._engine.normal, doc="The bytes that form words.")
    significant = property(lambda self: self._engine.significant,
                           doc="The bytes kept in a word only before a normal byte.")
    insignificant = property(lambda self: self._engine.insignificant,
                             doc="The bytes accepted in a word and removed from it.")
    min_length = property(lambda self: self._engine.min_length,
                          doc="Words of fewer raw characters are passed over.")
    max_length = property(lambda self: self._engine.max_length,
                          doc="Words are cut to this many characters.")
    encoding = property(lambda self: "utf-8" if self._engine.utf8 else "bytes",
                        doc='How texts are read: "bytes" or "utf-8".')
    strip_diacritics = property(lambda self: self._engine.strip_diacritics,
                                doc="Whether words lose their nonspacing marks (UTF-8 mode).")
    common_words = property(lambda self: self._engine.common_words,
                            doc="The words passed over, as a tuple of bytes; () for none.")

    def __eq__(self, other):
        if not isinstance(other, Parser):
            return NotImplemented
        return self._engine.same_settings(other._engine)

    def __hash__(self):
        if self._hash is None:
            self._hash = self._engine.settings_hash()
        return self._hash

    def __repr__(self):
        shown = ", ".join(f"{name}={getattr(self, name)!r}" for name in
                          ("normal", "significant", "insignificant", "min_length", "max_length"))
        words = len(self.common_words)
        mode = ""
        if self._engine.utf8:
            mode = f", encoding='utf-8', strip_diacritics={self.strip_diacritics!r}"
        return f"lexmill.Parser({shown}, common_words=<{words} words>{mode})"

    def __reduce__(self):
        # The common words travel as one bytes object, not one a word.
        return _restored, (self._engine.state(),)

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
        lowered, cut and cleaned. Offsets count bytes in both encodings: a
        str's spans count its UTF-8 bytes, so that in the UTF-8 mode
        text.encode()[start:end] is the word's raw text."""
        return self._engine.spans(text, bool(as_bytes))

    def file_words(self, path, start=0, stop=None, *, as_bytes=False):
        """The words of the file at path (str, bytes or os.PathLike) as a list.

        With start and stop, the words whose first byte lies in the byte
        range [start, stop) (stop None: to the end of the file), whole even
        where they run on past stop: the ranges of any partition of a file
        give the file's words in order. The offsets are of bytes in both
        encodings: in the UTF-8 mode a range may begin inside a character,
        whose bytes then belong to the range before. A file is opened once
        and read a block at a time.
        """
        return self._engine.file_words(path, *_range(start, stop), bool(as_bytes))

    def file_count(self, path, start=0, stop=None):
        """The number of words of the file at path, or of its byte range
        [start, stop) (see file_words)."""
        return self._engine.file_count(path, *_range(start, stop))

    def file_frequencies(self, path, start=0, stop=None, *, as_bytes=False):
        """A collections.Counter of the words of the file at path, or of
        its byte range [start, stop) (see file_words)."""
        return self._engine.files_frequencies([(path, *_range(start, stop))], bool(as_bytes))

    def files_frequencies(self, files, *, as_bytes=False):
        """A collections.Counter of the words of several files counted
        together, in one table: files is an iterable of paths, or of
        (path, start, stop) tuples for byte ranges (see file_words); one
        path alone is a TypeError. The sum of their file_frequencies,
        without a Counter for each."""
        return self._engine.files_frequencies(_ranges(files), bool(as_bytes))

    def file_spans(self, path, start=0, stop=None, *, as_bytes=False):
        """The words of the file at path, or of its byte range [start, stop)
        (see file_words), as (start, end, word) tuples with the offsets of
        their raw bytes in the file (bytes, in the UTF-8 mode too)."""
        return self._engine.file_spans(path, *_range(start, stop), bool(as_bytes))

    def iter_file_words(self, path, start=0, stop=None, *, as_bytes=False):
        """An iterator over the words of the file at path, or of its byte
        range [start, stop) (see file_words), in memory that does not grow
        with the file.

        The file is opened at once (errors in opening it are raised here)
        and closed after the last word, at close() or at the end of a with
        block, or when the iterator is dropped; words are read in batches
        of some thousands. Like a generator, the iterator serves one thread
        at a time: a next() while another thread reads the next batch
        raises ValueError, and the iterator goes on; after close(), or an
        error, next() raises StopIteration.

            with parser.iter_file_words("huge.txt") as words:
                for word in words:
                    ...
        """
        return self._engine.iter_file_words(path, *_range(start, stop), bool(as_bytes))

    @property
    def _utf8(self):
        return self._engine.utf8

    def _packed_frequencies(self, ranges, parts):
        """The counts of the (path, start, stop) ranges, counted in one
        table, as parts packed tables (bytes): the tasks of lexmill.dask."""
        return self._engine.packed_frequencies(ranges, parts)

    def _packed_frequencies_and_ill_formed(self, ranges, parts):
        """The same, and for each range the (count, first offset) of the
        ill-formed UTF-8 sequences it held in the UTF-8 mode (-1 for no
        first): the tasks of python3 -m lexmill.dask."""
        return self._engine.packed_frequencies_and_ill_formed(ranges, parts)
