// The application delegate: launch bookkeeping, the PKCE verifier, quitting while a tunnel is up,
// reconnecting after wake, the sleep assertion and the Dock (taskbar) policy.
#include <QDBusConnection>
#include <QGuiApplication>
#include <xcb/xcb.h>
#include <cstring>
#include <map>
#include <QPushButton>
#include <QTest>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <atomic>
#include <csignal>
#include <thread>
#include <QTimer>
#include <unistd.h>
#include <string>
#include <vector>

#include "alerts/Alert.h"
#include "support/RunsHere.h"
#include "alerts/AlertServices.h"
#include "app/InitialViewController.h"
#include "app/Storyboards.h"
#include "appkit/Storyboard.h"
#include "app/AppDelegate.h"
#include "ui/preferences/GeneralViewController.h"
#include "ui/kit/QtAlertPresenter.h"
#include "appkit/AlertSheet.h"
#include "appkit/Window.h"
#include "appkit/Workspace.h"
#include "foundation/Bundle.h"
#include "foundation/DistributedNotificationCenter.h"
#include "foundation/Keychain.h"
#include "foundation/RunningApplications.h"
#include "foundation/UserDefaults.h"
#include "model/BundleInfo.h"
#include "model/ZevuTypes.h"
#include "flows/MorvexVPNService.h"
#include "foundation/Dispatch.h"
#include "vpn/Zevu.h"
#include "zevu/ZevuManager.h"
#include "zevu/ZevuProperties.h"
#include "zevu/ZevuTestAPI.h"
#include "state/AppManager.h"
#include "state/AppPreferences.h"
#include "state/CountryCache.h"
#include "state/Crypto.h"
#include "state/PreservedPreferences.h"
#include "state/User.h"
#include "foundation/LoginItem.h"
#include "support/FakeDesktopServices.h"
#include "support/TestSupport.h"
#include "support/RecordingTracking.h"
#include "appkit/Xcb.h"

namespace morvex {
namespace {

// Drives AppDelegate through its launch, quit, wake, sleep-lock and taskbar hooks, with its
// outside collaborators replaced. FakeEngine stands for the VPN SDK and counts calls,
// RecordingTracking captures analytics events, and the fixture's lambdas stand for the sleep
// inhibitor, the status area and the clock. Each test builds a delegate through make(), which also
// sets it as the application's delegate, so app.terminate() reaches applicationShouldTerminate.
// The quit tests read their answer off the alert sheet attached to the test window, and timed
// steps move a ManualClock instead of waiting. kConnected and kConnecting are the engine status
// values under which a user's quit asks first.
constexpr int kConnected = 3, kConnecting = 2;

// Answers vpnStatus from a value the tests set and counts each call, so a test can check both what
// the delegate did and how often. status is atomic because ReportingEngine writes it from its
// reporter thread while the main thread reads it.
class FakeEngine : public VpnEngine {
public:
    std::atomic<int> status = 1;
    int setUps = 0, disconnects = 0, reconnects = 0, countryFetches = 0;
    // One entry per setDoCheckInternetConnectivity call, in order, so a test sees both the value
    // and how many times it was set.
    std::vector<bool> connectivityChecks;
    // Read from the preferences at the moment reconnectVPN runs, so the wake test can tell that
    // the connection id was stored before reconnecting, not after.
    std::optional<std::string> connectionIdAtReconnect;
    // The completion of the latest fetchCountries call. It is held so that the test decides when
    // the fetch answers and with what; a later fetch replaces it.
    std::function<void(std::optional<Countries>)> pendingFetch;

    void setUpSDK(const User&) override { ++setUps; }
    int vpnStatus() const override { return status; }
    void disconnectVPN() override { ++disconnects; }
    void reconnectVPN() override {
        ++reconnects;
        connectionIdAtReconnect = AppPreferences().onGoingConnectionId();
    }
    void setDoCheckInternetConnectivity(bool check) override { connectivityChecks.push_back(check); }
    void fetchCountries(std::function<void(std::optional<Countries>)> completion) override {
        ++countryFetches;
        pendingFetch = std::move(completion);
    }
};

using RecordingAnalytics = test::RecordingTracking;

// While it lives, alerts show through `presenter` (on the first window); the services before come
// back after.
struct AlertsThrough {
    // Initialised before the constructor body runs, so it holds the services as they were before
    // install replaces them; the destructor puts exactly these back.
    AlertServices before = AlertServices::installed();
    explicit AlertsThrough(std::shared_ptr<AlertPresenter> presenter) {
        // Copies the installed services and swaps only the presenter, so every other service stays
        // as it was.
        AlertServices services = before;
        services.presenter = std::move(presenter);
        AlertServices::install(services);
    }
    ~AlertsThrough() { AlertServices::install(before); }
};

// Works on a temporary configuration. Each test gets a fresh engine and analytics recorder, and
// make() assembles a delegate from them and the fixture's fields.
class AppDelegateTest : public test::TempConfigTest {
protected:
    void SetUp() override {
        TempConfigTest::SetUp();
        // The relaunch flag is process state that the quit table sets; left on, a later test's
        // quit would not ask.
        setIsRelaunching(false);
        engine = std::make_shared<FakeEngine>();
        analytics = std::make_shared<RecordingAnalytics>();
    }
    void TearDown() override {
        // The delegate is dropped before the window, the reverse of the order make() builds them
        // in.
        delegate.reset();
        window.reset();
        setIsRelaunching(false);
        TempConfigTest::TearDown();
    }
    // Each call replaces the previous delegate. withWindow false leaves no window, so a quit has
    // nowhere to ask. The signal tests pass their own application so that its terminated state
    // starts fresh.
    AppDelegate& make(bool withWindow = true, appkit::Application* application = nullptr) {
        if (withWindow) {
            window = std::make_unique<appkit::Window>(QSize(760, 500));
            window->show();
        }
        AppDelegate::Collaborators c;
        c.engine = engine;
        c.analytics = analytics;
        c.alerts = alerts;
        c.application = application ? application : &app;
        c.workspaceCenter = &workspace;
        // Read at each call, so a test can change statusAreaShown after make() and the delegate
        // sees the new value.
        c.statusAreaShown = [this] { return statusAreaShown; };
        // Records every id it is asked to release, then answers with releaseLock if a test set
        // one, else with done.
        c.releaseAssertion = [this](appkit::SleepInhibitor::Id id) {
            released.push_back(id);
            return releaseLock ? releaseLock(id) : appkit::SleepInhibitor::Answer::done;
        };
        // With no takeLock set, every request is refused; the test of a launch that cannot take
        // the lock relies on this.
        c.createAssertion = [this](appkit::SleepInhibitor::Id& id) {
            return takeLock ? takeLock(id) : appkit::SleepInhibitor::Answer::refused;
        };
        // The delegate reads time only through this, so stored times equal the fixture's now
        // exactly.
        c.clock = [this] { return now; };
        delegate = std::make_unique<AppDelegate>(std::move(c));
        (application ? application : &app)->setDelegate(delegate.get());
        return *delegate;
    }
    // The quit question shows as an AlertSheet attached to the test window. This gives null when
    // there is no window, no sheet, or a sheet of another type.
    appkit::AlertSheet* quitSheet() {
        return window ? qobject_cast<appkit::AlertSheet*>(window->attachedSheet()) : nullptr;
    }

    appkit::Application app;
    std::unique_ptr<appkit::Window> window;
    std::shared_ptr<QtAlertPresenter> alerts = std::make_shared<QtAlertPresenter>();
    NotificationCenter workspace;
    std::shared_ptr<FakeEngine> engine;
    std::shared_ptr<RecordingAnalytics> analytics;
    // Ids handed to releaseAssertion, in call order, duplicates kept, so a second release would
    // show.
    std::vector<appkit::SleepInhibitor::Id> released;
    // The sleep lock as the delegate takes and gives it back (none: refused).
    std::function<appkit::SleepInhibitor::Answer(appkit::SleepInhibitor::Id&)> takeLock;
    std::function<appkit::SleepInhibitor::Answer(appkit::SleepInhibitor::Id)> releaseLock;
    bool statusAreaShown = true;
    // A fixed time with a fractional part that is exact in binary (.125 is 1/8), so the wake test
    // can compare the time read back from text with ==.
    double now = 800000000.125;
    std::unique_ptr<AppDelegate> delegate;
};

TEST_F(AppDelegateTest, VersionBookkeepingSendsAnUpdateEventOnlyWhenTheStoredVersionDiffers) {
    UserDefaults defaults = UserDefaults::standard();
    const std::string running = appVersionText();

    // No version stored yet: the running one is stored and no update event goes out.
    make().launchVersionBookkeeping();
    EXPECT_EQ(defaults.string("AppPreference.version"), running) << "first run stores the running version";
    EXPECT_TRUE(analytics->named("app_updated").empty());
    // A first run does not set the cache flag; here only an update sets it.
    EXPECT_FALSE(defaults.object("UserPreferences.readNotificationsFromFirestoreCache").has_value());

    // A stored version that differs makes one app_updated event carrying from and to, sets the
    // cache flag and stores the running version.
    defaults.set(Value("0.9.0 (7)"), "AppPreference.version");
    make().launchVersionBookkeeping();
    auto updates = analytics->named("app_updated");
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].second.at("from").toText(), "0.9.0 (7)");
    EXPECT_EQ(updates[0].second.at("to").toText(), running);
    EXPECT_TRUE(defaults.boolean("UserPreferences.readNotificationsFromFirestoreCache"));
    EXPECT_EQ(defaults.string("AppPreference.version"), running);

    // The stored version now matches, so the count stays at one.
    make().launchVersionBookkeeping();
    EXPECT_EQ(analytics->named("app_updated").size(), 1u) << "the next launch sends none";
}

TEST_F(AppDelegateTest, TheCodeVerifierHasTheAskedLengthFromTheUnreservedAlphabetAndDiffersPerCall) {
    const std::string alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._~";
    const std::string a = generateCodeVerifier(43), b = generateCodeVerifier(43);
    EXPECT_EQ(a.size(), 43u);
    // Every character must come from the 66-character alphabet above.
    EXPECT_EQ(a.find_first_not_of(alphabet), std::string::npos);
    EXPECT_NE(a, b);
    // Zero length gives an empty string without drawing.
    EXPECT_EQ(generateCodeVerifier(0), "");

    // The biased low end of a draw (a product's low half under 2^64 mod 66) is drawn again.
    std::vector<std::uint64_t> draws = {0, UINT64_MAX, (1ULL << 63) + 1};
    std::size_t next = 0;
    // Traced with 66 characters, where 2^64 mod 66 is 16. Draw 0 gives a product whose low half is
    // 0, below 16, so it is drawn again. UINT64_MAX times 66 has high half 65, the last character
    // '~'. (2^63+1) times 66 is 33·2^64+66, so its high half is 33, which is 'H'. Three draws are
    // used for two characters.
    EXPECT_EQ(generateCodeVerifier(2, [&] { return draws[next++]; }), "~H");
    EXPECT_EQ(next, 3u);
}

TEST_F(AppDelegateTest, LaunchingSetsUpTheSdkSendsTheLaunchTimeAndPreparesPkce) {
    // The launch began a quarter second before the fixture's clock; the event carries 250, so
    // launch_time is in milliseconds.
    appLaunchStartTime = now - 0.25;
    make().applicationDidFinishLaunching();
    EXPECT_EQ(engine->setUps, 1);
    auto launched = analytics->named("app_launched");
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_DOUBLE_EQ(launched[0].second.at("launch_time").toDouble(), 250.0);
    const CryptoManager& crypto = CryptoManager::shared();
    EXPECT_EQ(crypto.codeVerifier.size(), 43u);
    // The challenge must be the S256 transform of the verifier prepared at the same launch.
    EXPECT_EQ(crypto.codeChallenge, codeChallengeS256(crypto.codeVerifier));
    EXPECT_EQ(UserDefaults::standard().string("AppPreference.version"), appVersionText());
}

// A preferences file damaged on disk: the launch keeps it aside, signs the user out (what was left
// of the session is not to be trusted), says so once in the window, and the login screen follows.
TEST_F(AppDelegateTest, ADamagedPreferencesFileIsKeptAsideAndTheUserIsToldOnceToSignInAgain) {
    std::filesystem::path file;
    {
        User user;
        user.setLoggedIn(true);
        user.setUuid(std::string("kept-before-the-damage"));
        UserDefaults::standard().set(Value("the damaged record"), "AppPreference.lastWrittenForTheTest");
        file = UserDefaults::standard().storePath();
    }
    // Drops the open stores, so the next read goes to the file on disk.
    UserDefaults::releaseStores();
    {
        std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(-3, std::ios::end);
        // Changes one byte three from the end, which is enough for the next open to read the file
        // as damaged.
        f.put('\x7f');  // inside the last record's payload
    }
    // Alerts go to the fixture's presenter, so the notice lands as a sheet on the test window.
    AlertsThrough shown(alerts);
    // Needed before the main storyboard can be looked up by name.
    registerStoryboards();

    AppDelegate& d = make();
    // The damage is handled in applicationWillFinishLaunching, before any window content exists,
    // so the root controller made next already sees the user signed out.
    d.applicationWillFinishLaunching();
    EXPECT_FALSE(User().loggedIn()) << "signed out before the first window";
    auto* root = qobject_cast<InitialViewController*>(
        appkit::Storyboard::named(kMainStoryboard)->instantiateController(InitialViewController::kStoryboardID));
    ASSERT_NE(root, nullptr);
    window->setContentViewController(root);
    // The notice itself shows here, once the window has content to carry the sheet.
    d.applicationDidFinishLaunching();

    auto* sheet = qobject_cast<appkit::AlertSheet*>(window->attachedSheet());
    ASSERT_NE(sheet, nullptr) << "the notice shows in the window";
    EXPECT_EQ(sheet->messageText(), localized("preferences.damaged.alert.title"));
    EXPECT_EQ(sheet->informativeText(), localized("preferences.damaged.alert.message"));
    // The sign-in page is awaited only after the notice is dismissed; the wait polls until that
    // page's controller exists.
    window->endSheet(sheet);
    ASSERT_TRUE(test::waitUntil([&] { return root->pageController(InitialViewController::Page::SignIn) != nullptr; }));
    EXPECT_EQ(root->selectedPage(), InitialViewController::Page::SignIn);

    std::vector<std::filesystem::path> aside;
    // Counts the copies set aside, named after the store with a .damaged- suffix; exactly one must
    // exist.
    for (const auto& e : std::filesystem::directory_iterator(file.parent_path()))
        if (e.path().filename().string().starts_with(file.filename().string() + ".damaged-")) aside.push_back(e.path());
    EXPECT_EQ(aside.size(), 1u) << "the damaged file is kept aside";

    // Said once: the next launch in this process has nothing to tell.
    test::flushDeferredDeletes();
    AppDelegate& again = make();
    again.applicationWillFinishLaunching();
    again.applicationDidFinishLaunching();
    EXPECT_EQ(window->attachedSheet(), nullptr);
    // Detaches the root controller before TearDown drops the window, and the flush deletes it.
    window->setContentViewController(nullptr);
    test::flushDeferredDeletes();
}

// A full configuration disk: the launch's own bookkeeping, the launch screen's load of the tokens
// and a refresh of them are refused. The user is told once, in the window, however much else is
// refused after; and the tokens stored before are what the next start finds.
TEST_F(AppDelegateTest, OnAFullConfigurationDiskTheUserIsToldOnceAndThePreviousTokensStayUsable) {
    AppManager before;
    // Saved while the disk still accepts writes; these are the tokens a restart must find.
    ASSERT_TRUE(before.saveTokens(AuthObject{"stored-access", "stored-refresh", "Bearer", 3600, 0, std::nullopt}, false));
    AlertsThrough shown(alerts);

    AppDelegate& d = make();
    {
        // With a file size limit of zero, writes in this scope are refused, as on a full disk.
        test::FileSizeLimit full(0);
        d.applicationWillFinishLaunching();
        d.applicationDidFinishLaunching();
        AppManager running;
        // Loading still works, so the session goes on with the stored token although nothing new
        // can be written.
        running.loadAuthObject();
        EXPECT_EQ(running.accessToken(), "stored-access") << "the session goes on for this run";
        running.saveTokens(AuthObject{"renewed-access", "renewed-refresh", "Bearer", 3600, 0, std::nullopt}, false);
        UserDefaults::standard().set(Value(true), "AppPreference.hideFromDock");
        // Runs the queued work, so the refusals of the token save and the preference change have
        // been reported before the scope lifts the limit.
        test::drain();
    }
    // Both stores still report that they could not save after the limit is lifted.
    EXPECT_TRUE(UserDefaults::cannotSave());
    EXPECT_TRUE(Keychain::cannotSave());
    auto* sheet = qobject_cast<appkit::AlertSheet*>(window->attachedSheet());
    ASSERT_NE(sheet, nullptr) << "the notice shows in the window";
    EXPECT_EQ(sheet->messageText(), localized("storage.cannot.save.alert.title"));
    EXPECT_EQ(sheet->informativeText(), localized("storage.cannot.save.alert.message"));
    window->endSheet(sheet);
    test::drain();
    {
        // A second round of refused writes, after the notice was dismissed, must not bring the
        // sheet back.
        test::FileSizeLimit full(0);
        AppManager().saveTokens(AuthObject{"again-access", "again-refresh", "Bearer", 3600, 0, std::nullopt}, false);
        UserDefaults::standard().set(Value(false), "AppPreference.hideFromDock");
        test::drain();
    }
    EXPECT_EQ(window->attachedSheet(), nullptr) << "told once";

    UserDefaults::releaseStores();  // the next start reads the disk
    AppManager restarted;
    restarted.loadAuthObject();
    EXPECT_EQ(restarted.accessToken(), "stored-access");
    EXPECT_EQ(restarted.refreshToken(), "stored-refresh");
    // An unchanged createdAt shows that neither the renewed nor the later tokens reached the disk.
    EXPECT_EQ(restarted.createdAt(), before.createdAt());
    window->setContentViewController(nullptr);
    test::flushDeferredDeletes();
}

TEST_F(AppDelegateTest, AnEmptyCountryCacheIsFetchedAboutThreeSecondsAfterLaunchAndStored) {
    // Timers fire only when this clock is advanced, so 2999 ms shows nothing fires early and one
    // more millisecond fires the fetch at exactly 3 s.
    test::ManualClock clock;
    make().applicationDidFinishLaunching();
    clock.advance(std::chrono::milliseconds(2999));
    EXPECT_EQ(engine->countryFetches, 0);
    clock.advance(std::chrono::milliseconds(1));
    ASSERT_EQ(engine->countryFetches, 1);
    zevu::ZevuCountry germany;
    germany.country = "DE";
    germany.name = "Germany";
    // Answers the held fetch with one country; the list must be stored in the CountryCache and not
    // under the preferences key.
    engine->pendingFetch(VpnEngine::Countries{germany});
    const auto stored = CountryCache::decoded<zevu::ZevuCountry>();
    ASSERT_TRUE(stored.has_value());
    ASSERT_EQ(stored->size(), 1u);
    EXPECT_EQ(stored->front().name, "Germany");
    EXPECT_FALSE(UserDefaults::standard().object("AppPreference.countries").has_value()) << "kept apart from the preferences";
}

TEST_F(AppDelegateTest, ACachedCountryListIsNotFetchedAgainAndAFailedFetchStoresNothing) {
    // As an earlier version left it: in the preferences.
    const std::string record = R"({"country":"DE","name":"Germany","latency":0})";
    // Each record is stored as bytes of JSON in an array under the preferences key.
    UserDefaults::standard().set(Value(Array{Value(Bytes(record.begin(), record.end()))}), "AppPreference.countries");
    test::ManualClock clock;
    AppDelegate& d = make();
    // A list found under the preferences key counts as cached, so nothing is scheduled and no
    // fetch follows later.
    d.checkCachedCountriesAfterLaunch();
    EXPECT_EQ(clock.pending(), 0u) << "nothing scheduled";
    clock.advance(std::chrono::seconds(3));
    EXPECT_EQ(engine->countryFetches, 0);

    CountryCache::clear();
    // Called directly, without the three-second wait; the failed answer (nullopt) must leave both
    // places empty.
    d.prefetchCountriesAtLaunch();
    engine->pendingFetch(std::nullopt);
    EXPECT_FALSE(CountryCache::records().has_value());
    EXPECT_FALSE(UserDefaults::standard().object("AppPreference.countries").has_value());
}

TEST_F(AppDelegateTest, QuittingAsksOnlyWhileTheTunnelIsUpAndNotDuringARelaunch) {
    struct Case {
        int status;
        bool relaunching;
        bool asks;
    };
    // Only connected and connecting ask, and only when not relaunching; each other listed status
    // quits at once.
    const Case cases[] = {
        {kConnected, false, true}, {kConnecting, false, true}, {kConnected, true, false},
        {0, false, false},         {1, false, false},          {4, false, false},
        {5, false, false},         {6, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "status " << c.status << (c.relaunching ? ", relaunching" : ""));
        engine->status = c.status;
        setIsRelaunching(c.relaunching);
        AppDelegate& d = make();
        // Later defers the quit until the sheet is answered; Now quits without a sheet.
        const auto reply = d.applicationShouldTerminate();
        EXPECT_EQ(reply, c.asks ? appkit::TerminateReply::Later : appkit::TerminateReply::Now);
        EXPECT_EQ(quitSheet() != nullptr, c.asks);
        if (auto* sheet = quitSheet()) {
            EXPECT_EQ(sheet->messageText(), localized("app.quit"));
            EXPECT_EQ(sheet->informativeText(), localized("vpn.disconnect.on.quit"));
            ASSERT_EQ(sheet->buttons().size(), 2u);
            EXPECT_EQ(sheet->buttons()[0]->text().toStdString(), localized("yes"));
            EXPECT_EQ(sheet->buttons()[1]->text().toStdString(), localized("no"));
        }
        // Asking by itself never ends the tunnel.
        EXPECT_EQ(engine->disconnects, 0);
        // Ended so the next case's make() finds no sheet attached.
        if (auto* sheet = quitSheet()) window->endSheet(sheet);
    }
}

TEST_F(AppDelegateTest, YesDisconnectsAndEndsTheApplicationAboutASecondLater) {
    test::ManualClock clock;
    // With the state marked connected, the test can see that yes clears it.
    engine->status = kConnected;
    AppManager::shared().lastVPNStateConnected = true;
    make();
    // Goes through the delegate's applicationShouldTerminate, which answers Later, so the
    // application waits for the sheet.
    app.terminate();
    ASSERT_TRUE(app.isAwaitingTerminationReply());
    ASSERT_NE(quitSheet(), nullptr);
    QTest::mouseClick(quitSheet()->buttons()[0], Qt::LeftButton);
    // Yes disconnects at once and clears lastVPNStateConnected; the application ends only at 1000
    // ms on the manual clock, 999 ms being one short.
    EXPECT_EQ(engine->disconnects, 1);
    EXPECT_FALSE(AppManager::shared().lastVPNStateConnected);
    clock.advance(std::chrono::milliseconds(999));
    EXPECT_FALSE(app.isTerminated());
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(app.isTerminated());
}

TEST_F(AppDelegateTest, NoOrAnyOtherEndOfTheSheetKeepsTheApplicationAndTheTunnel) {
    struct Case {
        const char* name;
        std::function<void(appkit::Window&, appkit::AlertSheet&)> end;
    };
    // Each way a sheet can end other than yes must answer the deferred quit with no and leave the
    // tunnel alone.
    const Case cases[] = {
        {"no", [](appkit::Window&, appkit::AlertSheet& s) { QTest::mouseClick(s.buttons()[1], Qt::LeftButton); }},
        {"ended from outside", [](appkit::Window& w, appkit::AlertSheet& s) { w.endSheet(&s); }},
        {"escape", [](appkit::Window&, appkit::AlertSheet& s) { QTest::keyClick(&s, Qt::Key_Escape); }},
        {"window closed", [](appkit::Window& w, appkit::AlertSheet&) { delete &w; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engine->status = kConnected;
        make();
        app.terminate();
        ASSERT_NE(quitSheet(), nullptr);
        appkit::Window* w = window.get();
        // The case deletes the window itself, so the fixture gives up ownership first; otherwise
        // the next make() or TearDown would delete it a second time.
        if (std::string(c.name) == "window closed") window.release();
        c.end(*w, *quitSheet());
        EXPECT_FALSE(app.isAwaitingTerminationReply()) << "the deferred quit is answered";
        EXPECT_FALSE(app.isTerminated());
        EXPECT_EQ(engine->disconnects, 0);
        // The next quit asks again.
        if (window) {
            app.terminate();
            EXPECT_TRUE(app.isAwaitingTerminationReply());
            window->endSheet(quitSheet());
        }
    }
}

TEST_F(AppDelegateTest, WithNoWindowToAskOnTheApplicationEndsAtOnce) {
    engine->status = kConnected;
    make(false);
    // With no window to ask on, even a connected tunnel does not delay the end, and it is not
    // disconnected.
    app.terminate();
    EXPECT_TRUE(app.isTerminated());
    EXPECT_EQ(engine->disconnects, 0);
}

// A termination signal or the session's end asks nothing: a tunnel that is up or on its way is
// ended as "yes" ends it, and the application ends as soon as the SDK reports the tunnel down.
TEST_F(AppDelegateTest, AnEndFromOutsideAsksNothingEndsTheTunnelAndQuitsOnceItIsDown) {
    struct Case {
        const char* name;
        int status;
        bool userAskedFirst;  // the user's quit left the sheet open before the signal came
        int disconnects;
    };
    // Connected, connecting and paused get one disconnect each; a tunnel already disconnecting
    // gets none.
    const Case cases[] = {
        {"connected", kConnected, false, 1},
        {"connecting", kConnecting, false, 1},
        {"paused", 6, false, 1},
        {"already disconnecting", 5, false, 0},
        {"connected, the quit sheet open", kConnected, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ManualClock clock;
        engine->status = c.status;
        // The engine is shared across cases, so its count is reset each time.
        engine->disconnects = 0;
        AppManager::shared().lastVPNStateConnected = true;
        // A fresh application per case, so isTerminated starts false.
        appkit::Application local;
        make(true, &local);
        if (c.userAskedFirst) {
            local.terminate();
            ASSERT_NE(quitSheet(), nullptr);
        }
        // Closes any open sheet, disconnects and clears lastVPNStateConnected, but holds the end
        // until the SDK reports the tunnel down.
        local.terminateWithoutAsking();
        EXPECT_EQ(quitSheet(), nullptr) << "no sheet waits for an answer";
        EXPECT_EQ(engine->disconnects, c.disconnects);
        EXPECT_FALSE(AppManager::shared().lastVPNStateConnected);
        EXPECT_FALSE(local.isTerminated()) << "not before the tunnel is down";
        local.terminate();  // the user's quit meanwhile asks nothing more
        EXPECT_EQ(quitSheet(), nullptr);

        // A report of another state changes nothing; the tunnel's end ends the application.
        engine->status = 5;
        NotificationCenter::defaultCenter().post(ZevuTypes::stateNotification);
        test::drain();
        EXPECT_FALSE(local.isTerminated());
        engine->status = 1;
        NotificationCenter::defaultCenter().post(ZevuTypes::stateNotification);
        test::drain();
        EXPECT_TRUE(local.isTerminated());
        EXPECT_FALSE(local.isAwaitingTerminationReply());
        // Advancing past the one-second wait shows that the end did not bring a second disconnect.
        clock.advance(std::chrono::seconds(2));
        EXPECT_EQ(engine->disconnects, c.disconnects) << "ended once";
        // Dropped while local still exists, since local holds a pointer to this delegate.
        delegate.reset();
        window.reset();
    }
}

TEST_F(AppDelegateTest, AnEndFromOutsideWithoutATunnelQuitsAtOnceAndASilentSDKOrTheKillSwitchHoldsItOneSecond) {
    test::ManualClock clock;
    // Statuses 0 and 1 have no tunnel, so the end comes at once without a disconnect.
    for (int status : {0, 1}) {
        engine->status = status;
        appkit::Application local;
        make(true, &local);
        local.terminateWithoutAsking();
        EXPECT_TRUE(local.isTerminated()) << "status " << status;
        EXPECT_EQ(engine->disconnects, 0);
        delegate.reset();
        window.reset();
    }
    // The SDK never reports the tunnel down, or the kill switch is on (the firewall is switched
    // off after the report): the application ends after the second "yes" waits.
    for (bool killSwitch : {false, true}) {
        SCOPED_TRACE(killSwitch ? "kill switch on" : "no report");
        // Saved as a preference, so the delegate made next reads the kill switch setting.
        PreservedPreferences().setEnableIKS(killSwitch);
        engine->status = kConnected;
        engine->disconnects = 0;
        appkit::Application local;
        make(true, &local);
        local.terminateWithoutAsking();
        // With the kill switch on, even a report of the tunnel down does not end it early; the
        // one-second wait still applies.
        if (killSwitch) {
            engine->status = 1;
            NotificationCenter::defaultCenter().post(ZevuTypes::stateNotification);
            test::drain();
        }
        clock.advance(std::chrono::milliseconds(999));
        EXPECT_FALSE(local.isTerminated());
        clock.advance(std::chrono::milliseconds(1));
        EXPECT_TRUE(local.isTerminated());
        EXPECT_EQ(engine->disconnects, 1);
        delegate.reset();
        window.reset();
    }
}

// The program's own road: SIGTERM reaches the running loop, the tunnel is ended, and the loop ends
// with status 0 once the SDK reports it down.
TEST_F(AppDelegateTest, SigtermWhileConnectedEndsTheTunnelAndTheRunLoop) {
    // The SDK's report comes on its own thread, as the real one's does.
    struct ReportingEngine : FakeEngine {
        std::thread reporter;
        void disconnectVPN() override {
            FakeEngine::disconnectVPN();
            reporter = std::thread([this] {
                status = 1;
                NotificationCenter::defaultCenter().post(ZevuTypes::stateNotification);
            });
        }
        // Joined before the engine goes, since the thread uses this object.
        ~ReportingEngine() override {
            if (reporter.joinable()) reporter.join();
        }
    };
    auto reporting = std::make_shared<ReportingEngine>();
    reporting->status = kConnected;
    engine = reporting;
    appkit::Application local;
    make(true, &local);
    // Routes SIGTERM, SIGINT and SIGHUP into the running loop; the end of the test sets them back
    // to default.
    local.terminateOnSignals();
    // A zero timer sends the signal only after run() has started the loop.
    QTimer::singleShot(0, &local, [] { ::kill(::getpid(), SIGTERM); });
    // Should the signal be lost, the loop is ended by hand and the test fails.
    QTimer failsafe;
    failsafe.setSingleShot(true);
    // Exit code 7 tells a failsafe end apart from the 0 of a normal one.
    QObject::connect(&failsafe, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    failsafe.start(20000);
    EXPECT_EQ(local.run(), 0);
    EXPECT_TRUE(local.isTerminated());
    EXPECT_EQ(reporting->disconnects, 1);
    EXPECT_EQ(quitSheet(), nullptr);
    EXPECT_EQ(reporting->vpnStatus(), 1) << "the tunnel was down before the loop ended";
    delegate.reset();
    window.reset();
    // The rest of the suite's process ends on these signals as any program does.
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) std::signal(signal, SIG_DFL);
}

// The same road over the SDK itself, with a simulated tunnel: connected through the SDK, SIGTERM
// ends the run loop, and the SDK has ended the tunnel (its state listener reported it) by then.
TEST_F(AppDelegateTest, SigtermEndsTheSdksTunnelBeforeTheRunLoopEnds) {
    zevu::ZevuTestAPI::reset();
    // Makes the simulated tunnel's delays a hundredth of their length, so connecting fits well
    // inside the failsafe.
    zevu::ZevuTestAPI::setTimeScale(0.01);
    User user;
    user.setVpnUsername("alice");
    user.setVpnPassword("secret");
    user.setStatus(User::Status::Active);
    user.setLoggedIn(true);
    // Reads a fresh User, so the credentials and status set above are what the SDK is configured
    // with.
    Zevu::configureSDK(User(), MorvexVPNService::makeZevu);
    const auto status = [] { return zevu::ZevuManager::sharedInstance()->getCurrentVPNStatus(); };
    // Starts only from a known disconnected state.
    ASSERT_TRUE(test::waitUntil([&] { return status() == zevu::rawValue(zevu::ZevuVPNState::Disconnected); }));

    engine = nullptr;
    appkit::Application local;
    window = std::make_unique<appkit::Window>(QSize(760, 500));
    window->show();
    AppDelegate::Collaborators c;
    c.engine = VpnEngine::sdk();
    c.analytics = analytics;
    c.alerts = alerts;
    c.application = &local;
    c.workspaceCenter = &workspace;
    // No createAssertion is given, and releases answer done without touching any real lock.
    c.releaseAssertion = [](appkit::SleepInhibitor::Id) { return appkit::SleepInhibitor::Answer::done; };
    delegate = std::make_unique<AppDelegate>(std::move(c));
    local.terminateOnSignals();
    // The signal comes once the tunnel is up; the delegate is set after the launch would have run
    // (the launch sets the SDK up again, which this test has done already).
    std::vector<ObserverToken> watching;
    bool signalled = false;
    // Two nested zero timers put the setup one loop turn later than a single one would.
    QTimer::singleShot(0, &local, [&] {
        QTimer::singleShot(0, &local, [&] {
            local.setDelegate(delegate.get());
            // The SDK may post from its own thread, so the check hops to the main queue; signalled
            // makes sure only the first report of Connected sends the signal.
            watching.push_back(NotificationCenter::defaultCenter().addObserver(ZevuTypes::stateNotification, [&](const Notification&) {
                DispatchQueue::main().async([&] {
                    if (signalled || status() != zevu::rawValue(zevu::ZevuVPNState::Connected)) return;
                    signalled = true;
                    ::kill(::getpid(), SIGTERM);
                });
            }));
            zevu::ZevuCountry germany;
            germany.country = "DE";
            // Connects through the SDK directly, with no completion handlers.
            zevu::ZevuManager::sharedInstance()->connectWithProperties(zevu::ZevuProperties::initWithCountry(germany, std::nullopt),
                                                                      nullptr, nullptr);
        });
    });
    QTimer failsafe;
    failsafe.setSingleShot(true);
    QObject::connect(&failsafe, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    failsafe.start(20000);
    EXPECT_EQ(local.run(), 0);
    // Removes the observer before the locals its lambda captures by reference go out of scope.
    watching.clear();
    EXPECT_TRUE(signalled) << "the tunnel never came up";
    EXPECT_TRUE(local.isTerminated());
    EXPECT_EQ(status(), zevu::rawValue(zevu::ZevuVPNState::Disconnected)) << "the tunnel was ended before the loop ended";
    delegate.reset();
    window.reset();
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) std::signal(signal, SIG_DFL);
    // Resets the SDK's simulation and time scale so later tests start from defaults.
    zevu::ZevuTestAPI::reset();
    test::drain();
}

TEST_F(AppDelegateTest, WakeReconnectsOnlyWithTheSettingOnTheTunnelDownAndAUserSignedIn) {
    struct Case {
        bool setting;
        int status;
        bool signedIn;
        bool reconnects;
    };
    // Only the last two reconnect: setting on, signed in, and status 1 or 0. Setting off,
    // connected, connecting or signed out do nothing.
    const Case cases[] = {
        {false, 1, true, false},         {true, kConnected, true, false}, {true, kConnecting, true, false},
        {true, 1, false, false},         {true, 1, true, true},           {true, 0, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "setting " << c.setting << ", status " << c.status << ", signed in " << c.signedIn);
        // Preferences outlive each case, so the stored id is cleared first; cases that do not
        // reconnect must leave it absent.
        UserDefaults::standard().removeObject("AppPreference.onGoingConnectionId");
        User().setLoggedIn(c.signedIn);
        PreservedPreferences().setAutoConnectFromSleep(c.setting);
        // A fresh engine per case, so its counters start at zero.
        engine = std::make_shared<FakeEngine>();
        engine->status = c.status;
        // The launch, with no window, registers for wake on the fixture's workspace center, which
        // the next line posts to.
        make(false).applicationDidFinishLaunching();
        workspace.post(appkit::Workspace::didWakeNotification);
        EXPECT_EQ(engine->reconnects, c.reconnects ? 1 : 0);
        if (!c.reconnects) {
            EXPECT_FALSE(AppPreferences().onGoingConnectionId().has_value());
            continue;
        }
        // Connectivity checking is turned off once, before reconnecting.
        EXPECT_EQ(engine->connectivityChecks, std::vector<bool>{false});
        ASSERT_TRUE(engine->connectionIdAtReconnect.has_value()) << "stored before reconnecting";
        double stored = 0;
        const std::string& text = *engine->connectionIdAtReconnect;
        // The whole text must parse as a double, with nothing left over, and equal the fixture's
        // time.
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), stored);
        EXPECT_TRUE(ec == std::errc() && end == text.data() + text.size()) << text;
        EXPECT_EQ(stored, now) << "decimal text that reads back as the same time";
    }
}

TEST_F(AppDelegateTest, TheSleepAssertionIsReleasedOnceAndForgotten) {
    AppDelegate& d = make();
    d.sleepAssertionId = 7;
    d.applicationWillTerminate();
    EXPECT_EQ(released, std::vector<appkit::SleepInhibitor::Id>{7});
    EXPECT_FALSE(d.sleepAssertionId.has_value());
    // The id was forgotten on the first call, so a second terminate releases nothing more.
    d.applicationWillTerminate();
    EXPECT_EQ(released, std::vector<appkit::SleepInhibitor::Id>{7});
}

TEST_F(AppDelegateTest, TheAutostartEntryAndTheSleepLockFollowThePreferencesAtLaunchAndAfterClearing) {
    test::FakeLogind logind;
    if (!logind.available()) GTEST_SKIP() << "needs a private session bus (run through run-on-private-bus.sh)";
    // A real inhibitor on the private session bus, where FakeLogind counts the locks taken and
    // released.
    appkit::SleepInhibitor locks(QDBusConnection::sessionBus(), "MorvexVPN");
    takeLock = [&locks](appkit::SleepInhibitor::Id& id) {
        return locks.hold("Keeping this computer from going to sleep", id);
    };
    releaseLock = [&locks](appkit::SleepInhibitor::Id id) { return locks.release(id); };
    test::TempDir autostart;
    // Points the autostart directory at a temporary one; Restore clears the override on every
    // exit, including an early ASSERT or skip.
    Autostart::setDirectoryOverride(autostart.path());
    struct Restore {
        ~Restore() { Autostart::setDirectoryOverride({}); }
    } restore;
    const auto entry = Autostart::entryPath(infoLauncherBundleIdentifier());
    ASSERT_TRUE(entry.has_value());
    if (!Autostart::loginItemExecutable(infoLauncherBundleIdentifier()))
        GTEST_SKIP() << "the bundle has no launcher program yet (build MorvexVPNLauncher)";

    struct Case {
        const char* name;
        bool launchOnStartUp, preventSleep;
    };
    // The two cases set both switches opposite ways, so each switch is checked both on and off.
    for (const Case& c : {Case{"log-in off, sleep held off", false, true}, Case{"log-in on, sleep allowed", true, false}}) {
        SCOPED_TRACE(c.name);
        // An entry left by an earlier run, which the switch no longer asks for.
        ASSERT_TRUE(SMLoginItemSetEnabled(infoLauncherBundleIdentifier(), true));
        // The count before the launch is also the index of the lock this case takes.
        const std::size_t locksBefore = logind.lockCount();
        PreservedPreferences preferences;
        preferences.setLaunchOnStartUp(c.launchOnStartUp);
        preferences.setPreventSleep(c.preventSleep);

        AppDelegate& d = make();
        d.applicationDidFinishLaunching();
        EXPECT_EQ(std::filesystem::exists(*entry), c.launchOnStartUp) << "the autostart entry after the launch";
        ASSERT_EQ(logind.lockCount(), locksBefore + (c.preventSleep ? 1 : 0)) << "an inhibitor taken at launch";
        EXPECT_EQ(d.sleepAssertionId.has_value(), c.preventSleep);
        if (c.preventSleep) {
            EXPECT_FALSE(logind.isReleased(locksBefore)) << "held while the application runs";
        }
        // The switch keeps its value when the lock was taken.
        EXPECT_EQ(preferences.preventSleep(), c.preventSleep);

        // Cleared: the switches read their defaults (launch at log-in on, sleep allowed), and the
        // desktop follows them.
        preferences.clearUserPreferences();
        EXPECT_TRUE(preferences.launchOnStartUp());
        EXPECT_TRUE(std::filesystem::exists(*entry));
        EXPECT_FALSE(preferences.preventSleep());
        EXPECT_FALSE(d.sleepAssertionId.has_value());
        // The inhibitor holds nothing, and the lock logind saw is released asynchronously, hence
        // the wait below.
        EXPECT_EQ(locks.heldCount(), 0u);
        if (c.preventSleep) {
            EXPECT_TRUE(test::waitUntil([&] { return logind.isReleased(locksBefore); }));
        }
        // Dropped per case, so the next launch starts from a new delegate.
        delegate.reset();
    }
}

TEST_F(AppDelegateTest, ASleepLockThatCannotBeTakenAtLaunchTurnsThePreferenceOff) {
    PreservedPreferences().setPreventSleep(true);
    // No takeLock is set, so the fixture refuses the lock.
    AppDelegate& d = make();  // no lock to be had
    d.applicationDidFinishLaunching();
    EXPECT_FALSE(d.sleepAssertionId.has_value());
    EXPECT_FALSE(PreservedPreferences().preventSleep()) << "the switch must not read On with nothing held";
}

TEST_F(AppDelegateTest, TheTaskbarPolicyFollowsActivationOnlyWhenHiddenFromTheDock) {
    AppDelegate& d = make();
    d.applicationDidResignActive();
    // With the setting off, the policy stays Regular.
    EXPECT_EQ(app.activationPolicy(), appkit::ActivationPolicy::Regular) << "setting off: never touched";
    UserDefaults::standard().set(Value(true), "AppPreference.hideFromDock");
    d.applicationDidResignActive();
    // With the setting on, going to the background drops to Accessory and becoming active brings
    // back Regular.
    EXPECT_EQ(app.activationPolicy(), appkit::ActivationPolicy::Accessory);
    d.applicationWillBecomeActive();
    EXPECT_EQ(app.activationPolicy(), appkit::ActivationPolicy::Regular);
    // Without a status item nothing would bring the window back: it keeps its entry.
    statusAreaShown = false;
    d.applicationDidResignActive();
    EXPECT_EQ(app.activationPolicy(), appkit::ActivationPolicy::Regular);
}

// On an X server: the switch of the general page, once the application goes to the background,
// has the window manager told to take the window out of the taskbar, and back when it returns.
// The test listens on the root window, where a window manager hears such requests (the suite runs
// it on Xvfb; on other platforms it is skipped).
TEST_F(AppDelegateTest, TheTaskbarSwitchOnTheGeneralPageHasTheWindowManagerToldOnX11) {
    // Returns without failing when runsHere reports no X server for this run.
    if (!test::runsHere(test::Needs::XServer)) return;  // the case ran on an X server of its own
    struct Connection {
        xcb_connection_t* c;
        ~Connection() { xcb_disconnect(c); }
    } x{xcb_connect(nullptr, nullptr)};
    ASSERT_EQ(xcb_connection_has_error(x.c), 0);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x.c)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // Selecting SubstructureNotify on the root lets this connection see client messages sent to
    // the root with that mask, as _NET_WM_STATE requests are.
    xcb_change_window_attributes(x.c, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(x.c);
    const auto atom = [&](const char* name) { return appkit::xcb::internAtom(x.c, name); };
    const xcb_atom_t state = atom("_NET_WM_STATE"), skipTaskbar = atom("_NET_WM_STATE_SKIP_TASKBAR");
    // The requests about the taskbar entry, by window: 1 to add the state, 0 to remove it.
    std::map<xcb_window_t, std::vector<uint32_t>> requests;
    const auto readEvents = [&] {
        while (xcb_generic_event_t* event = xcb_poll_for_event(x.c)) {
            // The mask strips the bit that marks an event as sent by another client.
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(event);
                // In a _NET_WM_STATE message, data32[0] is the action and data32[1] the first
                // property, so only skip-taskbar requests are kept, by window.
                if (m->type == state && m->data.data32[1] == skipTaskbar) requests[m->window].push_back(m->data.data32[0]);
            }
            // xcb hands each event over as allocated memory, which the caller frees.
            std::free(event);
        }
    };

    AppDelegate& d = make();
    // The X id of the main window, under which its requests are looked up.
    const auto windowId = static_cast<xcb_window_t>(window->winId());
    GeneralViewController::Hooks hooks = GeneralViewController::Hooks::defaults();
    appkit::Window preferences(QSize(600, 500));
    preferences.setContentViewController(new GeneralViewController(GeneralModel(), hooks));
    preferences.show();
    // Found by object name on the general page.
    auto* toggle = preferences.contentViewController()->view()->findChild<QAbstractButton*>(QStringLiteral("btn_HideDockIcon"));
    ASSERT_NE(toggle, nullptr);

    d.applicationDidResignActive();
    test::drain();
    readEvents();
    // Nothing is sent for the main window while the preference is off.
    EXPECT_TRUE(requests[windowId].empty()) << "the switch is off: the window keeps its entry";

    QTest::mouseClick(toggle, Qt::LeftButton);
    // The click must have stored the preference before the delegate reads it.
    ASSERT_TRUE(UserDefaults::standard().boolean(AppPreferences::Key::hideFromDock));
    d.applicationDidResignActive();
    ASSERT_TRUE(test::waitUntil([&] { readEvents(); return !requests[windowId].empty(); }))
        << "the window manager was not asked";
    // Exactly one request, to add the state, once the application goes to the background.
    EXPECT_EQ(requests[windowId], std::vector<uint32_t>{1});

    d.applicationWillBecomeActive();
    ASSERT_TRUE(test::waitUntil([&] { readEvents(); return requests[windowId].size() == 2; }));
    // Becoming active adds a second request, to remove the state.
    EXPECT_EQ(requests[windowId], (std::vector<uint32_t>{1, 0})) << "back in the taskbar while active";
}

TEST_F(AppDelegateTest, TheLauncherIsToldToQuitOnlyWhenItRuns) {
    if (!DistributedNotificationCenter::isSessionBusAvailable()) GTEST_SKIP() << "needs a session bus";
    std::vector<std::string> objects;
    auto observer = DistributedNotificationCenter::defaultCenter().addObserver(
        killLauncherNotification, std::nullopt, [&](const Notification& n) {
            // Records the object of every kill-launcher notification, including the marker posted
            // by the test.
            if (auto* o = n.objectAs<std::string>()) objects.push_back(*o);
        });
    AppDelegate& d = make();
    // The launcher is not running, so nothing should be posted.
    d.killLauncherIfRunning();
    // The bus keeps one sender's signals in order: once a marker posted after it is back, a
    // notification of that call would have been back too.
    DistributedNotificationCenter::defaultCenter().post(killLauncherNotification, std::string("marker"));
    ASSERT_TRUE(test::waitUntil([&] { return !objects.empty(); }));
    // Only the marker came back, so the call posted nothing.
    EXPECT_EQ(objects, std::vector<std::string>{"marker"});
    objects.clear();

    // Makes the launcher appear as running.
    ASSERT_TRUE(RunningApplications::announce(infoLauncherBundleIdentifier()).has_value());
    d.killLauncherIfRunning();
    ASSERT_TRUE(test::waitUntil([&] { return !objects.empty(); }));
    // The notification carries the main bundle's identifier as its object.
    EXPECT_EQ(objects, std::vector<std::string>{*Bundle::main().bundleIdentifier()});
}

}  // namespace
}  // namespace morvex
