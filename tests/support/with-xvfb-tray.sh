#!/bin/sh
# Runs a command on a private X server (Xvfb, 1440x900) with a system tray (trayer) and Qt's xcb
# platform. The display is $HALVEXO_TEST_DISPLAY when set, else the first free one Xvfb finds.
# With --wm, openbox manages the windows (decorations, placement, focus) before the command
# starts; --screen WxH gives the screen another size. Exit code 77 (skip) when a tool is missing.
set -u
tools="Xvfb trayer"
wm=""
screen="1440x900"
while :; do
  case "${1:-}" in
    --wm) shift; wm=1; tools="$tools openbox xprop" ;;
    --screen) screen="$2"; shift 2 ;;
    *) break ;;
  esac
done
for tool in $tools; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed"
    exit 77
  fi
done
dir=$(mktemp -d "${TMPDIR:-/tmp}/halvexo-x-XXXXXX") || exit 1
xpid=""
tpid=""
wpid=""
cleanup() {
  [ -n "$tpid" ] && kill "$tpid" 2>/dev/null && wait "$tpid" 2>/dev/null
  [ -n "$wpid" ] && kill "$wpid" 2>/dev/null && wait "$wpid" 2>/dev/null
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null && wait "$xpid" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
if [ -n "${HALVEXO_TEST_DISPLAY:-}" ]; then
  Xvfb ":$HALVEXO_TEST_DISPLAY" -screen 0 "${screen}x24" -nolisten tcp >"$dir/xvfb.log" 2>&1 &
  xpid=$!
  display="$HALVEXO_TEST_DISPLAY"
  i=0
  while [ ! -S "/tmp/.X11-unix/X$display" ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i + 1)); done
else
  Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp 3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
  xpid=$!
  i=0
  while [ ! -s "$dir/display" ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i + 1)); done
  display=$(cat "$dir/display" 2>/dev/null | tr -d '\n')
fi
if [ -z "$display" ] || ! kill -0 "$xpid" 2>/dev/null; then
  echo "Xvfb did not start:"; cat "$dir/xvfb.log"
  exit 1
fi
export DISPLAY=":$display" QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY
if [ -n "$wm" ]; then
  openbox >"$dir/openbox.log" 2>&1 &
  wpid=$!
  # Up when the root window names its check window.
  i=0
  while ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && [ $i -lt 600 ]; do
    sleep 0.1
    i=$((i + 1))
  done
  if ! kill -0 "$wpid" 2>/dev/null; then
    echo "openbox did not start:"; cat "$dir/openbox.log"
    exit 1
  fi
fi
trayer --edge top --align right --widthtype request --height 24 --SetDockType true >"$dir/trayer.log" 2>&1 &
tpid=$!
rc=0
"$@" || rc=$?
# A failed test on a server that has gone says so, with what the server said.
if [ $rc -ne 0 ] && [ $rc -ne 77 ] && ! kill -0 "$xpid" 2>/dev/null; then
  echo "Xvfb on :$display has exited; its log:"
  cat "$dir/xvfb.log"
fi
exit $rc
