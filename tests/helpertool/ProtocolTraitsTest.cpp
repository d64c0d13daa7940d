// Every protocol's row of traits against what reads it: the intent's parser takes exactly the row's
// fields, the engine the row names dials the server by a transport and port that the kill switch's
// passage lets through, and its interface fits the system's names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "helpertool/CharonEngine.h"
#include "helpertool/OpenVpnEngine.h"
#include "helpertool/TunnelPassage.h"
#include "helpertool/WireGuardEngine.h"
#include "foundation/ProtocolTraits.h"
#include "foundation/TunnelIntent.h"

namespace morvex::helper {
namespace {

using killswitch::Transport;
using tunnel::Field;

// An intent with a valid value in each of the row's fields, and nothing else.
tunnel::Intent intentOf(const tunnel::ProtocolTraits& row) {
    tunnel::Intent i;
    i.protocol = row.protocol;
    i.server = "192.0.2.1";
    i.port = row.defaultPort;
    for (const Field f : row.fields) {
        switch (f) {
        case Field::privateKey: i.privateKey = std::string(32, '\x11'); break;
        case Field::serverKey: i.serverKey = std::string(32, '\x22'); break;
        case Field::address: i.address = "10.8.0.2"; break;
        case Field::gateway: i.gateway = "10.8.0.1"; break;
        case Field::username: i.username = "vpn.user"; break;
        case Field::password: i.password = "secret"; break;
        case Field::serverName: i.serverName = "vpn.example.com"; break;
        case Field::ca: i.certificateAuthority = std::string(700, '\x30'); break;
        case Field::tlsCrypt: i.tlsCryptKey = std::string(tunnel::kTlsCryptKeySize, '\x5a'); break;
        case Field::psk: i.presharedKey = std::string(24, '\x7f'); break;
        default: ADD_FAILURE() << "a row lists a field every intent has";
        }
    }
    return i;
}

// The transport and port the row's engine, as configured for `intent`, first sends to the server.
killswitch::Port dialledBy(const tunnel::Intent& intent) {
    const std::string port = std::to_string(intent.port);
    switch (tunnel::traits(intent.protocol).engine) {
    case tunnel::Engine::wireGuardGo: {
        const std::string config = wireGuardConfiguration(intent);
        EXPECT_NE(config.find("\nendpoint=" + intent.server + ":" + port + "\n"), std::string::npos) << config;
        return {Transport::udp, intent.port};  // WireGuard has no other transport
    }
    case tunnel::Engine::openVpn: {
        const std::string config = openVpnConfiguration(intent, "mvov000000", "/run/m", std::chrono::seconds(4));
        EXPECT_NE(config.find("\nremote " + intent.server + " " + port + "\n"), std::string::npos) << config;
        const bool tcp = config.find("\nproto tcp4-client\n") != std::string::npos;
        EXPECT_TRUE(tcp || config.find("\nproto udp4\n") != std::string::npos) << config;
        return {tcp ? Transport::tcp : Transport::udp, intent.port};
    }
    case tunnel::Engine::charon: {
        const auto conn = charonConnection(intent, {});
        const auto* c = conn.child("morvex");
        EXPECT_NE(c, nullptr);
        if (!c || !c->text("remote_port")) return {};
        // IKE goes over UDP; with "encap" ESP follows it in UDP to 4500.
        EXPECT_EQ(*c->text("remote_port"), port);
        EXPECT_TRUE(c->text("encap") && *c->text("encap") == "yes");
        return {Transport::udp, intent.port};
    }
    }
    return {};
}

TEST(ProtocolTraitsTest, EveryRowIsWholeAndTheParserEnginesAndPassageAgreeWithIt) {
    for (const auto& row : tunnel::kProtocolTraits) {
        SCOPED_TRACE(std::string(row.word));
        // The words round-trip; a word is one the kill switch's comment can carry.
        EXPECT_EQ(tunnel::protocolFromWord(row.word), row.protocol);
        EXPECT_TRUE(!row.word.empty() && row.word.size() <= killswitch::kMaxProtocolName &&
                    std::all_of(row.word.begin(), row.word.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }));
        EXPECT_FALSE(row.title.empty());
        EXPECT_FALSE(row.package.empty());
        EXPECT_NE(row.defaultPort, 0);
        EXPECT_NE(row.defaultPort, tunnel::kDnsPort);
        // One way to name the interface, and a picked name (prefix and six hex digits) fits in 15.
        EXPECT_NE(row.interfacePrefix.empty(), row.fixedInterface.empty());
        EXPECT_LE(row.interfacePrefix.size() + 6, killswitch::kMaxInterfaceName);
        EXPECT_LE(row.fixedInterface.size(), killswitch::kMaxInterfaceName);

        // The parser takes exactly the row's fields: the intent reads back the same, and one field
        // fewer is refused.
        const tunnel::Intent intent = intentOf(row);
        const auto items = tunnel::writeIntent(intent);
        const auto parsed = tunnel::parseIntent(items);
        ASSERT_TRUE(parsed.intent) << parsed.problem;
        EXPECT_EQ(*parsed.intent, intent);
        EXPECT_EQ(items.size(), 3 + row.fields.size());
        EXPECT_FALSE(tunnel::parseIntent({items.begin(), items.end() - 1}).intent);

        // The engine reaches the server by a way the kill switch lets through, at the default port
        // and at any other the catalogue names.
        for (const std::uint16_t port : {row.defaultPort, std::uint16_t{8443}}) {
            tunnel::Intent at = intent;
            at.port = port;
            const auto passage = plannedPassage(at, "mvxx000000");
            const auto dialled = dialledBy(at);
            EXPECT_NE(std::find(passage.ports.begin(), passage.ports.end(), dialled), passage.ports.end()) << "port " << port;
            EXPECT_EQ(passage.interfaceName, row.fixedInterface.empty() ? "mvxx000000" : std::string(row.fixedInterface));
        }
    }
}

}  // namespace
}  // namespace morvex::helper
