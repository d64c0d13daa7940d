#pragma once
// The SDK's server list, read from its resource file: countries with their cities and data centres.
// The resource (`Resources/zevu/servers.json`) is made by `tools/zevu/make_server_list.py` with
// documentation addresses and `.invalid` hosts only; it also names the service's dedicated hosts with
// their address and city, in no country's list. The file is mapped and read one country at a time as
// the text streams by (a country of the usual shape straight from the reader's events, any other as
// a small document). A city or data centre whose fields do not read (a number that does not fit its
// field, a port outside 0-65535) is left out with a console line. Each data centre is kept once, in
// its city, with what it offers as indices into the list's words; the data centres handed out carry
// no protocols nor ports (a dial reads them from the list).
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/Error.h"
#include "zevu/ZevuCore.h"

namespace zevu::detail {

class ServerCatalog {
public:
    // Reads and checks a list; an error naming the problem when it is missing or malformed. A city
    // or data centre whose fields do not read (a wrong type, a number that does not fit its field,
    // a port outside 0-65535) is left out with a console line; the rest of the list stands.
    static morvex::Result<std::shared_ptr<const ServerCatalog>> load(const std::filesystem::path& path);
    // The same for the list's text; `source` names it in errors.
    static morvex::Result<std::shared_ptr<const ServerCatalog>> parse(std::string_view text, const std::string& source);
    // Where the list is read from: the test override, else $ZEVU_SERVER_LIST, else the main
    // bundle's Resources/zevu/servers.json. (In ServerListLocation.cpp, apart from the reading,
    // which needs neither the bundle nor the test controls.)
    static std::optional<std::filesystem::path> defaultPath();

    // Countries with their cities, each country's `dataCenters` (all of its cities' data centres)
    // and `protocols` (every protocol one of them offers): a copy, made now. The list keeps each
    // data centre once, in its city, and what it offers (its `protocols` and `ports`) apart, as
    // indices into the list's words: a country found by countryByCode or countryByName has no
    // `dataCenters` nor `protocols`, and a data centre, here or reached through a Place, has no
    // `protocols` nor `ports` (offers() and whole() answer for them; a dial reads them there). So
    // a location costs a few hundred bytes where a tree of ports and a list of texts per data
    // centre cost as much again, and the copy handed out as much once more for each data centre.
    std::vector<ZevuCountry> countries() const;
    // Whether a data centre of this list offers a protocol word.
    bool offers(const ZevuDatacenters& dataCenter, std::string_view word) const;
    // A data centre of this list with its `protocols` and `ports`.
    ZevuDatacenters whole(const ZevuDatacenters& dataCenter) const;
    const std::string& defaultRecommendedCountry() const { return defaultRecommended_; }

    struct Place {
        const ZevuCountry* country = nullptr;
        const ZevuCity* city = nullptr;
        const ZevuDatacenters* dataCenter = nullptr;
    };
    std::optional<Place> dataCenter(std::int64_t id) const;
    std::optional<Place> dataCenterByHost(const std::string& hostOrIp) const;
    const ZevuCountry* countryByCode(const std::string& code) const;   // case-insensitive
    const ZevuCountry* countryByName(const std::string& name) const;
    std::optional<Place> city(std::int64_t cityId) const;              // place with no data centre
    std::vector<Place> allDataCenters() const;

    // A dedicated host of the service: a server of one user's own, so in no country's list, but
    // in a city of one. The list's "dedicatedHosts" entries ({"hostname", "ip", "cityId"}); one
    // that does not read, or names a city the list lacks, is left out with a console line.
    struct DedicatedHost {
        std::string hostname;
        std::string ip;
        const ZevuCountry* country = nullptr;
        const ZevuCity* city = nullptr;
    };
    // By host name or address; none for a host the list does not know.
    std::optional<DedicatedHost> dedicatedHost(const std::string& hostOrIp) const;

private:
    // Takes a data centre's `protocols` and `ports` into the pools below, leaving them empty.
    void keepOffer(ZevuDatacenters& dataCenter);
    std::uint32_t wordIndex(const std::string& word);

    // In blocks, not one array: a long list is laid down once as it is read, never moved to a
    // larger array as it grows.
    std::deque<ZevuCountry> countries_;
    // Each protocol word once; a data centre's words and ports as runs of indices into it.
    std::vector<std::string> words_;
    std::vector<std::uint32_t> protocolWords_;
    std::vector<std::pair<std::uint32_t, int>> portEntries_;
    struct Offer {
        std::uint32_t protocolsAt = 0, protocolCount = 0;
        std::uint32_t portsAt = 0, portCount = 0;
    };
    std::unordered_map<std::int64_t, Offer> offers_;  // by data-centre id (unique in a list)
    // Puts an offer's words and ports into a data centre that has none.
    void fillOffer(const Offer& offer, ZevuDatacenters& dc) const;
    std::string defaultRecommended_;
    struct DedicatedEntry {
        std::string hostname, ip;
        std::int64_t cityId = 0;
    };
    std::vector<DedicatedEntry> dedicated_;
};

// A country or city as a location names it: the identifying fields without the lists below them.
ZevuCountry countryHeader(const ZevuCountry& country);
ZevuCity cityHeader(const ZevuCity& city);

}  // namespace zevu::detail
