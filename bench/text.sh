#!/usr/bin/env bash
# Writes the benchmark text: the dictionary text of Debian's dict-gcide
# package, twice over (about 80 MB) or COPIES times over, to the path given
# (default build/gcide.txt).
#
#   bench/text.sh [PATH [COPIES]]
set -euo pipefail
out=${1:-build/gcide.txt}
copies=${2:-2}
src=/usr/share/dictd/gcide.dict.dz
if [ ! -r "$src" ]; then
  sudo=; [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get install -y --no-install-recommends dict-gcide >/dev/null
fi
mkdir -p "$(dirname "$out")"
if [ ! -s "$out" ]; then
  zcat "$src" > "$out.one"
  for _ in $(seq "$copies"); do cat "$out.one"; done > "$out.tmp"
  rm -f "$out.one"
  mv "$out.tmp" "$out"
fi
echo "$out"
