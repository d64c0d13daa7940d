/*
 * Speaks rtnetlink over one NETLINK_ROUTE socket. Every public call checks its arguments, builds a
 * Request (see NetlinkMessages.h) and hands it to `exchange`. `exchange` numbers the request,
 * sends it and reads the kernel's datagrams, passing each data message to a callback until the
 * reply completes or carries an error. Route dumps go through `dumpRoutes`, which reads again when
 * the kernel marks a dump as interrupted. The flushes build on `dumpRoutes` and `deleteRoute`.
 * `buffer_` grows to the largest datagram seen and is reused by every call.
 */
#include "Netlink.h"

#include <net/if.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <linux/fib_rules.h>
#include <linux/netlink.h>

#include <cerrno>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

namespace morvex::helper::netlink {

namespace {

// A dump that changed while it was read is read again, this many times at most.
constexpr int kDumpAttempts = 5;

// For example, (EINVAL, "cannot delete the interface 0", "not an interface's index") gives "cannot
// delete the interface 0: Invalid argument (not an interface's index)".
Error netlinkError(int code, std::string_view what, std::string_view detail = {}) {
    std::string message(what);
    message += ": " + std::error_code(code, std::generic_category()).message();
    if (!detail.empty()) message += " (" + std::string(detail) + ")";
    return Error(std::string(kNetlinkErrorDomain), code, std::move(message));
}

std::string interfaceText(int index) { return "the interface " + std::to_string(index); }

std::string familyText(int family) { return family == AF_INET6 ? "IPv6" : "IPv4"; }

// Any index of 0 or below is refused with EINVAL before anything is sent.
Error notAnIndex(std::string_view what) { return netlinkError(EINVAL, what, "not an interface's index"); }

// A request about the interface `index` (0: the one its name attribute names), to be acknowledged.
Request linkRequest(std::uint16_t type, int index, unsigned flags = 0, unsigned change = 0) {
    // `change` masks which bits of `flags` the kernel applies. setLinkUp passes IFF_UP for both,
    // so only the up bit moves.
    ifinfomsg info{};
    info.ifi_index = index;
    info.ifi_flags = flags;
    info.ifi_change = change;
    return Request(type, NLM_F_ACK, info);
}

}  // namespace

Result<Socket> Socket::open() {
    // SOCK_CLOEXEC keeps the descriptor from being inherited across exec.
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) return fail(netlinkError(errno, "cannot open a route socket"));
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;   // the kernel picks the port
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        // errno is saved first because close may overwrite it.
        const int error = errno;
        ::close(fd);
        return fail(netlinkError(error, "cannot bind a route socket"));
    }
    // Refusals carry the kernel's own text and leave the request out. Older kernels lack either:
    // the refusals then only say less.
    const int one = 1;
    ::setsockopt(fd, SOL_NETLINK, NETLINK_EXT_ACK, &one, sizeof one);
    ::setsockopt(fd, SOL_NETLINK, NETLINK_CAP_ACK, &one, sizeof one);
    return Socket(fd);
}

// The source's fd becomes -1, so its destructor closes nothing. seq_ carries over, so sequence
// numbers keep rising.
Socket::Socket(Socket&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), seq_(other.seq_), buffer_(std::move(other.buffer_)) {}

Socket& Socket::operator=(Socket&& other) noexcept {
    if (this != &other) {
        // The socket's own descriptor is closed before it takes the other's. A self-move changes
        // nothing.
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        seq_ = other.seq_;
        buffer_ = std::move(other.buffer_);
    }
    return *this;
}

Socket::~Socket() {
    if (fd_ >= 0) ::close(fd_);
}

Result<void> Socket::exchange(Request& request, std::string_view what,
                              const std::function<void(const Message&)>& onMessage, bool* interrupted) {
    // A moved-from socket fails with EBADF.
    if (fd_ < 0) return fail(netlinkError(EBADF, what));
    // Pre-increment makes the first request number 1. parseDatagram is given `seq`, so replies to
    // other numbers are not taken for this one's.
    const std::uint32_t seq = ++seq_;
    const auto bytes = request.finish(seq);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    ssize_t sent = 0;
    // A send interrupted by a signal is retried.
    do sent = ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel);
    while (sent < 0 && errno == EINTR);
    if (sent < 0) return fail(netlinkError(errno, what));
    for (;;) {
        // The datagram's size first, so that none is ever cut short by the buffer.
        ssize_t size = 0;
        // A zero-length peek with MSG_TRUNC returns the datagram's true length without consuming
        // it. For example, a 12 KiB dump part grows buffer_ to 12 KiB, and the buffer never
        // shrinks.
        do size = ::recv(fd_, nullptr, 0, MSG_PEEK | MSG_TRUNC);
        while (size < 0 && errno == EINTR);
        if (size < 0) return fail(netlinkError(errno, what));
        if (buffer_.size() < static_cast<std::size_t>(size)) buffer_.resize(static_cast<std::size_t>(size));
        sockaddr_nl from{};
        // The buffer may be larger than this datagram. `received` gives the real length handed to
        // the parser.
        iovec part{buffer_.data(), buffer_.size()};
        msghdr header{};
        header.msg_name = &from;
        header.msg_namelen = sizeof from;
        header.msg_iov = &part;
        header.msg_iovlen = 1;
        ssize_t received = 0;
        do received = ::recvmsg(fd_, &header, 0);
        while (received < 0 && errno == EINTR);
        if (received < 0) return fail(netlinkError(errno, what));
        if (header.msg_flags & MSG_TRUNC) return fail(netlinkError(EMSGSIZE, what, "a reply was cut short"));
        // Only the kernel speaks for itself; anything another socket sent us is passed over.
        if (header.msg_namelen < sizeof from || from.nl_family != AF_NETLINK || from.nl_pid != 0) continue;
        // Data messages are delivered before the error is checked, and `interrupted` is recorded
        // before any error return. A reply that is not complete, such as a dump before NLMSG_DONE,
        // loops to read the next datagram.
        const Reply reply = parseDatagram({buffer_.data(), static_cast<std::size_t>(received)}, seq);
        if (!reply.problem.empty()) return fail(netlinkError(EBADMSG, what, reply.problem));
        for (const auto& message : reply.messages) onMessage(message);
        if (reply.interrupted && interrupted) *interrupted = true;
        if (reply.error != 0) return fail(netlinkError(reply.error, what, reply.kernelMessage));
        if (reply.complete) return {};
    }
}

Result<std::vector<RouteEntry>> Socket::dumpRoutes(int family, std::string_view what) {
    // Only IPv4 and IPv6 are dumped.
    if (family != AF_INET && family != AF_INET6) return fail(netlinkError(EAFNOSUPPORT, what));
    for (int attempt = 0; attempt < kDumpAttempts; ++attempt) {
        rtmsg rt{};
        rt.rtm_family = static_cast<unsigned char>(family);
        // Each attempt sends a fresh request with a new sequence number and collects into a fresh
        // vector, so an interrupted read never doubles entries.
        Request request(RTM_GETROUTE, NLM_F_DUMP, rt);
        std::vector<RouteEntry> entries;
        bool unreadable = false, interrupted = false;
        const auto read = exchange(request, what, [&](const Message& message) {
            // A message that does not parse, or that carries a route of the other family, fails
            // the whole dump with EBADMSG once it has been read to its end.
            if (auto entry = parseRoute(message); entry && entry->route.destination.family() == family)
                entries.push_back(std::move(*entry));
            else
                unreadable = true;
        }, &interrupted);
        if (!read) return fail(read.error());
        if (unreadable) return fail(netlinkError(EBADMSG, what, "a route the kernel reported cannot be read"));
        if (!interrupted) return entries;
    }
    return fail(netlinkError(EAGAIN, what, "the routes kept changing while they were read"));
}

Result<LinkEntry> Socket::link(Request& request, std::string_view what) {
    std::optional<LinkEntry> found;
    const auto read = exchange(request, what, [&](const Message& message) {
        // The first message that parses as a link is kept, and later ones are ignored.
        if (!found) found = parseLink(message);
    });
    if (!read) return fail(read.error());
    if (!found) return fail(netlinkError(EBADMSG, what, "the kernel's answer holds no interface"));
    return *found;
}

Result<int> Socket::linkIndex(std::string_view name) {
    const std::string what = "cannot find the interface \"" + std::string(name) + "\"";
    // IFNAMSIZ counts the terminating NUL, so a name of IFNAMSIZ characters or longer is refused,
    // as is a name with an embedded NUL.
    if (name.empty() || name.size() >= IFNAMSIZ || name.find('\0') != std::string_view::npos)
        return fail(netlinkError(EINVAL, what, "not an interface's name"));
    Request request = linkRequest(RTM_GETLINK, 0);   // by its name
    request.addString(IFLA_IFNAME, name);
    auto found = link(request, what);
    if (!found) return fail(found.error());
    return found->index;
}

Result<void> Socket::setLinkUp(int index) {
    const std::string what = "cannot bring " + interfaceText(index) + " up";
    if (index <= 0) return fail(notAnIndex(what));
    Request request = linkRequest(RTM_NEWLINK, index, IFF_UP, IFF_UP);
    return exchange(request, what, [](const Message&) {});
}

Result<void> Socket::setMtu(int index, std::uint32_t mtu) {
    const std::string what = "cannot set the MTU of " + interfaceText(index) + " to " + std::to_string(mtu);
    if (index <= 0) return fail(notAnIndex(what));
    Request request = linkRequest(RTM_NEWLINK, index);
    // RTM_NEWLINK with flags and change left at 0 alters only the MTU.
    request.addU32(IFLA_MTU, mtu);
    return exchange(request, what, [](const Message&) {});
}

Result<void> Socket::deleteLink(int index) {
    const std::string what = "cannot delete " + interfaceText(index);
    if (index <= 0) return fail(notAnIndex(what));
    Request request = linkRequest(RTM_DELLINK, index);
    return exchange(request, what, [](const Message&) {});
}

Result<void> Socket::addAddress(int index, const IpPrefix& prefix) {
    const std::string what = "cannot add the address " + prefix.toString() + " to " + interfaceText(index);
    if (index <= 0) return fail(notAnIndex(what));
    const int family = prefix.family();
    // The prefix length may not exceed the address's bits; for example, an IPv4 /33 is refused.
    if ((family != AF_INET && family != AF_INET6) || prefix.length > prefix.address.bits())
        return fail(netlinkError(EINVAL, what, "not an address with a prefix length"));
    ifaddrmsg address{};
    address.ifa_family = static_cast<unsigned char>(family);
    address.ifa_prefixlen = prefix.length;
    address.ifa_flags = family == AF_INET6 ? IFA_F_NODAD : 0;
    address.ifa_scope = RT_SCOPE_UNIVERSE;
    address.ifa_index = static_cast<std::uint32_t>(index);
    // CREATE with EXCL makes an existing address fail with EEXIST instead of being replaced.
    Request request(RTM_NEWADDR, NLM_F_ACK | NLM_F_CREATE | NLM_F_EXCL, address);
    request.addAddress(IFA_LOCAL, prefix.address);
    request.addAddress(IFA_ADDRESS, prefix.address);
    return exchange(request, what, [](const Message&) {});
}

Result<void> Socket::addRoute(const Route& route) {
    const std::string what = "cannot add the route " + describe(route);
    // A route that routeProblem objects to fails with EINVAL before anything is sent.
    if (const auto problem = routeProblem(route); !problem.empty()) return fail(netlinkError(EINVAL, what, problem));
    Request request = routeRequest(RTM_NEWROUTE, NLM_F_ACK | NLM_F_CREATE | NLM_F_EXCL, route);
    return exchange(request, what, [](const Message&) {});
}

Result<void> Socket::deleteRoute(const Route& route) {
    const std::string what = "cannot delete the route " + describe(route);
    if (const auto problem = routeProblem(route); !problem.empty()) return fail(netlinkError(EINVAL, what, problem));
    Request request = routeRequest(RTM_DELROUTE, NLM_F_ACK, route);
    return exchange(request, what, [](const Message&) {});
}

Result<std::size_t> Socket::flushRoutes(std::uint8_t protocol) {
    const std::string what = "cannot remove the routes of protocol " + std::to_string(protocol);
    // RTPROT_UNSPEC, REDIRECT, KERNEL and BOOT sit below RTPROT_STATIC and are refused.
    if (protocol < RTPROT_STATIC) return fail(netlinkError(EINVAL, what, "the kernel's own routes are never removed"));
    return deleteRoutesWhere(what, [protocol](const Route& route) {
        // Only routes of the main table with this exact protocol are picked.
        return route.table == RT_TABLE_MAIN && route.protocol == protocol;
    });
}

Result<std::vector<RouteEntry>> Socket::routeEntries(int family) {
    auto entries = dumpRoutes(family, "cannot list the routes");
    if (!entries) return fail(entries.error());
    std::vector<RouteEntry> out;
    for (auto& e : *entries)
        if (!(e.flags & RTM_F_CLONED)) out.push_back(std::move(e));
    return out;
}

Result<std::size_t> Socket::flushTable(std::uint32_t table) {
    const std::string what = "cannot remove the routes of table " + std::to_string(table);
    // Refuses tables 0, 253, 254 and 255.
    if (table == RT_TABLE_UNSPEC || table == RT_TABLE_MAIN || table == RT_TABLE_LOCAL || table == RT_TABLE_DEFAULT)
        return fail(netlinkError(EINVAL, what, "the kernel's own tables are never flushed"));
    return deleteRoutesWhere(what, [table](const Route& route) { return route.table == table; });
}

// Every route of both families that `wanted` picks (never one the kernel cloned) is deleted; the
// rest still go when one fails, and the first failure is answered.
Result<std::size_t> Socket::deleteRoutesWhere(std::string_view what, const std::function<bool(const Route&)>& wanted) {
    std::size_t removed = 0;
    std::optional<Error> firstError;
    for (const int family : {AF_INET, AF_INET6}) {
        // A failed dump of one family is remembered, and the other family is still tried.
        auto entries = dumpRoutes(family, what);
        if (!entries) {
            if (!firstError) firstError = entries.error();
            continue;
        }
        for (const auto& entry : *entries) {
            if ((entry.flags & RTM_F_CLONED) || !wanted(entry.route)) continue;
            // Each deletion is its own request, so one refusal does not stop the rest.
            const auto deleted = deleteRoute(entry.route);
            if (deleted) ++removed;
            else if (deleted.error().code != ESRCH && !firstError) firstError = deleted.error();   // ESRCH: gone already
        }
    }
    if (firstError) return fail(*firstError);
    return removed;
}

Result<std::size_t> Socket::deleteRules(int family, std::uint32_t table, std::uint32_t priority) {
    const std::string what = "cannot delete the " + familyText(family) + " rule " + std::to_string(priority) + " (lookup " +
                             std::to_string(table) + ")";
    if (family != AF_INET && family != AF_INET6) return fail(netlinkError(EAFNOSUPPORT, what));
    std::size_t removed = 0;
    // One rule goes per request; a second of the same shape (an engine that added it twice) too.
    for (int i = 0; i < 16; ++i) {
        fib_rule_hdr rule{};
        rule.family = static_cast<std::uint8_t>(family);
        // The header's table field is 8 bits wide. Table 7720, for example, puts RT_TABLE_UNSPEC
        // there and relies on FRA_TABLE.
        rule.table = table < 256 ? static_cast<std::uint8_t>(table) : std::uint8_t{RT_TABLE_UNSPEC};
        rule.action = FR_ACT_TO_TBL;
        Request request(RTM_DELRULE, NLM_F_ACK, rule);
        request.addU32(FRA_TABLE, table);
        request.addU32(FRA_PRIORITY, priority);
        const auto deleted = exchange(request, what, [](const Message&) {});
        if (!deleted) {
            if (deleted.error().code == ENOENT) return removed;
            return fail(deleted.error());
        }
        ++removed;
    }
    return removed;
}

Result<RouteLookup> Socket::routeTo(const IpAddress& address) {
    const std::string what = "cannot find the route to " + address.toString();
    if (address.family != AF_INET && address.family != AF_INET6) return fail(netlinkError(EAFNOSUPPORT, what));
    rtmsg rt{};
    rt.rtm_family = static_cast<unsigned char>(address.family);
    // A destination length of 32 or 128 bits asks for the route to this one host.
    rt.rtm_dst_len = static_cast<unsigned char>(address.bits());
    // Without NLM_F_DUMP the kernel answers with the single route it would use.
    Request request(RTM_GETROUTE, NLM_F_ACK, rt);
    request.addAddress(RTA_DST, address);
    std::optional<RouteEntry> found;
    const auto read = exchange(request, what, [&](const Message& message) {
        if (!found) found = parseRoute(message);
    });
    if (!read) return fail(read.error());
    if (!found) return fail(netlinkError(EBADMSG, what, "the kernel's answer holds no route"));
    // A route without an output interface reports index 0. Local and broadcast are read from the
    // route's type.
    return RouteLookup{found->route.gateway, found->route.interfaceIndex.value_or(0), found->source,
                       found->type == RTN_LOCAL, found->type == RTN_BROADCAST};
}

Result<LinkStats> Socket::linkStats(int index) {
    const std::string what = "cannot read the counters of " + interfaceText(index);
    if (index <= 0) return fail(notAnIndex(what));
    Request request = linkRequest(RTM_GETLINK, index);
    auto found = link(request, what);
    if (!found) return fail(found.error());
    // A link reply without a statistics attribute fails with EBADMSG.
    if (!found->stats) return fail(netlinkError(EBADMSG, what, "the kernel's answer holds no counters"));
    return *found->stats;
}

Result<std::vector<Route>> Socket::routes(int family) {
    auto entries = dumpRoutes(family, "cannot read the " + familyText(family) + " routes");
    if (!entries) return fail(entries.error());
    std::vector<Route> main;
    for (auto& entry : *entries)
        if (entry.route.table == RT_TABLE_MAIN && !(entry.flags & RTM_F_CLONED)) main.push_back(std::move(entry.route));
    return main;
}

}  // namespace morvex::helper::netlink
