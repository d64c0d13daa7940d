// Fuzz target of the tunnel provider's request check: the input is a list of items separated by
// line feeds (a feed inside a value is what a hostile client would try). Whatever the items, the
// parser never reads out of bounds, and every list it accepts holds values within their bounds
// that the client's own writing reproduces exactly.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/AddressKind.h"
#include "foundation/TunnelIntent.h"

using namespace morvex::tunnel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> items;
    std::size_t at = 0;
    while (at <= input.size() && items.size() < 32) {
        const auto nl = input.find('\n', at);
        items.emplace_back(input.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at));
        if (nl == std::string_view::npos) break;
        at = nl + 1;
    }
    const Parsed parsed = parseIntent(items);
    if (!parsed.intent) {
        if (parsed.problem.empty()) std::abort();
        return 0;
    }
    const Intent& i = *parsed.intent;
    for (const std::string* text : {&i.username, &i.password, &i.serverName, &i.server, &i.address, &i.gateway})
        for (char c : *text)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) std::abort();
    // Every address stands for a host; the kill switch never lets DNS through to the server.
    for (const std::string* a : {&i.server, &i.address, &i.gateway})
        if (!a->empty() && morvex::ip::addressKind(*a) != morvex::ip::AddressKind::unicast) std::abort();
    if (i.port == kDnsPort) std::abort();
    if (i.resolvers.size() > kMaxResolvers) std::abort();
    for (const auto& r : i.resolvers)
        for (char c : r)
            if ((c < '0' || c > '9') && c != '.') std::abort();
    if (i.port == 0 || i.password.size() > 128 || i.certificateAuthority.size() > kMaxCertificateSize) std::abort();
    const auto written = writeIntent(i);
    const Parsed again = parseIntent(written);
    if (!again.intent || !(*again.intent == i) || writeIntent(*again.intent) != written) std::abort();
    return 0;
}
