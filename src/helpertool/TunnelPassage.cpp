/*
 * Turns a tunnel's intent into the kill switch's typed passage and checks kill switch server
 * entries against the same rule. serverPorts is the one source of ports: plannedPassage puts its
 * list in the passage, and serverEntryProblem accepts an entry's port only if serverPorts would
 * list it. killSwitchIntent then maps a passage onto the kill switch's table.
 */
#include "TunnelPassage.h"

#include <algorithm>

namespace morvex::helper {

std::vector<killswitch::Port> serverPorts(tunnel::Protocol protocol, std::uint16_t port) {
    const auto& row = tunnel::traits(protocol);
    std::vector<killswitch::Port> ports;
    // A fixed port of 0 in the row adds nothing.
    for (const auto fixed : row.fixedPorts)
        if (fixed != 0) ports.push_back({row.transport, fixed});
    const killswitch::Port dialled{row.transport, port};
    // The dialled port is added only when no fixed port equals it, so each transport and port pair
    // appears once.
    if (std::find(ports.begin(), ports.end(), dialled) == ports.end()) ports.push_back(dialled);
    return ports;
}

std::string engineInterface(tunnel::Protocol protocol, const std::string& picked) {
    const auto fixed = tunnel::traits(protocol).fixedInterface;
    // An empty fixed name means the row has none, so the provider's picked name stands.
    return fixed.empty() ? picked : std::string(fixed);
}

TunnelPassage plannedPassage(const tunnel::Intent& intent, const std::string& interfaceName) {
    // carriesIPv6 is always false here.
    return {intent.protocol, engineInterface(intent.protocol, interfaceName), intent.server,
            serverPorts(intent.protocol, intent.port), false, intent.resolvers};
}

std::string serverEntryProblem(const killswitch::Server& server) {
    const auto protocol = tunnel::protocolFromWord(server.protocol);
    for (const auto& port : server.ports) {
        const std::string text = std::string(port.transport == killswitch::Transport::udp ? "udp" : "tcp") + " port " +
                                 std::to_string(port.number);
        // DNS is checked before the protocol, so port 53 is refused even in an entry whose
        // protocol word is not recognised.
        if (port.number == tunnel::kDnsPort) return "the server's entry lets DNS through (" + text + ")";
        // An entry with an unrecognised protocol word is checked for DNS alone.
        if (!protocol) continue;
        // The entry's own number is passed as the dialled port, so its pair always matches unless
        // its transport is wrong: WireGuard with tcp 51820 gives own = {udp 51820}, no match, and
        // a problem.
        const auto own = serverPorts(*protocol, port.number);
        if (std::find(own.begin(), own.end(), port) == own.end())
            return "the server's entry lets " + text + " through, which " + server.protocol + " does not use";
    }
    return {};
}

killswitch::Intent killSwitchIntent(const TunnelPassage& passage) {
    killswitch::Intent intent;
    intent.loopback = true;
    intent.link = true;
    intent.server = killswitch::Server{passage.server, std::string(tunnel::protocolWord(passage.protocol)), passage.ports};
    // With no interface name the table gets no tunnel entry.
    if (!passage.interfaceName.empty()) intent.tunnels.push_back(passage.interfaceName);
    intent.tunnelsCarryIPv6 = passage.carriesIPv6;
    // Only through the tunnel: a table without its interface lets no DNS out at all.
    if (!passage.interfaceName.empty()) intent.resolvers = passage.resolvers;
    return intent;
}

}  // namespace morvex::helper
