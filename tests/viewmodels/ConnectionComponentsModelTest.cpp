// The connection panel's model: what it shows per state, the bars it raises and their buttons,
// reconnecting when the network returns, the counter and the protocol line, and its actions.
#include <gtest/gtest.h>

#include "viewmodels/MainTab.h"
#include "foundation/NotificationCenter.h"
#include "viewmodels/ConnectionComponentsModel.h"
#include "viewmodels/ConnectionLocationModel.h"
#include "ui/dashboard/DashboardTestSupport.h"

namespace morvex {
namespace {

using Type = ZevuDataFetcherTypes::ServerType;
using S = ZevuConnectionState;
using Bar = ConnectionComponentsModel::Bar;

// Each collaborator the model gets either reads one of these fields or writes into one, so a test
// sets the inputs, drives the model, then checks what the model asked for.
class ConnectionComponentsModelTest : public test::AlertTest {
protected:
    // Every bar the model raises, in order; `hides` counts the calls that take a bar down.
    std::vector<Bar> bars;
    int hides = 0;
    int recommendedConnects = 0;
    int dismissals = 0;
    // What the account gate answers; the recommended action only connects when this is true.
    bool gateAnswer = true;
    bool firewallOn = false;
    std::optional<Date> since;
    // A fixed instant, so the counter's text depends only on how far `since` is set before it.
    Date now{2'000'000};
    ZevuTypes::ConnectionInfo current;
    // Location lookups the card asked for, kept unanswered so a test can count them and deliver an
    // answer later.
    std::vector<ConnectionLocationModel::LocationCompletion> locationRequests;
    std::shared_ptr<ConnectionLocationModel> card;

    // A fresh set of collaborators per call, so each case in a loop starts with a new model over
    // the same fixture fields.
    std::unique_ptr<ConnectionComponentsModel> makeModel(bool withCard = false) {
        ConnectionComponentsModel::Collaborators c;
        c.services = services();
        c.eventTracker = tracker();
        c.connectionInfo = [this] { return current; };
        c.connectedSince = [this] { return since; };
        c.now = [this] { return now; };
        // Answers at once with whatever `firewallOn` holds at that moment, so a test can flip it
        // between two failure reports.
        c.firewallEnabled = [this](std::function<void(bool)> answer) { answer(firewallOn); };
        c.connectToRecommendedServer = [this] { ++recommendedConnects; };
        c.accountGate = [this] { return gateAnswer; };
        c.showBar = [this](const Bar& bar) { bars.push_back(bar); };
        c.hideBar = [this] { ++hides; };
        c.dismissPresented = [this] { ++dismissals; };
        c.savedLocations = SavedLocations(PreservedPreferences(), AppPreferences(), tracker());
        // Only with a card does the model get a location model whose fetch is recorded rather than
        // answered.
        if (withCard) {
            ConnectionLocationModel::Collaborators l;
            l.vpn = vpn;
            l.fetchConnectedLocation = [this](ConnectionLocationModel::LocationCompletion done) {
                locationRequests.push_back(done);
            };
            card = std::make_shared<ConnectionLocationModel>(std::move(l));
            c.location = card;
        }
        return std::make_unique<ConnectionComponentsModel>(std::move(c));
    }
};

TEST_F(ConnectionComponentsModelTest, AFailedAttemptRaisesTheUnableToConnectBarUnlessTheSdkEndedItSilently) {
    // Per error code and optional SDK action: whether the unable-to-connect bar appears and
    // whether the troubleshoot view is tracked.
    struct Case {
        std::int64_t code;
        std::optional<std::string> action;
        bool bar;
        bool troubleshootViewed;
    };
    const std::vector<Case> cases = {
        {5028, std::nullopt, false, false},
        {5001, std::nullopt, true, true},
        {5001, "troubleshoot", true, true},
        {5013, "show-advance-screen", true, false},
    };
    for (const auto& c : cases) {
        // Labels a case such as "5001 -" when it has no action, so a failure names its row.
        SCOPED_TRACE(std::to_string(c.code) + " " + c.action.value_or("-"));
        // Clearing bars and events and building a new model keeps each row's checks to what that
        // row caused.
        bars.clear();
        analytics->tracked.clear();
        auto model = makeModel();
        // The reason given with the report is what the troubleshoot event carries back as its
        // "reason".
        UserInfo info{{"reason", Value(std::string("timeout"))}};
        model->zevuStateDidChange(test::report(S::UnableToConnect, "1", test::failure(c.code, c.action)), info);
        // A failed attempt leaves the panel showing the disconnected title whether or not a bar
        // appears.
        EXPECT_EQ(model->state.value().title, S::Disconnected);
        ASSERT_EQ(bars.size(), c.bar ? 1u : 0u);
        if (c.bar) {
            EXPECT_EQ(bars[0].id, "UtcNotification");
            EXPECT_EQ(bars[0].title, localized("cannot.connect"));
            EXPECT_EQ(bars[0].message, localized("error." + std::to_string(c.code)));
            EXPECT_EQ(bars[0].primaryButtonTitle, "Troubleshoot");
            EXPECT_EQ(bars[0].secondaryButtonTitle, "Dismiss");
            EXPECT_TRUE(bars[0].closeable);
            EXPECT_FALSE(bars[0].isFromExpire);
            const auto shown = event("app_view_topbar");
            // The tracked message is the bar's title and message joined by one space.
            EXPECT_EQ(shown.at("message"), Value(bars[0].title + " " + bars[0].message));
            EXPECT_EQ(shown.at("persistent"), Value(true));
        }
        const auto names = eventNames();
        // Looked up by name first, since for some rows the event must be absent.
        const bool viewed = std::ranges::find(names, "app_view_troubleshoot") != names.end();
        EXPECT_EQ(viewed, c.troubleshootViewed);
        if (viewed) {
            const auto p = event("app_view_troubleshoot");
            EXPECT_EQ(p.at("vpn_state"), Value(std::string("disconnected")));
            EXPECT_EQ(p.at("is_timeout"), Value(false));
            EXPECT_EQ(p.at("reason"), Value(std::string("timeout")));
        }
    }
}

TEST_F(ConnectionComponentsModelTest, AFailureWithTheKillSwitchFirewallUpShowsItsCountdownSheetOnEveryProtocol) {
    auto model = makeModel();
    int attempt = 0;
    // All five protocols are tried, each once with the firewall up and once with it down.
    for (VPNProtocol protocol : {VPNProtocol::IKEv2, VPNProtocol::IPSec, VPNProtocol::UDP, VPNProtocol::TCP,
                                 VPNProtocol::WireGuard}) {
        SCOPED_TRACE(rawValue(protocol));
        PreservedPreferences().setSelectedProtocol(protocol);
        presenter->shown.clear();
        firewallOn = true;
        // The attempt counter gives every report its own connection id: "1", "2", "3" and so on.
        model->zevuStateDidChange(test::report(S::UnableToConnect, std::to_string(++attempt), test::failure(5001)), {});
        ASSERT_EQ(presenter->shown.size(), 1u);
        EXPECT_EQ(presenter->last().title, localized("alert.iks.UTC.title"));
        // Without a table holding the network there is nothing to resume: no sheet.
        presenter->shown.clear();
        firewallOn = false;
        model->zevuStateDidChange(test::report(S::UnableToConnect, std::to_string(++attempt), test::failure(5001)), {});
        EXPECT_TRUE(presenter->shown.empty());
    }
}

TEST_F(ConnectionComponentsModelTest, NoInternetRaisesItsBarUnlessConnectingAndItsReturnReconnectsOnce) {
    auto model = makeModel();
    // While the SDK is still connecting, losing the network raises no bar.
    vpn->status = test::kSdkConnecting;
    model->networkReachabilityChanged(false);
    EXPECT_TRUE(bars.empty());

    vpn->status = test::kSdkConnected;
    AppPreferences().setOnGoingConnectionId("old");
    // A connected report for the ongoing id marks the last VPN state as connected, which the later
    // reconnect check relies on.
    model->zevuStateDidChange(test::report(S::Connected, "old"), {});
    EXPECT_TRUE(appManager.lastVPNStateConnected);
    model->networkReachabilityChanged(false);
    ASSERT_EQ(bars.size(), 1u);
    EXPECT_EQ(bars[0].id, "NoInternetBar");
    EXPECT_EQ(bars[0].message, localized("no.internet"));
    // Losing the network only raises the bar; it makes no call on the VPN.
    EXPECT_TRUE(vpn->calls.empty());

    const int hidesBefore = hides;
    model->networkReachabilityChanged(true);
    // Two returns in a row still yield one connectivity check and one reconnect.
    model->networkReachabilityChanged(true);  // the tunnel's own interface coming up
    EXPECT_EQ(vpn->calls, (std::vector<std::string>{"checkConnectivity(false)", "reconnectVPN"}));
    EXPECT_GT(hides, hidesBefore);
    // The reconnect stores a new ongoing connection id in place of "old".
    const auto id = AppPreferences().onGoingConnectionId();
    ASSERT_TRUE(id);
    EXPECT_NE(*id, "old");
}

TEST_F(ConnectionComponentsModelTest, TheNetworkReturningAfterTheUserDisconnectedDoesNotReconnect) {
    auto model = makeModel();
    vpn->status = test::kSdkConnected;
    model->zevuStateDidChange(test::report(S::Connected, "1"), {});
    // Clicking the recommended row while connected disconnects, so the later network return must
    // leave the VPN alone.
    model->recommendedLocationClicked();  // disconnects
    vpn->status = test::kSdkDisconnected;
    model->networkReachabilityChanged(false);
    model->networkReachabilityChanged(true);
    EXPECT_EQ(vpn->calls, (std::vector<std::string>{"disconnectVPN"}));
}

TEST_F(ConnectionComponentsModelTest, TheCounterAndProtocolLineFollowTheLiveConnection) {
    // "IKEV" is written as "IKEv2"; once a dialed protocol is known, "IPSEC" becomes "IPSec" and
    // replaces it.
    current.selectedProtocol = "IKEV";
    auto model = makeModel();
    vpn->status = test::kSdkConnected;
    model->zevuStateDidChange(test::report(S::Connected, "1"), {});
    auto s = model->state.value();
    EXPECT_TRUE(s.counterVisible);
    // With no start time known the counter still shows, at zero.
    EXPECT_EQ(s.counterText, "00:00:00");
    EXPECT_EQ(s.protocolText, "IKEv2");
    EXPECT_TRUE(model->isTimerRunning());

    // 3723 seconds before `now` is 1 h 2 min 3 s, hence "01:02:03".
    since = Date{now.secondsSince1970 - 3723};
    current.dialedProtocol = "IPSEC";
    model->zevuStateDidChange(test::report(S::Connected, "1"), {});
    s = model->state.value();
    EXPECT_EQ(s.counterText, "01:02:03");
    EXPECT_EQ(s.protocolText, "IPSec");
    EXPECT_EQ(s.statusKey, "disconnect");

    model->zevuStateDidChange(test::report(S::Disconnected, "1"), {});
    // Disconnecting stops the timer and hides the counter, and the button turns back to "connect".
    EXPECT_FALSE(model->isTimerRunning());
    EXPECT_FALSE(model->state.value().counterVisible);
    EXPECT_EQ(model->state.value().statusKey, "connect");
}

TEST_F(ConnectionComponentsModelTest, ConnectingShowsTheRequestedLocationOncePerConnection) {
    auto model = makeModel();
    AppPreferences().setOnGoingConnectionId("7");
    auto dedicated = test::location("d1", "My IP", Type::DedicatedIp, "US");
    dedicated->ip = "203.0.113.9";
    // For a dedicated IP the row shows the address, the flag is the lower-cased country code, and
    // the recent row reads "name, country".
    model->connectionRequested(dedicated);
    model->zevuStateDidChange(test::report(S::Connecting, "7"), {});
    auto s = model->state.value();
    EXPECT_EQ(s.title, S::Connecting);
    EXPECT_TRUE(s.cancelVisible);
    EXPECT_FALSE(s.bottomVisible);
    EXPECT_EQ(s.quickConnectName, "203.0.113.9");
    EXPECT_EQ(s.quickConnectFlag, "us");
    EXPECT_TRUE(s.recentlyConnectedVisible);
    EXPECT_EQ(s.recentlyConnectedName, "My IP, US");

    // The same connection again rebuilds nothing, even with another request noted.
    model->connectionRequested(test::location("FR", "France", Type::Country, "FR"));
    model->zevuStateDidChange(test::report(S::Connecting, "7"), {});
    EXPECT_EQ(model->state.value().quickConnectName, "203.0.113.9");
}

TEST_F(ConnectionComponentsModelTest, ConnectedTwiceForOneConnectionLoadsItsLocationOnce) {
    auto model = makeModel(true);
    vpn->status = test::kSdkConnected;
    AppPreferences().setOnGoingConnectionId("1");
    model->zevuStateDidChange(test::report(S::Connected, "1"), {});
    // The card is told of the connected state too; even so, the repeated report for id "1" starts
    // no second lookup.
    card->applyConnectionState(S::Connected);
    model->zevuStateDidChange(test::report(S::Connected, "1"), {});
    ASSERT_EQ(locationRequests.size(), 1u);
    locationRequests[0](ZevuTypes::ConnectedInfo{"Berlin, DE", "DE", "198.51.100.7"});
    // The answer reaches the panel's state asynchronously, so the test waits for it rather than
    // reading it at once.
    ASSERT_TRUE(test::waitUntil([&] { return model->state.value().recentlyConnectedName == "Berlin, DE"; }));
    EXPECT_EQ(model->state.value().quickConnectFlag, "de");
    model->zevuStateDidChange(test::report(S::Connected, "1"), {});
    EXPECT_EQ(locationRequests.size(), 1u);
    AppPreferences().setOnGoingConnectionId("2");
    // A new connection id does start a new lookup.
    model->zevuStateDidChange(test::report(S::Connected, "2"), {});
    EXPECT_EQ(locationRequests.size(), 2u);
}

TEST_F(ConnectionComponentsModelTest, TheRecommendedActionCancelsDisconnectsOrConnectsThroughTheGate) {
    struct Case {
        // Per SDK status and gate answer: which VPN calls are made and how many recommended
        // connects follow.
        const char* name;
        int status;
        bool gate;
        std::vector<std::string> calls;
        int connects;
    };
    const std::vector<Case> cases = {
        {"connecting cancels", test::kSdkConnecting, true, {"cancelVPN"}, 0},
        {"connected disconnects", test::kSdkConnected, true, {"disconnectVPN"}, 0},
        {"down connects", test::kSdkDisconnected, true, {}, 1},
        {"down, refused account", test::kSdkDisconnected, false, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vpn->calls.clear();
        recommendedConnects = 0;
        vpn->status = c.status;
        gateAnswer = c.gate;
        auto model = makeModel();
        model->recommendedLocationClicked();
        EXPECT_EQ(vpn->calls, c.calls);
        EXPECT_EQ(recommendedConnects, c.connects);
    }
}

TEST_F(ConnectionComponentsModelTest, TheQuickConnectRowOpensTheLocationListOnlyWhileNoTunnelIsUp) {
    std::vector<MainTab> asked;
    // Collects every tab the app is asked to show; only a MainTab payload is kept.
    auto token = NotificationCenter::defaultCenter().addObserver(kAppShowControllerNotification, [&](const Notification& n) {
        if (const auto* tab = n.objectAs<MainTab>()) asked.push_back(*tab);
    });
    auto model = makeModel();
    // Neither connecting nor connected opens the list; only the disconnected status does.
    for (int status : {test::kSdkConnecting, test::kSdkConnected}) {
        vpn->status = status;
        model->showLocationScreen();
    }
    EXPECT_TRUE(asked.empty());
    vpn->status = test::kSdkDisconnected;
    model->showLocationScreen();
    EXPECT_EQ(asked, (std::vector<MainTab>{MainTab::Locations}));
}

TEST_F(ConnectionComponentsModelTest, WithNoRecommendedLocationTheQuickConnectRowIsEmpty) {
    auto model = makeModel();
    // With no recommended location, appearing leaves name and flag empty, shows the fastest label,
    // and offers "connect".
    model->viewWillAppear();
    const auto s = model->state.value();
    EXPECT_EQ(s.quickConnectName, "");
    EXPECT_EQ(s.quickConnectFlag, "");
    EXPECT_TRUE(s.fastestVisible);
    EXPECT_EQ(s.statusKey, "connect");
}

TEST_F(ConnectionComponentsModelTest, TheBarsButtonsSendTheirEventsAndActions) {
    auto model = makeModel();
    model->zevuStateDidChange(test::report(S::UnableToConnect, "1", test::failure(5001)),
                              UserInfo{{"reason", Value(std::string("x"))}});
    ASSERT_EQ(bars.size(), 1u);
    // Copied so later bars cannot change what the checks below refer to.
    const Bar utc = bars[0];

    // The bar hears the press and tells the panel through the notice's delegate.
    analytics->tracked.clear();
    // The delegate is held weakly by the bar; it locks here because the model is still alive.
    const auto delegate = utc.delegate.lock();
    ASSERT_TRUE(delegate);
    delegate->notificationBarButtonClicked(NotificationBarAction::secondary, utc);
    // A secondary press tracks the button click first, then the troubleshoot cancel with source
    // "topbar" and the failure's reason.
    EXPECT_EQ(eventNames(), (std::vector<std::string>{"app_click_topbar_secondary_cta", "app_cancel_troubleshoot"}));
    EXPECT_EQ(event("app_click_topbar_secondary_cta").at("title"), Value(std::string("Dismiss")));
    EXPECT_EQ(event("app_cancel_troubleshoot").at("source"), Value(std::string("topbar")));
    EXPECT_EQ(event("app_cancel_troubleshoot").at("reason"), Value(std::string("x")));

    // With no stored record the help centre is the support link the primary button opens.
    analytics->tracked.clear();
    // Set beforehand so the test can see the primary action clear it along with cancelling the
    // VPN.
    appManager.lastVPNStateConnected = true;
    model->notificationBarAction(ConnectionComponentsModel::BarControl::primary, utc);
    EXPECT_EQ(vpn->calls, (std::vector<std::string>{"cancelVPN"}));
    EXPECT_FALSE(appManager.lastVPNStateConnected);
    EXPECT_EQ(eventNames(), (std::vector<std::string>{"app_click_topbar_primary_cta", "app_start_troubleshoot"}));
    EXPECT_EQ(event("app_start_troubleshoot").at("action"), Value(std::string("support")));
    EXPECT_EQ(opened, (std::vector<std::string>{AppError::makeFallback(-408).url.value()}));

    // The expired bar: renew opens the renewal page, the secondary does nothing.
    analytics->tracked.clear();
    opened.clear();
    const Bar expired = model->expiredBar();
    model->notificationBarAction(ConnectionComponentsModel::BarControl::secondary, expired);
    // The expired bar's secondary button tracks nothing and opens nothing.
    EXPECT_TRUE(analytics->tracked.empty());
    EXPECT_TRUE(opened.empty());
    model->notificationBarAction(ConnectionComponentsModel::BarControl::primary, expired);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_TRUE(opened[0].starts_with("https://morvexvpn.com/us/en/home/renewal?"));
    model->notificationBarAction(ConnectionComponentsModel::BarControl::close, expired);
    // Closing the expired bar tracks its message after a leading space, because its title is
    // empty.
    EXPECT_EQ(event("app_click_close_topbar").at("message"), Value(" " + expired.message));
}

TEST_F(ConnectionComponentsModelTest, AnExpiredAccountRaisesItsBarWhenThePanelAppears) {
    // The expired status is set before the model exists, and the bar is raised only once the panel
    // appears.
    User().setStatus(User::Status::Expired);
    auto model = makeModel();
    model->viewWillAppear();
    ASSERT_EQ(bars.size(), 1u);
    EXPECT_EQ(bars[0].id, "UserExpiredNotification");
    EXPECT_TRUE(bars[0].isFromExpire);
    // In the user's language, like every other bar.
    EXPECT_EQ(bars[0].message, localized("user.subscription.expired.message"));
    EXPECT_EQ(bars[0].primaryButtonTitle, localized("renew.now"));
    // Its title is empty, so the event's message begins with a space.
    EXPECT_EQ(event("app_view_topbar").at("message"), Value(" " + bars[0].message));
}

}  // namespace
}  // namespace morvex
