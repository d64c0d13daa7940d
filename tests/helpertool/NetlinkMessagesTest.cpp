// The rtnetlink codec on its own: addresses and prefixes as text, route requests read back, and the
// kernel's replies as bytes, well formed and not (a length past the end never gets read).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include <linux/netlink.h>

#include "helpertool/NetlinkMessages.h"

using namespace morvex::helper::netlink;
using testing::ElementsAre;

namespace {

IpAddress addressOf(const char* text) {
    const auto a = IpAddress::parse(text);
    EXPECT_TRUE(a) << text;
    return a.value_or(IpAddress{});
}

IpPrefix prefixOf(const char* text) {
    const auto p = IpPrefix::parse(text);
    EXPECT_TRUE(p) << text;
    return p.value_or(IpPrefix{});
}

// Bytes the way the kernel lays them out: messages with a fixed header and attributes, each
// padded to four bytes, their lengths filled in when they end (or set by hand to lie).
class KernelBytes {
public:
    KernelBytes& message(std::uint16_t type, std::uint32_t seq, std::uint16_t flags = 0) {
        start_ = bytes_.size();
        nlmsghdr h{};
        h.nlmsg_type = type;
        h.nlmsg_flags = flags;
        h.nlmsg_seq = seq;
        return raw(&h, sizeof h);
    }
    template <class T>
    KernelBytes& fixed(const T& header) { return raw(&header, sizeof header); }
    KernelBytes& attribute(std::uint16_t type, const void* data, std::size_t size, std::size_t claimed = 0) {
        const rtattr a{static_cast<unsigned short>(claimed ? claimed : sizeof(rtattr) + size), type};
        raw(&a, sizeof a);
        return raw(data, size);
    }
    KernelBytes& u32(std::uint16_t type, std::uint32_t value) { return attribute(type, &value, sizeof value); }
    KernelBytes& text(std::uint16_t type, const char* s) { return attribute(type, s, std::strlen(s) + 1); }
    // Closes the current message, its length as written or as `claimed`.
    KernelBytes& end(std::uint32_t claimed = 0) {
        const auto length = static_cast<std::uint32_t>(claimed ? claimed : bytes_.size() - start_);
        std::memcpy(bytes_.data() + start_, &length, sizeof length);
        return *this;
    }
    KernelBytes& raw(const void* data, std::size_t size) {
        const auto* p = static_cast<const std::uint8_t*>(data);
        bytes_.insert(bytes_.end(), p, p + size);
        bytes_.resize((bytes_.size() + 3) & ~std::size_t{3}, 0);
        return *this;
    }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    // The first message alone, as the datagram parser hands it on.
    Message first() const {
        const Reply reply = parseDatagram(bytes_, seqOfFirst());
        EXPECT_EQ(reply.messages.size(), 1u);
        return reply.messages.empty() ? Message{} : reply.messages.front();
    }

private:
    std::uint32_t seqOfFirst() const {
        nlmsghdr h{};
        std::memcpy(&h, bytes_.data(), sizeof h);
        return h.nlmsg_seq;
    }
    std::vector<std::uint8_t> bytes_;
    std::size_t start_ = 0;
};

// An acknowledgement (error 0) or refusal (a negative errno) of request `seq`, capped, with the
// kernel's text when given.
KernelBytes& acknowledgement(KernelBytes& k, std::uint32_t seq, int error, const char* text = nullptr) {
    k.message(NLMSG_ERROR, seq, NLM_F_CAPPED | (text ? NLM_F_ACK_TLVS : 0));
    nlmsgerr e{};
    e.error = error;
    e.msg.nlmsg_seq = seq;
    k.fixed(e);
    if (text) k.text(NLMSGERR_ATTR_MSG, text);
    return k.end();
}

rtmsg routeHeader(int family, std::uint8_t length) {
    rtmsg rt{};
    rt.rtm_family = static_cast<unsigned char>(family);
    rt.rtm_dst_len = length;
    rt.rtm_table = RT_TABLE_MAIN;
    rt.rtm_protocol = kRouteProtocol;
    rt.rtm_type = RTN_UNICAST;
    return rt;
}

}  // namespace

TEST(NetlinkMessagesTest, AddressesAndPrefixesReadOnlyTheirOwnFormsAndPrintCanonically) {
    struct Case {
        const char* text;
        const char* printed;   // nullptr: refused
    };
    const Case cases[] = {
        {"198.51.100.2", "198.51.100.2/32"},
        {"198.51.100.2/24", "198.51.100.2/24"},
        {"0.0.0.0/1", "0.0.0.0/1"},
        {"128.0.0.0/1", "128.0.0.0/1"},
        {"0.0.0.0/0", "0.0.0.0/0"},
        {"2001:DB8:0:0::1/64", "2001:db8::1/64"},
        {"::/1", "::/1"},
        {"8000::/1", "8000::/1"},
        {"::ffff:192.0.2.1", "::ffff:192.0.2.1/128"},
        {"", nullptr},
        {"198.51.100", nullptr},
        {"198.51.100.256", nullptr},
        {"198.51.100.2/33", nullptr},
        {"::/129", nullptr},
        {"198.51.100.2/", nullptr},
        {"/8", nullptr},
        {"198.51.100.2/+8", nullptr},
        {"198.51.100.2/ 8", nullptr},
        {"198.51.100.2/8/8", nullptr},
        {"198.51.100.2/0008", nullptr},
        {"198.51.100.2/4294967304", nullptr},   // 2^32 + 8
        {"fe80::1%nl0", nullptr},
        {" 198.51.100.2", nullptr},
        {"1234:5678:9abc:def0:1234:5678:9abc:def0:1", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto prefix = IpPrefix::parse(c.text);
        ASSERT_EQ(prefix.has_value(), c.printed != nullptr);
        if (!prefix) continue;
        EXPECT_EQ(prefix->toString(), c.printed);
        EXPECT_EQ(IpPrefix::parse(prefix->toString()), prefix);
    }
    EXPECT_EQ(addressOf("2001:db8::1").family, AF_INET6);
    EXPECT_EQ(addressOf("2001:db8::1").toString(), "2001:db8::1");
    EXPECT_FALSE(IpAddress::parse("198.51.100.2/32"));
    EXPECT_FALSE(IpAddress::parse(std::string_view("198.51.100.2\0/1", 15)));  // inet_pton would stop at the NUL
    EXPECT_FALSE(IpAddress::fromBytes(AF_INET6, addressOf("198.51.100.2").data()));
}

TEST(NetlinkMessagesTest, ARouteRequestReadsBackAsTheSameRoute) {
    const Route routes[] = {
        {prefixOf("192.0.2.1/32"), addressOf("198.51.100.1"), std::nullopt},
        {prefixOf("0.0.0.0/1"), std::nullopt, 3},
        {prefixOf("0.0.0.0/0"), addressOf("198.51.100.1"), 3, RT_TABLE_MAIN, 50},
        {prefixOf("203.0.113.0/24"), std::nullopt, 3, 1000, std::nullopt, RTPROT_STATIC},
        {prefixOf("::/1"), std::nullopt, 7},
        {prefixOf("2001:db8:1::/48"), addressOf("2001:db8::1"), std::nullopt, RT_TABLE_MAIN, 1024},
    };
    for (const auto& route : routes) {
        SCOPED_TRACE(describe(route));
        ASSERT_EQ(routeProblem(route), "");
        for (const std::uint16_t type : {RTM_NEWROUTE, RTM_DELROUTE}) {
            Request request = routeRequest(type, NLM_F_ACK, route);
            // The kernel's report of a route has the shape of the request that adds it.
            const auto finished = request.finish(9);
            std::vector<std::uint8_t> bytes(finished.begin(), finished.end());
            nlmsghdr h{};
            std::memcpy(&h, bytes.data(), sizeof h);
            EXPECT_EQ(h.nlmsg_len, bytes.size());
            EXPECT_EQ(h.nlmsg_flags, NLM_F_REQUEST | NLM_F_ACK);
            h.nlmsg_type = RTM_NEWROUTE;
            std::memcpy(bytes.data(), &h, sizeof h);
            const Reply reply = parseDatagram(bytes, 9);
            ASSERT_EQ(reply.messages.size(), 1u);
            const auto entry = parseRoute(reply.messages.front());
            ASSERT_TRUE(entry);
            EXPECT_EQ(entry->route, route);
        }
    }
    // Requests the kernel would only refuse, or take as something else, are never built.
    const std::pair<Route, const char*> refused[] = {
        {{prefixOf("192.0.2.1/24")}, "has bits set past its prefix length"},
        {{prefixOf("2001:db8::1/32")}, "has bits set past its prefix length"},
        {{prefixOf("0.0.0.0/1"), addressOf("2001:db8::1")}, "is of another family"},
        {{prefixOf("0.0.0.0/1"), std::nullopt, 0}, "no interface has the index 0"},
    };
    for (const auto& [route, problem] : refused) EXPECT_THAT(routeProblem(route), testing::HasSubstr(problem));
}

TEST(NetlinkMessagesTest, RepliesAreReadForTheirOwnRequestToTheirEnd) {
    std::uint8_t someRoute[sizeof(rtmsg)] = {};
    // An acknowledgement ends the answer.
    KernelBytes ack;
    Reply r = parseDatagram(acknowledgement(ack, 7, 0).bytes(), 7);
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.problem, "");

    // A refusal gives its errno and the kernel's text.
    KernelBytes refusal;
    r = parseDatagram(acknowledgement(refusal, 7, -EEXIST, "Route exists").bytes(), 7);
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(r.error, EEXIST);
    EXPECT_EQ(r.kernelMessage, "Route exists");

    // An uncapped refusal carries the request before the text.
    KernelBytes uncapped;
    uncapped.message(NLMSG_ERROR, 7, NLM_F_ACK_TLVS);
    nlmsgerr e{};
    e.error = -ENODEV;
    e.msg.nlmsg_len = static_cast<std::uint32_t>(sizeof(nlmsghdr) + sizeof someRoute);
    e.msg.nlmsg_seq = 7;
    uncapped.fixed(e).raw(someRoute, sizeof someRoute).text(NLMSGERR_ATTR_MSG, "Device not found").end();
    r = parseDatagram(uncapped.bytes(), 7);
    EXPECT_EQ(r.error, ENODEV);
    EXPECT_EQ(r.kernelMessage, "Device not found");

    // A dump: the answer to an earlier request (6) and a no-op are passed over, the data kept in
    // order, and the end says it is complete.
    KernelBytes dump;
    dump.message(RTM_NEWROUTE, 6).fixed(routeHeader(AF_INET, 0)).end();
    dump.message(NLMSG_NOOP, 7).end();
    dump.message(RTM_NEWROUTE, 7).fixed(routeHeader(AF_INET, 1)).end();
    dump.message(RTM_NEWROUTE, 7, NLM_F_MULTI | NLM_F_DUMP_INTR).fixed(routeHeader(AF_INET, 2)).end();
    const int zero = 0;
    dump.message(NLMSG_DONE, 7, NLM_F_MULTI).fixed(zero).end();
    r = parseDatagram(dump.bytes(), 7);
    ASSERT_EQ(r.messages.size(), 2u);
    EXPECT_EQ(parseRoute(r.messages[0])->route.destination.length, 1);
    EXPECT_EQ(parseRoute(r.messages[1])->route.destination.length, 2);
    EXPECT_TRUE(r.complete);
    EXPECT_TRUE(r.interrupted);
    EXPECT_EQ(r.error, 0);

    // Part of a dump (no end yet), and a dump that failed at its end.
    KernelBytes part;
    part.message(RTM_NEWROUTE, 7, NLM_F_MULTI).fixed(routeHeader(AF_INET, 3)).end();
    r = parseDatagram(part.bytes(), 7);
    EXPECT_EQ(r.messages.size(), 1u);
    EXPECT_FALSE(r.complete);
    KernelBytes failed;
    const int busy = -EBUSY;
    failed.message(NLMSG_DONE, 7, NLM_F_MULTI).fixed(busy).end();
    r = parseDatagram(failed.bytes(), 7);
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(r.error, EBUSY);

    // An answer only to another request leaves this one open.
    KernelBytes other;
    r = parseDatagram(acknowledgement(other, 8, -EEXIST).bytes(), 7);
    EXPECT_FALSE(r.complete);
    EXPECT_EQ(r.error, 0);

    // The lowest int has no positive counterpart.
    KernelBytes lowest;
    r = parseDatagram(acknowledgement(lowest, 7, INT_MIN).bytes(), 7);
    EXPECT_EQ(r.error, EPROTO);
}

TEST(NetlinkMessagesTest, LengthsThatDoNotFitAreNeverRead) {
    // Datagrams whose message lengths lie.
    KernelBytes pastTheEnd, shorterThanItsHeader;
    pastTheEnd.message(RTM_NEWROUTE, 7).fixed(routeHeader(AF_INET, 1)).end(4096);
    shorterThanItsHeader.message(RTM_NEWROUTE, 7).fixed(routeHeader(AF_INET, 1)).end(8);
    const std::vector<std::uint8_t> cut(8, 0);   // half a header
    for (const auto& bytes : {pastTheEnd.bytes(), shorterThanItsHeader.bytes(), cut}) {
        const Reply r = parseDatagram(bytes, 7);
        EXPECT_NE(r.problem, "");
        EXPECT_FALSE(r.complete);
    }
    // An acknowledgement too short for its error number; the kernel's text running past the end
    // is left out, the refusal itself kept.
    KernelBytes shortAck;
    const std::uint16_t half = 0;
    shortAck.message(NLMSG_ERROR, 7).raw(&half, sizeof half);
    std::vector<std::uint8_t> shortBytes = shortAck.end(sizeof(nlmsghdr) + sizeof half).bytes();
    EXPECT_NE(parseDatagram(shortBytes, 7).problem, "");
    KernelBytes longText;
    longText.message(NLMSG_ERROR, 7, NLM_F_CAPPED | NLM_F_ACK_TLVS);
    nlmsgerr invalid{};
    invalid.error = -EINVAL;
    longText.fixed(invalid).attribute(NLMSGERR_ATTR_MSG, "Invalid", 8, 200).end();
    const Reply r = parseDatagram(longText.bytes(), 7);
    EXPECT_EQ(r.error, EINVAL);
    EXPECT_EQ(r.kernelMessage, "");

    // Route and link messages with an attribute of the wrong size, or one whose length runs past
    // the message or is shorter than its own header, are not read at all.
    const std::uint8_t threeBytes[3] = {198, 51, 100};
    const std::uint16_t twoBytes = 3;
    const std::uint8_t gateway[4] = {198, 51, 100, 1};
    const std::uint64_t halfTheCounters[2] = {1, 2};
    std::vector<KernelBytes> unreadable(7);
    unreadable[0].message(RTM_NEWROUTE, 7).fixed(routeHeader(AF_INET, 1)).attribute(RTA_GATEWAY, threeBytes, 3).end();
    unreadable[1].message(RTM_NEWROUTE, 7).fixed(routeHeader(AF_INET, 1)).attribute(RTA_OIF, &twoBytes, 2).end();
    unreadable[2].message(RTM_NEWROUTE, 7).fixed(routeHeader(AF_INET, 1)).attribute(RTA_GATEWAY, gateway, 4, 64).end();
    unreadable[3].message(RTM_NEWROUTE, 7).fixed(routeHeader(AF_INET, 1)).attribute(RTA_GATEWAY, gateway, 4, 2).end();
    unreadable[4].message(RTM_NEWROUTE, 7).fixed(routeHeader(AF_INET, 33)).end();
    unreadable[5].message(RTM_NEWROUTE, 7).fixed(routeHeader(AF_INET6, 1)).attribute(RTA_GATEWAY, gateway, 4).end();
    unreadable[6].message(RTM_NEWLINK, 7).fixed(ifinfomsg{}).attribute(IFLA_STATS64, halfTheCounters, 16).end();
    for (std::size_t i = 0; i < unreadable.size(); ++i) {
        SCOPED_TRACE(i);
        const Message m = unreadable[i].first();
        EXPECT_FALSE(parseRoute(m));
        EXPECT_FALSE(parseLink(m));
    }
    // The same with sizes that fit, for contrast.
    KernelBytes route;
    route.message(RTM_NEWROUTE, 7).fixed(routeHeader(AF_INET, 1)).attribute(RTA_GATEWAY, gateway, 4).u32(RTA_OIF, 3).end();
    const auto entry = parseRoute(route.first());
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->route.gateway, addressOf("198.51.100.1"));
    EXPECT_EQ(entry->route.interfaceIndex, 3);
    KernelBytes link;
    ifinfomsg info{};
    info.ifi_index = 4;
    const std::uint64_t counters[5] = {10, 20, 1000, 2000, 99};
    const char unterminated[4] = {'n', 'l', '0', 'x'};
    link.message(RTM_NEWLINK, 7).fixed(info).attribute(IFLA_IFNAME, unterminated, 3).attribute(IFLA_STATS64, counters, 40).end();
    const auto l = parseLink(link.first());
    ASSERT_TRUE(l);
    EXPECT_EQ(l->index, 4);
    EXPECT_EQ(l->name, "nl0");
    ASSERT_TRUE(l->stats);
    EXPECT_THAT((std::vector<std::uint64_t>{l->stats->rxPackets, l->stats->txPackets, l->stats->rxBytes,
                                           l->stats->txBytes}),
                ElementsAre(10, 20, 1000, 2000));
}
