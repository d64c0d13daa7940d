#pragma once
// The kill switch's nftables rules, as the privileged helper loads them. The helper never loads
// rule text it was given: it reads the text back into what it asks for (an intent: loopback, the
// link's own DHCP and IPv6 neighbour discovery, one server address with the ports its protocol
// needs, the service's hosts by address and TCP port, the tunnel's interfaces by their exact names, and whether they carry IPv6) and loads the
// rules it writes itself from that intent. Text that is not exactly of that shape — another table
// or chain, a NAT or redirect statement, a second server, an interface wildcard — is refused.
//
// The table is an output chain that drops what no rule accepts, so DNS, like everything else,
// leaves only through the tunnel; IPv6 is dropped outside loopback, the link's own housekeeping
// and an IPv6 server, unless the tunnel carries it. When the tunnel's resolvers are known, DNS
// (UDP and TCP port 53) goes to them alone, through the tunnels, and every other query is dropped
// (after the server's own rules, so a server on port 53 is still reached).
//
// This file depends on the standard library and the C library only, so the parser can be built
// into a fuzzer.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvex::killswitch {

inline constexpr std::string_view kFamily = "inet";
inline constexpr std::string_view kTable = "morvexvpn_killswitch";
// Bounds of what an intent may hold (nftables' own limits for names and comments are wider).
inline constexpr std::size_t kMaxTunnels = 8;
inline constexpr std::size_t kMaxPorts = 4;
inline constexpr std::size_t kMaxServiceHosts = 8;
inline constexpr std::size_t kMaxInterfaceName = 15;
inline constexpr std::size_t kMaxProtocolName = 32;
inline constexpr std::size_t kMaxResolvers = 3;

enum class Transport { tcp, udp };

struct Port {
    Transport transport = Transport::udp;
    std::uint16_t number = 0;             // 1-65535
    friend bool operator==(const Port&, const Port&) = default;
};

struct Server {
    std::string address;                  // IPv4 or IPv6, in the form inet_ntop writes
    std::string protocol;                 // the VPN protocol's name: letters and digits, may be empty
    std::vector<Port> ports;              // each transport and port let through; none: the whole address
    friend bool operator==(const Server&, const Server&) = default;
};

// One of the service's hosts, by one of its addresses and its HTTPS port (TCP only), so that the
// application can still sign in and fetch a tunnel's credentials while the table holds the network.
// Kept apart from the VPN server's statement ("service" comment) and bounded (kMaxServiceHosts): a
// caller admits no more through it than the owner's own "off" would open.
struct ServiceHost {
    std::string address;                  // IPv4 or IPv6, in the form inet_ntop writes
    std::uint16_t port = 443;             // TCP, 1-65535
    friend bool operator==(const ServiceHost&, const ServiceHost&) = default;
};

struct Intent {
    bool loopback = false;
    // The link's own housekeeping: DHCP (client 68 to server 67), DHCPv6 (546 to 547) and IPv6
    // router and neighbour discovery, so the machine keeps its address and finds its gateway.
    bool link = false;
    std::optional<Server> server;
    std::vector<std::string> tunnels;     // interface names, each exactly as the engine made it
    bool tunnelsCarryIPv6 = false;        // false: only IPv4 goes out through the tunnels
    std::vector<ServiceHost> serviceHosts;  // at most kMaxServiceHosts, each once
    // The tunnels' resolvers (IPv4, inet_ntop's form): with any, DNS reaches them alone, through
    // the tunnels; none: DNS goes through the tunnels like the rest. Only with tunnels.
    std::vector<std::string> resolvers;
    friend bool operator==(const Intent&, const Intent&) = default;
};

struct Parsed {
    std::optional<Intent> intent;
    std::string problem;                  // why there is no intent
};

// Reads rules text of the one shape `writeRules` produces (any spacing, comments and line breaks)
// for the table `table` of the inet family.
Parsed parseRules(std::string_view text, std::string_view table = kTable);

// The rules text for an intent. Its parts must already be valid (see below); the result always
// parses back to the same intent.
std::string writeRules(const Intent& intent, std::string_view table = kTable);

// The address in inet_ntop's form, or nothing when `text` is no IPv4 or IPv6 address.
std::optional<std::string> canonicalAddress(std::string_view text);
// An interface name of at most 15 characters (letters, digits, '_', '.', '-')
// (no wildcard: the kill switch names the interface the engine really uses).
bool isInterfaceName(std::string_view name);
// Letters and digits, at most kMaxProtocolName of them.
bool isProtocolName(std::string_view name);

}  // namespace morvex::killswitch
