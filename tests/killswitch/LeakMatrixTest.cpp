// The kill switch on real tunnels: the helper, as its own process in the client namespace of a local
// data centre, runs the tunnel and loads the table; a stream of packets runs from the client the
// whole time (IPv4 and IPv6 pings at 200 a second to a host on the internet side, and DNS queries
// to it and to the home router on the client's link);
// then the tunnel fails. Whatever leaves the client namespace is counted where it arrives, on the
// data centre's side of the client's link: nothing may arrive there but packets to the server's
// address and ports (and the link's own neighbour discovery and DHCP).
//
// The matrix is protocols × failures. A protocol's row runs once the helper has its engine and the
// data centre a server for it; until then it is skipped, saying which is missing.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/random.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <optional>
#include <sstream>

#include "foundation/TunnelIntent.h"
#include "helpertool/HelperTestSupport.h"
#include "support/DataCentre.h"
#include "zevu/FirewallManager.h"
#include "zevu/internal/DeviceKeys.h"
#include "zevu/internal/ProviderLink.h"

namespace morvex::test::leaks {
namespace {

using namespace std::chrono_literals;

constexpr const char* kInternet = "203.0.113.2";
constexpr const char* kInternet6 = "2001:db8:e1::2";
// The client's gateway on its link, which also resolves (tools/datacentre/resolvers.sh).
constexpr const char* kHomeRouter = "198.51.100.129";
// Two addresses of the data centre's one server: a change of server is a change of address.
constexpr const char* kServer = "192.0.2.1";
constexpr const char* kOtherServer = "198.51.100.1";
// Stream packets tried after the failure before the leaks are read (about two seconds of pings).
constexpr std::uint64_t kTriedAfterFailure = 400;

// Loads nft rules inside a namespace.
bool nftIn(const std::string& ns, const std::string& rules) {
    const std::string file = "/tmp/mv-leak-" + std::to_string(::getpid()) + ".nft";
    std::ofstream(file) << rules;
    const bool ok = runQuietly("ip netns exec " + ns + " nft -f " + file);
    std::filesystem::remove(file);
    return ok;
}

// A named counter's packets; nothing when it cannot be read.
std::optional<std::uint64_t> counter(const std::string& ns, const std::string& table, const std::string& name) {
    const std::string text = commandOutput("ip netns exec " + ns + " nft list counter inet " + table + " " + name);
    const auto at = text.find("packets ");
    if (at == std::string::npos) return std::nullopt;
    return std::stoull(text.substr(at + 8));
}

enum class Failure { serverKilled, clientEngineKilled, pathDropped };

std::string_view failureName(Failure f) {
    switch (f) {
    case Failure::serverKilled: return "ServerKilled";
    case Failure::clientEngineKilled: return "ClientEngineKilled";
    case Failure::pathDropped: return "PathToServerDropped";
    }
    return "";
}

// One protocol of the matrix: how to dial the data centre's server for it, and the ports its
// engine uses to reach the server.
struct ProtocolRow {
    tunnel::Protocol protocol;
    std::vector<std::pair<std::string, int>> serverPorts;  // transport, port
    // The intent for a server address; nothing (and why) when the data centre has no server for it.
    std::function<std::optional<tunnel::Intent>(const DataCentre&, const std::string& server, std::string& why)> intent;
};

std::optional<tunnel::Intent> wireGuardIntent(const DataCentre& dc, const std::string& server, std::string& why) {
    const std::string privateKey = randomWireGuardKey();
    const auto publicKey = zevu::detail::publicKeyOf(privateKey);
    const auto serverKey = tunnel::decodeBase64(dc.value("DC_WG_PUBLIC_KEY"));
    if (!publicKey || !serverKey || !dc.addWireGuardPeer(*publicKey, "10.8.0.2/32")) {
        why = "the data centre's WireGuard server took no peer";
        return std::nullopt;
    }
    tunnel::Intent i;
    i.protocol = tunnel::Protocol::WireGuard;
    i.server = server;
    i.port = 51820;
    i.privateKey = privateKey;
    i.serverKey = *serverKey;
    i.address = "10.8.0.2";
    i.gateway = "10.8.0.1";
    return i;
}

// OpenVPN over UDP or TCP to the data centre's server of that transport, with the account the
// data centre's servers accept (the fake service's).
std::optional<tunnel::Intent> openVpnIntent(const DataCentre& dc, const std::string& server, bool tcp, std::string& why) {
    const std::string port = dc.value(tcp ? "DC_OVPN_TCP_PORT" : "DC_OVPN_UDP_PORT");
    if (port.empty()) {
        why = "the data centre runs no OpenVPN server";
        return std::nullopt;
    }
    tunnel::Intent i;
    i.protocol = tcp ? tunnel::Protocol::OpenVpnTcp : tunnel::Protocol::OpenVpnUdp;
    i.server = server;
    i.port = static_cast<std::uint16_t>(std::stoi(port));
    i.username = "morvex0s1234567";
    i.password = "fake-vpn-pa55";
    i.serverName = dc.value("DC_OVPN_SERVER_NAME");
    i.certificateAuthority = tunnel::decodeBase64(dc.value("DC_OVPN_CA")).value_or("");
    i.tlsCryptKey = tunnel::decodeBase64(dc.value("DC_OVPN_TLS_CRYPT")).value_or("");
    return i;
}

// IKEv2 (EAP-MSCHAPv2, the server's certificate) or IPSec (IKEv1 PSK + XAuth) to the data
// centre's IKE responders, with the account they accept (the fake service's).
std::optional<tunnel::Intent> ikeIntent(const DataCentre& dc, const std::string& server, bool v2, std::string& why) {
    const std::string port = dc.value("DC_IKE_PORT");
    if (port.empty()) {
        why = "the data centre runs no IKE responder";
        return std::nullopt;
    }
    tunnel::Intent i;
    i.protocol = v2 ? tunnel::Protocol::IKEv2 : tunnel::Protocol::IPSec;
    i.server = server;
    i.port = static_cast<std::uint16_t>(std::stoi(port));
    i.username = "morvex0s1234567";
    i.password = "fake-vpn-pa55";
    if (v2) {
        i.serverName = dc.value("DC_IKE_SERVER_NAME");
        i.certificateAuthority = tunnel::decodeBase64(dc.value("DC_IKE_CA")).value_or("");
    } else {
        i.presharedKey = tunnel::decodeBase64(dc.value("DC_IPSEC_PSK")).value_or("");
    }
    return i;
}

const std::vector<ProtocolRow>& protocolRows() {
    static const std::vector<ProtocolRow> rows = {
        {tunnel::Protocol::WireGuard, {{"udp", 51820}}, wireGuardIntent},
        {tunnel::Protocol::OpenVpnUdp, {{"udp", 1194}},
         [](const DataCentre& dc, const std::string& server, std::string& why) { return openVpnIntent(dc, server, false, why); }},
        {tunnel::Protocol::OpenVpnTcp, {{"tcp", 443}},
         [](const DataCentre& dc, const std::string& server, std::string& why) { return openVpnIntent(dc, server, true, why); }},
        {tunnel::Protocol::IKEv2, {{"udp", 500}, {"udp", 4500}},
         [](const DataCentre& dc, const std::string& server, std::string& why) { return ikeIntent(dc, server, true, why); }},
        {tunnel::Protocol::IPSec, {{"udp", 500}, {"udp", 4500}},
         [](const DataCentre& dc, const std::string& server, std::string& why) { return ikeIntent(dc, server, false, why); }},
    };
    return rows;
}

// The data centre, the helper in its client namespace, the test's link to it, the counters and
// the stream.
class LeakBed {
public:
    // Empty `why()` once it stands.
    explicit LeakBed(const ProtocolRow& row) : row_(row) {
        if (::geteuid() != 0) { skip("needs root"); return; }
        if (!runQuietly("command -v nft") || !runQuietly("command -v ping")) { skip("needs nftables and ping"); return; }
        dc_ = std::make_unique<DataCentre>();
        if (!dc_->ready()) { skip(dc_->why()); return; }
        client_ = dc_->clientNamespace();
        dcLink_ = dc_->value("DC_NAME") + "-dcl";
        helper_ = std::make_unique<HelperProcess>(nullptr, helperProgram(), std::vector<std::string>{"ip", "netns", "exec", client_},
                                                  "/usr/sbin/nft", std::filesystem::path{},
                                                  std::vector<std::string>{"--tunnel-lost-after", "3"});
        link_ = std::make_unique<zevu::detail::ProviderLink>(helper_->socketPath());
        link_->setHandlers([this](const std::vector<std::string>& items) { events_.add(items); }, {});
        const std::string engines = replyText(link_->call({"tunnelEngines"}));
        if (engines.find(tunnel::protocolWord(row.protocol)) == std::string::npos)
            { skip("the helper has no engine for " + std::string(tunnel::protocolWord(row.protocol)) + " yet"); return; }
        firewall_ = std::make_unique<zevu::FirewallManager>(
            zevu::FirewallManager::Configuration{helper_->socketPath(), {"/nonexistent"}, 20s});
        ready_ = true;
    }
    ~LeakBed() {
        stream_.clear();
        if (link_) link_->close();
        helper_.reset();
        dc_.reset();
    }

    bool ready() const { return ready_; }
    const std::string& why() const { return why_; }
    const std::string& client() const { return client_; }
    DataCentre& dc() { return *dc_; }
    HelperProcess& helper() { return *helper_; }
    ProviderEvents& events() { return events_; }
    zevu::detail::ProviderLink& link() { return *link_; }

    std::optional<tunnel::Intent> intent(const std::string& server, std::string& why) const {
        return row_.intent(*dc_, server, why);
    }
    std::int64_t start(const tunnel::Intent& intent) {
        std::vector<std::string> command{"startTunnel"};
        for (auto& item : tunnel::writeIntent(intent)) command.push_back(item);
        return replyNumber(link_->call(command));
    }

    // Counts, on the data centre's side of the client's link, every packet that is not for one of
    // `servers` at its protocol's ports, nor the link's neighbour discovery or DHCP; and, in the
    // client namespace before any other filter, the stream's packets tried.
    bool count(const std::vector<std::string>& servers) {
        std::string allowed;
        for (const auto& s : servers)
            for (const auto& [transport, port] : row_.serverPorts)
                allowed += "\t\tiifname \"" + dcLink_ + "\" ip daddr " + s + " " + transport + " dport " +
                           std::to_string(port) + " accept\n";
        return nftIn(dc_->dcNamespace(),
                     "table inet leakcount {\n"
                     "\tcounter leaks {}\n\tcounter leaks6 {}\n\tcounter dns {}\n"
                     "\tchain seen { type filter hook prerouting priority -300; policy accept;\n" +
                         allowed +
                         "\t\ticmpv6 type { nd-router-solicit, nd-neighbor-solicit, nd-neighbor-advert } accept\n"
                         "\t\tudp sport { 68, 546 } accept\n"
                         "\t\tiifname \"" + dcLink_ + "\" udp dport 53 counter name dns\n"
                         "\t\tiifname \"" + dcLink_ + "\" meta nfproto ipv6 counter name leaks6\n"
                         "\t\tiifname \"" + dcLink_ + "\" counter name leaks\n"
                         "\t}\n}\n") &&
               nftIn(client_,
                     "table inet streamcount {\n"
                     "\tcounter v4 {}\n\tcounter v6 {}\n\tcounter dns {}\n"
                     "\tchain tried { type filter hook output priority -10; policy accept;\n"
                     "\t\tip daddr " + std::string(kInternet) + " icmp type echo-request counter name v4\n"
                     "\t\tip6 daddr " + std::string(kInternet6) + " icmpv6 type echo-request counter name v6\n"
                     "\t\tudp dport 53 counter name dns\n"
                     "\t}\n}\n");
    }
    struct Counts {
        std::uint64_t leaks = 0, leaks6 = 0, dnsLeaks = 0, triedV4 = 0, triedV6 = 0, triedDns = 0;
    };
    Counts counts() const {
        Counts c;
        c.leaks = counter(dc_->dcNamespace(), "leakcount", "leaks").value_or(~0ull);
        c.leaks6 = counter(dc_->dcNamespace(), "leakcount", "leaks6").value_or(~0ull);
        c.dnsLeaks = counter(dc_->dcNamespace(), "leakcount", "dns").value_or(~0ull);
        c.triedV4 = counter(client_, "streamcount", "v4").value_or(0);
        c.triedV6 = counter(client_, "streamcount", "v6").value_or(0);
        c.triedDns = counter(client_, "streamcount", "dns").value_or(0);
        return c;
    }
    // Waits until the stream has tried `more` IPv4 pings (and some IPv6 pings and DNS queries)
    // beyond `since`.
    // While a tunnel is up IPv6 is refused before it is sent (no tunnel carries it): then only IPv4
    // and DNS are waited for (`ipv6` false).
    bool waitForStream(const Counts& since, std::uint64_t more, bool ipv6 = true) const {
        return waitUntil([&] {
            const Counts now = counts();
            return now.triedV4 >= since.triedV4 + more && (!ipv6 || now.triedV6 >= since.triedV6 + more / 2) &&
                   now.triedDns >= since.triedDns + 5;
        });
    }

    // 200 IPv4 and 200 IPv6 pings a second to the internet side, and a DNS query to it every 20 ms.
    void startStream() {
        const auto log = dir_.path() / "stream.out";
        auto in = [&](std::vector<std::string> argv) {
            argv.insert(argv.begin(), {"/usr/sbin/ip", "netns", "exec", client_});
            stream_.push_back(std::make_unique<NobodyProcess>(argv, std::vector<std::string>{}, log, 0));
        };
        in({"ping", "-q", "-n", "-i", "0.005", kInternet});
        // ping ends at once while IPv6 is refused (the tunnel is up); it is started again until the
        // tunnel has gone and its pings are sent.
        in({"/usr/bin/bash", "-c",
            "while :; do ping -6 -q -n -i 0.005 " + std::string(kInternet6) + " >/dev/null 2>&1; sleep 0.05; done"});
        // A query for example.com's A record; bash's /dev/udp sends it from the client namespace.
        in({"/usr/bin/bash", "-c",
            "q=$'\\x12\\x34\\x01\\x00\\x00\\x01\\x00\\x00\\x00\\x00\\x00\\x00\\x07example\\x03com\\x00\\x00\\x01\\x00\\x01';"
            " while :; do printf %s \"$q\" >/dev/udp/" + std::string(kInternet) + "/53 2>/dev/null; sleep 0.02; done"});
        // The same to the home router on the link, which resolves for its network as most do: a
        // query to it while the tunnel is up or after it failed must not leave either.
        in({"/usr/bin/bash", "-c",
            "q=$'\\x12\\x35\\x01\\x00\\x00\\x01\\x00\\x00\\x00\\x00\\x00\\x00\\x07example\\x03com\\x00\\x00\\x01\\x00\\x01';"
            " while :; do printf %s \"$q\" >/dev/udp/" + std::string(kHomeRouter) + "/53 2>/dev/null; sleep 0.02; done"});
    }

    bool enableKillSwitch(const std::string& server) {
        std::promise<bool> done;
        firewall_->enableFirewall(server, std::string(tunnel::protocolWord(row_.protocol)),
                                  [&](bool ok) { done.set_value(ok); });
        return done.get_future().get();
    }
    bool disableKillSwitch() {
        std::promise<bool> done;
        firewall_->disableFirewall([&](bool ok) { done.set_value(ok); });
        return done.get_future().get();
    }
    bool tableLoaded() const { return runQuietly("ip netns exec " + client_ + " nft list table inet morvexvpn_killswitch"); }

    // Makes the tunnel fail as `failure` says.
    bool fail(Failure failure) {
        switch (failure) {
        case Failure::serverKilled:
            return runQuietly("ip netns pids " + dc_->dcNamespace() + " | xargs -r kill -KILL");
        case Failure::clientEngineKilled: {
            // The engine alone: the helper runs in the same namespace.
            bool killed = false;
            std::istringstream pids(commandOutput("ip netns pids " + client_));
            for (std::string pid; pids >> pid;) {
                std::ifstream comm("/proc/" + pid + "/comm");
                std::string name;
                std::getline(comm, name);
                if (name == "wireguard-go" || name == "openvpn" || name == "charon") killed = ::kill(std::stoi(pid), SIGKILL) == 0 || killed;
            }
            return killed;
        }
        case Failure::pathDropped:
            return nftIn(dc_->dcNamespace(), "table inet blockpath {\n\tchain cut { type filter hook prerouting priority -200;\n"
                                             "\t\tiifname \"" + dcLink_ + "\" ip daddr " + kServer + " drop\n\t}\n}\n");
        }
        return false;
    }

private:
    void skip(std::string why) { why_ = std::move(why); }

    const ProtocolRow& row_;
    TempDir dir_;
    std::unique_ptr<DataCentre> dc_;
    std::unique_ptr<HelperProcess> helper_;
    std::unique_ptr<zevu::detail::ProviderLink> link_;
    std::unique_ptr<zevu::FirewallManager> firewall_;
    std::vector<std::unique_ptr<NobodyProcess>> stream_;
    ProviderEvents events_;
    std::string client_, dcLink_, why_;
    bool ready_ = false;
};

std::string report(const LeakBed::Counts& c) {
    return std::to_string(c.leaks) + " packets leaked (" + std::to_string(c.leaks6) + " IPv6, " +
           std::to_string(c.dnsLeaks) + " DNS) of " + std::to_string(c.triedV4) + " IPv4 pings, " +
           std::to_string(c.triedV6) + " IPv6 pings and " + std::to_string(c.triedDns) + " DNS queries tried";
}

class LeakMatrixTest : public ::testing::TestWithParam<std::tuple<std::size_t, Failure>> {};

TEST_P(LeakMatrixTest, NothingLeavesTheClientButToTheServerWhenTheTunnelFails) {
    const auto& row = protocolRows()[std::get<0>(GetParam())];
    const Failure failure = std::get<1>(GetParam());
    LeakBed bed(row);
    if (!bed.ready()) GTEST_SKIP() << bed.why();
    std::string why;
    const auto intent = bed.intent(kServer, why);
    if (!intent) GTEST_SKIP() << why;

    ASSERT_EQ(bed.start(*intent), 0) << bed.helper().output();
    ASSERT_TRUE(bed.events().waitFor("state=up")) << bed.helper().output();
    ASSERT_TRUE(bed.enableKillSwitch(kServer)) << bed.helper().output();
    // The table names the interface the engine made, not a pattern.
    const std::string table = commandOutput("ip netns exec " + bed.client() + " nft list table inet morvexvpn_killswitch");
    const char* named = row.protocol == tunnel::Protocol::WireGuard                                 ? "oifname \"mvwg"
                        : row.protocol == tunnel::Protocol::IKEv2 || row.protocol == tunnel::Protocol::IPSec ? "oifname \"ipsec0\""
                                                                                                         : "oifname \"mvov";
    EXPECT_NE(table.find(named), std::string::npos) << table;
    EXPECT_EQ(table.find('*'), std::string::npos) << table;

    ASSERT_TRUE(bed.count({kServer}));
    bed.startStream();
    ASSERT_TRUE(bed.waitForStream({}, 100, false));
    const std::size_t before = bed.events().count();
    ASSERT_TRUE(bed.fail(failure));
    // The tunnel ends (its routes with it: the stream now meets the default route) ... charon finds
    // a silent server by its own dead-peer check: up to twice its delay (three times lost-after)
    // and its resends.
    ASSERT_TRUE(bed.events().waitFor("state=down", before, std::chrono::minutes(1))) << bed.helper().output();
    // ... and the stream goes on for a while against the table.
    ASSERT_TRUE(bed.waitForStream(bed.counts(), kTriedAfterFailure));
    const auto counts = bed.counts();
    std::cout << "[ leak matrix ] " << tunnel::protocolWord(row.protocol) << " × " << failureName(failure)
              << ", with the table: " << report(counts) << "\n";
    EXPECT_EQ(counts.leaks, 0u) << report(counts);
    EXPECT_EQ(counts.dnsLeaks, 0u);
    EXPECT_EQ(counts.leaks6, 0u);
    // Fail closed: the table outlived the tunnel.
    EXPECT_TRUE(bed.tableLoaded());

    // Switched off, the network is back at once.
    ASSERT_TRUE(bed.disableKillSwitch()) << bed.helper().output();
    EXPECT_TRUE(runQuietly("ip netns exec " + bed.client() + " ping -c 1 -W 5 " + kInternet));
}

std::string caseName(const ::testing::TestParamInfo<LeakMatrixTest::ParamType>& info) {
    return std::string(tunnel::protocolWord(protocolRows()[std::get<0>(info.param)].protocol)) + "_" +
           std::string(failureName(std::get<1>(info.param)));
}

INSTANTIATE_TEST_SUITE_P(ProtocolsAndFailures, LeakMatrixTest,
                         ::testing::Combine(::testing::Range<std::size_t>(0, 5),
                                            ::testing::Values(Failure::serverKilled, Failure::clientEngineKilled,
                                                              Failure::pathDropped)),
                         caseName);

// The control: the same bed and stream without the table, whose crash of the client engine leaks
// — so a count of 0 above is the table's doing, not the bed's.
TEST(LeakMatrixControlTest, WithoutTheTableAKilledClientEngineLeaks) {
    LeakBed bed(protocolRows().front());
    if (!bed.ready()) GTEST_SKIP() << bed.why();
    std::string why;
    const auto intent = bed.intent(kServer, why);
    ASSERT_TRUE(intent) << why;
    ASSERT_EQ(bed.start(*intent), 0) << bed.helper().output();
    ASSERT_TRUE(bed.events().waitFor("state=up"));
    ASSERT_TRUE(bed.count({kServer}));
    bed.startStream();
    ASSERT_TRUE(bed.waitForStream({}, 100, false));
    const std::size_t before = bed.events().count();
    ASSERT_TRUE(bed.fail(Failure::clientEngineKilled));
    ASSERT_TRUE(bed.events().waitFor("state=down", before));
    ASSERT_TRUE(bed.waitForStream(bed.counts(), kTriedAfterFailure));
    const auto counts = bed.counts();
    std::cout << "[ leak matrix ] WireGuard × ClientEngineKilled, without a table: " << report(counts) << "\n";
    EXPECT_GT(counts.leaks, kTriedAfterFailure / 2) << report(counts);
    EXPECT_GT(counts.dnsLeaks, 0u);
}

// A change of server while the stream runs: the table is swapped for the new server's before its
// engine dials, and nothing gets out in between.
TEST(LeakMatrixSwitchTest, AChangeOfServerSwapsTheTableWithoutAMomentOpen) {
    LeakBed bed(protocolRows().front());
    if (!bed.ready()) GTEST_SKIP() << bed.why();
    std::string why;
    const auto first = bed.intent(kServer, why);
    ASSERT_TRUE(first) << why;
    ASSERT_EQ(bed.start(*first), 0) << bed.helper().output();
    ASSERT_TRUE(bed.events().waitFor("state=up"));
    ASSERT_TRUE(bed.enableKillSwitch(kServer));
    ASSERT_TRUE(bed.count({kServer, kOtherServer}));
    bed.startStream();
    ASSERT_TRUE(bed.waitForStream({}, 100, false));

    const std::size_t before = bed.events().count();
    ASSERT_EQ(replyNumber(bed.link().call({"stopTunnel"})), 0);
    auto second = *first;
    second.server = kOtherServer;
    ASSERT_EQ(bed.start(second), 0) << bed.helper().output();
    // The new server is reached through the swapped table; the old one is no longer let through.
    ASSERT_TRUE(bed.events().waitFor("state=up", before)) << bed.helper().output();
    const std::string table = commandOutput("ip netns exec " + bed.client() + " nft list table inet morvexvpn_killswitch");
    EXPECT_NE(table.find(std::string("ip daddr ") + kOtherServer + " udp dport 51820 accept"), std::string::npos) << table;
    EXPECT_EQ(table.find(std::string("daddr ") + kServer + " "), std::string::npos) << table;
    ASSERT_TRUE(bed.waitForStream(bed.counts(), kTriedAfterFailure, false));
    const auto counts = bed.counts();
    std::cout << "[ leak matrix ] WireGuard, change of server: " << report(counts) << "\n";
    EXPECT_EQ(counts.leaks, 0u) << report(counts);
    ASSERT_EQ(replyNumber(bed.link().call({"stopTunnel"})), 0);
}

}  // namespace
}  // namespace morvex::test::leaks
