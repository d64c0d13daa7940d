# The data centre's OpenVPN servers, sourced by datacentre.sh (which defines NAME, STATE_DIR, DC_NS,
# in_ns and die). Two servers of OpenVPN 2.6 (TUN, no DCO) on every address of the data centre:
#
#   UDP  port 1194 (the server list's "UDP" port), interface NAME-ovu, pool 10.8.1.0/24 (10.8.1.1 the server)
#   TCP  port 443  (the server list's "TCP" port), interface NAME-ovt, pool 10.8.2.0/24 (10.8.2.1 the server)
#
# Made at set-up with the openssl CLI: an ECDSA P-256 CA, a server certificate for OVPN_SERVER_NAME
# (CN and SAN, serverAuth), and a tls-crypt key. Clients bring no certificate: they sign in with the
# VPN account's user name and password, which a verify script of the server (auth-user-pass-verify)
# compares with the fake service's account (tools/fake-service/FakeService.h: kVPNUserName,
# kSamplePassword; only the password's SHA-256 is kept); any other is refused. What a client needs
# (the CA in DER, the tls-crypt key's 256 bytes, the server name), base64, goes into the state's env
# for the fake service, which hands it out as the server's OpenVPN profile. The CA's key is deleted
# once the server certificate is signed.
#
# Everything lives in STATE_DIR/openvpn (0700); the servers write their logs there. A file named
# after the VPN account's user name in STATE_DIR/openvpn/ccd (empty at set-up) is read by both
# servers at each client's connection: a test can make a server push what a hostile one would
# (`ifconfig-push <address> <netmask>`).

readonly OVPN_DIR=$STATE_DIR/openvpn
readonly OVPN_SERVER_NAME=vpn.zevu.invalid
readonly OVPN_UDP_IF=$NAME-ovu OVPN_TCP_IF=$NAME-ovt
readonly OVPN_ACCOUNT_USER=morvex0s1234567
# SHA-256 of the fake service's VPN password ("fake-vpn-pa55").
readonly OVPN_ACCOUNT_PASSWORD_SHA256=$(printf '%s' 'fake-vpn-pa55' | sha256sum | cut -d' ' -f1)

# The pids of this data centre's OpenVPN servers that still run.
openvpn_pids() { recorded_pids "$ENV_FILE" "^openvpn --config $OVPN_DIR/" DC_OVPN_UDP_PID DC_OVPN_TCP_PID; }

openvpn_remove_files() { rm -rf "$OVPN_DIR"; }

# Writes a server's configuration: openvpn_config PROTO PORT IF POOL
openvpn_config() {
  local proto=$1 port=$2 interface=$3 pool=$4
  cat <<EOF
dev $interface
dev-type tun
disable-dco
proto $proto
port $port
$( [ "$proto" = udp4 ] && echo multihome )
ca $OVPN_DIR/ca.crt
cert $OVPN_DIR/server.crt
key $OVPN_DIR/server.key
dh none
tls-crypt $OVPN_DIR/tls-crypt.key
tls-version-min 1.2
data-ciphers AES-256-GCM:CHACHA20-POLY1305
server $pool 255.255.255.0
topology subnet
push "redirect-gateway def1"
push "dhcp-option DNS 10.8.255.53"
keepalive 2 10
verify-client-cert none
username-as-common-name
duplicate-cn
script-security 2
auth-user-pass-verify $OVPN_DIR/verify via-file
tmp-dir $OVPN_DIR/tmp
client-config-dir $OVPN_DIR/ccd
persist-key
persist-tun
verb 3
EOF
}

# Starts one server in the data centre's namespace, in a session of its own and with none of the
# caller's descriptors; waits until it has made its interface. Prints its pid.
openvpn_start() {
  local config=$1 interface=$2 log=$3 pid why
  (
    close_descriptors
    exec setsid ip netns exec "$DC_NS" openvpn --config "$config" </dev/null >"$log" 2>&1
  ) &
  pid=$!
  why=$(wait_for_line "$log" "Initialization Sequence Completed" "$pid" "openvpn ($interface)") || die "$why"
  echo "$pid"
}

openvpn_up() {
  command -v openvpn >/dev/null || die "openvpn is missing: run ./dev setup"
  command -v openssl >/dev/null || die "openssl is missing: run ./dev setup"
  mkdir -p -m 700 "$OVPN_DIR" "$OVPN_DIR/tmp" "$OVPN_DIR/ccd"
  local d=$OVPN_DIR
  # The CA and the server's certificate.
  issue_server_certificate "$d" "Morvex data centre CA" "$OVPN_SERVER_NAME" "$d/server.key" "$d/server.crt" \
    "basicConstraints=CA:FALSE" "keyUsage=critical,digitalSignature,keyAgreement" \
    "extendedKeyUsage=serverAuth" "subjectAltName=DNS:$OVPN_SERVER_NAME"
  openvpn --genkey tls-crypt "$d/tls-crypt.key" >/dev/null
  # The account check: the file OpenVPN writes holds the user name and the password, one a line.
  # The server waits for the check, which is one process starting none of its own: on a busy
  # machine each process started on the way has been seen to wait many seconds for a CPU, longer
  # than a client waits for the server.
  cat >"$d/verify" <<EOF
#!/usr/bin/perl
# Accepts the fake service's VPN account alone.
use strict;
use Digest::SHA qw(sha256_hex);
open(my \$file, '<', \$ARGV[0]) or exit 1;
my (\$user, \$password) = map { defined ? s/\\n\\z//r : '' } scalar(<\$file>), scalar(<\$file>);
exit(\$user eq '$OVPN_ACCOUNT_USER' && sha256_hex(\$password) eq '$OVPN_ACCOUNT_PASSWORD_SHA256' ? 0 : 1);
EOF
  chmod 700 "$d/verify"
  openvpn_config udp4 1194 "$OVPN_UDP_IF" 10.8.1.0 >"$d/udp.conf"
  openvpn_config tcp4-server 443 "$OVPN_TCP_IF" 10.8.2.0 >"$d/tcp.conf"
  OVPN_UDP_PID=$(openvpn_start "$d/udp.conf" "$OVPN_UDP_IF" "$d/udp.log")
  OVPN_TCP_PID=$(openvpn_start "$d/tcp.conf" "$OVPN_TCP_IF" "$d/tcp.log")
  OVPN_CA_DER=$(openssl x509 -in "$d/ca.crt" -outform DER | base64 -w0)
  OVPN_TLS_CRYPT=$(sed -n '/BEGIN/,/END/{/-----/d;p}' "$d/tls-crypt.key" | tr -d '\n' | perl -ne 'print pack("H*", $_)' | base64 -w0)
}

# The lines of the state's env that tell of the OpenVPN servers.
openvpn_env() {
  printf '%s=%q\n' \
    DC_OVPN_SERVER_NAME "$OVPN_SERVER_NAME" \
    DC_OVPN_CA "$OVPN_CA_DER" \
    DC_OVPN_TLS_CRYPT "$OVPN_TLS_CRYPT" \
    DC_OVPN_UDP_PORT 1194 \
    DC_OVPN_TCP_PORT 443 \
    DC_OVPN_UDP_INTERFACE "$OVPN_UDP_IF" \
    DC_OVPN_TCP_INTERFACE "$OVPN_TCP_IF" \
    DC_OVPN_UDP_POOL 10.8.1.0/24 \
    DC_OVPN_TCP_POOL 10.8.2.0/24 \
    DC_OVPN_UDP_GATEWAY 10.8.1.1 \
    DC_OVPN_TCP_GATEWAY 10.8.2.1 \
    DC_OVPN_UDP_PID "$OVPN_UDP_PID" \
    DC_OVPN_TCP_PID "$OVPN_TCP_PID"
}
