// The location fetcher over the simulated SDK: country loading, the country connect and
// dedicated-IP naming.
#include "CatalogTestSupport.h"

namespace morvex::test {
namespace {

// Adds nothing of its own; every helper comes from CatalogTest.
class ZevuDataFetcherTest : public CatalogTest {};

TEST_F(ZevuDataFetcherTest, LoadedCountriesOfferTheSelectedProtocolAndCarryTheTableAndFavourites) {
    auto f = fetcher();
    // Favourites are stored before loading, so loading marks both the country and the city with id
    // 42.
    PreservedPreferences().setFavorites(ServerList{make("AT"), make("42", "Vienna", Type::City)});
    auto at = sdkCountry("AT", "Austria", {"IPSEC", "IKEV"});
    zevu::ZevuCity vienna;
    vienna.cityId = 42;
    vienna.name = "Vienna";
    vienna.country = "AT";
    at.cities = std::vector{vienna};
    // BE has no protocols, CH has an empty list, DK offers only WireGuard, and AE keeps the
    // default protocols but has no cities. Only AT and AE survive loading under the protocol
    // selected here.
    auto noProtocols = sdkCountry("BE", "Belgium");
    noProtocols.protocols.reset();
    auto emptyProtocols = sdkCountry("CH", "Switzerland", {});
    auto wireGuardOnly = sdkCountry("DK", "Denmark", {"WireGuard"});
    auto noCities = sdkCountry("AE", "United Arab Emirates");
    const std::vector cached{at, noProtocols, emptyProtocols, wireGuardOnly, noCities};
    // The same list is cached and also handed to loadCountries.
    cacheCountries(cached);

    ServerList loaded;
    std::optional<Error> failure;
    // The results are read straight after the call with no wait. The test therefore relies on the
    // completion having run before loadCountries returns when a list is passed in.
    f.loadCountries(cached, [&](ServerList s, std::optional<Error> e) {
        loaded = std::move(s);
        failure = std::move(e);
    });
    ASSERT_FALSE(failure);
    // The order of the given list is kept: AT before AE.
    EXPECT_EQ(ids(loaded), (std::vector<std::string>{"AT", "AE"}));
    const auto& austria = *loaded[0];
    EXPECT_TRUE(austria.favorite);
    EXPECT_EQ(austria.priority, 880) << "from the built-in table";
    EXPECT_TRUE(austria.p2p);
    ASSERT_TRUE(austria.servers);
    // The Vienna city becomes a child Server with id "42". It is flagged because the favourites
    // hold that id.
    EXPECT_EQ((*austria.servers)[0]->id, "42");
    EXPECT_TRUE((*austria.servers)[0]->favorite);
    EXPECT_FALSE(loaded[1]->servers) << "a country without cities has none";
    // makeZevuCities turns the child Servers back into SDK cities, and city id 42 survives the
    // round trip.
    EXPECT_EQ(ZevuDataFetcher::makeZevuCities(*austria.servers)[0].cityId, 42);
    EXPECT_EQ(event("app_location_load_time"), (Dictionary{{"type", "Country"}}));

    // A fetched list, given up by its holder, is narrowed where it stands: the same countries in
    // the same order as a copy of the matching ones.
    for (const std::string name : {"IKEv2", "WireGuard", "OpenVPN-TCP"}) {
        // A copy is moved into the call, and its result is compared with the result for the
        // untouched cached list, once for each protocol name.
        auto given = cached;
        EXPECT_EQ(ZevuDataFetcher::countriesSupportingProtocol(std::move(given), name),
                  ZevuDataFetcher::countriesSupportingProtocol(cached, name))
            << name;
    }
}

TEST_F(ZevuDataFetcherTest, AFailedCountryFetchReachesTheCompletionAndALaterLoadRuns) {
    auto f = fetcher();
    // Every SDK country request fails with this error until the failure is cleared further down.
    zevu::ZevuTestAPI::failCountryRequests(Error("Zevu", 5000, "no catalogue"));
    int calls = 0;
    std::optional<Error> failure;
    // An empty list makes the fetcher request the countries itself. That completion can come
    // later, hence the waitUntil.
    f.loadCountries({}, [&](ServerList, std::optional<Error> e) {
        ++calls;
        failure = std::move(e);
    });
    ASSERT_TRUE(waitUntil([&] { return calls > 0; }));
    ASSERT_TRUE(failure);
    EXPECT_TRUE(f.cachedCountries().empty()) << "the cache is left as it was";

    // nullopt ends the forced failure, so the next request succeeds.
    zevu::ZevuTestAPI::failCountryRequests(std::nullopt);
    ServerList loaded;
    f.loadCountries({}, [&](ServerList s, std::optional<Error> e) {
        ++calls;
        if (!e) loaded = std::move(s);
    });
    // calls counts the completions of both loads, so more than one means the second has answered.
    ASSERT_TRUE(waitUntil([&] { return calls > 1; }));
    EXPECT_FALSE(loaded.empty());
    EXPECT_FALSE(f.cachedCountries().empty()) << "the fetched list is cached";
}

TEST_F(ZevuDataFetcherTest, TheCatalogueResolvesAChosenCountryFromItsCacheOrFromTheServerItself) {
    auto f = fetcher();
    // Nothing cached: the country is made from the Server, for the SDK to resolve.
    auto made = f.resolveCountry(*make("DE", "Germany"));
    ASSERT_TRUE(made);
    EXPECT_EQ(made->country, "DE");
    EXPECT_EQ(made->name, "Germany");
    EXPECT_EQ(made->iso_code, "DE");
    // A cache answers with its own record, and without the country with none.
    cacheCountries({sdkCountry("FR", "France"), sdkCountry("DE", "Deutschland")});
    auto cached = f.resolveCountry(*make("DE", "Germany"));
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->name, "Deutschland");
    EXPECT_FALSE(f.resolveCountry(*make("JP", "Japan")));
}

TEST_F(ZevuDataFetcherTest, AnEmptyCacheDialsTheChosenCountryOnceAndAnswersOnce) {
    // The recommended location is elsewhere: it must not be dialled instead of, or after, the choice.
    zevu::ZevuLocation elsewhere;
    elsewhere.country = sdkCountry("JP", "Japan");
    // The recommended answer is Japan, so dialling it by mistake would show up in the connection
    // details.
    zevu::ZevuTestAPI::setRecommendedLocationAnswer(std::optional(elsewhere));
    auto z = engine();
    Outcome outcome;
    z.connectToLocation(make("DE", "Germany"), ZevuTypes::ConnectVia::Country,
                        ZevuTypes::SelectedInterfaceScreen::Location, ZevuTypes::ConnectionInitiatedBy::User,
                        ZevuTypes::SelectedInterface::List, false, true, outcome.handler());
    // Waiting for the first answer and then settling with the SDK gives any second answer time to
    // arrive before the count is checked.
    ASSERT_TRUE(waitUntil([&] { return outcome.calls > 0; }));
    settleWithSdk();
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_FALSE(outcome.lastCode());
    auto details = zevu::ZevuManager::sharedInstance()->zevuConnectionDetails();
    ASSERT_TRUE(details);
    // The details carry the chosen Server's name, not Japan.
    EXPECT_EQ(details->country, std::optional<std::string>("Germany"));
}

TEST_F(ZevuDataFetcherTest, ACacheWithoutTheChosenCountryDialsNothing) {
    // The cache holds only France, so DE cannot be resolved. The handler is never called and no
    // last connection is recorded.
    cacheCountries({sdkCountry("FR", "France")});
    auto z = engine();
    Outcome outcome;
    z.connectToLocation(make("DE", "Germany"), ZevuTypes::ConnectVia::Country,
                        ZevuTypes::SelectedInterfaceScreen::Location, ZevuTypes::ConnectionInitiatedBy::User,
                        ZevuTypes::SelectedInterface::List, false, true, outcome.handler());
    settleWithSdk();
    EXPECT_EQ(outcome.calls, 0);
    EXPECT_FALSE(zevu::ZevuManager::sharedInstance()->zevuConnectionDetails());
    EXPECT_FALSE(AppPreferences().lastConnection());
}

TEST_F(ZevuDataFetcherTest, ADedicatedIPIsNamedOnlyAfterItsOwnCountry) {
    zevu::ZevuLocation elsewhere;
    elsewhere.country = sdkCountry("JP", "Japan");
    zevu::ZevuTestAPI::setRecommendedLocationAnswer(std::optional(elsewhere));
    struct Case {
        const char* what;
        std::vector<zevu::ZevuCountry> cache;
        std::string expected;
    };
    // nameless has its name removed entirely, not just set to an empty string.
    auto nameless = sdkCountry("DE", "");
    nameless.name.reset();
    const std::vector<Case> cases{
        {"empty cache: the country Server's own name", {}, "Deutschland"},
        {"cached country", {sdkCountry("FR", "France"), sdkCountry("DE", "Germany")}, "Germany"},
        {"cached country without a name: the host", {nameless}, "dip.example"},
    };
    for (const auto& c : cases) {
        // Each case replaces the cache, so no case depends on the one before.
        cacheCountries(c.cache);
        auto dedicated = make("DE", "Deutschland", Type::DedicatedIp);
        dedicated->host = "dip.example";
        PreservedPreferences().setDedicatedIpApiError(Error("API", 1, "stale"));
        // The same pointer is passed as both arguments.
        fetcher().nameDedicatedServer(dedicated, dedicated);
        settleWithSdk();  // any recommended-location answer lands before this returns
        auto stored = PreservedPreferences().dedicatedServer();
        ASSERT_TRUE(stored) << c.what;
        // With an empty cache the name is the Server's own "Deutschland". With DE cached it is the
        // cached "Germany". With DE cached without a name it falls back to the Server's host.
        EXPECT_EQ(stored->name, c.expected) << c.what;
    }
}

}  // namespace
}  // namespace morvex::test
