#!/bin/sh
# Runs a command on Qt's offscreen platform with one screen of the size given first (WxH), for
# tests of a window at its registered size (1200x700), which the platform's own 800x800
# screen does not hold.
set -u
size="$1"
shift
dir=$(mktemp -d "${TMPDIR:-/tmp}/halvexo-screen-XXXXXX") || exit 1
trap 'rm -rf "$dir"' EXIT
width=${size%x*}
height=${size#*x}
cat >"$dir/screen.json" <<JSON
{ "screens": [ { "name": "offscreen", "x": 0, "y": 0, "width": $width, "height": $height, "logicalDpi": 96 } ] }
JSON
export QT_QPA_PLATFORM="offscreen:configfile=$dir/screen.json"
rc=0
"$@" || rc=$?
exit $rc
