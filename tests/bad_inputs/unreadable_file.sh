#!/bin/sh
# The lexmill binary run by an unprivileged user on a file it may not
# read: the message names the file and says why, the next file is still
# read, and the status is 1. As root the user is nobody, through setpriv;
# the test is skipped (77) when either is missing.
set -eu
lexmill=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
chmod 755 "$dir"
# The build tree need not be reachable for the other user.
cp "$lexmill" "$dir/lexmill"
printf 'secret words' > "$dir/locked.txt"
chmod 000 "$dir/locked.txt"
printf 'open words' > "$dir/open.txt"
chmod 644 "$dir/open.txt"

as_user=
if [ "$(id -u)" -eq 0 ]; then
  command -v setpriv > /dev/null || { echo "no setpriv"; exit 77; }
  id nobody > /dev/null 2>&1 && getent group nogroup > /dev/null || { echo "no user nobody"; exit 77; }
  as_user="setpriv --reuid=nobody --regid=nogroup --clear-groups"
fi

status=0
$as_user "$dir/lexmill" "$dir/locked.txt" "$dir/open.txt" > "$dir/out" 2> "$dir/err" || status=$?
printf 'open\nwords\n' > "$dir/expected.out"
printf 'lexmill: Cannot open file %s: Permission denied\n' "$dir/locked.txt" > "$dir/expected.err"
[ "$status" -eq 1 ] || { echo "status $status, expected 1"; exit 1; }
cmp "$dir/out" "$dir/expected.out" || { cat "$dir/out"; exit 1; }
cmp "$dir/err" "$dir/expected.err" || { cat "$dir/err"; exit 1; }
