#!/usr/bin/env bash
# The program in a real X server: Xvfb on a free display, reachable only
# through its local socket and with a cookie of its own, started and
# stopped here. `wordlist FILE` shows the file's caption and ends when
# its window is closed; `wordlist FIFO`, listing a FIFO that nobody
# writes to, ends as soon as its window is closed too. Every wait has a
# timeout.
#
#   xvfb_smoke.sh WORDLIST X_WINDOW
set -euo pipefail
wordlist=$1
x_window=$2
work=$(mktemp -d)
xvfb=
app=
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  [ -n "$xvfb" ] && wait "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The first display from :90 on that no server holds.
export XAUTHORITY=$work/auth
: >"$XAUTHORITY"
for n in $(seq 90 140); do
  [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
  xauth -q -f "$XAUTHORITY" add ":$n" . "$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"
  Xvfb ":$n" -auth "$XAUTHORITY" -nolisten tcp -screen 0 1024x768x24 >"$work/xvfb.log" 2>&1 &
  xvfb=$!
  for _ in $(seq 100); do
    [ -e "/tmp/.X11-unix/X$n" ] && break
    kill -0 "$xvfb" 2>/dev/null || break
    sleep 0.05
  done
  if [ -e "/tmp/.X11-unix/X$n" ] && kill -0 "$xvfb" 2>/dev/null; then
    export DISPLAY=":$n"
    break
  fi
  wait "$xvfb" 2>/dev/null || true
  xvfb=
done
if [ -z "$xvfb" ]; then
  echo "xvfb_smoke: no display for Xvfb" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
export XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$work/runtime"

# Waits up to `$2` hundredths of a second for process `$1` to end; its
# status then, or 124 when it is still running.
ended() {
  for _ in $(seq "$2"); do
    if ! kill -0 "$1" 2>/dev/null; then
      wait "$1" && return 0 || return $?
    fi
    sleep 0.01
  done
  return 124
}

# A file: its words listed, the caption names it; closing the window
# ends the program with status 0.
printf 'The quick brown fox.\n' >"$work/fox.txt"
"$wordlist" "$work/fox.txt" >"$work/app.log" 2>&1 &
app=$!
window=$("$x_window" wait "wordlist — $work/fox.txt" 10000) || {
  echo "xvfb_smoke: no window captioned 'wordlist — $work/fox.txt'" >&2
  cat "$work/app.log" >&2
  exit 1
}
"$x_window" close "$window"
status=0
ended "$app" 500 || status=$?
app=
if [ "$status" -ne 0 ]; then
  echo "xvfb_smoke: wordlist FILE did not end with 0 once closed ($status)" >&2
  cat "$work/app.log" >&2
  exit 1
fi

# A FIFO nobody writes to: the window shows it being listed, and closing
# it ends the program at once.
mkfifo "$work/fifo"
"$wordlist" "$work/fifo" >"$work/app.log" 2>&1 &
app=$!
window=$("$x_window" wait "wordlist — $work/fifo (parsing)" 10000) || {
  echo "xvfb_smoke: no window captioned 'wordlist — $work/fifo (parsing)'" >&2
  cat "$work/app.log" >&2
  exit 1
}
start=$(date +%s%N)
"$x_window" close "$window"
status=0
ended "$app" 500 || status=$?
took=$((($(date +%s%N) - start) / 1000000))
app=
if [ "$status" -ne 0 ]; then
  echo "xvfb_smoke: wordlist FIFO did not end with 0 once closed ($status)" >&2
  cat "$work/app.log" >&2
  exit 1
fi
echo "xvfb_smoke: both windows closed; the FIFO's program ended ${took} ms after the close"
