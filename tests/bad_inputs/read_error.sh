#!/bin/sh
# The lexmill binary on a file whose third read fails (strace injects EIO
# into pread64, which reads a regular file at its own offset):
# every word of the two blocks read before it is printed, counted with
# -c, tallied with --freq and placed with --offsets, then the message, and
# the status is 1. One job (-j 1): strace counts the reads of the thread
# it follows. Skipped (77) where strace is missing or may not trace.
set -eu
lexmill=$1
command -v strace > /dev/null || { echo "no strace"; exit 77; }
# LeakSanitizer cannot look at a process that strace traces.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
strace -o /dev/null true 2> /dev/null || { echo "strace may not trace here"; exit 77; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"

# Runs the command line given, under strace: its output into out, what it
# says but for strace's own lines into message, and fails as $1 unless its
# status is 1.
fails() {
  label=$1
  shift
  status=0
  "$@" > out 2> err || status=$?
  [ "$status" -eq 1 ] || { echo "$label: status $status, expected 1"; cat err; exit 1; }
  grep -v '^strace: ' err > message || true
}
# 109210 words of five letters and a newline: ten blocks of 65526 bytes,
# each ending at a word's end.
awk 'BEGIN { for (i = 0; i < 109210; i++) { w = ""; n = i
  for (k = 0; k < 5; k++) { w = sprintf("%c", 97 + n % 26) w; n = int(n / 26) }
  print w } }' > ten.txt
head -c 131052 ten.txt > two.txt
"$lexmill" two.txt > expected.out
[ "$(wc -l < expected.out)" -gt 20000 ] || { echo "the first two blocks gave too few words"; exit 1; }
"$lexmill" -c two.txt > expected.count
"$lexmill" --freq two.txt > expected.freq
"$lexmill" --offsets two.txt > expected.offsets

for mode in words count freq offsets; do
  case $mode in
    words) flag= expected=expected.out ;;
    count) flag=-c expected=expected.count ;;
    *) flag=--$mode expected=expected.$mode ;;
  esac
  fails "$mode" strace -o /dev/null -P ten.txt -e trace=pread64 \
    -e inject=pread64:error=EIO:when=3 "$lexmill" -j 1 $flag ten.txt
  cmp out "$expected" || { echo "$mode: not the words before the failure"; exit 1; }
  grep -q '^lexmill: Cannot read file ten.txt' message || { echo "$mode: message"; cat err; exit 1; }
  [ "$(wc -l < message)" -eq 1 ] || { echo "$mode: more than one message"; cat err; exit 1; }
done

# Four jobs, the main thread alone traced: its third read of the file is
# the one that looks for where the third range ends, at byte 393156,
# before any range is read. Though the jobs read those bytes again
# without a failure, the file ends there: the words of the three ranges
# before it, one message, and the status 1.
"$lexmill" -j 1 ten.txt > all.out
"$lexmill" -j 1 --offsets ten.txt > all.offsets
head -c 393156 ten.txt > three.txt
"$lexmill" three.txt > three.out
"$lexmill" -c three.txt > three.count
awk -F '\t' '$1 < 393156' all.offsets > three.offsets
[ "$(wc -l < three.offsets)" -eq "$(wc -l < three.out)" ] || { echo "three.offsets"; exit 1; }
for mode in words count offsets; do
  case $mode in
    words) flag= expected=three.out ;;
    count) flag=-c expected=three.count ;;
    *) flag=--$mode expected=three.offsets ;;
  esac
  fails "-j 4, main thread $mode" env LEXMILL_RANGE_BYTES=131052 strace -o /dev/null -P ten.txt \
    -e trace=pread64 -e inject=pread64:error=EIO:when=3 "$lexmill" -j 4 $flag ten.txt
  cmp out "$expected" || { echo "-j 4, main thread $mode: not the words of three ranges"; exit 1; }
  printf 'lexmill: Cannot read file ten.txt: Input/output error\n' | cmp - message ||
    { echo "-j 4, main thread $mode: message"; cat err; exit 1; }
done

# Four jobs, each failing at its own third read of the file (strace -f
# counts the reads of each thread): the failure of the earliest range
# ends the file, once. The main thread's third read fails in every
# schedule, as above, and a job's, should a job read a range, may end it
# sooner. What comes out is the file's first words, ending at a line's
# end, one message follows, and the status is 1.
for mode in words count offsets; do
  case $mode in
    words) flag= all=all.out ;;
    count) flag=-c all= ;;
    *) flag=--$mode all=all.offsets ;;
  esac
  fails "-j 4 $mode" env LEXMILL_RANGE_BYTES=131052 strace -f -o /dev/null -P ten.txt \
    -e trace=pread64 -e inject=pread64:error=EIO:when=3 "$lexmill" -j 4 $flag ten.txt
  [ "$(wc -l < message)" -eq 1 ] || { echo "-j 4 $mode: not one message"; cat err; exit 1; }
  grep -q '^lexmill: Cannot read file ten.txt' message || { echo "-j 4 $mode: message"; cat err; exit 1; }
  if [ -n "$all" ]; then
    [ -s out ] || { echo "-j 4 $mode: no words before the failure"; exit 1; }
    head -c "$(wc -c < out)" "$all" | cmp -s - out || { echo "-j 4 $mode: not the first words"; exit 1; }
    [ "$(tail -c 1 out | od -An -c | tr -d ' ')" = '\n' ] || { echo "-j 4 $mode: a line cut"; exit 1; }
  else
    [ "$(cat out)" -gt 0 ] && [ "$(cat out)" -lt "$(wc -l < all.out)" ] ||
      { echo "-j 4 $mode: count $(cat out) of $(wc -l < all.out)"; exit 1; }
  fi
done

# Standard input whose second read fails, after "hello wor" has arrived
# through a pipe (strace injects EIO into the reads of the pipe alone):
# hello, then the message, then the next file's words. The unfinished
# "wor" is no word at one job, nor at several, where the pieces of
# standard input are cut while it is read.
mkfifo pipe
printf 'The quick brown fox.' > good.txt
printf 'hello\nquick\nbrown\nfox\n' > expected.pipe
for jobs in 1 2 4; do
  for mode in words count freq; do
    case $mode in
      words) flag= expected=expected.pipe ;;
      count) flag=-c; printf '4\n' > expected.count ;;
      freq) flag=--freq; printf '1\tbrown\n1\tfox\n1\thello\n1\tquick\n' > expected.freq ;;
    esac
    [ "$mode" = words ] || expected=expected.$mode
    (printf 'hello wor'; sleep 1) > pipe &
    writer=$!
    status=0
    strace -f -o /dev/null -P pipe -e trace=read -e inject=read:error=EIO:when=2 \
      "$lexmill" -j "$jobs" $flag - good.txt < pipe > out 2> err || status=$?
    kill "$writer" 2> /dev/null || true
    wait "$writer" 2> /dev/null || true
    [ "$status" -eq 1 ] || { echo "stdin -j $jobs $mode: status $status, expected 1"; cat err; exit 1; }
    cmp out "$expected" || { echo "stdin -j $jobs $mode: not the words that ended"; cat out; exit 1; }
    grep -v '^strace: ' err > message || true
    printf 'lexmill: Cannot read file (standard input): Input/output error\n' | cmp - message ||
      { echo "stdin -j $jobs $mode: message"; cat err; exit 1; }
  done
done
