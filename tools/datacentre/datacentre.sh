#!/usr/bin/env bash
# A local data centre in network namespaces, with a real WireGuard server, real OpenVPN servers
# (UDP and TCP, openvpn.sh) and real IKEv2 and IKEv1 responders (strongSwan's charon,
# strongswan.sh), for `./dev run` and the tests. Root only.
#   datacentre.sh up NAME STATE_DIR     makes it (first removing one of the same NAME, whole or half
#                                       made); STATE_DIR/env then holds what a caller sources:
#                                       names, addresses, the servers' interfaces, WireGuard's
#                                       control socket, public key, pool and pid, OpenVPN's server
#                                       name, CA (DER, base64), tls-crypt key, ports, pools and pids,
#                                       the IKE responders' server name, CA, PSK, port, pools and pid
#   datacentre.sh down NAME STATE_DIR   removes it: quiet, and successful when there is nothing
#
# NAME (a letter, then letters or digits, at most 10 in all) prefixes everything made, so several
# data centres live side by side on one host and `down` removes exactly its own:
#
#   NAME-client  the desktop    198.51.100.130/25 via .129     2001:db8:c1::2/64 via ::1
#                               resolver file /etc/netns/NAME-client/resolv.conf: the router (.129)
#        |  NAME-cl  <->  NAME-dcl
#   NAME-dc      the VPN side   198.51.100.129/25, 2001:db8:c1::1/64 on the client link
#                               lo: 192.0.2.1/24, 198.51.100.1/25, 2001:db8:5::1/64 (every address in
#                               them is local: each data centre and dedicated host of the SDK's
#                               server list)
#                               WireGuard: NAME-wg, 10.8.0.1/24, port 51820, MTU 1420
#                               OpenVPN UDP: NAME-ovu, 10.8.1.1/24, port 1194; OpenVPN TCP:
#                               NAME-ovt, 10.8.2.1/24, port 443 (openvpn.sh says how)
#                               IKEv2 (10.8.3.0/24) and IKEv1 PSK + XAuth (10.8.4.0/24): one charon,
#                               UDP 500 and 4500, ESP in userspace on ipsec0 (strongswan.sh says how)
#                               resolvers (dnsmasq, resolvers.sh): the tunnel's on 10.8.255.53
#                               (lo; only a tunnel reaches it), the home router's on 198.51.100.129
#                               forwards v4 and v6; masquerades 10.8.0.0/16 out of the internet link;
#                               drops 10.8.0.0/16 sources and destinations arriving on the client
#                               link (only a tunnel reaches the pool, the server's 10.8.0.1 too)
#        |  NAME-dci <->  NAME-in
#   NAME-inet    the internet   203.0.113.2/24, 2001:db8:e1::2/64, routes back to the client link;
#                               nothing runs here until a caller starts it (ip netns exec NAME-inet …)
#
# Without a tunnel the internet sees the client as 198.51.100.130, through the tunnel as 203.0.113.1.
# The host's own namespace is never touched: links are made inside the namespaces. The server's
# private key is made here, handed to the server and kept nowhere. Peers are added later through the
# server's control socket (the fake service does that). `down` stops the server and whatever else
# still runs inside the three namespaces, deletes them and the control socket, and removes the files
# it wrote in STATE_DIR (and STATE_DIR itself when that leaves it empty).
set -euo pipefail

readonly WG_RUN_DIR=/var/run/wireguard
readonly TABLE=morvex_datacentre

die() { echo "datacentre: $*" >&2; exit 1; }

usage() { echo "usage: datacentre.sh up|down NAME STATE_DIR" >&2; exit 2; }

[ $# -eq 3 ] || usage
action=$1 NAME=$2 STATE_DIR=$3
[ "$action" = up ] || [ "$action" = down ] || usage
[[ $NAME =~ ^[a-z][a-z0-9]{0,9}$ ]] || die "bad NAME '$NAME': a letter, then letters or digits, at most 10 in all"
[ -n "$STATE_DIR" ] || usage

[ "$(id -u)" -eq 0 ] || die "must run as root: it makes network namespaces, links and a TUN device"
command -v ip >/dev/null || die "the 'ip' program (iproute2) is missing: run ./dev setup"

readonly CLIENT_NS=$NAME-client DC_NS=$NAME-dc INET_NS=$NAME-inet
readonly CLIENT_LINK=$NAME-cl DC_CLIENT_LINK=$NAME-dcl DC_INET_LINK=$NAME-dci INET_LINK=$NAME-in
readonly WG_IF=$NAME-wg
readonly WG_SOCKET=$WG_RUN_DIR/$WG_IF.sock
readonly ENV_FILE=$STATE_DIR/env WG_LOG=$STATE_DIR/wireguard.log
# shellcheck source=../lib/processes.sh
. "$(dirname "$0")/../lib/processes.sh"
# shellcheck source=certificates.sh
. "$(dirname "$0")/certificates.sh"
# shellcheck source=openvpn.sh
. "$(dirname "$0")/openvpn.sh"
# shellcheck source=strongswan.sh
. "$(dirname "$0")/strongswan.sh"
# shellcheck source=resolvers.sh
. "$(dirname "$0")/resolvers.sh"

namespace_exists() { [ -e "/run/netns/$1" ]; }

remove() {
  local ns pid pids=()
  # The server this data centre started (even when its namespace is already gone: the pid must
  # still be this data centre's wireguard-go), then anything else left inside its namespaces.
  if [ -f "$ENV_FILE" ]; then
    pid=$(sed -n 's/^DC_WG_PID=\([0-9][0-9]*\)$/\1/p' "$ENV_FILE")
    if [ -n "$pid" ] && [ "$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)" = "wireguard-go -f $WG_IF " ]; then
      pids+=("$pid")
    fi
    mapfile -t -O "${#pids[@]}" pids < <(openvpn_pids)
    mapfile -t -O "${#pids[@]}" pids < <(strongswan_pids)
    mapfile -t -O "${#pids[@]}" pids < <(resolver_pids)
  fi
  for ns in "$CLIENT_NS" "$DC_NS" "$INET_NS"; do
    if namespace_exists "$ns"; then mapfile -t -O "${#pids[@]}" pids < <(ip netns pids "$ns"); fi
  done
  if [ ${#pids[@]} -gt 0 ]; then mapfile -t pids < <(printf '%s\n' "${pids[@]}" | sort -u); fi
  stop_processes "${pids[@]}"
  for ns in "$CLIENT_NS" "$DC_NS" "$INET_NS"; do
    if namespace_exists "$ns"; then ip netns del "$ns"; fi
  done
  # A killed server leaves its control socket, and a stale one would make `wg` fail.
  rm -f "$WG_SOCKET"
  resolver_remove_files
  if [ -d "$STATE_DIR" ]; then
    rm -f "$ENV_FILE" "$ENV_FILE.new" "$WG_LOG"
    openvpn_remove_files
    strongswan_remove_files
    rmdir "$STATE_DIR" 2>/dev/null || true
  fi
}

if [ "$action" = down ]; then
  remove
  exit 0
fi

# --- up -------------------------------------------------------------------------------------------
[ -c /dev/net/tun ] || die "/dev/net/tun is missing: the WireGuard server needs a TUN device"
command -v wireguard-go >/dev/null || die "wireguard-go is missing: run ./dev setup"
command -v wg >/dev/null || die "wg (wireguard-tools) is missing: run ./dev setup"
command -v nft >/dev/null || die "nft (nftables) is missing: run ./dev setup"

remove

step="start"
finished=0
on_exit() {
  [ "$finished" -eq 1 ] && return
  echo "datacentre: set-up of '$NAME' failed while it was to $step; removing what was made" >&2
  remove
}
trap on_exit EXIT

in_ns() { local ns=$1; shift; ip netns exec "$ns" "$@"; }

step="make the namespaces"
for ns in "$CLIENT_NS" "$DC_NS" "$INET_NS"; do ip netns add "$ns"; done
# Before anything runs in the client namespace: there /etc/resolv.conf is this file, never the host's.
step="write the client's resolver file"
resolver_client_file

step="join them with veth pairs"
ip link add "$CLIENT_LINK" netns "$CLIENT_NS" type veth peer name "$DC_CLIENT_LINK" netns "$DC_NS"
ip link add "$DC_INET_LINK" netns "$DC_NS" type veth peer name "$INET_LINK" netns "$INET_NS"

# One ip process per namespace (each costs a tenth of a second on a busy machine).
# The client and the internet: lo and the link up, the link's two addresses, two routes out.
address_end() {
  local ns=$1 link=$2 v4=$3 v6=$4 route4=$5 route6=$6
  ip -n "$ns" -batch - <<EOF
link set lo up
addr add $v4 dev $link
addr add $v6 dev $link nodad
link set $link up
route add $route4
route add $route6
EOF
}
step="address the client"
address_end "$CLIENT_NS" "$CLIENT_LINK" 198.51.100.130/25 2001:db8:c1::2/64 \
  "default via 198.51.100.129" "default via 2001:db8:c1::1"
step="address the internet"
address_end "$INET_NS" "$INET_LINK" 203.0.113.2/24 2001:db8:e1::2/64 \
  "198.51.100.0/24 via 203.0.113.1" "2001:db8:c1::/64 via 2001:db8:e1::1"

step="address the data centre"
ip -n "$DC_NS" -batch - <<EOF
link set lo up
addr add 192.0.2.1/24 dev lo
addr add 198.51.100.1/25 dev lo
addr add 2001:db8:5::1/64 dev lo nodad
addr add 198.51.100.129/25 dev $DC_CLIENT_LINK
addr add 2001:db8:c1::1/64 dev $DC_CLIENT_LINK nodad
addr add 203.0.113.1/24 dev $DC_INET_LINK
addr add 2001:db8:e1::1/64 dev $DC_INET_LINK nodad
link set $DC_CLIENT_LINK up
link set $DC_INET_LINK up
EOF

step="let the data centre forward and load its firewall"
# /proc/sys/net is the namespace's own.
in_ns "$DC_NS" bash -c 'echo 1 >/proc/sys/net/ipv4/ip_forward && echo 1 >/proc/sys/net/ipv6/conf/all/forwarding'
in_ns "$DC_NS" nft -f - <<EOF
table inet $TABLE {
  chain guard {
    type filter hook prerouting priority filter; policy accept;
    iifname "$DC_CLIENT_LINK" ip saddr 10.8.0.0/16 counter drop
    iifname "$DC_CLIENT_LINK" ip daddr 10.8.0.0/16 counter drop
  }
  chain exit {
    type nat hook postrouting priority srcnat; policy accept;
    oifname "$DC_INET_LINK" ip saddr 10.8.0.0/16 masquerade
  }
}
EOF

step="start the WireGuard server"
umask 077
mkdir -p "$STATE_DIR"
chmod 700 "$STATE_DIR"
# In a session of its own (a Ctrl-C meant for the caller does not reach it), with none of the
# caller's descriptors (a caller reading this script's output would otherwise wait for it too).
(
  close_descriptors
  exec setsid ip netns exec "$DC_NS" wireguard-go -f "$WG_IF" </dev/null >"$WG_LOG" 2>&1
) &
wg_pid=$!
step="wait for the WireGuard server's control socket"
for ((i = 0; ; i++)); do
  [ -S "$WG_SOCKET" ] && break
  kill -0 "$wg_pid" 2>/dev/null || die "wireguard-go ended at start: $(tail -n 3 "$WG_LOG" 2>/dev/null)"
  [ "$i" -lt 600 ] || die "wireguard-go made no control socket ($WG_SOCKET) within 30 s"
  sleep 0.05
done

step="configure the WireGuard server"
private_key=$(wg genkey)
public_key=$(wg pubkey <<<"$private_key")
# wg speaks the server's control protocol over its socket; the key goes through a pipe, never a file.
in_ns "$DC_NS" wg set "$WG_IF" listen-port 51820 private-key /dev/stdin <<<"$private_key"
unset private_key
ip -n "$DC_NS" -batch - <<EOF
addr add 10.8.0.1/24 dev $WG_IF
link set $WG_IF mtu 1420 up
EOF

step="start the OpenVPN servers"
openvpn_up

step="start the IKE responders"
strongswan_up

step="start the resolvers"
resolvers_up

step="write $ENV_FILE"
{
  printf '%s=%q\n' \
    DC_NAME "$NAME" \
    DC_CLIENT_NS "$CLIENT_NS" \
    DC_DC_NS "$DC_NS" \
    DC_INET_NS "$INET_NS" \
    DC_CLIENT_INTERFACE "$CLIENT_LINK" \
    DC_CLIENT_ADDRESS 198.51.100.130 \
    DC_CLIENT_ADDRESS6 2001:db8:c1::2 \
    DC_SERVICE_ADDRESS 203.0.113.2 \
    DC_SERVICE_ADDRESS6 2001:db8:e1::2 \
    DC_EXIT_ADDRESS 203.0.113.1 \
    DC_WG_INTERFACE "$WG_IF" \
    DC_WG_UAPI "$WG_SOCKET" \
    DC_WG_PUBLIC_KEY "$public_key" \
    DC_WG_GATEWAY 10.8.0.1 \
    DC_WG_POOL 10.8.0.0/24 \
    DC_WG_PORT 51820 \
    DC_WG_PID "$wg_pid"
  openvpn_env
  strongswan_env
  resolvers_env
} >"$ENV_FILE.new"
mv "$ENV_FILE.new" "$ENV_FILE"

finished=1
