#!/bin/sh
# Runs a command inside a private D-Bus session bus under a throw-away HOME, so nothing reaches
# the desktop's own bus. Exit code 77 (skip) when dbus-run-session is missing.
set -u
if ! command -v dbus-run-session >/dev/null 2>&1; then
  echo "SKIP: dbus-run-session is not installed"
  exit 77
fi
dir=$(mktemp -d "${TMPDIR:-/tmp}/halvexo-bus-XXXXXX") || exit 1
trap 'rm -rf "$dir"' EXIT
export HOME="$dir/home"
export XDG_DATA_HOME="$HOME/.local/share" XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache"
export XDG_RUNTIME_DIR="$dir/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY
# No system bus either (logind and the like), unless the caller brought its own.
export DBUS_SYSTEM_BUS_ADDRESS="${DBUS_SYSTEM_BUS_ADDRESS:-unix:path=$dir/no-system-bus}"
rc=0
dbus-run-session -- "$@" || rc=$?
exit $rc
