// The small models that frame the dashboard: desktop notifications of the state pages, the bottom
// pane's component and cancel button, and the refer-a-friend banner.
#include <gtest/gtest.h>

#include "viewmodels/DashboardPaneModels.h"
#include "ui/dashboard/DashboardTestSupport.h"

namespace morvex {
namespace {

using State = ZevuConnectionState;
using Type = ZevuDataFetcherTypes::ServerType;
using Component = ConnectionBottomModel::SegueComponents;

class DashboardPaneModelsTest : public test::AlertTest {};

TEST_F(DashboardPaneModelsTest, NotificationsFollowTheUsersSettingAndSkipACancelledAttempt) {
    struct Case {
        const char* name;
        State state;
        bool allowed;
        bool cancelled;
        std::optional<std::string> body;
    };
    // The expected bodies come from the same localized keys, so the table does not depend on the
    // translated text.
    const auto up = localized("zevu.connected-notification.message");
    const auto down = localized("zevu.disconnected-notification.message");
    // Only Connected and Disconnected notify, only when allowed, and Disconnected stays silent
    // when the report is flagged as cancelled; Redialing and UnableToConnect never notify.
    const std::vector<Case> cases = {
        {"connected", State::Connected, true, false, up},
        {"connected, notifications off", State::Connected, false, false, std::nullopt},
        {"disconnected", State::Disconnected, true, false, down},
        {"disconnected after a cancel", State::Disconnected, true, true, std::nullopt},
        {"disconnected, notifications off", State::Disconnected, false, false, std::nullopt},
        {"redialing", State::Redialing, true, false, std::nullopt},
        {"unable to connect", State::UnableToConnect, true, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh preferences per case keep one case's notification setting from leaking into the
        // next.
        PreservedPreferences prefs;
        prefs.setAllowVPNNotifications(c.allowed);
        auto info = test::report(c.state);
        info.cancelled = c.cancelled;
        const auto reaction = ConnectionStateModel(prefs).reactTo(info);
        EXPECT_EQ(reaction.notification, c.body);
        EXPECT_FALSE(reaction.page);
    }
    // Connecting is the one state checked that asks for a page, the Connection page.
    EXPECT_EQ(ConnectionStateModel().reactTo(test::report(State::Connecting)).page, ConnectionStateModel::Page::Connection);
}

TEST_F(DashboardPaneModelsTest, TheBottomPaneShowsTheRecommendedTileUntilThereIsARecent) {
    PreservedPreferences prefs;
    ConnectionBottomModel model(prefs);
    // Recents are stored after construction and change the answer, so the model reads them at each
    // call: without recents a down state shows the first dashboard tile, with one it shows the
    // recent.
    EXPECT_EQ(model.componentFor(State::Disconnected), Component::segueDashboardFirst);
    EXPECT_EQ(model.componentFor(State::UnableToConnect), Component::segueDashboardFirst);
    prefs.setRecents(ZevuDataFetcherTypes::ServerList{test::location("de", "Germany", Type::Country, "DE")});
    EXPECT_EQ(model.componentFor(State::Disconnected), Component::segueRecent);
    EXPECT_EQ(model.componentFor(State::Connected), Component::None);
    EXPECT_EQ(model.componentFor(State::UnableToBrowse), Component::None);
    EXPECT_EQ(model.componentForStatus(test::kSdkConnecting), Component::segueCancel);
    // Status 0 matches none of the SDK constants and is treated as down, the same as Disconnected
    // with a recent stored.
    EXPECT_EQ(model.componentForStatus(0), Component::segueRecent) << "an unknown status counts as down";
    EXPECT_EQ(ConnectionBottomModel::fromRaw("segueCancel"), Component::segueCancel);
    // fromRaw maps a component's case name back to the enum; an unknown name yields nullopt.
    EXPECT_EQ(ConnectionBottomModel::fromRaw("segueNowhere"), std::nullopt);
}

TEST_F(DashboardPaneModelsTest, TheCancelPaneOpensOncePerAttempt) {
    ConnectionBottomModel model;
    // Only the first Connecting report for an identifier opens the cancel pane; later Connecting,
    // Redialing and Disconnecting reports for "a1" yield nullopt, while Connected yields None.
    EXPECT_EQ(model.componentForReport(test::report(State::Connecting, "a1")), Component::segueCancel);
    EXPECT_EQ(model.componentForReport(test::report(State::Connecting, "a1")), std::nullopt);
    EXPECT_EQ(model.componentForReport(test::report(State::Redialing, "a1")), std::nullopt);
    EXPECT_EQ(model.componentForReport(test::report(State::Connected, "a1")), Component::None);
    EXPECT_EQ(model.componentForReport(test::report(State::Disconnecting, "a1")), std::nullopt)
        << "the same identifier is still the same attempt";
    // A new identifier "a2" opens the pane again and becomes the recorded id.
    EXPECT_EQ(model.componentForReport(test::report(State::Connecting, "a2")), Component::segueCancel);
    EXPECT_EQ(model.cancelReceivedForID(), std::optional<std::string>("a2"));

    ConnectionBottomModel fresh;
    EXPECT_EQ(fresh.componentForReport(test::report(State::Connecting)), std::nullopt)
        << "an absent identifier equals the absent one the pane starts with";
}

// While the firewall question is out the attempt may end on its own (it failed, or it connected):
// then there is nothing left to cancel and nothing is asked.
TEST_F(DashboardPaneModelsTest, CancellingWithAnActiveFirewallAsksFirstOtherwiseCancelsAtOnce) {
    // The fields give the firewall answer, the SDK status when that answer arrives, and whether an
    // alert is shown or cancelVPN is called.
    const struct {
        const char* name;
        bool firewall;
        int statusAtAnswer;
        bool asks, cancels;
    } cases[] = {
        {"firewall up", true, test::kSdkConnecting, true, false},
        {"no firewall", false, test::kSdkConnecting, false, true},
        {"firewall up, the attempt failed meanwhile", true, test::kSdkDisconnected, false, false},
        {"no firewall, the attempt failed meanwhile", false, test::kSdkDisconnected, false, false},
        {"firewall up, connected meanwhile", true, test::kSdkConnected, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // vpn, presenter and appManager belong to the fixture and outlive each case, so their
        // recordings and state are reset here.
        vpn->calls.clear();
        presenter->shown.clear();
        vpn->status = test::kSdkConnecting;
        appManager.lastVPNStateConnected = true;
        std::function<void(bool)> answer;
        DashboardCancelModel::Collaborators collaborators;
        collaborators.services = services();
        // The completion is kept instead of answered, so the test can change vpn->status between
        // the click and the answer.
        collaborators.isAnyFirewallEnabled = [&](std::function<void(bool)> done) { answer = std::move(done); };
        DashboardCancelModel model(std::move(collaborators));
        std::vector<bool> enabled;
        model.cancelConnectionClicked([&](bool e) { enabled.push_back(e); });
        EXPECT_EQ(enabled, std::vector<bool>{false}) << "disabled until the firewall question is answered";
        EXPECT_TRUE(vpn->calls.empty());
        vpn->status = c.statusAtAnswer;
        // Whatever the outcome, the button is re-enabled once the answer arrives, giving false
        // then true.
        answer(c.firewall);
        EXPECT_EQ(enabled, (std::vector<bool>{false, true}));
        EXPECT_EQ(presenter->shown.size(), c.asks ? 1u : 0u);
        if (c.asks) {
            EXPECT_EQ(presenter->last().title, localized("alert.vpn.cancel.title"));
        }
        EXPECT_EQ(vpn->calls, c.cancels ? std::vector<std::string>{"cancelVPN"} : std::vector<std::string>{});
        // lastVPNStateConnected is cleared only when cancelVPN is actually called.
        EXPECT_EQ(appManager.lastVPNStateConnected, !c.cancels);
    }
}

TEST_F(DashboardPaneModelsTest, TheBannerHidesWhileConnectingAndWhileTheDetailsAreOpen) {
    ReferAFriendMessageModel banner(tracker());
    EXPECT_FALSE(banner.hide);
    banner.applyState(State::Connecting);
    EXPECT_TRUE(banner.hide);
    // Redialing keeps the hide value the previous state left, here true from Connecting.
    banner.applyState(State::Redialing);
    EXPECT_TRUE(banner.hide) << "redialing keeps what the previous state left";
    banner.applyState(State::Connected);
    EXPECT_FALSE(banner.hide);
    banner.applyDetailOpen(true);
    EXPECT_TRUE(banner.hide);
    // Disconnecting alone does not hide the banner: once the details close, it shows again.
    banner.applyState(State::Disconnecting);
    EXPECT_TRUE(banner.hide);
    banner.applyDetailOpen(false);
    EXPECT_FALSE(banner.hide);
}

TEST_F(DashboardPaneModelsTest, TheBannersImpressionAndClickAreReportedAsInAppNotificationEvents) {
    ReferAFriendMessageModel banner(tracker());
    banner.viewWillAppear();
    banner.messageClicked();
    // Exactly these two events in this order; the banner records nothing else.
    ASSERT_EQ(eventNames(), (std::vector<std::string>{"app_view_notification", "app_click_notification"}));
    const std::string cta = localized("dashboard.refer.a.friend.button.text");
    const Dictionary seen = event("app_view_notification");
    // The body joins the message and the button text with a single space.
    EXPECT_EQ(seen.at("body"), Value(localized("dashboard.refer.a.friend.message") + " " + cta));
    EXPECT_EQ(seen.at("cta_primary_title"), Value(cta));
    EXPECT_EQ(seen.at("cta_primary_destination"), Value("refer-a-friend"));
    // The impression carries no category key, while the click carries an empty one.
    EXPECT_EQ(seen.count("category"), 0u);
    const Dictionary clicked = event("app_click_notification");
    EXPECT_EQ(clicked.at("category"), Value(""));
    EXPECT_EQ(clicked.at("type"), Value("banner"));
    EXPECT_EQ(clicked.at("origin"), Value("local"));
}

}  // namespace
}  // namespace morvex
