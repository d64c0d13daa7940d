/*
 * Turns the VPN SDK's country records into the Server tree the lists show and back, loads that
 * catalogue from the cache or from the SDK, and resolves stored Servers against the cached
 * records. A load runs loadCountries, then either countriesLoaded straight away or fetchCountries;
 * the SDK's answer hops to the main queue, is written to the cache on a thread of its own and is
 * converted through makeServers at the same time. countriesLoaded reads the bundled country table
 * first, and reading it rewrites the stored favourites and recents as a side effect. It then
 * stores the Servers and answers the caller. The resolving helpers decode the cache again on each
 * call.
 */
#include "catalog/ZevuDataFetcher.h"
#include "catalog/ZevuDataFetcherShared.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <charconv>
#include <future>
#include <memory>

#include "catalog/CountryNames.h"
#include "foundation/Bundle.h"
#include "foundation/ChunkedWork.h"
#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Paths.h"
#include "state/StoredServers.h"
#include "state/StoredValueCoding.h"

namespace morvex {

using namespace fetcher;

// ---- SDK records to Servers and back ----

std::optional<std::vector<ZevuDataFetcher::DataCenter>> ZevuDataFetcher::makeDataCenters(
    const std::optional<std::vector<zevu::ZevuDatacenters>>& dataCenters) {
    // No list in gives no list out, which stays distinct from an empty list.
    if (!dataCenters) return std::nullopt;
    std::vector<DataCenter> out;
    out.reserve(dataCenters->size());
    // A data centre without an id gets 0.
    for (const auto& d : *dataCenters) out.push_back({d.dataCenterId.value_or(0), d.latency, d.ip, d.hostname});
    return out;
}

namespace {
// Countries a thread turns into Servers at least (makeServers).
constexpr std::size_t kCountriesPerConversionRun = 4096;
}  // namespace

ServerList ZevuDataFetcher::makeServers(const std::vector<zevu::ZevuCountry>& countries, const ServerList& favorites,
                                        const CountryTable& table, const ServerPtr& recommended) const {
    // What the runs below read, made here: the favourites' ids, and the names in the user's
    // language (only two-letter codes have one; the SDK is asked by code, never by this name).
    std::vector<std::string> favoriteIds;
    favoriteIds.reserve(favorites.size());
    for (const auto& f : favorites)
        if (f) favoriteIds.push_back(f->id);
    // Sorted so that each country and city lookup below is a binary search instead of a scan of
    // every favourite.
    std::sort(favoriteIds.begin(), favoriteIds.end());
    const auto isFavorite = [&](const std::string& id) {
        return std::binary_search(favoriteIds.begin(), favoriteIds.end(), id);
    };
    std::map<std::string, std::string, std::less<>> localizedNames;  // by two-letter code
    // Only records that have both a code and a name are looked up, and each two-letter code only
    // once.
    for (const auto& c : countries)
        if (c.country && c.name && c.country->size() == 2 && !localizedNames.contains(*c.country))
            localizedNames.emplace(*c.country, countryDisplayName(*c.country, ""));
    const auto displayName = [&](const std::string& code, const std::string& fallback) {
        const auto it = localizedNames.find(code);
        // The SDK's own name is used when the code has no localized name or that name is empty.
        return it == localizedNames.end() || it->second.empty() ? fallback : it->second;
    };
    // Made in runs of countries, on threads of their own at a large list (each only reads the
    // above and writes its own places); the recommended location's Servers are refreshed here
    // afterwards, in the order the list names them.
    std::vector<ServerPtr> made(countries.size());
    inChunks(countries.size(), kCountriesPerConversionRun, [&](std::size_t, std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            const auto& c = countries[i];
            if (!c.country || !c.name) continue;
            // A country's id and code are both the SDK's country code; only its display name is
            // localized.
            auto country = std::make_shared<Server>(*c.country, displayName(*c.country, *c.name), ServerType::Country,
                                                    *c.country);
            country->favorite = isFavorite(country->id);
            country->dataCenters = makeDataCenters(c.dataCenters);
            // The table's flags apply to countries only; cities never receive them.
            if (auto it = table.find(*c.country); it != table.end()) {
                country->p2p = it->second.p2p;
                country->priority = it->second.priority;
                // A table entry without quantumResistant counts as false.
                country->quantumResistant = it->second.quantumResistant.value_or(false);
            }
            if (c.cities) {
                ServerList cities;
                cities.reserve(c.cities->size());
                for (const auto& city : *c.cities) {
                    // A city needs a name and a country; its id is its numeric cityId written in
                    // decimal, and its code is its country's code.
                    if (!city.name || !city.country) continue;
                    auto s = std::make_shared<Server>(std::to_string(city.cityId), *city.name, ServerType::City,
                                                      *city.country);
                    s->favorite = isFavorite(s->id);
                    s->dataCenters = makeDataCenters(city.data_centers);
                    cities.push_back(std::move(s));
                }
                country->servers = std::move(cities);
            }
            made[i] = std::move(country);
        }
    });
    ServerList out;
    out.reserve(countries.size());
    // The null slots left by skipped records are dropped here, and the input order is kept.
    for (auto& country : made) {
        if (!country) continue;
        // Done serially after the runs because it writes the stored recommended server; each city
        // is checked before its country.
        if (recommended) {
            if (country->servers)
                for (const auto& city : *country->servers) refreshRecommendedServer(*city, recommended);
            refreshRecommendedServer(*country, recommended);
        }
        out.push_back(std::move(country));
    }
    return out;
}

// Only id, name and data centres are carried back; cities and protocols are not.
std::vector<zevu::ZevuCountry> ZevuDataFetcher::makeZevuCountries(const ServerList& servers) {
    std::vector<zevu::ZevuCountry> out;
    out.reserve(servers.size());
    for (const auto& s : servers) {
        if (!s) continue;
        zevu::ZevuCountry c;
        c.country = s->id;
        c.name = s->name;
        if (s->dataCenters) c.dataCenters = sdkDataCenters(*s->dataCenters);
        out.push_back(std::move(c));
    }
    return out;
}

std::vector<zevu::ZevuCity> ZevuDataFetcher::makeZevuCities(const ServerList& servers) {
    std::vector<zevu::ZevuCity> out;
    out.reserve(servers.size());
    for (const auto& s : servers) {
        if (!s) continue;
        // Cities whose id does not parse as a decimal number, such as a two-letter code, are
        // skipped.
        auto id = decimal(s->id);
        if (!id) continue;
        zevu::ZevuCity c;
        c.cityId = *id;
        c.name = s->name;
        c.country = s->code;
        if (s->dataCenters) c.data_centers = sdkDataCenters(*s->dataCenters);
        out.push_back(std::move(c));
    }
    return out;
}

std::vector<zevu::ZevuCountry> ZevuDataFetcher::countriesMatching(const std::vector<zevu::ZevuCountry>& countries,
                                                                  const Server& server) {
    std::vector<zevu::ZevuCountry> out;
    // A record without a code never matches.
    for (const auto& c : countries)
        if (c.country == server.id) out.push_back(c);
    return out;
}

namespace {
bool supports(const zevu::ZevuCountry& c, const std::string& protocolName) {
    // A record with no protocol list supports no protocol.
    return c.protocols && std::any_of(c.protocols->begin(), c.protocols->end(),
                                      [&](const zevu::ZevuProtocol& p) { return p.name() == protocolName; });
}
}  // namespace

std::vector<zevu::ZevuCountry> ZevuDataFetcher::countriesSupportingProtocol(
    const std::vector<zevu::ZevuCountry>& countries, const std::string& protocolName) {
    std::vector<zevu::ZevuCountry> out;
    for (const auto& c : countries)
        if (supports(c, protocolName)) out.push_back(c);
    return out;
}

std::vector<zevu::ZevuCountry> ZevuDataFetcher::countriesSupportingProtocol(std::vector<zevu::ZevuCountry>&& countries,
                                                                            const std::string& protocolName) {
    // Filters the caller's vector in place and hands it back by move, so no record is copied.
    std::erase_if(countries, [&](const zevu::ZevuCountry& c) { return !supports(c, protocolName); });
    return std::move(countries);
}

std::string ZevuDataFetcher::selectedProtocolName() const {
    zevu::ZevuProtocol protocol;
    // The stored protocol's raw value is set on an SDK protocol object so that the SDK itself
    // gives the name.
    protocol.setProtocol(std::string(rawValue(preservedPreferences.selectedProtocol())));
    return protocol.name().value_or("");
}

// ---- loading ----

std::vector<zevu::ZevuCountry> ZevuDataFetcher::cachedCountries() const {
    return CountryCache::decoded<zevu::ZevuCountry>().value_or(std::vector<zevu::ZevuCountry>{});
}

void ZevuDataFetcher::loadCountries(const std::vector<zevu::ZevuCountry>& cached, CountriesCompletion completion) {
    const auto protocol = selectedProtocolName();
    // Both the list passed in and the stored cache must hold records; otherwise a fresh fetch runs
    // even when the list passed in is not empty.
    if (!cached.empty() && CountryCache::hasRecords()) {
        countriesLoaded(countriesSupportingProtocol(cached, protocol), completion);
        return;
    }
    // A copy is captured so the callback, which runs later on the main queue, does not rely on
    // this object still existing.
    ZevuDataFetcher self = *this;
    fetchCountries(
        [self, protocol, completion](std::vector<zevu::ZevuCountry> countries) mutable {
            // The list is only read from here on: it is cached on a thread of its own while it is
            // turned into Servers here, and the caller hears of the load once both are done (it
            // reads which cache it loaded).
            auto fetched = std::make_shared<const std::vector<zevu::ZevuCountry>>(std::move(countries));
            // Shared so that the copyable std::function below can hold it, since a plain future
            // can only be moved.
            std::shared_future<void> cached = std::async(std::launch::async, [fetched] { storeCountries(*fetched); }).share();
            CountriesCompletion afterCaching = [cached, completion](ServerList servers, std::optional<Error> error) {
                // The completion waits for the cache write, so a caller that reads the cache
                // afterwards sees the new records.
                cached.wait();
                if (completion) completion(std::move(servers), std::move(error));
            };
            // When every record offers the protocol, the filtered copy is skipped and the fetched
            // list is converted directly.
            const bool allSupported = std::all_of(fetched->begin(), fetched->end(),
                                                  [&](const zevu::ZevuCountry& c) { return supports(c, protocol); });
            if (allSupported) self.countriesLoaded(*fetched, afterCaching);
            else self.countriesLoaded(countriesSupportingProtocol(*fetched, protocol), afterCaching);
        },
        [completion](Error error) {
            // A failed fetch answers with an empty list and the error.
            if (completion) completion({}, std::move(error));
        });
}

void ZevuDataFetcher::fetchCountries(std::function<void(std::vector<zevu::ZevuCountry>)> success,
                                     std::function<void(Error)> failure) {
    // Starts the load-time timer, which countriesLoaded stops when it tracks the same event.
    eventTracker.mixpanel().time(std::string(eventName(AnalyticsEvent::app_location_load_time)));
    if (!zevuManager) {
        // Without an SDK the failure runs at once, on the caller's thread rather than through
        // onMain.
        if (failure) failure(Error("ZevuDataFetcher", -1, "The VPN SDK is not available"));
        return;
    }
    zevuManager->getCountriesWithSuccess(
        [success](std::optional<std::vector<zevu::ZevuCountry>> countries) {
            // Moved, not copied, on both threads: at a large catalogue a copy is hundreds of
            // megabytes of fresh memory.
            onMain([success, list = std::move(countries).value_or(std::vector<zevu::ZevuCountry>{})]() mutable {
                log::print("Fetched countries successfully");
                if (success) success(std::move(list));
            });
        },
        [failure](std::optional<Error> error) {
            onMain([failure, error] {
                log::print("Failed to fetch countries from zevu");
                // A failure without an error of its own gets a generic one.
                if (failure) failure(error.value_or(Error("ZevuDataFetcher", -1, "Failed to fetch countries")));
            });
        });
}

void ZevuDataFetcher::countriesLoaded(const std::vector<zevu::ZevuCountry>& countries,
                                      const CountriesCompletion& completion) {
    // The table is read before favourites are fetched on the next line, because reading it
    // rewrites the stored favourites; a missing table means no flags are applied.
    const auto table = loadBundledCountries().value_or(CountryTable{});
    auto servers = makeServers(countries, preservedPreferences.favorites(), table, appPreference.recommendedServer());
    // Stored before the completion runs, so the caller finds the new catalogue already in place.
    preservedPreferences.setCountries(servers);
    eventTracker.track(AnalyticsEvent::app_location_load_time, Dictionary{{"type", "Country"}});
    if (completion) completion(std::move(servers), std::nullopt);
}

std::optional<ZevuDataFetcher::CountryTable> ZevuDataFetcher::loadBundledCountries() {
    auto path = Bundle::main().pathForResource("countries", "json");
    if (!path) return std::nullopt;
    auto text = paths::readFile(*path);
    if (!text) {
        log::print("error The file \"countries.json\" could not be read.");
        return std::nullopt;
    }
    CountryTable table;
    try {
        auto j = nlohmann::json::parse(*text);
        // A top level that is not an object is raised as a json exception, so the single catch
        // below handles it.
        if (!j.is_object()) throw nlohmann::json::type_error::create(302, "the country table is not an object", &j);
        for (auto it = j.begin(); it != j.end(); ++it) {
            LocalJsonCountry entry;
            from_json(it.value(), entry);
            table.emplace(it.key(), entry);
        }
    } catch (const nlohmann::json::exception& e) {
        log::print(std::string("error ") + e.what());
        // On any parse error the favourites and recents stay untouched, since the flags are
        // applied only after a full read.
        return std::nullopt;
    }
    applyBundledFlagsToFavorites(table);
    applyBundledFlagsToRecents(table);
    return table;
}

void ZevuDataFetcher::applyBundledFlagsToFavorites(const CountryTable& table) {
    for (const auto& f : preservedPreferences.favorites()) {
        if (!f) continue;
        // Changes the Server through its pointer, then replaces the stored entry with that id and
        // writes the list only if an entry was found.
        applyTableFlags(*f, table);
        auto favorites = preservedPreferences.favorites();
        if (!replaceFirst(favorites, f)) continue;
        preservedPreferences.setFavorites(favorites);
        auto recents = preservedPreferences.recents();
        // The recents copy of the same location receives the flagged Server as well.
        if (replaceFirst(recents, f)) preservedPreferences.setRecents(recents);
        // The location is still a favourite: lists that show it keep its star.
        postFavoritesUpdated(true, f, favorites);
    }
}

void ZevuDataFetcher::applyBundledFlagsToRecents(const CountryTable& table) {
    for (const auto& r : preservedPreferences.recents()) {
        if (!r) continue;
        applyTableFlags(*r, table);
        auto recents = preservedPreferences.recents();
        if (replaceFirst(recents, r)) preservedPreferences.setRecents(recents);
    }
}

void ZevuDataFetcher::refreshRecommendedServer(const Server& server, const ServerPtr& recommended) const {
    // Only the recommended server with the same id is updated; its star, latency, p2p and quantum
    // flags are copied, then it is stored again.
    if (!recommended || recommended->id != server.id) return;
    recommended->favorite = server.favorite;
    recommended->latency = server.latency;
    recommended->p2p = server.p2p;
    recommended->quantumResistant = server.quantumResistant;
    storeRecommended(appPreference, recommended);
}

// ---- connecting and naming ----

std::optional<zevu::ZevuCountry> ZevuDataFetcher::resolveCountry(const Server& server) const {
    // The cache is decoded again on every call.
    const auto cached = cachedCountries();
    if (!cached.empty()) {
        auto matches = countriesMatching(cached, server);
        // A filled cache that lacks the id gives none, with no fallback to the Server's own
        // fields.
        if (matches.empty()) return std::nullopt;
        return std::move(matches.front());
    }
    // Nothing cached yet (first start, or the cache was cleared): the SDK resolves the code
    // itself. Only the chosen country is dialled; a second, recommended-location dial would
    // replace the user's choice.
    zevu::ZevuCountry country;
    country.country = server.id;
    country.name = server.name;
    country.iso_code = server.code;
    return country;
}

ServerPtr ZevuDataFetcher::locationOfSmartConnection(const Server& kept) const {
    // Only a FastestServer with a non-empty id names a location.
    if (kept.type != ServerType::FastestServer || kept.id.empty()) return nullptr;
    // Rebuilds the whole cached catalogue on every call, with an empty table and no recommended
    // server, so no flags are applied and nothing is stored along the way.
    for (const auto& country : makeServers(cachedCountries(), preservedPreferences.favorites(), {}, nullptr)) {
        if (country->id == kept.id) return country;
        if (!country->servers) continue;
        // A country's cities are searched right after the country, before the next country.
        for (const auto& city : *country->servers)
            if (city->id == kept.id) return city;
    }
    return nullptr;
}

void ZevuDataFetcher::nameDedicatedServer(const ServerPtr& countryServer, const ServerPtr& dedicatedServer) {
    if (!countryServer || !dedicatedServer) return;
    std::optional<std::string> name;
    const auto cached = cachedCountries();
    // A cached country without a name leaves name empty, and the Server is named after its host.
    if (auto matches = countriesMatching(cached, *countryServer); !matches.empty()) name = matches.front().name;
    else name = countryServer->name.empty() ? std::nullopt : std::optional(countryServer->name);
    dedicatedServer->name = name.value_or(dedicatedServer->host);
    preservedPreferences.setDedicatedServer(dedicatedServer);
    preservedPreferences.setDedicatedIpApiError(std::nullopt);
}

}  // namespace morvex
