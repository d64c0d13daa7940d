#!/usr/bin/env bash
# A user's road through the application, driven from outside its process by tests/installed/drive.py
# over AT-SPI, against the built bundle on this host: an X server (Xvfb) and a session bus of the
# test's own, the fake service on 127.0.0.1, simulated tunnels sped up tenfold, a throw-away home.
# The road: sign in; for each protocol the pop-up offers, and Automatic, choose it, connect, wait
# until connected, disconnect, wait until disconnected; OpenVPN-TCP must be told as not offered;
# quit through the application menu, after which the application must have ended with status 0.
# The kill switch needs the helper, which this host road has not: the installed bed takes it. The accessibility bus is enabled before the application starts, as a desktop
# with assistive technologies on does (org.a11y.Status IsEnabled).
#   drive-road-test.sh BUNDLE FAKE_SERVICE SCRATCH
# The run takes place in a session of its own (setsid); what it started is ended by process id, and
# a process of that session left afterwards fails the test. A failing step leaves a picture of the
# screen in SCRATCH/shots, the accessible tree in SCRATCH/tree.txt and the application's output in
# SCRATCH/app.log. Exits 77 (skipped) when Xvfb, dbus-run-session, the accessibility bus
# (at-spi2-core) or the AT-SPI bindings of Debian's python3 are missing.
set -euo pipefail
DRIVE=$(cd "$(dirname "$0")" && pwd)/drive.py
stage=outer
if [[ ${1:-} == --* ]]; then stage=${1#--}; shift; fi
BUNDLE=$1 FAKE=$2 SCRATCH=$3

case $stage in
outer)
  for tool in Xvfb dbus-run-session dbus-send setsid /usr/libexec/at-spi-bus-launcher; do
    command -v "$tool" >/dev/null || { echo "drive-road-test: skipped: $tool is not installed" >&2; exit 77; }
  done
  if ! /usr/bin/python3 -c 'import gi; gi.require_version("Atspi", "2.0")' 2>/dev/null; then
    echo "drive-road-test: skipped: /usr/bin/python3 lacks the AT-SPI bindings (python3-gi, gir1.2-atspi-2.0)" >&2
    exit 77
  fi
  rm -rf "$SCRATCH"
  mkdir -p "$SCRATCH/home" "$SCRATCH/config" "$SCRATCH/shots" "$SCRATCH/tmp"
  mkdir -m 700 "$SCRATCH/runtime"
  set +e
  setsid -w env -i PATH="$PATH" LANG=C.UTF-8 HOME="$SCRATCH/home" TMPDIR="$SCRATCH/tmp" \
    "$0" --display "$BUNDLE" "$FAKE" "$SCRATCH"
  status=$?
  set -e
  # What the session still holds (the accessibility bus leaves a moment after the session bus).
  session=$(cat "$SCRATCH/session" 2>/dev/null || true)
  left=""
  for _ in $(seq 50); do
    left=$([ -z "$session" ] || ps -o pid=,args= -s "$session" || true)
    [ -n "$left" ] || break
    sleep 0.1
  done
  if [ -n "$left" ]; then
    echo "drive-road-test: processes left by the run:" >&2
    echo "$left" >&2
    for pid in $(ps -o pid= -s "$session"); do kill -KILL "$pid" 2>/dev/null || true; done
    status=1
  fi
  exit "$status"
  ;;

display)
  ps -o sid= -p $$ | tr -d ' ' >"$SCRATCH/session"
  # The X server first, so that the session bus (and the accessibility bus and registry it starts,
  # which synthesize the pointer and the keys) know the display.
  exec 3< <(exec Xvfb -displayfd 1 -screen 0 1280x800x24 -nolisten tcp 2>"$SCRATCH/xvfb.log")
  xvfb=$!
  trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null || true' EXIT
  read -r -t 20 number <&3 || { echo "drive-road-test: Xvfb did not start" >&2; exit 1; }
  export DISPLAY=:$number XDG_RUNTIME_DIR=$SCRATCH/runtime XDG_CONFIG_HOME=$SCRATCH/config
  # The buses' and their services' output goes to bus.log; the road's own to the test's (5 and 6).
  exec 5>&1 6>&2
  dbus-run-session -- "$0" --road "$BUNDLE" "$FAKE" "$SCRATCH" >"$SCRATCH/bus.log" 2>&1
  ;;

road)
  exec 1>&5 2>&6 5>&- 6>&-
  PIDS=()
  trap 'for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done' EXIT
  exec 4< <(exec "$FAKE" --port 0)
  PIDS+=($!)
  read -r -t 20 line <&4 || { echo "drive-road-test: the fake service did not start" >&2; exit 1; }
  export MORVEX_SERVICE_URL=${line##* }
  hostport=${MORVEX_SERVICE_URL#*://}
  export ZEVU_SERVER_OVERRIDE=${hostport%%/*} ZEVU_API_URL=$MORVEX_SERVICE_URL
  export ZEVU_SIMULATED_TUNNELS=1 ZEVU_TIME_SCALE=0.1 MORVEX_KEYCHAIN=file MORVEX_DRIVE_SHOTS=$SCRATCH/shots
  # Qt WebEngine 6.4 keeps a page off the accessibility bus on Linux unless asked.
  export QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY=1
  # The web engine of the sign-in window refuses its sandbox as root.
  if [ "$(id -u)" = 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set \
    string:org.a11y.Status string:IsEnabled variant:boolean:true >/dev/null

  "$BUNDLE/bin/MorvexVPN" >"$SCRATCH/app.log" 2>&1 &
  app=$!
  PIDS+=("$app")

  step() {
    echo "drive-road-test: drive.py $*"
    if ! /usr/bin/python3 "$DRIVE" "$@"; then
      /usr/bin/python3 "$DRIVE" dump >"$SCRATCH/tree.txt" 2>&1 || true
      echo "drive-road-test: failed at '$*'; see $SCRATCH/shots, $SCRATCH/tree.txt and $SCRATCH/app.log, whose end is:" >&2
      tail -n 20 "$SCRATCH/app.log" >&2
      exit 1
    fi
  }

  step wait-ready
  step sign-in alex@example.com morvex-test
  # Each protocol, with the title the dashboard's card gives the protocol dialled (any for Automatic).
  for choice in WireGuard:WireGuard OpenVPN-UDP:UDP IKEv2:IKEv2 IPSec:IPSec Automatic:; do
    step choose-protocol "${choice%%:*}"
    step connect
    said=$(step wait-state connected 60)
    echo "$said"
    if [[ $said != *", over ${choice#*:}"* ]]; then
      echo "drive-road-test: connected after choosing ${choice%%:*}, but the card names another protocol: $said" >&2
      exit 1
    fi
    step disconnect
    step wait-state disconnected 60
  done
  # The pop-up offers no TCP (the application leaves it out of every choice): the driver says so.
  echo "drive-road-test: drive.py choose-protocol OpenVPN-TCP (to be refused)"
  if told=$(MORVEX_DRIVE_SHOTS="" /usr/bin/python3 "$DRIVE" choose-protocol OpenVPN-TCP 2>&1) ||
     [[ $told != *"offers no OpenVPN-TCP"* ]]; then
    echo "drive-road-test: choose-protocol OpenVPN-TCP was to be refused as not offered; it said: $told" >&2
    exit 1
  fi
  echo "$told"
  step quit

  # The application ends after the menu's quit, with status 0.
  for _ in $(seq 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
  set +e
  kill -0 "$app" 2>/dev/null && { echo "drive-road-test: the application still runs 10 s after its quit" >&2; exit 1; }
  wait "$app"
  status=$?
  set -e
  [ "$status" -eq 0 ] || { echo "drive-road-test: the application ended with status $status (see $SCRATCH/app.log)" >&2; exit 1; }
  echo "drive-road-test: the whole road passed"
  ;;
esac
