#pragma once
// What the kill switch must let through for a tunnel, as one typed description: the interface the
// engine really uses (never a wildcard), the server's address with each transport and port its
// protocol needs, and whether the tunnel carries IPv6. The provider fills it in for the tunnel it
// is about to start (so that a change of server or protocol swaps the table before the engine
// dials) and the engine confirms it once it runs (TunnelEngine::passage); the helper turns it
// into the kill switch's table itself.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/KillSwitchRules.h"
#include "foundation/TunnelIntent.h"

namespace morvex::helper {

struct TunnelPassage {
    tunnel::Protocol protocol = tunnel::Protocol::WireGuard;
    std::string interfaceName;
    std::string server;
    std::vector<killswitch::Port> ports;
    bool carriesIPv6 = false;
    // The tunnel's resolvers (IPv4), once known: DNS goes to them through the tunnel, and nowhere else.
    std::vector<std::string> resolvers;
    friend bool operator==(const TunnelPassage&, const TunnelPassage&) = default;
};

// The transports and ports a protocol's engine uses to reach its server, whose port is `port`, as
// its row of foundation/ProtocolTraits.h gives them: WireGuard and OpenVPN over UDP that port over
// UDP, OpenVPN over TCP that port over TCP, IKEv2 and IPSec that port over UDP and UDP 500 and 4500
// besides (IKE on 500 floats to 4500 for ESP in UDP; on another port it stays there).
std::vector<killswitch::Port> serverPorts(tunnel::Protocol protocol, std::uint16_t port);

// The interface a protocol's engine will make, given the name the provider picked for it: the
// row's fixed name where it has one (charon's "ipsec0"), else the picked name.
std::string engineInterface(tunnel::Protocol protocol, const std::string& picked);

// The passage of a tunnel about to start (none of today's engines carries IPv6).
TunnelPassage plannedPassage(const tunnel::Intent& intent, const std::string& interfaceName);

// Why a server entry of the kill switch lets through more than its protocol's own way to the server,
// or empty: DNS (port 53, either transport) never; for an entry that names a protocol (its comment,
// a protocol word), only that protocol's transports and ports — UDP for WireGuard and OpenVPN over
// UDP, TCP for OpenVPN over TCP, UDP 500 and 4500 for IKEv2 and IPSec. Whether the address may be
// a server at all is the links' to say (linkAddressProblem, TunnelNetwork.h).
std::string serverEntryProblem(const killswitch::Server& server);

// The kill switch's table for a tunnel: loopback, the link's own DHCP and neighbour discovery, the
// server by each of its ports, and the tunnel's interface (IPv4 only unless it carries IPv6).
killswitch::Intent killSwitchIntent(const TunnelPassage& passage);

}  // namespace morvex::helper
