// The rtnetlink client against the kernel, in network namespaces of the test's own: a veth pair
// joins a client namespace, where the client's socket works, with a peer namespace. `ip` sets up
// what a case starts from and checks what the client did from outside.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "HelperTestSupport.h"
#include "helpertool/Netlink.h"

using namespace morvex;
using namespace morvex::helper::netlink;
using testing::HasSubstr;
using testing::Not;

namespace morvex::helper::netlink {
// Routes in gtest's messages as `ip` would show them.
void PrintTo(const Route& route, std::ostream* out) { *out << describe(route); }
}  // namespace morvex::helper::netlink

namespace {

constexpr const char* kClientLink = "nl0";   // in the client namespace
constexpr const char* kPeerLink = "nl1";     // its other end, in the peer namespace

// The peer's UDP port for the traffic a case sends.
constexpr std::uint16_t kPeerPort = 7450;

sockaddr_in peerPort() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(kPeerPort);
    ::inet_pton(AF_INET, "198.51.100.1", &a.sin_addr);
    return a;
}

IpAddress ip(const char* text) { return IpAddress::parse(text).value(); }
IpPrefix net(const char* text) { return IpPrefix::parse(text).value(); }

// What a shell command printed on its standard output (its errors go to the test's output).
std::string printed(const std::string& command) {
    std::string text;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) text.append(buffer, n);
        ::pclose(p);
    }
    return text;
}

class NetlinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root";
        if (!test::runQuietly("command -v ip")) GTEST_SKIP() << "needs iproute2";
        clientNamespace_ = std::make_unique<test::NetworkNamespace>("mvxnl");
        peerNamespace_ = std::make_unique<test::NetworkNamespace>("mvxnp");
        ASSERT_TRUE(clientNamespace_->made() && peerNamespace_->made());
        client_ = clientNamespace_->name();
        peer_ = peerNamespace_->name();
        // Made inside the client namespace, so the names are that namespace's alone.
        ASSERT_TRUE(ipIn(client_, std::string("link add ") + kClientLink + " type veth peer name " + kPeerLink +
                                      " netns " + peer_));
        ASSERT_TRUE(ipIn(peer_, std::string("addr add 198.51.100.1/24 dev ") + kPeerLink));
        ASSERT_TRUE(ipIn(peer_, std::string("addr add 2001:db8::1/64 dev ") + kPeerLink + " nodad"));
        ASSERT_TRUE(ipIn(peer_, std::string("link set ") + kPeerLink + " up"));
        socket_ = openSocket(client_);
        index_ = linkIndexByIp(client_, kClientLink);
        ASSERT_GT(index_, 0) << ipShows(client_, "-o link show");
    }
    void TearDown() override {
        socket_.reset();
        peerSocket_.reset();
        clientNamespace_.reset();
        peerNamespace_.reset();
    }

    static bool ipIn(const std::string& ns, const std::string& arguments) {
        return test::runQuietly("ip -n " + ns + " " + arguments);
    }
    static std::string ipShows(const std::string& ns, const std::string& arguments) {
        return printed("ip -n " + ns + " " + arguments);
    }
    // The index `ip` gives a link ("5: nl0@if4: <...").
    static int linkIndexByIp(const std::string& ns, const char* name) {
        const std::string line = ipShows(ns, std::string("-o link show dev ") + name);
        const std::regex index("^([0-9]+): " + std::string(name) + "[@:]");
        std::smatch m;
        return std::regex_search(line, m, index) ? std::stoi(m[1]) : 0;
    }
    static std::unique_ptr<Socket> openSocket(const std::string& ns) {
        auto opened = test::inNamespace(ns, [] { return Socket::open(); }).get();
        EXPECT_TRUE(opened) << opened.error().message;
        return opened ? std::make_unique<Socket>(std::move(*opened)) : nullptr;
    }
    // The client's end as the other cases start from it: up, with an address of each family. It
    // gets no link-local address: the kernel would add one, and its route, whenever the carrier
    // came, in the middle of a case's snapshots of the routes.
    void configureClient() {
        const std::string link = kClientLink;
        ASSERT_TRUE(ipIn(client_, "addr add 198.51.100.2/24 dev " + link));
        ASSERT_TRUE(ipIn(client_, "addr add 2001:db8::2/64 dev " + link + " nodad"));
        ASSERT_TRUE(ipIn(client_, "link set " + link + " addrgenmode none up"));
        ASSERT_TRUE(test::waitUntil([&] {
            return ipShows(client_, "-o link show " + link).find(" state UP ") != std::string::npos;
        }));
    }
    std::vector<Route> routesOf(int family) {
        auto routes = socket_->routes(family);
        EXPECT_TRUE(routes) << routes.error().message;
        return routes.value_or(std::vector<Route>{});
    }

    std::unique_ptr<test::NetworkNamespace> clientNamespace_, peerNamespace_;
    std::string client_, peer_;
    std::unique_ptr<Socket> socket_, peerSocket_;
    int index_ = 0;
};

#define EXPECT_OK(call)                                         \
    do {                                                        \
        const auto result_ = (call);                            \
        EXPECT_TRUE(result_) << result_.error().message;        \
    } while (false)

// The error of a call that must fail, or an empty one (and a failure) when it did not.
template <class T>
Error refusal(const Result<T>& result) {
    EXPECT_FALSE(result) << "the call succeeded";
    return result ? Error{} : result.error();
}

}  // namespace

TEST_F(NetlinkTest, ALinkIsBroughtUpWithItsMtuAndAnAddressOfEachFamilyUsableAtOnce) {
    const auto index = socket_->linkIndex(kClientLink);
    ASSERT_TRUE(index) << index.error().message;
    EXPECT_EQ(*index, index_);

    EXPECT_OK(socket_->setMtu(index_, 1420));
    EXPECT_OK(socket_->setLinkUp(index_));
    EXPECT_OK(socket_->addAddress(index_, net("198.51.100.2/24")));
    EXPECT_OK(socket_->addAddress(index_, net("2001:db8::2/64")));

    const std::string link = ipShows(client_, std::string("-o link show ") + kClientLink);
    EXPECT_THAT(link, HasSubstr("mtu 1420"));
    EXPECT_THAT(link, HasSubstr(",UP"));
    const std::string addresses = ipShows(client_, std::string("-o addr show dev ") + kClientLink);
    EXPECT_THAT(addresses, HasSubstr("inet 198.51.100.2/24"));
    const auto v6 = addresses.find("inet6 2001:db8::2/64");
    ASSERT_NE(v6, std::string::npos) << addresses;
    EXPECT_THAT(addresses.substr(v6, addresses.find('\n', v6) - v6), Not(HasSubstr("tentative")));
    // No duplicate address detection: the IPv6 address can be bound, and reaches the peer, now.
    const bool reached = test::inNamespace(client_, [] {
        const int fd = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in6 local{}, peer{};
        local.sin6_family = peer.sin6_family = AF_INET6;
        ::inet_pton(AF_INET6, "2001:db8::2", &local.sin6_addr);
        ::inet_pton(AF_INET6, "2001:db8::1", &peer.sin6_addr);
        peer.sin6_port = htons(9);
        const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
                        ::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0;
        ::close(fd);
        return ok;
    }).get();
    EXPECT_TRUE(reached);

    // What the kernel refuses comes back with its errno and names the step.
    struct Refused {
        Error error;
        int code;
        const char* says;
    };
    const Refused refused[] = {
        {refusal(socket_->linkIndex("nosuch")), ENODEV, "cannot find the interface \"nosuch\": No such device"},
        {refusal(socket_->linkIndex("a-name-too-long-for-a-link")), EINVAL, "not an interface's name"},
        {refusal(socket_->addAddress(index_, net("198.51.100.2/24"))), EEXIST,
         "cannot add the address 198.51.100.2/24 to the interface"},
        {refusal(socket_->setMtu(index_, 10)), EINVAL, "cannot set the MTU of the interface"},
        {refusal(socket_->setLinkUp(1 << 30)), ENODEV, "cannot bring the interface 1073741824 up"},
        {refusal(socket_->linkStats(1 << 30)), ENODEV, "cannot read the counters of the interface"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.says);
        EXPECT_EQ(r.error.domain, kNetlinkErrorDomain);
        EXPECT_EQ(r.error.code, r.code);
        EXPECT_THAT(r.error.message, HasSubstr(r.says));
    }
    // The socket answers on after its refusals.
    EXPECT_EQ(socket_->linkIndex(kClientLink).value_or(0), index_);
}

TEST_F(NetlinkTest, ADeletedLinkIsGoneWithItsPeer) {
    ASSERT_TRUE(ipIn(client_, "link add nlx0 type veth peer name nlx1"));
    const auto index = socket_->linkIndex("nlx0");
    ASSERT_TRUE(index) << index.error().message;
    EXPECT_OK(socket_->deleteLink(*index));
    EXPECT_EQ(refusal(socket_->linkIndex("nlx0")).code, ENODEV);
    EXPECT_EQ(refusal(socket_->linkIndex("nlx1")).code, ENODEV);
    EXPECT_EQ(refusal(socket_->deleteLink(*index)).code, ENODEV);
    EXPECT_EQ(socket_->linkIndex(kClientLink).value_or(0), index_);
}

TEST_F(NetlinkTest, RoutesAreAddedReadBackAndDeletedLeavingTheTablesAsTheyWere) {
    configureClient();
    const auto before4 = routesOf(AF_INET), before6 = routesOf(AF_INET6);
    ASSERT_FALSE(before4.empty());
    ASSERT_FALSE(before6.empty());

    struct Case {
        Route route;
        const char* ipShows;   // the start of `ip route`'s line for it
    };
    const std::vector<Case> cases = {
        // Around the tunnel: the server by the gateway.
        {{net("192.0.2.1/32"), ip("198.51.100.1")}, "192.0.2.1 via 198.51.100.1 dev nl0 proto 77"},
        // Into the tunnel, by the interface alone: the halves of each family's space.
        {{net("0.0.0.0/1"), std::nullopt, index_}, "0.0.0.0/1 dev nl0 proto 77 scope link"},
        {{net("128.0.0.0/1"), std::nullopt, index_}, "128.0.0.0/1 dev nl0 proto 77 scope link"},
        {{net("::/1"), std::nullopt, index_}, "::/1 dev nl0 proto 77 metric 1024"},
        {{net("8000::/1"), std::nullopt, index_}, "8000::/1 dev nl0 proto 77 metric 1024"},
        // Gateway, interface and metric together; an IPv6 network by its gateway.
        {{net("203.0.113.0/24"), ip("198.51.100.1"), index_, RT_TABLE_MAIN, 50},
         "203.0.113.0/24 via 198.51.100.1 dev nl0 proto 77 metric 50"},
        {{net("2001:db8:1::/48"), ip("2001:db8::1")}, "2001:db8:1::/48 via 2001:db8::1 dev nl0 proto 77 metric 1024"},
        // A table of its own, past the 255 an rtmsg holds.
        {{net("203.0.113.0/25"), std::nullopt, index_, 1000}, "203.0.113.0/25 dev nl0 table 1000 proto 77 scope link"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(describe(c.route));
        EXPECT_OK(socket_->addRoute(c.route));
        EXPECT_EQ(refusal(socket_->addRoute(c.route)).code, EEXIST);
        const int family = c.route.destination.family();
        EXPECT_THAT(ipShows(client_, std::string(family == AF_INET6 ? "-6" : "-4") + " route show table all"),
                    HasSubstr(c.ipShows));
        // Read back as added, with the interface the kernel chose for a gateway; only the main table's.
        Route expected = c.route;
        expected.interfaceIndex = index_;
        if (family == AF_INET6 && !expected.metric) expected.metric = 1024;
        const auto now = routesOf(family);
        if (c.route.table == RT_TABLE_MAIN) EXPECT_THAT(now, testing::Contains(expected));
        else EXPECT_THAT(now, Not(testing::Contains(testing::Field(&Route::destination, c.route.destination))));
    }

    // A deletion matches the protocol too: the same route of another protocol is not there.
    Route otherProtocol = cases[1].route;
    otherProtocol.protocol = RTPROT_STATIC;
    const Error missing = refusal(socket_->deleteRoute(otherProtocol));
    EXPECT_EQ(missing.code, ESRCH);
    EXPECT_THAT(missing.message, HasSubstr("cannot delete the route 0.0.0.0/1 dev " + std::to_string(index_) +
                                           " table 254 proto 4: No such process"));

    for (const auto& c : cases) {
        SCOPED_TRACE(describe(c.route));
        EXPECT_OK(socket_->deleteRoute(c.route));
        EXPECT_EQ(refusal(socket_->deleteRoute(c.route)).code, ESRCH);
    }
    EXPECT_EQ(routesOf(AF_INET), before4);
    EXPECT_EQ(routesOf(AF_INET6), before6);
    EXPECT_THAT(ipShows(client_, "route show table all proto 77"), Not(HasSubstr("nl0")));
}

TEST_F(NetlinkTest, RouteToAnswersTheGatewayTheInterfaceAndTheSourceOfTheMoment) {
    configureClient();
    // Nothing reaches beyond the link yet.
    EXPECT_EQ(refusal(socket_->routeTo(ip("192.0.2.1"))).code, ENETUNREACH);
    EXPECT_EQ(refusal(socket_->routeTo(ip("2001:db8:ffff::1"))).code, ENETUNREACH);

    ASSERT_TRUE(ipIn(client_, "route add default via 198.51.100.1"));
    ASSERT_TRUE(ipIn(client_, "-6 route add default via 2001:db8::1"));
    const int loopback = linkIndexByIp(client_, "lo");
    struct Case {
        const char* to;
        std::optional<IpAddress> gateway;
        int interfaceIndex;
        const char* source;
    };
    const Case cases[] = {
        {"192.0.2.1", ip("198.51.100.1"), index_, "198.51.100.2"},
        {"198.51.100.1", std::nullopt, index_, "198.51.100.2"},
        {"2001:db8:ffff::1", ip("2001:db8::1"), index_, "2001:db8::2"},
        {"2001:db8::1", std::nullopt, index_, "2001:db8::2"},
        {"127.0.0.1", std::nullopt, loopback, "127.0.0.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        const auto found = socket_->routeTo(ip(c.to));
        ASSERT_TRUE(found) << found.error().message;
        EXPECT_EQ(found->gateway, c.gateway);
        EXPECT_EQ(found->interfaceIndex, c.interfaceIndex);
        EXPECT_EQ(found->source, ip(c.source));
    }
    // A route of the helper's own is what the next lookup answers.
    EXPECT_OK(socket_->addRoute({net("192.0.2.0/24"), ip("198.51.100.3")}));
    EXPECT_EQ(socket_->routeTo(ip("192.0.2.1")).value_or(RouteLookup{}).gateway, ip("198.51.100.3"));
}

TEST_F(NetlinkTest, FlushRemovesTheProvidersRoutesOfTheMainTableAndNothingElse) {
    configureClient();
    // Routes of others: the administrator's and the boot's by `ip`, another protocol's by the client.
    ASSERT_TRUE(ipIn(client_, "route add 203.0.113.0/25 via 198.51.100.1"));
    ASSERT_TRUE(ipIn(client_, "route add 203.0.113.128/25 dev nl0 proto static"));
    ASSERT_TRUE(ipIn(client_, "-6 route add 2001:db8:2::/48 via 2001:db8::1"));
    EXPECT_OK(socket_->addRoute({net("192.0.2.0/25"), std::nullopt, index_, RT_TABLE_MAIN, std::nullopt, RTPROT_STATIC}));
    const auto others4 = routesOf(AF_INET), others6 = routesOf(AF_INET6);

    // The provider's, as a helper that died would have left them; one in a table of its own stays.
    const Route ours[] = {
        {net("192.0.2.1/32"), ip("198.51.100.1")},
        {net("0.0.0.0/1"), std::nullopt, index_},
        {net("128.0.0.0/1"), std::nullopt, index_},
        {net("::/1"), std::nullopt, index_},
        {net("8000::/1"), std::nullopt, index_},
    };
    for (const auto& route : ours) EXPECT_OK(socket_->addRoute(route));
    const Route elsewhere{net("192.0.2.128/25"), std::nullopt, index_, 1000};
    EXPECT_OK(socket_->addRoute(elsewhere));

    const auto flushed = socket_->flushRoutes();
    ASSERT_TRUE(flushed) << flushed.error().message;
    EXPECT_EQ(*flushed, std::size(ours));
    EXPECT_EQ(routesOf(AF_INET), others4);
    EXPECT_EQ(routesOf(AF_INET6), others6);
    EXPECT_THAT(ipShows(client_, "route show table 1000"), HasSubstr("192.0.2.128/25 dev nl0 proto 77"));
    EXPECT_EQ(socket_->flushRoutes().value_or(99), 0u);

    // The kernel's own routes are never flushed.
    for (const std::uint8_t protocol : {RTPROT_UNSPEC, RTPROT_KERNEL, RTPROT_BOOT})
        EXPECT_EQ(refusal(socket_->flushRoutes(protocol)).code, EINVAL);
    EXPECT_EQ(routesOf(AF_INET), others4);
    EXPECT_EQ(routesOf(AF_INET6), others6);
}

TEST_F(NetlinkTest, LinkStatsCountTheTrafficSentOverTheVethPair) {
    configureClient();
    peerSocket_ = openSocket(peer_);
    ASSERT_TRUE(peerSocket_);
    const int peerIndex = linkIndexByIp(peer_, kPeerLink);
    constexpr int kDatagrams = 16;
    constexpr std::size_t kPayload = 1000;

    // The peer listens before anything is sent; its socket belongs to its namespace.
    const int receiver = test::inNamespace(peer_, [] {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const sockaddr_in at = peerPort();
        // A guard for a broken run only: every datagram normally arrives long before.
        const timeval guard{30, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
        return ::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0 ? fd : -1;
    }).get();
    ASSERT_GE(receiver, 0);

    const auto sentBefore = socket_->linkStats(index_);
    const auto receivedBefore = peerSocket_->linkStats(peerIndex);
    ASSERT_TRUE(sentBefore && receivedBefore);
    const int sent = test::inNamespace(client_, [] {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const sockaddr_in to = peerPort();
        const std::vector<char> payload(kPayload, 'x');
        int count = 0;
        for (int i = 0; i < kDatagrams; ++i)
            if (::sendto(fd, payload.data(), payload.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) ==
                static_cast<ssize_t>(kPayload))
                ++count;
        ::close(fd);
        return count;
    }).get();
    ASSERT_EQ(sent, kDatagrams);
    // Every datagram has crossed the pair once the peer has read it.
    std::vector<char> buffer(kPayload + 1);
    int received = 0;
    while (received < kDatagrams && ::recv(receiver, buffer.data(), buffer.size(), 0) == static_cast<ssize_t>(kPayload))
        ++received;
    ::close(receiver);
    ASSERT_EQ(received, kDatagrams);

    const auto sentAfter = socket_->linkStats(index_);
    const auto receivedAfter = peerSocket_->linkStats(peerIndex);
    ASSERT_TRUE(sentAfter && receivedAfter);
    // Each datagram is its payload, UDP's and IP's headers and an Ethernet header on the pair; the
    // neighbour discovery of a fresh link may add a few small frames.
    constexpr std::uint64_t kFrame = kPayload + 8 + 20 + 14;
    const auto expectAround = [&](std::uint64_t packets, std::uint64_t bytes, const char* what) {
        SCOPED_TRACE(what);
        EXPECT_GE(packets, std::uint64_t{kDatagrams});
        EXPECT_LE(packets, std::uint64_t{kDatagrams} + 16);
        EXPECT_GE(bytes, kDatagrams * kFrame);
        EXPECT_LE(bytes, kDatagrams * kFrame + 2048);
    };
    expectAround(sentAfter->txPackets - sentBefore->txPackets, sentAfter->txBytes - sentBefore->txBytes, "sent");
    expectAround(receivedAfter->rxPackets - receivedBefore->rxPackets, receivedAfter->rxBytes - receivedBefore->rxBytes,
                 "received");
}
