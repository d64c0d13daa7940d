/*
 * Builds rtnetlink request bytes and decodes the kernel's reply datagrams into acknowledgements,
 * routes and links. A Request holds the netlink header, a fixed header and 4-aligned attributes in
 * one buffer, and `finish` stamps the length and sequence number, so it comes after the last
 * `add`. `parseDatagram` walks the messages of one datagram and keeps those numbered with the
 * awaited sequence. The data messages it returns are views into the datagram, which `parseRoute`
 * and `parseLink` decode through `attributesOf`, so they are valid only while the datagram's
 * buffer lives. Each length is checked against the bytes left before anything it covers is read.
 */
#include "NetlinkMessages.h"

#include <arpa/inet.h>
#include <linux/netlink.h>

#include <charconv>
#include <cerrno>
#include <climits>
#include <cstring>

namespace morvex::helper::netlink {

namespace {

// Netlink aligns messages and attributes to four bytes; computed in size_t, so that a length the
// kernel (or a fuzzer) wrote near 2^32 cannot wrap.
constexpr std::size_t align4(std::size_t n) { return (n + 3) & ~std::size_t{3}; }
// 16 bytes for nlmsghdr, so a message's payload starts at offset 16; attributes have a 4-byte
// header (rtattr).
constexpr std::size_t kMessageHeader = align4(sizeof(nlmsghdr));
constexpr std::size_t kAttributeHeader = align4(sizeof(rtattr));

template <class T>
T readAt(std::span<const std::uint8_t> data, std::size_t at = 0) {
    T value;
    // memcpy rather than a cast, because offsets inside a datagram need not suit the type's
    // alignment.
    std::memcpy(&value, data.data() + at, sizeof value);   // callers have checked the size
    return value;
}

struct Attribute {
    std::uint16_t type = 0;
    std::span<const std::uint8_t> data;
};

// The attributes after a fixed header of `header` bytes; nothing when the payload is shorter than
// the header or an attribute's length is shorter than its own header or runs past the payload.
std::optional<std::vector<Attribute>> attributesOf(std::span<const std::uint8_t> payload, std::size_t header) {
    if (payload.size() < header) return std::nullopt;
    std::vector<Attribute> attributes;
    // The first attribute starts after the fixed header rounded up to four bytes: an ifinfomsg of
    // 16 bytes starts them at 16, a 12-byte rtmsg at 12.
    std::size_t at = align4(header);
    while (at < payload.size() && payload.size() - at >= sizeof(rtattr)) {
        const auto a = readAt<rtattr>(payload, at);
        // Example: with 12 bytes left, an rta_len of 16 refuses the whole list; an rta_len below 4
        // would never advance `at` and is refused too.
        if (a.rta_len < sizeof(rtattr) || a.rta_len > payload.size() - at) return std::nullopt;
        // NLA_TYPE_MASK drops the nested and byte-order flag bits from the type. The data span
        // excludes both the attribute's header and its padding.
        attributes.push_back({static_cast<std::uint16_t>(a.rta_type & NLA_TYPE_MASK),
                              payload.subspan(at + kAttributeHeader, a.rta_len - kAttributeHeader)});
        // An rta_len of 5 advances by 8; the last attribute's padding may run past the payload,
        // which ends the loop through `at < payload.size()`.
        at += align4(a.rta_len);
    }
    return attributes;   // what is left is shorter than an attribute's header: padding
}

std::optional<std::uint32_t> u32Of(const Attribute& a) {
    // Exactly four bytes: a 2- or 8-byte attribute is refused rather than read short or in part.
    if (a.data.size() != sizeof(std::uint32_t)) return std::nullopt;
    return readAt<std::uint32_t>(a.data);
}

// Text up to its terminating zero, or to the attribute's end without one.
std::string stringOf(const Attribute& a) {
    const auto* begin = reinterpret_cast<const char*>(a.data.data());
    // strnlen keeps the scan inside the attribute when the kernel sent no terminating zero.
    return std::string(begin, ::strnlen(begin, a.data.size()));
}

// The kernel's text in the attributes of an acknowledgement or a dump's end (NLM_F_ACK_TLVS),
// starting at `offset` of the payload; empty when there is none or it does not fit.
std::string kernelText(std::span<const std::uint8_t> payload, std::size_t offset) {
    // An offset past the payload yields empty; one equal to its size gives an empty span and so no
    // attributes.
    if (offset > payload.size()) return {};
    // Header size 0: the attributes begin right at `offset`.
    const auto attributes = attributesOf(payload.subspan(offset), 0);
    if (!attributes) return {};
    for (const auto& a : *attributes)
        if (a.type == NLMSGERR_ATTR_MSG) return stringOf(a);
    return {};
}

// Negating INT_MIN would overflow, so that value maps to EPROTO; otherwise -2 becomes 2.
int errnoOf(int negative) { return negative == INT_MIN ? EPROTO : -negative; }

}  // namespace

std::optional<IpAddress> IpAddress::parse(std::string_view text) {
    // inet_pton reads a C string: a NUL would end the address early and hide what follows it.
    if (text.empty() || text.size() >= INET6_ADDRSTRLEN || text.find('\0') != std::string_view::npos) return std::nullopt;
    // A copy gives inet_pton the terminating zero a string_view lacks.
    const std::string s(text);
    IpAddress a;
    // The default family is AF_INET, so IPv4 text is tried first.
    if (::inet_pton(AF_INET, s.c_str(), a.bytes.data()) == 1) return a;
    a.family = AF_INET6;
    if (::inet_pton(AF_INET6, s.c_str(), a.bytes.data()) == 1) return a;
    return std::nullopt;
}

std::optional<IpAddress> IpAddress::fromBytes(int family, std::span<const std::uint8_t> data) {
    if (family != AF_INET && family != AF_INET6) return std::nullopt;
    IpAddress a;
    // The family is set before the size check, since `size()` depends on it (4 or 16).
    a.family = family;
    if (data.size() != a.size()) return std::nullopt;
    std::memcpy(a.bytes.data(), data.data(), data.size());
    return a;
}

std::string IpAddress::toString() const {
    char text[INET6_ADDRSTRLEN] = {};
    // "?" when inet_ntop refuses, such as for a family neither AF_INET nor AF_INET6.
    if (!::inet_ntop(family, bytes.data(), text, sizeof text)) return "?";
    return text;
}

std::optional<IpPrefix> IpPrefix::parse(std::string_view text) {
    const auto slash = text.find('/');
    // Without a slash, substr(0, npos) is the whole text.
    const auto address = IpAddress::parse(text.substr(0, slash));
    if (!address) return std::nullopt;
    // An address alone covers all of it: /32 or /128.
    IpPrefix p{*address, static_cast<std::uint8_t>(address->bits())};
    if (slash == std::string_view::npos) return p;
    const std::string_view digits = text.substr(slash + 1);
    unsigned length = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), length);
    // Digits only (from_chars takes no sign or space, but takes "0032": at most three digits).
    if (digits.empty() || digits.size() > 3 || ec != std::errc{} || end != digits.data() + digits.size() ||
        length > address->bits())
        return std::nullopt;
    p.length = static_cast<std::uint8_t>(length);
    return p;
}

std::string IpPrefix::toString() const { return address.toString() + "/" + std::to_string(length); }

std::string describe(const Route& route) {
    std::string text = route.destination.toString();
    if (route.gateway) text += " via " + route.gateway->toString();
    if (route.interfaceIndex) text += " dev " + std::to_string(*route.interfaceIndex);
    // The table is always printed; gateway, interface and metric only when set.
    text += " table " + std::to_string(route.table);
    if (route.metric) text += " metric " + std::to_string(*route.metric);
    return text + " proto " + std::to_string(route.protocol);
}

Request::Request(std::uint16_t type, std::uint16_t flags, const void* header, std::size_t size)
    : bytes_(kMessageHeader + align4(size), 0) {
    nlmsghdr h{};
    h.nlmsg_type = type;
    h.nlmsg_flags = static_cast<std::uint16_t>(flags | NLM_F_REQUEST);
    std::memcpy(bytes_.data(), &h, sizeof h);
    std::memcpy(bytes_.data() + kMessageHeader, header, size);
}

void Request::add(std::uint16_t attribute, std::span<const std::uint8_t> data) {
    // rta_len counts header and data but not padding: 6 data bytes give rta_len 10 and 12 bytes of
    // buffer.
    const rtattr a{static_cast<unsigned short>(kAttributeHeader + data.size()), attribute};
    const std::size_t at = bytes_.size();
    bytes_.resize(at + align4(a.rta_len), 0);
    std::memcpy(bytes_.data() + at, &a, sizeof a);
    // Empty data gives an attribute of its header alone.
    if (!data.empty()) std::memcpy(bytes_.data() + at + kAttributeHeader, data.data(), data.size());
}

void Request::addU32(std::uint16_t attribute, std::uint32_t value) {
    // The value's bytes go in host byte order.
    add(attribute, {reinterpret_cast<const std::uint8_t*>(&value), sizeof value});
}

void Request::addString(std::uint16_t attribute, std::string_view text) {
    std::vector<std::uint8_t> data(text.begin(), text.end());
    // The zero is counted in rta_len.
    data.push_back(0);
    add(attribute, data);
}

std::uint16_t Request::type() const { return readAt<nlmsghdr>(bytes_).nlmsg_type; }

std::span<const std::uint8_t> Request::finish(std::uint32_t seq) {
    auto h = readAt<nlmsghdr>(bytes_);
    // The length is stamped here, so an attribute added after `finish` is counted only by another
    // `finish`.
    h.nlmsg_len = static_cast<std::uint32_t>(bytes_.size());
    h.nlmsg_seq = seq;
    std::memcpy(bytes_.data(), &h, sizeof h);
    // A view of `bytes_`; a later `add` may reallocate it.
    return bytes_;
}

std::string routeProblem(const Route& route) {
    const IpPrefix& d = route.destination;
    if (d.family() != AF_INET && d.family() != AF_INET6) return "the destination is of no address family";
    if (d.length > d.address.bits()) return "the prefix length " + std::to_string(d.length) + " is too long";
    for (unsigned bit = d.length; bit < d.address.bits(); ++bit)
        if (d.address.bytes[bit / 8] & (0x80 >> (bit % 8)))
            return "the destination " + d.toString() + " has bits set past its prefix length";
    if (route.gateway && route.gateway->family != d.family())
        return "the gateway " + route.gateway->toString() + " is of another family than " + d.toString();
    // Only a positive index names an interface.
    if (route.interfaceIndex && *route.interfaceIndex <= 0) return "no interface has the index " +
                                                                  std::to_string(*route.interfaceIndex);
    return {};
}

Request routeRequest(std::uint16_t type, std::uint16_t flags, const Route& route) {
    rtmsg rt{};
    rt.rtm_family = static_cast<unsigned char>(route.destination.family());
    rt.rtm_dst_len = route.destination.length;
    // rtm_table is one byte: table 1000 sends RT_TABLE_UNSPEC here and 1000 in RTA_TABLE below.
    rt.rtm_table = static_cast<unsigned char>(route.table < 256 ? route.table : RT_TABLE_UNSPEC);
    rt.rtm_protocol = route.protocol;
    if (type == RTM_NEWROUTE) {
        const bool special = route.unreachable || route.thrown;
        // Scope link only for an IPv4 route without gateway that is neither unreachable nor throw;
        // otherwise universe.
        rt.rtm_scope = !route.gateway && !special && route.destination.family() == AF_INET ? RT_SCOPE_LINK : RT_SCOPE_UNIVERSE;
        rt.rtm_type = route.unreachable ? RTN_UNREACHABLE : route.thrown ? RTN_THROW : RTN_UNICAST;
    } else {
        rt.rtm_scope = RT_SCOPE_NOWHERE;   // any scope, any type
        rt.rtm_type = RTN_UNSPEC;
    }
    Request request(type, flags, rt);
    // A /0 route carries no RTA_DST.
    if (route.destination.length > 0) request.addAddress(RTA_DST, route.destination.address);
    request.addU32(RTA_TABLE, route.table);
    if (route.gateway) request.addAddress(RTA_GATEWAY, *route.gateway);
    if (route.interfaceIndex) request.addU32(RTA_OIF, static_cast<std::uint32_t>(*route.interfaceIndex));
    if (route.metric) request.addU32(RTA_PRIORITY, *route.metric);
    return request;
}

Reply parseDatagram(std::span<const std::uint8_t> datagram, std::uint32_t seq) {
    Reply reply;
    std::size_t at = 0;
    while (at < datagram.size()) {
        // Fewer than 16 bytes left cannot hold a header: the whole datagram counts as malformed.
        if (datagram.size() - at < sizeof(nlmsghdr)) {
            reply.problem = "the datagram ends inside a message's header";
            return reply;
        }
        const auto h = readAt<nlmsghdr>(datagram, at);
        // A length below the header would never advance `at`; one past the datagram would read
        // outside it.
        if (h.nlmsg_len < kMessageHeader || h.nlmsg_len > datagram.size() - at) {
            reply.problem = "a message's length (" + std::to_string(h.nlmsg_len) + ") does not fit the datagram";
            return reply;
        }
        const Message message{h.nlmsg_type, h.nlmsg_flags, h.nlmsg_seq,
                              datagram.subspan(at + kMessageHeader, h.nlmsg_len - kMessageHeader)};
        // Clamped because the last message need not be padded to four bytes.
        at = std::min(datagram.size(), at + align4(h.nlmsg_len));
        // Messages of another sequence are still checked for fit above, then skipped.
        if (h.nlmsg_seq != seq) continue;
        // Set once and kept for the rest of the datagram.
        if (h.nlmsg_flags & NLM_F_DUMP_INTR) reply.interrupted = true;
        const auto& payload = message.payload;
        switch (h.nlmsg_type) {
        case NLMSG_NOOP:
            continue;
        case NLMSG_OVERRUN:
            reply.problem = "the kernel's reply overran";
            return reply;
        case NLMSG_ERROR: {
            if (payload.size() < sizeof(int)) {
                reply.problem = "an acknowledgement without its error number";
                return reply;
            }
            const int error = readAt<int>(payload);
            if (error > 0) {
                reply.problem = "an acknowledgement with a positive error number";
                return reply;
            }
            // Zero is a plain acknowledgement.
            reply.error = error < 0 ? errnoOf(error) : 0;
            if ((h.nlmsg_flags & NLM_F_ACK_TLVS) && payload.size() >= sizeof(nlmsgerr)) {
                // The request's header follows the error number, and its payload too unless capped.
                std::size_t offset = sizeof(nlmsgerr);
                // Payload holds at least an nlmsgerr, so the echoed header at offset 4 is
                // readable; uncapped, the echoed request follows whole: one of 36 bytes puts the
                // attributes at 4 + 36 = 40.
                if (!(h.nlmsg_flags & NLM_F_CAPPED))
                    offset = sizeof(int) + align4(readAt<nlmsghdr>(payload, sizeof(int)).nlmsg_len);
                reply.kernelMessage = kernelText(payload, offset);
            }
            // An acknowledgement ends the reply; any messages after it are not read.
            reply.complete = true;
            return reply;
        }
        case NLMSG_DONE:
            // A dump that failed part way says so in its end: the error number, then the kernel's text.
            if (payload.size() >= sizeof(int)) {
                const int error = readAt<int>(payload);
                // A zero or positive number in the end leaves `error` at 0.
                if (error < 0) reply.error = errnoOf(error);
                if (error < 0 && (h.nlmsg_flags & NLM_F_ACK_TLVS)) reply.kernelMessage = kernelText(payload, sizeof(int));
            }
            reply.complete = true;
            return reply;
        default:
            // Other control types below NLMSG_MIN_TYPE are dropped; data messages keep their
            // order.
            if (h.nlmsg_type >= NLMSG_MIN_TYPE) reply.messages.push_back(message);
        }
    }
    // Without an acknowledgement or end in this datagram, `complete` stays false.
    return reply;
}

std::optional<RouteEntry> parseRoute(const Message& message) {
    if (message.type != RTM_NEWROUTE || message.payload.size() < sizeof(rtmsg)) return std::nullopt;
    const auto rt = readAt<rtmsg>(message.payload);
    if (rt.rtm_family != AF_INET && rt.rtm_family != AF_INET6) return std::nullopt;
    const auto attributes = attributesOf(message.payload, sizeof(rtmsg));
    if (!attributes) return std::nullopt;
    RouteEntry e;
    Route& r = e.route;
    // The family is set first, since `bits()` below depends on it; without RTA_DST the address
    // stays all zero, a default route.
    r.destination.address.family = rt.rtm_family;
    r.destination.length = rt.rtm_dst_len;
    if (r.destination.length > r.destination.address.bits()) return std::nullopt;
    // RTA_TABLE, when present, replaces this one-byte value, which tables of 256 and above cannot
    // hold.
    r.table = rt.rtm_table;
    r.protocol = rt.rtm_protocol;
    e.type = rt.rtm_type;
    e.flags = rt.rtm_flags;
    for (const auto& a : *attributes) {
        switch (a.type) {
        case RTA_DST:
        case RTA_GATEWAY:
        case RTA_PREFSRC: {
            // An address attribute whose size does not match the route's family refuses the whole
            // route.
            const auto address = IpAddress::fromBytes(rt.rtm_family, a.data);
            if (!address) return std::nullopt;
            if (a.type == RTA_DST) r.destination.address = *address;
            else if (a.type == RTA_GATEWAY) r.gateway = address;
            else e.source = address;
            break;
        }
        case RTA_OIF:
        case RTA_PRIORITY:
        case RTA_TABLE: {
            const auto value = u32Of(a);
            if (!value) return std::nullopt;
            // A value above INT_MAX turns negative in this cast.
            if (a.type == RTA_OIF) r.interfaceIndex = static_cast<int>(*value);
            else if (a.type == RTA_PRIORITY) r.metric = value;
            else r.table = *value;
            break;
        }
        default:
            // Attributes not named here are ignored.
            break;
        }
    }
    return e;
}

std::optional<LinkEntry> parseLink(const Message& message) {
    // The size check also makes the ifinfomsg read below in range.
    if (message.type != RTM_NEWLINK || message.payload.size() < sizeof(ifinfomsg)) return std::nullopt;
    const auto attributes = attributesOf(message.payload, sizeof(ifinfomsg));
    if (!attributes) return std::nullopt;
    LinkEntry link;
    link.index = readAt<ifinfomsg>(message.payload).ifi_index;
    for (const auto& a : *attributes) {
        if (a.type == IFLA_IFNAME) link.name = stringOf(a);
        // Only the stats attribute goes past this point.
        if (a.type != IFLA_STATS64) continue;
        // rtnl_link_stats64 has grown over the kernel's versions; its first four counters never moved.
        if (a.data.size() < 4 * sizeof(std::uint64_t)) return std::nullopt;
        // Four counters in LinkStats' field order: rx packets, tx packets, rx bytes, tx bytes.
        const auto s = readAt<std::array<std::uint64_t, 4>>(a.data);
        link.stats = LinkStats{s[0], s[1], s[2], s[3]};
    }
    return link;
}

}  // namespace morvex::helper::netlink
