/*
 * Tests the JSON coding of server records and related types: which members are required, which
 * default when absent, which values are refused, and what is written back. Most checks start from
 * one minimal stored record, change one key at a time and ask decodes whether reading throws.
 * Other tests cover the change counter behind cached name and code lookups, shortcut colour
 * defaults, and the separate key names of local country and data-centre records. They also cover
 * the random index helper and the favourites notification payload.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "model/ServerRecord.h"
#include "foundation/NotificationCenter.h"

using namespace morvex;
using json = nlohmann::json;
using Server = ZevuDataFetcherTypes::Server;
using Shortcut = Server::Shortcut;

namespace {

// Holds exactly the eight keys a record cannot be read without. Every optional member is absent,
// so decoding yields its default.
json storedServer() {
    return json::parse(R"({"id":"DE","type":0,"host":"","code":"DE","name":"Germany","latency":42,
                           "favorite":true,"ip":""})");
}

// Only json::exception counts as a refusal; any other exception thrown while decoding escapes the
// test.
bool decodes(const json& j) {
    try {
        (void)j.get<Server>();
        return true;
    } catch (const json::exception&) {
        return false;
    }
}

TEST(ServerRecordTest, OptionalMembersDefaultAndRequiredOnesAreEnforced) {
    Server s = storedServer().get<Server>();
    EXPECT_EQ(s.id, "DE");
    EXPECT_EQ(s.type, ZevuDataFetcherTypes::ServerType::Country);
    EXPECT_EQ(s.latency, 42);
    EXPECT_TRUE(s.favorite);
    EXPECT_FALSE(s.p2p);
    EXPECT_EQ(s.priority, 0);
    EXPECT_FALSE(s.quantumResistant);
    EXPECT_FALSE(s.shortcut);
    EXPECT_FALSE(s.protocols);

    // Each required key is tried both removed and set to null, and either must make decoding fail,
    // so null is not taken as absent.
    for (const char* key : {"id", "type", "host", "code", "name", "latency", "favorite", "ip"}) {
        json j = storedServer();
        j.erase(key);
        EXPECT_FALSE(decodes(j)) << "without " << key;
        j = storedServer();
        j[key] = nullptr;
        EXPECT_FALSE(decodes(j)) << "null " << key;
    }

    // Each row sets one key on the stored record. There is no coercion between strings, numbers
    // and booleans. Type 0, 3 and 4 read, but 5 and -1 do not. A whole-valued float such as 7.0
    // reads as a latency but 1.5 does not. Protocols are read by index, so 5 and a protocol word
    // are both refused.
    struct Case {
        const char* key;
        json value;
        bool ok;
    } cases[] = {
        {"type", 5, false},         {"type", -1, false},        {"type", 3, true},
        {"type", "0", false},       {"favorite", 1, false},     {"latency", 1.5, false},
        {"latency", 7.0, true},     {"id", 5, false},           {"p2p", "yes", false},
        {"priority", true, false},  {"priority", 12, true},     {"quantumResistant", 0, false},
        {"protocols", json::array({0, 4}), true},               {"protocols", json::array({5}), false},
        {"protocols", json::array({"IPSEC"}), false},           {"shortcut", json::object({{"type", "Nope"}}), false},
    };
    for (const auto& c : cases) {
        json j = storedServer();
        j[c.key] = c.value;
        EXPECT_EQ(decodes(j), c.ok) << c.key << " = " << c.value.dump();
    }
    json dedicated = storedServer();
    dedicated["type"] = 3;
    EXPECT_EQ(dedicated.get<Server>().type, ZevuDataFetcherTypes::ServerType::DedicatedIp);
}

// Search keys and list orders read names again only when the count of changes has moved: every
// way a name or code can change (or a location end, leaving its memory to another) moves it, and
// the ways that would not are closed.
template <class Text>
concept ChangesInPlace = requires(Text& t) { t.append("x"); } || requires(Text& t) { t += "x"; } ||
                         requires(Text& t) { t[0] = 'x'; } || requires(Text& t) { t.clear(); } ||
                         requires(Text& t) { *t.begin() = 'x'; } || requires(Text& t) { t.data()[0] = 'x'; } ||
                         requires(Text& t) { t.replace(0, 1, "x"); } || requires(Text& t) { t.resize(1); };
// The positive case proves the concept can detect in-place mutation at all, which gives the
// negative one meaning. LocationText offers none of these, leaving assignment, moving and
// destruction as its only ways to change, and the test below counts each of them.
static_assert(ChangesInPlace<std::string>);
static_assert(!ChangesInPlace<LocationText>);

TEST(ServerRecordTest, EveryChangeToANameOrCodeIsCounted) {
    Server s("DE", "Germany", ZevuDataFetcherTypes::ServerType::Country, "DE");
    Server other("FR", "France", ZevuDataFetcherTypes::ServerType::Country, "FR");
    const std::string text = "Deutschland";
    std::optional<LocationText> taken;
    // The changes run in order and share state. other.name is read before it is moved out, and the
    // whole-record assignment is the last change to s, which leaves it named Italy.
    const std::vector<std::pair<const char*, std::function<void()>>> changes{
        {"a text", [&] { s.name = text; }},
        {"a moved text", [&] { s.name = std::string("Allemagne"); }},
        {"a literal", [&] { s.code = "D"; }},
        {"another location's name", [&] { s.name = other.name; }},
        {"another location's moved code", [&] { s.code = std::move(other.code); }},
        {"a whole location", [&] { s = Server("IT", "Italy", ZevuDataFetcherTypes::ServerType::Country, "IT"); }},
        {"a name moved out", [&] { taken.emplace(std::move(other.name)); }},
        {"a location's end", [&] { std::make_shared<Server>("PT", "Portugal", ZevuDataFetcherTypes::ServerType::Country, "PT").reset(); }},
    };
    // The counter is global and may already have moved, so each change is judged only by its own
    // increase.
    for (const auto& [what, change] : changes) {
        const auto before = LocationText::changes();
        change();
        EXPECT_GT(LocationText::changes(), before) << what;
    }
    EXPECT_EQ(s.name, "Italy");

    const auto before = LocationText::changes();
    // Copying and constructing must leave the count unchanged, so only real changes force names to
    // be read again.
    Server copy = s;
    const Server made("ES", "Spain", ZevuDataFetcherTypes::ServerType::Country, "ES");
    EXPECT_EQ(LocationText::changes(), before) << "a new location changes none";
    EXPECT_EQ(copy.name + "/" + made.code, "Italy/ES");
}

TEST(ServerRecordTest, WritesEveryMemberAndRoundTripsWithoutTheUncodedLists) {
    // Every list is filled so the test can show which members coding drops.
    auto country = std::make_shared<Server>("FR", "France", ZevuDataFetcherTypes::ServerType::Country, "FR");
    country->servers = ZevuDataFetcherTypes::ServerList{std::make_shared<Server>("7", "Paris", ZevuDataFetcherTypes::ServerType::City, "FR")};
    country->dataCenters = std::vector<ZevuDataFetcherTypes::DataCenter>{{1, 20, "10.0.0.1", "dc1"}};
    country->hosts = std::vector<DedicatedIPHost>{{"h.example", "udp", "wg", "51820"}};
    country->protocols = std::vector<VPNProtocol>{VPNProtocol::IPSec, VPNProtocol::WireGuard};
    country->priority = 3;
    country->p2p = true;

    json j = country;  // through the ServerPtr coding
    // The record was never measured, so its latency is written as the largest signed 64-bit value,
    // 9223372036854775807. Reading it back yields unmeasuredLatency.
    EXPECT_EQ(j.dump().find("\"latency\":9223372036854775807") != std::string::npos, true) << j.dump();
    // Protocols are written as indices: IPSec as 0 and WireGuard as 4.
    EXPECT_EQ(j["protocols"], json::array({0, 4}));
    for (const char* key : {"id", "type", "host", "code", "name", "latency", "favorite", "p2p", "priority", "ip",
                            "quantumResistant"})
        EXPECT_TRUE(j.contains(key)) << key;
    // shortcut was never set, so it is left out. servers, dataCenters and hosts are left out even
    // though they were set.
    EXPECT_FALSE(j.contains("shortcut"));
    EXPECT_FALSE(j.contains("servers"));
    EXPECT_FALSE(j.contains("dataCenters"));
    EXPECT_FALSE(j.contains("hosts"));

    auto back = j.get<ZevuDataFetcherTypes::ServerPtr>();
    ASSERT_TRUE(back);
    // Pointer inequality shows that decoding allocates a fresh record.
    EXPECT_NE(back, country);  // a new object, identified only by id
    EXPECT_EQ(back->id, "FR");
    EXPECT_FALSE(back->isMeasured());
    EXPECT_EQ(back->latency, Server::unmeasuredLatency);
    EXPECT_FALSE(back->servers);
    EXPECT_FALSE(back->dataCenters);
    EXPECT_FALSE(back->hosts);
    EXPECT_EQ(back->protocols, country->protocols);
    EXPECT_TRUE(back->p2p);
    EXPECT_EQ(back->priority, 3);

    // An empty pointer writes as JSON null, but null does not read back as an empty pointer:
    // decoding it throws.
    EXPECT_TRUE(json(ZevuDataFetcherTypes::ServerPtr{}).is_null());
    EXPECT_THROW((void)json(nullptr).get<ZevuDataFetcherTypes::ServerPtr>(), json::exception);
}

TEST(ServerRecordTest, ShortcutDefaultsTypeToCountryAndDrawsAMissingColourFromThePalette) {
    json j = storedServer();
    // Type 4 with a shortcut that has neither type nor colour exercises both defaults.
    j["type"] = 4;
    j["shortcut"] = json::object({{"url", "https://x"}, {"id", 9}});
    Server s = j.get<Server>();
    ASSERT_TRUE(s.shortcut);
    EXPECT_EQ(s.shortcut->type, Shortcut::Type::Country);
    EXPECT_EQ(s.shortcut->url, "https://x");
    EXPECT_EQ(s.shortcut->id, 9);
    EXPECT_FALSE(s.shortcut->slug);
    const auto& palette = Shortcut::palette();
    // The drawn colour is only known to be some palette entry, so membership is checked, not a
    // value.
    EXPECT_NE(std::find(palette.begin(), palette.end(), s.shortcut->color), palette.end());
    EXPECT_EQ(palette[0], (Shortcut::BackgroundColor{9 / 255.0, 69 / 255.0, 49 / 255.0}));

    // Once written the colour is kept; absent optional members stay unwritten.
    json written = s;
    // The shortcut type is written as its name, not as a number.
    EXPECT_EQ(written["shortcut"]["type"], "Country");
    EXPECT_FALSE(written["shortcut"].contains("slug"));
    EXPECT_FALSE(written["shortcut"].contains("consent"));
    Server again = written.get<Server>();
    // The colour drawn at the first read is written out, so reading again keeps it instead of
    // drawing anew.
    EXPECT_EQ(again.shortcut->color, s.shortcut->color);

    // Channels are read as given, and the integers 1 and 0 are accepted.
    j["shortcut"] = json::object({{"type", "Link"}, {"color", {{"red", 1}, {"green", 0.5}, {"blue", 0}}}});
    Server link = j.get<Server>();
    EXPECT_EQ(link.shortcut->type, Shortcut::Type::Link);
    EXPECT_EQ(link.shortcut->color, (Shortcut::BackgroundColor{1, 0.5, 0}));
    j["shortcut"]["color"].erase("blue");
    // A colour missing a channel is refused rather than completed.
    EXPECT_FALSE(decodes(j));
}

TEST(ServerRecordTest, DataCenterAndLocalCountryCodingUseTheirOwnKeys) {
    // Local country records use is_p2p and is_quantum_resistant as keys; quantum resistance is
    // false when absent.
    auto country = json::parse(R"({"priority": 4, "is_p2p": true})").get<ZevuDataFetcherTypes::LocalJsonCountry>();
    EXPECT_EQ(country.priority, 4);
    EXPECT_TRUE(country.p2p);
    EXPECT_FALSE(country.quantumResistant);
    // The aggregate's order is priority, p2p, quantumResistant, as the written keys show.
    EXPECT_EQ(json(ZevuDataFetcherTypes::LocalJsonCountry{1, false, true}),
              json::parse(R"({"priority":1,"is_p2p":false,"is_quantum_resistant":true})"));
    // The member name p2p is not accepted in place of is_p2p.
    EXPECT_THROW((void)json::parse(R"({"priority": 4, "p2p": true})").get<ZevuDataFetcherTypes::LocalJsonCountry>(),
                 json::exception);

    // Fields in order are id, latency, ip and hostname. An empty ip is left out of the output.
    ZevuDataFetcherTypes::DataCenter dc{5, 30, std::nullopt, "host"};
    json j = dc;
    EXPECT_FALSE(j.contains("ip"));
    auto back = j.get<ZevuDataFetcherTypes::DataCenter>();
    EXPECT_EQ(back.id, 5);
    EXPECT_EQ(back.latency, 30);
    EXPECT_EQ(back.hostname, "host");
    // id alone is not enough to read a data centre.
    EXPECT_THROW((void)json::parse(R"({"id": 5})").get<ZevuDataFetcherTypes::DataCenter>(), json::exception);
}

TEST(ServerRecordTest, RandomIndexStaysInRangeAndRejectsBiasedDraws) {
    std::set<std::uint64_t> seen;
    // Over 500 draws with 9 values, the chance that some value never appears is about 9·(8/9)^500,
    // below 1e-24. The all-nine check therefore does not flake in practice.
    for (int i = 0; i < 500; ++i) {
        auto r = ZevuDataFetcherTypes::randomElementIndex(9);
        ASSERT_LT(r, 9u);
        seen.insert(r);
    }
    EXPECT_EQ(seen.size(), 9u);
    EXPECT_EQ(ZevuDataFetcherTypes::randomElementIndex(1), 0u);

    // For bound 3 the draw 0 falls in the biased zone and must be drawn again.
    std::vector<std::uint64_t> draws{0, UINT64_MAX};
    std::size_t next = 0;
    // The injected source supplies draws in order, and next counts them. Two draws are used, so 0
    // was rejected, and UINT64_MAX is accepted as 2. A plain remainder would give 0, since 2^64−1
    // is divisible by 3, so the draw must be scaled over the range. For example, (2^64−1)·3
    // shifted down by 64 bits is 2.
    auto index = ZevuDataFetcherTypes::randomElementIndex(3, [&] { return draws[next++]; });
    EXPECT_EQ(next, 2u);
    EXPECT_EQ(index, 2u);
}

TEST(ServerRecordTest, FavoritesUpdatedCarriesAddedObjectAndList) {
    auto s = std::make_shared<Server>("DE", "Germany", ZevuDataFetcherTypes::ServerType::Country, "DE");
    std::vector<Notification> seen;
    // The observer keeps a copy of every FavoritesUpdated notification posted while the test runs.
    auto token = NotificationCenter::defaultCenter().addObserver("FavoritesUpdated",
                                                                 [&](const Notification& n) { seen.push_back(n); });
    ZevuDataFetcherTypes::postFavoritesUpdated(true, s, {s});
    ZevuDataFetcherTypes::postFavoritesUpdated(false, s, {});
    ASSERT_EQ(seen.size(), 2u);
    // The object is a UserInfo map keyed Added, Object and List, and each value is read back with
    // its exact stored type.
    const auto* first = seen[0].objectAs<UserInfo>();
    ASSERT_TRUE(first);
    EXPECT_TRUE(std::any_cast<bool>(first->at("Added")));
    EXPECT_EQ(std::any_cast<ZevuDataFetcherTypes::ServerPtr>(first->at("Object")), s);
    EXPECT_EQ(std::any_cast<ZevuDataFetcherTypes::ServerList>(first->at("List")).size(), 1u);
    EXPECT_FALSE(std::any_cast<bool>(seen[1].objectAs<UserInfo>()->at("Added")));
}

}  // namespace
