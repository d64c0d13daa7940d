#include "TunnelNetwork.h"

#include <errno.h>

#include "HelperLog.h"
#include "foundation/AddressKind.h"
#include "Netlink.h"

namespace morvex::helper {

namespace {

using netlink::IpAddress;
using netlink::IpPrefix;
using netlink::Route;

constexpr std::string_view kErrorDomain = "TunnelNetworkErrorDomain";

// Everything but the way to the server goes into the tunnel: two halves of each family, which
// win over any default route without replacing it. IPv6's halves, which no tunnel carries, refuse
// at once instead (a program that tries IPv6 first moves on to IPv4 without waiting for a timeout).
const char* const kHalves[] = {"0.0.0.0/1", "128.0.0.0/1", "::/1", "8000::/1"};

Route into(int index, const char* half) {
    Route r;
    r.destination = *IpPrefix::parse(half);
    if (std::string_view(half).find(':') != std::string_view::npos) r.unreachable = true;
    else r.interfaceIndex = index;
    return r;
}

// The server's own address, routed the way it goes now (before the tunnel's routes).
std::optional<Route> aroundTunnel(netlink::Socket& socket, const std::string& server, int tunnelIndex, Error& why) {
    const auto address = IpAddress::parse(server);
    if (!address) {
        why = Error(std::string(kErrorDomain), EINVAL, "the server's address cannot be read");
        return std::nullopt;
    }
    auto lookup = socket.routeTo(*address);
    if (!lookup) {
        why = lookup.error();
        return std::nullopt;
    }
    if (lookup->interfaceIndex == tunnelIndex) {
        why = Error(std::string(kErrorDomain), ELOOP, "the server is reached only through the tunnel itself");
        return std::nullopt;
    }
    Route r;
    r.destination = IpPrefix{*address, static_cast<std::uint8_t>(address->bits())};
    r.gateway = lookup->gateway;
    r.interfaceIndex = lookup->interfaceIndex;
    return r;
}

bool contains(const IpPrefix& prefix, const IpAddress& address) {
    if (prefix.family() != address.family || prefix.length > address.bits()) return false;
    unsigned bits = prefix.length;
    for (std::size_t i = 0; bits > 0; ++i, bits = bits >= 8 ? bits - 8 : 0) {
        const auto mask = static_cast<std::uint8_t>(bits >= 8 ? 0xff : 0xff << (8 - bits));
        if ((prefix.address.bytes[i] & mask) != (address.bytes[i] & mask)) return false;
    }
    return true;
}

}  // namespace

std::string linkAddressProblem(const std::string& address, std::string_view what, AddressRole role) {
    const std::string name(what);
    if (auto why = ip::remoteAddressProblem(address); !why.empty()) return name + " " + why;
    const auto parsed = IpAddress::parse(address);
    if (!parsed) return name + " cannot be read";
    auto socket = netlink::Socket::open();
    if (!socket) return "the machine's links cannot be read: " + socket.error().message;
    auto lookup = socket->routeTo(*parsed);
    if (lookup && lookup->local) return name + " " + address + " is one of this machine's own addresses";
    if (lookup && lookup->broadcast) return name + " " + address + " is a broadcast address of this machine's links";
    auto routes = socket->routes(parsed->family);
    if (!routes) return "the machine's routes cannot be read: " + routes.error().message;
    for (const Route& r : *routes)
        if (r.gateway == *parsed) return name + " " + address + " is this machine's router";
    if (role == AddressRole::server) return {};
    for (const Route& r : *routes) {
        // A link's own subnets: what the kernel routes for the link's addresses, and what a router
        // advertised there. Routes others added without a router (another VPN's) are no link's.
        const bool linkSubnet = r.protocol == RTPROT_KERNEL || r.protocol == RTPROT_RA;
        if (!r.gateway && linkSubnet && r.destination.length > 0 && contains(r.destination, *parsed))
            return name + " " + address + " is on a subnet this machine's links are on (" + r.destination.toString() + ")";
    }
    return {};
}

struct TunnelNetwork::State {
    std::optional<Route> serverRoute;  // the route around the tunnel this provider added
    // The socket and the interface the counters were last read from, kept for the next read.
    std::optional<netlink::Socket> reader;
    std::string readName;
    int readIndex = 0;
};

TunnelNetwork::TunnelNetwork() : state_(std::make_unique<State>()) {}
TunnelNetwork::~TunnelNetwork() = default;

Result<void> TunnelNetwork::configure(const std::string& interfaceName, const InterfacePlan& plan) {
    auto socket = netlink::Socket::open();
    if (!socket) return fail(socket.error());
    auto index = socket->linkIndex(interfaceName);
    if (!index) return fail(index.error());
    const auto address = IpPrefix::parse(plan.address + "/32");
    if (!address) return fail(Error(std::string(kErrorDomain), EINVAL, "the tunnel's address cannot be read"));
    if (auto r = socket->addAddress(*index, *address); !r) return fail(r.error());
    if (auto r = socket->setMtu(*index, static_cast<std::uint32_t>(plan.mtu)); !r) return fail(r.error());
    if (auto r = socket->setLinkUp(*index); !r) return fail(r.error());

    Error why;
    auto around = aroundTunnel(*socket, plan.server, *index, why);
    if (!around) return fail(why);
    if (auto r = socket->addRoute(*around); !r && r.error().code != EEXIST) return fail(r.error());
    state_->serverRoute = around;

    // IPv6, which the tunnel does not carry, is refused at once: nothing of it leaves outside. A
    // machine without IPv6 has nothing to keep in, and the kernel refuses such routes there.
    const bool hasIPv6 = static_cast<bool>(socket->routeTo(*IpAddress::parse("2001:db8::1")));
    for (const char* half : kHalves) {
        const bool v6 = std::string_view(half).find(':') != std::string_view::npos;
        if (auto r = socket->addRoute(into(*index, half)); !r && (!v6 || hasIPv6)) return fail(r.error());
    }
    return {};
}

void TunnelNetwork::unconfigure(const std::string& interfaceName, const InterfacePlan& plan) {
    (void)plan;
    auto socket = netlink::Socket::open();
    if (!socket) {
        logError("@Tunnel cannot reach the routing table: " + socket.error().message);
        return;
    }
    // IPv4's halves go with the interface; IPv6's refusals are bound to none and are removed even
    // when the engine took its interface with it (a crash).
    const auto index = socket->linkIndex(interfaceName);
    for (const char* half : kHalves) {
        const Route r = into(index ? *index : 0, half);
        if (r.unreachable || index) (void)socket->deleteRoute(r);
    }
    if (state_->serverRoute) {
        if (auto r = socket->deleteRoute(*state_->serverRoute); !r && r.error().code != ESRCH)
            logError("@Tunnel cannot remove the route to the server: " + r.error().message);
        state_->serverRoute.reset();
    }
}

std::optional<TunnelNetwork::Counters> TunnelNetwork::counters(const std::string& interfaceName) {
    // A tunnel's counters are read every few seconds while it runs: one request on the socket of
    // the last read, by the interface's index. Any failure (the interface gone) looks afresh once.
    State& s = *state_;
    if (s.reader && s.readName == interfaceName)
        if (auto stats = s.reader->linkStats(s.readIndex)) return Counters{stats->rxBytes, stats->txBytes};
    s.reader.reset();
    auto socket = netlink::Socket::open();
    if (!socket) return std::nullopt;
    auto index = socket->linkIndex(interfaceName);
    if (!index) return std::nullopt;
    auto stats = socket->linkStats(*index);
    if (!stats) return std::nullopt;
    s.reader.emplace(std::move(*socket));
    s.readName = interfaceName;
    s.readIndex = *index;
    return Counters{stats->rxBytes, stats->txBytes};
}

void TunnelNetwork::removeLeftovers() {
    auto socket = netlink::Socket::open();
    if (!socket) return;
    if (auto removed = socket->flushRoutes(); removed && *removed > 0)
        print("@Tunnel removed " + std::to_string(*removed) + " routes an earlier run left behind");
}

}  // namespace morvex::helper
