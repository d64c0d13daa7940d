#!/usr/bin/env bash
# ./dev run (tools/run-local.sh) follows the application across its own restart (a language
# change) and stops everything on Ctrl-C, in a plain run and, as root, in its run in the local data
# centre, where the application is handed a service address on the client namespace's loopback (the
# only plain-HTTP place the sign-in page opens). The application is a stand-in that restarts itself
# through the bundle's restart.sh as the real one does; the fake service, the private bus, the
# follower and the data centre are the real ones.
#   run-restart-test.sh <run-local.sh> <morvex-fake-service> <morvex-run-follow> <restart.sh> <scratch folder>
set -euo pipefail
run_local=$1
fake=$2
follow=$3
restart=$4
scratch=$5
rm -rf "$scratch"
mkdir -p "$scratch/build/MorvexVPN.app/bin" "$scratch/build/tools/fake-service" "$scratch/build/tools/run-follow"
ln -s "$fake" "$scratch/build/tools/fake-service/morvex-fake-service"
ln -s "$follow" "$scratch/build/tools/run-follow/morvex-run-follow"
log=$scratch/log
mkfifo "$scratch/events" "$scratch/output"

# The stand-in: the first instance restarts as the application does after a language change (the
# bundle's own restart.sh, started detached in a session of its own, starts the new instance once
# the old one has quit) and quits; the second one reports where it runs and whether the run's bus
# and fake service still answer, then waits to be told to quit. Each reports on the events pipe.
cat >"$scratch/build/MorvexVPN.app/bin/MorvexVPN" <<'STANDIN'
#!/usr/bin/env bash
events=$MORVEX_TEST_EVENTS
marker=$MORVEX_RUN_HOME/restarted
if [ ! -e "$marker" ]; then
  : >"$marker"
  echo "first $$" >"$events"
  ( setsid /bin/sh "$MORVEX_TEST_RESTART" "${0%/bin/*}" </dev/null >/dev/null 2>&1 & )
  exit 0
fi
where=plain
[ -n "${MORVEX_RUN_DATACENTRE:-}" ] && where=datacentre  # in the data centre's client namespace
bus=down; service=down
dbus-send --session --dest=org.freedesktop.DBus --type=method_call --print-reply / org.freedesktop.DBus.Peer.Ping \
  >/dev/null 2>&1 && bus=up
curl -s -o /dev/null "$MORVEX_SERVICE_URL/" && service=up
trap 'kill "$idle"; echo "quit $$" >"$events"; exit 0' TERM
echo "second $$ $where url=$MORVEX_SERVICE_URL bus=$bus service=$service" >"$events"
sleep infinity &
idle=$!
wait "$idle"
STANDIN
chmod +x "$scratch/build/MorvexVPN.app/bin/MorvexVPN"

# On a failure the run is asked to end as a TERM asks it and given a minute, its output still read;
# then whatever is left of its group is ended, and of a data centre run, its data centre.
cleanup() {
  set +e
  if [ -n "${run:-}" ]; then
    kill -TERM "$run" 2>/dev/null
    for _ in $(seq 600); do kill -0 "$run" 2>/dev/null || break; sleep 0.1; done
    kill -TERM -- "-$run" 2>/dev/null
    wait "$run" 2>/dev/null
    if [ -n "${datacentre:-}" ]; then
      "${run_local%/*}/datacentre/datacentre.sh" down "$datacentre" "$scratch/datacentre-gone" >/dev/null 2>&1
    fi
  fi
  [ -n "${second:-}" ] && kill -KILL "$second" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
exec 5<>"$scratch/events"

fail() { echo "FAIL: $*" >&2; echo "--- the run's output:" >&2; cat "$log" >&2; exit 1; }
next_event() { read -r -t 60 line <&5 || fail "no word from the application (waiting for: $1)"; echo "$line"; }

# One run of ./dev run: the first instance restarts, the restarted one finds the run's bus and fake
# service, Ctrl-C (SIGINT to the run's foreground group) hands the quit to the instance of the
# moment and the run ends after it, with nothing of it left. The run's output goes through a pipe
# that every process of the run holds, so its end says that all of them have ended.
#   one_run <plain|datacentre> <home> [env option or variable=value…]
one_run() {
  local where=$1 home=$2
  shift 2
  cat "$scratch/output" >"$log" &
  output=$!
  env -u DBUS_SESSION_BUS_ADDRESS -u DISPLAY -u WAYLAND_DISPLAY "$@" QT_QPA_PLATFORM=offscreen \
    MORVEX_RUN_HOME="$home" MORVEX_TEST_EVENTS="$scratch/events" MORVEX_TEST_RESTART="$restart" MORVEX_FAKE_OPTIONS= \
    setsid "$run_local" "$scratch/build" >"$scratch/output" 2>&1 &
  run=$!
  datacentre=
  [ "$where" = plain ] || datacentre=mvr$((run % 100000))  # the run names its data centre after its process

  local first restarted what place url state
  first=$(next_event "the first instance ($where)")
  [[ $first == first\ * ]] || fail "unexpected: $first"
  restarted=$(next_event "the restarted instance ($where)")
  read -r what second place url state <<<"$restarted"
  [ "$what" = second ] || fail "unexpected: $restarted"
  [ "$place" = "$where" ] || fail "the restarted instance runs in a $place run, not a $where one"
  [ "$state" = "bus=up service=up" ] || fail "the restarted instance found the $where run ended: $state"
  kill -0 "$run" 2>/dev/null || fail "the $where run ended with the first instance"
  if [ "$where" = datacentre ]; then
    [[ $url == url=http://127.0.0.1:* ]] || fail "the service is not on the client's loopback: $url"
  fi
  echo "ok: the restarted instance runs in the same $where run (bus and fake service up)"

  kill -INT -- "-$run"
  local quit
  quit=$(next_event "the restarted instance's quit ($where)")
  [ "$quit" = "quit $second" ] || fail "unexpected: $quit"
  wait "$output"
  output=
  run=
  kill -0 "$second" 2>/dev/null && fail "the restarted instance outlived the $where run"
  second=
  echo "ok: Ctrl-C stopped the restarted instance and the $where run"
}

# A plain run: its own bus (and keyring), simulated tunnels, no display needed.
one_run plain "$scratch/home" ZEVU_SIMULATED_TUNNELS=1

# As root, a run in the local data centre (real namespaces and servers; a stand-in helper that only
# listens): the application and the restarted one are handed the fake service on the client
# namespace's loopback, and the service answers there; Ctrl-C also removes the data centre.
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: the data centre run needs root"
  exit 0
fi
cat >"$scratch/build/MorvexVPN.app/bin/com.morvex.mac.vpn.helpertool" <<'HELPER'
#!/usr/bin/env bash
exec socat "UNIX-LISTEN:$2,fork" /dev/null
HELPER
chmod +x "$scratch/build/MorvexVPN.app/bin/com.morvex.mac.vpn.helpertool"
one_run datacentre "$scratch/home-dc" -u ZEVU_SIMULATED_TUNNELS
ip netns list | grep -q "^$datacentre-" && fail "the data centre's namespaces outlived the run"
datacentre=
echo "ok: the data centre run removed its namespaces"
