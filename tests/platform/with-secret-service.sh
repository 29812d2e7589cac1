#!/bin/sh
# Runs a command inside a private D-Bus session with an unlocked gnome-keyring Secret Service,
# under a throw-away HOME. Exit code 77 (skip) when the components are missing.
set -u
for tool in dbus-run-session gnome-keyring-daemon; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed"
    exit 77
  fi
done

dir=$(mktemp -d "${TMPDIR:-/tmp}/halvexo-keyring-XXXXXX") || exit 1
trap 'rm -rf "$dir"' EXIT
# Before the bus starts, so that activated services never touch the real home.
export HOME="$dir/home"
export XDG_DATA_HOME="$HOME/.local/share" XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache"
export XDG_RUNTIME_DIR="$dir/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY

# Started unlocked first: a keyring started by D-Bus activation stays locked.
rc=0
dbus-run-session -- sh -c '
  eval "$(printf %s kr-pass | gnome-keyring-daemon --unlock --components=secrets)" || exit 1
  "$@"
  rc=$?
  [ -n "${GNOME_KEYRING_PID:-}" ] && kill "$GNOME_KEYRING_PID" 2>/dev/null
  exit $rc
' sh "$@" || rc=$?
exit $rc
