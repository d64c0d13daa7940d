// The connect road on the simulated SDK: refusals in their order, the system-extension gate, what
// the SDK's answers leave in the stores, dedicated IPs, the recommended location and a quick
// connect from end to end.
#include "EngineTestSupport.h"

#include <thread>

#include "foundation/Bundle.h"
#include "state/StoredServers.h"

namespace morvex::test {
namespace {

using Type = ZevuDataFetcherTypes::ServerType;

// Helpers used unqualified here, such as engine, server, record, connectTunnel, Outcome and
// presenter, come from EngineTest and its support header.
class ConnectTest : public EngineTest {
protected:
    // Returns at once when already disconnected, so every case can call it at its start; otherwise
    // it waits for Disconnected so the next case begins with no tunnel.
    void endTunnel() {
        if (sdkStatus() == zevu::rawValue(zevu::ZevuVPNState::Disconnected)) return;
        zevu::ZevuManager::sharedInstance()->disconnectVPN();
        ASSERT_TRUE(waitUntil([] { return sdkStatus() == zevu::rawValue(zevu::ZevuVPNState::Disconnected); }));
    }
    ZevuDataFetcherTypes::ServerPtr germany = server("DE", "Germany");

    // Asks where the tunnel ended, as the dashboard's card does; none when no answer came.
    std::optional<Zevu::ConnectedInfoResult> askConnectedLocation() {
        // Shared, so that both SDK callbacks, which may run after this method has returned on a
        // timed-out wait, never write to a dead local.
        auto answer = std::make_shared<std::optional<Zevu::ConnectedInfoResult>>();
        Zevu z = engine();
        // The SDK answers with either a location or an error; each path hands it to the engine's
        // matching method, as the dashboard's card would, and the result is posted to the main
        // queue, where waitUntil polls.
        z.zevuManager->getConnectedLocation(
            [z, answer](std::optional<zevu::ZevuLocation> location) mutable {
                z.getConnectedLocation(location, [answer](const Zevu::ConnectedInfoResult& result) {
                    DispatchQueue::main().async([answer, result] { *answer = result; });
                });
            },
            [z, answer](std::optional<Error> error) mutable {
                z.connectedLocationFailed(error, [answer](const Zevu::ConnectedInfoResult& result) {
                    DispatchQueue::main().async([answer, result] { *answer = result; });
                });
            });
        // The wait's own result is ignored: a timeout leaves the optional empty, which callers
        // read as no answer.
        waitUntil([&] { return answer->has_value(); });
        return *answer;
    }
};

TEST_F(ConnectTest, RefusalsComeInTheirOrderAndStoreNothing) {
    struct Case {
        const char* what;
        std::function<void(ConnectTest&)> arrange;
        bool checkBusy;
        std::string requested;  // name of the requested location
        std::string domain;
        int code;
    };
    // The cases run in order of precedence: each arranges one more reason to refuse, and the
    // expected domain and code belong to the check that must win, so an unreachable network with
    // an expired account gives Network -1000, not a UserStatus code.
    const std::vector<Case> cases{
        {"connected, same name", [](ConnectTest& t) { t.connectTunnel(); }, true, "Germany", "Connection", -1002},
        {"connected, other name", [](ConnectTest& t) { t.connectTunnel(); }, true, "France", "Connection", -1001},
        {"connecting (the SDK was asked a moment ago)",
         [](ConnectTest&) {
             zevu::ZevuCountry c;
             c.country = "AT";
             // Asking the SDK directly with null handlers leaves it connecting, so the engine
             // meets a busy tunnel without the test waiting for it to come up.
             zevu::ZevuManager::sharedInstance()->connectWithProperties(
                 zevu::ZevuProperties::initWithCountry(c, std::nullopt), nullptr, nullptr);
         },
         true, "France", "Connection", -1001},
        {"unreachable beats the account checks",
         [](ConnectTest& t) {
             t.reachable = false;
             User().setStatus(User::Status::Expired);
         },
         true, "France", "Network", -1000},
        {"no subscription", [](ConnectTest&) { User().setVpnUsername(std::nullopt); }, true, "France", "No Subscription", 998},
        {"expired beats a changed password",
         [](ConnectTest&) {
             User().setStatus(User::Status::Expired);
             PreservedPreferences().setPasswordChanged(true);
         },
         true, "France", "UserStatus", 701},
        {"disabled", [](ConnectTest&) { User().setStatus(User::Status::Disabled); }, true, "France", "UserStatus", 533},
        {"password changed", [](ConnectTest&) { PreservedPreferences().setPasswordChanged(true); }, true, "France",
         "UserStatus", 999},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts disconnected, reachable, signed in and with no password change, so only
        // its own arrange step adds a reason to refuse.
        endTunnel();
        reachable = true;
        signIn();
        PreservedPreferences().setPasswordChanged(false);
        // What a refusal must leave alone.
        AppPreferences app;
        // Both values are seeded so that the checks after the call can show that a refusal rewrote
        // neither.
        app.setOnGoingConnectionId("earlier-id");
        app.setLastConnection(record(germany));
        c.arrange(*this);
        Outcome outcome;
        // The requested name picks the code: "Germany" is asked as DE, the same server as the
        // stored last connection, which is why only that case expects -1002.
        engine().connectToLocation(server(c.requested == "Germany" ? "DE" : "FR", c.requested), ZevuTypes::ConnectVia::Country,
                                   ZevuTypes::SelectedInterfaceScreen::Location, ZevuTypes::ConnectionInitiatedBy::User,
                                   ZevuTypes::SelectedInterface::List, false, c.checkBusy, outcome.handler());
        ASSERT_EQ(outcome.calls, 1);  // synchronously, before the call returns
        ASSERT_TRUE(outcome.received[0]);
        EXPECT_EQ(outcome.received[0]->domain, c.domain);
        EXPECT_EQ(outcome.received[0]->code, c.code);
        EXPECT_EQ(app.onGoingConnectionId(), "earlier-id");
        ASSERT_TRUE(app.lastConnection());
        EXPECT_EQ(app.lastConnection()->server->name, "Germany");
    }
}

TEST_F(ConnectTest, BusyRefusalsTellSameFromOtherServerByIdOrDedicatedIP) {
    connectTunnel();
    // Builds a dedicated-IP server sharing one id and name, so only its address can tell two of
    // them apart.
    auto dedicated = [](std::string ip) {
        auto s = server("dip", "My IP", Type::DedicatedIp);
        s->ip = std::move(ip);
        return s;
    };
    struct Case {
        const char* what;
        ZevuDataFetcherTypes::ServerPtr stored;
        ZevuDataFetcherTypes::ServerPtr requested;
        int code;
    } cases[] = {
        {"both missing", nullptr, nullptr, -1002},
        {"dedicated, same ip", dedicated("192.0.2.7"), dedicated("192.0.2.7"), -1002},
        {"dedicated, other ip", dedicated("192.0.2.7"), dedicated("192.0.2.8"), -1001},
        {"same location, named in another language", germany, server("DE", "Deutschland"), -1002},
        {"another location of the same name", germany, server("X", "Germany"), -1001},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AppPreferences app;
        if (c.stored) app.setLastConnection(record(c.stored));
        else app.defaults().removeObject(AppPreferences::Key::lastConnection);
        Outcome outcome;
        std::optional<AppPreferences::LastConnection> rec;
        if (c.requested) rec = record(c.requested);
        // The engine's connect is called with a bare properties object, so only the stored and
        // requested records decide between the two busy codes.
        engine().connect(zevu::ZevuProperties::initWithProtocol(std::nullopt, {}), ZevuTypes::ConnectVia::Country, rec,
                         true, outcome.handler());
        ASSERT_EQ(outcome.calls, 1);
        EXPECT_EQ(outcome.lastCode(), c.code);
    }
    // Not checking: the request goes on over the running tunnel.
    Outcome through;
    engine().connectToLocation(server("FR", "France"), ZevuTypes::ConnectVia::Country,
                               ZevuTypes::SelectedInterfaceScreen::ConnectionProtocol, ZevuTypes::ConnectionInitiatedBy::User,
                               ZevuTypes::SelectedInterface::List, false, false, through.handler());
    ASSERT_TRUE(waitUntil([&] { return through.calls > 0; }));
    // The busy check is skipped, so the dial goes on and its handler reports no error.
    EXPECT_EQ(through.received[0], std::nullopt);
}

// The lists name a country in the user's language and the SDK answers the connected location in
// English: choosing the connected country again is still the same server, in either language, and
// the stored last connection keeps the name the lists show.
TEST_F(ConnectTest, TheConnectedCountryChosenAgainIsTheSameServerInEitherLanguage) {
    struct Case {
        const char* language;
        const char* shown;
    };
    // The destructor resets the localization even when an ASSERT leaves the test early, so later
    // tests run in the default language.
    struct Restore {
        ~Restore() { Bundle::main().setLocalization(std::nullopt); }
    } restore;
    for (const Case c : {Case{"en", "Germany"}, Case{"de", "Deutschland"}}) {
        SCOPED_TRACE(c.language);
        endTunnel();
        Bundle::main().setLocalization(c.language);
        zevu::ZevuCountry sdkGermany;
        sdkGermany.country = "DE";
        sdkGermany.name = "Germany";
        // makeServers names the country in the bundle's language, so under "de" the listed server
        // reads "Deutschland" while the SDK's country is named "Germany".
        const auto listed = ZevuDataFetcher().makeServers({sdkGermany}, {}, {}, nullptr).front();
        ASSERT_EQ(listed->name, c.shown);

        Outcome dialled;
        engine().connectToLocation(listed, ZevuTypes::connectVia(listed->type), ZevuTypes::SelectedInterfaceScreen::Location,
                                   ZevuTypes::ConnectionInitiatedBy::User, ZevuTypes::SelectedInterface::List, false, true,
                                   dialled.handler());
        ASSERT_TRUE(waitUntil([] { return sdkStatus() == zevu::rawValue(zevu::ZevuVPNState::Connected); }));
        // Asking for the connected location lets the engine take in the SDK's English answer
        // first; the stored last connection must still hold the listed name afterwards.
        ASSERT_TRUE(askConnectedLocation());
        ASSERT_TRUE(AppPreferences().lastConnection() && AppPreferences().lastConnection()->server);
        EXPECT_EQ(AppPreferences().lastConnection()->server->name, c.shown);

        Outcome again;
        engine().connectToLocation(listed, ZevuTypes::connectVia(listed->type), ZevuTypes::SelectedInterfaceScreen::Location,
                                   ZevuTypes::ConnectionInitiatedBy::User, ZevuTypes::SelectedInterface::List, false, true,
                                   again.handler());
        // The repeat is refused before the call returns, so its single call is there without a
        // wait.
        ASSERT_EQ(again.calls, 1);
        EXPECT_EQ(again.lastCode(), Zevu::sameServerCode) << "not \"change connection?\" for the connected country";
    }
}

// The service's dedicated host, as it hands it out: the SDK knows where it stands, so the card gets a
// name, a flag and the address (named by the address itself when it is the user's dedicated IP).
TEST_F(ConnectTest, ADedicatedIPConnectionComesBackWithItsNameCodeAndAddress) {
    const DedicatedIPHost host{"de1.dedicated.invalid", "IKEV", "dedicated", "500"};
    struct Case {
        const char* what;
        std::optional<DedicatedIPDetail> detail;
        std::string name;
    };
    const std::vector<Case> cases{
        {"the user's dedicated IP", DedicatedIPDetail{"198.51.100.100", "DE", {host}}, "198.51.100.100"},
        {"no dedicated-IP detail stored", std::nullopt, "Frankfurt, DE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        endTunnel();
        // Set on each pass, so the second case clears the detail left by the first.
        User().setDedicatedIPDetail(c.detail);
        auto dip = server("DE", "Germany", Type::DedicatedIp);
        dip->ip = "198.51.100.100";
        dip->host = host.dns;
        Outcome outcome;
        engine().connectToDedicatedIP({host}, record(dip, ZevuTypes::SelectedInterface::DedicatedIp), true, true,
                                      outcome.handler());
        ASSERT_TRUE(waitUntil([] { return sdkStatus() == zevu::rawValue(zevu::ZevuVPNState::Connected); }));
        const auto answer = askConnectedLocation();
        // The first check is that an answer came at all; the second is that the result inside it
        // holds a location, which the double dereference then reads.
        ASSERT_TRUE(answer && *answer) << "no connected location";
        const auto& info = **answer;
        EXPECT_EQ(info.locationName, c.name);
        EXPECT_EQ(info.isoCode, "DE");
        EXPECT_EQ(info.ip, "198.51.100.100");
    }
}

TEST_F(ConnectTest, AnExtensionNotReadyShowsTheSheetAndCallsNoHandlerButADedicatedIPGoesOn) {
    PreservedPreferences prefs;
    prefs.setAutomaticProtocol(false);
    prefs.setSelectedProtocol(VPNProtocol::WireGuard);
    // WireGuard chosen by hand with its extension status NotRecorded stops the dial at the
    // extension gate.
    AppPreferences().setWgSystemExtensionStatus(SystemExtensionStatus::NotRecorded);
    Outcome outcome;
    engine().connectToLocation(server("FR", "France"), ZevuTypes::ConnectVia::Country,
                               ZevuTypes::SelectedInterfaceScreen::Location, ZevuTypes::ConnectionInitiatedBy::User,
                               ZevuTypes::SelectedInterface::List, false, true, outcome.handler());
    // The gate shows exactly one sheet; even once the SDK has settled, no handler is called and no
    // last connection is stored.
    ASSERT_EQ(presenter->shown.size(), 1u);
    EXPECT_EQ(presenter->last().title, localized("wiregurad.beta.information.title"));
    settleWithSdk();
    EXPECT_EQ(outcome.calls, 0);
    EXPECT_FALSE(AppPreferences().lastConnection());

    // A dedicated IP picks its own protocol and is not held up by the extension.
    auto dip = server("dip", "My IP", Type::DedicatedIp);
    // The dedicated IP lists an IKEV host, so it dials with that protocol despite the WireGuard
    // choice, and the sheet count stays at one.
    dip->hosts = std::vector<DedicatedIPHost>{{"dip-1.example.invalid", "IKEV", "", ""}};
    Outcome dedicated;
    engine().connectToLocation(dip, ZevuTypes::ConnectVia::DedicatedIp, ZevuTypes::SelectedInterfaceScreen::Location,
                               ZevuTypes::ConnectionInitiatedBy::User, ZevuTypes::SelectedInterface::DedicatedIp, true,
                               true, dedicated.handler());
    EXPECT_EQ(presenter->shown.size(), 1u);
    ASSERT_TRUE(waitUntil([&] { return dedicated.calls > 0; }));
    EXPECT_EQ(dedicated.received[0], std::nullopt);
    ASSERT_TRUE(AppPreferences().lastConnection());
    EXPECT_EQ(AppPreferences().lastConnection()->server->id, "dip");
}

TEST_F(ConnectTest, ADialSendsAppConnectWithItsSeventeenKeysAndAnswersNone) {
    Outcome outcome;
    engine().connectToLocation(server("FR", "France"), ZevuTypes::ConnectVia::Country,
                               ZevuTypes::SelectedInterfaceScreen::Location, ZevuTypes::ConnectionInitiatedBy::User,
                               ZevuTypes::SelectedInterface::Search, false, true, outcome.handler());
    ASSERT_TRUE(waitUntil([&] { return outcome.calls > 0; }));
    // Exactly one call, carrying no error, and every call made on the main thread.
    EXPECT_EQ(outcome.received, (std::vector<std::optional<Error>>{std::nullopt}));
    EXPECT_TRUE(outcome.allOnMain);
    // Each of the seventeen keys must be present; the checked values show the dial's own arguments
    // sent as text, and nas_identifier reads "None" at dial time.
    const auto props = event("app_connect");
    for (const char* key :
         {"selected_protocol_name", "connect_via", "selected_interface", "selected_interface_screen",
          "connection_initiated_by", "iks_enabled", "auto_reconnect", "on_demand_vpn", "on_demand_domains_enabled",
          "personalise_server_selection_enabled", "is_filtered_server", "is_filtered_server_requested",
          "selected_location", "nas_identifier", "included_nas_identifiers", "excluded_nas_identifiers",
          "connect_to_fallback"})
        EXPECT_TRUE(props.contains(key)) << key;
    EXPECT_EQ(props.at("connect_via"), Value("Country"));
    EXPECT_EQ(props.at("selected_interface"), Value("Search"));
    EXPECT_EQ(props.at("selected_location"), Value("France"));
    EXPECT_EQ(props.at("nas_identifier"), Value("None"));
}

TEST_F(ConnectTest, SDKFailuresRestoreWhatTheAttemptReplaced) {
    const auto earlier = record(germany);
    struct Case {
        int code;
        bool handlerGetsError;
        bool idRestored;
        bool lastRestored;
    } cases[] = {
        {5104, false, true, false},
        {5043, false, true, false},
        {5129, true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        AppPreferences app;
        app.setOnGoingConnectionId("earlier-id");
        app.setLastConnection(earlier);
        zevu::ZevuFaultScript script;
        script.rejectRequest = zevu::makeError(c.code);
        // The script applies to the next connect request only, so each case scripts its own
        // rejection.
        zevu::ZevuTestAPI::scriptNextConnect(script);
        Outcome outcome;
        engine().connectToLocation(server("FR", "France"), ZevuTypes::ConnectVia::Country,
                                   ZevuTypes::SelectedInterfaceScreen::Location, ZevuTypes::ConnectionInitiatedBy::User,
                                   ZevuTypes::SelectedInterface::List, false, true, outcome.handler());
        ASSERT_TRUE(waitUntil([&] { return outcome.calls > 0; }));
        EXPECT_TRUE(outcome.allOnMain);
        EXPECT_EQ(outcome.lastCode(), c.handlerGetsError ? std::optional(c.code) : std::nullopt);
        EXPECT_EQ(app.onGoingConnectionId() == "earlier-id", c.idRestored);
        ASSERT_TRUE(app.lastConnection());
        EXPECT_EQ(app.lastConnection()->server->name, c.lastRestored ? "Germany" : "France");
        // Waiting for Disconnected keeps the next case from starting while the rejected attempt
        // still winds down.
        ASSERT_TRUE(waitUntil([] { return sdkStatus() == zevu::rawValue(zevu::ZevuVPNState::Disconnected); }));
    }
}

TEST_F(ConnectTest, AReplacedAttemptNeverRestoresAnOutOfDateLastConnection) {
    zevu::ZevuTestAPI::setTimeScale(0.2);  // the first attempt is still looking for a server
    Outcome first, second;
    auto z = engine();
    // Both dials skip the busy check, so the second is not refused but replaces the first while
    // the first is still looking for a server.
    z.connectToLocation(server("FR", "France"), ZevuTypes::ConnectVia::Country, ZevuTypes::SelectedInterfaceScreen::Location,
                        ZevuTypes::ConnectionInitiatedBy::User, ZevuTypes::SelectedInterface::List, false, false,
                        first.handler());
    z.connectToLocation(server("AT", "Austria"), ZevuTypes::ConnectVia::Country,
                        ZevuTypes::SelectedInterfaceScreen::ConnectionProtocol, ZevuTypes::ConnectionInitiatedBy::User,
                        ZevuTypes::SelectedInterface::List, false, false, second.handler());
    ASSERT_TRUE(waitUntil([&] { return first.calls > 0 && second.calls > 0; }));
    // The replaced first attempt gets an error code; whatever it restores, the stored last
    // connection must stay Austria's, the newer request.
    ASSERT_TRUE(first.lastCode());  // replaced
    const auto last = AppPreferences().lastConnection();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->server->name, "Austria");
}

TEST_F(ConnectTest, EntryPointsReachedFromAnotherThreadActOnTheMainQueue) {
    // A sheet and a refusal, both asked for from the SDK's side of things.
    PreservedPreferences prefs;
    prefs.setAutomaticProtocol(false);
    prefs.setSelectedProtocol(VPNProtocol::UDP);
    AppPreferences().setOpenVPNSystemExtensionStatus(SystemExtensionStatus::Failed);
    Outcome sheetOutcome, refused;
    auto z = engine();
    // The dial is made from a worker thread; the engine moves the sheet onto the main queue, so
    // right after join nothing is shown yet and it appears only once that queue runs.
    std::thread worker([&] {
        z.connectToLocation(server("FR", "France"), ZevuTypes::ConnectVia::Country,
                            ZevuTypes::SelectedInterfaceScreen::Location, ZevuTypes::ConnectionInitiatedBy::AutoReconnect,
                            ZevuTypes::SelectedInterface::List, false, true, sheetOutcome.handler());
    });
    worker.join();
    EXPECT_TRUE(presenter->shown.empty());  // nothing touched the alerts from that thread
    ASSERT_TRUE(waitUntil([&] { return presenter->shown.size() == 1; }));

    // Automatic protocol takes the extension gate out of the way, and the unreachable network
    // makes the quick connect refuse with -1000, again from another thread.
    prefs.setAutomaticProtocol(true);
    reachable = false;
    std::thread again([&] {
        z.quickConnect(ZevuTypes::ConnectVia::SmartConnect, ZevuTypes::SelectedInterfaceScreen::None,
                       ZevuTypes::ConnectionInitiatedBy::AutoReconnect, ZevuTypes::SelectedInterface::Recommended, true,
                       refused.handler());
    });
    again.join();
    ASSERT_TRUE(waitUntil([&] { return refused.calls > 0; }));
    EXPECT_EQ(refused.lastCode(), -1000);
    EXPECT_TRUE(refused.allOnMain);
    // The sheet path never calls its handler, even when reached from another thread.
    EXPECT_EQ(sheetOutcome.calls, 0);
}

TEST_F(ConnectTest, DedicatedIPWithoutAUsableProtocolIsRefusedWithoutDialling) {
    PreservedPreferences prefs;
    prefs.setAutomaticProtocol(false);
    prefs.setSelectedProtocol(VPNProtocol::WireGuard);
    // The dedicated IP lists no hosts, so nothing matches the chosen WireGuard and the engine
    // refuses in its own error domain with 1111, synchronously.
    auto dip = server("dip", "My IP", Type::DedicatedIp);
    Outcome outcome;
    engine().connectToLocation(dip, ZevuTypes::ConnectVia::DedicatedIp, ZevuTypes::SelectedInterfaceScreen::Location,
                               ZevuTypes::ConnectionInitiatedBy::User, ZevuTypes::SelectedInterface::Recent, false, true,
                               outcome.handler());
    ASSERT_EQ(outcome.calls, 1);
    ASSERT_TRUE(outcome.received[0]);
    EXPECT_EQ(outcome.received[0]->domain, "MorvexVPNError");
    EXPECT_EQ(outcome.received[0]->code, 1111);
    EXPECT_EQ(outcome.received[0]->localizedDescription(), "Selected protocol not supported");
    // After settling, the SDK is still disconnected and no ongoing id is stored, so nothing was
    // dialled.
    settleWithSdk();
    EXPECT_EQ(sdkStatus(), zevu::rawValue(zevu::ZevuVPNState::Disconnected));
    EXPECT_FALSE(AppPreferences().onGoingConnectionId());
}

TEST_F(ConnectTest, RecommendedLocationIsRefreshedOnlyWhileNotConnected) {
    zevu::ZevuLocation location;
    zevu::ZevuCity city;
    city.cityId = 42;
    city.name = "Lyon";
    city.country = "FR";
    location.city = city;
    // The SDK's next recommendation is scripted as city 42, Lyon, in FR.
    zevu::ZevuTestAPI::setRecommendedLocationAnswer(std::optional<zevu::ZevuLocation>(location));

    connectTunnel();
    // While connected, the update is skipped: nothing is stored and no response event is logged.
    engine().updateRecommendedLocation();
    settleWithSdk();
    EXPECT_FALSE(AppPreferences().recommendedServer());
    // (The tunnel's own events may arrive meanwhile; no recommendation is asked for or answered.)
    const auto names = eventNames();
    EXPECT_EQ(std::count(names.begin(), names.end(), "app_recommended_location_response"), 0);

    zevu::ZevuManager::sharedInstance()->disconnectVPN();
    ASSERT_TRUE(waitUntil([] { return sdkStatus() == zevu::rawValue(zevu::ZevuVPNState::Disconnected); }));
    engine().updateRecommendedLocation();
    // Once disconnected, the city is stored as a City server whose id is the city's number as
    // text, "42", and whose code is its country's, "FR".
    ASSERT_TRUE(waitUntil([] { return AppPreferences().recommendedServer() != nullptr; }));
    const auto stored = AppPreferences().recommendedServer();
    EXPECT_EQ(stored->id, "42");
    EXPECT_EQ(stored->type, Type::City);
    EXPECT_EQ(stored->code, "FR");
    // Exactly one response event is logged, and it carries the city's name.
    ASSERT_TRUE(waitUntil([&] {
        const auto now = eventNames();
        return std::count(now.begin(), now.end(), "app_recommended_location_response") == 1;
    }));
    EXPECT_EQ(event("app_recommended_location_response").at("name"), Value("Lyon"));
}

TEST_F(ConnectTest, ConnectionInfoBeforeAnyAttemptHasEmptyTextsAndTheStoredId) {
    // Before any attempt, the stored ongoing id is still reported, while every text field is an
    // empty string and no error is set.
    AppPreferences().setOnGoingConnectionId("stored-id");
    const auto info = engine().currentConnectionInfo();
    EXPECT_EQ(info.state, ZevuConnectionState::Disconnected);
    EXPECT_EQ(info.connectionId, "stored-id");
    EXPECT_EQ(info.connectedTo, "");
    EXPECT_EQ(info.connectedIp, "");
    EXPECT_EQ(info.connectionDns, "");
    EXPECT_EQ(info.dialedProtocol, "");
    EXPECT_EQ(info.quantumResistentServer, false);
    EXPECT_FALSE(info.error);

    connectTunnel("FR");
    const auto up = engine().currentConnectionInfo();
    EXPECT_EQ(up.state, ZevuConnectionState::Connected);
    ASSERT_TRUE(up.connectedTo);
    // connectedTo reads as "city, country code", so a tunnel to FR ends in ", FR".
    EXPECT_TRUE(up.connectedTo->ends_with(", FR")) << *up.connectedTo;  // "city, country code"
    EXPECT_EQ(up.selectedProtocol, "Automatic");
}

TEST_F(ConnectTest, QuickConnectReachesConnectedWithTheRequestStored) {
    auto recommended = server("DE", "Germany");
    // A Country server is stored as the recommendation, so the quick connect dials it and the
    // record can be compared with it.
    setEncodedServer(AppPreferences().defaults(), recommended, AppPreferences::Key::recommendedServer);
    // Shared with the blocks the SDK's thread queues: one may still be queued when the test ends.
    auto seen = std::make_shared<std::vector<ZevuConnectionState>>();
    auto& states = *seen;
    // The observer pushes each state through the main queue, so `states` is only written on the
    // thread the waits run on.
    auto token = NotificationCenter::defaultCenter().addObserver(
        ZevuTypes::stateNotification, [seen](const Notification& n) {
            if (auto info = n.objectAs<ZevuTypes::ConnectionInfo>()) {
                DispatchQueue::main().async([seen, s = info->state] { seen->push_back(s); });
            }
        });
    Outcome outcome;
    // The caller gives Country rather than SmartConnect; the stored record must keep that via
    // together with the interface and screen passed here.
    engine().quickConnect(ZevuTypes::ConnectVia::Country, ZevuTypes::SelectedInterfaceScreen::Topbar,
                          ZevuTypes::ConnectionInitiatedBy::User, ZevuTypes::SelectedInterface::Recommended, true,
                          outcome.handler());
    ASSERT_TRUE(waitUntil([] { return sdkStatus() == zevu::rawValue(zevu::ZevuVPNState::Connected); }));
    ASSERT_TRUE(waitUntil([&] { return outcome.calls > 0; }));
    EXPECT_EQ(outcome.received[0], std::nullopt);

    const auto last = AppPreferences().lastConnection();
    ASSERT_TRUE(last && last->server);
    EXPECT_EQ(last->connectVia, ZevuTypes::ConnectVia::Country);  // as the caller gave it
    EXPECT_EQ(last->selectedInterface, ZevuTypes::SelectedInterface::Recommended);
    EXPECT_EQ(last->selectedInterfaceScreen, ZevuTypes::SelectedInterfaceScreen::Topbar);
    EXPECT_EQ(last->server->type, Type::Country);  // the recommended location itself
    EXPECT_EQ(last->server->id, "DE");
    EXPECT_EQ(last->server->code, recommended->code);
    // Once up, the listener records the server the SDK dialled (on the SDK's thread, after the
    // status has turned).
    const auto dialled = zevu::ZevuManager::sharedInstance()->zevuConnectionDetails()->nasIdentifier;
    EXPECT_TRUE(waitUntil([&] {
        const auto now = AppPreferences().lastConnection();
        return now && now->nasIdentifier == dialled;
    })) << "the dialled server was never recorded";
    // `last` was read before the listener recorded the NAS identifier, so the QR-server flag is
    // checked on that earlier record.
    EXPECT_FALSE(last->dialedWithQRServer);
    ASSERT_TRUE(AppPreferences().onGoingConnectionId());
    const auto info = engine().currentConnectionInfo();
    EXPECT_EQ(info.state, ZevuConnectionState::Connected);
    EXPECT_EQ(info.connectionId, AppPreferences().onGoingConnectionId());
    // With automatic protocol the simulated SDK dials IPSEC here, and the info's connection id
    // matches the stored ongoing id.
    EXPECT_EQ(info.dialedProtocol, "IPSEC");
    ASSERT_TRUE(waitUntil([&] { return !states.empty(); }));
    // The first state the observer sees is Connecting, posted before the tunnel reports Connected.
    EXPECT_EQ(states.front(), ZevuConnectionState::Connecting);  // the listener's state hook
    EXPECT_EQ(event("app_connect").at("selected_interface_screen"), Value("Topbar"));
}

}  // namespace
}  // namespace morvex::test
