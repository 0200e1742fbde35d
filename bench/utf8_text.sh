#!/usr/bin/env bash
# Writes a UTF-8 benchmark text made from the benchmark text of
# bench/text.sh (build/gcide.txt), so that the UTF-8 mode reads the same
# words as the byte mode in three scripts, and prints its path:
#
#   bench/utf8_text.sh ascii [PATH]     its bytes above 127 replaced by '?'
#                                       (default build/gcide-ascii.txt)
#   bench/utf8_text.sh french [PATH]    the ASCII text with every e an é
#                                       (default build/gcide-french.txt)
#   bench/utf8_text.sh russian [PATH]   the ASCII text with a-z and A-Z
#                                       mapped to а-щ and А-Щ
#                                       (default build/gcide-russian.txt)
#
# Each is valid UTF-8.
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:?ascii, french or russian}
out=${2:-build/gcide-$kind.txt}
case $kind in ascii | french | russian) ;; *) echo "utf8_text.sh: $kind: not ascii, french or russian" >&2; exit 2 ;; esac
if [ ! -s "$out" ]; then
  source=$(bench/text.sh build/gcide.txt)
  ascii=build/gcide-ascii.txt
  if [ "$kind" = ascii ]; then ascii=$out; fi
  if [ ! -s "$ascii" ]; then
    LC_ALL=C tr '\200-\377' '?' < "$source" > "$ascii.tmp"
    mv "$ascii.tmp" "$ascii"
  fi
  case $kind in
    french)
      LC_ALL=C sed 's/e/é/g' "$ascii" > "$out.tmp"
      mv "$out.tmp" "$out"
      ;;
    russian)
      /usr/bin/python3 - "$ascii" "$out.tmp" <<'PY'
import string, sys
latin = string.ascii_lowercase + string.ascii_uppercase
cyrillic = "".join(map(chr, range(0x430, 0x430 + 26))) + "".join(map(chr, range(0x410, 0x410 + 26)))
table = str.maketrans(latin, cyrillic)
with open(sys.argv[1], encoding="ascii") as src, open(sys.argv[2], "w", encoding="utf-8") as dst:
    for block in iter(lambda: src.read(1 << 22), ""):
        dst.write(block.translate(table))
PY
      mv "$out.tmp" "$out"
      ;;
  esac
fi
echo "$out"
