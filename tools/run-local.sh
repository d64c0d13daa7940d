#!/usr/bin/env bash
# Starts the application from its bundle in the given build tree against local stand-ins, and
# stops everything it started when the application quits (an instance that restarts itself, after
# a language change, is followed to its new instance) or on Ctrl-C:
#   - tools/fake-service on a free port (the back end, the sign-in page, the analytics sink);
#   - the simulated SDK's data centres all stand for that listener (ZEVU_SERVER_OVERRIDE), so
#     latency measurements reach something local;
#   - Xvfb when there is no display, and a session bus when there is none;
#   - in that private bus, a keyring (gnome-keyring's secrets) unlocked with a throw-away password
#     and kept under $MORVEX_RUN_HOME, so signing in asks nothing; on the desktop's own bus the
#     keychain is the private file instead (MORVEX_KEYCHAIN=file unless set), never the user's
#     own keyring.
# As root, the run takes place in a local data centre (tools/datacentre/datacentre.sh): the
# application and the privileged helper in its client namespace, the fake service on its internet
# side, and Connect brings up a real tunnel to its WireGuard, OpenVPN (UDP, TCP), IKEv2 or IPSec servers; the host's own routes,
# addresses and firewall are never touched. Without root (or what the data centre needs) the
# tunnels are simulated, and the console says why.
# The application runs under run-follow/morvex-run-follow (a child subreaper), so a restart of its
# own (a language change) stays in the run, which ends with the last instance or on Ctrl-C, in a
# plain run as in the data centre (CTest DevRunFollowsARestart). In the data centre the application
# is handed the fake service on the client namespace's loopback (socat passes each connection on to
# the internet side), since the sign-in window opens plain HTTP only there; a TERM or a closed
# terminal ends the run as Ctrl-C does, data centre included.
# The application keeps its state (preferences, keychain file, login item) under
# $MORVEX_RUN_HOME (default <build>/run), never in the user's own configuration.
set -euo pipefail
BUILD=$(cd "$1" && pwd); shift
BUNDLE=$BUILD/MorvexVPN.app
RUN_HOME=${MORVEX_RUN_HOME:-$BUILD/run}
mkdir -p "$RUN_HOME/config"
SCRIPTS=$(cd "$(dirname "$0")" && pwd)

# The data centre first, so that everything below (the bus, the keyring, the application) lives in
# its client namespace; it is removed when the run ends.
if [ -z "${MORVEX_RUN_DATACENTRE:-}" ] && [ -z "${ZEVU_SIMULATED_TUNNELS:-}" ]; then
  why=""
  if [ "$(id -u)" != 0 ]; then
    why="real tunnels need root (network namespaces, the helper)"
  else
    dc_name=mvr$(( $$ % 100000 ))
    dc_state=$RUN_HOME/datacentre
    mkdir -p -m 700 "$dc_state"
    if dc_log=$("$SCRIPTS/datacentre/datacentre.sh" up "$dc_name" "$dc_state" 2>&1); then
      # shellcheck disable=SC1091
      . "$dc_state/env"
      echo "run-local: local data centre $dc_name: the application runs in $DC_CLIENT_NS, real WireGuard, OpenVPN, IKEv2 and IPSec tunnels"
      rm -f "$dc_state/run.pid"
      set +e
      # The desktop's session bus may be an abstract socket, which is not seen from another
      # network namespace: the run makes its own bus there. Ctrl-C, a closed terminal or a TERM
      # is handed on as the request to quit, and the data centre is removed after the run.
      MORVEX_RUN_DATACENTRE=$dc_state ip netns exec "$DC_CLIENT_NS" env -u DBUS_SESSION_BUS_ADDRESS "$0" "$BUILD" "$@" &
      inner=$!
      # The request goes to the run that started the application (it quits it, then its own
      # helpers and the bus end after it), or to the run in the namespace while it starts.
      trap 'kill -TERM "$(cat "$dc_state/run.pid" 2>/dev/null || echo "$inner")" 2>/dev/null' INT TERM HUP
      while true; do
        wait "$inner"
        status=$?
        kill -0 "$inner" 2>/dev/null || break
      done
      trap - INT TERM HUP
      set -e
      "$SCRIPTS/datacentre/datacentre.sh" down "$dc_name" "$dc_state" || true
      exit "$status"
    fi
    why="the local data centre could not be made: ${dc_log//$'\n'/ }"
  fi
  echo "run-local: tunnels are simulated: $why"
  export ZEVU_SIMULATED_TUNNELS=1
fi
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  mkdir -p -m 700 "$RUN_HOME/runtime"
  export XDG_RUNTIME_DIR=$RUN_HOME/runtime
fi

# Without a session bus, run again inside a private one (which this script's children share).
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && [ -z "${MORVEX_RUN_IN_BUS:-}" ]; then
  exec env MORVEX_RUN_IN_BUS=1 dbus-run-session -- "$0" "$BUILD" "$@"
fi

PIDS=()
cleanup() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if [ -n "${MORVEX_RUN_IN_BUS:-}" ] && [ -z "${MORVEX_KEYCHAIN:-}" ] && command -v gnome-keyring-daemon >/dev/null; then
  mkdir -p -m 700 "$RUN_HOME/keyring"
  # The daemon forks and stays for this bus; it leaves with the bus when the application quits.
  if printf 'morvex-dev-run' | XDG_DATA_HOME=$RUN_HOME/keyring gnome-keyring-daemon --unlock --components=secrets >/dev/null; then
    echo "run-local: keyring unlocked for this run (kept under $RUN_HOME/keyring)"
  else
    export MORVEX_KEYCHAIN=file
  fi
fi
if [ -z "${MORVEX_RUN_IN_BUS:-}" ]; then export MORVEX_KEYCHAIN=${MORVEX_KEYCHAIN:-file}; fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  exec 3< <(Xvfb -displayfd 1 -screen 0 1280x800x24 -nolisten tcp 2>/dev/null)
  PIDS+=($!)
  read -r -t 10 number <&3 || { echo "run-local: Xvfb did not start" >&2; exit 1; }
  export DISPLAY=:$number
  echo "run-local: no display; the window opens on Xvfb $DISPLAY"
fi

FAKE=$BUILD/tools/fake-service/morvex-fake-service
if [ -z "${MORVEX_SERVICE_URL:-}" ] && [ -x "$FAKE" ]; then
  # MORVEX_FAKE_OPTIONS: more options for the fake service (morvex-fake-service --help), e.g.
  # "--offer-update 9.0.0 --fail-download cut-half" to try the update page and a failed download.
  FAKE_RUN=("$FAKE")
  if [ -n "${MORVEX_RUN_DATACENTRE:-}" ]; then
    # On the data centre's internet side, handing out peers of its WireGuard server.
    # shellcheck disable=SC1091
    . "$MORVEX_RUN_DATACENTRE/env"
    FAKE_RUN=(ip netns exec "$DC_INET_NS" "$FAKE" --listen "$DC_SERVICE_ADDRESS"
              --wireguard-uapi "$DC_WG_UAPI" --wireguard-public-key "$DC_WG_PUBLIC_KEY"
              --openvpn-server-name "$DC_OVPN_SERVER_NAME" --openvpn-ca "$DC_OVPN_CA" --openvpn-tls-crypt "$DC_OVPN_TLS_CRYPT"
              --ipsec-server-name "$DC_IKE_SERVER_NAME" --ipsec-ca "$DC_IKE_CA" --ipsec-psk "$DC_IPSEC_PSK" --tunnel-resolver "$DC_DNS_TUNNEL")
  fi
  # shellcheck disable=SC2086
  exec 4< <("${FAKE_RUN[@]}" --port "${MORVEX_FAKE_PORT:-0}" ${MORVEX_FAKE_OPTIONS:-})
  PIDS+=($!)
  read -r -t 10 line <&4 || { echo "run-local: the fake service did not start" >&2; exit 1; }
  export MORVEX_SERVICE_URL=${line##* }
  echo "run-local: fake service at $MORVEX_SERVICE_URL"
fi
if [ -n "${MORVEX_SERVICE_URL:-}" ] && [ -z "${ZEVU_SERVER_OVERRIDE:-}" ]; then
  hostport=${MORVEX_SERVICE_URL#*://}
  export ZEVU_SERVER_OVERRIDE=${hostport%%/*}
fi
# The sign-in window opens only a page on a secure connection or on this machine's loopback, and
# the fake service speaks plain HTTP on the data centre's internet side. The client namespace's own
# loopback hands each connection on to it: the connection to the service still leaves the client
# as the application's own would (straight out before connecting, through the tunnel after).
if [ -n "${MORVEX_RUN_DATACENTRE:-}" ] && [[ ${MORVEX_SERVICE_URL:-} == http://* ]]; then
  service=${MORVEX_SERVICE_URL#http://}
  service=${service%%/*}
  port=${service##*:}
  socat "TCP-LISTEN:$port,bind=127.0.0.1,fork,reuseaddr" "TCP:$service" &
  PIDS+=($!)
  for _ in $(seq 100); do ss -Hltn "sport = :$port" | grep -q . && break; sleep 0.05; done
  export MORVEX_SERVICE_URL=http://127.0.0.1:$port
  echo "run-local: the application reaches the fake service through $MORVEX_SERVICE_URL"
fi
export ZEVU_API_URL=${ZEVU_API_URL:-${MORVEX_SERVICE_URL:-}}

# The privileged helper of the run (root, in the client namespace): the tunnels' provider and the
# kill switch. Started by hand, it stays until the run ends (socket activation is systemd's).
if [ -n "${MORVEX_RUN_DATACENTRE:-}" ]; then
  mkdir -p -m 700 "$RUN_HOME/helper-state" "$RUN_HOME/helper-runtime"
  export ZEVU_HELPER_SOCKET=$RUN_HOME/helper.sock
  rm -f "$ZEVU_HELPER_SOCKET"
  "$BUNDLE/bin/com.morvex.mac.vpn.helpertool" --socket "$ZEVU_HELPER_SOCKET" --rules-dir "$RUN_HOME/helper-state" \
    --runtime-dir "$RUN_HOME/helper-runtime" --no-idle-exit --resolver-file "/etc/netns/$DC_CLIENT_NS/resolv.conf" \
    >"$RUN_HOME/helper.log" 2>&1 &
  PIDS+=($!)
  for _ in $(seq 100); do [ -S "$ZEVU_HELPER_SOCKET" ] && break; sleep 0.05; done
  echo "run-local: helper at $ZEVU_HELPER_SOCKET (its log: $RUN_HOME/helper.log)"
fi

export XDG_CONFIG_HOME=$RUN_HOME/config
# The sign-in window's engine (Chromium) refuses to start its sandbox as root (containers).
if [ "$(id -u)" = 0 ] && [ -z "${QTWEBENGINE_DISABLE_SANDBOX:-}" ]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi
# Under morvex-run-follow, which the application's own restart (a language change quits and starts
# a new instance from a detached shell) does not leave: the run, with its bus, keyring and fake
# service, lasts until the last instance has quit.
"$BUILD/tools/run-follow/morvex-run-follow" "$BUNDLE/bin/MorvexVPN" "$@" &
APP=$!
if [ -n "${MORVEX_RUN_DATACENTRE:-}" ]; then echo $$ >"$MORVEX_RUN_DATACENTRE/run.pid"; fi
# A background program does not see Ctrl-C: hand it on as the request to quit (the follower hands
# it to the instance of the moment), and wait until the application has ended the way it ends on
# its own.
trap 'kill -TERM "$APP" 2>/dev/null || true' INT TERM
set +e
while true; do
  wait "$APP"
  status=$?
  kill -0 "$APP" 2>/dev/null || break
done
set -e
exit "$status"
