// What the kill switch lets through for each protocol's tunnel: the engine's own interface, the
// server by each port the protocol needs, IPv4 only into a tunnel that does not carry IPv6.
#include <gtest/gtest.h>

#include "helpertool/TunnelPassage.h"

namespace morvex::helper {
namespace {

using killswitch::Transport;

TEST(TunnelPassageTest, EachProtocolIsLetThroughByItsInterfaceAndItsServersPorts) {
    struct Case {
        tunnel::Protocol protocol;
        std::uint16_t port;
        std::string interfaceName;
        std::vector<std::string> serverRules;
    };
    const Case cases[] = {
        {tunnel::Protocol::WireGuard, 51820, "mvwg0a1b2c", {"ip daddr 192.0.2.1 udp dport 51820 accept comment \"server WireGuard\""}},
        {tunnel::Protocol::OpenVpnUdp, 1194, "mvwg0a1b2c", {"ip daddr 192.0.2.1 udp dport 1194 accept comment \"server UDP\""}},
        {tunnel::Protocol::OpenVpnTcp, 443, "mvwg0a1b2c", {"ip daddr 192.0.2.1 tcp dport 443 accept comment \"server TCP\""}},
        // IKE, then ESP in UDP; charon's interface whatever name was picked.
        {tunnel::Protocol::IKEv2, 500, "ipsec0",
         {"ip daddr 192.0.2.1 udp dport 500 accept comment \"server IKEV\"",
          "ip daddr 192.0.2.1 udp dport 4500 accept comment \"server IKEV\""}},
        {tunnel::Protocol::IPSec, 4500, "ipsec0",
         {"ip daddr 192.0.2.1 udp dport 500 accept comment \"server IPSEC\"",
          "ip daddr 192.0.2.1 udp dport 4500 accept comment \"server IPSEC\""}},
        // A server on a port of its own is asked there, and IKE stays on it.
        {tunnel::Protocol::IKEv2, 10500, "ipsec0",
         {"ip daddr 192.0.2.1 udp dport 500 accept comment \"server IKEV\"",
          "ip daddr 192.0.2.1 udp dport 4500 accept comment \"server IKEV\"",
          "ip daddr 192.0.2.1 udp dport 10500 accept comment \"server IKEV\""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(tunnel::protocolWord(c.protocol)));
        tunnel::Intent intent;
        intent.protocol = c.protocol;
        intent.server = "192.0.2.1";
        intent.port = c.port;
        const TunnelPassage passage = plannedPassage(intent, "mvwg0a1b2c");
        EXPECT_EQ(passage.interfaceName, c.interfaceName);
        EXPECT_FALSE(passage.carriesIPv6);
        const std::string rules = killswitch::writeRules(killSwitchIntent(passage));
        for (const auto& rule : c.serverRules) EXPECT_NE(rules.find("\t\t" + rule + "\n"), std::string::npos) << rules;
        EXPECT_NE(rules.find("\t\toifname \"" + c.interfaceName + "\" meta nfproto ipv4 accept\n"), std::string::npos) << rules;
        EXPECT_NE(rules.find("\t\toif \"lo\" accept\n"), std::string::npos);
        EXPECT_NE(rules.find("\t\tudp sport 68 udp dport 67 accept\n"), std::string::npos);
        // Nothing else of the server, and the table is one the helper itself loads.
        EXPECT_EQ(std::count(rules.begin(), rules.end(), '\n'), 12 + static_cast<long>(c.serverRules.size())) << rules;
        const auto parsed = killswitch::parseRules(rules);
        ASSERT_TRUE(parsed.intent) << parsed.problem;
        EXPECT_EQ(*parsed.intent, killSwitchIntent(passage));
    }
    // A tunnel that carries IPv6 lets it through, to an IPv6 server too.
    const TunnelPassage v6{tunnel::Protocol::WireGuard, "mvwg0a1b2c", "2001:db8:5::1", {{Transport::udp, 51820}}, true};
    const std::string rules = killswitch::writeRules(killSwitchIntent(v6));
    EXPECT_NE(rules.find("\t\tip6 daddr 2001:db8:5::1 udp dport 51820 accept"), std::string::npos) << rules;
    EXPECT_NE(rules.find("\t\toifname \"mvwg0a1b2c\" accept\n"), std::string::npos) << rules;
}

}  // namespace
}  // namespace morvex::helper
