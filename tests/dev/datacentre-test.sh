#!/usr/bin/env bash
# The local data centre (tools/datacentre/datacentre.sh) made, used through a real WireGuard tunnel
# and removed, beside a second one; the host's own addresses, routes and firewall stay as they were.
#   datacentre-test.sh <datacentre.sh> <morvex-fake-service> <scratch folder>
# Root only: without root it skips (exit status 77).
set -euo pipefail
dc=$1
fake=$2
scratch=$3
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: the data centre is made of network namespaces, which need root"
  exit 77
fi

A=dc$$a
B=dc$$b
started=()
rm -rf "$scratch"
mkdir -p "$scratch"
cleanup() {
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
  "$dc" down "$A" "$scratch/a" >/dev/null 2>&1 || true
  "$dc" down "$B" "$scratch/b" >/dev/null 2>&1 || true
  rm -f "/var/run/wireguard/$A-cwg.sock"
  rm -rf "$scratch"
}
trap cleanup EXIT

# shellcheck source=../support/checks.sh
. "$(dirname "$0")/../support/checks.sh"
fails() { ! "$@" >/dev/null 2>&1; }
gone() { ! kill -0 "$1" 2>/dev/null; }
namespaces_of() { ip netns list | awk '{print $1}' | grep -c "^$1-" || true; }
host_state() {
  ip addr | grep -v '_lft'
  ip -6 addr | grep -v '_lft'
  ip route
  ip -6 route | sed 's/ expires [0-9]*sec//'
  nft list ruleset | sed 's/counter packets [0-9]* bytes [0-9]*/counter/'
  cat /etc/resolv.conf
}
dns_ask() { in_ns "$1" "$(dirname "$0")/../support/dns-ask.py" "$2" "$3"; }
in_ns() { local ns=$1; shift; ip netns exec "$ns" "$@"; }
# Starts the fake service inside `ns` on 203.0.113.2:80 with the given options and waits for its
# URL line; its pid is the last of `started`.
start_fake_service() {
  local ns=$1 fd line; shift
  exec {fd}< <(exec ip netns exec "$ns" "$fake" --listen 203.0.113.2 --port 80 "$@")
  started+=($!)
  read -r -t 30 line <&"$fd" || { echo "  the fake service in $ns did not start" >&2; return 1; }
  same "$line" "morvex-fake-service: listening on http://203.0.113.2:80"
}
location_from() { in_ns "$1" curl -sS --max-time 20 http://203.0.113.2/zevu/v1/location; }
drop_counter() {
  in_ns "$1" nft list chain inet morvex_datacentre guard | sed -n 's/.*saddr.*counter packets \([0-9]*\).*/\1/p'
}

host_before=$(host_state)

# --- what it says when it cannot -------------------------------------------------------------------
out=$(setpriv --reuid=65534 --regid=65534 --clear-groups "$dc" up "$A" "$scratch/a" 2>&1) && status=0 || status=$?
check "a user is told it needs root" [ "$status" -ne 0 ]
check "  and why" grep -q "must run as root" <<<"$out"
check "a bad name is refused" fails "$dc" up "bad name" "$scratch/a"

# A server that cannot start: the set-up fails with a message and removes what it had made.
mkdir -p "$scratch/stub"
printf '#!/bin/sh\necho "stub wireguard-go: no" >&2\nexit 1\n' >"$scratch/stub/wireguard-go"
chmod +x "$scratch/stub/wireguard-go"
out=$(PATH=$scratch/stub:$PATH "$dc" up "$A" "$scratch/a" 2>&1) && status=0 || status=$?
check "a failure half-way fails the set-up" [ "$status" -ne 0 ]
check "  says where" grep -q "wireguard-go ended at start" <<<"$out"
check "  and leaves no namespace" same "$(namespaces_of "$A")" 0
check "  and no state" [ ! -e "$scratch/a" ]

# --- up, up again over a killed server, and over a running one ----------------------------------------
"$dc" up "$A" "$scratch/a"
killed_pid=$(sed -n 's/^DC_WG_PID=//p' "$scratch/a/env")
kill -KILL "$killed_pid"
wait_until 30 gone "$killed_pid"
check "a killed server leaves its control socket behind" test -S "/var/run/wireguard/$A-wg.sock"
"$dc" up "$A" "$scratch/a"
first_pid=$(sed -n 's/^DC_WG_PID=//p' "$scratch/a/env")
check "up over a half-dead data centre starts a server on a fresh socket" \
  in_ns "$A-dc" wg show "$A-wg" listen-port
"$dc" up "$A" "$scratch/a"
# shellcheck disable=SC1091
. "$scratch/a/env"
check "up over an existing data centre ends its server" gone "$first_pid"
check "  and starts a new one" same "$(cat "/proc/$DC_WG_PID/comm")" wireguard-go
check "  in three namespaces" same "$(namespaces_of "$A")" 3
check "the state folder is the caller's alone" same "$(stat -c %a "$scratch/a") $(stat -c %a "$scratch/a/env")" "700 600"
check "the env file names what was made" same \
  "$DC_CLIENT_NS $DC_DC_NS $DC_INET_NS $DC_WG_INTERFACE $DC_WG_UAPI $DC_WG_GATEWAY $DC_WG_POOL $DC_WG_PORT" \
  "$A-client $A-dc $A-inet $A-wg /var/run/wireguard/$A-wg.sock 10.8.0.1 10.8.0.0/24 51820"
check "  and the addresses" same "$DC_SERVICE_ADDRESS $DC_EXIT_ADDRESS $DC_CLIENT_ADDRESS" "203.0.113.2 203.0.113.1 198.51.100.130"
check "  and no private key" same "$(grep -ci 'private' "$scratch/a/env" || true)" 0

# --- the paths --------------------------------------------------------------------------------------
for address in 203.0.113.2 2001:db8:e1::2 192.0.2.1 192.0.2.254 198.51.100.1 198.51.100.85 2001:db8:5::1; do
  check "the client reaches $address" in_ns "$DC_CLIENT_NS" ping -q -c1 -W5 "$address"
done
# The dedicated hosts of the SDK's server list stand in the data centre too (the fake service hands
# out the first as the user's dedicated IP).
servers=$(dirname "$dc")/../../platform/zevu/resources/servers.json
dedicated=$(sed -n '/"dedicatedHosts"/,$p' "$servers" | sed -n 's/.*"ip": *"\([^"]*\)".*/\1/p')
check "the server list names a dedicated host" [ -n "$dedicated" ]
for address in $dedicated; do
  check "the client reaches the dedicated host $address" in_ns "$DC_CLIENT_NS" ping -q -c1 -W5 "$address"
done
check "the fake service starts in the internet namespace" \
  start_fake_service "$DC_INET_NS" --wireguard-uapi "$DC_WG_UAPI" --wireguard-public-key "$DC_WG_PUBLIC_KEY" \
    --tunnel-resolver "$DC_DNS_TUNNEL"
check "without a tunnel the internet sees the client's own address" \
  same "$(location_from "$DC_CLIENT_NS")" '{"ip":"198.51.100.130"}'

# A tunnel-pool source from the client link is dropped by the data centre (its counter shows it).
before=$(drop_counter "$DC_DC_NS")
ip -n "$DC_CLIENT_NS" addr add 10.8.0.99/32 dev "$DC_CLIENT_INTERFACE"
check "a tunnel-pool source from the client link gets no answer" \
  fails in_ns "$DC_CLIENT_NS" ping -c1 -W1 -I 10.8.0.99 203.0.113.2
check "  because the data centre dropped it" [ "$(drop_counter "$DC_DC_NS")" -gt "$before" ]
ip -n "$DC_CLIENT_NS" addr del 10.8.0.99/32 dev "$DC_CLIENT_INTERFACE"

# --- the IKE responders (strongswan.sh) ---------------------------------------------------------------
check "an IKE responder runs" same "$(cat "/proc/$DC_IKE_PID/comm")" charon
check "  in the data centre's namespace" grep -qx "$DC_IKE_PID" < <(ip netns pids "$DC_DC_NS")
check "  with its pid file in a /run of its own, not the host's" \
  same "$(cat "$scratch/a/strongswan/run/charon.pid") $(cat /run/charon.pid 2>/dev/null || true)" "$DC_IKE_PID "
conns=$(swanctl --list-conns --uri "unix://$scratch/a/strongswan/run/charon.vici" 2>/dev/null | grep -E '^[a-z0-9]+: ' || true)
check "  serving IKEv2 and IKEv1" same "$(cut -d' ' -f1-2 <<<"$conns" | tr '\n' ' ')" "ikev2: IKEv2, ipsec: IKEv1, "
check "the env file names the responders' server name, port and pools" \
  same "$DC_IKE_SERVER_NAME $DC_IKE_PORT $DC_IKEV2_POOL $DC_IPSEC_POOL" "vpn.zevu.invalid 500 10.8.3.0/24 10.8.4.0/24"
check "  the CA (DER) and a PSK of 32 bytes" \
  same "$(base64 -d <<<"$DC_IKE_CA" | openssl x509 -inform DER -noout -subject) $(base64 -d <<<"$DC_IPSEC_PSK" | wc -c)" \
  "subject=CN = Morvex data centre IKE CA 32"
check "  and no account password in a file it keeps" fails grep -rq "fake-vpn-pa55" "$scratch/a"

# --- the resolvers (resolvers.sh) ---------------------------------------------------------------------
check "the client's resolver file names the home router" \
  same "$(cat "/etc/netns/$DC_CLIENT_NS/resolv.conf")" "nameserver $DC_DNS_ROUTER"
check "  through which a name resolves in the client namespace" \
  same "$(in_ns "$DC_CLIENT_NS" getent ahostsv4 "$DC_DNS_NAME" | awk 'NR == 1 {print $1}')" "$DC_DNS_NAME_ADDRESS"
check "  answered by the router" same "$(dns_ask "$DC_CLIENT_NS" "$DC_DNS_ROUTER" "$DC_DNS_WHICH")" "$DC_DNS_ROUTER"
check "  which logs the query" grep -q "query\[A\] $DC_DNS_NAME from $DC_CLIENT_ADDRESS" "$DC_DNS_ROUTER_LOG"
check "the tunnel's resolver answers in the data centre" \
  same "$(dns_ask "$DC_DC_NS" "$DC_DNS_TUNNEL" "$DC_DNS_WHICH")" "$DC_DNS_TUNNEL"

# --- WireGuard --------------------------------------------------------------------------------------
# `wg show … dump` asks the server's control socket (get=1): private key, public key, port, mark.
read -r _ server_key server_port _ < <(in_ns "$DC_DC_NS" wg show "$DC_WG_INTERFACE" dump | head -n 1)
check "the server answers on its control socket with its key and port" \
  same "$server_key $server_port" "$DC_WG_PUBLIC_KEY 51820"
server_link=$(ip -n "$DC_DC_NS" addr show "$DC_WG_INTERFACE")
check "the server has its MTU" grep -q "mtu 1420 " <<<"$server_link"
check "  and its address" grep -q "inet 10.8.0.1/24 " <<<"$server_link"

client_key=$(wg genkey)
client_public=$(wg pubkey <<<"$client_key")
credential=$(printf '%s' "morvex0s1234567:fake-vpn-pa55" | base64)
answer=$(in_ns "$DC_CLIENT_NS" curl -sS --max-time 20 -H "Authorization: Basic $credential" \
  -H "Content-Type: application/json" \
  -d "{\"public_key\":\"$client_public\",\"server\":\"ae-dubai-nas01\",\"endpoint\":\"192.0.2.1:51820\"}" \
  http://203.0.113.2/zevu/v1/wireguard/peers)
check "the fake service hands out a peer" same "$answer" \
  "{\"address\":\"10.8.0.2/32\",\"dns\":[\"$DC_DNS_TUNNEL\"],\"endpoint\":\"192.0.2.1:51820\",\"gateway\":\"10.8.0.1\",\"server_public_key\":\"$DC_WG_PUBLIC_KEY\"}"
check "  and adds it to the server" \
  same "$(in_ns "$DC_DC_NS" wg show "$DC_WG_INTERFACE" allowed-ips)" "$client_public	10.8.0.2/32"

# The client's own tunnel, by hand: through it the internet sees the data centre's exit address.
client_if=$A-cwg
exec {wgfd}< <(exec ip netns exec "$DC_CLIENT_NS" wireguard-go -f "$client_if" 2>&1)
started+=($!)
client_wg=$!
check "the client's wireguard-go starts" wait_until 30 test -S "/var/run/wireguard/$client_if.sock"
in_ns "$DC_CLIENT_NS" wg set "$client_if" private-key /dev/stdin \
  peer "$DC_WG_PUBLIC_KEY" endpoint 192.0.2.1:51820 allowed-ips 0.0.0.0/0 <<<"$client_key"
ip -n "$DC_CLIENT_NS" addr add 10.8.0.2/32 dev "$client_if"
ip -n "$DC_CLIENT_NS" link set "$client_if" mtu 1420 up
ip -n "$DC_CLIENT_NS" route add 10.8.0.1/32 dev "$client_if"
ip -n "$DC_CLIENT_NS" route add 203.0.113.2/32 dev "$client_if"
check "the server's tunnel address answers through the tunnel" \
  wait_until 30 ip netns exec "$DC_CLIENT_NS" ping -c1 -W1 10.8.0.1
check "through the tunnel the internet sees the exit address" \
  same "$(location_from "$DC_CLIENT_NS")" '{"ip":"203.0.113.1"}'
ip -n "$DC_CLIENT_NS" route add "$DC_DNS_TUNNEL/32" dev "$client_if"
check "  and the tunnel's resolver answers through it" \
  same "$(dns_ask "$DC_CLIENT_NS" "$DC_DNS_TUNNEL" "$DC_DNS_NAME")" "$DC_DNS_NAME_ADDRESS"

# --- OpenVPN ----------------------------------------------------------------------------------------
check "the OpenVPN servers run" same "$(cat "/proc/$DC_OVPN_UDP_PID/comm") $(cat "/proc/$DC_OVPN_TCP_PID/comm")" "openvpn openvpn"
check "  on their interfaces and pools" same \
  "$(ip -n "$DC_DC_NS" -br addr show "$DC_OVPN_UDP_INTERFACE" | awk '{print $3}') $(ip -n "$DC_DC_NS" -br addr show "$DC_OVPN_TCP_INTERFACE" | awk '{print $3}')" \
  "10.8.1.1/24 10.8.2.1/24"
check "  and ports" same "$DC_OVPN_UDP_PORT $DC_OVPN_TCP_PORT $DC_OVPN_UDP_POOL $DC_OVPN_TCP_POOL" "1194 443 10.8.1.0/24 10.8.2.0/24"
check "  the env holds the CA, not its key" same "$(base64 -d <<<"$DC_OVPN_CA" | openssl x509 -inform DER -noout -subject)" \
  "subject=CN = Morvex data centre CA"
check "  and no CA key is kept" test ! -e "$scratch/a/openvpn/ca.key"
check "  the tls-crypt key is 256 bytes" same "$(base64 -d <<<"$DC_OVPN_TLS_CRYPT" | wc -c)" 256
mkdir -p -m 700 "$scratch/ovpn"
printf '%s\n%s\n' morvex0s1234567 fake-vpn-pa55 >"$scratch/ovpn/account"
printf '%s\n%s\n' morvex0s1234567 wrong-password >"$scratch/ovpn/wrong"
base64 -d <<<"$DC_OVPN_CA" | openssl x509 -inform DER -out "$scratch/ovpn/ca.pem"
cp "$scratch/a/openvpn/tls-crypt.key" "$scratch/ovpn/tls-crypt.key"
# Runs an OpenVPN client by hand in the client namespace until it connects or gives up (20 s at
# most); prints its log.
openvpn_client() {
  local proto=$1 port=$2 account=$3 log=$scratch/ovpn/client.log pid i
  : >"$log"
  ip netns exec "$DC_CLIENT_NS" openvpn --client --dev "$A-co" --dev-type tun --disable-dco --proto "$proto" \
    --remote 192.0.2.1 "$port" --nobind --ca "$scratch/ovpn/ca.pem" --tls-crypt "$scratch/ovpn/tls-crypt.key" \
    --remote-cert-tls server --verify-x509-name "$DC_OVPN_SERVER_NAME" name --auth-user-pass "$account" \
    --route-noexec --ifconfig-noexec --verb 3 --connect-retry-max 1 --script-security 1 >"$log" 2>&1 &
  pid=$!
  for ((i = 0; i < 200; i++)); do
    grep -q "Initialization Sequence Completed" "$log" && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  cat "$log"
}
check "an OpenVPN client with the account connects over UDP" grep -q "Initialization Sequence Completed" \
  <<<"$(openvpn_client udp4 1194 "$scratch/ovpn/account")"
check "  and over TCP" grep -q "Initialization Sequence Completed" <<<"$(openvpn_client tcp4-client 443 "$scratch/ovpn/account")"
check "  and another password is refused" grep -q "AUTH_FAILED" <<<"$(openvpn_client udp4 1194 "$scratch/ovpn/wrong")"

# --- a second data centre beside the first ------------------------------------------------------------
"$dc" up "$B" "$scratch/b"
check "a second data centre comes up beside the first" same "$(namespaces_of "$B") $(namespaces_of "$A")" "3 3"
check "  with a server of its own" same "$(sed -n 's/^DC_WG_INTERFACE=//p' "$scratch/b/env")" "$B-wg"
check "  and its own internet" start_fake_service "$B-inet"
check "  which sees its own client" same "$(location_from "$B-client")" '{"ip":"198.51.100.130"}'
"$dc" down "$B" "$scratch/b"
check "removing it leaves the first one's namespaces" same "$(namespaces_of "$B") $(namespaces_of "$A")" "0 3"
check "  and the first one's tunnel" same "$(location_from "$DC_CLIENT_NS")" '{"ip":"203.0.113.1"}'
check "  and its server" test -S "$DC_WG_UAPI"

# --- down -------------------------------------------------------------------------------------------------
kill "$client_wg"
wait_until 30 gone "$client_wg" || true
exec {wgfd}<&-
rm -f "/var/run/wireguard/$client_if.sock"
out=$("$dc" down "$A" "$scratch/a" 2>&1)
check "down is quiet" same "$out" ""
check "  and leaves no namespace" same "$(namespaces_of "$A")" 0
check "  no control socket" test ! -e "$DC_WG_UAPI"
check "  no server" gone "$DC_WG_PID"
check "  no OpenVPN server" same "$(gone "$DC_OVPN_UDP_PID" && gone "$DC_OVPN_TCP_PID" && echo gone)" gone
check "  no IKE responder" gone "$DC_IKE_PID"
check "  no resolver" same "$(gone "$DC_DNS_TUNNEL_PID" && gone "$DC_DNS_ROUTER_PID" && echo gone)" gone
check "  and no resolver file of the client's" test ! -e "/etc/netns/$DC_CLIENT_NS"
check "  no process that ran inside (the fake service)" gone "${started[0]}"
check "  and no state" test ! -e "$scratch/a"
out=$("$dc" down "$A" "$scratch/a" 2>&1) && status=0 || status=$?
check "down again is quiet and succeeds" same "$status:$out" "0:"
check "the host's addresses, routes and firewall are as they were" same "$(host_state)" "$host_before"

checks_done
