"""Byte ranges of files: the words whose first byte lies in [start, stop),
so that the ranges of any partition give the whole file."""

import collections
import pathlib

import pytest

import lexmill
import model

ROUNDS = 20


def random_partition(rng, size):
    cuts = sorted(rng.randint(0, size) for _ in range(rng.randint(0, 6)))
    bounds = [0, *cuts, size]
    return list(zip(bounds, bounds[1:]))


def test_random_partitions_give_the_whole_file(rng, tmp_path):
    path = tmp_path / "text"
    for _ in range(ROUNDS):
        settings = model.random_settings(rng)
        parser = lexmill.Parser(**settings)
        text = model.random_text(rng, rng.randint(0, 3000))
        path.write_bytes(text)
        whole = parser.file_spans(path, as_bytes=True)
        parts = random_partition(rng, len(text))
        # The last range is open-ended half the time.
        if rng.random() < 0.5:
            parts[-1] = (parts[-1][0], None)
        spans = [span for start, stop in parts
                 for span in parser.file_spans(path, start, stop, as_bytes=True)]
        assert spans == whole, (settings, parts)
        assert [w for start, stop in parts
                for w in parser.file_words(path, start, stop, as_bytes=True)] == [w for _, _, w in whole]
        assert [w for start, stop in parts
                for w in parser.iter_file_words(path, start, stop, as_bytes=True)] == [w for _, _, w in whole]
        assert sum(parser.file_count(path, start, stop) for start, stop in parts) == len(whole)
        total = collections.Counter()
        for start, stop in parts:
            total.update(parser.file_frequencies(path, start, stop, as_bytes=True))
        assert total == collections.Counter(w for _, _, w in whole)
        assert parser.files_frequencies([(path, start, stop) for start, stop in parts],
                                        as_bytes=True) == total


def test_a_range_holds_the_words_that_start_in_it(rng, tmp_path):
    path = tmp_path / "text"
    for _ in range(ROUNDS):
        settings = model.random_settings(rng)
        parser = lexmill.Parser(**settings)
        text = model.random_text(rng, rng.randint(0, 3000))
        path.write_bytes(text)
        start = rng.randint(0, len(text) + 2)
        stop = rng.randint(start, len(text) + 4)
        expected = [span for span in model.spans(text, settings) if start <= span[0] < stop]
        assert parser.file_spans(path, start, stop, as_bytes=True) == expected, (settings, start, stop)


def test_ranges_of_a_file_larger_than_a_block(tmp_path):
    text = b"".join(b"w%d, 1,000 e.g. %d.5 " % (i, i) for i in range(30000))
    path = tmp_path / "big"
    path.write_bytes(text)
    parser = lexmill.Parser()
    whole = parser.file_spans(path)
    step = len(text) // 7 + 1
    parts = [span for start in range(0, len(text), step)
             for span in parser.file_spans(path, start, start + step)]
    assert parts == whole
    assert whole[-1][2] == "29999.5"


@pytest.mark.parametrize("start, stop", [(0, 0), (5, 5), (100, 200), (10**30, None), (0, 10**30)])
def test_empty_and_outsized_ranges(tmp_path, start, stop):
    path = tmp_path / "text"
    path.write_bytes(b"alpha beta gamma")
    parser = lexmill.Parser()
    end = 10**30 if stop is None else stop
    expected = [w for s, _, w in parser.file_spans(path) if start <= s < end]
    assert parser.file_words(path, start, stop) == expected
    assert parser.file_count(path, start, stop) == len(expected)


def test_files_frequencies_count_files_and_ranges_together(rng, tmp_path):
    parser = lexmill.Parser()
    paths = []
    for index in range(4):
        path = tmp_path / f"part{index}.txt"
        path.write_bytes(model.random_text(rng, rng.randint(0, 3000)))
        paths.append(path)
    files = [paths[0], (paths[1], 10, None), str(paths[2]), (paths[1], 0, 10), paths[3], paths[0]]
    expected = collections.Counter()
    for item in files:
        path, start, stop = item if isinstance(item, tuple) else (item, 0, None)
        expected.update(parser.file_frequencies(path, start, stop))
    assert parser.files_frequencies(files) == expected
    assert parser.files_frequencies([]) == collections.Counter()


def test_files_frequencies_name_the_file_that_cannot_be_opened(tmp_path):
    present = tmp_path / "present.txt"
    present.write_bytes(b"words")
    missing = tmp_path / "missing.txt"
    with pytest.raises(FileNotFoundError) as raised:
        lexmill.Parser().files_frequencies([present, (missing, 0, None), present])
    assert raised.value.filename == str(missing)
    with pytest.raises(ValueError, match="stop"):
        lexmill.Parser().files_frequencies([(present, 3, 1)])


@pytest.mark.parametrize("files, says", [
    ("a.txt", "not one path (str)"),
    (b"a.txt", "not one path (bytes)"),
    (pathlib.Path("a.txt"), "not one path (PosixPath)"),
    ([("a.txt", 0)], "(path, start, stop), not 2 items"),
    (5, "'int' object is not iterable"),
])
def test_files_frequencies_refuses_what_is_not_files(files, says):
    with pytest.raises(TypeError) as raised:
        lexmill.Parser().files_frequencies(files)
    assert says in str(raised.value)
