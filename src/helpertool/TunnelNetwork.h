#pragma once
// What the provider sets up around an engine's interface, over rtnetlink, and takes down again:
// the interface's address and MTU, the interface up, the server's own address routed the way it
// went before (so the engine's packets still reach it), and everything else into the tunnel —
// 0.0.0.0/1 and 128.0.0.0/1; ::/1 and 8000::/1, which the tunnel does not carry, are unreachable
// routes, so that no IPv6 leaves outside it and a connection over IPv6 fails at once. Every route it adds carries the provider's routing protocol number, so
// that the routes of a provider that was killed are found and removed at the next start.
//
// The local network stays outside the tunnel, for every protocol: the link's own subnet keeps its
// route (printers, the router's page, DHCP), since only the halves go into the tunnel; for IKEv2 and
// IPSec charon's table gets a throw route per link subnet, which hands it back to the main table.
// Names never go there (the resolvers are the tunnel's), and with the kill switch on only the link's
// housekeeping leaves on it.
//
// Threads: one caller at a time (the provider's thread).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "TunnelEngine.h"
#include "foundation/Error.h"

namespace morvex::helper {

// What an address is to stand for: the server (reached over the machine's links, so it may be a
// neighbour on them) or an address inside the tunnel (the device's own there, the server's there).
enum class AddressRole { server, insideTunnel };

// Why `address` cannot take `role` on this machine now, or empty when it can: not a host's address
// at all (foundation/AddressKind.h), one of the machine's own addresses, a broadcast address of its
// links, the router of one of its routes, or — inside the tunnel — an address on a subnet one of
// its links is on (a route the kernel made for a link's address, or one a router advertised on
// the link). Such an address set up as a tunnel's would cut the machine off its own network while
// the tunnel lasted; the router let through the kill switch as the server would open its DNS
// beside the tunnel. `what` names the address in the answer ("the server"). Links that cannot be
// read are an answer too: nothing is taken on trust. Reads the network namespace of the calling
// thread.
std::string linkAddressProblem(const std::string& address, std::string_view what, AddressRole role);

class TunnelNetwork {
public:
    struct Counters {
        std::uint64_t received = 0;
        std::uint64_t sent = 0;
    };

    TunnelNetwork();
    ~TunnelNetwork();
    TunnelNetwork(const TunnelNetwork&) = delete;
    TunnelNetwork& operator=(const TunnelNetwork&) = delete;

    // Sets the interface up as the plan says; on an error, what was added stays for `unconfigure`.
    Result<void> configure(const std::string& interfaceName, const InterfacePlan& plan);
    // Removes what `configure` added; what is gone already is no error.
    void unconfigure(const std::string& interfaceName, const InterfacePlan& plan);
    // The interface's own byte totals; nothing when it is gone.
    std::optional<Counters> counters(const std::string& interfaceName);
    // Removes every route with the provider's protocol number.
    void removeLeftovers();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace morvex::helper
