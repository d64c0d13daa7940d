/*
 * Checks the kill switch's nftables text in both directions: writeRules turns an Intent into the
 * table text, and parseRules reads text back into an Intent or a non-empty problem. The first test
 * round-trips a spread of intents and pins the exact text for two of them. The second feeds
 * hand-written texts in many layouts and checks that only one table shape is accepted. The third
 * checks that canonicalAddress takes only a bare address and prints one form of it. kHead and
 * kLink are fragments that the parsing cases extend.
 */
#include <gtest/gtest.h>

#include "HelperTestSupport.h"
#include "foundation/KillSwitchRules.h"

using namespace morvex::killswitch;

namespace {

// The opening of every hand-written table: the inet family, the output chain as a filter hook and
// policy drop. It is left unclosed so that a case can append statements and then "} }".
const std::string kHead =
    "table inet morvexvpn_killswitch { chain output { type filter hook output priority 0; policy drop; ";

// The link's housekeeping as one block: DHCPv4 client to server (68 to 67), DHCPv6 (546 to 547),
// and three ICMPv6 neighbour discovery types. The cases below accept it only whole and only once.
const std::string kLink =
    "udp sport 68 udp dport 67 accept; udp sport 546 udp dport 547 accept; icmpv6 type nd-router-solicit accept; "
    "icmpv6 type nd-neighbor-solicit accept; icmpv6 type nd-neighbor-advert accept; ";

// An intent with loopback and the link allowed, one IPSEC server reached by two UDP ports and one
// tunnel. Its expected text below shows the tunnel written as IPv4-only when nothing else is set.
Intent oneServer() {
    Intent i;
    i.loopback = true;
    i.link = true;
    i.server = Server{"198.51.100.2", "IPSEC", {{Transport::udp, 500}, {Transport::udp, 4500}}};
    i.tunnels = {"ipsec0"};
    return i;
}

}  // namespace

// Each intent must survive writeRules then parseRules unchanged. The list covers an empty intent,
// a server with no ports or protocol name, IPv6 servers, tunnel names with dots, dashes and
// underscores, address and port pairs, and resolvers.
TEST(KillSwitchRulesTest, WhatTheHelperWritesReadsBackToTheSameIntent) {
    // Positional initialisers run loopback, link, server and tunnels, then a flag, then address
    // and port pairs, then resolver addresses. Omitted trailing fields keep their defaults.
    const Intent intents[] = {
        oneServer(),
        Intent{},
        Intent{true, false, Server{"2001:db8::5", "", {}}, {}},
        Intent{false, true, Server{"198.51.100.2", "TCP", {{Transport::tcp, 443}}}, {"tun0", "a.b-c_d"}, true},
        Intent{true, true, Server{"2001:db8::5", "WireGuard", {{Transport::udp, 51820}}}, {"mvwg0a1b2c"}, false},
        Intent{true, true, Server{"192.0.2.1", "UDP", {{Transport::udp, 1194}}}, {"mvov1"}, false,
               {{"203.0.113.2", 443}, {"2001:db8:e1::2", 8443}}},
        Intent{true, true, Server{"192.0.2.1", "UDP", {{Transport::udp, 53}}}, {"mvov0a1b2c"}, false, {}, {"10.8.255.53", "10.8.255.54"}},
    };
    for (const auto& intent : intents) {
        const std::string text = writeRules(intent);
        // The trace prints the generated rules, so a failing round trip shows the text that caused
        // it.
        SCOPED_TRACE(text);
        const auto parsed = parseRules(text);
        // ASSERT stops before the dereference below when parsing refused the text, and it reports
        // the parser's reason.
        ASSERT_TRUE(parsed.intent) << parsed.problem;
        EXPECT_EQ(*parsed.intent, intent);
    }
    // The exact text begins with the shared head from the test support header. It then has one
    // accept per server port with the protocol in its comment, and the tunnel's line last before
    // the closing braces.
    EXPECT_EQ(writeRules(oneServer()),
              std::string(morvex::test::kKillSwitchTableHead) +
                  "\t\tip daddr 198.51.100.2 udp dport 500 accept comment \"server IPSEC\"\n"
                  "\t\tip daddr 198.51.100.2 udp dport 4500 accept comment \"server IPSEC\"\n"
                  "\t\toifname \"ipsec0\" meta nfproto ipv4 accept\n"
                  "\t}\n}\n");
    // DNS goes to the tunnel's resolver alone, through the tunnel: after the server's rules (a
    // server on port 53 is still reached), before the tunnel's own.
    auto withResolver = oneServer();
    // A single resolver adds a UDP and a TCP accept through the tunnel, then a pair of port 53
    // drops for every other destination.
    withResolver.resolvers = {"10.8.255.53"};
    EXPECT_EQ(writeRules(withResolver),
              std::string(morvex::test::kKillSwitchTableHead) +
                  "\t\tip daddr 198.51.100.2 udp dport 500 accept comment \"server IPSEC\"\n"
                  "\t\tip daddr 198.51.100.2 udp dport 4500 accept comment \"server IPSEC\"\n"
                  "\t\toifname \"ipsec0\" ip daddr 10.8.255.53 udp dport 53 accept comment \"dns\"\n"
                  "\t\toifname \"ipsec0\" ip daddr 10.8.255.53 tcp dport 53 accept comment \"dns\"\n"
                  "\t\tudp dport 53 drop comment \"dns\"\n"
                  "\t\ttcp dport 53 drop comment \"dns\"\n"
                  "\t\toifname \"ipsec0\" meta nfproto ipv4 accept\n"
                  "\t}\n}\n");
}

// Layout is free (one line or many, any statement order, # comments, a trailing semicolon), but
// the table, chain, verdicts and the count and form of each statement kind are fixed.
TEST(KillSwitchRulesTest, AcceptsOnlyTheOneShapeWhateverItsLayout) {
    // name labels a failure and accepted is the expected verdict.
    struct Case {
        const char* name;
        std::string text;
        bool accepted;
    };
    // The cases run in groups. Layout comes first, then a different table, family, chain, hook
    // type, policy or second chain. Then come verdicts other than accept, the server rules (a
    // single address under a single protocol, either whole or by port, never both, no repeats,
    // five ports refused) and the link block (whole and once). After those come the tunnels, where
    // IPv6-only and mixed forms are refused, single-host addresses with ports in 1..65535, and
    // comments. Interface names follow; the 16-character name exceeds what Linux allows, 15 plus
    // the terminator. The remaining groups are text outside the table, broken strings, service
    // hosts (TCP by port only), and resolvers, which need both protocols through a tunnel
    // interface plus the drops.
    const Case cases[] = {
        {"one line, statements in any order",
         kHead + "oifname \"tun0\" accept; ip daddr 198.51.100.2 accept; oif lo accept } }", true},
        {"the link's housekeeping, a server by two ports, an IPv4-only tunnel",
         kHead + kLink + "ip daddr 192.0.2.1 udp dport 500 accept comment \"server IKEV\"\n"
                         "ip daddr 192.0.2.1 udp dport 4500 accept comment \"server IKEV\"\n"
                         "oifname \"ipsec0\" meta nfproto ipv4 accept } }", true},
        {"comments, line breaks and a closing semicolon",
         "# kill switch\n" + kHead + "\n\tip6 daddr 2001:DB8:0::5 tcp dport 443 accept # the server\n} }\n;", true},
        {"no statements at all", kHead + "} }", true},
        {"nothing", "", false},
        {"another table", "table inet other { chain output { type filter hook output priority 0; policy drop; } }",
         false},
        {"another family",
         "table ip morvexvpn_killswitch { chain output { type filter hook output priority 0; policy drop; } }", false},
        {"another chain", "table inet morvexvpn_killswitch { chain prerouting { type filter hook output priority 0; "
                          "policy drop; } }", false},
        {"a NAT chain", "table inet morvexvpn_killswitch { chain output { type nat hook output priority 0; "
                        "policy drop; } }", false},
        {"policy accept", "table inet morvexvpn_killswitch { chain output { type filter hook output priority 0; "
                          "policy accept; } }", false},
        {"a second chain", kHead + "} chain input { type filter hook input priority 0; policy accept; } }", false},
        {"redirect", kHead + "tcp dport 53 redirect to :5353 } }", false},
        {"dnat", kHead + "ip daddr 198.51.100.2 dnat to 203.0.113.9 } }", false},
        {"a second server", kHead + "ip daddr 198.51.100.2 accept; ip daddr 198.51.100.3 accept } }", false},
        {"a second server by port",
         kHead + "ip daddr 198.51.100.2 udp dport 500 accept; ip daddr 198.51.100.3 udp dport 500 accept } }", false},
        {"the same server under another protocol",
         kHead + "ip daddr 198.51.100.2 udp dport 500 accept comment \"server IKEV\"; "
                 "ip daddr 198.51.100.2 udp dport 4500 accept comment \"server UDP\" } }", false},
        {"the server whole and by port", kHead + "ip daddr 198.51.100.2 accept; ip daddr 198.51.100.2 udp dport 500 accept } }",
         false},
        {"the server whole twice", kHead + "ip daddr 198.51.100.2 accept; ip daddr 198.51.100.2 accept } }", false},
        {"a server port twice",
         kHead + "ip daddr 198.51.100.2 udp dport 500 accept; ip daddr 198.51.100.2 udp dport 500 accept } }", false},
        {"five server ports",
         kHead + "ip daddr 198.51.100.2 udp dport 1 accept; ip daddr 198.51.100.2 udp dport 2 accept; "
                 "ip daddr 198.51.100.2 udp dport 3 accept; ip daddr 198.51.100.2 udp dport 4 accept; "
                 "ip daddr 198.51.100.2 udp dport 5 accept } }", false},
        {"part of the link's housekeeping", kHead + "udp sport 68 udp dport 67 accept } }", false},
        {"any UDP out of the link", kHead + "udp dport 53 accept } }", false},
        {"ICMPv6 beyond neighbour discovery", kHead + "icmpv6 type echo-request accept } }", false},
        {"the link's housekeeping twice", kHead + kLink + kLink + "} }", false},
        {"a tunnel limited to IPv6", kHead + "oifname \"tun0\" meta nfproto ipv6 accept } }", false},
        {"tunnels that differ in IPv6",
         kHead + "oifname \"tun0\" accept; oifname \"tun1\" meta nfproto ipv4 accept } }", false},
        {"a network, not an address", kHead + "ip daddr 198.51.0.0/16 accept } }", false},
        {"a set of addresses", kHead + "ip daddr { 198.51.100.2, 198.51.100.3 } accept } }", false},
        {"an IPv6 address under ip", kHead + "ip daddr 2001:db8::5 accept } }", false},
        {"port zero", kHead + "ip daddr 198.51.100.2 udp dport 0 accept } }", false},
        {"port out of range", kHead + "ip daddr 198.51.100.2 udp dport 65536 accept } }", false},
        {"a port range", kHead + "ip daddr 198.51.100.2 udp dport 1-65535 accept } }", false},
        {"a verdict other than accept", kHead + "ip daddr 198.51.100.2 jump elsewhere } }", false},
        {"a comment that is not the server's", kHead + "ip daddr 198.51.100.2 accept comment \"hello\" } }", false},
        {"a comment naming more than a protocol", kHead + "ip daddr 198.51.100.2 accept comment \"server a b\" } }", false},
        {"an interface that matches everything", kHead + "oifname \"*\" accept } }", false},
        {"an interface wildcard", kHead + "oifname \"tun*\" accept } }", false},
        {"an interface name too long", kHead + "oifname \"abcdefghijklmnop\" accept } }", false},
        {"an interface named twice", kHead + "oifname \"tun0\" accept; oifname \"tun0\" accept } }", false},
        {"oif that is not loopback", kHead + "oif \"eth0\" accept } }", false},
        {"include", kHead + "include \"/etc/nftables.conf\" } }", false},
        {"after the table", kHead + "} }\nflush ruleset", false},
        {"before the table", "flush ruleset\n" + kHead + "} }", false},
        {"never closed", kHead + "oif lo accept", false},
        {"open string", kHead + "oifname \"tun0 accept } }", false},
        {"a line break inside a string", kHead + "oifname \"tun\n0\" accept } }", false},
        {"the service's hosts beside the server",
         kHead + "ip daddr 192.0.2.1 udp dport 51820 accept comment \"server WireGuard\"; "
                 "ip daddr 203.0.113.2 tcp dport 443 accept comment \"service\"; "
                 "ip6 daddr 2001:db8::7 tcp dport 443 accept comment \"service\" } }", true},
        {"a service host whole", kHead + "ip daddr 203.0.113.2 accept comment \"service\" } }", false},
        {"a service host by UDP", kHead + "ip daddr 203.0.113.2 udp dport 53 accept comment \"service\" } }", false},
        {"a service host twice",
         kHead + "ip daddr 203.0.113.2 tcp dport 443 accept comment \"service\"; "
                 "ip daddr 203.0.113.2 tcp dport 443 accept comment \"service\" } }", false},
        {"a service network", kHead + "ip daddr 203.0.113.0/24 tcp dport 443 accept comment \"service\" } }", false},
        {"a resolver through the tunnel, other DNS dropped",
         kHead + "oifname \"tun0\" ip daddr 10.8.255.53 udp dport 53 accept comment \"dns\"; "
                 "oifname \"tun0\" ip daddr 10.8.255.53 tcp dport 53 accept comment \"dns\"; "
                 "udp dport 53 drop comment \"dns\"; tcp dport 53 drop comment \"dns\"; oifname \"tun0\" accept } }", true},
        {"a resolver let through without the drops",
         kHead + "oifname \"tun0\" ip daddr 10.8.255.53 udp dport 53 accept comment \"dns\"; "
                 "oifname \"tun0\" ip daddr 10.8.255.53 tcp dport 53 accept comment \"dns\"; oifname \"tun0\" accept } }", false},
        {"a resolver by UDP alone",
         kHead + "oifname \"tun0\" ip daddr 10.8.255.53 udp dport 53 accept comment \"dns\"; "
                 "udp dport 53 drop comment \"dns\"; tcp dport 53 drop comment \"dns\"; oifname \"tun0\" accept } }", false},
        {"a resolver through an interface that is no tunnel",
         kHead + "oifname \"eth0\" ip daddr 10.8.255.53 udp dport 53 accept comment \"dns\"; "
                 "oifname \"eth0\" ip daddr 10.8.255.53 tcp dport 53 accept comment \"dns\"; "
                 "udp dport 53 drop comment \"dns\"; tcp dport 53 drop comment \"dns\"; oifname \"tun0\" accept } }", false},
        {"a resolver on another port",
         kHead + "oifname \"tun0\" ip daddr 10.8.255.53 udp dport 5353 accept comment \"dns\"; } }", false},
        {"a resolver as a network", kHead + "oifname \"tun0\" ip daddr 10.0.0.0/8 udp dport 53 accept comment \"dns\" } }", false},
        {"the DNS drops alone", kHead + "udp dport 53 drop comment \"dns\"; tcp dport 53 drop comment \"dns\" } }", false},
    };
    for (const auto& c : cases) {
        // Only the verdict and, for refusals, the problem text are checked here. Accepted intents
        // are compared in the round-trip test.
        const auto parsed = parseRules(c.text);
        EXPECT_EQ(parsed.intent.has_value(), c.accepted) << c.name << ": " << parsed.problem;
        if (!c.accepted) {
            // Every refusal must explain itself; an empty problem would leave a caller with no
            // reason to report.
            EXPECT_FALSE(parsed.problem.empty()) << c.name;
        }
    }
    // Nine tunnel interfaces are more than the kill switch ever needs.
    std::string many = kHead;
    // Nine distinct, otherwise valid tunnel names, so the refusal can come from the count alone.
    for (int i = 0; i < 9; ++i) many += "oifname \"tun" + std::to_string(i) + "\" accept; ";
    EXPECT_FALSE(parseRules(many + "} }").intent);
    // So are nine of the service's hosts.
    std::string hosts = kHead;
    for (int i = 1; i <= 9; ++i) hosts += "ip daddr 203.0.113." + std::to_string(i) + " tcp dport 443 accept comment \"service\"; ";
    EXPECT_FALSE(parseRules(hosts + "} }").intent);
}

// canonicalAddress returns an optional string. IPv6 comes back lower-cased with zero runs
// compressed (2001:DB8:0:0::5 becomes 2001:db8::5), and IPv4 comes back as given.
TEST(KillSwitchRulesTest, AddressesAreReadAsAddressesAndWrittenInOneForm) {
    EXPECT_EQ(canonicalAddress("2001:DB8:0:0::5"), "2001:db8::5");
    EXPECT_EQ(canonicalAddress("198.51.100.2"), "198.51.100.2");
    // Refused: empty text, an octet over 255, surrounding spaces, a host name, three-part dotted
    // form, and an address followed by more rule text. Any of these would otherwise carry extra
    // words into the written table.
    for (const char* bad : {"", "198.51.100.256", " 198.51.100.2", "198.51.100.2 ", "vpn.example.com", "1.2.3",
                            "198.51.100.2; flush ruleset"})
        EXPECT_FALSE(canonicalAddress(bad)) << bad;
    // inet_pton stops at a NUL: what follows it must not pass unseen.
    for (const std::string& bad : {std::string("198.51.100.2\0; flush ruleset", 28), std::string("2001:db8::5\0", 12)})
        EXPECT_FALSE(canonicalAddress(bad)) << testing::PrintToString(bad);
}
