// The send watch on a real tun interface in a network namespace of the test's own, whose other end
// (the descriptor) the test holds as an engine does: a packet the namespace sends into the tunnel
// wakes the watch, and what the helper gets of it is a few bytes; packets that come in from the
// far end (the server talking) never make it readable.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "HelperTestSupport.h"
#include "helpertool/TunnelSendWatch.h"

namespace morvex::helper {
namespace {

constexpr const char* kOwnAddress = "198.51.100.1";     // the tunnel's address
constexpr const char* kServerAddress = "198.51.100.2";  // beyond the tunnel
constexpr std::uint16_t kPort = 7650;

bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
}

// Waits, without end, for `fd` to become readable: the test's run time bounds it.
bool becomesReadable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 30'000) == 1;
}

std::uint16_t ipChecksum(const unsigned char* data, std::size_t size) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < size; i += 2) sum += static_cast<std::uint32_t>(data[i] << 8 | data[i + 1]);
    while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

class TunnelSendWatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root";
        if (!test::runQuietly("command -v ip")) GTEST_SKIP() << "needs iproute2";
        space_ = std::make_unique<test::NetworkNamespace>("mvsw");
        ASSERT_TRUE(space_->made());
        // Nothing but what the test sends goes out: no IPv6 housekeeping of a new link.
        ASSERT_TRUE(test::runQuietly("ip netns exec " + space_->name() +
                                     " sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1"));
        name_ = "mvsw" + std::to_string(::getpid() % 100000);
        tun_ = test::inNamespace(space_->name(), [this] {
                   const int fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC | O_NONBLOCK);
                   if (fd < 0) return -1;
                   ifreq ifr{};
                   ifr.ifr_flags = IFF_TUN | IFF_NO_PI;
                   std::strncpy(ifr.ifr_name, name_.c_str(), IFNAMSIZ - 1);
                   if (::ioctl(fd, TUNSETIFF, &ifr) != 0) {
                       ::close(fd);
                       return -1;
                   }
                   return fd;
               }).get();
        ASSERT_GE(tun_, 0) << "no tun device";
        ASSERT_TRUE(test::runQuietly("ip -n " + space_->name() + " addr add " + kOwnAddress + "/24 dev " + name_));
        ASSERT_TRUE(test::runQuietly("ip -n " + space_->name() + " link set " + name_ + " up"));
        // The tunnel's user: a UDP socket in the namespace, which sends into the tunnel and
        // receives what comes out of it.
        user_ = test::inNamespace(space_->name(), [] {
                    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
                    sockaddr_in sa{};
                    sa.sin_family = AF_INET;
                    sa.sin_port = htons(kPort);
                    ::inet_pton(AF_INET, kOwnAddress, &sa.sin_addr);
                    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
                        ::close(fd);
                        return -1;
                    }
                    return fd;
                }).get();
        ASSERT_GE(user_, 0);
        // The watch is opened where the helper runs: in the tunnel's namespace.
        watch_ = test::inNamespace(space_->name(), [this] { return TunnelSendWatch::open(name_, &why_); }).get();
        ASSERT_TRUE(watch_) << why_;
    }
    void TearDown() override {
        watch_.reset();
        if (user_ >= 0) ::close(user_);
        if (tun_ >= 0) ::close(tun_);
        space_.reset();
    }

    // The user sends a datagram through the tunnel; the engine's end reads it off the device.
    void userSends(const std::string& payload) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(kPort);
        ::inet_pton(AF_INET, kServerAddress, &to.sin_addr);
        ASSERT_EQ(::sendto(user_, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
                  static_cast<ssize_t>(payload.size()));
    }
    // A datagram from the server comes out of the tunnel (the engine writes it into the device),
    // and has reached the user once this returns.
    void serverSends(std::size_t size) {
        unsigned char packet[1500] = {};
        const std::size_t total = 28 + size;
        packet[0] = 0x45;
        packet[2] = static_cast<unsigned char>(total >> 8);
        packet[3] = static_cast<unsigned char>(total);
        packet[8] = 64;
        packet[9] = IPPROTO_UDP;
        ::inet_pton(AF_INET, kServerAddress, packet + 12);
        ::inet_pton(AF_INET, kOwnAddress, packet + 16);
        const std::uint16_t sum = ipChecksum(packet, 20);
        packet[10] = static_cast<unsigned char>(sum >> 8);
        packet[11] = static_cast<unsigned char>(sum);
        packet[20] = kPort >> 8;
        packet[21] = kPort & 0xff;
        packet[22] = kPort >> 8;
        packet[23] = kPort & 0xff;
        packet[24] = static_cast<unsigned char>((8 + size) >> 8);
        packet[25] = static_cast<unsigned char>(8 + size);
        std::memset(packet + 28, 'x', size);
        ASSERT_EQ(::write(tun_, packet, total), static_cast<ssize_t>(total));
        ASSERT_TRUE(becomesReadable(user_)) << "the server's datagram never reached the user";
        char drop[1500];
        ASSERT_EQ(::recv(user_, drop, sizeof drop, 0), static_cast<ssize_t>(size));
    }

    std::unique_ptr<test::NetworkNamespace> space_;
    std::string name_, why_;
    int tun_ = -1;
    int user_ = -1;
    std::unique_ptr<TunnelSendWatch> watch_;
};

TEST_F(TunnelSendWatchTest, WhatTheServerSendsNeverWakesItAndTheUsersFirstSendDoes) {
    // The server talks for a while, the user sends nothing: the watch stays asleep throughout.
    for (int i = 0; i < 50; ++i) {
        serverSends(1200);
        ASSERT_FALSE(readable(watch_->fd())) << "woken by the server's datagram " << i;
    }
    EXPECT_FALSE(watch_->sent());

    // The user sends: the watch wakes, and the packet has gone out on the device as it would to
    // the engine.
    const std::string request(1000, 'r');
    userSends(request);
    ASSERT_TRUE(becomesReadable(watch_->fd()));
    ASSERT_TRUE(becomesReadable(tun_));
    char packet[2048];
    EXPECT_EQ(::read(tun_, packet, sizeof packet), static_cast<ssize_t>(28 + request.size()));
    // Of the packet the helper is given a few bytes only, never the user's payload.
    char seen[2048];
    const ssize_t got = ::recv(watch_->fd(), seen, sizeof seen, MSG_DONTWAIT);
    EXPECT_GT(got, 0);
    EXPECT_LE(got, 4);
    // Read, it is asleep again until the next send.
    EXPECT_FALSE(watch_->sent());
    EXPECT_FALSE(readable(watch_->fd()));
    userSends("again");
    ASSERT_TRUE(becomesReadable(watch_->fd()));
    EXPECT_TRUE(watch_->sent());
    EXPECT_FALSE(readable(watch_->fd()));
}

TEST_F(TunnelSendWatchTest, AnInterfaceThatIsNotThereGivesNoWatchAndSaysWhy) {
    std::string why;
    EXPECT_FALSE(test::inNamespace(space_->name(), [&why] { return TunnelSendWatch::open("mvswgone0", &why); }).get());
    EXPECT_FALSE(why.empty());
}

}  // namespace
}  // namespace morvex::helper
