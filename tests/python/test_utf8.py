"""The UTF-8 mode of the module against lexmill -u of the same build, on
random texts of several scripts, composed and decomposed, with ill-formed
bytes: words, spans, counts and frequencies, in memory, from files and
over byte ranges; and the Parser's encoding and strip_diacritics
arguments as the command takes -u and --strip-diacritics."""

import collections
import pickle
import subprocess

import pytest

import lexmill

ROUNDS = 25

#: What the texts are made of: ASCII words and common words in any case,
#: Latin letters composed and decomposed (e + U+0301, a + U+0308), ß and
#: ẞ, Greek with its final sigma, Cyrillic, CJK, Hangul; punctuation that
#: byte lists glued to words (curly quotes, no-break space, dashes, €);
#: and ill-formed UTF-8 of every kind: stray continuation bytes, bytes
#: never used, a sequence cut short, overlongs, surrogates, beyond
#: U+10FFFF.
PIECES = [
    "the", "The", "THE", "and", "of", "word", "Straße", "STRASSE", "strasse", "ẞ",
    "café", "cafe\u0301", "CAFÉ", "Ärger", "a\u0308rger", "l’été", "Été", "naïve", "œuvre",
    "ΣΟΦΟΣ", "σοφός", "Οδυσσεύς", "ς", "Привет", "МИР", "ёлка", "日本語", "中文", "한국어",
    "ﬁ", "İstanbul", "3.14", "1,000", "12\u00a0000", "x", "Ω",
]
SEPARATORS = [" ", "  ", "\n", "\r\n", ", ", ". ", "\t", "—", "«", "»", "“", "”", "’", "€",
              "\u00a0", "\u2009", "-", "/", "'"]
ILL_FORMED = [b"\x80", b"\xbf", b"\xc0\xaf", b"\xc1", b"\xe0\x80\x80", b"\xed\xa0\x80",
              b"\xf4\x90\x80\x80", b"\xf5", b"\xff", b"\xfe", b"\xc3", b"\xe2\x82", b"\xf0\x9f\x98"]

#: Lists of characters, each one the command and the module both take:
#: general categories, ranges of code points, characters beyond ASCII.
NORMAL_LISTS = ["", r"\p{L}\p{M}\p{N}", r"\p{L}", r"\p{Ll}\p{Lu}0-9", "a-zà-ÿ", r"\p{L}\p{Mn}",
                r"a-zA-Zα-ωΑ-Ως", r"\p{Lo}\p{N}", r"0-9A-Za-z"]
SIGNIFICANT_LISTS = ["", "./", "’'", r"\p{Pd}", ".’"]
INSIGNIFICANT_LISTS = ["", ",", "\u00a0", "-", ",\u2009", r"\p{Mn}"]
COMMON_WORDS = ["the", "AND", "Straße", "ΣΟΦΟΣ", "ÉTÉ", "cafe", "日本語", "привет", "x"]


def random_text(rng, size):
    """Random UTF-8 of about size bytes, with some ill-formed bytes."""
    pieces, length = [], 0
    while length < size:
        choice = rng.random()
        if choice < 0.45:
            piece = rng.choice(PIECES).encode()
        elif choice < 0.85:
            piece = rng.choice(SEPARATORS).encode()
        elif choice < 0.95:
            piece = rng.choice(ILL_FORMED)
        else:
            piece = chr(rng.choice([rng.randrange(0x80, 0x800), rng.randrange(0x800, 0xd800),
                                    rng.randrange(0x10000, 0x110000)])).encode("utf-8",
                                                                           "surrogatepass")
        pieces.append(piece)
        length += len(piece)
    return b"".join(pieces)


def random_settings(rng):
    return {
        "encoding": "utf-8",
        "strip_diacritics": rng.random() < 0.4,
        "normal": rng.choice(NORMAL_LISTS),
        "significant": rng.choice(SIGNIFICANT_LISTS),
        "insignificant": rng.choice(INSIGNIFICANT_LISTS),
        "min_length": rng.choice([0, 0, 1, 2, 4]),
        "max_length": rng.choice([1, 3, 5, 20, 20, 255]),
        "common_words": rng.sample(COMMON_WORDS, rng.randint(0, len(COMMON_WORDS))),
    }


def command_options(settings, directory):
    """lexmill's options for the settings. The lists hold no backslash but
    that of \\p, which the command's escapes leave as it is."""
    options = ["-u"]
    if settings["strip_diacritics"]:
        options.append("--strip-diacritics")
    for name in ("normal", "significant", "insignificant"):
        options.append(f"--{name}={settings[name]}")
    options += [f"--min={settings['min_length']}", f"--max={settings['max_length']}"]
    if settings["common_words"]:
        listed = directory / "common.txt"
        listed.write_text("\n".join(settings["common_words"]), encoding="utf-8")
        options.append(f"--common-words={listed}")
    else:
        options.append("--no-common-words")
    return options


def lines(words):
    return b"".join(word + b"\n" for word in words)


def frequency_lines(counter):
    ordered = sorted(counter.items(), key=lambda item: (-item[1], item[0]))
    return b"".join(b"%d\t%s\n" % (count, word) for word, count in ordered)


def random_partition(rng, size):
    """Cuts of [0, size) at random bytes, inside characters too."""
    cuts = sorted(rng.sample(range(1, size), min(size - 1, rng.randint(0, 6)))) if size > 1 else []
    bounds = [0, *cuts, size]
    return list(zip(bounds, bounds[1:]))


def test_every_call_gives_the_commands_words(command, rng, tmp_path):
    path = tmp_path / "text"
    for _ in range(ROUNDS):
        settings = random_settings(rng)
        parser = lexmill.Parser(**settings)
        text = random_text(rng, rng.randint(0, 4000))
        path.write_bytes(text)
        options = command_options(settings, tmp_path)
        printed = command.run(*options, path)
        words = parser.words(text, as_bytes=True)
        assert lines(words) == printed, settings
        assert parser.file_words(path, as_bytes=True) == words, settings
        assert list(parser.iter_file_words(path, as_bytes=True)) == words, settings
        # As str: decoded strictly, so that no surrogate can come out, and
        # the same words; a str text parses as its bytes.
        as_str = parser.words(text)
        assert [word.encode("utf-8") for word in as_str] == words, settings
        assert parser.words(text.decode("utf-8", "surrogateescape"), as_bytes=True) == words
        assert list(parser.iter_file_words(path)) == as_str

        count = int(command.run("-c", *options, path))
        assert parser.count(text) == parser.file_count(path) == count == len(words), settings

        # Spans are byte offsets into the source, as --offsets prints them.
        spans = parser.spans(text, as_bytes=True)
        assert b"".join(b"%d\t%d\t%s\n" % span for span in spans) == command.run(
            "--offsets", *options, path), settings
        assert parser.file_spans(path, as_bytes=True) == spans
        assert [(start, end, word.encode()) for start, end, word in parser.spans(text)] == spans
        for start, end, word in spans:
            assert parser.words(text[start:end], as_bytes=True) in ([word], []), settings

        counted = collections.Counter(words)
        assert frequency_lines(counted) == command.run("--freq", *options, path), settings
        frequencies = parser.frequencies(text, as_bytes=True)
        assert list(frequencies.items()) == list(counted.items()), settings
        assert parser.file_frequencies(path, as_bytes=True) == counted
        assert parser.frequencies(text) == collections.Counter(as_str)


def test_byte_ranges_give_the_whole_files_words(rng, tmp_path):
    path = tmp_path / "text"
    for _ in range(ROUNDS):
        settings = random_settings(rng)
        parser = lexmill.Parser(**settings)
        text = random_text(rng, rng.randint(0, 3000))
        path.write_bytes(text)
        ranges = random_partition(rng, len(text))
        whole = parser.file_spans(path, as_bytes=True)
        pieces = [span for start, stop in ranges
                  for span in parser.file_spans(path, start, stop, as_bytes=True)]
        assert pieces == whole, (settings, ranges)
        assert [word for start, stop in ranges
                for word in parser.iter_file_words(path, start, stop)] == parser.file_words(path)
        assert sum(parser.file_count(path, start, stop) for start, stop in ranges) == len(whole)
        assert parser.files_frequencies([(path, start, stop) for start, stop in ranges]) == \
            parser.file_frequencies(path)


def test_ascii_text_gives_the_byte_modes_words(rng):
    # The same lists, in both modes, on text of ASCII alone.
    for _ in range(ROUNDS):
        text = bytes(rng.choice(b"abcXYZ09 .,/'-\n\tthe") for _ in range(rng.randint(0, 2000)))
        settings = {"normal": rng.choice(["", "a-z", "0-9A-Za-z", "a-c"]),
                    "significant": rng.choice(["", "./", "'"]),
                    "insignificant": rng.choice(["", ",", "-"]),
                    "min_length": rng.choice([0, 2]), "max_length": rng.choice([3, 20])}
        byte_mode = lexmill.Parser(**settings)
        utf8 = lexmill.Parser(encoding="utf-8", **{**settings, "normal": settings["normal"]
                                                     or "0-9A-Za-z"})
        assert utf8.spans(text) == byte_mode.spans(text), settings


@pytest.mark.parametrize("text, settings, expected", [
    ("Straßen ÄRGER über Über", {}, ["strassen", "ärger", "über", "über"]),
    ("ΣΟΦΟΣ σοφός", {}, ["σοφοσ", "σοφόσ"]),
    ("cafe\u0301 CAFÉ café", {}, ["café"] * 3),
    ("Ça déjà ΣΟΦΌΣ", {"strip_diacritics": True}, ["ca", "deja", "σοφοσ"]),
    ("The THE the Straße strasse", {"common_words": ["the", "STRASSE"]}, []),
    ("été ÉTÉ ete", {"common_words": ["Été"], "strip_diacritics": True}, []),
    ("日本語 中文", {"max_length": 2}, ["日本", "中文"]),
    ("l’été", {"significant": "’"}, ["l’été"]),
    (b"Ab\xffcd \xc3", {}, ["ab", "cd"]),
    (b"caf\xc3\xa9\xe2\x82 x", {"common_words": ()}, ["café", "x"]),
])
def test_words_of_each_script(text, settings, expected):
    parser = lexmill.Parser(encoding="utf-8", **settings)
    assert parser.words(text) == expected


@pytest.mark.parametrize("arguments, error, says, option", [
    ({"encoding": "latin-1"}, ValueError, "encoding must be one of 'bytes', 'utf-8', not "
                                          "'latin-1'", None),
    ({"encoding": b"utf-8"}, TypeError, "encoding must be a str, not bytes", None),
    ({"strip_diacritics": True}, ValueError, "strip_diacritics: only the UTF-8 mode", [
        "--strip-diacritics"]),
    ({"strip_diacritics": 1, "encoding": "utf-8"}, TypeError,
     "strip_diacritics must be a bool, not int", None),
    ({"encoding": "utf-8", "normal": r"\p{Xx}"}, ValueError, "normal: ", ["-u", r"--normal=\p{Xx}"]),
    ({"encoding": "utf-8", "normal": "ω-α"}, ValueError, "normal: reversed range",
     ["-u", "--normal=ω-α"]),
    ({"encoding": "utf-8", "significant": b"\xff"}, ValueError, "significant: not UTF-8",
     ["-u", b"--significant=\xff"]),
    ({"encoding": "utf-8", "insignificant": "\udc80"}, ValueError,
     "insignificant: '\\udc80' at 0 is a lone surrogate", None),
    ({"normal": "α-ω"}, ValueError, "normal: 'α' (U+03B1) is not a byte", None),
    ({"encoding": "utf-8", "normal": "é" * 128}, ValueError, "normal: 256 bytes, more than 255",
     ["-u", "--normal=" + "é" * 128]),
])
def test_arguments_the_command_refuses_too(command, tmp_path, arguments, error, says, option):
    with pytest.raises(error) as raised:
        lexmill.Parser(**arguments)
    assert says in str(raised.value)
    if option is not None:
        (tmp_path / "text").write_bytes(b"words")
        result = subprocess.run([command.path, *option, tmp_path / "text"],
                                capture_output=True, timeout=60)
        assert result.returncode == 2, result.stderr


def test_the_mode_travels_with_the_parser():
    parser = lexmill.Parser(encoding="UTF-8", strip_diacritics=True, common_words=["Été"],
                            max_length=5)
    assert (parser.encoding, parser.strip_diacritics) == ("utf-8", True)
    assert parser.normal == rb"\p{L}\p{M}\p{N}"
    copy = pickle.loads(pickle.dumps(parser))
    assert copy == parser and hash(copy) == hash(parser)
    assert (copy.encoding, copy.strip_diacritics) == ("utf-8", True)
    assert copy.words("ÉTÉ Ärgerlich") == parser.words("ÉTÉ Ärgerlich") == ["arger"]
    others = [lexmill.Parser(), lexmill.Parser(encoding="utf-8"),
              lexmill.Parser(encoding="utf-8", strip_diacritics=True)]
    assert len(set(others)) == 3 and others[1] != others[2] != others[0]
    assert repr(parser).endswith(", common_words=<1 words>, encoding='utf-8', "
                                 "strip_diacritics=True)")
    assert "encoding" not in repr(lexmill.Parser())
    assert (lexmill.Parser().encoding, lexmill.Parser().strip_diacritics) == ("bytes", False)
    # A byte mode Parser's state of before the UTF-8 mode still restores.
    old_state = parser._engine.state()[:7]
    restored = lexmill._restored(old_state)
    assert restored.encoding == "bytes" and restored.max_length == 5


def test_byte_mode_words_are_unchanged_beside_the_utf8_mode():
    text = "Straße café".encode()
    assert lexmill.Parser().words(text) == ["stra", "e", "caf"]
    assert lexmill.Parser(normal="a-zA-Z\x80-\xff").words(text) == ["straße", "café"]
    assert lexmill.Parser(normal="a-zA-Z\x80-\xff").words(b"\xffab") == ["\udcffab"]
