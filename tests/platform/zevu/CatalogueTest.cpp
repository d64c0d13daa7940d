// The server list, the catalogue answers, the recommended location and the SDK's record coding.
#include <fstream>
#include <future>
#include <set>

#include "support/TestSupport.h"
#include "ZevuTestSupport.h"
#include "zevu/internal/ServerCatalog.h"

namespace zevu::test {
namespace {

// Fixture built on ZevuTest, which supplies `manager`. Its two helpers turn the manager's pair of
// callbacks into a blocking call: a promise is fulfilled by whichever callback fires, and the
// helper then reads the future.
class CatalogueTest : public ZevuTest {
protected:
    // Returns the country list. It returns an empty vector when success delivers nullopt or when
    // the error callback fires. The error path also records a non-fatal failure, so the calling
    // test continues with an empty list rather than stopping.
    std::vector<ZevuCountry> fetchCountries() {
        std::promise<std::vector<ZevuCountry>> got;
        manager->getCountriesWithSuccess(
            [&](std::optional<std::vector<ZevuCountry>> list) { got.set_value(list.value_or(std::vector<ZevuCountry>{})); },
            [&](std::optional<Error> e) { ADD_FAILURE() << (e ? e->message : "no error"); got.set_value({}); });
        auto f = got.get_future();
        // The timeout only turns into a failed expectation. f.get() below still blocks until one
        // of the callbacks sets the value.
        EXPECT_EQ(f.wait_for(morvex::test::kWaitTimeout), std::future_status::ready);
        return f.get();
    }
    // Unlike fetchCountries, this has no timeout, and it folds an error into nullopt. A caller
    // therefore cannot tell an empty answer from a failure, so the error-code check below calls
    // the manager directly.
    std::optional<ZevuLocation> recommended() {
        std::promise<std::optional<ZevuLocation>> got;
        manager->getRecommendedLocation([&](std::optional<ZevuLocation> l) { got.set_value(l); },
                                        [&](std::optional<Error>) { got.set_value(std::nullopt); });
        return got.get_future().get();
    }
};

// Matches by textual prefix only. The address is never parsed, so only its leading characters are
// checked.
bool isDocumentationAddress(const std::string& ip) {
    return ip.starts_with("192.0.2.") || ip.starts_with("198.51.100.") || ip.starts_with("203.0.113.");
}

// Checks every country, city and data centre in the public list for required fields and for unique
// ids and addresses. Public records must carry no protocols, ports or latency. The catalogue file
// read directly must still hold those protocols and ports.
TEST_F(CatalogueTest, TheServerListLooksRealAndNamesNoRealHost) {
    const auto countries = fetchCountries();
    EXPECT_GE(countries.size(), 80u);
    std::set<std::int64_t> dcIds, cityIds;
    std::set<std::string> ips;
    for (const auto& c : countries) {
        SCOPED_TRACE(c.country.value_or("?"));
        // ASSERT returns from the whole test body, so the first country missing a field ends the
        // test, not just this iteration.
        ASSERT_TRUE(c.country && c.name && c.cities && c.dataCenters && c.protocols);
        EXPECT_GE(c.cities->size(), 2u);
        EXPECT_FALSE(c.protocols->empty());
        std::size_t inCities = 0;
        for (const auto& city : *c.cities) {
            // set::insert reports false in .second for a key already present. Because the sets
            // span the whole loop, a city id repeated in any other country also fails.
            EXPECT_TRUE(cityIds.insert(city.cityId).second);
            EXPECT_EQ(city.country, c.country);
            ASSERT_TRUE(city.data_centers && !city.data_centers->empty());
            inCities += city.data_centers->size();
            for (const auto& dc : *city.data_centers) {
                ASSERT_TRUE(dc.dataCenterId && dc.ip && dc.hostname && dc.port && dc.nasIdentifier);
                // dcIds and ips live outside the country loop, so ids and addresses must be unique
                // across the entire list, not per country.
                EXPECT_TRUE(dcIds.insert(*dc.dataCenterId).second);
                EXPECT_TRUE(ips.insert(*dc.ip).second);
                EXPECT_TRUE(isDocumentationAddress(*dc.ip)) << *dc.ip;
                EXPECT_TRUE(dc.hostname->ends_with(".invalid")) << *dc.hostname;
                EXPECT_TRUE(dc.protocols.empty() && dc.ports.empty()) << "what a data centre offers stays in the SDK";
                EXPECT_EQ(dc.latency, 0);
            }
        }
        // The flat dataCenters list must match the cities' total count. For example, cities
        // holding 3 and 2 centres need exactly 5 entries. Only the count is compared, not which
        // centres appear.
        EXPECT_EQ(c.dataCenters->size(), inCities);
    }
    // Each data centre of the list offers a protocol, on a port for each word it offers.
    const auto list = detail::ServerCatalog::load(*detail::ServerCatalog::defaultPath());
    ASSERT_TRUE(list) << list.error().message;
    for (const auto& place : (*list)->allDataCenters()) {
        // whole() gives the full record for a place's data centre, including the protocols and
        // port table stripped from the public copy.
        const auto dc = (*list)->whole(*place.dataCenter);
        EXPECT_FALSE(dc.protocols.empty()) << *dc.dataCenterId;
        // Each offered protocol word must be a key of the port table. Ports for words that are not
        // offered are not checked.
        for (const auto& word : dc.protocols) EXPECT_NE(dc.ports.find(word), dc.ports.end()) << *dc.dataCenterId << " " << word;
    }
    // Every mark occurs somewhere.
    auto any = [&](auto pred) {
        for (const auto& c : countries)
            for (const auto& dc : *c.dataCenters)
                if (pred(dc)) return true;
        return false;
    };
    EXPECT_TRUE(any([](const ZevuDatacenters& d) { return d.p2p; }));
    EXPECT_TRUE(any([](const ZevuDatacenters& d) { return d.quantumResistant; }));
    EXPECT_TRUE(any([](const ZevuDatacenters& d) { return d.obfuscated; }));
}

// Empty text, invalid JSON, a non-array countries value and a country with no code must each reach
// the error block as ServerListUnavailable, with a message naming the file.
TEST_F(CatalogueTest, ABrokenServerListIsReportedNotHidden) {
    morvex::test::TempDir dir;
    struct Case {
        const char* text;
    } cases[] = {{""}, {"{not json"}, {"{\"countries\": 3}"}, {"{\"countries\": [{\"name\": \"No code\"}]}"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Resetting before each case makes sharedInstance build a fresh manager that reads the
        // newly written file instead of one already loaded.
        ZevuTestAPI::reset();
        ZevuTestAPI::setTimeScale(0.01);
        // The temporary ofstream is destroyed at the end of this statement, flushing and closing
        // the file before the path is handed over.
        std::ofstream(dir.path() / "servers.json") << c.text;
        ZevuTestAPI::setServerListPath(dir.path() / "servers.json");
        auto m = ZevuManager::sharedInstanceWithZevuConfiguration(ZevuConfiguration{});
        std::promise<Error> failed;
        // The success callback also fulfils the promise, so a list wrongly accepted is caught by
        // the code check below instead of leaving the test waiting.
        m->getCountriesWithSuccess([&](auto) { failed.set_value(Error()); },
                                   [&](std::optional<Error> e) { failed.set_value(e.value_or(Error())); });
        // There is no timeout here: if neither callback fires, the test blocks.
        auto e = failed.get_future().get();
        EXPECT_EQ(e.code, ErrorCode::ServerListUnavailable);
        EXPECT_NE(e.message.find("servers.json"), std::string::npos) << e.message;
    }
}

TEST_F(CatalogueTest, ScriptedCountryFailureReachesTheErrorBlock) {
    // Scripts the next country requests to fail with TimedOut. The success callback sends 0, and
    // an error without a value also sends 0, so either one fails the comparison.
    ZevuTestAPI::failCountryRequests(makeError(ErrorCode::TimedOut));
    std::promise<int> code;
    manager->getCountriesWithSuccess([&](auto) { code.set_value(0); },
                                     [&](std::optional<Error> e) { code.set_value(e ? e->code : 0); });
    EXPECT_EQ(code.get_future().get(), ErrorCode::TimedOut);
}

TEST_F(CatalogueTest, RecommendedLocationComesFromTheListAndFollowsMeasurements) {
    auto first = recommended();
    ASSERT_TRUE(first && first->country && first->city);
    EXPECT_EQ(first->country->country, "US");  // nothing measured yet: the list's default country
    EXPECT_TRUE(first->city->name);
    EXPECT_EQ(first->city->country, "US");

    // An empty answer makes recommended() give nullopt. Since that helper also gives nullopt on
    // error, the error path is checked separately with its code below.
    ZevuTestAPI::setRecommendedLocationAnswer(std::optional<ZevuLocation>{});
    EXPECT_FALSE(recommended());
    ZevuTestAPI::setRecommendedLocationAnswer(std::nullopt, makeError(ErrorCode::TimedOut));
    std::promise<int> code;
    manager->getRecommendedLocation([&](auto) { code.set_value(0); },
                                    [&](std::optional<Error> e) { code.set_value(e ? e->code : 0); });
    EXPECT_EQ(code.get_future().get(), ErrorCode::TimedOut);
}

// Round-trips a fully filled country through encodeRecord and decodeRecord. Equality covers every
// field, so a field the coding drops or renames fails here.
TEST(ZevuRecords, CountriesSurviveTheirCodingAndBadTextDecodesToNothing) {
    ZevuCountry c;
    c.country = "DE";
    c.name = "Germany";
    c.iso_code = "DE";
    ZevuDatacenters dc;
    dc.dataCenterId = 7;
    dc.ip = "192.0.2.7";
    dc.hostname = "de-x.zevu.invalid";
    dc.latency = 12;
    dc.protocols = {"IKEV"};
    c.dataCenters = std::vector{dc};
    c.cities = std::vector{ZevuCity{.cityId = 42, .name = "Berlin", .country = "DE", .data_centers = std::vector{dc}}};
    c.protocols = std::vector{ZevuProtocol("IKEV"), ZevuProtocol("WireGuard")};
    auto back = decodeRecord<ZevuCountry>(encodeRecord(c));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, c);

    ZevuCountry bare;  // absent lists stay absent, not empty
    auto bareBack = decodeRecord<ZevuCountry>(encodeRecord(bare));
    ASSERT_TRUE(bareBack);
    EXPECT_FALSE(bareBack->cities);
    EXPECT_FALSE(bareBack->dataCenters);

    // Empty text, an array instead of an object, a numeric cities field and a numeric name must
    // each decode to an empty result, never a partial record.
    for (const char* bad : {"", "[]", "{\"cities\": 4}", "{\"name\": 5}"}) EXPECT_FALSE(decodeRecord<ZevuCountry>(bad)) << bad;
}

// A location as an earlier run stored it, every key present: it reads into each field, and writing
// it again gives the same keys and values, so a stored record never loses a field to a renamed key.
TEST(ZevuRecords, AStoredLocationReadsIntoEveryFieldAndWritesBackTheSameKeys) {
    // The country's data-centre entry shows what writing keeps. Protocols is written even when
    // empty, and flags and load are written when false or zero, while absent ip, hostname, port
    // and ports keys stay absent. The protocol is written as its word plus derived name.
    const auto stored = nlohmann::json::parse(R"({
        "ip": "198.51.100.4",
        "server": {"nasIdentifier": "nas-7", "hostname": "de-7.zevu.invalid", "ip": "192.0.2.7"},
        "city": {"cityId": 42, "name": "Berlin", "country": "DE", "latency": 9,
                 "data_centers": [{"dataCenterId": 8, "latency": 9, "ip": "192.0.2.8", "hostname": "de-8.zevu.invalid",
                                   "port": 443, "ports": {"UDP": 1194, "TCP": 443}, "protocols": ["UDP", "TCP"],
                                   "nasIdentifier": "nas-8", "p2p": true, "quantumResistant": true,
                                   "obfuscated": true, "load": 37}]},
        "country": {"country": "DE", "name": "Germany", "iso_code": "DEU", "latency": 12,
                    "cities": [{"cityId": 43, "latency": 0}],
                    "dataCenters": [{"dataCenterId": 9, "latency": 12, "protocols": [], "p2p": false,
                                     "quantumResistant": false, "obfuscated": false, "load": 0}],
                    "protocols": [{"protocol": "IKEV", "name": "IKEv2"}]}
    })");
    const ZevuDatacenters berlin{.dataCenterId = 8, .latency = 9, .ip = "192.0.2.8", .hostname = "de-8.zevu.invalid",
                                 .port = 443, .ports = {{"UDP", 1194}, {"TCP", 443}}, .protocols = {"UDP", "TCP"},
                                 .nasIdentifier = "nas-8", .p2p = true, .quantumResistant = true, .obfuscated = true,
                                 .load = 37};
    ZevuLocation expected;
    expected.ip = "198.51.100.4";
    expected.server = ZevuServer{.nasIdentifier = "nas-7", .hostname = "de-7.zevu.invalid", .ip = "192.0.2.7"};
    // The JSON's city latency 9 must land in the city's own field, separate from the latency of
    // its data centre.
    expected.city = ZevuCity{.cityId = 42, .name = "Berlin", .country = "DE", .data_centers = std::vector{berlin}, .latency = 9};
    expected.country = ZevuCountry{.country = "DE", .name = "Germany", .iso_code = "DEU",
                                   .cities = std::vector{ZevuCity{.cityId = 43}},
                                   .dataCenters = std::vector{ZevuDatacenters{.dataCenterId = 9, .latency = 12}},
                                   .protocols = std::vector{ZevuProtocol("IKEV")}, .latency = 12};

    const auto read = stored.get<ZevuLocation>();
    EXPECT_EQ(read, expected);
    // nlohmann object equality ignores key order, so this checks the exact set of keys and their
    // values. An extra or renamed key written back fails.
    EXPECT_EQ(nlohmann::json(read), stored);
}

// Protocol words map to a display name and a canonical word. For example, "IKEv2" becomes "IKEV"
// and "udp" becomes "UDP". Unknown or empty words give neither.
TEST(ZevuRecords, ProtocolWordsAndNames) {
    struct Case {
        const char* word;
        std::optional<std::string> name;
        std::optional<std::string> canonical;
        bool extension;
    } cases[] = {
        {"IPSEC", "IPSec", "IPSEC", false},  {"IKEV", "IKEv2", "IKEV", false},
        {"IKEv2", "IKEv2", "IKEV", false},   {"TCP", "OpenVPN-TCP", "TCP", true},
        {"udp", "OpenVPN-UDP", "UDP", true}, {"WireGuard", "WireGuard", "WireGuard", true},
        {"PPTP", std::nullopt, std::nullopt, false}, {"", std::nullopt, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        ZevuProtocol p(c.word);
        EXPECT_EQ(p.name(), c.name);
        EXPECT_EQ(p.canonicalWord(), c.canonical);
        EXPECT_EQ(p.needsSystemExtension(), c.extension);
    }
    // A default-constructed protocol has no name.
    EXPECT_FALSE(ZevuProtocol().name());
}

// A data centre's ports: ordered by word whatever order they came in, each word once (its first
// port kept), found by exact word only; stored and read back as the same object.
TEST(ZevuRecords, APortTableKeepsEachWordOnceInOrder) {
    using Entries = std::vector<std::pair<std::string, int>>;
    // Copies the table in iteration order, so the comparisons below check ordering as well as
    // content.
    auto entries = [](const PortTable& t) { return Entries(t.begin(), t.end()); };

    // With an initializer list, a repeated "IKEV" keeps its first port, 500, and drops 4500. The
    // empty word sorts before every other word.
    const PortTable given = {{"WireGuard", 51820}, {"IKEV", 500}, {"UDP", 1194}, {"IKEV", 4500}, {"", 1}};
    EXPECT_EQ(entries(given), (Entries{{"", 1}, {"IKEV", 500}, {"UDP", 1194}, {"WireGuard", 51820}}));

    PortTable added;
    // emplace on an existing word changes nothing: the later ("UDP", 9) is dropped and 1194 stays.
    for (const auto& [word, port] : Entries{{"UDP", 1194}, {"TCP", 443}, {"UDP", 9}, {"IKEV", 500}}) added.emplace(word, port);
    EXPECT_EQ(entries(added), (Entries{{"IKEV", 500}, {"TCP", 443}, {"UDP", 1194}}));
    // On a duplicate, emplace returns false plus an iterator to the entry already there, whose
    // port is unchanged.
    const auto [again, wasAdded] = added.emplace("TCP", 80);
    EXPECT_FALSE(wasAdded);
    EXPECT_EQ(again->second, 443);

    // Lookup is exact and case-sensitive. "T" (a prefix), "TCPX" (longer) and "tcp" (other case)
    // all miss, unlike ZevuProtocol, which accepts "udp".
    for (const auto& [word, port] : std::vector<std::pair<std::string, std::optional<int>>>{
             {"TCP", 443}, {"IKEV", 500}, {"UDP", 1194}, {"T", std::nullopt}, {"TCPX", std::nullopt}, {"tcp", std::nullopt},
             {"", std::nullopt}, {"ZZZ", std::nullopt}}) {
        const auto at = added.find(word);
        EXPECT_EQ(at == added.end() ? std::nullopt : std::optional(at->second), port) << word;
    }

    added["WireGuard"] = 51820;  // new: added in its place
    added["TCP"] = 8443;          // there: its port changed
    EXPECT_EQ(entries(added), (Entries{{"IKEV", 500}, {"TCP", 8443}, {"UDP", 1194}, {"WireGuard", 51820}}));

    ZevuDatacenters dc;
    dc.dataCenterId = 1;
    dc.ports = added;
    const auto back = decodeRecord<ZevuDatacenters>(encodeRecord(dc));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->ports, added);
    // Ports are encoded as a JSON object keyed by word in table order, not as an array of pairs.
    EXPECT_EQ(nlohmann::json::parse(encodeRecord(dc))["ports"],
              nlohmann::json({{"IKEV", 500}, {"TCP", 8443}, {"UDP", 1194}, {"WireGuard", 51820}}));
    // Rejects an array of pairs, a bare string and a port given as text. Each one fails the whole
    // record.
    for (const char* bad : {R"({"ports": [["UDP", 1194]]})", R"({"ports": "UDP"})", R"({"ports": {"UDP": "1194"}})"})
        EXPECT_FALSE(decodeRecord<ZevuDatacenters>(bad)) << bad;
}

TEST(ZevuRecords, PropertiesReadBackWhatWasSetAndNothingElse) {
    // initWithProtocol gives the SmartConnect target with the given tags. The optional settings
    // then test false until a setter is called.
    auto p = ZevuProperties::initWithProtocol(ZevuProtocol("IPSEC"), {0, 7});
    EXPECT_EQ(p.target(), ZevuProperties::Target::SmartConnect);
    EXPECT_EQ(p.tags(), (std::vector<int>{0, 7}));
    EXPECT_EQ(p.protocol(), ZevuProtocol("IPSEC"));
    EXPECT_FALSE(p.secondaryProtocol());
    EXPECT_FALSE(p.enableProtocolSwitch());
    EXPECT_FALSE(p.useLastSuccessfulDialedProtocol());
    EXPECT_FALSE(p.useAutomaticPort());
    EXPECT_FALSE(p.serverFilters());
    p.setSecondaryProtocol(ZevuProtocol("UDP"));
    p.setTertiaryProtocol(ZevuProtocol("TCP"));
    p.setEnableProtocolSwitch(false);
    p.setUseLastSuccessfulDialedProtocol(true);
    p.setUseAutomaticPort(true);
    // Setting an empty filter list makes serverFilters() present but empty, whereas before any
    // call it tested false.
    p.setServerFilters({});
    EXPECT_EQ(p.secondaryProtocol(), ZevuProtocol("UDP"));
    EXPECT_EQ(p.tertiaryProtocol(), ZevuProtocol("TCP"));
    EXPECT_EQ(p.enableProtocolSwitch(), false);
    EXPECT_EQ(p.useLastSuccessfulDialedProtocol(), true);
    EXPECT_EQ(p.useAutomaticPort(), true);
    ASSERT_TRUE(p.serverFilters());
    EXPECT_TRUE(p.serverFilters()->empty());

    auto hosts = ZevuProperties::initWithMultipleDedicatedHost(
        {ZevuMultipleDNS("a.example.invalid", "a.example.invalid", ZevuProtocol("IKEV")),
         ZevuMultipleDNS("b.example.invalid", "b.example.invalid", ZevuProtocol("UDP"))},
        ZevuProtocol("IKEV"));
    ASSERT_EQ(hosts.dedicatedHosts().size(), 2u);
    EXPECT_EQ(hosts.dedicatedHosts()[1].dedicatedHostName(), "b.example.invalid");
    // The dedicated host's protocol keeps the word it was given, so "UDP" reports the same name as
    // in the protocol table test.
    EXPECT_EQ(hosts.dedicatedHosts()[1].protocol().name(), "OpenVPN-UDP");
    auto one = ZevuProperties::initWithDedicatedHostName("h.invalid", "192.0.2.9", ZevuProtocol("IKEV"));
    ASSERT_EQ(one.dedicatedHosts().size(), 1u);
    EXPECT_EQ(one.dedicatedHosts()[0].dedicatedHostIP(), "192.0.2.9");
    // With no protocol passed, initWithCity keeps the city's id and leaves protocol() unset.
    auto city = ZevuProperties::initWithCity(ZevuCity{.cityId = 42}, std::nullopt);
    EXPECT_EQ(city.city()->cityId, 42);
    EXPECT_FALSE(city.protocol());
}

}  // namespace
}  // namespace zevu::test
