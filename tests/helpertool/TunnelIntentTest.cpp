// The typed request a client sends the tunnel provider: what the SDK writes reads back the same,
// and anything that is not exactly a protocol's fields, each of its strict shape, is refused —
// above all text that would mean something to an engine's configuration or a shell.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/TunnelIntent.h"

namespace tunnel = morvex::tunnel;
using tunnel::Protocol;

namespace {

std::string bytes(std::size_t n, char fill) { return std::string(n, fill); }

// A WireGuard intent with exactly WireGuard's fields, each valid: both keys are 32 bytes (31 is
// refused below), and the address is given bare, since writeIntent adds its "/32".
tunnel::Intent wireGuard() {
    tunnel::Intent i;
    i.protocol = Protocol::WireGuard;
    i.server = "192.0.2.1";
    i.port = 51820;
    i.privateKey = bytes(32, '\x11');
    i.serverKey = bytes(32, '\x22');
    i.address = "10.8.0.2";
    i.gateway = "10.8.0.1";
    return i;
}

// An intent for OpenVPN (UDP or TCP), IKEv2 or IPSec. Charon's two protocols use port 500 and the
// others 1194. IPSec proves the server by a 24-byte PSK and has no server name or CA. OpenVPN adds
// a 256-byte tls-crypt key, the only length accepted (255 is refused). IKEv2 carries two
// resolvers. The password holds a space, quotes, `$( )`, backticks and non-ASCII UTF-8, so the
// round trip shows such text passes as a value.
tunnel::Intent withAccount(Protocol p) {
    tunnel::Intent i;
    i.protocol = p;
    i.server = "2001:db8::5";
    i.port = p == Protocol::IPSec || p == Protocol::IKEv2 ? 500 : 1194;
    i.username = "vpn.user@example.com";
    i.password = "pa55 wörd \"quoted\" 'single' $(x) `y`";
    if (p != Protocol::IPSec) {
        i.serverName = "de-frankfurt-01.zevu.invalid";
        i.certificateAuthority = bytes(700, '\x30');
    }
    if (p == Protocol::OpenVpnUdp || p == Protocol::OpenVpnTcp) i.tlsCryptKey = bytes(256, '\x5a');
    if (p == Protocol::IPSec) i.presharedKey = bytes(24, '\x7f');
    if (p == Protocol::IKEv2) i.resolvers = {"10.8.255.53", "10.8.255.54"};
    return i;
}

// The items of a valid WireGuard intent with one field's value replaced (or added when absent).
std::vector<std::string> wireGuardWith(const std::string& key, const std::string& value) {
    auto items = tunnel::writeIntent(wireGuard());
    bool replaced = false;
    for (auto& item : items)
        if (item.starts_with(key + "=")) item = key + "=" + value, replaced = true;
    if (!replaced) items.push_back(key + "=" + value);
    return items;
}

// Unlike wireGuardWith this never appends: a key absent from the UDP OpenVPN items leaves them
// unchanged and still valid. So each case below must name a field OpenVPN already has.
std::vector<std::string> openVpnWith(const std::string& key, const std::string& value) {
    auto items = tunnel::writeIntent(withAccount(Protocol::OpenVpnUdp));
    for (auto& item : items)
        if (item.starts_with(key + "=")) item = key + "=" + value;
    return items;
}

}  // namespace

TEST(TunnelIntentTest, WhatTheClientWritesReadsBackToTheSameIntent) {
    auto withResolver = wireGuard();
    withResolver.resolvers = {"10.8.255.53"};
    // One intent per protocol, plus a WireGuard one with a resolver, so each protocol's field set
    // and the optional "dns" item are read back.
    const tunnel::Intent intents[] = {wireGuard(), withResolver, withAccount(Protocol::OpenVpnUdp), withAccount(Protocol::OpenVpnTcp),
                              withAccount(Protocol::IKEv2), withAccount(Protocol::IPSec)};
    for (const auto& intent : intents) {
        const auto items = tunnel::writeIntent(intent);
        // writeIntent puts "protocol=…" first (see the expected items below), so the trace names
        // the protocol that failed.
        SCOPED_TRACE(items.front());
        const auto parsed = tunnel::parseIntent(items);
        ASSERT_TRUE(parsed.intent) << parsed.problem;
        EXPECT_EQ(*parsed.intent, intent);
    }
    // Keys travel as base64; addresses in their one written form.
    const auto items = tunnel::writeIntent(wireGuard());
    // The written order is fixed: protocol, server and port, then the protocol's own fields. That
    // is why the traits test expects 3 + fields items, and why popping the last item drops
    // "gateway".
    EXPECT_EQ(items, (std::vector<std::string>{
                         "protocol=WireGuard", "server=192.0.2.1", "port=51820",
                         "private-key=" + tunnel::encodeBase64(bytes(32, '\x11')), "server-key=" + tunnel::encodeBase64(bytes(32, '\x22')),
                         "address=10.8.0.2/32", "gateway=10.8.0.1"}));
    // A parsed address is normalised to its one written form. Here upper case and the ":0:" group
    // become "2001:db8::5", which is why the round trip above can compare whole intents.
    auto loose = wireGuardWith("server", "2001:DB8:0::5");
    const auto parsed = tunnel::parseIntent(loose);
    ASSERT_TRUE(parsed.intent);
    EXPECT_EQ(parsed.intent->server, "2001:db8::5");
    // Resolvers travel as one comma-separated item; up to three are accepted (four, duplicates and
    // a trailing comma are refused below).
    const auto resolvers = tunnel::parseIntent(wireGuardWith("dns", "10.8.255.53,10.8.255.54"));
    ASSERT_TRUE(resolvers.intent) << resolvers.problem;
    EXPECT_EQ(resolvers.intent->resolvers, (std::vector<std::string>{"10.8.255.53", "10.8.255.54"}));
}

TEST(TunnelIntentTest, RefusesEverythingButAProtocolsOwnFieldsInTheirShape) {
    struct Case {
        const char* name;
        std::vector<std::string> items;
    };
    // 32 bytes take 43 base64 characters plus one "=". The 43rd character carries 2 bits beyond
    // the 256, and swapping it for "B" sets one of them. The decoded bytes would hardly differ, so
    // only a decoder that demands those bits be zero refuses it.
    const std::string key32 = tunnel::encodeBase64(bytes(32, '\x01'));
    const Case cases[] = {
        {"no items", {}},
        {"an unknown protocol", wireGuardWith("protocol", "PPTP")},
        {"a protocol in another case", wireGuardWith("protocol", "wireguard")},
        {"an unknown field", wireGuardWith("post-up", "/bin/sh")},
        {"a field twice", [&] { auto i = tunnel::writeIntent(wireGuard()); i.push_back("port=51820"); return i; }()},
        {"a field without '='", [&] { auto i = tunnel::writeIntent(wireGuard()); i.push_back("gateway"); return i; }()},
        {"a field missing", [&] { auto i = tunnel::writeIntent(wireGuard()); i.pop_back(); return i; }()},
        {"another protocol's field", wireGuardWith("username", "alex")},
        {"a server name instead of an address", wireGuardWith("server", "vpn.example.com")},
        {"an address followed by more", wireGuardWith("server", "192.0.2.1 -j ACCEPT")},
        {"port 0", wireGuardWith("port", "0")},
        {"port 65536", wireGuardWith("port", "65536")},
        {"a port with a sign", wireGuardWith("port", "+443")},
        {"a port with a leading zero", wireGuardWith("port", "0443")},
        {"a key of 31 bytes", wireGuardWith("private-key", tunnel::encodeBase64(bytes(31, '\x01')))},
        {"a key that is not base64", wireGuardWith("server-key", std::string(43, '!') + "=")},
        {"a key with a second reading", wireGuardWith("server-key", key32.substr(0, 42) + "B=")},
        {"an address without its length", wireGuardWith("address", "10.8.0.2")},
        {"an address of a network", wireGuardWith("address", "10.8.0.0/24")},
        {"an IPv6 tunnel address", wireGuardWith("address", "fd00::2/32")},
        {"a gateway that is no address", wireGuardWith("gateway", "10.8.0.1\nallowed_ip=0.0.0.0/0")},
        // What would be an engine's directive, a shell's word or a management command elsewhere.
        {"a password across lines", openVpnWith("password", "x\nup /bin/sh")},
        {"a password with a NUL", openVpnWith("password", std::string("x\0y", 3))},
        {"a password with an escape", openVpnWith("password", "x\x1b[2J")},
        {"a password that is not UTF-8", openVpnWith("password", "\xc3\x28")},
        {"an empty password", openVpnWith("password", "")},
        {"a password of 129 bytes", openVpnWith("password", bytes(129, 'p'))},
        {"a user name with a space", openVpnWith("username", "alex script-security 2")},
        {"a user name with a quote", openVpnWith("username", "alex\"")},
        {"a server name with a slash", openVpnWith("server-name", "../../etc/passwd")},
        {"a server name with a space", openVpnWith("server-name", "a b")},
        {"a server name starting with '-'", openVpnWith("server-name", "-x.invalid")},
        {"a tls-crypt key of 255 bytes", openVpnWith("tls-crypt", tunnel::encodeBase64(bytes(255, '\x01')))},
        {"a CA over 6 KiB", openVpnWith("ca", tunnel::encodeBase64(bytes(6 * 1024 + 1, '\x30')))},
        {"a CA that is PEM text", openVpnWith("ca", "-----BEGIN CERTIFICATE-----")},
        // The resolvers reach the system's resolver configuration: addresses only, nothing else.
        {"an empty resolver list", wireGuardWith("dns", "")},
        {"a resolver that is a name", wireGuardWith("dns", "dns.example.com")},
        {"a resolver with a search line after it", wireGuardWith("dns", "10.8.255.53\nsearch evil.example")},
        {"a resolver with an option after it", wireGuardWith("dns", "10.8.255.53 options ndots:15")},
        {"an IPv6 resolver", wireGuardWith("dns", "2001:db8::53")},
        {"a trailing comma", wireGuardWith("dns", "10.8.255.53,")},
        {"a resolver twice", wireGuardWith("dns", "10.8.255.53,10.8.255.53")},
        {"four resolvers", wireGuardWith("dns", "10.0.0.1,10.0.0.2,10.0.0.3,10.0.0.4")},
    };
    // Every case must both leave the intent empty and give a reason, so a refusal never comes
    // silently.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = tunnel::parseIntent(c.items);
        EXPECT_FALSE(parsed.intent);
        EXPECT_FALSE(parsed.problem.empty());
    }
    // The reason given never repeats a secret.
    const auto refused = tunnel::parseIntent(openVpnWith("password", "s3cret\nwith a line"));
    EXPECT_EQ(refused.problem.find("s3cret"), std::string::npos);
}

// Addresses a hostile service, server list or client names: none of them is a host beyond the
// machine, so none may be the server, the device's tunnel address or its gateway. Each field is
// tried with each address; the problem names the field and what the address is.
TEST(TunnelIntentTest, RefusesAddressesThatAreNoRemoteHost) {
    // `kind` is the word the problem must contain. `ipv4` marks addresses also tried as the tunnel
    // address and gateway, which are IPv4 only (an IPv6 tunnel address is refused for that alone).
    struct Hostile {
        std::string address;
        const char* kind;
        bool ipv4;
    };
    const Hostile hostile[] = {
        {"127.0.0.1", "loopback", true},          {"127.53.0.1", "loopback", true},
        {"0.0.0.0", "unspecified", true},         {"0.8.8.8", "unspecified", true},
        {"255.255.255.255", "broadcast", true},   {"224.0.0.251", "multicast", true},
        {"239.255.255.250", "multicast", true},   {"240.0.0.1", "reserved", true},
        {"::1", "loopback", false},               {"::", "unspecified", false},
        {"ff02::fb", "multicast", false},         {"::ffff:127.0.0.1", "loopback", false},
        {"::ffff:224.0.0.1", "multicast", false},
    };
    for (const auto& h : hostile) {
        SCOPED_TRACE(h.address);
        const auto server = tunnel::parseIntent(wireGuardWith("server", h.address));
        EXPECT_FALSE(server.intent);
        // The server's problem names the field and the address in the form "the server <address>
        // is", so the caller learns which value was wrong.
        EXPECT_NE(server.problem.find("the server " + h.address + " is"), std::string::npos) << server.problem;
        EXPECT_NE(server.problem.find(h.kind), std::string::npos) << server.problem;
        // OpenVPN's server goes through the same check; only refusal is asserted, not the wording.
        EXPECT_FALSE(tunnel::parseIntent(openVpnWith("server", h.address)).intent);
        if (!h.ipv4) continue;
        // The address field needs its "/32", or it would be refused for the missing length instead
        // of for its kind.
        const auto address = tunnel::parseIntent(wireGuardWith("address", h.address + "/32"));
        EXPECT_FALSE(address.intent);
        EXPECT_NE(address.problem.find("the address " + h.address), std::string::npos) << address.problem;
        const auto gateway = tunnel::parseIntent(wireGuardWith("gateway", h.address));
        EXPECT_FALSE(gateway.intent);
        EXPECT_NE(gateway.problem.find("the gateway " + h.address), std::string::npos) << gateway.problem;
    }
    // The server, the device and its gateway are three hosts; DNS's port is never the server's.
    for (const auto& items : {wireGuardWith("address", "192.0.2.1/32"), wireGuardWith("gateway", "192.0.2.1"),
                              wireGuardWith("gateway", "10.8.0.2"), wireGuardWith("port", "53"), openVpnWith("port", "53")})
        EXPECT_FALSE(tunnel::parseIntent(items).intent) << items[1] << " " << items[2];
    // An address is read whole: inet_pton would stop at a NUL and see a good address before it.
    EXPECT_FALSE(tunnel::parseIntent(wireGuardWith("server", std::string("192.0.2.1\0 127.0.0.1", 20))).intent);
    // Hosts of every other kind stay servers: private networks, shared space, IPv6 unique-local.
    for (const char* fine : {"10.1.2.3", "172.16.0.9", "192.168.1.20", "100.64.0.1", "fd00::5", "2001:db8::5"})
        EXPECT_TRUE(tunnel::parseIntent(wireGuardWith("server", fine)).intent) << fine;
}

TEST(TunnelIntentTest, Base64HasOneReadingPerValue) {
    // Lengths 0 to 6 cover each remainder modulo 3, which decides the padding: none, "==" or "=".
    // Each is covered twice, counting the empty value.
    for (std::size_t n = 0; n <= 6; ++n) {
        const std::string value = bytes(n, static_cast<char>(0xa5));
        EXPECT_EQ(tunnel::decodeBase64(tunnel::encodeBase64(value)), value) << n;
    }
    // Each is refused for a different rule: a length that is not a multiple of four, too much
    // padding, padding before data, data after padding, a space, and "QR==", whose last character
    // sets bits that a one-byte value leaves unused.
    for (const char* bad : {"A", "AA=", "A===", "AB=C", "QQ==QQ==", "Q R=", "QR=="}) EXPECT_FALSE(tunnel::decodeBase64(bad)) << bad;
    // The canonical form of the same byte as "QR==" decodes, so that refusal comes from the unused
    // bits alone.
    EXPECT_EQ(tunnel::decodeBase64("QQ=="), "A");
}
