/*
 * Tests that each VPN protocol maps both ways between its enum value, stored raw word, display
 * title and index. Each protocol must also carry the right capability flags and tunnel protocol,
 * and code to JSON as its raw word. Lookups outside the table yield nullopt or throw.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "model/VPNProtocol.h"

using namespace morvex;
using json = nlohmann::json;

namespace {

TEST(VPNProtocolTest, RawValuesTitlesIndicesAndJson) {
    struct Case {
        VPNProtocol p;
        const char* raw;
        const char* title;
        std::int64_t index;
        bool extension;
        bool dedicatedIp;
        tunnel::Protocol tunnel;
    } cases[] = {{VPNProtocol::IPSec, "IPSEC", "IPSec", 0, false, false, tunnel::Protocol::IPSec},
                 {VPNProtocol::IKEv2, "IKEV", "IKEv2", 1, false, true, tunnel::Protocol::IKEv2},
                 {VPNProtocol::TCP, "TCP", "TCP", 2, true, true, tunnel::Protocol::OpenVpnTcp},
                 {VPNProtocol::UDP, "UDP", "UDP", 3, true, true, tunnel::Protocol::OpenVpnUdp},
                 {VPNProtocol::WireGuard, "WireGuard", "WireGuard", 4, true, false, tunnel::Protocol::WireGuard}};
    for (const auto& c : cases) {
        EXPECT_EQ(rawValue(c.p), c.raw);
        EXPECT_EQ(vpnProtocolFromRaw(c.raw), c.p);
        EXPECT_EQ(title(c.p), c.title);
        EXPECT_EQ(vpnProtocolFromTitle(c.title), c.p);
        EXPECT_EQ(caseIndex(c.p), c.index);
        EXPECT_EQ(vpnProtocolFromIndex(c.index), c.p);
        EXPECT_EQ(needsSystemExtension(c.p), c.extension);
        EXPECT_EQ(reachesDedicatedIp(c.p), c.dedicatedIp);
        // The stored choice and the tunnel the helper starts are one protocol, by one word.
        EXPECT_EQ(tunnelProtocol(c.p), c.tunnel);
        // The tunnel's own word must equal the stored raw word, so the two spellings cannot drift
        // apart.
        EXPECT_EQ(tunnel::protocolWord(c.tunnel), c.raw);
        EXPECT_EQ(json(c.p), c.raw);
        EXPECT_EQ(json(c.raw).get<VPNProtocol>(), c.p);
    }
    // Indices run from 0 to 4; anything outside that gives nullopt.
    EXPECT_EQ(vpnProtocolFromIndex(5), std::nullopt);
    EXPECT_EQ(vpnProtocolFromIndex(-1), std::nullopt);
    // Raw words and titles match exactly and are not interchangeable: IPSEC is not a title and
    // IPSec is not a raw word.
    EXPECT_EQ(vpnProtocolFromTitle("IPSEC"), std::nullopt);
    EXPECT_EQ(vpnProtocolFromRaw("IPSec"), std::nullopt);
    // JSON takes only the raw word, not the index that server records use for their protocol
    // lists.
    EXPECT_THROW((void)json(0).get<VPNProtocol>(), json::exception);
}

}  // namespace
