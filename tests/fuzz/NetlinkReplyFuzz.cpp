// Fuzz target of the helper's reading of the kernel's rtnetlink replies (seeded with real ones:
// route dumps, route lookups, a link with its counters, refusals): whatever the bytes, the parser
// never reads outside them, every message it hands on lies inside them, and every route it reads
// that can be asked for makes a request that reads back as the same route.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "helpertool/NetlinkMessages.h"

using namespace morvex::helper::netlink;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> datagram(data, size);
    // Read as the answer to the first message's request, so that the seeds' answers are followed.
    std::uint32_t seq = 0;
    if (size >= 12) std::memcpy(&seq, data + 8, sizeof seq);
    const Reply reply = parseDatagram(datagram, seq);
    if (reply.error < 0 || (!reply.problem.empty() && reply.complete)) std::abort();
    for (const Message& message : reply.messages) {
        if (message.payload.data() < data || message.payload.data() + message.payload.size() > data + size)
            std::abort();
        if (const auto link = parseLink(message); link && link->name.size() > message.payload.size()) std::abort();
        const auto entry = parseRoute(message);
        if (!entry) continue;
        const Route& route = entry->route;
        if (route.destination.length > route.destination.address.bits()) std::abort();
        if (!routeProblem(route).empty()) continue;
        Request request = routeRequest(RTM_NEWROUTE, 0, route);
        const auto bytes = request.finish(seq);
        const std::vector<std::uint8_t> copy(bytes.begin(), bytes.end());
        const Reply again = parseDatagram(copy, seq);
        if (again.messages.size() != 1) std::abort();
        const auto back = parseRoute(again.messages.front());
        if (!back || !(back->route == route)) std::abort();
    }
    return 0;
}
