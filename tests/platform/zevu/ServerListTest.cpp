// Reading the SDK's server list file: entries whose numbers do not fit their fields.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>

#include "FakeService.h"

#include "foundation/Log.h"
#include "support/TestSupport.h"
#include "zevu/internal/ServerCatalog.h"

namespace zevu::test {
namespace {

using detail::ServerCatalog;

std::string listWith(const std::string& dataCenter, const std::string& city = R"("cityId": 10)") {
    return R"({"countries": [{"country": "DE", "name": "Germany", "cities": [
               {"cityId": 1, "name": "Berlin", "country": "DE", "data_centers": [
                 {"dataCenterId": 100, "ip": "192.0.2.1", "port": 443, "ports": {"UDP": 1194}, "protocols": ["UDP"]}]},
               {)" + city + R"(, "name": "Munich", "country": "DE", "data_centers": [)" + dataCenter + "]}]}]}";
}

// Casting such a number to its integer field is undefined (a port of 4e9), and one that wraps reads
// as another port; the entry is left out, with a console line, and the rest of the list stands.
TEST(ServerListTest, NumbersThatDoNotFitTheirFieldsLeaveOutTheirEntry) {
    struct Case {
        const char* name;
        std::string dataCenter;
        bool kept;
    } cases[] = {
        {"a port of 4e9", R"({"dataCenterId": 200, "port": 4e9})", false},
        {"a port of 4000000000", R"({"dataCenterId": 200, "port": 4000000000})", false},
        {"a port of -4e9", R"({"dataCenterId": 200, "port": -4e9})", false},
        {"a port past 65535", R"({"dataCenterId": 200, "port": 70000})", false},
        {"a fractional port", R"({"dataCenterId": 200, "port": 443.5})", false},
        {"a protocol port of 1e12", R"({"dataCenterId": 200, "ports": {"UDP": 1e12}})", false},
        {"an id of 1e19", R"({"dataCenterId": 1e19})", false},
        {"an id of 18446744073709551615", R"({"dataCenterId": 18446744073709551615})", false},
        {"a load of 1e300", R"({"dataCenterId": 200, "load": 1e300})", false},
        {"a latency of -1e30", R"({"dataCenterId": 200, "latency": -1e30})", false},
        {"a port as text", R"({"dataCenterId": 200, "port": "443"})", false},
        {"a port of 443.0", R"({"dataCenterId": 200, "port": 443.0})", true},
        {"an id of 2^53", R"({"dataCenterId": 9007199254740992, "port": 0})", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        morvex::test::TempDir dir;
        std::ofstream(dir.path() / "servers.json") << listWith(c.dataCenter);
        morvex::log::Capture capture;
        auto catalog = ServerCatalog::load(dir.path() / "servers.json");
        ASSERT_TRUE(catalog) << catalog.error().message;
        const auto all = (*catalog)->allDataCenters();
        EXPECT_EQ(all.size(), c.kept ? 2u : 1u);
        EXPECT_TRUE((*catalog)->dataCenter(100));
        EXPECT_EQ(capture.containsText("left out a data centre"), !c.kept);
        if (c.kept) {
            EXPECT_EQ(all.back().dataCenter->port.value_or(-1), c.dataCenter.find("443") != std::string::npos ? 443 : 0);
        }
        EXPECT_EQ((*catalog)->countries().front().dataCenters->size(), all.size());
    }
}

TEST(ServerListTest, ACityWhoseIdDoesNotFitIsLeftOutWithItsDataCentres) {
    morvex::test::TempDir dir;
    std::ofstream(dir.path() / "servers.json")
        << listWith(R"({"dataCenterId": 200, "port": 443})", R"("cityId": 1e20)");
    morvex::log::Capture capture;
    auto catalog = ServerCatalog::load(dir.path() / "servers.json");
    ASSERT_TRUE(catalog) << catalog.error().message;
    EXPECT_EQ((*catalog)->countries().front().cities->size(), 1u);
    EXPECT_EQ((*catalog)->allDataCenters().size(), 1u);
    EXPECT_TRUE(capture.containsText("left out a city"));
}

// The service's dedicated hosts are known by name and address with their city, in no country's
// list; an entry that does not read, or names a city the list lacks, is left out.
TEST(ServerListTest, DedicatedHostsAreKnownWithTheirCityAndBadEntriesAreLeftOut) {
    struct Case {
        const char* name;
        std::string entry;
        bool kept;
    } cases[] = {
        {"a host in Munich", R"({"hostname": "one.dedicated.invalid", "ip": "198.51.100.100", "cityId": 10})", true},
        {"no address", R"({"hostname": "one.dedicated.invalid", "cityId": 10})", false},
        {"an empty host name", R"({"hostname": "", "ip": "198.51.100.100", "cityId": 10})", false},
        {"a city the list lacks", R"({"hostname": "one.dedicated.invalid", "ip": "198.51.100.100", "cityId": 99})", false},
        {"a city id as text", R"({"hostname": "one.dedicated.invalid", "ip": "198.51.100.100", "cityId": "10"})", false},
        {"not an object", R"("one.dedicated.invalid")", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = listWith(R"({"dataCenterId": 200, "ip": "192.0.2.2"})");
        text.insert(text.rfind('}'), R"(, "dedicatedHosts": [)" + c.entry + "]");
        morvex::log::Capture capture;
        auto catalog = ServerCatalog::parse(text, "list");
        ASSERT_TRUE(catalog) << catalog.error().message;
        EXPECT_EQ((*catalog)->allDataCenters().size(), 2u) << "no data centre of a country's";
        const auto byName = (*catalog)->dedicatedHost("one.dedicated.invalid");
        const auto byAddress = (*catalog)->dedicatedHost("198.51.100.100");
        EXPECT_EQ(byName.has_value(), c.kept);
        EXPECT_EQ(byAddress.has_value(), c.kept);
        EXPECT_EQ(capture.containsText("left out a dedicated host"), !c.kept);
        if (!c.kept) continue;
        EXPECT_EQ(byName->ip, "198.51.100.100");
        EXPECT_EQ(byName->country->country, "DE");
        EXPECT_EQ(byName->city->name, "Munich");
    }
    EXPECT_FALSE((*ServerCatalog::parse(listWith("{\"dataCenterId\": 200}"), "list"))->dedicatedHost("other.invalid"));
}

// One GET to the local service; the whole answer, head and body, as it came ("" when none came).
std::string getOnce(std::uint16_t port, const std::string& path) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return {};
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
            char buffer[4096];
            for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, std::size_t(n));
        }
    }
    ::close(fd);
    return answer;
}

// The dedicated IP the fake service hands the signed-in user (`./dev run`, the tests) stands on a
// host of the SDK's own list, in the country the service names: a dedicated-IP connection then comes
// back with a country and a city for the dashboard's card.
TEST(ServerListTest, TheFakeServicesDedicatedIPIsAHostOfTheBundledList) {
    morvex::fake::FakeService service;
    ASSERT_TRUE(service.start());
    const auto body = [&](const std::string& path) {
        const std::string answer = getOnce(service.port(), path);
        EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << path << ": " << answer.substr(0, 80);
        const auto start = answer.find("\r\n\r\n");
        const auto json = nlohmann::json::parse(start == std::string::npos ? "" : answer.substr(start + 4), nullptr, false);
        return json.is_object() ? json.value("body", nlohmann::json::object()) : nlohmann::json::object();
    };
    const auto detail = body("/MorvexVPN/user/dedicatedipdetail/v3");
    const auto status = body("/MorvexVPN/status/dedicated/ip");
    const std::string ip = detail.value("ip", "");
    ASSERT_FALSE(ip.empty());
    EXPECT_EQ(status.value("dedicated_ip", ""), ip);
    ASSERT_TRUE(detail.contains("hosts") && !detail["hosts"].empty());

    const auto path = ServerCatalog::defaultPath();
    ASSERT_TRUE(path);
    auto catalog = ServerCatalog::load(*path);
    ASSERT_TRUE(catalog) << catalog.error().message;
    const auto byAddress = (*catalog)->dedicatedHost(ip);
    ASSERT_TRUE(byAddress) << ip << " is no dedicated host of the list";
    EXPECT_EQ(byAddress->country->country, detail.value("iso", ""));
    EXPECT_TRUE(byAddress->city->name && !byAddress->city->name->empty());
    for (const auto& host : detail["hosts"]) {
        const std::string dns = host.value("dns", "");
        SCOPED_TRACE(dns);
        const auto byName = (*catalog)->dedicatedHost(dns);
        ASSERT_TRUE(byName) << "the list does not know the host";
        EXPECT_EQ(byName->ip, ip);
    }
}

// The list keeps what a data centre offers apart from it, as indices into its words; whatever the
// file says (words out of order, repeated, unknown to the SDK, ports under any word, none at all)
// comes back out exactly, and a country offers the protocols its data centres offer, in the SDK's
// order, found across all of its cities.
TEST(ServerListTest, WhatADataCentreOffersComesBackAsTheListSaysIt) {
    const nlohmann::json dataCenters[] = {
        {{"dataCenterId", 1}, {"ports", {{"WireGuard", 51820}, {"UDP", 1194}}}, {"protocols", {"WireGuard", "UDP"}}},
        {{"dataCenterId", 2}, {"ports", {{"FUTURE", 7}, {"TCP", 443}}}, {"protocols", {"FUTURE", "TCP", "TCP"}}},
        {{"dataCenterId", 3}},
        {{"dataCenterId", 4}, {"ip", "192.0.2.4"}, {"ports", {{"IKEV", 500}}}, {"protocols", {"IKEV"}}},
    };
    const nlohmann::json list = {
        {"countries",
         {{{"country", "DE"}, {"name", "Germany"}, {"protocols", {"IPSEC"}},
           {"cities",
            {{{"cityId", 10}, {"name", "Berlin"}, {"country", "DE"}, {"data_centers", {dataCenters[0], dataCenters[1]}}},
             {{"cityId", 11}, {"name", "Munich"}, {"country", "DE"}, {"data_centers", {dataCenters[2]}}}}}},
          {{"country", "FR"}, {"name", "France"},
           {"cities", {{{"cityId", 20}, {"name", "Paris"}, {"country", "FR"}, {"data_centers", {dataCenters[3]}}}}}}}}};
    auto catalog = ServerCatalog::parse(list.dump(), "a list");
    ASSERT_TRUE(catalog) << catalog.error().message;
    const auto countries = (*catalog)->countries();
    ASSERT_EQ(countries.size(), 2u);

    // Handed out without what they offer: that stays in the list, where whole() reads it.
    auto expected = [&](int i) {
        auto dc = dataCenters[i].get<ZevuDatacenters>();
        dc.protocols = {};
        dc.ports = {};
        return dc;
    };
    const std::vector<ZevuDatacenters> germany = {expected(0), expected(1), expected(2)};
    EXPECT_EQ(countries[0].dataCenters, germany);
    EXPECT_EQ(countries[0].cities->at(0).data_centers, (std::vector<ZevuDatacenters>{expected(0), expected(1)}));
    EXPECT_EQ(countries[1].dataCenters, std::vector<ZevuDatacenters>{expected(3)});
    // Known words only, in the SDK's order; the country's own "protocols" field is not believed.
    std::vector<std::string> offered;
    for (const auto& p : *countries[0].protocols) offered.push_back(*p.protocol());
    std::vector<std::string> wanted;
    for (const auto& w : knownProtocolWords())
        if (w == "TCP" || w == "UDP" || w == "WireGuard") wanted.push_back(w);
    EXPECT_EQ(offered, wanted);
    EXPECT_EQ(countries[1].protocols->size(), 1u);

    // Through a place, the whole record, with what it offers.
    const auto place = (*catalog)->dataCenter(2);
    ASSERT_TRUE(place);
    EXPECT_EQ((*catalog)->whole(*place->dataCenter), dataCenters[1].get<ZevuDatacenters>());
    for (const auto& [word, offers] : std::vector<std::pair<std::string, bool>>{
             {"TCP", true}, {"FUTURE", true}, {"UDP", false}, {"WireGuard", false}, {"", false}})
        EXPECT_EQ((*catalog)->offers(*place->dataCenter, word), offers) << word;
    EXPECT_FALSE((*catalog)->offers(*(*catalog)->dataCenter(3)->dataCenter, "TCP"));
}

// Each data centre of a list as a dial reads it: with its protocols and ports.
std::vector<ZevuDatacenters> asDialled(const ServerCatalog& list) {
    std::vector<ZevuDatacenters> out;
    for (const auto& place : list.allDataCenters()) out.push_back(list.whole(*place.dataCenter));
    return out;
}

// A country of the usual shape is read straight from the text's events, any other as a document;
// both readings agree on every list. A key the SDK does not know sends a country down the document
// road (which ignores it), so each case is read both ways and compared: what is kept, what is left
// out, and why a list is refused.
TEST(ServerListTest, TheUsualShapeIsReadAsTheDocumentReadsIt) {
    const char* const dataCenters[] = {
        R"({"dataCenterId": 100, "ip": "192.0.2.1", "hostname": "a.invalid", "port": 443, "ports": {"UDP": 1194, "TCP": 443},
            "protocols": ["UDP", "TCP"], "nasIdentifier": "a-nas", "p2p": true, "quantumResistant": false, "obfuscated": true,
            "load": 40, "latency": 12})",
        R"({"dataCenterId": 101, "ip": null, "hostname": null, "port": null, "ports": null, "protocols": null,
            "nasIdentifier": null, "p2p": null, "load": null, "latency": null})",
        R"({"dataCenterId": 102})",
        R"({"dataCenterId": 103.0, "load": 5.0})",                  // whole floats: the document reads them
        R"({"dataCenterId": 104, "port": 70000})",                  // not a port: left out
        R"({"dataCenterId": 105, "ports": {"UDP": -1}})",           // not a port: left out
        R"({"dataCenterId": 106, "ports": {"UDP": 1, "UDP": 2}})",  // the document keeps the last
        R"({"dataCenterId": 107, "load": 1, "load": 2})",
        R"({"dataCenterId": 108, "p2p": 1})",                       // a wrong type: left out
        R"({"dataCenterId": 109, "protocols": ["UDP", 7]})",
        R"({"dataCenterId": 110, "ip": 5})",
        R"({"dataCenterId": 111, "load": 4294967296})",             // does not fit: left out
        R"({"dataCenterId": 18446744073709551615})",                // does not fit an id: left out
        R"({"dataCenterId": 112, "comment": "new"})",               // an unknown key: ignored
        R"({"load": 3})",                                           // no id: the list is refused
        R"([])",                                                    // not an object: left out
    };
    const char* const cities[] = {
        R"({"cityId": 1, "name": "Berlin", "country": "DE", "latency": 3, "data_centers": [%DC%]})",
        R"({"cityId": 2, "name": null, "country": null, "latency": null, "data_centers": [%DC%]})",
        R"({"name": "Nowhere", "data_centers": [%DC%]})",           // no id: left out
        R"({"cityId": 3, "cityId": 4, "data_centers": [%DC%]})",
        R"({"cityId": 5, "data_centers": null})",
        R"({"cityId": 6})",
    };
    const char* const countries[] = {
        R"({"country": "DE", "name": "Germany", "iso_code": "DE", "latency": 9, "cities": [%CITY%]})",
        R"({"country": "DE", "name": "Germany", "iso_code": null, "latency": null, "cities": [%CITY%]})",
        R"({"country": "DE", "name": "Germany", "protocols": [{"protocol": "UDP"}], "cities": [%CITY%]})",
        R"({"country": "DE", "name": "Germany"})",
        R"({"country": "DE", "cities": [%CITY%]})",                 // no name: the list is refused
        R"({"country": "DE", "name": 5, "cities": [%CITY%]})",       // a wrong type: refused
    };
    auto put = [](std::string text, const std::string& slot, const std::string& value) {
        const auto at = text.find(slot);
        return at == std::string::npos ? text : text.replace(at, slot.size(), value);
    };
    // The other reading: the same country with a key the SDK does not know.
    auto roundabout = [](std::string country) { return country.insert(1, R"("unknown": 0, )"); };
    // What the reading keeps, and the console lines it writes without their time stamps.
    auto read = [](const std::string& list, std::vector<std::string>& lines) {
        morvex::log::Capture capture;
        auto catalog = ServerCatalog::parse(list, "the list");
        lines.clear();
        for (const auto& line : capture.lines()) lines.push_back(line.substr(line.find("ServerCatalog")));
        return catalog;
    };
    for (const char* country : countries) {
        for (const char* city : cities) {
            for (const char* dc : dataCenters) {
                // Each data centre beside a usual one, so what is kept around a left-out one shows.
                const std::string entry = put(put(country, "%CITY%", city), "%DC%", std::string(dataCenters[0]) + "," + dc);
                const std::string other = R"({"country": "FR", "name": "France", "cities": [{"cityId": 9, "data_centers": [{"dataCenterId": 900}]}]})";
                std::vector<std::string> usualLines, documentLines;
                const auto usual = read(R"({"countries": [)" + entry + "," + other + "]}", usualLines);
                const auto document = read(R"({"countries": [)" + roundabout(entry) + "," + roundabout(other) + "]}", documentLines);
                ASSERT_EQ(bool(usual), bool(document)) << entry;
                EXPECT_EQ(usualLines, documentLines) << entry;
                if (!usual) {
                    EXPECT_EQ(usual.error().message, document.error().message) << entry;
                    continue;
                }
                EXPECT_EQ((*usual)->countries(), (*document)->countries()) << entry;
                EXPECT_EQ(asDialled(**usual), asDialled(**document)) << entry;
            }
        }
    }
}

TEST(ServerListTest, AListNestedTooDeeplyIsReportedNotRead) {
    morvex::test::TempDir dir;
    std::ofstream(dir.path() / "servers.json")
        << R"({"countries": [], "extra": )" << std::string(100000, '[') << std::string(100000, ']') << "}";
    auto catalog = ServerCatalog::load(dir.path() / "servers.json");
    ASSERT_FALSE(catalog);
    EXPECT_EQ(catalog.error().code, ErrorCode::ServerListUnavailable);
    EXPECT_NE(catalog.error().message.find("nested too deeply"), std::string::npos) << catalog.error().message;
}


// A long list is handed out in runs copied on several threads: every country in its place, with
// its own cities, its data centres gathered from them and the protocols they offer.
TEST(ServerListTest, ALongListIsHandedOutInItsOrderEachCountryWithItsOwnPlaces) {
    constexpr int count = 20000;
    const std::vector<std::vector<std::string>> offers{{"UDP"}, {"TCP", "WireGuard"}, {"IKEV"}};
    nlohmann::json countries = nlohmann::json::array();
    for (int i = 0; i < count; ++i) {
        nlohmann::json cities = nlohmann::json::array();
        for (int c = 0; c < 1 + i % 2; ++c) {
            const int id = 2 * i + c;
            cities.push_back({{"cityId", 1000000 + id},
                              {"name", "City " + std::to_string(id)},
                              {"country", "L" + std::to_string(i)},
                              {"data_centers",
                               {{{"dataCenterId", 5000000 + id},
                                 {"hostname", "h" + std::to_string(id) + ".zevu.invalid"},
                                 {"protocols", offers[static_cast<std::size_t>(i % 3)]}}}}});
        }
        countries.push_back({{"country", "L" + std::to_string(i)}, {"name", "Place " + std::to_string(i)}, {"cities", cities}});
    }
    auto catalog = ServerCatalog::parse(nlohmann::json{{"countries", countries}}.dump(), "a long list");
    ASSERT_TRUE(catalog) << catalog.error().message;
    const auto handed = (*catalog)->countries();
    ASSERT_EQ(handed.size(), static_cast<std::size_t>(count));
    std::vector<int> misplaced;
    for (int i = 0; i < count; ++i) {
        const auto& c = handed[static_cast<std::size_t>(i)];
        std::vector<std::int64_t> cityIds, centreIds, gathered;
        for (const auto& city : c.cities.value_or(std::vector<ZevuCity>{})) {
            cityIds.push_back(city.cityId);
            for (const auto& dc : city.data_centers.value_or(std::vector<ZevuDatacenters>{}))
                centreIds.push_back(dc.dataCenterId.value_or(0));
        }
        for (const auto& dc : c.dataCenters.value_or(std::vector<ZevuDatacenters>{})) gathered.push_back(dc.dataCenterId.value_or(0));
        std::vector<std::int64_t> wantedCities, wantedCentres;
        for (int k = 0; k < 1 + i % 2; ++k) {
            wantedCities.push_back(1000000 + 2 * i + k);
            wantedCentres.push_back(5000000 + 2 * i + k);
        }
        std::vector<std::string> offered, wanted;
        for (const auto& p : c.protocols.value_or(std::vector<ZevuProtocol>{})) offered.push_back(p.protocol().value_or(""));
        for (const auto& w : knownProtocolWords())
            if (std::count(offers[static_cast<std::size_t>(i % 3)].begin(), offers[static_cast<std::size_t>(i % 3)].end(), w)) wanted.push_back(w);
        if (c.country != "L" + std::to_string(i) || c.name != "Place " + std::to_string(i) || cityIds != wantedCities ||
            centreIds != wantedCentres || gathered != wantedCentres || offered != wanted)
            misplaced.push_back(i);
    }
    EXPECT_TRUE(misplaced.empty()) << misplaced.size() << " countries handed out wrong, the first " << misplaced.front();
}

}  // namespace
}  // namespace zevu::test
