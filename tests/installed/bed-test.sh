#!/usr/bin/env bash
# The installed product's roads, each a CTest case over one bed (tools/installed/bed.sh) that the
# case "up" boots and "down" removes:
#   bed-test.sh CASE STATE_DIR
# Environment from CTest: MORVEX_DEB (the package), MORVEX_FAKE_SERVICE (the fake service's program),
# MORVEX_SOURCE (the checkout). Root only: without root every case skips (exit status 77).
set -euo pipefail
case_name=$1
STATE=$2
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: the installed bed boots a container, which needs root"
  exit 77
fi
source_dir=${MORVEX_SOURCE:?}
bed=$source_dir/tools/installed/bed.sh
# One bed per build tree, so two trees' suites can run side by side.
NAME=ib$(printf '%s' "$STATE" | md5sum | cut -c1-6)
BED=$STATE/bed
readonly USER_NAME=desktop SESSION_UNIT=morvex-desktop-session DISPLAY_NUMBER=5
readonly HELPER=com.morvex.mac.vpn.helpertool ENGINE_USER=morvexvpn-engine
readonly ENTRY=/usr/share/applications/com.morvex.mac.vpn.desktop
readonly RELAY_PORT=8080

# shellcheck source=../support/checks.sh
. "$(dirname "$0")/../support/checks.sh"

inside() { "$bed" in "$NAME" "$BED" "$@"; }
# A command inside as the desktop user, with the session's display and bus.
as_user() {
  local uid
  uid=$(inside id -u "$USER_NAME")
  inside setpriv --reuid="$uid" --regid="$uid" --init-groups --reset-env \
    env HOME="/home/$USER_NAME" USER="$USER_NAME" XDG_RUNTIME_DIR="/run/user/$uid" \
    DBUS_SESSION_BUS_ADDRESS="unix:path=/run/user/$uid/bus" DISPLAY=":$DISPLAY_NUMBER" "$@"
}
unit_state() { inside systemctl show -P "$2" "$1" 2>/dev/null; }

# What of the host a bed could change: its addresses, routes, rules, firewall, resolver file and
# mounts (the network namespaces other tests make and remove meanwhile are left out).
host_state() {
  ip addr | grep -v '_lft'
  ip -6 addr | grep -v '_lft'
  ip route; ip -6 route | sed 's/ expires [0-9]*sec//'
  ip rule; ip -6 rule
  nft list ruleset | sed 's/counter packets [0-9]* bytes [0-9]*/counter/'
  cat /etc/resolv.conf 2>/dev/null
  awk '$5 !~ "^/run/netns/" {print $5, $9, $10}' /proc/self/mountinfo | sort
}

# Tells the desktop session to do something (session.sh) and waits for its answer.
session_says() {
  local uid answer
  uid=$(inside id -u "$USER_NAME")
  answer=$(inside timeout 30 sh -c "echo $1 >/run/user/$uid/bed.fifo && cat /run/user/$uid/bed.fifo.done")
  same "$answer" ok
}

case_up() {
  mkdir -p "$STATE"
  host_state >"$STATE/host-before"
  MORVEX_FAKE_SERVICE=$MORVEX_FAKE_SERVICE "$bed" up "$NAME" "$BED" "${MORVEX_DEB:?}"
  # shellcheck disable=SC1091
  . "$BED/env"
  # What the desktop needs beside the package: a user, the session script and the relay that puts
  # the fake service on the client's loopback (the sign-in window opens plain HTTP only there).
  inside useradd --create-home --shell /bin/bash "$USER_NAME"
  install -m 0755 "$source_dir/tools/installed/session.sh" "$BED_ROOT/usr/local/bin/morvex-bed-session"
  install -m 0755 "$source_dir/tests/installed/drive.py" "$BED_ROOT/usr/local/bin/morvex-drive"
  inside systemd-run --quiet --unit=morvex-service-relay \
    socat "TCP-LISTEN:$RELAY_PORT,bind=127.0.0.1,fork,reuseaddr" "TCP:$DC_SERVICE_ADDRESS:80"
  # The user's graphical session, opened as a display manager opens it.
  inside systemd-run --quiet --unit="$SESSION_UNIT" -p PAMName=login -p User="$USER_NAME" \
    -p Environment=XDG_SEAT=seat0 -p Environment=XDG_SESSION_TYPE=x11 -p Environment=XDG_SESSION_CLASS=user \
    -p Environment=BED_DISPLAY=$DISPLAY_NUMBER -p Environment=BED_ENTRY=$ENTRY \
    -p Environment=MORVEX_SERVICE_URL=http://127.0.0.1:$RELAY_PORT \
    -p Environment=ZEVU_SERVER_OVERRIDE=127.0.0.1:$RELAY_PORT -p Environment=ZEVU_API_URL=http://127.0.0.1:$RELAY_PORT \
    -p Environment=MORVEX_KEYCHAIN=file -p Environment=LANG=C.UTF-8 \
    -p Environment=QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 -p Environment=QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY=1 \
    /usr/local/bin/morvex-bed-session
  local uid
  uid=$(inside id -u "$USER_NAME")
  wait_until 60 inside test -p "/run/user/$uid/bed.fifo" || { echo "the desktop session did not start" >&2; exit 1; }
}

case_down() {
  "$bed" down "$NAME" "$BED"
  [ -f "$STATE/host-before" ] || return 0
  host_state >"$STATE/host-after"
  if ! diff -u "$STATE/host-before" "$STATE/host-after"; then
    fail "the host's network, firewall, resolver file and mounts are as they were"
  fi
  rm -f "$STATE/host-before" "$STATE/host-after"
}

case_package() {
  check "the package is installed" same "$(inside dpkg-query -W -f='${Status}' morvexvpn)" "install ok installed"
  check "its maintainer script enabled the helper's socket" same "$(inside systemctl is-enabled $HELPER.socket)" enabled
  check "  and started it" same "$(unit_state $HELPER.socket ActiveState)" active
  check "  which listens where the application calls" inside test -S /run/$HELPER.sock
  check "the helper itself is not started by the installation" same "$(unit_state $HELPER.service ActiveState)" inactive
  check "the installation made the engines' system user, with no login" \
    same "$(inside getent passwd $ENGINE_USER | cut -d: -f6,7)" /nonexistent:/usr/sbin/nologin
  check "the system's own strongSwan runs, as the engines' packages leave it on a user's machine" \
    same "$(unit_state strongswan-starter.service ActiveState)" active
  check "the desktop user's session is the active local session on seat0" session_active
}

session_active() {
  local id
  id=$(inside loginctl show-user "$USER_NAME" -P Display)
  [ -n "$id" ] || return 1
  same "$(inside loginctl show-session "$id" -P Seat) $(inside loginctl show-session "$id" -P Active) $(inside loginctl show-session "$id" -P Remote)" "seat0 yes no"
}

# The desktop user's road through the application, as an assistive technology drives it.
drive() { as_user MORVEX_BUNDLE_PATH=/usr/lib/morvexvpn/MorvexVPN.app /usr/local/bin/morvex-drive "$@"; }
# The address the internet sees this machine come from.
seen_address() { inside curl -sS --max-time 10 "http://$DC_SERVICE_ADDRESS/zevu/v1/location" | sed -n 's/.*"ip" *: *"\([^"]*\)".*/\1/p'; }
helper_pid() { unit_state $HELPER.service MainPID; }
# The helper that serves runs under its unit, started by systemd through its socket.
helper_under_unit() {
  local pid
  pid=$(helper_pid)
  [ -n "$pid" ] && [ "$pid" != 0 ] || return 1
  same "$(inside cat /proc/$pid/comm)" "${HELPER:0:15}" &&
    same "$(inside systemctl show -P TriggeredBy $HELPER.service)" "$HELPER.socket"
}
# The engine of a protocol runs as the helper's child.
engine_of() {
  case $1 in
    WireGuard) echo wireguard-go ;;
    OpenVPN-UDP|OpenVPN-TCP) echo openvpn ;;
    IKEv2|IPSec) echo charon ;;
  esac
}
engine_is_the_helpers() {
  local pid
  pid=$(inside pgrep -x -P "$(helper_pid)" "$(engine_of "$1")") && [ -n "$pid" ]
}
# The engine runs as the system user the package made, its every uid that one, and it holds
# CAP_NET_ADMIN alone (permitted and effective: 1 << 12).
engine_runs_confined() {
  local pid uid
  pid=$(inside pgrep -x -P "$(helper_pid)" "$(engine_of "$1")") && uid=$(inside id -u $ENGINE_USER) || return 1
  same "$(inside awk '/^Uid:/ {print $2, $3, $4, $5} /^Cap(Prm|Eff):/ {print $2}' "/proc/$pid/status" | paste -sd ' ')" \
    "$uid $uid $uid $uid 0000000000001000 0000000000001000"
}

# The dashboard says connected, over the protocol chosen (not one the application fell back to).
connected_over() {
  local said shown
  said=$(drive wait-state connected 60) || return 1
  case $1 in OpenVPN-UDP) shown=UDP ;; *) shown=$1 ;; esac
  same "$said" "the dashboard says connected, over $shown"
}

case_signin() {
  session_says launch
  check "the application started from its desktop entry comes up" drive wait-ready
  check "the user signs in through the service's page" drive sign-in alex@example.com morvex-test
}

# Names, as the container's systemd-resolved answers them through its stub (/etc/resolv.conf,
# 127.0.0.53): the data centre's resolvers answer resolver.morvex.test with their own address, so the
# answer says which one was asked.
name_answer() { inside getent ahostsv4 "$DC_DNS_WHICH" | awk 'NR == 1 {print $1}'; }
through_the_stub() { same "$(inside readlink /etc/resolv.conf)" ../run/systemd/resolve/stub-resolv.conf; }
# The home router on the link resolves, asked afresh (nothing of resolved's cache answers), and no
# link keeps the tunnel's resolver.
router_resolves() {
  inside resolvectl flush-caches && same "$(name_answer)" "$DC_DNS_ROUTER" &&
    ! inside resolvectl dns | grep -qF "$DC_DNS_TUNNEL"
}
# resolved holds the tunnel's resolver on the tunnel's link, with "~." (every name) as its routing
# domain: what the helper told it over the system bus.
resolved_has_the_tunnels_link() {
  local link
  link=$(inside resolvectl dns | sed -n "s/^Link [0-9]* (\([^)]*\)): $DC_DNS_TUNNEL\$/\1/p")
  [ -n "$link" ] && [ "$link" != "$DC_CLIENT_INTERFACE" ] && inside resolvectl domain "$link" | grep -q '~\.'
}
# DNS the desktop sends on its link beside the tunnel (to the router or anywhere), counted where the
# link enters the data centre: a tunnel's own packets are WireGuard's, OpenVPN's or ESP in UDP.
dns_count_starts() {
  ip netns exec "$DC_DC_NS" nft -f - <<EOF
table inet bed_dns {
  chain in {
    type filter hook prerouting priority -20; policy accept;
    iifname "$DC_NAME-dcl" udp dport 53 counter comment "dns beside the tunnel"
    iifname "$DC_NAME-dcl" tcp dport 53 counter comment "dns beside the tunnel"
  }
}
EOF
}
dns_beside_the_tunnel() {
  ip netns exec "$DC_DC_NS" nft list table inet bed_dns | sed -n 's/.*counter packets \([0-9]*\).*/\1/p' |
    awk '{n += $1} END {print n + 0}'
}
dns_count_ends() { ip netns exec "$DC_DC_NS" nft delete table inet bed_dns 2>/dev/null || true; }
# While a tunnel is up: names resolve through its resolver, and no query leaves beside it.
names_through_the_tunnel() {
  dns_count_starts
  check "  names resolve through the tunnel's resolver, asked through resolved's stub" \
    same "$(name_answer)" "$DC_DNS_TUNNEL"
  check "  which still is the system's resolver file" through_the_stub
  check "  resolved has the tunnel's resolver on its link, for every name" resolved_has_the_tunnels_link
  check "  and no DNS left on the link beside the tunnel" same "$(dns_beside_the_tunnel)" 0
  dns_count_ends
}

# One protocol from the dashboard: connect, the exit address, the helper and engine under the
# unit, names, disconnect, nothing left.
road_protocol() {
  local protocol=$1 before
  before=$(seen_address)
  check "without a tunnel the internet sees the desktop" same "$before" "$DC_CLIENT_ADDRESS"
  check "  and the home router resolves names" router_resolves
  check "$protocol is chosen in the preferences" drive choose-protocol "$protocol"
  check "$protocol connects from the dashboard" drive connect
  check "  and the dashboard says connected over it" connected_over "$protocol"
  check "  the internet sees the data centre's exit" same "$(seen_address)" "$DC_EXIT_ADDRESS"
  check "  through the helper its socket started" helper_under_unit
  check "  whose child runs the engine" engine_is_the_helpers "$protocol"
  check "  as the engines' own user, with CAP_NET_ADMIN alone" engine_runs_confined "$protocol"
  names_through_the_tunnel
  check "$protocol disconnects from the dashboard" drive disconnect
  check "  and the dashboard says disconnected" drive wait-state disconnected 60
  check "  the internet sees the desktop again" same "$(seen_address)" "$DC_CLIENT_ADDRESS"
  check "  the engine has ended" wait_until 30 no_engine_runs
  check "  and left no route" no_tunnel_route
  check "  the home router resolves names again" wait_until 20 router_resolves
  case $protocol in
    IKEv2|IPSec) check "  and the system's own strongSwan still holds its ports" system_charon_holds_its_ports ;;
  esac
}
# The starter's charon (an administrator's strongSwan) runs, on UDP 500 and 4500.
system_charon_holds_its_ports() {
  same "$(unit_state strongswan-starter.service ActiveState)" active &&
    inside ss -Hulnp 'sport = :500' | grep -q '"charon"' && inside ss -Hulnp 'sport = :4500' | grep -q '"charon"'
}
case_wireguard() { road_protocol WireGuard; }
case_openvpn() { road_protocol OpenVPN-UDP; }
case_ikev2() { road_protocol IKEv2; }
case_ipsec() { road_protocol IPSec; }

killswitch_table() { inside nft list table inet morvexvpn_killswitch 2>/dev/null; }
# The path to the VPN servers fails: the data centre drops what the desktop sends to any of them,
# until `path_returns`; the internet stays reachable. The tunnel ends; without a kill switch what
# the desktop sends then leaves beside it, straight to the internet, which the data centre counts.
path_fails() {
  ip netns exec "$DC_DC_NS" nft -f - <<EOF
table inet bed_drop {
  chain in {
    type filter hook prerouting priority -10; policy accept;
    iifname "$DC_NAME-dcl" ip daddr 203.0.113.0/24 counter comment "beside the tunnel"
    iifname "$DC_NAME-dcl" drop
  }
}
EOF
}
path_returns() { ip netns exec "$DC_DC_NS" nft delete table inet bed_drop 2>/dev/null || true; }
left_beside_the_tunnel() {
  ip netns exec "$DC_DC_NS" nft list table inet bed_drop | sed -n 's/.*counter packets \([0-9]*\).*beside.*/\1/p'
}
tunnel_ended_since() { inside journalctl -q -u $HELPER.service --since "@$1" | grep -q ": @Tunnel .* ended: "; }
# The desktop tries the internet a few times (each try ends at once or in two seconds).
tries_the_internet() {
  local i
  for i in 1 2 3 4 5; do inside curl -s --max-time 2 -o /dev/null "http://$DC_SERVICE_ADDRESS/zevu/v1/location" || true; done
}
table_names_the_tunnel() { killswitch_table | grep -q "oifname \"$1"; }

case_killswitch() {
  trap path_returns EXIT
  check "IKEv2 is chosen" drive choose-protocol IKEv2
  check "the kill switch goes on" drive kill-switch on
  check "a tunnel comes up with it" drive connect
  check "  and the dashboard says connected" drive wait-state connected 60
  check "  the helper's table lets the tunnel through" wait_until 30 table_names_the_tunnel ipsec0
  check "  and the internet sees the exit" same "$(seen_address)" "$DC_EXIT_ADDRESS"
  names_through_the_tunnel
  local failed_at
  failed_at=$(date +%s)
  path_fails
  check "when the path to the VPN servers fails, the tunnel ends" wait_until 60 tunnel_ended_since "$failed_at"
  tries_the_internet
  check "  and nothing leaves beside it" same "$(left_beside_the_tunnel)" 0
  check "  the table stays" killswitch_table
  # The way back is the application's own, as a user sees it: the redial gets no answer, the kill
  # switch's sheet comes with its countdown; once the path is back the countdown reconnects by
  # itself, through the table. The user then disconnects and turns the kill switch off.
  local sheet
  sheet=$(drive wait-sheet 180) && echo "$sheet"
  check "the application shows the kill switch's sheet, counting down" test -n "$sheet"
  # Read by the same look as the countdown: at zero the countdown redials, so a later look would race it.
  check "  over a dashboard that says disconnected" same "${sheet##*; the dashboard beneath says }" disconnected
  check "  while the table still holds" killswitch_table
  path_returns
  check "once the path is back, the countdown reconnects by itself" drive wait-state connected 90
  check "  the helper's table lets the new tunnel through" wait_until 30 table_names_the_tunnel ipsec0
  check "  and the internet sees the exit" same "$(seen_address)" "$DC_EXIT_ADDRESS"
  check "the tunnel disconnects from the dashboard" drive disconnect
  check "  and the dashboard says disconnected" drive wait-state disconnected 60
  check "the kill switch goes off" drive kill-switch off
  check "  and no table is left" wait_until 20 no_table
  check "  the internet sees the desktop" same "$(seen_address)" "$DC_CLIENT_ADDRESS"
  check "  and no engine runs" wait_until 30 no_engine_runs
}

case_quit() {
  check "WireGuard is chosen" drive choose-protocol WireGuard
  check "a tunnel comes up" drive connect
  check "  and the dashboard says connected" drive wait-state connected 60
  check "the user quits the application" drive quit
  check "  which ends the tunnel" wait_until 30 no_engine_runs
  check "  and leaves no route" no_tunnel_route
  check "  the home router resolves names again" wait_until 20 router_resolves
  check "  the internet sees the desktop" same "$(seen_address)" "$DC_CLIENT_ADDRESS"
  check "  and the helper quits after its last client" wait_until 30 no_helper_runs
}

case_logout() {
  session_says launch
  check "the application starts again, still signed in" drive wait-ready
  check "OpenVPN over UDP is chosen" drive choose-protocol OpenVPN-UDP
  check "a tunnel comes up" drive connect
  check "  and the dashboard says connected" drive wait-state connected 60
  session_says end
  check "the user's session ends" wait_until 30 no_session
  check "  and with it the tunnel" wait_until 30 no_engine_runs
  check "  its routes" no_tunnel_route
  check "  the home router resolves names again" wait_until 20 router_resolves
  check "  the internet sees the desktop" same "$(seen_address)" "$DC_CLIENT_ADDRESS"
}
no_session() { [ -z "$(inside loginctl list-sessions --no-legend)" ]; }

case_purge() {
  inside dpkg --remove morvexvpn >/dev/null
  check "a removal stops the helper's socket" same "$(unit_state $HELPER.socket ActiveState)" inactive
  check "  and the helper" same "$(unit_state $HELPER.service ActiveState)" inactive
  check "  and leaves no helper" no_helper_runs
  check "  and no engine running" no_engine_runs
  check "  no kill-switch table" no_table
  check "  and no route of a tunnel" no_tunnel_route
  check "  the home router resolves names" router_resolves
  inside dpkg --purge morvexvpn >/dev/null
  check "a purge leaves no helper state" inside test ! -e /var/lib/$HELPER
  check "  and no package files" inside test ! -e /usr/lib/morvexvpn
  check "  but the engines' user stays, as Debian keeps a package's system users" inside getent passwd $ENGINE_USER
}

# No engine runs: no wireguard-go or openvpn, and of charon only the system's own (the starter's).
no_engine_runs() {
  ! inside pgrep -x wireguard-go >/dev/null && ! inside pgrep -x openvpn >/dev/null &&
    same "$(inside pgrep -x charon | wc -l)" "$(inside systemctl show -P MainPID strongswan-starter.service | grep -vc '^0$')"
}
no_helper_runs() { ! inside pgrep -f "/bin/$HELPER\$" >/dev/null; }
no_table() { ! inside nft list table inet morvexvpn_killswitch >/dev/null 2>&1; }
no_tunnel_route() { ! inside ip route show proto 77 | grep -q . ; }

# What the bed made (its names and addresses), once it stands.
# shellcheck disable=SC1091
if [ "$case_name" != up ] && [ -f "$BED/env" ]; then . "$BED/env"; fi
case_began=$(date +%s)
"case_$case_name"
# A road that failed shows what the helper logged meanwhile ("down" takes the bed's journal along).
if [ "$failed" -gt 0 ] && [ "$case_name" != down ] && [ -f "$BED/env" ]; then
  echo "the helper's log since the case began:" >&2
  inside journalctl -q -o short-monotonic -u $HELPER.service --since "@$case_began" 2>&1 | tail -n 80 >&2 || true
fi
checks_done
