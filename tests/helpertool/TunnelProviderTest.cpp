// The tunnel provider for real: the helper runs as its own process inside the client namespace of
// a local data centre, starts the engine there (wireguard-go, openvpn over UDP or TCP, charon for
// IKEv2 and IPSec), and the
// client's traffic really crosses the tunnel to the data centre's server of that protocol. Needs
// root, iproute2, nftables and the engines; the cases alike for every protocol are tables over
// the protocols (TunnelProviderProtocolTest).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "HelperTestSupport.h"
#include "foundation/KillSwitchRules.h"
#include "foundation/TunnelIntent.h"
#include "support/DataCentre.h"
#include "zevu/internal/DeviceKeys.h"
#include "zevu/internal/ProviderLink.h"

using namespace morvex;
using namespace std::chrono_literals;

namespace {

constexpr const char* kServer = "192.0.2.1";      // a data-centre address of the server list
constexpr const char* kInternet = "203.0.113.2";  // a host on the internet side
constexpr const char* kExit = "203.0.113.1";      // the data centre's exit address
constexpr int kEchoPort = 7070;
// The fake service's VPN account (tools/fake-service/FakeService.h), which the data centre's
// OpenVPN servers and IKE responders accept.
constexpr const char* kVpnUser = "morvex0s1234567";
constexpr const char* kVpnPassword = "fake-vpn-pa55";

bool isOpenVpn(tunnel::Protocol p) { return p == tunnel::Protocol::OpenVpnUdp || p == tunnel::Protocol::OpenVpnTcp; }
bool isCharon(tunnel::Protocol p) { return p == tunnel::Protocol::IKEv2 || p == tunnel::Protocol::IPSec; }

// What of `secrets` (each a name and its bytes) the writable memory of a process still holds: the
// names of those found.
std::vector<std::string> secretsInMemory(pid_t pid, const std::vector<std::pair<std::string, std::string>>& secrets) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::ifstream memory("/proc/" + std::to_string(pid) + "/mem", std::ios::binary);
    std::vector<std::string> found;
    for (std::string line; std::getline(maps, line);) {
        std::istringstream fields(line);
        std::string range, permissions;
        fields >> range >> permissions;
        if (permissions.size() < 2 || permissions[1] != 'w') continue;
        const auto dash = range.find('-');
        const std::uint64_t from = std::stoull(range.substr(0, dash), nullptr, 16);
        const std::uint64_t to = std::stoull(range.substr(dash + 1), nullptr, 16);
        std::string bytes(to - from, '\0');
        memory.clear();
        memory.seekg(static_cast<std::streamoff>(from));
        memory.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        bytes.resize(static_cast<std::size_t>(memory.gcount()));
        for (const auto& [name, secret] : secrets)
            if (bytes.find(secret) != std::string::npos && std::find(found.begin(), found.end(), name) == found.end())
                found.push_back(name + " in " + line);
    }
    return found;
}

// The interface-name prefix the provider gives an engine's tunnels (charon's is always ipsec0).
std::string prefixOf(tunnel::Protocol p) { return isCharon(p) ? "ipsec0" : isOpenVpn(p) ? "mvov" : "mvwg"; }

class TunnelProviderTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root";
        if (::access("/usr/bin/wireguard-go", X_OK) != 0) GTEST_SKIP() << "needs wireguard-go";
        if (isCharon(protocol_) && ::access("/usr/lib/ipsec/charon", X_OK) != 0) GTEST_SKIP() << "needs charon";
        if (isOpenVpn(protocol_) && ::access("/usr/sbin/openvpn", X_OK) != 0) GTEST_SKIP() << "needs openvpn";
        dc_ = std::make_unique<test::DataCentre>();
        if (!dc_->ready()) GTEST_SKIP() << dc_->why();
        client_ = dc_->clientNamespace();
        privateKey_ = test::randomWireGuardKey();
        const auto publicKey = zevu::detail::publicKeyOf(privateKey_);
        ASSERT_TRUE(publicKey);
        ASSERT_TRUE(dc_->addWireGuardPeer(*publicKey, "10.8.0.2/32"));
        const auto serverKey = tunnel::decodeBase64(dc_->value("DC_WG_PUBLIC_KEY"));
        ASSERT_TRUE(serverKey && serverKey->size() == 32);
        serverKey_ = *serverKey;
        helper_ = std::make_unique<test::HelperProcess>(
            nullptr, test::helperProgram(), std::vector<std::string>{"ip", "netns", "exec", client_}, "/usr/sbin/nft",
            std::filesystem::path{},
            std::vector<std::string>{"--tunnel-lost-after", "3", "--runtime-dir", (runtime_.path() / "helper").string()});
        ASSERT_TRUE(helper_->running()) << helper_->output();
        link_ = std::make_unique<zevu::detail::ProviderLink>(helper_->socketPath());
        link_->setHandlers([this](const std::vector<std::string>& items) { events_.add(items); }, {});
        // Run by hand, the helper goes once its last client has left (systemd would start it again);
        // the test's own connection, held open, keeps it up.
        ASSERT_EQ(test::replyText(link_->call({"getVersion"})), "1.0.0");
        before_ = test::networkState(client_);
        rulesBefore_ = test::policyRules(client_);
    }
    void TearDown() override {
        if (link_) link_->close();
        helper_.reset();
        dc_.reset();
    }

    tunnel::Intent intent() const {
        tunnel::Intent i;
        i.protocol = protocol_;
        i.server = kServer;
        if (isOpenVpn(protocol_)) {
            const bool tcp = protocol_ == tunnel::Protocol::OpenVpnTcp;
            i.port = static_cast<std::uint16_t>(std::stoi(dc_->value(tcp ? "DC_OVPN_TCP_PORT" : "DC_OVPN_UDP_PORT")));
            i.username = kVpnUser;
            i.password = password_;
            i.serverName = serverName_.empty() ? dc_->value("DC_OVPN_SERVER_NAME") : serverName_;
            i.certificateAuthority = tunnel::decodeBase64(dc_->value("DC_OVPN_CA")).value_or("");
            i.tlsCryptKey = tunnel::decodeBase64(dc_->value("DC_OVPN_TLS_CRYPT")).value_or("");
            return i;
        }
        if (isCharon(protocol_)) {
            i.port = static_cast<std::uint16_t>(std::stoi(dc_->value("DC_IKE_PORT")));
            i.username = kVpnUser;
            i.password = password_;
            if (protocol_ == tunnel::Protocol::IKEv2) {
                i.serverName = serverName_.empty() ? dc_->value("DC_IKE_SERVER_NAME") : serverName_;
                i.certificateAuthority = tunnel::decodeBase64(dc_->value("DC_IKE_CA")).value_or("");
            } else {
                i.presharedKey = tunnel::decodeBase64(dc_->value("DC_IPSEC_PSK")).value_or("");
            }
            return i;
        }
        i.port = 51820;
        i.privateKey = privateKey_;
        i.serverKey = serverKey_;
        i.address = "10.8.0.2";
        i.gateway = "10.8.0.1";
        return i;
    }
    std::vector<std::string> startCommand() const {
        std::vector<std::string> c{"startTunnel"};
        for (auto& item : tunnel::writeIntent(intent())) c.push_back(item);
        return c;
    }
    // The interfaces of the client namespace whose names the provider gives its tunnels.
    std::string tunnelInterfaces() const {
        const std::string state = test::networkState(client_);
        const auto at = state.find(prefixOf(protocol_));
        return at == std::string::npos ? std::string() : state.substr(at, prefixOf(protocol_).size() == 4 ? 10 : 6);
    }
    // The address a host on the internet side sees a TCP connection from the client come from.
    std::string seenFrom() const {
        const int listener = test::inNamespace(dc_->inetNamespace(), [] {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            int one = 1;
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            sockaddr_in sa{};
            sa.sin_family = AF_INET;
            sa.sin_port = htons(kEchoPort);
            ::inet_pton(AF_INET, kInternet, &sa.sin_addr);
            if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd, 4) != 0) return -1;
            return fd;
        }).get();
        if (listener < 0) return "no listener";
        const bool sent = test::inNamespace(client_, [] {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in sa{};
            sa.sin_family = AF_INET;
            sa.sin_port = htons(kEchoPort);
            ::inet_pton(AF_INET, kInternet, &sa.sin_addr);
            const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
            ::close(fd);
            return ok;
        }).get();
        std::string from = sent ? "" : "not connected";
        if (sent) {
            pollfd p{listener, POLLIN, 0};
            if (::poll(&p, 1, 10000) == 1) {
                sockaddr_in peer{};
                socklen_t len = sizeof peer;
                const int c = ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
                char buf[INET_ADDRSTRLEN] = {};
                ::inet_ntop(AF_INET, &peer.sin_addr, buf, sizeof buf);
                from = buf;
                if (c >= 0) ::close(c);
            }
        }
        ::close(listener);
        return from;
    }
    // Waits until the client namespace holds no tunnel interface and its routes are as before.
    bool waitForNothingLeft() const {
        return test::waitUntil([&] { return test::networkState(client_) == before_ && test::policyRules(client_) == rulesBefore_; });
    }

    tunnel::Protocol protocol_ = tunnel::Protocol::WireGuard;
    std::string password_ = kVpnPassword;
    std::string serverName_;  // empty: the data centre's
    test::TempDir runtime_;
    std::unique_ptr<test::DataCentre> dc_;
    std::unique_ptr<test::HelperProcess> helper_;
    std::unique_ptr<zevu::detail::ProviderLink> link_;
    test::ProviderEvents events_;
    std::string client_, privateKey_, serverKey_, before_, rulesBefore_;
};

// The cases that are alike for every protocol the provider runs.
class TunnelProviderProtocolTest : public TunnelProviderTest, public ::testing::WithParamInterface<tunnel::Protocol> {
protected:
    void SetUp() override {
        protocol_ = GetParam();
        TunnelProviderTest::SetUp();
    }
};

std::string protocolName(const ::testing::TestParamInfo<tunnel::Protocol>& info) {
    return std::string(tunnel::protocolWord(info.param));
}

// One protocol's own cases: its account, the server's certificate, its secrets.
class OneProtocolProviderTest : public TunnelProviderTest, public ::testing::WithParamInterface<tunnel::Protocol> {
protected:
    void SetUp() override {
        protocol_ = GetParam();
        TunnelProviderTest::SetUp();
    }
};

// OpenVPN alone.
using OpenVpnProviderTest = OneProtocolProviderTest;
// IKEv2 and IPSec alone (charon).
using CharonProviderTest = OneProtocolProviderTest;
using IkeV2ProviderTest = OneProtocolProviderTest;
}  // namespace

TEST_P(TunnelProviderProtocolTest, ATunnelCarriesTheClientsTrafficAndLeavesNothingBehind) {
    EXPECT_EQ(seenFrom(), "198.51.100.130");  // straight out, before the tunnel

    ASSERT_EQ(test::replyNumber(link_->call(startCommand())), 0) << helper_->output();
    ASSERT_EQ(test::replyNumber(link_->call({"watchTraffic", "on"})), 0);  // while it comes up
    ASSERT_TRUE(events_.waitFor("state=up")) << helper_->output();
    EXPECT_NE(events_.lines().front().find("state=connecting interface=" + prefixOf(protocol_)), std::string::npos);
    EXPECT_EQ(seenFrom(), kExit);  // through the data centre's exit
    EXPECT_TRUE(events_.waitFor("bytes rx="));
    // The totals move with the traffic through the tunnel, both ways.
    EXPECT_TRUE(test::waitUntil([&] {
        for (const auto& line : events_.lines())
            if (line.starts_with("bytes rx=") && !line.starts_with("bytes rx=0 ") && line.find(" tx=0") == std::string::npos)
                return true;
        return false;
    })) << events_.text() << helper_->output();
    const std::string status = test::replyText(link_->call({"tunnelStatus"}));
    const auto i = intent();
    EXPECT_NE(status.find("state=up protocol=" + std::string(tunnel::protocolWord(protocol_)) + " server=192.0.2.1 port=" +
                          std::to_string(i.port) + " interface=" + prefixOf(protocol_)),
              std::string::npos)
        << status;
    // The secrets stay with the engine: not in the status, not in the helper's log.
    EXPECT_EQ(helper_->output().find(tunnel::encodeBase64(privateKey_)), std::string::npos);
    EXPECT_EQ(helper_->output().find(kVpnPassword), std::string::npos);
    if (isOpenVpn(protocol_)) {
        EXPECT_EQ(helper_->output().find(kVpnUser), std::string::npos) << helper_->output();
    }

    ASSERT_EQ(test::replyNumber(link_->call({"stopTunnel"})), 0);
    EXPECT_TRUE(events_.waitFor("state=down reason=stopped"));
    EXPECT_EQ(test::networkState(client_), before_);
    EXPECT_EQ(test::policyRules(client_), rulesBefore_);
    EXPECT_EQ(seenFrom(), "198.51.100.130");
    EXPECT_EQ(test::replyNumber(link_->call({"stopTunnel"})), 1);  // nothing left to stop
    EXPECT_EQ(test::replyText(link_->call({"tunnelStatus"})), "state=none");
}

TEST_F(TunnelProviderTest, RefusesWhatIsNoIntentAndStartsNothing) {
    struct Case {
        const char* name;
        std::vector<std::string> command;
    };
    auto with = [this](const std::string& item) {
        auto c = startCommand();
        c.push_back(item);
        return c;
    };
    auto replacing = [this](const std::string& key, const std::string& value) {
        auto c = startCommand();
        for (auto& item : c)
            if (item.starts_with(key + "=")) item = key + "=" + value;
        return c;
    };
    const Case cases[] = {
        {"no intent at all", {"startTunnel"}},
        {"an unknown protocol", replacing("protocol", "L2TP")},
        {"engine configuration in a value", replacing("gateway", "10.8.0.1\nendpoint=198.51.100.9:51820")},
        {"an engine's directive as a field", with("PostUp=iptables -F")},
        {"a shell command as the server", replacing("server", "$(touch /tmp/owned)")},
        {"a script as another protocol's field", with("up=/bin/sh")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = link_->call(c.command);
        EXPECT_EQ(test::replyNumber(answer), 1);
        ASSERT_TRUE(answer);
        EXPECT_FALSE(answer->log.empty());  // the caller is told why
    }
    EXPECT_EQ(test::networkState(client_), before_);
    EXPECT_TRUE(events_.lines().empty());
    EXPECT_FALSE(std::filesystem::exists("/tmp/owned"));
}

// The client's own network as a hostile service answer or server list would hand it out: its
// router, its own addresses and its subnet's broadcast as the server, the tunnel's address or its
// gateway, and a neighbour on its subnet inside the tunnel. Each is refused before anything is set
// up, and the caller is told why; a kill switch that would let the router or DNS through is not
// loaded either. (A server may be a neighbour: the kill switch's own tests have one.)
TEST_F(TunnelProviderTest, RefusesAddressesOfTheMachinesOwnNetwork) {
    struct Case {
        const char* field;
        std::string value;
        const char* why;
    };
    const Case cases[] = {
        {"server", "198.51.100.129", "is this machine's router"},
        {"server", "198.51.100.130", "is one of this machine's own addresses"},
        {"server", "198.51.100.255", "is a broadcast address of this machine's links"},
        {"server", "2001:db8:c1::1", "is this machine's router"},
        {"server", "2001:db8:c1::2", "is one of this machine's own addresses"},
        {"address", "198.51.100.140/32", "is on a subnet this machine's links are on (198.51.100.128/25)"},
        {"address", "198.51.100.129/32", "the tunnel's address 198.51.100.129 is this machine's router"},
        {"address", "198.51.100.130/32", "is one of this machine's own addresses"},
        {"gateway", "198.51.100.129", "the tunnel's gateway 198.51.100.129 is this machine's router"},
        {"gateway", "198.51.100.200", "is on a subnet"},
        {"server", "127.0.0.1", "is a loopback address"},
        {"server", "0.0.0.0", "is the unspecified address"},
        {"gateway", "224.0.0.1", "is a multicast address"},
        {"address", "255.255.255.255/32", "is the broadcast address"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + "=" + c.value);
        auto command = startCommand();
        for (auto& item : command)
            if (item.starts_with(std::string(c.field) + "=")) item = std::string(c.field) + "=" + c.value;
        const auto answer = link_->call(command);
        EXPECT_EQ(test::replyNumber(answer), 1);
        ASSERT_TRUE(answer);
        std::string told;
        for (const auto& line : answer->log) told += line + "\n";
        EXPECT_NE(told.find(c.why), std::string::npos) << told;
    }
    // The kill switch the client asks for, with no tunnel to take it from: a server that is the
    // router, or one let through on DNS's port or another protocol's, is refused and nothing loaded.
    using killswitch::Port;
    using killswitch::Transport;
    const killswitch::Server servers[] = {
        {"198.51.100.129", "UDP", {}},
        {"198.51.100.130", "", {}},
        {kServer, "UDP", {Port{Transport::udp, 53}}},
        {kServer, "", {Port{Transport::tcp, 53}}},
        {kServer, "IKEV", {Port{Transport::udp, 500}, Port{Transport::tcp, 443}}},
        {kServer, "TCP", {Port{Transport::udp, 443}}},
    };
    for (const auto& server : servers) {
        SCOPED_TRACE(server.address + " " + server.protocol);
        killswitch::Intent table;
        table.loopback = table.link = true;
        table.server = server;
        EXPECT_EQ(test::replyNumber(link_->call({"enableFirewall", killswitch::writeRules(table)})), 1);
    }
    EXPECT_EQ(test::replyNumber(link_->call({"isAnyFirewallEnabled"})), 1);
    EXPECT_EQ(test::networkState(client_), before_);
    EXPECT_TRUE(events_.lines().empty());
}

// The tunnel's owner says whether it shows the traffic: while it does not, the helper still reads
// the counters (to follow the server; the status shows what it read) but reports none of them; as
// the watch begins the totals as they are come at once. Only the owner's connection may say so,
// and only "on" or "off".
TEST_F(TunnelProviderTest, TheTrafficIsReportedToItsOwnerOnlyWhileWatched) {
    struct Refused {
        const char* name;
        std::vector<std::string> command;
        std::int64_t code;
        const char* told;
    };
    const Refused refused[] = {
        {"no word", {"watchTraffic"}, 1, "say \"on\" or \"off\""},
        {"another word", {"watchTraffic", "yes"}, 1, "say \"on\" or \"off\""},
        {"a word in capitals", {"watchTraffic", "ON"}, 1, "say \"on\" or \"off\""},
        {"a word too many", {"watchTraffic", "on", "off"}, 1, "say \"on\" or \"off\""},
        {"no tunnel yet", {"watchTraffic", "on"}, 2, "owns no tunnel"},
    };
    for (const auto& c : refused) {
        const auto answer = link_->call(c.command);
        EXPECT_EQ(test::replyNumber(answer), c.code) << c.name;
        ASSERT_TRUE(answer && !answer->log.empty()) << c.name;
        EXPECT_NE(answer->log.back().find(c.told), std::string::npos) << c.name << ": " << answer->log.back();
    }
    ASSERT_EQ(test::replyNumber(link_->call(startCommand())), 0) << helper_->output();
    ASSERT_TRUE(events_.waitFor("state=up")) << helper_->output();
    {
        // Another connection of the same user owns nothing (asking the status would take it over).
        zevu::detail::ProviderLink other(helper_->socketPath());
        EXPECT_EQ(test::replyNumber(other.call({"watchTraffic", "on"})), 2);
    }
    auto reports = [&] {
        std::size_t n = 0;
        for (const auto& line : events_.lines()) n += line.starts_with("bytes ") ? 1 : 0;
        return n;
    };
    auto number = [](const std::string& text, const std::string& key) -> std::uint64_t {
        const auto at = text.find(key + "=");
        return at == std::string::npos ? 0 : std::stoull(text.substr(at + key.size() + 1));
    };
    // What the helper read last: events come before the reply that follows them.
    auto readRx = [&] { return number(test::replyText(link_->call({"tunnelStatus"})), "rx"); };

    // Unwatched: traffic crosses, the helper reads it, and nothing is reported.
    EXPECT_EQ(seenFrom(), kExit);
    ASSERT_TRUE(test::waitUntil([&] { return readRx() > 0; })) << helper_->output();
    EXPECT_EQ(reports(), 0u) << events_.text();

    // Watched: the totals at once, at least what was read before.
    const std::uint64_t read = readRx();
    std::size_t from = events_.count();
    ASSERT_EQ(test::replyNumber(link_->call({"watchTraffic", "on"})), 0);
    ASSERT_TRUE(events_.waitFor("bytes rx=", from)) << events_.text();
    EXPECT_GE(number(events_.lines().back(), "rx"), read);
    EXPECT_NE(number(events_.lines().back(), "tx"), 0u);
    // And each change: more traffic, a new report.
    from = events_.count();
    EXPECT_EQ(seenFrom(), kExit);
    ASSERT_TRUE(events_.waitFor("bytes rx=", from)) << events_.text();

    // Unwatched again: more traffic is read, none reported.
    ASSERT_EQ(test::replyNumber(link_->call({"watchTraffic", "off"})), 0);
    const std::size_t before = reports();
    const std::uint64_t readBefore = readRx();
    EXPECT_EQ(seenFrom(), kExit);
    ASSERT_TRUE(test::waitUntil([&] { return readRx() > readBefore; })) << helper_->output();
    EXPECT_EQ(reports(), before) << events_.text();

    ASSERT_EQ(test::replyNumber(link_->call({"stopTunnel"})), 0);
    EXPECT_TRUE(waitForNothingLeft());
}

TEST_F(TunnelProviderTest, OneTunnelAtATimeAndNoneForAnotherUser) {
    const auto first = link_->call(startCommand());
    ASSERT_EQ(test::replyNumber(first), 0) << (first ? first->log.front() : first.error().message) << helper_->output();
    ASSERT_TRUE(events_.waitFor("state=up"));
    // The same user again: the first must be stopped first.
    EXPECT_EQ(test::replyNumber(link_->call(startCommand())), 2);
    // The active session's user, through the signed application, while root's tunnel is up.
    test::AttackerTools tools;
    const auto out = tools.dir() / "other.out";
    std::vector<std::string> argv{tools.signedClient(), "call", helper_->socketPath()};
    for (auto& item : startCommand()) argv.push_back(item);
    test::NobodyProcess other(argv, {}, out);
    ASSERT_TRUE(other.waitForExit(test::kWaitTimeout));
    EXPECT_EQ(test::fileText(out), "reply 3\n");
    // An unsigned program never gets as far as asking.
    const auto unsignedOut = tools.dir() / "unsigned.out";
    test::NobodyProcess attacker({tools.attacker(), "hold", helper_->socketPath(), "5"}, {}, unsignedOut);
    EXPECT_EQ(attacker.waitForExit(test::kWaitTimeout), 0);  // closed without a word
    EXPECT_EQ(test::replyNumber(link_->call({"stopTunnel"})), 0);
    EXPECT_TRUE(waitForNothingLeft());
}

TEST_F(TunnelProviderTest, AnApplicationThatDiesTakesItsTunnelWithItUnlessTheKillSwitchHolds) {
    test::AttackerTools tools;
    auto holdTunnel = [&](const std::string& name) {
        std::vector<std::string> argv{tools.signedClient(), "hold", helper_->socketPath()};
        for (auto& item : startCommand()) argv.push_back(item);
        return std::make_unique<test::NobodyProcess>(argv, std::vector<std::string>{}, tools.dir() / name, 0);
    };
    auto tunnelShows = [&] {
        return test::waitUntil([&] { return !tunnelInterfaces().empty(); });
    };

    auto app = holdTunnel("first.out");
    ASSERT_TRUE(tunnelShows()) << helper_->output();
    ::kill(app->pid(), SIGKILL);
    app->waitForExit(test::kWaitTimeout);
    EXPECT_TRUE(waitForNothingLeft()) << helper_->output();

    // With the kill switch of that user on (the helper lets its tunnels through), the network stays
    // behind the tunnel.
    namespace ks = killswitch;
    const std::string rules = ks::writeRules(ks::Intent{true, true, ks::Server{kServer, "WireGuard", {}}, {}});
    const auto enabled = link_->call({"enableFirewall", rules});
    ASSERT_EQ(test::replyNumber(enabled), 0) << (enabled ? std::string("a text") : enabled.error().message) << helper_->output();
    app = holdTunnel("second.out");
    ASSERT_TRUE(tunnelShows());
    ::kill(app->pid(), SIGKILL);
    app->waitForExit(test::kWaitTimeout);
    ASSERT_TRUE(helper_->waitForOutput(
        "@Tunnel its application has gone; the tunnel stays while the kill switch holds the network", test::kWaitTimeout))
        << helper_->output();
    EXPECT_FALSE(tunnelInterfaces().empty());
    {
        // The application started again asks, takes the tunnel over, and goes once more.
        zevu::detail::ProviderLink again(helper_->socketPath());
        EXPECT_NE(test::replyText(again.call({"tunnelStatus"})).find("held=kill-switch"), std::string::npos);
    }
    // The kill switch switched off: nothing holds the tunnel any more.
    ASSERT_EQ(test::replyNumber(link_->call({"disableFirewall"})), 0);
    EXPECT_TRUE(waitForNothingLeft()) << helper_->output();
}

// Once handed to the engine, the account's password, the PSK and the WireGuard private key are
// wiped from the helper: after the tunnel has ended, its memory holds none of them in any form it
// had them in (as sent, decoded, or written for the engine).
TEST_P(TunnelProviderProtocolTest, TheSecretsAreGoneFromTheHelpersMemoryOnceTheTunnelHasEnded) {
    const auto i = intent();
    std::vector<std::pair<std::string, std::string>> secrets;
    auto add = [&](const std::string& name, const std::string& raw) {
        if (raw.empty()) return;
        secrets.emplace_back(name, raw);
        secrets.emplace_back(name + " (base64)", tunnel::encodeBase64(raw));
        std::string hex;
        for (unsigned char c : raw) hex += std::string{"0123456789abcdef"[c >> 4], "0123456789abcdef"[c & 15]};
        secrets.emplace_back(name + " (hex)", hex);
    };
    add("the private key", i.privateKey);
    add("the PSK", i.presharedKey);
    if (!i.password.empty()) secrets.emplace_back("the password", i.password);
    ASSERT_EQ(test::replyNumber(link_->call(startCommand())), 0) << helper_->output();
    ASSERT_TRUE(events_.waitFor("state=up")) << helper_->output();
    ASSERT_EQ(test::replyNumber(link_->call({"stopTunnel"})), 0);
    EXPECT_TRUE(events_.waitFor("state=down reason=stopped"));
    ASSERT_TRUE(waitForNothingLeft()) << helper_->output();
    EXPECT_EQ(secretsInMemory(helper_->pid(), secrets), std::vector<std::string>{});
}

// Each engine runs as the engines' system user (./dev setup and the package make it), with
// CAP_NET_ADMIN alone: permitted, effective, ambient (kept across its exec) and its bound.
TEST_P(TunnelProviderProtocolTest, TheEngineRunsAsItsOwnUserWithOnlyTheCapabilityItNeeds) {
    const passwd* user = ::getpwnam("morvexvpn-engine");
    ASSERT_NE(user, nullptr) << "no user morvexvpn-engine: ./dev setup makes it";
    const std::string uid = std::to_string(user->pw_uid), gid = std::to_string(user->pw_gid);
    ASSERT_EQ(test::replyNumber(link_->call(startCommand())), 0) << helper_->output();
    ASSERT_TRUE(events_.waitFor("state=up")) << helper_->output();
    const std::string interface = tunnelInterfaces();
    const pid_t engine = isCharon(protocol_)    ? test::processIn(client_, "charon")
                         : isOpenVpn(protocol_) ? test::processWith(interface + "/client.conf")
                                                : test::processWith(std::string("wireguard-go\0-f\0", 16) + interface);
    ASSERT_NE(engine, 0);
    const std::string status = test::processFile(engine, "status");
    const std::string netAdmin = "0000000000001000";
    for (const std::string& line : {"Uid:\t" + uid + "\t" + uid + "\t" + uid + "\t" + uid,
                                    "Gid:\t" + gid + "\t" + gid + "\t" + gid + "\t" + gid, std::string("Groups:\t \n"),
                                    "CapPrm:\t" + netAdmin, "CapEff:\t" + netAdmin, "CapAmb:\t" + netAdmin,
                                    "CapBnd:\t" + netAdmin, std::string("NoNewPrivs:\t1")})
        EXPECT_NE(status.find(line), std::string::npos) << line << " in\n" << status;
    ASSERT_EQ(test::replyNumber(link_->call({"stopTunnel"})), 0);
    EXPECT_TRUE(waitForNothingLeft()) << helper_->output();
}

TEST_P(TunnelProviderProtocolTest, AServerThatFallsSilentEndsTheTunnelAndItsRoutes) {
    ASSERT_EQ(test::replyNumber(link_->call(startCommand())), 0);
    ASSERT_TRUE(events_.waitFor("state=up"));
    // The data centre's server goes: nothing answers through the tunnel any more. The user sends
    // something through it (the helper asks a silent server only once an answer is due).
    ASSERT_TRUE(test::runQuietly("ip netns pids " + dc_->dcNamespace() + " | xargs -r kill -KILL"));
    (void)test::runQuietly("ip netns exec " + client_ + " ping -c 1 -W 1 " + kInternet);
    // charon finds it by its own dead-peer check: up to twice its delay (three times lost-after)
    // and its resends.
    EXPECT_TRUE(events_.waitFor("state=down reason=server-unreachable", std::chrono::minutes(1))) << helper_->output();
    EXPECT_TRUE(waitForNothingLeft());
}

TEST_P(TunnelProviderProtocolTest, AKilledEngineEndsTheTunnelAndItsRoutes) {
    ASSERT_EQ(test::replyNumber(link_->call(startCommand())), 0);
    ASSERT_TRUE(events_.waitFor("state=up"));
    const std::string interface = tunnelInterfaces();
    ASSERT_FALSE(interface.empty());
    // The engine the helper started for this tunnel, by its pid.
    const pid_t engine = isCharon(protocol_)    ? test::processIn(client_, "charon")
                         : isOpenVpn(protocol_) ? test::processWith(interface + "/client.conf")
                                                : test::processWith(std::string("wireguard-go\0-f\0", 16) + interface);
    ASSERT_NE(engine, 0);
    ::kill(engine, SIGKILL);
    EXPECT_TRUE(events_.waitFor("state=down reason=engine-ended")) << helper_->output();
    EXPECT_TRUE(waitForNothingLeft());
}

TEST_F(TunnelProviderTest, ATunnelEndsWithItsOwnersTurnAtTheMachine) {
    auto& logins = test::FakeLoginManager::shared();
    logins.setSessions(test::FakeLoginManager::defaultSessions());  // user nobody sits at the machine
    test::AttackerTools tools;
    std::vector<std::string> argv{tools.signedClient(), "hold", helper_->socketPath()};
    for (auto& item : startCommand()) argv.push_back(item);
    test::NobodyProcess app(argv, {}, tools.dir() / "app.out");
    ASSERT_TRUE(test::waitUntil([&] { return !tunnelInterfaces().empty(); })) << helper_->output();
    // Another user takes the machine (a user switch; a log-out ends the session alike).
    logins.setSessions({{"c2", test::kSecondUser, "seat0", true, false}});
    EXPECT_TRUE(waitForNothingLeft()) << helper_->output();
    // The line follows the interface's end: wait for it rather than read it at once.
    EXPECT_TRUE(test::waitUntil([&] { return helper_->output().find("ended: session-ended") != std::string::npos; }))
        << helper_->output();
    logins.setSessions(test::FakeLoginManager::defaultSessions());
}

INSTANTIATE_TEST_SUITE_P(Protocols, TunnelProviderProtocolTest,
                         ::testing::Values(tunnel::Protocol::WireGuard, tunnel::Protocol::OpenVpnUdp,
                                           tunnel::Protocol::OpenVpnTcp, tunnel::Protocol::IKEv2, tunnel::Protocol::IPSec),
                         protocolName);

TEST_P(CharonProviderTest, TheAccountsSecretsReachCharonOnlyOverItsControlSocket) {
    ASSERT_EQ(test::replyNumber(link_->call(startCommand())), 0) << helper_->output();
    ASSERT_TRUE(events_.waitFor("state=up")) << helper_->output();
    EXPECT_EQ(tunnelInterfaces(), "ipsec0");
    // charon's folder (its /run: settings, control socket, pid file) is root's alone, and nothing
    // under the provider's runtime folder holds the account's password or the PSK.
    const pid_t engine = test::processIn(client_, "charon");
    ASSERT_NE(engine, 0);
    const auto folder = runtime_.path() / "helper" / ("charon-" + std::to_string(helper_->pid()));
    ASSERT_TRUE(std::filesystem::exists(folder / "strongswan.conf"));
    ASSERT_TRUE(std::filesystem::exists(folder / "charon.vici"));
    EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all, std::filesystem::perms::owner_all);
    const auto i = intent();
    std::vector<std::string> secrets{kVpnPassword};
    if (!i.presharedKey.empty()) secrets.insert(secrets.end(), {i.presharedKey, tunnel::encodeBase64(i.presharedKey)});
    const std::string files = test::filesUnder(runtime_.path());
    for (const auto& secret : secrets) EXPECT_EQ(files.find(secret), std::string::npos);
    // Nor charon's command line or environment.
    for (const char* what : {"cmdline", "environ"}) {
        SCOPED_TRACE(what);
        const std::string text = test::processFile(engine, what);
        EXPECT_FALSE(text.empty());
        for (const auto& secret : secrets) EXPECT_EQ(text.find(secret), std::string::npos);
        EXPECT_EQ(text.find(kVpnUser), std::string::npos);
    }
    // charon keeps only its own capability: the TUN, routes and rule (CAP_NET_ADMIN). Its IKE
    // ports are random, so it binds no port below 1024.
    const std::string status = test::processFile(engine, "status");
    EXPECT_NE(status.find("CapBnd:\t0000000000001000"), std::string::npos) << status;
    // Its pid file is in its own /run, not the host's.
    EXPECT_TRUE(std::filesystem::exists(folder / "charon.pid"));
    // The settings load no script runner and leave the host's resolv.conf alone.
    std::ifstream settings(folder / "strongswan.conf");
    const std::string text((std::istreambuf_iterator<char>(settings)), std::istreambuf_iterator<char>());
    for (const char* plugin : {"updown", "resolve", "stroke"}) EXPECT_EQ(text.find(plugin), std::string::npos) << plugin;
    // While up, charon's rule and table carry the traffic.
    EXPECT_NE(test::policyRules(client_), rulesBefore_);
    ASSERT_EQ(test::replyNumber(link_->call({"stopTunnel"})), 0);
    EXPECT_TRUE(waitForNothingLeft());
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_EQ(test::processIn(client_, "charon"), 0);
}

TEST_P(CharonProviderTest, AWrongPasswordEndsTheStartAsAnAuthenticationFailureAndLeavesNothingRunning) {
    password_ = "not-the-password";
    ASSERT_EQ(test::replyNumber(link_->call(startCommand())), 0) << helper_->output();
    EXPECT_TRUE(events_.waitFor("state=down reason=auth-failed")) << helper_->output();
    EXPECT_FALSE(events_.waitFor("state=up", 100ms));
    EXPECT_TRUE(waitForNothingLeft());
    EXPECT_EQ(test::processIn(client_, "charon"), 0);
    EXPECT_TRUE(test::filesUnder(runtime_.path()).empty());
    EXPECT_EQ(test::replyText(link_->call({"tunnelStatus"})), "state=none");
}

TEST_P(CharonProviderTest, AProtocolBlockedOnThePathNeverComesUp) {
    // The data centre drops IKE (UDP 500 and 4500).
    ASSERT_TRUE(test::runQuietly("ip netns exec " + dc_->dcNamespace() + " nft add rule inet morvex_datacentre guard udp dport '{ 500, 4500 }' drop"));
    ASSERT_EQ(test::replyNumber(link_->call(startCommand())), 0) << helper_->output();
    EXPECT_TRUE(events_.waitFor("state=down reason=no-handshake", 30s)) << helper_->output();
    EXPECT_TRUE(waitForNothingLeft());
    EXPECT_EQ(test::processIn(client_, "charon"), 0);
}

INSTANTIATE_TEST_SUITE_P(Protocols, CharonProviderTest,
                         ::testing::Values(tunnel::Protocol::IKEv2, tunnel::Protocol::IPSec), protocolName);

// IKEv2's server proves itself with its certificate (IPSec's with the PSK).
TEST_P(IkeV2ProviderTest, AServerWhoseCertificateIsForAnotherNameIsRefused) {
    serverName_ = "other.zevu.invalid";
    ASSERT_EQ(test::replyNumber(link_->call(startCommand())), 0) << helper_->output();
    EXPECT_TRUE(events_.waitFor("state=down reason=certificate-mismatch")) << helper_->output();
    EXPECT_FALSE(events_.waitFor("state=up", 100ms));
    EXPECT_TRUE(waitForNothingLeft());
}

INSTANTIATE_TEST_SUITE_P(Protocols, IkeV2ProviderTest, ::testing::Values(tunnel::Protocol::IKEv2), protocolName);

TEST_P(OpenVpnProviderTest, TheAccountsPasswordReachesTheEngineOnlyOverItsControlSocket) {
    ASSERT_EQ(test::replyNumber(link_->call(startCommand())), 0) << helper_->output();
    ASSERT_TRUE(events_.waitFor("state=up")) << helper_->output();
    const std::string interface = tunnelInterfaces();
    ASSERT_FALSE(interface.empty());
    // The engine's folder is root's alone, and nothing under the provider's runtime folder holds
    // the account's user name or password, nor (its configuration read) the tls-crypt key.
    const auto folder = runtime_.path() / "helper" / ("openvpn-" + std::to_string(helper_->pid())) / interface;
    ASSERT_TRUE(std::filesystem::exists(folder / "management.sock"));
    EXPECT_FALSE(std::filesystem::exists(folder / "client.conf"));
    EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all, std::filesystem::perms::owner_all);
    const std::string files = test::filesUnder(runtime_.path());
    EXPECT_EQ(files.find(kVpnPassword), std::string::npos);
    EXPECT_EQ(files.find(kVpnUser), std::string::npos);
    EXPECT_EQ(files.find("-----BEGIN OpenVPN Static key V1-----"), std::string::npos);
    // Nor the engine's command line or environment.
    const pid_t engine = test::processWith(interface + "/client.conf");
    ASSERT_NE(engine, 0);
    for (const char* what : {"cmdline", "environ"}) {
        SCOPED_TRACE(what);
        const std::string text = test::processFile(engine, what);
        EXPECT_FALSE(text.empty());
        EXPECT_EQ(text.find(kVpnPassword), std::string::npos);
        EXPECT_EQ(text.find(kVpnUser), std::string::npos);
    }
    // The engine keeps only its own capability (its TUN device).
    const std::string status = test::processFile(engine, "status");
    EXPECT_NE(status.find("CapBnd:\t0000000000001000"), std::string::npos) << status;
    ASSERT_EQ(test::replyNumber(link_->call({"stopTunnel"})), 0);
    EXPECT_TRUE(waitForNothingLeft());
    EXPECT_FALSE(std::filesystem::exists(folder));
}

// A helper killed while OpenVPN runs removes nothing itself: the next one, started on the same
// runtime folder, removes the dead one's engine folders (and its routes).
TEST_P(OpenVpnProviderTest, AHelperKilledWithTheEngineUpLeavesNoKeyAfterItsNextStart) {
    ASSERT_EQ(test::replyNumber(link_->call(startCommand())), 0) << helper_->output();
    ASSERT_TRUE(events_.waitFor("state=up")) << helper_->output();
    const auto runtime = runtime_.path() / "helper";
    const auto folder = runtime / ("openvpn-" + std::to_string(helper_->pid()));
    ASSERT_TRUE(std::filesystem::exists(folder));
    ::kill(helper_->pid(), SIGKILL);
    ASSERT_TRUE(helper_->waitForExit(test::kWaitTimeout));
    link_->close();
    // What a start cut short would have left: the configuration with its key.
    const auto interface = std::filesystem::directory_iterator(folder)->path();
    { std::ofstream(interface / "client.conf") << "<tls-crypt>\n-----BEGIN OpenVPN Static key V1-----\n</tls-crypt>\n"; }

    helper_ = std::make_unique<test::HelperProcess>(
        nullptr, test::helperProgram(), std::vector<std::string>{"ip", "netns", "exec", client_}, "/usr/sbin/nft",
        std::filesystem::path{}, std::vector<std::string>{"--runtime-dir", runtime.string()});
    link_ = std::make_unique<zevu::detail::ProviderLink>(helper_->socketPath());
    ASSERT_EQ(test::replyText(link_->call({"getVersion"})), "1.0.0") << helper_->output();
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_EQ(test::filesUnder(runtime).find("Static key"), std::string::npos);
    EXPECT_TRUE(waitForNothingLeft()) << helper_->output();
}

TEST_P(OpenVpnProviderTest, AWrongPasswordEndsTheStartAsAnAuthenticationFailureAndLeavesNothingRunning) {
    password_ = "not-the-password";
    ASSERT_EQ(test::replyNumber(link_->call(startCommand())), 0) << helper_->output();
    EXPECT_TRUE(events_.waitFor("state=down reason=auth-failed")) << helper_->output();
    EXPECT_FALSE(events_.waitFor("state=up", 100ms));
    EXPECT_TRUE(waitForNothingLeft());
    EXPECT_EQ(test::processWith(runtime_.path().string() + "/helper/openvpn-"), 0);
    EXPECT_EQ(test::replyText(link_->call({"tunnelStatus"})), "state=none");
}

TEST_P(OpenVpnProviderTest, AServerWhoseCertificateIsForAnotherNameIsRefused) {
    serverName_ = "other.zevu.invalid";
    ASSERT_EQ(test::replyNumber(link_->call(startCommand())), 0) << helper_->output();
    EXPECT_TRUE(events_.waitFor("state=down reason=certificate-mismatch")) << helper_->output();
    EXPECT_FALSE(events_.waitFor("state=up", 100ms));
    EXPECT_TRUE(waitForNothingLeft());
}

TEST_P(OpenVpnProviderTest, AProtocolBlockedOnThePathNeverComesUp) {
    // The data centre drops this protocol's packets to its server port.
    const bool tcp = protocol_ == tunnel::Protocol::OpenVpnTcp;
    ASSERT_TRUE(test::runQuietly("ip netns exec " + dc_->dcNamespace() + " nft add rule inet morvex_datacentre guard " +
                        (tcp ? "tcp" : "udp") + " dport " + std::to_string(intent().port) + " drop"));
    ASSERT_EQ(test::replyNumber(link_->call(startCommand())), 0) << helper_->output();
    EXPECT_TRUE(events_.waitFor("state=down reason=no-handshake", 30s)) << helper_->output();
    EXPECT_TRUE(waitForNothingLeft());
}

// A hostile server pushes an address of the client's own network as the device's tunnel address:
// the provider refuses what it gave before it sets up anything, and the machine's routes stay as
// they were. (The data centre's servers read a client's pushed options from their ccd folder.)
TEST_P(OpenVpnProviderTest, AServerThatPushesTheMachinesOwnNetworkIsRefused) {
    const auto ccd = dc_->stateDir() / "openvpn" / "ccd" / kVpnUser;
    for (const std::string& pushed : {std::string("198.51.100.129"), std::string("198.51.100.130"), std::string("198.51.100.140")}) {
        SCOPED_TRACE(pushed);
        std::ofstream(ccd) << "ifconfig-push " << pushed << " 255.255.255.0\n";
        const std::size_t from = events_.count();
        ASSERT_EQ(test::replyNumber(link_->call(startCommand())), 0) << helper_->output();
        EXPECT_TRUE(events_.waitFor("state=down reason=address-refused", from)) << helper_->output();
        EXPECT_FALSE(events_.waitFor("state=up", from, 100ms));
        EXPECT_TRUE(waitForNothingLeft());
        EXPECT_NE(helper_->output().find("refused what the server gave: the tunnel's address " + pushed), std::string::npos)
            << helper_->output();
    }
    std::filesystem::remove(ccd);
}

INSTANTIATE_TEST_SUITE_P(Protocols, OpenVpnProviderTest,
                         ::testing::Values(tunnel::Protocol::OpenVpnUdp, tunnel::Protocol::OpenVpnTcp), protocolName);
