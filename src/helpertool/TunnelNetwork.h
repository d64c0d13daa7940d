#pragma once
// What the provider sets up around an engine's interface, over rtnetlink, and takes down again:
// the interface's address and MTU, the interface up, the server's own address routed the way it
// went before (so the engine's packets still reach it), and everything else into the tunnel —
// 0.0.0.0/1 and 128.0.0.0/1; ::/1 and 8000::/1, which the tunnel does not carry, are unreachable
// routes, so that no IPv6 leaves outside it and a connection over IPv6 fails at once. Every route it adds carries the provider's routing protocol number, so
// that the routes of a provider that was killed are found and removed at the next start.
//
// Threads: one caller at a time (the provider's thread).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "TunnelEngine.h"
#include "foundation/Error.h"

namespace morvex::helper {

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
