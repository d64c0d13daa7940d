# The data centre's two resolvers, sourced by datacentre.sh (which defines NAME, STATE_DIR, DC_NS,
# CLIENT_NS, ENV_FILE, in_ns and die). Each is a dnsmasq of its own in the data centre's namespace,
# answering only the names of the namespaces' world (no upstream, no hosts file, no DHCP):
#
#   the tunnel's resolver  10.8.255.53 on the data centre's loopback: inside the tunnel pools'
#                          range, so the guard drops it on the client link and only a tunnel reaches
#                          it; every server hands it to its clients (the WireGuard peer answer and the
#                          IKE profile of the fake service, OpenVPN's pushed "dhcp-option DNS", the
#                          IKE pools' DNS attribute)
#   the home router's      198.51.100.129, the client's gateway on its link, as a home router
#                          resolves for its network
#
# Both answer service.morvex.test (the internet host, 203.0.113.2) and exit.morvex.test
# (203.0.113.1); resolver.morvex.test answers the address of the resolver that was asked, so a test
# sees which one answered. Each writes every query into its log in STATE_DIR/resolvers.
#
# The client namespace's resolver file is /etc/netns/CLIENT_NS/resolv.conf, naming the router: `ip
# netns exec` binds it over /etc/resolv.conf for whatever runs there, so nothing there ever sees or
# writes the host's. It is made before anything starts in the namespace and removed with it.

readonly DNS_DIR=$STATE_DIR/resolvers
readonly DNS_TUNNEL_ADDRESS=10.8.255.53 DNS_ROUTER_ADDRESS=198.51.100.129
readonly DNS_CLIENT_FILE=/etc/netns/$CLIENT_NS/resolv.conf

# The pids of this data centre's resolvers that still run.
resolver_pids() { recorded_pids "$ENV_FILE" "^dnsmasq .*--log-facility=$DNS_DIR/" DC_DNS_TUNNEL_PID DC_DNS_ROUTER_PID; }

resolver_remove_files() {
  rm -rf "$DNS_DIR"
  rm -f "$DNS_CLIENT_FILE"
  rmdir "/etc/netns/$CLIENT_NS" 2>/dev/null || true
}

# The client's resolver file, naming the router; before anything runs in the client namespace.
resolver_client_file() {
  mkdir -p "/etc/netns/$CLIENT_NS"
  printf 'nameserver %s\n' "$DNS_ROUTER_ADDRESS" >"$DNS_CLIENT_FILE"
  chmod 644 "$DNS_CLIENT_FILE"
}

# Starts one resolver: resolver_start NAME ADDRESS VARIABLE; its pid goes into VARIABLE.
resolver_start() {
  local which=$1 address=$2 log=$DNS_DIR/$1.log
  : >"$log"
  (
    close_descriptors
    exec setsid ip netns exec "$DC_NS" dnsmasq --keep-in-foreground --conf-file=/dev/null --no-resolv --no-hosts \
      --no-poll --pid-file= --user=root --group=root --bind-interfaces --listen-address="$address" --port=53 \
      --host-record=service.morvex.test,203.0.113.2 --host-record=exit.morvex.test,203.0.113.1 \
      --host-record=resolver.morvex.test,"$address" --local=/morvex.test/ \
      --log-queries --log-facility="$log" </dev/null >>"$log" 2>&1
  ) &
  local pid=$!
  local why
  why=$(wait_for_line "$log" "started, version" "$pid" "dnsmasq ($which)") || die "$why"
  printf -v "$3" '%s' "$pid"
}

resolvers_up() {
  command -v dnsmasq >/dev/null || die "dnsmasq is missing (package dnsmasq-base): run ./dev setup"
  mkdir -p "$DNS_DIR"
  ip -n "$DC_NS" addr add "$DNS_TUNNEL_ADDRESS/32" dev lo
  resolver_start tunnel "$DNS_TUNNEL_ADDRESS" DC_DNS_TUNNEL_PID
  resolver_start router "$DNS_ROUTER_ADDRESS" DC_DNS_ROUTER_PID
}

resolvers_env() {
  printf '%s=%q\n' \
    DC_DNS_TUNNEL "$DNS_TUNNEL_ADDRESS" \
    DC_DNS_ROUTER "$DNS_ROUTER_ADDRESS" \
    DC_DNS_NAME service.morvex.test \
    DC_DNS_NAME_ADDRESS 203.0.113.2 \
    DC_DNS_WHICH resolver.morvex.test \
    DC_DNS_TUNNEL_LOG "$DNS_DIR/tunnel.log" \
    DC_DNS_ROUTER_LOG "$DNS_DIR/router.log" \
    DC_DNS_TUNNEL_PID "$DC_DNS_TUNNEL_PID" \
    DC_DNS_ROUTER_PID "$DC_DNS_ROUTER_PID"
}
