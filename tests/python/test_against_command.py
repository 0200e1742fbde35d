"""Every call of the module against the lexmill command of the same build
and the plain model, on random texts and configurations."""

import collections
import subprocess

import pytest

import lexmill
import model

ROUNDS = 30


def lines(words):
    return b"".join(word + b"\n" for word in words)


def test_the_default_parser_finds_the_commands_default_words(command, rng, tmp_path):
    parser = lexmill.Parser()
    path = tmp_path / "text"
    for _ in range(ROUNDS):
        text = model.random_text(rng, rng.randint(0, 3000))
        path.write_bytes(text)
        printed = command.run(path)
        assert lines(parser.words(text, as_bytes=True)) == printed
        assert lines(parser.file_words(path, as_bytes=True)) == printed
        assert parser.count(text) == int(command.run("-c", path))


def test_each_call_gives_the_commands_words_on_random_configurations(command, rng, tmp_path):
    path = tmp_path / "text"
    for _ in range(ROUNDS):
        settings = model.random_settings(rng)
        parser = lexmill.Parser(**settings)
        text = model.random_text(rng, rng.randint(0, 3000))
        path.write_bytes(text)
        options = command.options(settings, tmp_path)
        expected = model.words(text, settings)
        # The model stands for the command here, and for what a line of
        # output cannot show (a word may hold a line end).
        assert lines(expected) == command.run(*options, path), settings
        assert parser.words(text, as_bytes=True) == expected, settings
        assert parser.file_words(path, as_bytes=True) == expected, settings
        assert list(parser.iter_file_words(path, as_bytes=True)) == expected, settings
        count = int(command.run("-c", *options, path))
        assert parser.count(text) == parser.file_count(path) == count, settings
        # A Counter of the words in the order each first came, as
        # Counter(words) would build it.
        counted = list(collections.Counter(expected).items())
        assert list(parser.frequencies(text, as_bytes=True).items()) == counted, settings
        assert list(parser.file_frequencies(path, as_bytes=True).items()) == counted, settings


def test_a_parser_refuses_what_the_command_refuses(command, rng, tmp_path):
    # Character lists with and without reversed ranges, some of more than
    # 255 bytes: a ValueError naming the argument exactly where the
    # command's option is a usage error.
    text = tmp_path / "text"
    text.write_bytes(b"some words")
    for _ in range(ROUNDS):
        name, insignificant_rule = rng.choice([("normal", False), ("significant", False),
                                               ("insignificant", True)])
        listed = model.random_list(rng, insignificant_rule=insignificant_rule, allow_reversed=True)
        if rng.random() < 0.1:
            listed *= 300 // max(1, len(listed))
        escaped = b"".join(b"\\x%02x" % byte for byte in listed)
        refused = subprocess.run([command.path, b"--%s=%s" % (name.encode(), escaped), text],
                                 capture_output=True, timeout=60).returncode == 2
        try:
            lexmill.Parser(**{name: listed})
        except ValueError as error:
            assert refused, (name, listed, error)
            assert str(error).startswith(name + ": ")
        else:
            assert not refused, (name, listed)


def test_spans_are_the_models_and_their_bytes_parse_to_their_word(rng, tmp_path):
    path = tmp_path / "text"
    for _ in range(ROUNDS):
        settings = model.random_settings(rng)
        parser = lexmill.Parser(**settings)
        text = model.random_text(rng, rng.randint(0, 3000))
        path.write_bytes(text)
        expected = model.spans(text, settings)
        assert parser.spans(text, as_bytes=True) == expected, settings
        assert parser.file_spans(path, as_bytes=True) == expected, settings
        for start, end, word in expected:
            assert parser.words(text[start:end], as_bytes=True) == [word], (settings, start)


def test_character_lists_and_common_words_may_hold_nul(rng):
    for _ in range(ROUNDS):
        settings = model.random_settings(rng, allow_nul=True)
        settings["common_words"] += (b"a\x00b",)
        text = model.random_text(rng, rng.randint(0, 2000)) + b"A\x00B"
        parser = lexmill.Parser(**settings)
        assert parser.spans(text, as_bytes=True) == model.spans(text, settings), settings


def test_long_texts_cross_the_batches_and_blocks(command, tmp_path):
    # Far more words than one batch and more bytes than one file block,
    # with the longest words the engine gives.
    word_run = b"x" * 300
    text = b" ".join([b"alpha Beta 3.14 1,000 %d" % i for i in range(40000)] + [word_run] * 50)
    path = tmp_path / "long"
    path.write_bytes(text)
    parser = lexmill.Parser(max_length=255)
    printed = command.run("--max=255", path)
    assert lines(parser.words(text, as_bytes=True)) == printed
    assert lines(parser.file_words(path, as_bytes=True)) == printed
    assert lines(parser.iter_file_words(path, as_bytes=True)) == printed
    assert parser.file_count(path) == printed.count(b"\n")
    frequencies = parser.file_frequencies(path, as_bytes=True)
    assert frequencies == collections.Counter(printed.split(b"\n")[:-1])
    assert frequencies[b"x" * 255] == 50


@pytest.mark.parametrize("as_bytes", [False, True])
def test_str_texts_parse_as_their_utf8_bytes(rng, as_bytes):
    parser = lexmill.Parser(normal=b"a-z\x80-\xff", common_words=None)
    for _ in range(ROUNDS):
        data = model.random_text(rng, rng.randint(0, 2000))
        text = data.decode("utf-8", "surrogateescape")
        assert parser.words(text, as_bytes=as_bytes) == parser.words(data, as_bytes=as_bytes)
        assert parser.spans(text, as_bytes=as_bytes) == parser.spans(data, as_bytes=as_bytes)
        assert parser.count(text) == parser.count(data)
        assert parser.frequencies(text, as_bytes=as_bytes) == parser.frequencies(data, as_bytes=as_bytes)


def test_str_words_give_their_bytes_back_through_surrogateescape(rng, tmp_path):
    parser = lexmill.Parser(normal=b"a-z\x80-\xff", insignificant=b"\xc3", common_words=None)
    path = tmp_path / "text"
    for _ in range(ROUNDS):
        data = model.random_text(rng, rng.randint(0, 2000))
        path.write_bytes(data)
        expected = parser.words(data, as_bytes=True)
        for words in (parser.words(data), parser.file_words(path), list(parser.iter_file_words(path)),
                      [word for _, _, word in parser.spans(data)]):
            assert all(isinstance(word, str) for word in words)
            assert [word.encode("utf-8", "surrogateescape") for word in words] == expected
        counted = [word.encode("utf-8", "surrogateescape") for word in parser.frequencies(data)]
        assert counted == list(dict.fromkeys(expected))


def test_non_ascii_words_decode_as_utf8():
    parser = lexmill.Parser(normal=b"a-z\x80-\xff", common_words=None)
    assert parser.words("café naïve 東京 x") == ["café", "naïve", "東京", "x"]
    assert parser.words(b"caf\xe9 \xff") == ["caf\udce9", "\udcff"]
    assert parser.spans("é ab") == [(0, 2, "é"), (3, 5, "ab")]


@pytest.mark.parametrize("kind", [bytes, bytearray, memoryview, str])
def test_every_kind_of_text_gives_the_same_words(kind):
    parser = lexmill.Parser()
    data = b"The quick brown fox. 3.14 and 1,000 dogs; e.g. mr.smith"
    text = data.decode() if kind is str else kind(data)
    assert parser.words(text) == ["quick", "brown", "fox", "3.14", "1000", "dogs", "e.g", "mr.smith"]
    assert parser.count(text) == 8


def test_a_text_longer_than_a_short_string_is_parsed_whole():
    parser = lexmill.Parser()
    text = "word " * 1000 + "last"
    assert parser.count(text) == 1001
    assert parser.words(text)[-1] == "last"
