#!/usr/bin/env bash
# Runs a test program against a real Secret Service: a private session bus with gnome-keyring's
# secrets component, unlocked with a throw-away password, in a throw-away home directory that is
# removed afterwards (so the script waits for the program instead of replacing itself with it).
# With MORVEX_KEYRING_LOGIN=none the keyring starts without a login collection (as a daemon that
# nobody unlocked at log-in), so the service has no usable default collection. Otherwise the login
# collection is made and unlocked with MORVEX_KEYRING_PASSWORD (read by the keyring on its input),
# which a test that locks the collection and unlocks it again chooses (tests/support/RunsHere.h);
# without one, a random password nobody knows.
set -euo pipefail
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -m 700 "$scratch/runtime"
export HOME=$scratch XDG_RUNTIME_DIR=$scratch/runtime XDG_DATA_HOME=$scratch/data XDG_CONFIG_HOME=$scratch/config
# No display for the keyring's unlock prompt: on a locked collection it is dismissed at once, as a
# user who does not answer it, instead of waiting on a developer's screen.
unset DISPLAY WAYLAND_DISPLAY
export password=${MORVEX_KEYRING_PASSWORD:-$(head -c 18 /dev/urandom | base64)}
unset MORVEX_KEYRING_PASSWORD
dbus-run-session -- bash -c '
  if [ "${MORVEX_KEYRING_LOGIN:-}" = none ]; then
    gnome-keyring-daemon --start --components=secrets >/dev/null
  else
    printf %s "$password" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  fi
  unset password
  MORVEX_KEYCHAIN=secret-service exec "$@"' keyring "$@"
