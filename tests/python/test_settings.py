"""The Parser's settings: defaults, what each one does, how they are
checked, and how a parser pickles."""

import copy
import pickle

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
    ({"normal": "x" * 256}, ValueError, "normal holds 256 bytes"),
    ({"significant": "é" * 128}, ValueError, "significant holds 256 bytes"),
    ({"min_length": "3"}, TypeError, "min_length must be an int, not str"),
    ({"min_length": 2.0}, TypeError, "min_length must be an int, not float"),
    ({"min_length": -1}, ValueError, "min_length must be from 0 to 32767, not -1"),
    ({"min_length": 32768}, ValueError, "min_length must be from 0 to 32767"),
    ({"max_length": 0}, ValueError, "max_length must be from 1 to 255, not 0"),
    ({"max_length": 256}, ValueError, "max_length must be from 1 to 255, not 256"),
    ({"max_length": None}, TypeError, "max_length must be an int, not NoneType"),
    ({"common_words": "the"}, TypeError, "common_words must be an iterable of words, not one str"),
    ({"common_words": b"the"}, TypeError, "not one bytes"),
    ({"common_words": 7}, TypeError, "common_words must be an iterable of words, not int"),
    ({"common_words": ["the", 7]}, TypeError, "each of common_words must be str or bytes, not int"),
    ({"common_words": ["x" * 256]}, ValueError, "holds 256 bytes; words are at most 255"),
])
def test_bad_settings_say_which(settings, error, says):
    with pytest.raises(error, match=None) as raised:
        lexmill.Parser(**settings)
    assert says in str(raised.value)


def test_settings_are_keyword_only_and_known():
    with pytest.raises(TypeError):
        lexmill.Parser("a-z")
    with pytest.raises(TypeError):
        lexmill.Parser(normals="a-z")


def test_settings_read_back_as_the_engine_takes_them():
    parser = lexmill.Parser(normal="a-zé", significant=bytearray(b"'"), insignificant=memoryview(b""),
                            min_length=True, max_length=7, common_words=["the", b"OF"])
    assert parser.normal == "a-zé".encode()
    assert parser.significant == b"'"
    assert parser.insignificant == b""
    assert (parser.min_length, parser.max_length) == (1, 7)
    assert parser.common_words == (b"the", b"OF")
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
