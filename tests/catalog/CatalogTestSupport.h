/*
 * Catalogue tests get new catalogue objects from the fixture, each built on new preference
 * objects, the shared SDK manager and the fixture's tracker, so the events they record can be read
 * back through the inherited helpers. Seeding helpers write the SDK's cached countries and the
 * stored recommended location a test starts from, and list helpers turn results into ids that can
 * be compared directly.
 */
#pragma once
// The catalogue's test world: the engine's (a signed-in user, the simulated SDK set up, recorded
// alerts and analytics) plus the catalogue's three jobs over the recorded analytics and quick Server makers.
#include "vpn/EngineTestSupport.h"

#include "catalog/LocationLatencies.h"
#include "catalog/SavedLocations.h"
#include "catalog/ZevuDataFetcher.h"
#include "state/CountryCache.h"
#include "state/StoredServers.h"
#include "state/StoredValueCoding.h"

namespace morvex::test {

class CatalogTest : public EngineTest {
protected:
    using Server = ZevuDataFetcherTypes::Server;
    using ServerPtr = ZevuDataFetcherTypes::ServerPtr;
    using ServerList = ZevuDataFetcherTypes::ServerList;
    using Type = ZevuDataFetcherTypes::ServerType;

    ZevuDataFetcher fetcher() {
        return ZevuDataFetcher(PreservedPreferences(), AppPreferences(), zevu::ZevuManager::sharedInstance(), tracker());
    }
    SavedLocations saved() { return SavedLocations(PreservedPreferences(), AppPreferences(), tracker()); }
    LocationLatencies latencies() {
        return LocationLatencies(PreservedPreferences(), AppPreferences(), zevu::ZevuManager::sharedInstance(), tracker());
    }
    // A missing name falls back to the id, and the id is also passed as the fourth constructor
    // argument, so make("FR") yields a Country whose id, name and fourth field are all "FR".
    static ServerPtr make(std::string id, std::string name = "", Type type = Type::Country) {
        if (name.empty()) name = id;
        return std::make_shared<Server>(id, name, type, id);
    }
    // A list that tests false gives an empty vector, and a null entry shows as "<null>" so its
    // place still counts, e.g. {US, null} gives {"US", "<null>"}.
    static std::vector<std::string> ids(const SharedServerList& list) {
        std::vector<std::string> out;
        if (list)
            for (const auto& s : *list) out.push_back(s ? s->id : "<null>");
        return out;
    }
    // The locations at positions of a list, in the positions' order.
    static ServerList at(const ServerList& list, const std::vector<std::uint32_t>& positions) {
        ServerList out;
        // list.at throws std::out_of_range for a position past the end, so a bad position fails
        // the test instead of reading past the list.
        for (const std::uint32_t p : positions) out.push_back(list.at(p));
        return out;
    }
    // Both country and iso_code take the code, and each protocol name becomes one ZevuProtocol, so
    // sdkCountry("FR", "France") carries "FR" twice and, by default, IPSEC alone.
    static zevu::ZevuCountry sdkCountry(std::string code, std::string name, std::vector<std::string> protocols = {"IPSEC"}) {
        zevu::ZevuCountry c;
        c.country = code;
        c.name = name;
        c.iso_code = code;
        std::vector<zevu::ZevuProtocol> ps;
        for (auto& p : protocols) ps.emplace_back(p);
        c.protocols = ps;
        return c;
    }
    static void cacheCountries(const std::vector<zevu::ZevuCountry>& countries) { CountryCache::storeEncoded(countries); }
    // The location is written under the recommendedServer key through defaults taken from a new
    // AppPreferences, so later reads of the recommended location return s.
    static void setRecommended(const ServerPtr& s) {
        UserDefaults defaults = AppPreferences().defaults();
        setEncodedServer(defaults, s, AppPreferences::Key::recommendedServer);
    }
};

}  // namespace morvex::test
