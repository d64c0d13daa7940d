// What follows a quick connect, on the simulated SDK: the connection it leaves among the recents and
// as the last connection names the recommended location, flag and all, and each control that
// dials a kept connection again (the dashboard's recent tile, the locations' Recents tab, "switch
// server", the protocol page's reconnect) really dials it. A smart connection kept the older way
// (a FastestServer) still reads and each follow-up dials the location it names.
#include "vpn/EngineTestSupport.h"

#include "catalog/CountriesModel.h"
#include "state/StoredServers.h"
#include "viewmodels/DashboardRecentModel.h"
#include "vpn/ProtocolsModel.h"

namespace morvex::test {
namespace {

using Type = ZevuDataFetcherTypes::ServerType;
using Interface = ZevuTypes::SelectedInterface;

class QuickConnectFollowUpsTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // The lists' country cache (a city is dialled from it) and a recommended city, as the SDK
        // recommends one: a city's id is its number, its code its country's.
        auto loaded = std::make_shared<bool>(false);
        ZevuDataFetcher fetcher(PreservedPreferences(), AppPreferences(), zevu::ZevuManager::sharedInstance(), tracker());
        fetcher.loadCountries({}, [loaded](auto&&...) { *loaded = true; });
        ASSERT_TRUE(waitUntil([&] { return *loaded; }));
        recommend();
    }
    // Stores the recommended city once the SDK's own answers (a refresh follows a disconnection)
    // are in.
    void recommend() {
        settleWithSdk();
        UserDefaults defaults = AppPreferences().defaults();
        setEncodedServer(defaults, recommended, AppPreferences::Key::recommendedServer);
    }
    const ZevuDataFetcherTypes::ServerPtr recommended =
        std::make_shared<ZevuDataFetcherTypes::Server>("156", "Hamburg", Type::City, "DE");
    void TearDown() override {
        EngineTest::TearDown();
        kept_.clear();
    }

    // Keeps a control's model alive until the test ends: the SDK answers it later.
    template <class T>
    void keep(std::unique_ptr<T> model) {
        kept_.push_back(std::shared_ptr<T>(std::move(model)));
    }

    void quickConnect() {
        Outcome outcome;
        engine().quickConnect(ZevuTypes::ConnectVia::SmartConnect, ZevuTypes::SelectedInterfaceScreen::Topbar,
                              ZevuTypes::ConnectionInitiatedBy::User, Interface::Recommended, true, outcome.handler());
        ASSERT_TRUE(waitUntil([] { return sdkStatus() == zevu::rawValue(zevu::ZevuVPNState::Connected); }));
        ASSERT_TRUE(waitUntil([] { return !PreservedPreferences().recents().empty(); }));
    }
    void disconnect() {
        zevu::ZevuManager::sharedInstance()->disconnectVPN();
        ASSERT_TRUE(waitUntil([] { return sdkStatus() == zevu::rawValue(zevu::ZevuVPNState::Disconnected); }));
    }
    // A new attempt was recorded for `interface` and the tunnel is up again.
    ::testing::AssertionResult dialledAgain(const std::optional<std::string>& before, Interface interface) {
        const bool recorded = waitUntil([&] {
            const auto last = AppPreferences().lastConnection();
            return AppPreferences().onGoingConnectionId() != before && last && last->selectedInterface == interface;
        });
        if (!recorded) return ::testing::AssertionFailure() << "no new attempt was dialled";
        if (!waitUntil([] { return sdkStatus() == zevu::rawValue(zevu::ZevuVPNState::Connected); }))
            return ::testing::AssertionFailure() << "the attempt never came up";
        return ::testing::AssertionSuccess();
    }

    // The four controls that dial a kept connection again.
    struct FollowUp {
        const char* name;
        bool replacesRunning;  // replaces a running connection; the others refuse while one is up
        Interface recorded;    // the control the new attempt is recorded as
        std::function<void()> act;
    };
    std::vector<FollowUp> followUps() {
        return {
            {"the dashboard's recent tile", false, Interface::Recent,
             [this] {
                 auto tile = std::make_unique<DashboardRecentModel>(DashboardRecentModel::Collaborators{
                     services(), engine().connectToLocationHook(), nullptr, nullptr, nullptr, PreservedPreferences()});
                 tile->dial(tile->firstRecent());
                 keep(std::move(tile));
             }},
            {"the locations' Recents tab", false, Interface::List,
             [this] {
                 auto list = std::make_unique<CountriesModel>(engine().locationEngine(), ZevuDataFetcher(),
                                                              PreservedPreferences(), tracker());
                 list->connectToListServer(PreservedPreferences().recents().front(), false);
                 keep(std::move(list));
             }},
            {"switch server", true, Interface::SwitchServer,
             [this] {
                 Alert().showSwitchServer(AppPreferences(), tracker(), engine().connectToLocationHook(), nullptr);
                 presenter->press(0);
             }},
            {"reconnect with the new protocol", true, Interface::Recommended,
             [this] {
                 auto protocols =
                     std::make_unique<ProtocolsModel>(PreservedPreferences(), AppPreferences(), engine(), tracker());
                 protocols->reconnectWithSelectedProtocol(*AppPreferences().lastConnection());
                 keep(std::move(protocols));
             }},
        };
    }

private:
    std::vector<std::shared_ptr<void>> kept_;
};

TEST_F(QuickConnectFollowUpsTest, TheQuickConnectionIsKeptAsTheRecommendedLocationAndEachFollowUpDialsIt) {
    for (const auto& c : followUps()) {
        SCOPED_TRACE(c.name);
        if (sdkStatus() != zevu::rawValue(zevu::ZevuVPNState::Disconnected)) disconnect();
        PreservedPreferences().setRecents({});
        recommend();
        quickConnect();

        // Kept as the recommended location itself: its type, and its country's code for the flag.
        const auto recent = PreservedPreferences().recents().front();
        EXPECT_EQ(recent->id, recommended->id);
        EXPECT_EQ(recent->type, recommended->type);
        EXPECT_EQ(recent->code, recommended->code) << "the tile's flag";
        EXPECT_NE(recent->type, Type::FastestServer);

        if (!c.replacesRunning) disconnect();
        const auto before = AppPreferences().onGoingConnectionId();
        c.act();
        EXPECT_TRUE(dialledAgain(before, c.recorded));
        const auto last = AppPreferences().lastConnection();
        ASSERT_TRUE(last && last->server);
        EXPECT_EQ(last->server->id, recommended->id);
    }
}

// Smart connections were once kept as a FastestServer whose id and code are the id of the location
// they went to. Such a recent or last connection still reads, and each follow-up dials the location
// it names as the lists would, with the user's protocol, rather than a quick connect to wherever the
// recommendation points now on the quick connect's own protocol; the recent it leaves is that
// location, with its country's code for the flag.
TEST_F(QuickConnectFollowUpsTest, EachFollowUpOfASmartConnectionKeptTheOlderWayDialsTheLocationItNames) {
    const auto old = std::make_shared<ZevuDataFetcherTypes::Server>("156", "Hamburg", Type::FastestServer, "156");
    for (const auto& c : followUps()) {
        SCOPED_TRACE(c.name);
        if (sdkStatus() != zevu::rawValue(zevu::ZevuVPNState::Disconnected)) disconnect();
        std::optional<std::string> servedBy;
        if (c.replacesRunning) {
            connectTunnel("DK");
            servedBy = zevu::ZevuManager::sharedInstance()->zevuConnectionDetails()->nasIdentifier;
        }
        // The SDK's own answers (the listener's recents, a refreshed recommendation) are in before
        // the kept connection is stored.
        settleWithSdk();
        // Recommended elsewhere now: the kept connection names Hamburg whatever is recommended.
        UserDefaults defaults = AppPreferences().defaults();
        setEncodedServer(defaults, std::make_shared<ZevuDataFetcherTypes::Server>("157", "Copenhagen", Type::City, "DK"),
                         AppPreferences::Key::recommendedServer);
        PreservedPreferences preferences;
        preferences.setAutomaticProtocol(false);
        preferences.setSelectedProtocol(VPNProtocol::IKEv2);
        preferences.setConnectToFallback(false);
        preferences.setRecents(ZevuDataFetcherTypes::ServerList{old});
        AppPreferences().setLastConnection(AppPreferences::LastConnection{
            Interface::Recommended, ZevuTypes::ConnectVia::SmartConnect, ZevuTypes::SelectedInterfaceScreen::Topbar,
            ZevuTypes::ConnectionInitiatedBy::User, old, servedBy, false, false});

        const auto before = AppPreferences().onGoingConnectionId();
        c.act();
        ASSERT_TRUE(dialledAgain(before, c.recorded));
        const auto last = AppPreferences().lastConnection();
        ASSERT_TRUE(last && last->server);
        EXPECT_EQ(last->server->id, "156");
        EXPECT_EQ(last->server->type, Type::City);
        const auto details = zevu::ZevuManager::sharedInstance()->zevuConnectionDetails();
        ASSERT_TRUE(details && details->city && details->city->name);
        EXPECT_EQ(*details->city->name, "Hamburg");
        EXPECT_EQ(details->protocol ? details->protocol->protocol() : std::nullopt, std::optional<std::string>("IKEV"))
            << "the user's protocol, with no fallback";
        EXPECT_TRUE(waitUntil([] {
            const auto recents = PreservedPreferences().recents();
            return recents.size() == 1 && recents.front()->type == Type::City;
        })) << "the recent left is the location itself";
        const auto recents = PreservedPreferences().recents();
        ASSERT_FALSE(recents.empty());
        EXPECT_EQ(recents.front()->code, "DE") << "the tile's flag";
    }
}

// A kept smart connection whose location the catalogue no longer knows is dialled as a quick
// connect.
TEST_F(QuickConnectFollowUpsTest, ASmartConnectionKeptTheOlderWayToAnUnknownLocationIsAQuickConnect) {
    auto old = std::make_shared<ZevuDataFetcherTypes::Server>("99999", "Atlantis", Type::FastestServer, "99999");
    PreservedPreferences().setRecents(ZevuDataFetcherTypes::ServerList{old});
    const auto read = PreservedPreferences().recents();
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read.front()->type, Type::FastestServer);

    DashboardRecentModel tile({services(), engine().connectToLocationHook(), nullptr, nullptr, nullptr, PreservedPreferences()});
    const auto before = AppPreferences().onGoingConnectionId();
    tile.dial(tile.firstRecent());
    EXPECT_TRUE(dialledAgain(before, Interface::Recent));
    EXPECT_EQ(AppPreferences().lastConnection()->connectVia, ZevuTypes::ConnectVia::SmartConnect);
    EXPECT_EQ(AppPreferences().lastConnection()->server->id, recommended->id);
}

}  // namespace
}  // namespace morvex::test
