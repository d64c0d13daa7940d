#!/usr/bin/env bash
# ./dev run (tools/run-local.sh) follows the application across its own restart and stops
# everything on Ctrl-C. The application is a stand-in that restarts itself as the real one does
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
