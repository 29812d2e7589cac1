#!/bin/sh
# Runs a command inside a private D-Bus session (with-session-bus.sh) with an unlocked
# gnome-keyring Secret Service. Exit code 77 (skip) when the components are missing.
set -u
if ! command -v gnome-keyring-daemon >/dev/null 2>&1; then
  echo "SKIP: gnome-keyring-daemon is not installed"
  exit 77
fi
# Started unlocked first: a keyring started by D-Bus activation stays locked.
exec "$(dirname "$0")/../support/with-session-bus.sh" sh -c '
  eval "$(printf %s kr-pass | gnome-keyring-daemon --unlock --components=secrets)" || exit 1
  "$@"
  rc=$?
  [ -n "${GNOME_KEYRING_PID:-}" ] && kill "$GNOME_KEYRING_PID" 2>/dev/null
  exit $rc
' sh "$@"
