// The launch model: version comparison, the data-store check and its sign-out, the auto-connect
// decision and its timer, version answers and connection states turned into statuses, and the
// dedicated-IP detail.
#include <gtest/gtest.h>

#include <thread>

#include "alerts/Alert.h"
#include "alerts/AlertServices.h"
#include "viewmodels/InitialModel.h"
#include "foundation/Bundle.h"
#include "foundation/UserDefaults.h"
#include "model/BundleInfo.h"
#include "state/AppManager.h"
#include "state/AppPreferences.h"
#include "state/PreservedPreferences.h"
#include "state/StoredServers.h"
#include "state/User.h"
#include "flows/MorvexVPNService.h"
#include "support/TestSupport.h"

namespace morvex {
namespace {

using Kind = InitialModel::Status::Kind;
using Via = PreservedPreferences::AutoConnectVia;
using ServerPtr = ZevuDataFetcherTypes::ServerPtr;
using ServerType = ZevuDataFetcherTypes::ServerType;

// Builds a shared server from an id, a type and the name "<id> name", passing the id again as the
// last argument; the tests later match connect requests by this id.
ServerPtr server(const std::string& id, ServerType type) { return std::make_shared<ZevuDataFetcherTypes::Server>(id, id + " name", type, id); }

// Keeps every status the model reports, in order, so a test can check both how many came and which
// kinds they were.
class RecordingDelegate : public InitialModel::Delegate {
public:
    std::vector<InitialModel::Status> statuses;
    void updateStatus(const InitialModel::Status& status) override { statuses.push_back(status); }
};

class InitialModelTest : public test::TempConfigTest {
protected:
    // Value returned by the vpnStatus collaborator, set before a model is made; the test cases use
    // 2 for connecting and 3 for connected, and 1 is the starting value.
    int status = 1;
    // Each counter is bumped by its matching collaborator, so a test reads them to see which side
    // effects the model triggered and how often.
    int logouts = 0, refreshes = 0, disconnects = 0, profileFetches = 0, versionChecks = 0;
    std::vector<ConnectRequest> connects;
    // Optional hook run inside logout, which lets a test make the sign-out happen during the call
    // instead of leaving the user signed in.
    std::function<void()> onLogout;
    RecordingDelegate delegate;

    // Wires every collaborator to a recorder on this fixture, so no real tunnel, request or alert
    // is involved; the running version is fixed at 1.9, which the version cases are built against.
    InitialModel::Collaborators collaborators() {
        InitialModel::Collaborators c;
        c.vpnStatus = [this] { return status; };
        c.disconnectVPN = [this] { ++disconnects; };
        c.updateRecommendedLocation = [this] { ++refreshes; };
        c.connectToLocation = [this](const ConnectRequest& r, ConnectErrorHandler) { connects.push_back(r); };
        c.logout = [this] {
            ++logouts;
            if (onLogout) onLogout();
        };
        c.checkForUpdate = [this] { ++versionChecks; };
        c.fetchProfile = [this] { ++profileFetches; };
        // Answers at once with a failure, so models made for the other tests never get a dedicated
        // server to name.
        c.requestDedicatedIPDetail = [](const nlohmann::json&, auto completion) { completion(fail(Error("test", 1))); };
        c.nameDedicatedServer = [](const ServerPtr&) {};
        c.connectErrorAlert = [](const std::optional<Error>&) {};
        c.runningVersion = [] { return std::string("1.9"); };
        c.appManager = &AppManager::shared();
        return c;
    }
    // Builds a fresh model with the recording delegate attached; tests call it again to stand for
    // a new launch.
    std::unique_ptr<InitialModel> make() {
        auto model = std::make_unique<InitialModel>(collaborators());
        model->setDelegate(&delegate);
        return model;
    }
    // Stores a username and marks the user signed in; the dedicated-IP test expects this username
    // in the request it sends.
    void signIn() {
        User user;
        user.setVpnUsername(std::string("morvex0s1234567"));
        user.setLoggedIn(true);
    }
    // Stores an update record with the given available and forced-till versions; against running
    // 1.9, storeUpdate("2.0", "1.9") is the forced case that the later tests rely on.
    void storeUpdate(std::string available, std::string forcedTill) {
        AppPreferences().setUpdateAvailable(AppPreferences::UpdateAvailable{std::move(available), std::move(forcedTill),
                                                                            "https://example.invalid/notes", "https://example.invalid/pkg"});
    }
};

TEST_F(InitialModelTest, VersionsCompareByTheirNumbersAgainstTheRunningOne) {
    auto model = make();  // running "1.9"
    struct Case {
        const char* available;
        const char* forcedTill;
        int expected;
    } cases[] = {
        {"1.10", "1.9", InitialModel::kForcedUpdate},    // 10 > 9, not the text order
        {"1.10", "1.8", InitialModel::kOptionalUpdate},
        {"1.9", "1.9", InitialModel::kUpToDate},
        {"1.8", "1.9", InitialModel::kUpToDate},
        {"", "", InitialModel::kUpToDate},               // no stored record
        {"1.9.1", "1.9", InitialModel::kForcedUpdate},
        {"01.10", "1.9", InitialModel::kForcedUpdate},
    };
    // Each case asks for the result against running 1.9: an available version not above 1.9 is up
    // to date, and a higher one is forced when forcedTill is at or above 1.9, else optional; a
    // leading zero in 01.10 does not change its number.
    for (const auto& c : cases) EXPECT_EQ(model->compareVersion(c.available, c.forcedTill), c.expected) << c.available << " / " << c.forcedTill;
    // compareNumeric compares the dotted parts as numbers and gives 1 or -1, so 1.10 beats 1.9
    // where a text comparison would rank it lower.
    EXPECT_EQ(InitialModel::compareNumeric("1.10", "1.9"), 1);
    EXPECT_EQ(InitialModel::compareNumeric("1.9", "1.10"), -1);
}

TEST_F(InitialModelTest, ADataStoreChangeSignsOutAndKeepsTheNewVersionOnlyOnceSignedOut) {
    // The data-store version built into the app; storing this same value means the store has not
    // changed.
    const std::int64_t built = infoDataStoreVersion();
    AppPreferences().setDataStoreVersion(built);
    auto same = make();
    // Matching stored and built versions: the check reports no change and does not sign out.
    EXPECT_FALSE(same->checkDataStoreVersion());
    EXPECT_EQ(logouts, 0);

    // A signed-in user whose sign-out waits for an answer (a tunnel is up).
    signIn();
    // A stored version one above the built one counts as a changed store and calls for a sign-out.
    AppPreferences().setDataStoreVersion(built + 1);
    auto model = make();
    EXPECT_TRUE(model->checkDataStoreVersion());
    EXPECT_EQ(logouts, 1);
    EXPECT_EQ(AppPreferences().dataStoreVersion(), built + 1) << "kept before the sign-out happened";
    // The same model does not ask twice, so a second check reports false and the logout count
    // stays at one.
    EXPECT_FALSE(model->checkDataStoreVersion()) << "asked once per launch";
    EXPECT_EQ(logouts, 1);

    // Clearing the logged-in flag is what makes the model write the built version back, as the
    // next assertion checks.
    User().setLoggedIn(false);  // the sign-out happens
    EXPECT_EQ(AppPreferences().dataStoreVersion(), built);
    auto nextLaunch = make();
    // A later launch now sees matching versions and neither reports a change nor signs out.
    EXPECT_FALSE(nextLaunch->checkDataStoreVersion());
    EXPECT_EQ(logouts, 1);
}

TEST_F(InitialModelTest, ARefusedSignOutAsksAgainAtTheNextLaunch) {
    const std::int64_t built = infoDataStoreVersion();
    signIn();
    AppPreferences().setDataStoreVersion(built + 1);
    { make()->checkDataStoreVersion(); }  // the user said no; the application ends
    // The stored version was never rewritten, so a new model detects the change again and calls
    // logout a second time.
    EXPECT_TRUE(make()->checkDataStoreVersion());
    EXPECT_EQ(logouts, 2);

    // A sign-out that happens at once stores the version at once.
    onLogout = [] { User().setLoggedIn(false); };
    EXPECT_TRUE(make()->checkDataStoreVersion());
    EXPECT_EQ(AppPreferences().dataStoreVersion(), built);
}

TEST_F(InitialModelTest, AutoConnectOnLaunchStopsOrConnectsAsTheSettingsSay) {
    struct Case {
        const char* name;
        bool reconnectOnLaunch = true;
        bool forcedUpdate = false;
        int status = 1;
        bool signedIn = true;
        Via via = Via::Recommended;
        bool recommended = true, recents = true, location = true;
        // What happens: a connect with this interface, a refresh only, or nothing.
        std::optional<ZevuTypes::SelectedInterface> connect;
        int refreshes = 0;
        std::string connectedId;
        ZevuTypes::ConnectVia connectVia = ZevuTypes::ConnectVia::SmartConnect;
    } cases[] = {
        {.name = "setting off", .reconnectOnLaunch = false},
        {.name = "forced update pending", .forcedUpdate = true},
        {.name = "connected", .status = 3},
        {.name = "connecting", .status = 2},
        {.name = "signed out", .signedIn = false},
        {.name = "recommended", .connect = ZevuTypes::SelectedInterface::Recommended, .connectedId = "best",
         .connectVia = ZevuTypes::ConnectVia::SmartConnect},
        {.name = "auto select", .via = Via::AutoSelect, .connect = ZevuTypes::SelectedInterface::Recommended, .connectedId = "best"},
        {.name = "recommended, none stored", .recommended = false, .refreshes = 1},
        {.name = "auto select, none stored", .via = Via::AutoSelect, .recommended = false, .refreshes = 1},
        {.name = "last connected", .via = Via::LastConnected, .connect = ZevuTypes::SelectedInterface::Recent,
         .connectedId = "recent", .connectVia = ZevuTypes::ConnectVia::City},
        {.name = "last connected, empty recents", .via = Via::LastConnected, .recents = false},
        {.name = "location", .via = Via::Location, .connect = ZevuTypes::SelectedInterface::List, .connectedId = "DE",
         .connectVia = ZevuTypes::ConnectVia::Country},
        {.name = "location, none stored", .via = Via::Location, .location = false},
    };
    // Each case sets every input again, because the preferences, defaults and the user persist
    // from one loop pass to the next within this test.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        connects.clear();
        refreshes = 0;
        // signIn runs first so a username is stored; the next line then sets the logged-in flag
        // the case asks for.
        signIn();
        User().setLoggedIn(c.signedIn);
        PreservedPreferences preferences;
        preferences.setReconnectOnLaunch(c.reconnectOnLaunch);
        preferences.setAutoConnectVia(c.via);
        preferences.setRecents(c.recents ? std::optional(ZevuDataFetcherTypes::ServerList{server("recent", ServerType::City),
                                                                                          server("older", ServerType::Country)})
                                         : std::nullopt);
        preferences.setAutoConnectServer(c.location ? server("DE", ServerType::Country) : nullptr);
        auto defaults = UserDefaults::standard();
        // The recommended server is kept in the app defaults under its own key, separate from the
        // preserved preferences; when none is stored the model only refreshes the recommended
        // location, giving the refresh count of one in those cases.
        setEncodedServer(defaults, c.recommended ? server("best", ServerType::FastestServer) : nullptr, AppPreferences::Key::recommendedServer);
        // A forced update pending (2.0 against running 1.9) blocks auto-connect; every other case
        // clears the record so an earlier pass's update does not carry over.
        if (c.forcedUpdate) storeUpdate("2.0", "1.9");
        else AppPreferences().setUpdateAvailable(std::nullopt);
        status = c.status;

        // Calls the decision directly, leaving out the SDK notification and the timer, which the
        // next two tests cover.
        make()->autoConnectOnLaunch();

        EXPECT_EQ(refreshes, c.refreshes);
        ASSERT_EQ(connects.size(), c.connect ? 1u : 0u);
        if (!c.connect) continue;
        const ConnectRequest& r = connects.front();
        EXPECT_EQ(r.selectedInterface, *c.connect);
        ASSERT_TRUE(r.server);
        EXPECT_EQ(r.server->id, c.connectedId);
        EXPECT_EQ(r.connectVia, c.connectVia);
        // Every launch-time connect carries these same fixed fields, whichever setting chose the
        // server.
        EXPECT_EQ(r.connectionInitiatedBy, ZevuTypes::ConnectionInitiatedBy::AutoConnectOnLaunch);
        EXPECT_EQ(r.selectedInterfaceScreen, ZevuTypes::SelectedInterfaceScreen::None);
        EXPECT_FALSE(r.allowProtocolFallback);
        EXPECT_TRUE(r.checkBusy);
    }
}

TEST_F(InitialModelTest, TheAutoConnectTimerRunsOnTheMainLoopWhenTheSDKIsReadyOnItsOwnThread) {
    signIn();
    PreservedPreferences().setReconnectOnLaunch(true);
    PreservedPreferences().setAutoConnectVia(Via::LastConnected);
    PreservedPreferences().setRecents(ZevuDataFetcherTypes::ServerList{server("recent", ServerType::City)});
    test::ManualClock clock;
    auto model = make();
    // Posts the SDK-ready notification from another thread; join makes sure the post has finished
    // before the test's clock is moved.
    std::thread sdk([] { NotificationCenter::defaultCenter().post(ZevuTypes::sdkInitializedNotification); });
    sdk.join();
    // ManualClock fires timers only when advanced, so 2999 ms leaves the three-second timer
    // pending and the further 1 ms fires it.
    clock.advance(std::chrono::milliseconds(2999));
    EXPECT_TRUE(connects.empty()) << "not before three seconds";
    clock.advance(std::chrono::milliseconds(1));
    ASSERT_EQ(connects.size(), 1u);
    EXPECT_EQ(refreshes, 1) << "no tunnel was up: the recommended location is refreshed first";
    EXPECT_EQ(disconnects, 0);
}

TEST_F(InitialModelTest, ATunnelLeftUpIsTakenDownAndNotAutoConnectedOver) {
    signIn();
    PreservedPreferences().setReconnectOnLaunch(true);
    // Status 3 is the connected state, so a tunnel is up when the model starts.
    status = 3;
    test::ManualClock clock;
    auto model = make();
    NotificationCenter::defaultCenter().post(ZevuTypes::sdkInitializedNotification);
    // waitUntil allows the disconnect to arrive after the post returns instead of during it.
    ASSERT_TRUE(test::waitUntil([&] { return disconnects == 1; }));
    // Three seconds reach the timer's deadline; no refresh and no connect follow because vpnStatus
    // still reports 3 when the timer fires.
    clock.advance(std::chrono::seconds(3));
    EXPECT_EQ(clock.pending(), 0u) << "the timer has fired";
    EXPECT_EQ(refreshes, 0);
    EXPECT_TRUE(connects.empty()) << "still up when the timer fired";
}

TEST_F(InitialModelTest, VersionAnswersBecomeStatusesUnlessSilentlyNothingToSay) {
    // newer is above running 1.9 and carries a download URL; same equals 1.9 and has none.
    const InitialModel::UpdateInfo newer{"1.10", "https://example.invalid/notes", std::string("https://example.invalid/pkg")};
    const InitialModel::UpdateInfo same{"1.9", "https://example.invalid/notes", std::nullopt};
    struct Case {
        const char* name;
        bool silent;
        InitialModel::UpdateInfo answer;
        int status;
        std::optional<Kind> expected;
    } cases[] = {
        {"silent, up to date", true, same, 1, std::nullopt},
        {"asked, up to date", false, same, 1, Kind::AppUptoDate},
        {"newer, disconnected", true, newer, 1, Kind::ForceUpdateAvailable},
        {"newer while connected, silent", true, newer, 3, std::nullopt},
        {"newer while connecting, asked", false, newer, 2, Kind::ForceUpdateAvailableAndConnected},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        delegate.statuses.clear();
        status = c.status;
        auto model = make();
        VersionCheckAnswer answer;
        answer.silent = c.silent;
        answer.version.version = c.answer.availableVersion;
        answer.version.release_note_url = c.answer.releaseNote;
        answer.version.download_url = c.answer.downloadUrl;
        // The answer travels as the notification's payload; the model listens under this name and
        // turns it into at most one delegate status.
        NotificationCenter::defaultCenter().post(InitialModel::versionCheckRespondedNotification, answer);
        // Silent checks report nothing when the version is not newer or when a tunnel is up
        // (status 3); a check that is not silent reports even an up-to-date answer, and status 2
        // gives the variant for a connection in progress.
        ASSERT_EQ(delegate.statuses.size(), c.expected ? 1u : 0u);
        if (!c.expected) continue;
        EXPECT_EQ(delegate.statuses.front().kind, *c.expected);
        if (*c.expected == Kind::ForceUpdateAvailable) {
            EXPECT_EQ(delegate.statuses.front().info, c.answer);
        }
    }
    // Something else under the name is no answer.
    delegate.statuses.clear();
    auto model = make();
    // A payload of another type under the same name is ignored rather than read as a version.
    NotificationCenter::defaultCenter().post(InitialModel::versionCheckRespondedNotification, std::string("1.10"));
    EXPECT_TRUE(delegate.statuses.empty());
}

TEST_F(InitialModelTest, ConnectionStatesTurnAStoredForcedUpdateIntoStatuses) {
    storeUpdate("2.0", "1.9");  // forced
    auto model = make();
    // Posts a state notification carrying the given state and manual-disconnection flag.
    auto post = [](ZevuConnectionState state, bool manual) {
        ZevuTypes::ConnectionInfo info;
        info.state = state;
        info.manualDisconnection = manual;
        NotificationCenter::defaultCenter().post(ZevuTypes::stateNotification, info);
    };
    post(ZevuConnectionState::Connected, false);
    post(ZevuConnectionState::Disconnected, false);  // a drop: nothing
    post(ZevuConnectionState::Disconnected, true);
    post(ZevuConnectionState::Connecting, false);
    // Of four posts only two give a status: Connected gives LoggedIn and the manual disconnect
    // gives ForceUpdateAvailable, while the unplanned drop and Connecting give none.
    ASSERT_EQ(delegate.statuses.size(), 2u);
    EXPECT_EQ(delegate.statuses[0].kind, Kind::LoggedIn);
    EXPECT_EQ(delegate.statuses[1].kind, Kind::ForceUpdateAvailable);
    ASSERT_TRUE(delegate.statuses[1].info);
    // The info is read from the stored record, so its version and download URL match the arguments
    // given to storeUpdate.
    EXPECT_EQ(delegate.statuses[1].info->availableVersion, "2.0");
    EXPECT_EQ(delegate.statuses[1].info->downloadUrl, "https://example.invalid/pkg");
}

TEST_F(InitialModelTest, TheDedicatedIPAnswerNeedsEveryKeyAndNamesTheServerFromIt) {
    auto answer = nlohmann::json::parse(R"({"dedicated_ip_detail": {"ip": "192.0.2.10", "host": "de1.dedicated.invalid", "country_iso": "DE"}})");
    auto decoded = answer.get<InitialModel::DedicatedIpResponseModel>();
    EXPECT_EQ(decoded.dedicatedIPDetail, (InitialModel::DedicatedIPDetail{"192.0.2.10", "de1.dedicated.invalid", "DE"}));
    // Encoding the decoded model gives back the original JSON, so every key name round-trips.
    EXPECT_EQ(nlohmann::json(decoded), answer);
    // Without country_iso decoding throws, so each of the three keys is required.
    EXPECT_ANY_THROW((void)nlohmann::json::parse(R"({"dedicated_ip_detail": {"ip": "192.0.2.10", "host": "h"}})").get<InitialModel::DedicatedIpResponseModel>());

    signIn();
    ServerPtr named;
    nlohmann::json sent;
    auto c = collaborators();
    // Replaces the failing default with one that records the request parameters and answers at
    // once with the detail decoded above.
    c.requestDedicatedIPDetail = [&](const nlohmann::json& parameters, auto completion) {
        sent = parameters;
        completion(decoded);
    };
    c.nameDedicatedServer = [&](const ServerPtr& s) { named = s; };
    InitialModel model(c);
    // The account-change notification triggers the request; the parameters carry the signed-in
    // username and an empty uuid.
    NotificationCenter::defaultCenter().post(InitialModel::vpnAccountDidChangeNotification);
    EXPECT_EQ(sent, (nlohmann::json{{"username", "morvex0s1234567"}, {"uuid", ""}}));
    ASSERT_TRUE(named);
    // The named server uses the country code as both its id and its code, with ip and host copied
    // from the detail and the dedicated-IP type.
    EXPECT_EQ(named->id, "DE");
    EXPECT_EQ(named->code, "DE");
    EXPECT_EQ(named->type, ServerType::DedicatedIp);
    EXPECT_EQ(named->ip, "192.0.2.10");
    EXPECT_EQ(named->host, "de1.dedicated.invalid");
}

TEST_F(InitialModelTest, ALaunchTimeConnectFailureShowsTheAccountAlertItsCodeCallsFor) {
    // A presenter that only records sheet titles; runModal answers 1000 without showing anything.
    class TitleRecorder : public AlertPresenter {
    public:
        std::vector<std::string> titles;
        void beginSheet(const Alert& alert, AlertHandler) override { titles.push_back(alert.title); }
        ModalResponse runModal(const Alert&) override { return 1000; }
        void endAttachedAlertSheet() override {}
    };
    auto recorder = std::make_shared<TitleRecorder>();
    AlertServices services;
    services.presenter = recorder;
    // Installs the recorder for the whole process; the last line of the test puts default services
    // back so later tests do not see it.
    AlertServices::install(services);
    struct Case {
        std::optional<int> code;
        std::optional<std::string> titleKey;
    } cases[] = {
        {998, "alert.title.error"},
        {701, "user.expire.popup.title"},
        {533, "user.disable.popup.title"},
        {123, std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        recorder->titles.clear();
        // The static handler turns a UserStatus error code into an alert, or shows nothing when no
        // error is given.
        InitialModel::connectErrorAlertInitial(c.code ? std::optional(Error("UserStatus", *c.code)) : std::nullopt);
        // Codes 998, 701 and 533 each open one sheet titled with the localized key; code 123 and
        // no error open none.
        EXPECT_EQ(recorder->titles, c.titleKey ? std::vector<std::string>{localized(*c.titleKey)} : std::vector<std::string>{})
            << c.code.value_or(0);
    }
    AlertServices::install(AlertServices{});
}

}  // namespace
}  // namespace morvex
