#pragma once
// The helper's own rtnetlink client: what the tunnel provider does to the network of the namespace
// it runs in (a tunnel interface's state, MTU and addresses, routes into and around the tunnel,
// byte counters), without starting an `ip` process for each step.
//
// One NETLINK_ROUTE socket (close-on-exec), which belongs to the network namespace of the thread
// that opened it for its whole life, whichever thread uses it later. Every call is one blocking
// request that the kernel acknowledges (NLM_F_ACK) or, for a query, answers to its end (dumps are
// read over as many datagrams as they take, to NLMSG_DONE); calls return when the kernel has
// answered, which it always does. No threads and no locks inside: callers use a socket from one
// thread at a time.
//
// Errors come back as `Error` of kNetlinkErrorDomain whose code is the errno (the kernel's, or
// EINVAL for a request refused before it was sent, EBADMSG for a reply that cannot be read) and
// whose message names the step, its arguments, strerror's text and the kernel's own text when it
// gave one: "cannot add the route 0.0.0.0/1 dev 3 table 254 proto 77: File exists". A failed call
// has changed nothing (but `flushRoutes`, which removes what it can), and the socket stays usable.
//
// It never reads a reply from anyone but the kernel, nor one that answers another request (each
// request has its own sequence number), and never reads past a message or attribute (see
// NetlinkMessages.h). It never joins a multicast group and never changes a route, address or
// link it was not asked to; `flushRoutes` removes only the routes of the protocol it is given,
// `flushTable` only those of the table it is given.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "NetlinkMessages.h"
#include "foundation/Error.h"

namespace morvex::helper::netlink {

inline constexpr std::string_view kNetlinkErrorDomain = "NetlinkErrorDomain";

class Socket {
public:
    // A socket in the calling thread's network namespace.
    static Result<Socket> open();

    Socket(Socket&& other) noexcept;
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket();

    // The index of the interface named `name` (ENODEV when there is none).
    Result<int> linkIndex(std::string_view name);
    Result<void> setLinkUp(int index);
    Result<void> setMtu(int index, std::uint32_t mtu);
    // Removes the interface, and with it its addresses and the routes through it.
    Result<void> deleteLink(int index);
    // Adds an address with its prefix length to an interface (EEXIST when it has it already). An
    // IPv6 address skips duplicate address detection (IFA_F_NODAD), so it can be used at once.
    Result<void> addAddress(int index, const IpPrefix& prefix);

    // Adds a route (EEXIST when one of that destination, table and metric exists already).
    Result<void> addRoute(const Route& route);
    // Removes the route that matches `route`'s destination, table and protocol, and its gateway,
    // interface and metric where given (ESRCH when none does).
    Result<void> deleteRoute(const Route& route);
    // Removes every route of the main table, IPv4 and IPv6, whose protocol is `protocol`: what a
    // helper that ended without tidying up left behind. The number removed. One route that cannot
    // be removed leaves no other behind: all are tried, and the first failure is the answer.
    // Protocols the kernel itself sets (below RTPROT_STATIC: "kernel", "boot") are refused (EINVAL).
    Result<std::size_t> flushRoutes(std::uint8_t protocol = kRouteProtocol);

    // Removes the routes of one routing table, IPv4 and IPv6, whoever added them (the kernel's
    // cached clones aside): a table an engine owns (the helper's charon's kCharonTable) left
    // behind when the engine was killed. Tables the kernel itself uses (local, main, default,
    // unspecified) are refused (EINVAL). The number removed; one that cannot be removed leaves no
    // other behind.
    Result<std::size_t> flushTable(std::uint32_t table);
    // Removes the policy rules of `family` at `priority` that look up `table` (the helper's charon's
    // "7720: from all lookup 7720"); none there is no error. The number removed.
    Result<std::size_t> deleteRules(int family, std::uint32_t table, std::uint32_t priority);

    // The routes of `family` the kernel holds, with their types (its cached clones aside), every table.
    Result<std::vector<RouteEntry>> routeEntries(int family);

    // How the kernel would send a packet to `address` now (ENETUNREACH when it could not).
    Result<RouteLookup> routeTo(const IpAddress& address);
    // The interface's byte and packet counters since it was made.
    Result<LinkStats> linkStats(int index);
    // The routes of the main table of a family (AF_INET or AF_INET6), in the kernel's order; the
    // kernel's cached clones are left out.
    Result<std::vector<Route>> routes(int family);

private:
    explicit Socket(int fd) : fd_(fd) {}
    // Sends `request` and reads the answer to its end, handing each data message to `onMessage`
    // (which must copy what it keeps: the message lies in the socket's buffer). A dump whose
    // contents changed while it was read sets `interrupted`.
    Result<void> exchange(Request& request, std::string_view what, const std::function<void(const Message&)>& onMessage,
                          bool* interrupted = nullptr);
    // A dump of the routes of `family`, read again when it changed while it was read.
    Result<std::vector<RouteEntry>> dumpRoutes(int family, std::string_view what);
    Result<std::size_t> deleteRoutesWhere(std::string_view what, const std::function<bool(const Route&)>& wanted);
    Result<LinkEntry> link(Request& request, std::string_view what);

    int fd_ = -1;
    std::uint32_t seq_ = 0;
    std::vector<std::uint8_t> buffer_;
};

}  // namespace morvex::helper::netlink
