#!/usr/bin/env bash
# Runs a test program inside the client namespace of a local data centre of its own
# (tools/datacentre/datacentre.sh), on a private session bus, with a throw-away home and
# configuration folder; the data centre is removed when the program ends. Without root (or without
# what the data centre needs) the program runs as it is and its cases skip, saying why.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
name=mvt$(( $$ % 1000000 ))
cleanup() {
  "$here/../../tools/datacentre/datacentre.sh" down "$name" "$scratch/dc" >/dev/null 2>&1 || true
  rm -rf "$scratch"
}
trap cleanup EXIT
mkdir -m 700 "$scratch/runtime" "$scratch/dc"
export HOME=$scratch XDG_RUNTIME_DIR=$scratch/runtime XDG_CONFIG_HOME=$scratch/config
export MORVEX_TEST_PRIVATE_BUS=1
if [ "$(id -u)" = 0 ] && "$here/../../tools/datacentre/datacentre.sh" up "$name" "$scratch/dc" >"$scratch/dc.log" 2>&1; then
  # shellcheck disable=SC1091
  . "$scratch/dc/env"
  export MORVEX_DATACENTRE_STATE=$scratch/dc
  ip netns exec "$DC_CLIENT_NS" dbus-run-session -- "$@"
else
  [ -f "$scratch/dc.log" ] && sed 's/^/data centre: /' "$scratch/dc.log" >&2
  dbus-run-session -- "$@"
fi
