#pragma once
// The SDK's firewall manager: the client of the privileged helper. It builds the kill switch's
// nftables rules (loopback, the link's own DHCP and neighbour discovery, the VPN server's address),
// asks the helper to load or remove them and answers queries about them. The helper lets the
// running tunnel through by what its engine really uses (the interface it made, the server's
// ports); the client names no interface. Every operation but the helper
// installation completes with a Bool on the manager's own thread, in the order the calls came.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Error.h"
#include "foundation/KillSwitchRules.h"

namespace morvex {
class DispatchQueue;
}

namespace zevu {

class FirewallManager {
public:
    using Completion = std::function<void(bool)>;

    struct Configuration {
        std::string socketPath = "/run/com.morvex.mac.vpn.helpertool.sock";
        // Run to install and start the helper's service when it does not answer. None by default:
        // the installed package enables the helper's socket itself (its maintainer scripts), so a
        // helper that does not answer is one the application cannot install from here.
        std::vector<std::string> installCommand;
        std::chrono::milliseconds timeout = std::chrono::seconds(30);
        // Only a helper that listens as root is asked (HelperChannel::connect's `rootOnly`).
        bool rootOnly = false;
        // The tunnels are simulated and make no network interface, so rules that let only the
        // tunnel through would cut the host off while "connected": enableFirewall then loads
        // nothing, says so on the console and completes with false.
        bool tunnelsAreSimulated = false;
        // Follows the SDK at each call: its tunnels' provider is the helper asked (socketPath), and
        // its simulated tunnels, when a test chose them, refuse enableFirewall as above. True for
        // `shared()`; a manager made with its own configuration uses the fields above as they are.
        bool followsSDK = false;
    };

    // The console line of a refused enableFirewall in a simulated session.
    static constexpr std::string_view kSimulatedSessionRefusal =
        "FirewallManager: the kill switch cannot be enabled in a simulated session: the simulated "
        "tunnel has no network interface, so its rules would cut this machine off.";

    static FirewallManager& shared();

    FirewallManager();
    explicit FirewallManager(Configuration configuration);
    ~FirewallManager();
    FirewallManager(const FirewallManager&) = delete;
    FirewallManager& operator=(const FirewallManager&) = delete;

    void setConfiguration(Configuration configuration);
    Configuration configuration() const;
    // Where the helper's log lines go (the console by default).
    void setLogHandler(std::function<void(std::string_view)> handler);

    // The base URLs ("https://host[:port]/...") of the application's own service hosts, asked at
    // each enableFirewall; the SDK's own service (its API URL) is added to them.
    void setServiceURLs(std::function<std::vector<std::string>()> urls);

    // Loads rules that let only loopback, the link's own housekeeping, `ipAddress` (IPv4 or IPv6;
    // empty: no server at all), the service's hosts and the running tunnel (as the helper knows it)
    // through. True when the helper loaded them; false at once in a simulated session.
    //
    // The service's hosts go in by address and TCP port, so that signing in and fetching a
    // tunnel's credentials work while the table holds the network. A host given by name is
    // resolved here, when the table is loaded: the engine loads it once a tunnel is up, whose
    // routes carry the lookup (and once the table holds, only the tunnel may carry it); a name that
    // does not resolve then keeps the addresses it had. The HTTP session then reaches the name at
    // those addresses without a lookup (foundation/PinnedHosts.h) until the table goes.
    void enableFirewall(const std::string& ipAddress, const std::string& protocol, Completion completion);
    // Removes the rules; true when the helper removed them.
    void disableFirewall(Completion completion);
    // True when the kill switch's packet filter is loaded.
    void isAnyFirewallEnabled(Completion completion);
    // The kill-switch toggle's status query: true when the helper is installed and answers.
    void isHelperToolInstalled(Completion completion);
    // Installs the helper's service when it does not answer yet; blocks. True once the helper
    // answers; an error when the installation could not be run, or when the helper answers and
    // refuses this program (no installation is tried then). Its underlying error is the helper
    // channel's, which tells a refusal (and why) from a helper that is not there or not running
    // (morvex::helperFailureOf, foundation/HelperChannel.h).
    morvex::Result<bool> installHelperTool();

    // The rules text for a server address and protocol and the service's hosts (at most
    // killswitch::kMaxServiceHosts of them; more, and hosts that are no address, are left out);
    // nothing for an address that is neither empty nor an IPv4 or IPv6 address.
    static std::optional<std::string> firewallRules(std::string_view ipAddress, std::string_view protocol,
                                                     const std::vector<morvex::killswitch::ServiceHost>& serviceHosts = {});

    // A base URL's host and TCP port (443 for https, 80 for http when none is named); nothing for
    // anything else.
    struct Endpoint {
        std::string host;
        std::uint16_t port = 443;
    };
    static std::optional<Endpoint> endpointOf(std::string_view url);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace zevu
