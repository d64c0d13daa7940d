// The status-bar menu: its icon by VPN state, the click menu and its connect toggle, the pages
// and links it opens, bringing the application forward, the popover's model, and the menu
// options (update check, support link, core set-up).
#include <QAction>
#include <QMenu>
#include <gtest/gtest.h>
#include <thread>

#include "alerts/AlertTestSupport.h"
#include "viewmodels/MainTab.h"
#include "app/StatusMenu.h"
#include "app/StatusMenuOptionsHandler.h"
#include "appkit/Window.h"
#include "foundation/Bundle.h"
#include "foundation/NotificationCenter.h"
#include "model/WebLink.h"
#include "session/UserAuthentication.h"
#include "state/StoredServers.h"
#include "vpn/AppError.h"
#include "flows/MorvexVPNService.h"

namespace morvex {
namespace {

// The tests write these raw status values into vpn->status. With 2 the menu's first entry stops an
// attempt under way, and with 3 it disconnects. Other raw values used below (1, 4, 5) are only
// read through what the menu or the model does with them.
constexpr int kConnecting = 2, kConnected = 3;

// Builds the object a state notification carries. It always holds the state, and holds a shared
// AppError only when a code is given. For example, stateInfo(UnableToConnect, 5043) carries an
// error with code 5043, while stateInfo(UnableToConnect) leaves info.error at its default.
ZevuTypes::ConnectionInfo stateInfo(ZevuConnectionState state, std::optional<std::int64_t> errorCode = std::nullopt) {
    ZevuTypes::ConnectionInfo info;
    info.state = state;
    if (errorCode) {
        auto error = std::make_shared<AppError>();
        error->code = *errorCode;
        info.error = error;
    }
    return info;
}

// The hooks record connecting, fetching the recommended location and the account check instead of
// performing them, so each test can count what a menu action asked for. gateAllows decides the
// account check's answer, and gateRuns counts how often the check was asked.
class StatusMenuTest : public test::AlertTest {
protected:
    void SetUp() override {
        AlertTest::SetUp();
        User().setVpnUsername("vpn-user");
    }
    // With true, a primary click opens the item's own menu. With false, the click brings the
    // application forward and the host's menu carries the entries, as the Wayland test below
    // relies on.
    std::unique_ptr<StatusMenu> make(bool ownMenusOpenAtTheItem = true) {
        StatusMenu::Hooks hooks;
        hooks.ownMenusOpenAtTheItem = [ownMenusOpenAtTheItem] { return ownMenusOpenAtTheItem; };
        // Requests are only stored and the error handler is dropped, so no test in this file sees
        // a connect failure.
        hooks.connect = [this](const ConnectRequest& request, ConnectErrorHandler) { connects.push_back(request); };
        hooks.fetchRecommended = [this] { ++recommendedFetches; };
        // Every account check is counted before it answers, which lets a test prove that a path
        // never reached the gate (gateRuns stays 0).
        hooks.accountStatusCheck = [this] {
            ++gateRuns;
            return gateAllows;
        };
        return std::make_unique<StatusMenu>(AppPreferences(), MorvexVPNService::makeZevu(), hooks);
    }
    // The click menu's titles, as a left click opens it.
    std::vector<std::string> clickMenu(StatusMenu& menu) {
        // The menu is built at the click, so its titles follow vpn->status at the time of the
        // call. If nothing opened, the result is empty, and callers that index into it fail there.
        menu.statusItem().click();
        std::vector<std::string> titles;
        if (QMenu* open = menu.statusItem().openMenu())
            for (QAction* action : open->actions()) titles.push_back(action->text().toStdString());
        return titles;
    }
    // Triggers the entry at index and closes the menu, as a user choosing it would. at() throws
    // past the end, and ASSERT_NE only leaves this helper, so the calling test goes on after the
    // failure is recorded.
    void choose(StatusMenu& menu, int index) {
        QMenu* open = menu.statusItem().openMenu();
        ASSERT_NE(open, nullptr) << "no menu is open";
        open->actions().at(index)->trigger();
        open->close();
    }

    appkit::Application app;
    std::vector<ConnectRequest> connects;
    int recommendedFetches = 0;
    int gateRuns = 0;
    // Starts true, so connects pass the gate unless a test refuses them.
    bool gateAllows = true;
};

TEST_F(StatusMenuTest, TheMenusFirstEntryFollowsTheStatusAtTheClickAndTogglesTheConnection) {
    auto menu = make();
    const std::string connect = localized("status.menu.connect"), disconnect = localized("status.menu.disconnect");
    ASSERT_NE(connect, disconnect);

    struct Case {
        int status;
        std::string title;
        std::vector<std::string> calls;
    };
    // Both running states show the same disconnect title but make different calls: cancelVPN while
    // connecting, disconnectVPN once connected.
    const std::vector<Case> cases = {
        {kConnecting, disconnect, {"cancelVPN"}},
        {kConnected, disconnect, {"disconnectVPN"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        vpn->calls.clear();
        vpn->status = c.status;
        // Set true before each click so the expectation below shows that choosing the entry itself
        // clears it.
        appManager.lastVPNStateConnected = true;
        const auto titles = clickMenu(*menu);
        ASSERT_EQ(titles.size(), 3u);
        EXPECT_EQ(titles[0], c.title);
        EXPECT_EQ(titles[1], localized("status.menu.open.app"));
        EXPECT_EQ(titles[2], localized("status.menu.quit.app"));
        choose(*menu, 0);
        EXPECT_EQ(vpn->calls, c.calls);
        EXPECT_FALSE(appManager.lastVPNStateConnected);
        // Checked in each round, so neither cancel nor disconnect may have run the account check.
        EXPECT_EQ(gateRuns, 0) << "stopping a tunnel needs no account check";
    }

    // Rebuilt at every click: once disconnected the same entry connects.
    vpn->calls.clear();
    // The value the account-gate test below marks as disconnected. The rebuilt first entry must
    // now read connect.
    vpn->status = 5;
    EXPECT_EQ(clickMenu(*menu).at(0), connect);
    // Open and quit keep their shortcuts, Ctrl+O and Ctrl+Q, at positions 1 and 2.
    EXPECT_EQ(menu->statusItem().openMenu()->actions().at(1)->shortcut(), QKeySequence("Ctrl+O"));
    EXPECT_EQ(menu->statusItem().openMenu()->actions().at(2)->shortcut(), QKeySequence("Ctrl+Q"));
    // With no recommended server stored, connecting runs the gate once (gateRuns 0 → 1) and calls
    // nothing on the VPN service.
    choose(*menu, 0);
    EXPECT_TRUE(vpn->calls.empty());
    EXPECT_EQ(gateRuns, 1);
}

// Wayland: the item's own menu would open as a window of its own, so the primary click brings the
// application forward and the host's menu (drawn at the item) leads with the connect toggle.
TEST_F(StatusMenuTest, WhereItsOwnMenuCannotOpenAtTheItemTheHostsMenuLeadsWithTheClickEntries) {
    // make(false) gives the Wayland behaviour, in which the item's own menu never opens.
    auto menu = make(false);
    // A hidden window lets the test see the primary click bring the application forward: the
    // window becomes visible.
    appkit::Window window(QSize(760, 500));
    window.hide();
    vpn->status = kConnected;
    menu->statusItem().click();
    EXPECT_EQ(menu->statusItem().openMenu(), nullptr) << "no menu of its own";
    EXPECT_TRUE(test::waitUntil([&] { return window.isVisible(); }));

    // contextMenu() is the menu the host draws. The test raises aboutToShow by name, as a host
    // does before showing the menu, and reads the entries only after that.
    QMenu* host = menu->statusItem().contextMenu();
    QMetaObject::invokeMethod(host, "aboutToShow");  // the host opens the menu
    const auto actions = host->actions();
    // The expected order is the connect toggle (disconnect here, since the status is connected),
    // then a separator compared as an empty title, then every application menu title in order.
    std::vector<std::string> expected{localized("status.menu.disconnect"), ""};
    for (const auto& item : menu->applicationMenuItems()) expected.push_back(item.title);
    std::vector<std::string> titles;
    for (QAction* action : actions) titles.push_back(action->isSeparator() ? "" : action->text().toStdString());
    EXPECT_EQ(titles, expected);
    ASSERT_GE(actions.size(), 3);
    actions[0]->trigger();
    EXPECT_EQ(vpn->calls, std::vector<std::string>{"disconnectVPN"});

    // The application menu's entries after it still do their own work.
    QMetaObject::invokeMethod(host, "aboutToShow");
    const QString privacy = QString::fromStdString(localized("status.menu.privacy"));
    QAction* entry = nullptr;
    // If several actions share the text, the last one found is triggered.
    for (QAction* action : host->actions())
        if (action->text() == privacy) entry = action;
    ASSERT_NE(entry, nullptr);
    entry->trigger();
    ASSERT_FALSE(opened.empty());
    // Links are recorded in opened instead of reaching a browser. The privacy page is the site
    // root plus /privacy-policy/.
    EXPECT_EQ(opened.back(), urlString(WebLink::WebSiteRoot) + "/privacy-policy/");
}

TEST_F(StatusMenuTest, ConnectingGoesThroughTheAccountGateToTheRecommendedLocation) {
    auto menu = make();
    // With status 1, toggleConnect takes the connect path, so every outcome below depends only on
    // the gate and the stored recommendation.
    vpn->status = 1;

    // When the gate refuses, toggleConnect stops before connecting and before fetching.
    gateAllows = false;
    menu->toggleConnect();
    EXPECT_TRUE(connects.empty());
    EXPECT_EQ(recommendedFetches, 0);

    // Nothing recommended stored yet: the click only fetches it.
    gateAllows = true;
    // With the gate open but no recommended server stored, the one effect is a single fetch of the
    // recommendation.
    menu->toggleConnect();
    EXPECT_TRUE(connects.empty());
    EXPECT_EQ(recommendedFetches, 1);

    struct Case {
        ZevuDataFetcherTypes::ServerType type;
        ZevuTypes::ConnectVia via;
    };
    // Maps each stored server type to the ConnectVia in the request. FastestServer becomes
    // SmartConnect, and each other type keeps its own name.
    const std::vector<Case> cases = {
        {ZevuDataFetcherTypes::ServerType::Country, ZevuTypes::ConnectVia::Country},
        {ZevuDataFetcherTypes::ServerType::City, ZevuTypes::ConnectVia::City},
        {ZevuDataFetcherTypes::ServerType::FastestServer, ZevuTypes::ConnectVia::SmartConnect},
        {ZevuDataFetcherTypes::ServerType::DedicatedIp, ZevuTypes::ConnectVia::DedicatedIp},
        {ZevuDataFetcherTypes::ServerType::Shortcut, ZevuTypes::ConnectVia::Shortcut},
    };
    for (const auto& c : cases) {
        auto server = std::make_shared<ZevuDataFetcherTypes::Server>("42", "Frankfurt", c.type, "DE");
        // The encoded server stored under recommendedServer is what the next toggleConnect
        // connects to. The id is "42" in every round, so only connectVia differs between the
        // cases.
        setEncodedServer(AppPreferences().defaults(), server, AppPreferences::Key::recommendedServer);
        menu->toggleConnect();
        ASSERT_FALSE(connects.empty());
        const ConnectRequest& r = connects.back();
        EXPECT_EQ(r.server->id, "42");
        EXPECT_EQ(r.connectVia, c.via);
        // Whatever the server type, the request carries the same origin: the Topbar screen,
        // started by the user, the Recommended interface, no protocol fallback, and a busy check.
        EXPECT_EQ(r.selectedInterfaceScreen, ZevuTypes::SelectedInterfaceScreen::Topbar);
        EXPECT_EQ(r.connectionInitiatedBy, ZevuTypes::ConnectionInitiatedBy::User);
        EXPECT_EQ(r.selectedInterface, ZevuTypes::SelectedInterface::Recommended);
        EXPECT_FALSE(r.allowProtocolFallback);
        EXPECT_TRUE(r.checkBusy);
    }
    // Once a server is stored, no further fetch happens, so the count stays at the one fetch from
    // the empty case.
    EXPECT_EQ(recommendedFetches, 1);
}

// The menu's connect entry passes the account gate every connect control passes: an account that
// may not connect is told why, and nothing is dialled.
TEST_F(StatusMenuTest, TheConnectEntryWithAnAccountThatMayNotConnectSaysWhyAndConnectsNothing) {
    StatusMenu::Hooks hooks;  // the application's own account gate
    hooks.ownMenusOpenAtTheItem = [] { return true; };
    hooks.connect = [this](const ConnectRequest& request, ConnectErrorHandler) { connects.push_back(request); };
    hooks.fetchRecommended = [this] { ++recommendedFetches; };
    // Built directly rather than through make(), which would install the counting gate in place of
    // the application's own.
    StatusMenu menu(AppPreferences(), MorvexVPNService::makeZevu(), hooks);
    // A stored recommendation gives the Active case something to dial, so it ends in exactly one
    // request.
    setEncodedServer(AppPreferences().defaults(),
                     std::make_shared<ZevuDataFetcherTypes::Server>("DE", "Germany", ZevuDataFetcherTypes::ServerType::Country, "DE"),
                     AppPreferences::Key::recommendedServer);
    vpn->status = 5;  // disconnected

    struct Case {
        User::Status status;
        const char* titleKey;  // none: no alert, the connection starts
    };
    // Disabled, Unpaid and Expired each get their own alert title. Inactive, In_active, Paid and
    // Unknown all share the not-active title. Only Active connects: for example, Paid is refused
    // with "account.not.active.title".
    const Case cases[] = {{User::Status::Disabled, "user.disable.popup.title"},
                          {User::Status::Unpaid, "user.subscription.required"},
                          {User::Status::Inactive, "account.not.active.title"},
                          {User::Status::In_active, "account.not.active.title"},
                          {User::Status::Paid, "account.not.active.title"},
                          {User::Status::Unknown, "account.not.active.title"},
                          {User::Status::Expired, "user.expire.popup.title"},
                          {User::Status::Active, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.status)));
        User().setStatus(c.status);
        presenter->shown.clear();
        connects.clear();
        // The entry reads connect in every round, so each refusal comes from the account status
        // and not from the VPN state.
        ASSERT_EQ(clickMenu(menu).at(0), localized("status.menu.connect"));
        choose(menu, 0);
        if (!c.titleKey) {
            EXPECT_TRUE(presenter->shown.empty());
            EXPECT_EQ(connects.size(), 1u);
            continue;
        }
        // Exactly one alert per refused choice, so a refusal is neither silent nor shown twice.
        ASSERT_EQ(presenter->shown.size(), 1u) << "the entry did nothing the user could see";
        EXPECT_EQ(presenter->last().title, localized(c.titleKey));
        EXPECT_TRUE(connects.empty());
    }
}

TEST_F(StatusMenuTest, TheIconFollowsTheStateExceptARefusalWhileAnAttemptIsUnderWay) {
    auto menu = make();
    // Before any notification, the icon is the disconnected one.
    EXPECT_EQ(menu->statusItem().imageName(), "StatusMenuDisconnected");
    struct Case {
        ZevuTypes::ConnectionInfo info;
        const char* icon;
    };
    // The cases run in sequence, and an error coded 5043 keeps the icon left by the previous
    // state. After Connected it stays connected, and after Connecting it stays connecting.
    // UnableToConnect with no code or with 5044 shows disconnected. Disconnecting and Redialing
    // show connecting, and UnableToBrowse shows connected.
    const std::vector<Case> cases = {
        {stateInfo(ZevuConnectionState::Connected), "StatusMenuConnected"},
        {stateInfo(ZevuConnectionState::UnableToConnect, 5043), "StatusMenuConnected"},
        {stateInfo(ZevuConnectionState::Disconnecting), "StatusMenuConnecting"},
        {stateInfo(ZevuConnectionState::UnableToConnect), "StatusMenuDisconnected"},
        {stateInfo(ZevuConnectionState::Redialing), "StatusMenuConnecting"},
        {stateInfo(ZevuConnectionState::UnableToConnect, 5044), "StatusMenuDisconnected"},
        {stateInfo(ZevuConnectionState::UnableToBrowse), "StatusMenuConnected"},
        {stateInfo(ZevuConnectionState::Connecting), "StatusMenuConnecting"},
        {stateInfo(ZevuConnectionState::UnableToConnect, 5043), "StatusMenuConnecting"},
        {stateInfo(ZevuConnectionState::Disconnected), "StatusMenuDisconnected"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        NotificationCenter::defaultCenter().post(ZevuTypes::stateNotification, cases[i].info);
        EXPECT_EQ(menu->statusItem().imageName(), cases[i].icon);
    }
    // A bare state is posted instead of a ConnectionInfo. The icon stays as the final Disconnected
    // case left it.
    NotificationCenter::defaultCenter().post(ZevuTypes::stateNotification, ZevuConnectionState::Connected);
    EXPECT_EQ(menu->statusItem().imageName(), "StatusMenuDisconnected") << "an object that is no ConnectionInfo is ignored";

    // From the SDK's thread the icon changes on the main thread.
    std::thread sdk([] { NotificationCenter::defaultCenter().post(ZevuTypes::stateNotification, stateInfo(ZevuConnectionState::Connected)); });
    sdk.join();
    EXPECT_TRUE(test::waitUntil([&] { return menu->statusItem().imageName() == "StatusMenuConnected"; }));
}

TEST_F(StatusMenuTest, PagesAreRequestedFromTheMainWindowAndLinksOpenInTheBrowser) {
    auto menu = make();
    // Keeps the name and object of only the two notification kinds the page methods post. The
    // observer filters by name in its own callback.
    std::vector<std::pair<std::string, std::any>> posted;
    auto observer = NotificationCenter::defaultCenter().addObserver("", [&](const Notification& n) {
        if (n.name == kAppShowControllerNotification || n.name == kShowFAQNotification) posted.emplace_back(n.name, n.object);
    });
    menu->showPreferences();
    menu->showProfile();
    menu->showFAQ();
    menu->showSupportTicket();
    // Four calls yield six posts. Preferences and Profile each post one tab. showFAQ posts the FAQ
    // notification with true and then the Support1 tab. showSupportTicket posts a bool false and
    // then the same tab.
    ASSERT_EQ(posted.size(), 6u);
    // The tab's enum spells Prefences as in its declaration.
    EXPECT_EQ(std::any_cast<MainTab>(posted[0].second), MainTab::Prefences);
    EXPECT_EQ(std::any_cast<MainTab>(posted[1].second), MainTab::Profile);
    EXPECT_EQ(posted[2].first, kShowFAQNotification);
    EXPECT_TRUE(std::any_cast<bool>(posted[2].second));
    EXPECT_EQ(std::any_cast<MainTab>(posted[3].second), MainTab::Support1);
    EXPECT_FALSE(std::any_cast<bool>(posted[4].second));
    EXPECT_EQ(std::any_cast<MainTab>(posted[5].second), MainTab::Support1);

    menu->showLiveChat();
    menu->showPrivacyAndPolicy();
    menu->showTermsAndCondition();
    const std::string site = urlString(WebLink::WebSiteRoot);
    // Live chat opens the site root. Privacy and terms open their paths under it.
    EXPECT_EQ(opened, (std::vector<std::string>{site, site + "/privacy-policy/", site + "/terms-and-condition/"}));
    menu->logoutAction();
    // Counted through the fixture's logouts.
    EXPECT_EQ(logouts, 1);
}

TEST_F(StatusMenuTest, OpeningTheApplicationShowsItInTheTaskbarAndRestoresTheWindow) {
    auto menu = make();
    // A miniaturized window, the Accessory policy and hideFromDock set together are the case in
    // which opening the application must switch the policy back to Regular.
    appkit::Window window(QSize(760, 500));
    window.show();
    window.miniaturize();
    app.setActivationPolicy(appkit::ActivationPolicy::Accessory);
    AppPreferences().defaults().set(Value(true), AppPreferences::Key::hideFromDock);
    vpn->status = 1;
    // With status 1 the menu has three entries, and the one at index 1 is the open-application
    // entry, as the first test's titles show.
    clickMenu(*menu);
    choose(*menu, 1);
    EXPECT_EQ(app.activationPolicy(), appkit::ActivationPolicy::Regular);
    // The window may be restored after the call returns, so the test waits for it.
    EXPECT_TRUE(test::waitUntil([&] { return !window.isMiniaturized(); }));

    // Without the hidden-from-taskbar setting the policy is left alone.
    app.setActivationPolicy(appkit::ActivationPolicy::Accessory);
    AppPreferences().defaults().set(Value(false), AppPreferences::Key::hideFromDock);
    // makeAppVisible is called directly here. With hideFromDock false, the Accessory policy must
    // survive.
    menu->makeAppVisible();
    EXPECT_EQ(app.activationPolicy(), appkit::ActivationPolicy::Accessory);
}

TEST_F(StatusMenuTest, ThePopoversModelFollowsTheStateAndQuickConnectsWithoutTheGate) {
    vpn->status = kConnected;
    // The model reads the state at construction, so kConnected gives Connected without any
    // notification.
    StatusMenuModel model(MorvexVPNService::makeZevu());
    EXPECT_EQ(model.vpnStatus.value(), ZevuConnectionState::Connected);
    // The notification's effect may arrive after post returns, so the test waits for Redialing.
    NotificationCenter::defaultCenter().post(ZevuTypes::stateNotification, stateInfo(ZevuConnectionState::Redialing));
    EXPECT_TRUE(test::waitUntil([&] { return model.vpnStatus.value() == ZevuConnectionState::Redialing; }));
    // An object that is not a ConnectionInfo. drain lets any queued delivery run before the check
    // that Redialing stayed.
    NotificationCenter::defaultCenter().post(ZevuTypes::stateNotification, std::string("Connected"));
    test::drain();
    EXPECT_EQ(model.vpnStatus.value(), ZevuConnectionState::Redialing);

    // toggleConnection acts on vpn->status at the call and never asks the account gate: kConnected
    // gives disconnectVPN, then kConnecting gives cancelVPN.
    model.toggleConnection();
    vpn->status = kConnecting;
    model.toggleConnection();
    EXPECT_EQ(vpn->calls, (std::vector<std::string>{"disconnectVPN", "cancelVPN"}));
    vpn->status = 4;
    // A fresh model built with status 4 reads Disconnected.
    EXPECT_EQ(StatusMenuModel(MorvexVPNService::makeZevu()).vpnStatus.value(), ZevuConnectionState::Disconnected);
}

// versionCheck records each silent flag and keeps the completion, so a test decides when and how a
// check ends. The three set-up hooks append their names, which makes both their order and their
// repetitions visible.
class StatusMenuOptionsTest : public StatusMenuTest {
protected:
    std::unique_ptr<StatusMenuOptionsHandler> makeHandler() {
        StatusMenuOptionsHandler::Hooks hooks;
        hooks.versionCheck = [this](bool silent, std::function<void(std::optional<Error>)> completion) {
            checks.push_back(silent);
            pendingCheck = std::move(completion);
        };
        hooks.startReachability = [this] { setUpSteps.push_back("reachability"); };
        hooks.startAnalytics = [this] { setUpSteps.push_back("analytics"); };
        hooks.setUpSDK = [this] { setUpSteps.push_back("sdk"); };
        return std::make_unique<StatusMenuOptionsHandler>(hooks);
    }
    std::vector<bool> checks;
    std::function<void(std::optional<Error>)> pendingCheck;
    std::vector<std::string> setUpSteps;
};

TEST_F(StatusMenuOptionsTest, AFailedUpdateCheckShowsTheFailureNeverUpToDate) {
    auto handler = makeHandler();
    vpn->status = 1;
    // With status 1, the check starts: one checking alert carrying an accessory, then one version
    // check with silent false.
    handler->checkForUpdate();
    ASSERT_EQ(presenter->shown.size(), 1u);
    EXPECT_EQ(presenter->last().title, localized("update.check.alert.title"));
    EXPECT_NE(presenter->last().accessory, nullptr);
    ASSERT_EQ(checks, std::vector<bool>{false});

    // Ending the check with an error closes the checking alert from outside, once. It then shows a
    // second alert titled with the error's message text.
    pendingCheck(Error("NSURLErrorDomain", -1009, "The Internet connection appears to be offline."));
    EXPECT_EQ(presenter->endedFromOutside, 1);
    ASSERT_EQ(presenter->shown.size(), 2u);
    EXPECT_EQ(presenter->last().title, "The Internet connection appears to be offline.");
    for (const auto& shown : presenter->shown) EXPECT_NE(shown.alert.title, localized("update.upto-date.alert.title"));

    // A successful check is answered by whoever shows the update; this handler adds nothing.
    handler->checkForUpdate();
    // A successful check adds nothing. The third alert is the second call's checking alert, and
    // endedFromOutside stays at 1.
    pendingCheck(std::nullopt);
    EXPECT_EQ(presenter->shown.size(), 3u);
    EXPECT_EQ(presenter->endedFromOutside, 1);
}

TEST_F(StatusMenuOptionsTest, WhileATunnelIsUpTheUpdateCheckOnlyAsksToDisconnect) {
    auto handler = makeHandler();
    // Both running states answer with the disconnect message. checks stays empty, so no version
    // check starts while a tunnel is up.
    for (int status : {kConnecting, kConnected}) {
        vpn->status = status;
        handler->checkForUpdate();
        EXPECT_EQ(presenter->last().message, localized("update.check.alert.disconnect"));
    }
    EXPECT_TRUE(checks.empty());
}

TEST_F(StatusMenuOptionsTest, SupportOpensTheGermanPageForDeOrNoLanguageElseTheEnglishOne) {
    auto handler = makeHandler();
    const std::string site = urlString(WebLink::WebSiteRoot);
    struct Case {
        std::optional<std::string> stored;
        std::string path;
    };
    // No stored code, "DE" and "de" all give the German /support/ page. Any other code, such as
    // "fr", gives /en/support/.
    const std::vector<Case> cases = {
        {std::nullopt, "/support/"}, {"DE", "/support/"}, {"de", "/support/"}, {"en", "/en/support/"}, {"fr", "/en/support/"},
    };
    for (const auto& c : cases) {
        AppPreferences().defaults().setString(c.stored, AppPreferences::Key::preferredLanguageCode);
        handler->contactSupport();
        EXPECT_EQ(opened.back(), site + c.path) << c.stored.value_or("<none>");
    }
    // Counted through the fixture's logouts.
    handler->logout();
    EXPECT_EQ(logouts, 1);
}

TEST_F(StatusMenuOptionsTest, TheCoreSetUpRunsAtCreationAndAgainOnEachSignInRequest) {
    auto handler = makeHandler();
    // At creation, reachability, analytics and the SDK set-up run once, in that order.
    EXPECT_EQ(setUpSteps, (std::vector<std::string>{"reachability", "analytics", "sdk"}));
    NotificationCenter::defaultCenter().post(FetchNotificationsNotification);
    NotificationCenter::defaultCenter().post(FetchNotificationsNotification);
    // Each of the two notifications reruns all three steps: 3 + 2 × 3 = 9.
    EXPECT_EQ(setUpSteps.size(), 9u);
    handler.reset();
    // After the handler is destroyed, a further notification adds no step, so the handler stops
    // listening with its lifetime.
    NotificationCenter::defaultCenter().post(FetchNotificationsNotification);
    EXPECT_EQ(setUpSteps.size(), 9u);
}

}  // namespace
}  // namespace morvex
