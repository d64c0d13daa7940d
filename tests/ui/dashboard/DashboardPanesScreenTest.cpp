// The dashboard's frame driven as a user would, offscreen: the bottom pane's tiles and cancel
// pane, the refer-a-friend banner, the state pages and the details card's
// slide.
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "viewmodels/MainTab.h"
#include "api/Networking.h"
#include "appkit/Application.h"
#include "appkit/Colors.h"
#include "ui/dashboard/ConnectionDetailAnimationSegue.h"
#include "ui/dashboard/ConnectionDetailController.h"
#include "ui/dashboard/ConnectionComponentsController.h"
#include "ui/dashboard/DashboardPanes.h"
#include "ui/dashboard/DashboardViewController.h"
#include "ui/dashboard/DashboardTestSupport.h"
#include "appkit/Window.h"
#include "ui/kit/CustomButtons.h"
#include "ui/kit/NotificationBarController.h"
#include "ui/kit/PopupManager.h"
#include "zevu/ZevuManager.h"

namespace morvex {
namespace {

using State = ZevuConnectionState;
using Type = ZevuDataFetcherTypes::ServerType;
using Component = ConnectionBottomModel::SegueComponents;

// A component that records being shown.
class Tile : public appkit::ViewController {
public:
    // Keeps the component the pane's factory made it for, so shownComponent can read back what the
    // pane is showing.
    explicit Tile(Component c) : component(c) {}
    Component component;
};

class DashboardPanesScreenTest : public test::AlertTest {
protected:
    // Posts a state report built from the state and an optional attempt id. The pane uses the id
    // to tell one connection attempt from the next.
    void post(State state, std::optional<std::string> id = std::nullopt) {
        NotificationCenter::defaultCenter().post(ZevuTypes::stateNotification, test::report(state, std::move(id)));
    }
    std::unique_ptr<ConnectionBottomController> bottomPane() {
        // The factory returns a new Tile for each component the pane asks for. Calling view()
        // loads the pane, so it starts out showing the component chosen from the current status.
        auto pane = std::make_unique<ConnectionBottomController>([](Component c) { return new Tile(c); }, vpn);
        pane->view();
        return pane;
    }
    static Component shownComponent(ConnectionBottomController& pane) {
        auto* tile = dynamic_cast<Tile*>(pane.shown());
        // Returns None when nothing is shown or when the shown controller is not a Tile.
        return tile ? tile->component : Component::None;
    }
};

TEST_F(DashboardPanesScreenTest, TheBottomPaneFollowsTheStateAndOpensTheCancelPaneOncePerAttempt) {
    // The status is set before the pane is built, because the pane picks its first component from
    // it.
    vpn->status = test::kSdkDisconnected;
    auto pane = bottomPane();
    EXPECT_EQ(shownComponent(*pane), Component::segueDashboardFirst) << "no recents yet";

    post(State::Connecting, "a1");
    post(State::Connecting, "a1");
    post(State::Redialing, "a1");
    // Two Connecting reports and a Redialing report for the same attempt "a1" perform the cancel
    // segue just once.
    EXPECT_EQ(shownComponent(*pane), Component::segueCancel);
    EXPECT_EQ(pane->performed(Component::segueCancel), 1);

    // Once connected, the pane shows nothing and has no segue pending.
    post(State::Connected, "a1");
    EXPECT_EQ(pane->shown(), nullptr);
    EXPECT_EQ(pane->segueToPerform(), Component::None);

    // Stored recents make the disconnected state show the recent tile instead of the first-use
    // tile.
    PreservedPreferences().setRecents(ZevuDataFetcherTypes::ServerList{test::location("fr", "France", Type::Country, "FR")});
    post(State::Disconnected, "a1");
    EXPECT_EQ(shownComponent(*pane), Component::segueRecent);
    post(State::Connecting, "a2");
    // The new attempt id "a2" counts as a new attempt, so the cancel segue is performed a second
    // time.
    EXPECT_EQ(pane->performed(Component::segueCancel), 2) << "a new attempt opens it again";

    // An object that is not a state report is ignored, and the pane keeps the cancel component.
    NotificationCenter::defaultCenter().post(ZevuTypes::stateNotification, std::string("not a report"));
    EXPECT_EQ(shownComponent(*pane), Component::segueCancel);
}

TEST_F(DashboardPanesScreenTest, SdkReadyWhileConnectingLeavesThePaneAsItIs) {
    vpn->status = test::kSdkConnecting;
    auto pane = bottomPane();
    EXPECT_EQ(shownComponent(*pane), Component::segueCancel);
    // While the status is connecting, the SDK's ready notice keeps the cancel pane. With a
    // connected status, the same notice clears the pane.
    NotificationCenter::defaultCenter().post(ZevuTypes::sdkInitializedNotification);
    EXPECT_EQ(shownComponent(*pane), Component::segueCancel);
    vpn->status = test::kSdkConnected;
    NotificationCenter::defaultCenter().post(ZevuTypes::sdkInitializedNotification);
    EXPECT_EQ(pane->shown(), nullptr);
}

TEST_F(DashboardPanesScreenTest, TheRecentTileShowsTheFirstRecentAndAClickDialsIt) {
    // Two recents are stored; the tile shows only the first one.
    PreservedPreferences().setRecents(ZevuDataFetcherTypes::ServerList{
        test::location("de-ber", "Berlin", Type::City, "DE"), test::location("fr", "France", Type::Country, "FR")});
    std::vector<ConnectRequest> requests;
    DashboardRecentModel::Collaborators c;
    c.services = services();
    // The connect hook records each request and ignores the error handler.
    c.connect = [&](const ConnectRequest& r, ConnectErrorHandler) { requests.push_back(r); };
    DashboardRecentController tile(std::move(c));
    int gate = 0;
    // Counts each time the account gate is consulted. The comma expression then returns true, so
    // the click goes on.
    tile.accountGate = [&] { return ++gate, true; };
    tile.view()->resize(300, 80);
    tile.view()->show();
    // There is no window to drive the appearance, so it is called directly.
    tile.viewWillAppear();
    // A city is shown as "name, country code", and the P2P tag stays hidden for this server.
    EXPECT_EQ(tile.cell()->lblTitle()->text(), QStringLiteral("Berlin, DE"));
    EXPECT_FALSE(tile.cell()->p2pTag()->isVisible());
    QTest::mouseClick(tile.tile(), Qt::LeftButton);
    EXPECT_EQ(gate, 1);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].server->id, "de-ber");
    // A click on the recent tile reports the Recent interface.
    EXPECT_EQ(requests[0].selectedInterface, ZevuTypes::SelectedInterface::Recent);
}

TEST_F(DashboardPanesScreenTest, TheRecommendedTileFollowsTheStoredRecommendationAndAClickConnectsIt) {
    std::vector<ConnectRequest> requests;
    DashboardRecentModel::Collaborators c;
    c.services = services();
    c.connect = [&](const ConnectRequest& r, ConnectErrorHandler) { requests.push_back(r); };
    DashboardFirstController tile(std::move(c));
    int refreshes = 0;
    // Counts the refreshes the tile runs before each appearance.
    tile.beforeAppearing = [&] { ++refreshes; };
    int gate = 0;
    tile.accountGate = [&] { return ++gate, true; };
    tile.view()->resize(300, 80);
    tile.view()->show();
    tile.viewWillAppear();
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(tile.cell()->lblTitle()->text(), QString::fromStdString(localized("recommended")));
    QTest::mouseClick(tile.tile(), Qt::LeftButton);
    EXPECT_EQ(gate, 1);
    // The gate is consulted even when there is nothing to dial.
    EXPECT_TRUE(requests.empty()) << "nothing recommended, nothing dialled";

    // The engine's answer is posted after it is stored; the tile shows it without appearing again.
    test::storeRecommended(test::location("nl", "Netherlands", Type::Country, "NL"));
    // The update notice alone makes the tile reread the stored recommendation. A click then dials
    // it, still reported as the Recent interface.
    NotificationCenter::defaultCenter().post(ZevuTypes::recommendedServerUpdatedNotification);
    EXPECT_EQ(tile.cell()->lblTitle()->text(), QStringLiteral("Netherlands"));
    QTest::mouseClick(tile.tile(), Qt::LeftButton);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].server->id, "nl");
    EXPECT_EQ(requests[0].selectedInterface, ZevuTypes::SelectedInterface::Recent);
}

TEST_F(DashboardPanesScreenTest, ClearedPreferencesEmptyTheRecentTileSoItDialsNothingItDoesNotShow) {
    PreservedPreferences().setRecents(
        ZevuDataFetcherTypes::ServerList{test::location("de-ber", "Berlin", Type::City, "DE")});
    std::vector<ConnectRequest> requests;
    DashboardRecentModel::Collaborators c;
    c.services = services();
    c.connect = [&](const ConnectRequest& r, ConnectErrorHandler) { requests.push_back(r); };
    DashboardRecentController tile(std::move(c));
    tile.accountGate = [] { return true; };
    tile.view()->show();
    tile.viewWillAppear();
    ASSERT_EQ(tile.cell()->lblTitle()->text(), QStringLiteral("Berlin, DE"));
    // Clearing the recents and posting the refresh notice empties the title, and a click then
    // dials nothing.
    PreservedPreferences().setRecents(std::nullopt);
    NotificationCenter::defaultCenter().post(PreservedPreferences::preferencesRefreshedNotification);
    EXPECT_EQ(tile.cell()->lblTitle()->text(), QString());
    QTest::mouseClick(tile.tile(), Qt::LeftButton);
    EXPECT_TRUE(requests.empty());
}

TEST_F(DashboardPanesScreenTest, CancellingWhileTheFirewallIsUpShowsTheCancelAlertInsteadOfCancelling) {
    std::function<void(bool)> answer;
    vpn->status = test::kSdkConnecting;  // an attempt is under way: there is something to cancel
    DashboardCancelModel::Collaborators c;
    c.services = services();
    // Holds the firewall check's completion, so the test decides when it answers and with what
    // value.
    c.isAnyFirewallEnabled = [&](std::function<void(bool)> done) { answer = std::move(done); };
    DashboardCancelController pane(std::move(c));
    pane.view()->show();
    QTest::mouseClick(pane.cancelButton(), Qt::LeftButton);
    // The button stays disabled while the firewall check is pending.
    EXPECT_FALSE(pane.cancelButton()->isEnabled());
    ASSERT_TRUE(answer);
    // A true answer re-enables the button, sends no call to the VPN, and shows exactly one alert
    // with the cancel title.
    answer(true);
    EXPECT_TRUE(pane.cancelButton()->isEnabled());
    EXPECT_TRUE(vpn->calls.empty());
    ASSERT_EQ(presenter->shown.size(), 1u);
    EXPECT_EQ(presenter->last().title, localized("alert.vpn.cancel.title"));
}

TEST_F(DashboardPanesScreenTest, TheBannerHidesWhileConnectingReportsEachAppearanceAndOpensTheReferPage) {
    ReferAFriendMessageController banner(tracker());
    banner.view()->resize(600, 24);
    banner.view()->show();
    std::vector<std::optional<MainTab>> asked;
    auto token = NotificationCenter::defaultCenter().addObserver(
        kAppShowControllerNotification, [&](const Notification& n) { asked.push_back(mainTabFromObject(n.object)); });

    banner.viewWillAppear();
    banner.viewWillAppear();
    // Every appearance sends one view event, so two appearances give two events.
    EXPECT_EQ(analytics->count("app_view_notification"), 2) << "one per appearance";

    // The label hides while connecting and comes back once connected.
    post(State::Connecting);
    EXPECT_FALSE(banner.messageLabel()->isVisible());
    post(State::Connected);
    EXPECT_TRUE(banner.messageLabel()->isVisible());
    // The detail-open notice hides the label only when its object is true and shows it when false.
    // Any other object leaves the label as it is.
    NotificationCenter::defaultCenter().post(ReferAFriendMessageController::connectionDetailOpenNotification, true);
    EXPECT_FALSE(banner.messageLabel()->isVisible());
    NotificationCenter::defaultCenter().post(ReferAFriendMessageController::connectionDetailOpenNotification, std::string("yes"));
    EXPECT_FALSE(banner.messageLabel()->isVisible()) << "a non-Boolean object changes nothing";
    NotificationCenter::defaultCenter().post(ReferAFriendMessageController::connectionDetailOpenNotification, false);
    ASSERT_TRUE(banner.messageLabel()->isVisible());

    QTest::mouseClick(banner.messageLabel(), Qt::LeftButton);
    EXPECT_EQ(analytics->count("app_click_notification"), 1);
    // A click sends one click event and asks for exactly the refer-a-friend tab.
    EXPECT_EQ(asked, (std::vector<std::optional<MainTab>>{MainTab::ReferFriend}));
    // The tab's raw value is fixed at 5.
    EXPECT_EQ(rawValue(MainTab::ReferFriend), 5);
}

TEST_F(DashboardPanesScreenTest, StateViewsGoBackToTheConnectionPageWhenAnAttemptStarts) {
    // Built with null collaborators. The checks below touch only its tabs and alerts.
    ConnectionStateViewController states(nullptr, nullptr);
    states.view();
    // An empty dictionary still switches to the troubleshoot tab, index 1, even though it sets no
    // properties.
    NotificationCenter::defaultCenter().post(ConnectionStateViewController::requestTroubleshootNotification, Dictionary{});
    EXPECT_EQ(states.selectedTabViewItemIndex(), 1) << "shown also without its properties";
    EXPECT_FALSE(states.troubleshootProperties());
    // A new attempt returns the page to the connection tab, index 0.
    post(State::Connecting);
    EXPECT_EQ(states.selectedTabViewItemIndex(), 0);
    // Only a true password-changed notice shows an alert.
    NotificationCenter::defaultCenter().post(ConnectionStateViewController::passwordChangedNotification, false);
    EXPECT_TRUE(presenter->shown.empty());
    NotificationCenter::defaultCenter().post(ConnectionStateViewController::passwordChangedNotification, true);
    EXPECT_EQ(presenter->shown.size(), 1u);
}

TEST_F(DashboardPanesScreenTest, OpeningTheInfoCardSlidesTheDetailsInAndHidesTheBanner) {
    // An application object is created before the dashboard and lives for the whole test.
    appkit::Application app;
    DashboardViewController dashboard;
    dashboard.view()->resize(688, 500);
    dashboard.view()->show();
    dashboard.viewWillAppear();
    ASSERT_TRUE(dashboard.referBanner()->messageLabel()->isVisible());
    auto& panel = dashboard.connectionPanel()->model();

    // Toggled on the panel's model, so the card opens without a click.
    panel.toggleInfoCard();
    ASSERT_NE(dashboard.connectionDetail(), nullptr);
    EXPECT_FALSE(dashboard.referBanner()->messageLabel()->isVisible());
    // A QPointer turns null when the card is deleted, so the wait below can see the card leave
    // without dangling.
    QPointer<ConnectionDetailController> card(dashboard.connectionDetail());
    QTest::mouseClick(card->buttonArrow(), Qt::LeftButton);
    // The arrow closes the card in the panel's state, and the banner shows again.
    EXPECT_FALSE(panel.state.value().infoCardOpen);
    EXPECT_TRUE(dashboard.referBanner()->messageLabel()->isVisible());
    ASSERT_TRUE(test::waitUntil([&] { return card.isNull(); })) << "the dismissed card leaves nothing behind";
}

// The API client's own reports reach the page: the network lost while a tunnel was up raises the
// no-internet bar over the page; its return hides the bar and reconnects.
TEST_F(DashboardPanesScreenTest, TheApiClientsReachabilityReportsRaiseAndHideTheBarAndReconnect) {
    appkit::Application app;
    DashboardViewController dashboard;
    dashboard.view()->resize(688, 500);
    dashboard.view()->show();
    dashboard.viewWillAppear();
    QWidget* bar = dashboard.notificationBar()->view();
    const auto* message = bar->findChild<QLabel*>(QStringLiteral("message"));
    ASSERT_NE(message, nullptr);
    Networking networking;
    // Reads the fake's status at every call, so the changes below are seen.
    networking.vpnStatus = [this] { return vpn->status; };
    // The first report, reachable, sets the starting point for the changes that follow.
    networking.handleReachabilityChange(Networking::Status::reachable);  // the listener's first report

    vpn->status = test::kSdkConnected;
    // The ongoing connection id matches the report's id, so the app manager records the tunnel as
    // last connected.
    AppPreferences().setOnGoingConnectionId("c1");
    post(State::Connected, "c1");
    ASSERT_TRUE(appManager.lastVPNStateConnected);
    vpn->status = test::kSdkDisconnected;  // the tunnel fell with the network
    // Losing the network after a connected state raises the no-internet bar, and no VPN call is
    // made yet.
    networking.handleReachabilityChange(Networking::Status::notReachable);
    ASSERT_TRUE(test::waitUntil([&] { return bar->isVisible(); }));
    EXPECT_TRUE(message->text().contains(QString::fromStdString(localized("no.internet")))) << message->text().toStdString();
    EXPECT_TRUE(vpn->calls.empty());

    networking.handleReachabilityChange(Networking::Status::reachable);
    ASSERT_TRUE(test::waitUntil([&] { return !bar->isVisible(); }));
    // When the network returns, the bar hides and the VPN is called twice, in this order: a
    // connectivity check with false, then a reconnect.
    EXPECT_EQ(vpn->calls, (std::vector<std::string>{"checkConnectivity(false)", "reconnectVPN"}));
}

// The look changing while the page is shown (the desktop turning dark): the cards' grounds and
// inks take the new look at once, no restart needed.
TEST_F(DashboardPanesScreenTest, ALookChangeWhileShownRestylesTheCardsAtOnce) {
    appkit::Application app;
    app.setAppearance(appkit::Appearance::Light);
    DashboardViewController dashboard;
    dashboard.view()->resize(688, 500);
    dashboard.view()->show();
    dashboard.viewWillAppear();
    auto* card = dashboard.view()->findChild<QWidget*>(QStringLiteral("quickConnectCard"));
    auto* location = dashboard.view()->findChild<QWidget*>(QStringLiteral("ConnectionLocationView"));
    // The cards' grounds and inks are located by object name.
    auto* caption = dashboard.view()->findChild<QLabel*>(QStringLiteral("lblQuickConnect"));
    auto* name = dashboard.view()->findChild<QLabel*>(QStringLiteral("locationName"));
    ASSERT_TRUE(card && location && caption && name);
    const auto ground = [](QWidget* w) {
        // Samples the rendered widget at its horizontal middle, 4 pixels from the top, where its
        // ground shows.
        const QImage image = w->grab().toImage();
        return image.pixelColor(image.width() / 2, 4);
    };
    // The app starts light, so switching to dark and then back to light checks both directions of
    // the change.
    for (const auto look : {appkit::Appearance::Dark, appkit::Appearance::Light}) {
        SCOPED_TRACE(look == appkit::Appearance::Dark ? "to dark" : "to light");
        app.setAppearance(look);
        EXPECT_EQ(ground(card), appkit::colorNamed("BottomColor", look));
        EXPECT_EQ(ground(location), appkit::colorNamed("BottomColor", look));
        EXPECT_EQ(caption->palette().color(QPalette::WindowText), appkit::colorNamed("TabText", look));
        EXPECT_EQ(name->palette().color(QPalette::WindowText), appkit::colorNamed("HeadingText", look));
    }
}

// ---- the details card's slide ----

class SlideHost : public appkit::ViewController {
public:
    explicit SlideHost(int subviews) : subviews_(subviews) {}
    // Creates a 600 x 400 view with the given number of children, named sub0, sub1 and so on in
    // creation order.
    void loadView() override {
        auto* view = new QWidget;
        view->resize(600, 400);
        for (int i = 0; i < subviews_; ++i) {
            auto* w = new QWidget(view);
            w->setObjectName(QStringLiteral("sub%1").arg(i));
        }
        setView(view);
    }

private:
    int subviews_;
};

class Card : public appkit::ViewController {
public:
    // A 200 x 120 view with no object name, which stacking() lists as "card".
    void loadView() override {
        auto* view = new QWidget;
        view->resize(200, 120);
        setView(view);
    }
};

// Lists the host's widget children in children() order, which follows their stacking from bottom
// to top.
std::vector<QString> stacking(QWidget* host) {
    std::vector<QString> names;
    for (QObject* child : host->children())
        if (auto* w = qobject_cast<QWidget*>(child)) names.push_back(w->objectName().isEmpty() ? QStringLiteral("card") : w->objectName());
    return names;
}

TEST_F(DashboardPanesScreenTest, TheCardSlidesUpCentredUnderTheLastThreeSubviewsOrOnTopWithFewer) {
    struct Case {
        int subviews;
        std::vector<QString> order;
    };
    // With four subviews, the card is placed just below the last three, right after sub0. With two
    // or none, it goes on top.
    const std::vector<Case> cases = {
        {0, {"card"}},
        {2, {"sub0", "sub1", "card"}},
        {4, {"sub0", "card", "sub1", "sub2", "sub3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.subviews);
        SlideHost host(c.subviews);
        host.view()->show();
        auto* card = new Card;
        // After perform(), the card is a child of the host.
        ConnectionDetailAnimationSegue(&host, card).perform();
        EXPECT_EQ(card->parent(), &host);
        EXPECT_EQ(stacking(host.view()), c.order);
        // Centred on the bottom edge: x = (600 - 200) / 2 = 200 and y = 400 - 120 = 280.
        ASSERT_TRUE(test::waitUntil([&] { return card->view()->geometry() == QRect(200, 280, 200, 120); }))
            << "ends centred on the bottom edge";
        QPointer<Card> gone(card);
        // After dismissal, the card is deleted and the host has only its own subviews again.
        dismissViewController(*card);
        ASSERT_TRUE(test::waitUntil([&] { return gone.isNull(); }));
        EXPECT_EQ(stacking(host.view()).size(), static_cast<std::size_t>(c.subviews)) << "no view left behind";
    }
}

// The SDK reports the traffic only while the details card can be seen: shown, minimised, hidden,
// shown again, and gone.
TEST_F(DashboardPanesScreenTest, TheDetailsCardWatchesTheTrafficOnlyWhileItCanBeSeen) {
    // Reads whether the SDK's shared manager is watching traffic.
    auto watched = [] { return zevu::ZevuManager::sharedInstance()->trafficWatched(); };
    ASSERT_FALSE(watched());
    ConnectionDetailModel::Collaborators c;
    c.eventTracker = tracker();
    c.requestPortForwarding = [](const nlohmann::json&, auto) {};
    // Uses the real traffic watch from the defaults, while the other collaborators are stubs.
    c.watchTraffic = defaults<ConnectionDetailModel>().watchTraffic;
    auto card = std::make_unique<ConnectionDetailController>(std::move(c));
    EXPECT_FALSE(watched()) << "made, not yet shown";
    // The card's view is shown as a top-level window, so it can be minimised and restored.
    QWidget* window = card->view();
    window->show();
    EXPECT_TRUE(test::waitUntil(watched));
    window->showMinimized();
    ASSERT_TRUE(test::waitUntil([&] { return window->isMinimized(); }));
    EXPECT_TRUE(test::waitUntil([&] { return !watched(); }));
    window->showNormal();
    ASSERT_TRUE(test::waitUntil([&] { return !window->isMinimized(); }));
    EXPECT_TRUE(test::waitUntil(watched));
    window->hide();
    // Hiding stops the watch at once, with no wait, while each showing is waited for.
    EXPECT_FALSE(watched());
    window->show();
    EXPECT_TRUE(test::waitUntil(watched));
    card.reset();
    EXPECT_FALSE(watched()) << "a card that goes stops the watch";
}

TEST_F(DashboardPanesScreenTest, TheDetailsCardShowsTrafficAndOffersARetryOnlyAfterATransportFailure) {
    // Holds the port-forwarding completion so the test can answer it.
    ConnectionDetailModel::PortForwardingCompletion pending;
    ConnectionDetailModel::Collaborators c;
    User user;
    user.setIsUserNotMigratedToFA(false);
    c.user = user;
    c.eventTracker = tracker();
    c.requestPortForwarding = [&](const nlohmann::json&, auto done) { pending = std::move(done); };
    ConnectionDetailController card(std::move(c));
    card.view()->show();
    // Showing the card sends the port-forwarding request, whose completion is now held in pending.
    ASSERT_TRUE(pending);
    // A timeout in the URL error domain counts as a transport failure, and it shows the retry
    // button.
    pending(std::unexpected(Error("NSURLErrorDomain", -1001, "timed out")));
    EXPECT_TRUE(card.retryButton()->isVisible());
    // Clicking retry sends the retry event and hides the button while the request is loading.
    QTest::mouseClick(card.retryButton(), Qt::LeftButton);
    EXPECT_EQ(analytics->count("app_click_retry_firewall_policies"), 1);
    EXPECT_FALSE(card.retryButton()->isVisible()) << "hidden while loading";

    // 1,234,567 bytes in and 2048 bytes out. 1,234,567 / 1,048,576 ≈ 1.177, shown as "1.18 MiB",
    // and 2048 / 1024 = 2, shown with no decimals as "2 KiB".
    NotificationCenter::defaultCenter().post(ZevuTypes::transmittedPacketsNotification, ZevuTypes::DataTransmission{1'234'567, 2048});
    // Counted in binary units, and named so.
    EXPECT_EQ(card.dataInLabel()->text(), QStringLiteral("1.18 MiB"));
    EXPECT_EQ(card.dataOutLabel()->text(), QStringLiteral("2 KiB"));

    std::vector<std::optional<MainTab>> asked;
    auto token = NotificationCenter::defaultCenter().addObserver(
        kAppShowControllerNotification, [&](const Notification& n) { asked.push_back(mainTabFromObject(n.object)); });
    QTest::mouseClick(card.preferencesButton(), Qt::LeftButton);
    // The preferences button asks for the tab spelled Prefences in the enum.
    EXPECT_EQ(asked, (std::vector<std::optional<MainTab>>{MainTab::Prefences}));
}

}  // namespace
}  // namespace morvex
