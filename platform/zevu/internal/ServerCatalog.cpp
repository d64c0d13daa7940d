/*
 * Reads the server list into a ServerCatalog and answers lookups on it. parse streams the
 * "countries" array one country at a time: UsualCountry first tries each straight from the
 * reader's events, and only when it declines is the country replayed as a JSON document for
 * readCountry, which leaves out bad cities and data centres with a log line. Every admitted data
 * centre passes through keepOffer, which moves its protocols and ports into shared pools keyed by
 * data-centre id, so countries() and whole() rebuild them from offers_. Lookups scan countries_ in
 * order and return pointers into it, which stay valid while the catalog lives.
 */
#include "zevu/internal/ServerCatalog.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <type_traits>


#include "foundation/BoundedJson.h"
#include "foundation/ChunkedWork.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"

namespace zevu::detail {

namespace {

// Countries a thread copies at least when the list is handed out (ServerCatalog::countries).
constexpr std::size_t kCountriesPerCopyRun = 4096;

// Case folding for countryByCode; the cast to unsigned char keeps toupper defined for bytes above
// 127.
std::string upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

// Every failure of the list, from opening to parsing, carries the same error code with the reason
// appended.
morvex::Error listError(const std::string& why) {
    return makeError(ErrorCode::ServerListUnavailable, "The server list could not be read: " + why);
}

}  // namespace

morvex::Result<std::shared_ptr<const ServerCatalog>> ServerCatalog::load(const std::filesystem::path& path) {
    // Mapped, not read: the list is the bundle's, replaced whole and never rewritten in place, and
    // a long one read into memory of its own would cost as many fresh pages as its text has.
    const auto text = morvex::paths::MappedFile::open(path);
    if (!text) return morvex::fail(listError("cannot open " + path.string()));
    return parse(text->bytes(), path.string());
}

namespace {

// A data centre as the list gives it, or why it is left out. Its numbers must fit their fields and
// its ports be ports: an entry with a port of 4e9 is not one to dial.
bool portsArePorts(const ZevuDatacenters& dc) {
    // Inclusive range 0 to 65535; an absent single port passes, and every entry of the ports table
    // must pass.
    auto isPort = [](int p) { return p >= 0 && p <= 65535; };
    bool portsOk = !dc.port || isPort(*dc.port);
    for (const auto& [_, p] : dc.ports) portsOk = portsOk && isPort(p);
    return portsOk;
}

// Used only on the document path: a conversion exception or a port out of range both give nullopt
// with the reason in `why`, and the caller leaves that data centre out.
std::optional<ZevuDatacenters> dataCenterFrom(const nlohmann::json& j, std::string& why) {
    ZevuDatacenters dc;
    try {
        dc = j.get<ZevuDatacenters>();
    } catch (const nlohmann::json::exception& e) {
        why = e.what();
        return std::nullopt;
    }
    if (!portsArePorts(dc)) {
        why = "a port outside 0-65535";
        return std::nullopt;
    }
    return dc;
}

using morvex::json::Event;
using Kind = Event::Kind;

// Reads a country of the list's usual shape straight from its events, without a document: known
// keys, once each, with values of their own types (or null), integers that fit, ports that are
// ports. Anything else (a float, an unknown or repeated key, a wrong type, a city without an id)
// answers false and the country is read as a document, which alone decides what is left out or
// refused, and says why.
class UsualCountry {
public:
    // The events of one country element; i_ is the cursor every reader below advances.
    explicit UsualCountry(morvex::json::Events events) : e_(events) {}

    // Bits in `seen` mark each key once: a second "name" finds bit 2 already set and fails,
    // sending the country to the document path. The country must use up the whole event run, so
    // trailing events also decline.
    bool read(ZevuCountry& country) {
        if (!enter(Kind::startObject)) return false;
        unsigned seen = 0;
        while (at(Kind::key)) {
            const std::string& key = e_[i_++].text;
            if (key == "country") {
                if (!once(seen, 1) || !text(country.country)) return false;
            } else if (key == "name") {
                if (!once(seen, 2) || !text(country.name)) return false;
            } else if (key == "iso_code") {
                if (!once(seen, 4) || !text(country.iso_code)) return false;
            } else if (key == "latency") {
                if (!once(seen, 8) || !integer(country.latency)) return false;
            } else if (key == "cities") {
                if (!once(seen, 16) || !enter(Kind::startArray)) return false;
                std::vector<ZevuCity> cities;
                while (!at(Kind::endArray)) {
                    if (!city(cities.emplace_back())) return false;
                }
                // Steps over the endArray that stopped the loop; an array cut short ends instead
                // through city() failing at the end of the events.
                ++i_;
                // Growth by emplace_back can leave spare capacity, trimmed because the country is
                // kept for the catalog's life.
                cities.shrink_to_fit();
                country.cities = std::move(cities);
            } else {
                return false;
            }
        }
        return enter(Kind::endObject) && i_ == e_.size();
    }

private:
    bool city(ZevuCity& city) {
        // data_centers becomes an empty list even when the key is absent, and `seen & 1` at the
        // end makes cityId required.
        if (!enter(Kind::startObject)) return false;
        unsigned seen = 0;
        city.data_centers.emplace();
        while (at(Kind::key)) {
            const std::string& key = e_[i_++].text;
            if (key == "cityId") {
                std::optional<std::int64_t> id;
                // A null cityId reads as success with no value, so `!id` refuses it: a city needs
                // a real id.
                if (!once(seen, 1) || !integer(id) || !id) return false;
                city.cityId = *id;
            } else if (key == "name") {
                if (!once(seen, 2) || !text(city.name)) return false;
            } else if (key == "country") {
                if (!once(seen, 4) || !text(city.country)) return false;
            } else if (key == "latency") {
                if (!once(seen, 8) || !integer(city.latency)) return false;
            } else if (key == "data_centers") {
                if (!once(seen, 16) || !enter(Kind::startArray)) return false;
                while (!at(Kind::endArray)) {
                    if (!dataCenter(city.data_centers->emplace_back())) return false;
                }
                ++i_;
            } else {
                return false;
            }
        }
        return (seen & 1) && enter(Kind::endObject);
    }

    bool dataCenter(ZevuDatacenters& dc) {
        // Any key other than these twelve leaves `ok` false and declines the country; the closing
        // portsArePorts applies the same range rule as the document path.
        if (!enter(Kind::startObject)) return false;
        unsigned seen = 0;
        while (at(Kind::key)) {
            const std::string& key = e_[i_++].text;
            bool ok = false;
            if (key == "dataCenterId") ok = once(seen, 1) && integer(dc.dataCenterId);
            else if (key == "latency") ok = once(seen, 2) && integer(dc.latency);
            else if (key == "ip") ok = once(seen, 4) && text(dc.ip);
            else if (key == "hostname") ok = once(seen, 8) && text(dc.hostname);
            else if (key == "port") ok = once(seen, 16) && integer(dc.port);
            else if (key == "ports") ok = once(seen, 32) && ports(dc.ports);
            else if (key == "protocols") ok = once(seen, 64) && words(dc.protocols);
            else if (key == "nasIdentifier") ok = once(seen, 128) && text(dc.nasIdentifier);
            else if (key == "p2p") ok = once(seen, 256) && flag(dc.p2p);
            else if (key == "quantumResistant") ok = once(seen, 512) && flag(dc.quantumResistant);
            else if (key == "obfuscated") ok = once(seen, 1024) && flag(dc.obfuscated);
            else if (key == "load") ok = once(seen, 2048) && integer(dc.load);
            if (!ok) return false;
        }
        return enter(Kind::endObject) && portsArePorts(dc);
    }

    // `at` never reads past the end, so every reader fails instead of overrunning a cut-short
    // event run.
    bool at(Kind kind) const { return i_ < e_.size() && e_[i_].kind == kind; }
    bool enter(Kind kind) { return at(kind) ? (++i_, true) : false; }
    // Tests and sets one bit; a repeated key finds its bit set and declines.
    static bool once(unsigned& seen, unsigned bit) {
        if (seen & bit) return false;
        seen |= bit;
        return true;
    }
    bool null() { return enter(Kind::null); }

    // Null clears the field; any kind other than string declines.
    bool text(std::optional<std::string>& out) {
        if (null()) {
            out.reset();
            return true;
        }
        if (!at(Kind::string)) return false;
        out = e_[i_++].text;
        return true;
    }
    // Null leaves the default in place, unlike text(), which resets its field.
    bool flag(bool& out) {
        if (null()) return true;
        if (!at(Kind::boolean)) return false;
        out = e_[i_++].boolean;
        return true;
    }
    // A whole number that fits `T`, read as the document's reader reads it; null keeps the default
    // (an optional: none).
    template <class T>
    bool integer(T& out) {
        using Value = typename std::conditional_t<requires { typename T::value_type; }, T, std::optional<T>>::value_type;
        // For an optional field null resets it to none; for a plain field null keeps its default.
        if (null()) {
            if constexpr (requires { out.reset(); }) out.reset();
            return true;
        }
        // Value is the inner type: for std::optional<std::int64_t> it is std::int64_t, for a plain
        // int it is int.
        Value v{};
        if (!number(v)) return false;
        out = v;
        return true;
    }
    template <class V>
    bool number(V& out) {
        using Limits = std::numeric_limits<V>;
        // Each event is checked against V's range before the cast: for an int field, 3000000000 as
        // unsignedInteger exceeds 2147483647 and declines the country.
        if (at(Kind::unsignedInteger)) {
            const auto u = e_[i_].unsignedInteger;
            if (u > static_cast<std::uint64_t>(Limits::max())) return false;
            out = static_cast<V>(u);
        } else if (at(Kind::integer)) {
            const auto n = e_[i_].integer;
            if (n < static_cast<std::int64_t>(Limits::min()) || n > static_cast<std::int64_t>(Limits::max())) return false;
            out = static_cast<V>(n);
        } else {
            return false;
        }
        // The cursor moves only after a value is accepted.
        ++i_;
        return true;
    }
    // A protocol word repeated within one table fails emplace and declines; each value need only
    // fit int here, and portsArePorts checks the range afterwards.
    bool ports(PortTable& out) {
        if (null()) return true;
        if (!enter(Kind::startObject)) return false;
        while (at(Kind::key)) {
            const std::string& word = e_[i_++].text;
            int port = 0;
            if (!number(port) || !out.emplace(word, port).second) return false;
        }
        return enter(Kind::endObject);
    }
    // Only strings may sit in the array; any other element stops the loop and the endArray check
    // fails.
    bool words(std::vector<std::string>& out) {
        if (null()) return true;
        if (!enter(Kind::startArray)) return false;
        while (at(Kind::string)) out.push_back(e_[i_++].text);
        return enter(Kind::endArray);
    }

    morvex::json::Events e_;
    std::size_t i_ = 0;
};

}  // namespace

morvex::Result<std::shared_ptr<const ServerCatalog>> ServerCatalog::parse(std::string_view text, const std::string& source) {
    // `refused` holds a reason that rejects the whole list; the country readers set it and return
    // false.
    auto catalog = std::make_shared<ServerCatalog>();
    std::optional<morvex::Error> refused;
    // One country at a time, as the text is read: the list never stands whole as a document, and
    // what is kept of it is laid down in order, unbroken by the pieces of one.
    // A data centre joins the list once its id is known to be its own.
    auto admit = [&](ZevuDatacenters& dc) {
        // A missing id, or one already in offers_, refuses the whole list rather than just this
        // data centre, since offers_ holds one entry per id.
        if (!dc.dataCenterId || catalog->offers_.contains(*dc.dataCenterId)) {
            refused = listError("a data centre without a unique id in " + source);
            return false;
        }
        // Runs only after the id check, and strips the data centre's protocols and ports into the
        // pools.
        catalog->keepOffer(dc);
        return true;
    };
    // Three outcomes: nullopt when UsualCountry declines (the document path follows), false on a
    // refusal, true when the country is kept.
    auto readUsualCountry = [&](morvex::json::Events events) -> std::optional<bool> {
        ZevuCountry country;
        if (!UsualCountry(events).read(country)) return std::nullopt;
        // A usual-shape country still needs code and name, the same rule readCountry applies.
        if (!country.country || !country.name) {
            refused = listError("a country without code or name in " + source);
            return false;
        }
        // An absent cities key becomes an empty list, matching readCountry, which always sets
        // cities.
        if (!country.cities) country.cities.emplace();
        // Type and range problems would already have declined this country, so only an id problem
        // can stop it here.
        for (auto& city : *country.cities)
            for (auto& dc : *city.data_centers)
                if (!admit(dc)) return false;
        catalog->countries_.push_back(std::move(country));
        return true;
    };
    // Cities are taken out before entry.get<ZevuCountry>() so one bad city cannot fail the
    // country's own conversion; each is converted separately below.
    auto readCountry = [&](nlohmann::json&& entry) {
        try {
            // Cities and data centres are read one at a time, so a bad one leaves out only itself.
            nlohmann::json cities = nlohmann::json::array();
            if (entry.is_object()) {
                if (auto c = entry.find("cities"); c != entry.end() && c->is_array()) {
                    cities = std::move(*c);
                    entry.erase("cities");
                }
            }
            // A conversion exception here, such as a name given as a number, lands in the outer
            // catch and refuses the list.
            ZevuCountry country = entry.get<ZevuCountry>();
            if (!country.country || !country.name) {
                refused = listError("a country without code or name in " + source);
                return false;
            }
            std::vector<ZevuCity> keptCities;
            for (auto& cityEntry : cities) {
                // data_centers is taken out of each city the same way, so a bad data centre leaves
                // out only itself.
                nlohmann::json dataCenters = nlohmann::json::array();
                if (cityEntry.is_object()) {
                    if (auto d = cityEntry.find("data_centers"); d != cityEntry.end() && d->is_array()) {
                        dataCenters = std::move(*d);
                        cityEntry.erase("data_centers");
                    }
                }
                ZevuCity city;
                try {
                    // A city that does not convert is logged and skipped together with its data
                    // centres.
                    city = cityEntry.get<ZevuCity>();
                } catch (const nlohmann::json::exception& e) {
                    morvex::log::nslog("ServerCatalog: left out a city of " + *country.country + " in " + source + ": " +
                                       e.what());
                    continue;
                }
                std::vector<ZevuDatacenters> kept;
                kept.reserve(dataCenters.size());
                for (const auto& dcEntry : dataCenters) {
                    std::string why;
                    auto dc = dataCenterFrom(dcEntry, why);
                    if (!dc) {
                        morvex::log::nslog("ServerCatalog: left out a data centre of city " + std::to_string(city.cityId) +
                                           " in " + source + ": " + why);
                        continue;
                    }
                    // Even on this lenient path, a missing or repeated id refuses the whole list.
                    if (!admit(*dc)) return false;
                    kept.push_back(std::move(*dc));
                }
                city.data_centers = std::move(kept);
                keptCities.push_back(std::move(city));
            }
            keptCities.shrink_to_fit();
            country.cities = std::move(keptCities);
            // Both made when the country is handed out (countries()).
            country.dataCenters.reset();
            country.protocols.reset();
            catalog->countries_.push_back(std::move(country));
            return true;
        } catch (const nlohmann::json::exception& e) {
            refused = listError(std::string(e.what()) + " in " + source);
            return false;
        }
    };
    // Each element of the top-level "countries" array reaches the callback as its own events;
    // replay rebuilds a document only for the ones UsualCountry declines.
    auto doc = morvex::json::parseTextStreaming(text, "countries", [&](morvex::json::Events events) {
        if (const auto usual = readUsualCountry(events)) return *usual;
        return readCountry(morvex::json::replay(events));
    });
    // Checked before the stream's result, so a refused country's reason is the one reported.
    if (refused) return morvex::fail(*refused);
    if (!doc) return morvex::fail(listError(doc.error() + " in " + source));
    try {
        // A list whose "countries" key is missing or not an array fails here.
        if (!doc->is_object() || !doc->contains("countries") || !(*doc)["countries"].is_array())
            return morvex::fail(listError("no \"countries\" array in " + source));
        // defaultRecommendedCountry is optional; a missing or non-string value leaves it empty.
        if (auto d = doc->find("defaultRecommendedCountry"); d != doc->end() && d->is_string())
            catalog->defaultRecommended_ = d->get<std::string>();
        if (auto hosts = doc->find("dedicatedHosts"); hosts != doc->end() && hosts->is_array()) {
            for (const auto& entry : *hosts) {
                // An empty string counts as absent, the same as a missing or non-string key.
                const auto text = [&](const char* key) -> std::optional<std::string> {
                    auto it = entry.is_object() ? entry.find(key) : entry.end();
                    if (it == entry.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) return std::nullopt;
                    return it->get<std::string>();
                };
                const auto hostname = text("hostname"), ip = text("ip");
                const auto cityId = entry.is_object() ? entry.find("cityId") : entry.end();
                // Each dedicated host needs a name, an address and an integer cityId among the
                // countries already read; every country is read by now, so city() can check it.
                if (!hostname || !ip || cityId == entry.end() || !cityId->is_number_integer() ||
                    !catalog->city(cityId->get<std::int64_t>())) {
                    morvex::log::nslog("ServerCatalog: left out a dedicated host in " + source +
                                       ": it needs a host name, an address and a city of the list");
                    continue;
                }
                catalog->dedicated_.push_back({*hostname, *ip, cityId->get<std::int64_t>()});
            }
        }
    } catch (const nlohmann::json::exception& e) {
        return morvex::fail(listError(std::string(e.what()) + " in " + source));
    }
    // Handed out as const: the catalog is never changed after parsing.
    return std::shared_ptr<const ServerCatalog>(std::move(catalog));
}

// For example, with known protocols [A, B] and a list whose words are [B, C], knownAt is [none,
// 0].
std::vector<ZevuCountry> ServerCatalog::countries() const {
    // Where each protocol the SDK knows stands among the list's words (none when the list lacks
    // it), in the SDK's order of preference: looked up once, not for each country.
    const auto& known = knownProtocolWords();
    std::vector<std::optional<std::size_t>> knownAt;
    knownAt.reserve(known.size());
    for (const auto& word : known) {
        const auto at = std::find(words_.begin(), words_.end(), word);
        knownAt.push_back(at == words_.end() ? std::nullopt : std::optional(static_cast<std::size_t>(at - words_.begin())));
    }
    // Made in place, in runs of countries on threads of their own: at a large list the copy is
    // mostly fresh memory. A run only reads the list and writes its own places.
    std::vector<ZevuCountry> out(countries_.size());
    // Each run reuses one `offered` vector, indexed by word index and cleared for every country.
    morvex::inChunks(countries_.size(), kCountriesPerCopyRun, [&](std::size_t, std::size_t begin, std::size_t end) {
        std::vector<bool> offered(words_.size());
        for (std::size_t i = begin; i < end; ++i) {
            ZevuCountry& copy = out[i];
            copy = countries_[i];
            std::fill(offered.begin(), offered.end(), false);
            std::vector<ZevuDatacenters> all;
            if (copy.cities) {
                for (auto& city : *copy.cities) {
                    if (!city.data_centers) continue;
                    for (const auto& dc : *city.data_centers) {
                        // value_or(0) matches the key keepOffer used; every kept data centre has
                        // an id, so its offer is found.
                        const auto it = offers_.find(dc.dataCenterId.value_or(0));
                        if (it == offers_.end()) continue;
                        // Marks each word this data centre offers; the country's protocols are the
                        // union over all its data centres.
                        for (std::uint32_t w = 0; w < it->second.protocolCount; ++w)
                            offered[protocolWords_[it->second.protocolsAt + w]] = true;
                    }
                    // The country's dataCenters collects every city's data centres in city order,
                    // even one without an offer.
                    all.insert(all.end(), city.data_centers->begin(), city.data_centers->end());
                }
            }
            // Counted first, so the list is made at its size and holds no spare places.
            const auto isOffered = [&](const std::optional<std::size_t>& at) { return at && offered[*at]; };
            std::vector<ZevuProtocol> protocols;
            // Reserves exactly the number of known protocols that are offered.
            protocols.reserve(static_cast<std::size_t>(std::count_if(knownAt.begin(), knownAt.end(), isOffered)));
            // Protocols follow the SDK's order of preference, not the list's order of words.
            for (std::size_t k = 0; k < known.size(); ++k)
                if (isOffered(knownAt[k])) protocols.emplace_back(known[k]);
            copy.dataCenters = std::move(all);
            copy.protocols = std::move(protocols);
        }
    });
    return out;
}

// Linear search; new words are only appended, so an index once given never changes: with words
// [udp, tcp], "tcp" gives 1 and "wg" is appended as 2.
std::uint32_t ServerCatalog::wordIndex(const std::string& word) {
    const auto at = std::find(words_.begin(), words_.end(), word);
    if (at != words_.end()) return static_cast<std::uint32_t>(at - words_.begin());
    words_.push_back(word);
    return static_cast<std::uint32_t>(words_.size() - 1);
}

// Each offer is a contiguous run starting at the pool's size before appending: with 5 protocol
// indices already pooled and 2 new protocols, the run holds indices 5 and 6.
void ServerCatalog::keepOffer(ZevuDatacenters& dc) {
    Offer offer;
    offer.protocolsAt = static_cast<std::uint32_t>(protocolWords_.size());
    offer.protocolCount = static_cast<std::uint32_t>(dc.protocols.size());
    for (const auto& w : dc.protocols) protocolWords_.push_back(wordIndex(w));
    offer.portsAt = static_cast<std::uint32_t>(portEntries_.size());
    offer.portCount = static_cast<std::uint32_t>(dc.ports.size());
    for (const auto& [w, port] : dc.ports) portEntries_.emplace_back(wordIndex(w), port);
    offers_.emplace(dc.dataCenterId.value_or(0), offer);
    // Cleared after pooling, so the data centres kept in countries_ carry neither.
    dc.protocols = {};
    dc.ports = {};
}

// Compares the offer's words one by one; a data centre unknown to offers_ offers nothing.
bool ServerCatalog::offers(const ZevuDatacenters& dc, std::string_view word) const {
    const auto it = offers_.find(dc.dataCenterId.value_or(0));
    if (it == offers_.end()) return false;
    for (std::uint32_t i = 0; i < it->second.protocolCount; ++i)
        if (words_[protocolWords_[it->second.protocolsAt + i]] == word) return true;
    return false;
}

// A copy with its pooled protocols and ports restored; a data centre not in offers_ comes back as
// given.
ZevuDatacenters ServerCatalog::whole(const ZevuDatacenters& dc) const {
    ZevuDatacenters out = dc;
    if (const auto it = offers_.find(dc.dataCenterId.value_or(0)); it != offers_.end()) fillOffer(it->second, out);
    return out;
}

// Appends to whatever the data centre already holds, so it expects empty fields, as keepOffer
// leaves them.
void ServerCatalog::fillOffer(const Offer& offer, ZevuDatacenters& dc) const {
    dc.protocols.reserve(offer.protocolCount);
    for (std::uint32_t i = 0; i < offer.protocolCount; ++i) dc.protocols.push_back(words_[protocolWords_[offer.protocolsAt + i]]);
    dc.ports.reserve(offer.portCount);
    for (std::uint32_t i = 0; i < offer.portCount; ++i) {
        const auto& [word, port] = portEntries_[offer.portsAt + i];
        dc.ports.emplace(words_[word], port);
    }
}

// List order, country by country; the pointers stay valid while the catalog lives.
std::vector<ServerCatalog::Place> ServerCatalog::allDataCenters() const {
    std::vector<Place> out;
    for (const auto& c : countries_) {
        if (!c.cities) continue;
        for (const auto& city : *c.cities) {
            if (!city.data_centers) continue;
            for (const auto& dc : *city.data_centers) out.push_back({&c, &city, &dc});
        }
    }
    return out;
}

// Rebuilds the whole place list on each call and returns the first match.
std::optional<ServerCatalog::Place> ServerCatalog::dataCenter(std::int64_t id) const {
    for (const auto& p : allDataCenters()) {
        if (p.dataCenter->dataCenterId == id) return p;
    }
    return std::nullopt;
}

// Matches either host name or address, first in list order.
std::optional<ServerCatalog::Place> ServerCatalog::dataCenterByHost(const std::string& host) const {
    for (const auto& p : allDataCenters()) {
        if (p.dataCenter->hostname == host || p.dataCenter->ip == host) return p;
    }
    return std::nullopt;
}

std::optional<ServerCatalog::DedicatedHost> ServerCatalog::dedicatedHost(const std::string& hostOrIp) const {
    for (const auto& d : dedicated_) {
        if (d.hostname != hostOrIp && d.ip != hostOrIp) continue;
        const auto place = city(d.cityId);  // present: checked when the list was read
        return DedicatedHost{d.hostname, d.ip, place->country, place->city};
    }
    return std::nullopt;
}

// Both sides are uppercased, so "de" finds "DE".
const ZevuCountry* ServerCatalog::countryByCode(const std::string& code) const {
    const std::string wanted = upper(code);
    for (const auto& c : countries_) {
        if (c.country && upper(*c.country) == wanted) return &c;
    }
    return nullptr;
}

// Exact match, case-sensitive, first in list order.
const ZevuCountry* ServerCatalog::countryByName(const std::string& name) const {
    for (const auto& c : countries_) {
        if (c.name == name) return &c;
    }
    return nullptr;
}

// First match in list order; dataCenter stays null.
std::optional<ServerCatalog::Place> ServerCatalog::city(std::int64_t cityId) const {
    for (const auto& c : countries_) {
        if (!c.cities) continue;
        for (const auto& city : *c.cities) {
            if (city.cityId == cityId) return Place{&c, &city, nullptr};
        }
    }
    return std::nullopt;
}

// Only code, name and ISO code are copied; latency and the lists stay empty.
ZevuCountry countryHeader(const ZevuCountry& country) {
    ZevuCountry h;
    h.country = country.country;
    h.name = country.name;
    h.iso_code = country.iso_code;
    return h;
}

// Only id, name and country are copied; latency and data centres stay empty.
ZevuCity cityHeader(const ZevuCity& city) {
    ZevuCity h;
    h.cityId = city.cityId;
    h.name = city.name;
    h.country = city.country;
    return h;
}

}  // namespace zevu::detail
