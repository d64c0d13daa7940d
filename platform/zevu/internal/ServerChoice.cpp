/*
 * Turns connect properties into an ordered list of dial candidates, one per data centre and
 * protocol pair. chooseServers first gets the protocol order from protocolOrder. For the two
 * dedicated-host targets it builds candidates straight from the hosts the properties give. For
 * every other target it collects the target's data centres with placesFor, drops and reorders them
 * by server filters, sorts them by rank, and then crosses protocols with data centres. Nothing is
 * mutated but the result; the catalogue and latencies are only read through KnownServers.
 */
#include "zevu/internal/ServerChoice.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <set>
#include <tuple>

#include <arpa/inet.h>
#include <netinet/in.h>

namespace zevu::detail {

namespace {

// The order the SDK tries protocols in when the caller leaves the choice to it.
// Never destroyed, like the SDK's other tables: a task in flight on its worker at exit may read it.
const std::vector<std::string>& defaultProtocolOrder() {
    static const auto* order = new std::vector<std::string>{"IKEV", "WireGuard", "UDP", "TCP", "IPSEC"};
    return *order;
}

// Builds the order in steps: the last successful protocol comes first when the flag asks for it,
// then the primary, secondary and tertiary protocols, then the defaults; add skips empty and
// repeated words. With flag on, last "TCP", primary UDP and switching on, the result is TCP, UDP,
// IKEV, WireGuard, IPSEC.
std::vector<std::string> protocolOrder(const ZevuProperties& p, const std::vector<ZevuProtocol>& excluded,
                                       const std::optional<std::string>& lastSuccessful) {
    std::vector<std::string> order;
    auto add = [&](const std::optional<std::string>& w) {
        if (w && std::find(order.begin(), order.end(), *w) == order.end()) order.push_back(*w);
    };
    if (p.useLastSuccessfulDialedProtocol().value_or(false)) add(lastSuccessful);
    if (p.protocol()) add(p.protocol()->canonicalWord());
    if (p.secondaryProtocol()) add(p.secondaryProtocol()->canonicalWord());
    if (p.tertiaryProtocol()) add(p.tertiaryProtocol()->canonicalWord());
    const bool namedAny = p.protocol() || p.secondaryProtocol() || p.tertiaryProtocol();
    // Switching defaults to on. When no protocol is named at all, the defaults are added even with
    // switching off, so the order is empty only if exclusions remove everything.
    if (p.enableProtocolSwitch().value_or(true) || !namedAny) {
        for (const auto& w : defaultProtocolOrder()) add(w);
    }
    // Exclusion runs last, so it also removes a named or last-successful protocol, and the
    // returned order may be empty.
    std::erase_if(order, [&](const std::string& w) {
        return std::any_of(excluded.begin(), excluded.end(), [&](const ZevuProtocol& e) { return e.canonicalWord() == w; });
    });
    return order;
}

// The data centres of the properties' target (a country, a city, or the tags' smart choice).
std::vector<ServerCatalog::Place> placesFor(const ZevuProperties& p, const ServerCatalog& list) {
    std::vector<ServerCatalog::Place> out;
    auto addCity = [&](const ZevuCountry& c, const ZevuCity& city) {
        if (city.data_centers)
            for (const auto& dc : *city.data_centers) out.push_back({&c, &city, &dc});
    };
    auto addCountry = [&](const ZevuCountry& c) {
        if (c.cities)
            for (const auto& city : *c.cities) addCity(c, city);
    };
    switch (p.target()) {
    case ZevuProperties::Target::Country: {
        const auto& want = *p.country();
        const ZevuCountry* c = nullptr;
        // Lookups run in turn: country code, then iso code (both through countryByCode), then
        // name. Empty strings are skipped, and the first country found wins.
        if (want.country && !want.country->empty()) c = list.countryByCode(*want.country);
        if (!c && want.iso_code && !want.iso_code->empty()) c = list.countryByCode(*want.iso_code);
        if (!c && want.name && !want.name->empty()) c = list.countryByName(*want.name);
        if (c) addCountry(*c);
        break;
    }
    case ZevuProperties::Target::City: {
        const auto& want = *p.city();
        // Lookup is by city id first. The fallback matches by name within the country code, so
        // several same-named cities can all contribute.
        if (auto place = list.city(want.cityId)) {
            addCity(*place->country, *place->city);
        } else if (want.name && want.country) {
            if (const auto* c = list.countryByCode(*want.country); c && c->cities)
                for (const auto& city : *c->cities)
                    if (city.name == want.name) addCity(*c, city);
        }
        break;
    }
    case ZevuProperties::Target::SmartConnect: {
        const auto& tags = p.tags();
        auto has = [&](ZevuSmartConnectTag t) { return std::find(tags.begin(), tags.end(), rawValue(t)) != tags.end(); };
        for (const auto& place : list.allDataCenters()) {
            const auto& dc = *place.dataCenter;
            // Each requested tag demands its feature, and a data centre missing any of them is
            // skipped; with no tags, every data centre is kept.
            if (has(ZevuSmartConnectTag::P2P) && !dc.p2p) continue;
            if (has(ZevuSmartConnectTag::QuantumResistant) && !dc.quantumResistant) continue;
            if (has(ZevuSmartConnectTag::Obfuscated) && !dc.obfuscated) continue;
            out.push_back(place);
        }
        break;
    }
    default:
        break;
    }
    return out;
}

// Ordering of data centres: measured ones by latency, then the recommended country, then load.
std::tuple<std::int64_t, int, int, std::int64_t> rank(const ServerCatalog::Place& p, const KnownServers& servers) {
    const auto id = p.dataCenter->dataCenterId.value_or(0);
    const auto measured = servers.latency(id);
    // A missing or non-positive latency becomes the maximum, so a data centre measured at 40 ms
    // sorts before one at 120 ms, and both sort before unmeasured ones.
    const std::int64_t latency = measured && *measured > 0 ? *measured : std::numeric_limits<std::int64_t>::max();
    const int home = p.country->country == servers.list()->defaultRecommendedCountry() ? 0 : 1;
    // The tuple compares lexicographically: latency, then recommended country (0 before 1), then
    // load, then id as a final tie-break. A missing id counts as 0.
    return {latency, home, p.dataCenter->load, id};
}

bool isAddressLiteral(const std::string& text) {
    // An in6_addr is large enough to hold the result of either address family.
    in6_addr buffer{};
    if (text.find('\0') != std::string::npos) return false;  // inet_pton would stop at it
    return inet_pton(AF_INET, text.c_str(), &buffer) == 1 || inet_pton(AF_INET6, text.c_str(), &buffer) == 1;
}

}  // namespace

std::string simulatedAddressForHost(std::string_view host) {
    std::uint32_t hash = 2166136261u;  // FNV-1a
    for (unsigned char c : host) hash = (hash ^ c) * 16777619u;
    // 1 + hash % 254 always lands in 1..254, so the last octet is never 0 or 255.
    return "203.0.113." + std::to_string(1 + hash % 254);
}

namespace {

std::vector<Candidate> dedicatedHostCandidates(const ZevuProperties& p, const ServerCatalog& list,
                                               const std::vector<std::string>& protocols) {
    std::vector<Candidate> out;
    for (const auto& host : p.dedicatedHosts()) {
        std::optional<std::string> word = host.protocol().canonicalWord();
        // A host's protocol is its own word, else the primary protocol, else the first in the
        // order. The host is skipped unless that word survives in the order, so excluded protocols
        // drop hosts too.
        if (!word && p.protocol()) word = p.protocol()->canonicalWord();
        if (!word && !protocols.empty()) word = protocols.front();
        if (!word || std::find(protocols.begin(), protocols.end(), *word) == protocols.end()) continue;
        Candidate c;
        c.dataCenter.hostname = host.dedicatedHostName();
        // A host given by name is reported with an address: the list's (a data centre's or a
        // dedicated host's), or a simulated one.
        std::string ip = host.dedicatedHostIP();
        const auto known = list.dataCenterByHost(ip);
        const auto dedicated = list.dedicatedHost(ip);
        // Both lookups used the text as given before it may be replaced. A literal address is kept
        // as it is, while a name takes the known data centre's literal address, else the dedicated
        // host's, else the simulated one.
        if (!isAddressLiteral(ip)) {
            if (known && known->dataCenter->ip && isAddressLiteral(*known->dataCenter->ip)) ip = *known->dataCenter->ip;
            else if (dedicated && isAddressLiteral(dedicated->ip)) ip = dedicated->ip;
            else ip = simulatedAddressForHost(ip);
        }
        c.dataCenter.ip = ip;
        c.dataCenter.port = 443;
        c.dataCenter.protocols = {*word};
        c.dataCenter.nasIdentifier = host.dedicatedHostName();
        // Where a host the list knows stands, so the connected location names its country and city.
        if (known) {
            c.country = countryHeader(*known->country);
            c.city = cityHeader(*known->city);
        } else if (dedicated) {
            c.country = countryHeader(*dedicated->country);
            c.city = cityHeader(*dedicated->city);
        }
        c.protocol = *word;
        out.push_back(std::move(c));
    }
    return out;
}

}  // namespace

ServerChoice chooseServers(const ZevuProperties& properties, const KnownServers& servers,
                           const std::vector<ZevuProtocol>& excludedProtocols,
                           const std::optional<std::string>& lastSuccessfulProtocol) {
    const auto& list = *servers.list();
    const auto protocols = protocolOrder(properties, excludedProtocols, lastSuccessfulProtocol);
    ServerChoice choice;
    if (properties.target() == ZevuProperties::Target::DedicatedHost ||
        properties.target() == ZevuProperties::Target::MultipleDedicatedHosts) {
        choice.candidates = dedicatedHostCandidates(properties, list, protocols);
        // Dedicated hosts bypass server filters and sorting, so filtered stays false for them.
        return choice;
    }
    auto places = placesFor(properties, list);
    std::set<std::string> keep, leave;
    if (properties.serverFilters()) {
        // Each filter goes into exactly one set by its excludes flag. Matching is by NAS
        // identifier, so data centres without one are never removed or promoted.
        for (const auto& f : *properties.serverFilters()) (f.excludes() ? leave : keep).insert(f.nasIdentifier);
    }
    const auto before = places.size();
    std::erase_if(places, [&](const ServerCatalog::Place& pl) {
        return pl.dataCenter->nasIdentifier && leave.contains(*pl.dataCenter->nasIdentifier);
    });
    choice.filtered = places.size() != before;
    // The stable sort keeps placesFor's order among equal ranks. Kept data centres go first, and
    // within each group the rank decides, recomputed on every comparison.
    std::stable_sort(places.begin(), places.end(), [&](const auto& a, const auto& b) {
        const bool ka = a.dataCenter->nasIdentifier && keep.contains(*a.dataCenter->nasIdentifier);
        const bool kb = b.dataCenter->nasIdentifier && keep.contains(*b.dataCenter->nasIdentifier);
        if (ka != kb) return ka;
        return rank(a, servers) < rank(b, servers);
    });
    // Filters count as having shaped the choice when a kept data centre ends up first, as well as
    // when removal shrank the list.
    if (!keep.empty() && !places.empty() && places.front().dataCenter->nasIdentifier &&
        keep.contains(*places.front().dataCenter->nasIdentifier))
        choice.filtered = true;
    // Protocols form the outer loop, so every data centre is tried with one protocol before the
    // next. With UDP and TCP, and data centres A and B where B lacks TCP, the candidates are
    // (A,UDP), (B,UDP), (A,TCP).
    for (const auto& word : protocols) {
        for (const auto& pl : places) {
            if (!list.offers(*pl.dataCenter, word)) continue;
            choice.candidates.push_back({list.whole(*pl.dataCenter), countryHeader(*pl.country), cityHeader(*pl.city), word});
        }
    }
    return choice;
}

}  // namespace zevu::detail
