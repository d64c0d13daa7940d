#!/usr/bin/env bash
# ./dev run (tools/run-local.sh) follows the application across its own restart and stops
# everything on Ctrl-C; as root, its run in the local data centre hands the application a service
# address on the client namespace's loopback (the only plain-HTTP place the sign-in page opens). The application is a stand-in that restarts itself as the real one does
# after a language change (a detached shell starts the new instance, the old one quits); the fake
# service, the private bus and the follower are the real ones.
#   run-restart-test.sh <run-local.sh> <morvex-fake-service> <morvex-run-follow> <scratch folder>
set -euo pipefail
run_local=$1
fake=$2
follow=$3
scratch=$4
rm -rf "$scratch"
mkdir -p "$scratch/build/MorvexVPN.app/bin" "$scratch/build/tools/fake-service" "$scratch/build/tools/run-follow"
ln -s "$fake" "$scratch/build/tools/fake-service/morvex-fake-service"
ln -s "$follow" "$scratch/build/tools/run-follow/morvex-run-follow"
log=$scratch/log
mkfifo "$scratch/events" "$scratch/output"

# The stand-in: the first instance restarts (detached, as the application's relaunch is) and quits;
# the second one reports whether the run's bus and fake service still answer, then waits to be
# told to quit. Each reports on the events pipe.
cat >"$scratch/build/MorvexVPN.app/bin/MorvexVPN" <<'STANDIN'
#!/usr/bin/env bash
events=$MORVEX_TEST_EVENTS
if [ -n "${MORVEX_RUN_DATACENTRE:-}" ]; then
  # In the data centre's client namespace: where the service is reached, and whether it answers.
  service=down
  curl -s -o /dev/null "$MORVEX_SERVICE_URL/" && service=up
  trap 'kill "$idle"; exit 0' TERM
  echo "datacentre $$ url=$MORVEX_SERVICE_URL service=$service" >"$events"
  sleep infinity &
  idle=$!
  wait "$idle"
fi
if [ "${1:-}" != --restarted ]; then
  echo "first $$" >"$events"
  ( setsid "$0" --restarted </dev/null >/dev/null 2>&1 & )
  exit 0
fi
bus=down; service=down
dbus-send --session --dest=org.freedesktop.DBus --type=method_call --print-reply / org.freedesktop.DBus.Peer.Ping \
  >/dev/null 2>&1 && bus=up
curl -s -o /dev/null "$MORVEX_SERVICE_URL/" && service=up
trap 'kill "$idle"; echo "quit $$" >"$events"; exit 0' TERM
echo "second $$ bus=$bus service=$service" >"$events"
sleep infinity &
idle=$!
wait "$idle"
STANDIN
chmod +x "$scratch/build/MorvexVPN.app/bin/MorvexVPN"

cleanup() {
  [ -n "${run:-}" ] && kill -TERM -- "-$run" 2>/dev/null
  [ -n "${second:-}" ] && kill -KILL "$second" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT

# A plain run: its own bus (and keyring), simulated tunnels, no display needed. Its output goes
# through a pipe that every process of the run holds, so its end says that all of them have ended.
cat "$scratch/output" >"$log" &
output=$!
env -u DBUS_SESSION_BUS_ADDRESS -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen ZEVU_SIMULATED_TUNNELS=1 \
  MORVEX_RUN_HOME="$scratch/home" MORVEX_TEST_EVENTS="$scratch/events" MORVEX_FAKE_OPTIONS= \
  setsid "$run_local" "$scratch/build" >"$scratch/output" 2>&1 &
run=$!
exec 5<>"$scratch/events"

fail() { echo "FAIL: $*" >&2; echo "--- the run's output:" >&2; cat "$log" >&2; exit 1; }
next_event() { read -r -t 60 line <&5 || fail "no word from the application (waiting for: $1)"; echo "$line"; }

first=$(next_event "the first instance")
[[ $first == first\ * ]] || fail "unexpected: $first"
restarted=$(next_event "the restarted instance")
read -r what second state <<<"$restarted"
[ "$what" = second ] || fail "unexpected: $restarted"
[ "$state" = "bus=up service=up" ] || fail "the restarted instance found the run ended: $state"
kill -0 "$run" 2>/dev/null || fail "the run ended with the first instance"
echo "ok: the restarted instance runs in the same run (bus and fake service up)"

# Ctrl-C (SIGINT to the run's foreground group): the run hands the quit to the instance of the
# moment and ends after it, with nothing of it left.
kill -INT -- "-$run"
quit=$(next_event "the restarted instance's quit")
[ "$quit" = "quit $second" ] || fail "unexpected: $quit"
wait "$output"
output=
run=
kill -0 "$second" 2>/dev/null && fail "the restarted instance outlived the run"
second=
echo "ok: Ctrl-C stopped the restarted instance and the run"

# As root, a run in the local data centre (real namespaces and servers; a stand-in helper that only
# listens): the application is handed the fake service on the client namespace's loopback, and the
# service answers there.
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: the data centre run needs root"
  exit 0
fi
cat >"$scratch/build/MorvexVPN.app/bin/com.morvex.mac.vpn.helpertool" <<'HELPER'
#!/usr/bin/env bash
exec socat "UNIX-LISTEN:$2,fork" /dev/null
HELPER
chmod +x "$scratch/build/MorvexVPN.app/bin/com.morvex.mac.vpn.helpertool"
cat "$scratch/output" >"$log" &
output=$!
env -u DBUS_SESSION_BUS_ADDRESS -u DISPLAY -u WAYLAND_DISPLAY -u ZEVU_SIMULATED_TUNNELS QT_QPA_PLATFORM=offscreen \
  MORVEX_RUN_HOME="$scratch/home-dc" MORVEX_TEST_EVENTS="$scratch/events" MORVEX_FAKE_OPTIONS= \
  setsid "$run_local" "$scratch/build" >"$scratch/output" 2>&1 &
run=$!
started=$(next_event "the application in the data centre")
read -r what app url state <<<"$started"
[ "$what" = datacentre ] || fail "unexpected: $started (the data centre could not be made?)"
[[ $url == url=http://127.0.0.1:* ]] || fail "the service is not on the client's loopback: $url"
[ "$state" = service=up ] || fail "the service does not answer on the client's loopback"
echo "ok: in the data centre the application reaches the service on the client's loopback"
kill -INT -- "-$run"
wait "$output"
output=
namespaces=mvr$((run % 100000))-  # the run names its data centre after its process
run=
kill -0 "$app" 2>/dev/null && fail "the application outlived the data centre run"
ip netns list | grep -q "^$namespaces" && fail "the data centre's namespaces outlived the run"
echo "ok: Ctrl-C stopped the data centre run and removed its namespaces"
