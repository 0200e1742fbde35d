"""The Parser's settings: defaults, what each one does, how they are
checked, and how a parser pickles."""

import copy
import pickle
import pydoc

import pytest

import lexmill


def test_the_defaults_are_the_commands(command):
    parser = lexmill.Parser()
    assert (parser.normal, parser.significant, parser.insignificant) == (b"0-9A-Za-z", b"./", b",")
    assert (parser.min_length, parser.max_length) == (0, 20)
    assert parser.common_words == tuple(word.encode() for word in lexmill.COMMON_WORDS)
    help_text = command.run("--help")
    for default in (b'default "0-9A-Za-z"', b'default "./"', b'(default ",")', b"(default 0)",
                    b"at most 255 (default 20)", b"121 built-in"):
        assert default in help_text


def test_common_words_are_the_121_the_command_passes_over(command):
    assert len(lexmill.COMMON_WORDS) == len(set(lexmill.COMMON_WORDS)) == 121
    text = " ".join(lexmill.COMMON_WORDS) + " " + " ".join(lexmill.COMMON_WORDS).lower()
    assert command.run("-t", text) == b""
    everything = command.run("--no-common-words", "-t", text).decode().split()
    assert everything == text.lower().split()
    assert lexmill.Parser().words(text) == []
    assert lexmill.Parser(common_words=None).words(text) == everything


def test_the_version_is_the_commands(command):
    assert command.run("--version") == f"lexmill {lexmill.__version__}\n".encode()


@pytest.mark.parametrize("settings, text, words", [
    ({}, "The quick brown fox.", ["quick", "brown", "fox"]),
    ({}, "3.14 and 1,000 dogs.", ["3.14", "1000", "dogs"]),
    ({}, ".5 and 5. a./b", ["5", "5", "b"]),
    ({"normal": "a-z", "significant": "'", "insignificant": "", "min_length": 3,
      "max_length": 255, "common_words": None}, "don't stop me now", ["don't", "stop", "now"]),
    ({"normal": ""}, "Ab9 x", ["ab9", "x"]),
    ({"normal": b"a-z\xe9"}, b"caf\xe9 ABC", ["caf\udce9"]),
    ({"significant": ""}, "3.14", ["3", "14"]),
    ({"insignificant": "-"}, "well-known a-b", ["wellknown", "ab"]),
    ({"insignificant": "x--"}, "ax-b", ["ab"]),
    ({"min_length": 4}, "go gone 1,00", ["gone", "100"]),
    ({"max_length": 3}, "hello world", ["hel", "wor"]),
    ({"max_length": 255}, "x" * 300, ["x" * 255]),
    ({"common_words": ["Fox", b"BROWN"]}, "The quick brown fox.", ["the", "quick"]),
    ({"common_words": iter(["quick"])}, "The quick brown fox.", ["the", "brown", "fox"]),
    ({"common_words": ()}, "The fox.", ["the", "fox"]),
    ({"common_words": lexmill.COMMON_WORDS + ("fox",)}, "The quick brown fox.", ["quick", "brown"]),
])
def test_each_setting_does_what_it_says(settings, text, words):
    assert lexmill.Parser(**settings).words(text) == words


@pytest.mark.parametrize("settings, error, says", [
    ({"normal": 5}, TypeError, "normal must be str or bytes, not int"),
    ({"significant": None}, TypeError, "significant must be str or bytes"),
    ({"insignificant": ["a"]}, TypeError, "insignificant must be str or bytes"),
    ({"normal": "x" * 256}, ValueError, "normal: 256 bytes, more than 255"),
    ({"significant": "\xe9" * 256}, ValueError, "significant: 256 bytes, more than 255"),
    ({"normal": "z-a"}, ValueError, "normal: reversed range 'z-a'"),
    ({"significant": b"a.-\x01"}, ValueError, "significant: reversed range '.-\\001'"),
    ({"insignificant": "x-a"}, ValueError, "insignificant: reversed range 'x-a'"),
    ({"normal": "x--"}, ValueError, "normal: reversed range 'x--'"),
    ({"normal": "a-z\u0100"}, ValueError, "normal: '\u0100' (U+0100) is not a byte"),
    ({"significant": "\u20ac"}, ValueError, 'encoding="utf-8"'),
    ({"min_length": "3"}, TypeError, "min_length must be an int, not str"),
    ({"min_length": 2.0}, TypeError, "min_length must be an int, not float"),
    ({"min_length": -1}, ValueError, "min_length: -1 is not within 0..32767"),
    ({"min_length": 32768}, ValueError, "min_length: 32768 is not within 0..32767"),
    ({"max_length": 0}, ValueError, "max_length: 0 is not within 1..255"),
    ({"max_length": 256}, ValueError, "max_length: 256 is not within 1..255"),
    ({"max_length": 2**70}, ValueError, f"max_length: {2**70} is not within 1..255"),
    ({"max_length": None}, TypeError, "max_length must be an int, not NoneType"),
    ({"common_words": "the"}, TypeError, "common_words must be an iterable of words, not one str"),
    ({"common_words": b"the"}, TypeError, "not one bytes"),
    ({"common_words": 7}, TypeError, "common_words must be an iterable of words, not int"),
    ({"common_words": ["the", 7]}, TypeError, "each of common_words must be str or bytes, not int"),
])
def test_bad_settings_say_which(settings, error, says):
    with pytest.raises(error) as raised:
        lexmill.Parser(**settings)
    assert says in str(raised.value)


def test_an_iterator_of_common_words_that_fails_raises_its_error():
    def words():
        yield "the"
        raise LookupError("no more")
    with pytest.raises(LookupError, match="no more"):
        lexmill.Parser(common_words=words())


@pytest.mark.parametrize("listed, text, words", [
    # A str list is bytes by code point, as a bytes list of the same values.
    ("a-z\x80-\xff", b"caf\xc3\xa9 \xe9t\xe9", ["caf\xc3\xa9", "\xe9t\xe9"]),
    ("a-z\xe9", b"caf\xe9 caf\xc3\xa9", ["caf\xe9", "caf"]),
    ("\x00-\x20", b"a \x00b", [" \x00"]),
])
def test_a_str_list_stands_for_the_bytes_of_its_code_points(listed, text, words):
    by_str = lexmill.Parser(normal=listed, common_words=None)
    by_bytes = lexmill.Parser(normal=listed.encode("latin-1"), common_words=None)
    assert by_str == by_bytes
    assert by_str.normal == listed.encode("latin-1")
    expected = [word.encode("latin-1") for word in words]
    assert by_str.words(text, as_bytes=True) == by_bytes.words(text, as_bytes=True) == expected


def test_common_words_longer_than_any_word_are_kept_and_never_match():
    parser = lexmill.Parser(max_length=255, common_words=["x" * 256, "y" * 255, "z" * 1000])
    assert parser.common_words == (b"x" * 256, b"y" * 255, b"z" * 1000)
    # Cut to 255, "x" * 300 is not the 256-byte entry; "y" * 300 cut is.
    assert parser.words("x" * 300 + " " + "y" * 300) == ["x" * 255]


def test_help_shows_the_default_common_words_by_name():
    shown = pydoc.render_doc(lexmill.Parser)
    assert "common_words=COMMON_WORDS" in shown
    assert "ABOUT" not in shown
    assert lexmill.Parser(common_words=lexmill.COMMON_WORDS) == lexmill.Parser()


def test_settings_are_keyword_only_and_known():
    with pytest.raises(TypeError):
        lexmill.Parser("a-z")
    with pytest.raises(TypeError):
        lexmill.Parser(normals="a-z")


def test_settings_read_back_as_the_engine_takes_them():
    parser = lexmill.Parser(normal="a-zé", significant=bytearray(b"'"), insignificant=memoryview(b""),
                            min_length=True, max_length=7, common_words=["the", b"OF", "é"])
    assert parser.normal == b"a-z\xe9"
    assert parser.significant == b"'"
    assert parser.insignificant == b""
    assert (parser.min_length, parser.max_length) == (1, 7)
    assert parser.common_words == (b"the", b"OF", "é".encode())
    assert lexmill.Parser(normal="").normal == b"0-9A-Za-z"
    assert lexmill.Parser(common_words=None).common_words == ()
    with pytest.raises(AttributeError):
        parser.normal = b"x"


def test_parsers_with_the_same_settings_are_equal():
    assert lexmill.Parser() == lexmill.Parser(normal=b"0-9A-Za-z", common_words=list(lexmill.COMMON_WORDS))
    assert hash(lexmill.Parser()) == hash(lexmill.Parser(normal=""))
    assert lexmill.Parser() != lexmill.Parser(max_length=21)
    assert lexmill.Parser() != lexmill.Parser(common_words=None)
    assert lexmill.Parser() != "Parser()"
    assert repr(lexmill.Parser(common_words=None)) == (
        "lexmill.Parser(normal=b'0-9A-Za-z', significant=b'./', insignificant=b',', "
        "min_length=0, max_length=20, common_words=<0 words>)")


@pytest.mark.parametrize("settings", [
    {},
    {"normal": b"a-z\x00\xff", "significant": "'", "insignificant": "-", "min_length": 2,
     "max_length": 255, "common_words": [b"ab\xff", "cd"]},
])
def test_a_parser_pickles_and_copies_as_its_settings(settings):
    parser = lexmill.Parser(**settings)
    text = b"ab\xff cd ef-gh don't The 3.14 x\x00y" * 3
    for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
        restored = pickle.loads(pickle.dumps(parser, protocol))
        assert restored == parser
        assert restored.spans(text) == parser.spans(text)
    assert copy.deepcopy(parser).frequencies(text) == parser.frequencies(text)
