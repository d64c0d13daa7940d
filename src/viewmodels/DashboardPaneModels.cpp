/*
 * Small models behind the dashboard panes. ConnectionStateModel turns a connection report into a
 * page to show and an optional notification text. ConnectionBottomModel picks the bottom pane's
 * segue, opening the cancel pane once per connection id. DashboardCancelModel cancels a dialling
 * attempt, first asking whether a firewall is on and showing an alert if so.
 * ReferAFriendMessageModel works out the banner's visibility and tracks its impressions and
 * clicks.
 */
#include "viewmodels/DashboardPaneModels.h"

#include "alerts/Alert.h"
#include "foundation/Bundle.h"
#include "state/AppManager.h"
#include "zevu/ZevuCore.h"

namespace morvex {

namespace {
constexpr int kConnected = zevu::rawValue(zevu::ZevuVPNState::Connected);
constexpr int kConnecting = zevu::rawValue(zevu::ZevuVPNState::Connecting);
}  // namespace

// ---- connection state pages ----

ConnectionStateModel::ConnectionStateModel(PreservedPreferences preferences) : preservedPreference_(std::move(preferences)) {}

ConnectionStateModel::Reaction ConnectionStateModel::reactTo(const ZevuTypes::ConnectionInfo& info) const {
    Reaction r;
    switch (info.state) {
    case ZevuConnectionState::Connected:
        // The connected text is given only when the user allows VPN notifications.
        if (preservedPreference_.allowVPNNotifications()) r.notification = localized("zevu.connected-notification.message");
        break;
    case ZevuConnectionState::Connecting: r.page = Page::Connection; break;
    case ZevuConnectionState::Disconnected:
        // A disconnect the user cancelled gets no notification.
        if (!info.cancelled && preservedPreference_.allowVPNNotifications())
            r.notification = localized("zevu.disconnected-notification.message");
        break;
    default: break;
    }
    return r;
}

// ---- bottom pane ----

std::string_view ConnectionBottomModel::rawValue(SegueComponents c) {
    switch (c) {
    case SegueComponents::segueDashboardFirst: return "segueDashboardFirst";
    case SegueComponents::segueRecent: return "segueRecent";
    case SegueComponents::segueCancel: return "segueCancel";
    case SegueComponents::None: return "None";
    }
    // Reached only for a value outside the enumerators.
    return "None";
}

std::optional<ConnectionBottomModel::SegueComponents> ConnectionBottomModel::fromRaw(std::string_view raw) {
    // Checks the four raw names in turn, so fromRaw(rawValue(c)) gives back c, and any other
    // string gives nullopt.
    for (auto c : {SegueComponents::segueDashboardFirst, SegueComponents::segueRecent, SegueComponents::segueCancel,
                   SegueComponents::None})
        if (rawValue(c) == raw) return c;
    return std::nullopt;
}

ConnectionBottomModel::ConnectionBottomModel(PreservedPreferences preferences) : preservedPreference_(std::move(preferences)) {}

ConnectionBottomModel::SegueComponents ConnectionBottomModel::componentFor(ZevuConnectionState state) const {
    switch (state) {
    case ZevuConnectionState::Connecting:
    case ZevuConnectionState::Redialing:
    case ZevuConnectionState::Disconnecting: return SegueComponents::segueCancel;
    case ZevuConnectionState::Disconnected:
    case ZevuConnectionState::UnableToConnect:
        // Without recents there is nothing to list, so the first-use dashboard pane is chosen.
        return preservedPreference_.recents().empty() ? SegueComponents::segueDashboardFirst : SegueComponents::segueRecent;
    case ZevuConnectionState::Connected:
    case ZevuConnectionState::UnableToBrowse: return SegueComponents::None;
    }
    return SegueComponents::None;
}

ConnectionBottomModel::SegueComponents ConnectionBottomModel::componentForStatus(int sdkStatus) const {
    // Any status other than connected or connecting is treated as disconnected.
    if (sdkStatus == kConnected) return componentFor(ZevuConnectionState::Connected);
    if (sdkStatus == kConnecting) return componentFor(ZevuConnectionState::Connecting);
    return componentFor(ZevuConnectionState::Disconnected);
}

std::optional<ConnectionBottomModel::SegueComponents> ConnectionBottomModel::componentForReport(
    const ZevuTypes::ConnectionInfo& info) {
    const auto component = componentFor(info.state);
    // Other components pass on every report and leave cancelReceivedForID_ as it is.
    if (component != SegueComponents::segueCancel) return component;
    // Every report of one attempt carries its identifier; the pane opens for the first of them.
    if (info.connectionId == cancelReceivedForID_) return std::nullopt;
    // For example, Connecting "a" opens the pane, Redialing "a" then gives nullopt, and Connecting
    // "b" opens it again.
    cancelReceivedForID_ = info.connectionId;
    return component;
}

// ---- cancel pane ----

DashboardCancelModel::DashboardCancelModel(Collaborators collaborators) : c_(std::move(collaborators)) {
    // The injected services are replaced by AlertServices::completed applied to them.
    c_.services = AlertServices::completed(std::move(c_.services));
}

void DashboardCancelModel::cancelConnectionClicked(std::function<void(bool)> setButtonEnabled) {
    // The button stays disabled until the firewall answer arrives.
    if (setButtonEnabled) setButtonEnabled(false);
    auto answered = lifetime_.guard([this, setButtonEnabled](bool firewallActive) {
        if (setButtonEnabled) setButtonEnabled(true);
        // The attempt may have ended while the question was out (failed or connected): nothing
        // is left to cancel, so nothing is asked.
        if (c_.services.vpn && c_.services.vpn->getCurrentVPNStatus() != zevu::rawValue(zevu::ZevuVPNState::Connecting)) return;
        if (firewallActive) {
            EventTracker tracker = c_.services.makeEventTracker ? c_.services.makeEventTracker() : EventTracker();
            // With a firewall on, the alert asks before anything is cancelled, so the tunnel is
            // left as it is here.
            return Alert(c_.services).showCancelConnection(tracker);
        }
        if (c_.services.vpn) c_.services.vpn->cancelVPN();
        // Cancelling also records that the VPN was not left connected.
        if (c_.services.appManager) c_.services.appManager->lastVPNStateConnected = false;
    });
    // Without a firewall checker, the answer is given at once as "no firewall".
    if (!c_.isAnyFirewallEnabled) return answered(false);
    c_.isAnyFirewallEnabled(std::move(answered));
}

// ---- refer-a-friend banner ----

ReferAFriendMessageModel::ReferAFriendMessageModel(EventTracker eventTracker) : eventTracker_(std::move(eventTracker)) {}

std::string ReferAFriendMessageModel::message() const {
    return localized("dashboard.refer.a.friend.message") + " " + buttonText();
}

std::string ReferAFriendMessageModel::buttonText() const { return localized("dashboard.refer.a.friend.button.text"); }

bool ReferAFriendMessageModel::applyDetailOpen(bool open) {
    // Opening the detail hides the banner. The return value says whether visibility changed, so
    // the caller can skip needless updates.
    const bool changed = hide != open;
    hide = open;
    return changed;
}

bool ReferAFriendMessageModel::applyState(ZevuConnectionState state) {
    const bool before = hide;
    switch (state) {
    case ZevuConnectionState::Connected:
    case ZevuConnectionState::Disconnected:
    case ZevuConnectionState::UnableToConnect: hide = false; break;
    case ZevuConnectionState::Connecting: hide = true; break;
    // Other states keep the banner as it was.
    default: break;
    }
    return before != hide;
}

void ReferAFriendMessageModel::viewWillAppear() {
    // The impression sends the same body and button title that the banner shows.
    eventTracker_.track(kImpressionEvent, Dictionary{{"title", ""},
                                                     {"type", "banner"},
                                                     {"body", message()},
                                                     {"cta_clicked", "primary"},
                                                     {"cta_primary_action", "open-screen"},
                                                     {"cta_primary_destination", "refer-a-friend"},
                                                     {"cta_primary_title", buttonText()},
                                                     {"origin", "local"}});
}

void ReferAFriendMessageModel::messageClicked() {
    // Unlike the impression, the click also sends an empty "category".
    eventTracker_.track(kClickEvent, Dictionary{{"title", ""},
                                                {"type", "banner"},
                                                {"category", ""},
                                                {"body", message()},
                                                {"cta_clicked", "primary"},
                                                {"cta_primary_title", buttonText()},
                                                {"cta_primary_action", "open-screen"},
                                                {"cta_primary_destination", "refer-a-friend"},
                                                {"origin", "local"}});
}

}  // namespace morvex
