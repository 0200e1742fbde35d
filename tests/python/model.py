"""A plain model of the word rules, read byte by byte, for the module's
tests to check the engine's words and spans against, and random texts and
configurations to check them on."""

def char_list(data, insignificant_rule):
    """The set of byte values a character list stands for."""
    members = set()
    i = 0
    while i < len(data):
        dash_next = i + 2 < len(data) and data[i + 1] == ord("-")
        if dash_next and not (insignificant_rule and data[i + 2] == ord("-")):
            members.update(range(data[i], data[i + 2] + 1))
            i += 3
        else:
            members.add(data[i])
            i += 2 if dash_next else 1
    return members


def reversed_range(data, insignificant_rule):
    """The first range of a character list that runs backwards ("z-a",
    which would add nothing), as (low, high) bytes, or None."""
    i = 0
    while i < len(data):
        dash_next = i + 2 < len(data) and data[i + 1] == ord("-")
        if dash_next and not (insignificant_rule and data[i + 2] == ord("-")):
            if data[i] > data[i + 2]:
                return data[i], data[i + 2]
            i += 3
        else:
            i += 2 if dash_next else 1
    return None


def _lower(byte):
    return byte + 32 if 65 <= byte <= 90 else byte


def spans(data, settings):
    """The accepted words of `data` as (start, end, word bytes), with the
    settings as a Parser's attributes give them."""
    normal = char_list(settings["normal"] or b"0-9A-Za-z", False)
    significant = char_list(settings["significant"], False)
    insignificant = char_list(settings["insignificant"], True)
    common = {bytes(_lower(b) for b in w) for w in settings["common_words"]}
    found = []
    i, n = 0, len(data)
    while True:
        while i < n and data[i] not in normal:
            i += 1
        if i >= n:
            return found
        start = i
        i += 1
        while i < n:
            byte = data[i]
            if byte in insignificant or byte in normal:
                i += 1
            elif byte in significant and i + 1 < n and data[i + 1] in normal:
                i += 1
            else:
                break
        raw = data[start:i]
        i += 1
        if settings["min_length"] > len(raw):
            continue
        kept = raw[:min(len(raw), 255, settings["max_length"])]
        word = bytes(_lower(b) for k, b in enumerate(kept) if k == 0 or b not in insignificant)
        if word and word not in common:
            found.append((start, start + len(raw), word))


def words(data, settings):
    return [word for _, _, word in spans(data, settings)]


# Bytes that the random character lists and texts are drawn from: the
# default classes' edges, the dash of ranges, bytes above 127, NUL and
# line ends.
_PALETTE = b"aAzZ09bqQ.,/'-_ \t\n\r\x00\x7f\x80\xc3\xa9\xe9\xff"


def random_text(rng, size):
    """Random bytes, mostly letters and the default classes' bytes, with
    runs of words and of separators."""
    pieces = []
    while sum(map(len, pieces)) < size:
        choice = rng.random()
        if choice < 0.5:
            pieces.append(bytes(rng.choice(b"abcdeXYZ019") for _ in range(rng.randint(1, 8))))
        elif choice < 0.8:
            pieces.append(bytes(rng.choice(_PALETTE) for _ in range(rng.randint(1, 3))))
        elif choice < 0.9:
            pieces.append(rng.choice([b"the", b"THE", b"and", b"Of", b"3.14", b"1,000", b"e.g."]))
        else:
            pieces.append(bytes(rng.randrange(256) for _ in range(rng.randint(1, 4))))
    return b"".join(pieces)[:size]


def random_list(rng, allow_nul=False, insignificant_rule=False, allow_reversed=False):
    """A random character list: bytes and ranges of the palette, with no
    reversed range unless allow_reversed."""
    while True:
        data = _random_list(rng, allow_nul)
        if allow_reversed or reversed_range(data, insignificant_rule) is None:
            return data


def _random_list(rng, allow_nul):
    palette = _PALETTE if allow_nul else _PALETTE.replace(b"\x00", b"")
    parts = []
    for _ in range(rng.randint(0, 4)):
        if rng.random() < 0.5:
            low, high = sorted(rng.sample(range(1 if not allow_nul else 0, 256), 2))
            if rng.random() < 0.8:
                low, high = sorted(rng.sample(b"azAZ09.,'-", 2))
            parts.append(bytes([low, ord("-"), high]))
        else:
            parts.append(bytes([rng.choice(palette)]))
    return b"".join(parts)


def random_settings(rng, allow_nul=False):
    """Keyword arguments for Parser, as its attributes would give them; the
    lexmill command can take them all when allow_nul is false."""
    words = [b"the", b"AND", b"of", b"abc", b"x", b"3.14", b"caf\xc3\xa9"]
    return {
        "normal": random_list(rng, allow_nul) or b"0-9A-Za-z",
        "significant": random_list(rng, allow_nul),
        "insignificant": random_list(rng, allow_nul, insignificant_rule=True),
        "min_length": rng.choice([0, 0, 1, 2, 3, 5]),
        "max_length": rng.choice([1, 2, 3, 5, 20, 20, 255]),
        "common_words": tuple(rng.sample(words, rng.randint(0, len(words)))),
    }

