#pragma once
// The values the helper's rtnetlink client speaks of (addresses, prefixes, routes, link counters)
// and the messages that carry them: a request builder and the parsers of the kernel's replies.
// Pure functions over byte buffers, with no socket and no state, so they can be tested and fuzzed
// on their own (netlink::Socket in Netlink.h sends and reads them).
//
// Parsing never trusts a length: every message and attribute is checked to lie within the buffer
// it was read from before a byte of it is read, and a message or attribute that does not fit makes
// the whole reply (or the one message) unreadable rather than read short. Only the standard
// library and the kernel's own headers; kept to C++20 so that the fuzz targets build it alone.
#include <sys/socket.h>
#include <linux/if_link.h>
#include <linux/rtnetlink.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace morvex::helper::netlink {

// The routing protocol number (rtm_protocol) of every route the helper adds, so that the routes
// a crashed helper left behind can be found and removed (`Socket::flushRoutes`). The kernel
// interprets only values below RTPROT_STATIC (4); 77 is in neither the kernel's list
// (linux/rtnetlink.h), nor iproute2's rt_protos, nor the routing daemons' own ranges (FRR's
// 186-198), so no one else's routes carry it. `ip route` shows it as "proto 77".
inline constexpr std::uint8_t kRouteProtocol = 77;

// An IPv4 or IPv6 address.
struct IpAddress {
    int family = AF_INET;                   // AF_INET or AF_INET6
    std::array<std::uint8_t, 16> bytes{};   // network order; IPv4 uses the first four

    // Dotted IPv4 or any IPv6 text form (inet_pton's); nothing for anything else.
    static std::optional<IpAddress> parse(std::string_view text);
    // From `size()` bytes in network order; nothing when the size does not fit the family.
    static std::optional<IpAddress> fromBytes(int family, std::span<const std::uint8_t> data);
    std::string toString() const;           // inet_ntop's canonical form
    std::size_t size() const { return family == AF_INET6 ? 16 : 4; }
    unsigned bits() const { return static_cast<unsigned>(size()) * 8; }
    std::span<const std::uint8_t> data() const { return {bytes.data(), size()}; }

    friend bool operator==(const IpAddress&, const IpAddress&) = default;
};

// An address with a prefix length, "198.51.100.2/24" or "2001:db8::/32". Bits past the length
// are kept as given (an interface address has them); the kernel refuses them in a route.
struct IpPrefix {
    IpAddress address;
    std::uint8_t length = 0;

    // "address/length" with a decimal length up to the family's bits, or an address alone (the
    // whole address: /32 or /128); nothing for anything else.
    static std::optional<IpPrefix> parse(std::string_view text);
    std::string toString() const;           // always with "/length"
    int family() const { return address.family; }

    friend bool operator==(const IpPrefix&, const IpPrefix&) = default;
};

// A unicast route. Gateway and destination are of one family.
struct Route {
    IpPrefix destination;
    std::optional<IpAddress> gateway;
    std::optional<int> interfaceIndex;      // the output interface (RTA_OIF)
    std::uint32_t table = RT_TABLE_MAIN;
    // The route's priority. The kernel gives an IPv6 route without one 1024 (and reports it);
    // an IPv4 route without one is reported without.
    std::optional<std::uint32_t> metric;
    std::uint8_t protocol = kRouteProtocol;
    // A route that refuses at once: whatever it covers fails to send with "network unreachable".
    bool unreachable = false;
    // A route that sends the lookup on to the next policy rule (in a table of its own).
    bool thrown = false;

    friend bool operator==(const Route&, const Route&) = default;
};
// "0.0.0.0/1 via 198.51.100.1 dev 3 table 254 metric 5 proto 77", for messages and test output.
std::string describe(const Route& route);

// How the kernel would reach an address now (RTM_GETROUTE).
struct RouteLookup {
    std::optional<IpAddress> gateway;
    int interfaceIndex = 0;
    std::optional<IpAddress> source;        // the preferred source address
    bool local = false;                     // the address is one of the machine's own (RTN_LOCAL)
    bool broadcast = false;                 // a broadcast address of one of its links (RTN_BROADCAST)
};

struct LinkStats {
    std::uint64_t rxPackets = 0;
    std::uint64_t txPackets = 0;
    std::uint64_t rxBytes = 0;
    std::uint64_t txBytes = 0;
};

// A request message: the netlink header, a fixed header of its kind and attributes.
class Request {
public:
    // NLM_F_REQUEST is always added to `flags`. `header` is the kind's fixed header (rtmsg,
    // ifinfomsg, ifaddrmsg), copied as it stands.
    template <class Header>
    Request(std::uint16_t type, std::uint16_t flags, const Header& header) : Request(type, flags, &header, sizeof header) {}
    Request(std::uint16_t type, std::uint16_t flags, const void* header, std::size_t size);

    void add(std::uint16_t attribute, std::span<const std::uint8_t> data);
    void addU32(std::uint16_t attribute, std::uint32_t value);
    void addAddress(std::uint16_t attribute, const IpAddress& address) { add(attribute, address.data()); }
    void addString(std::uint16_t attribute, std::string_view text);   // with its terminating zero

    std::uint16_t type() const;
    // The whole message, numbered `seq`.
    std::span<const std::uint8_t> finish(std::uint32_t seq);

private:
    std::vector<std::uint8_t> bytes_;
};

// A route request (RTM_NEWROUTE or RTM_DELROUTE) for `route`, which `routeProblem` accepted.
// An addition asks for scope link on an IPv4 route without a gateway (as `ip route` does); a
// deletion matches any scope and type, and only routes of the route's protocol.
Request routeRequest(std::uint16_t type, std::uint16_t flags, const Route& route);
// Why the kernel cannot be asked for `route` at all (families that differ, a prefix longer than
// its family), or empty.
std::string routeProblem(const Route& route);

// One message of a reply, its payload a view into the datagram it came in.
struct Message {
    std::uint16_t type = 0;
    std::uint16_t flags = 0;
    std::uint32_t seq = 0;
    std::span<const std::uint8_t> payload;
};

// What one datagram says in answer to request `seq`. Messages numbered otherwise (a late answer
// to an earlier request) are passed over.
struct Reply {
    std::vector<Message> messages;          // the answer's data messages, in order
    bool complete = false;                  // acknowledged, refused, or the dump's end seen
    int error = 0;                          // the errno the kernel refused with (positive)
    std::string kernelMessage;              // the kernel's text for that refusal, when it gave one
    bool interrupted = false;               // a dump whose contents changed while it was read
    std::string problem;                    // not empty: the datagram is malformed
};
Reply parseDatagram(std::span<const std::uint8_t> datagram, std::uint32_t seq);

// A route the kernel reported (RTM_NEWROUTE), or nothing when the message is not one or any of
// its attributes has a length that does not fit.
struct RouteEntry {
    Route route;
    std::optional<IpAddress> source;        // RTA_PREFSRC
    std::uint8_t type = RTN_UNSPEC;         // RTN_UNICAST, RTN_LOCAL, ...
    std::uint32_t flags = 0;                // RTM_F_CLONED, ...
};
std::optional<RouteEntry> parseRoute(const Message& message);

// A link the kernel reported (RTM_NEWLINK), or nothing when the message is not one or does not fit.
struct LinkEntry {
    int index = 0;
    std::string name;
    std::optional<LinkStats> stats;         // IFLA_STATS64
};
std::optional<LinkEntry> parseLink(const Message& message);

}  // namespace morvex::helper::netlink
