/*
 * Works out the connect button's decisions without any widget. A click reads the SDK status and
 * then either ignores the click, disconnects, or asks the account gate and connects to the
 * recommended location. Errors that come back through the connect path become alerts. Each engine
 * state is mapped to an animation and a status-line text.
 */
#include "viewmodels/ConnectButtonModel.h"

#include <QPointer>

#include "alerts/Alert.h"
#include "state/AppManager.h"
#include "state/PreservedPreferences.h"
#include "state/User.h"

namespace morvex {

namespace {
constexpr int kConnected = zevu::rawValue(zevu::ZevuVPNState::Connected);
constexpr int kConnecting = zevu::rawValue(zevu::ZevuVPNState::Connecting);
}  // namespace

ConnectButtonModel::ConnectButtonModel(Collaborators collaborators, QObject* parent)
    : BaseViewModel(parent), c_(std::move(collaborators)) {
    // Every later Alert(c_.services), status read and app-manager write uses the services as
    // returned by AlertServices::completed, not as they were passed in.
    c_.services = AlertServices::completed(std::move(c_.services));
}

ConnectButtonModel::ClickOutcome ConnectButtonModel::connectButtonClicked(const std::function<bool()>& accountGate) {
    // With no VPN service the status reads as 0, which is neither connecting nor connected, so the
    // click goes on to the gate and the connect path.
    const int status = c_.services.vpn ? c_.services.vpn->getCurrentVPNStatus() : 0;
    if (status == kConnecting) return ClickOutcome::Ignored;
    if (status == kConnected) {
        c_.services.vpn->disconnectVPN();
        // The flag is cleared only when an app manager exists. The components model's reachability
        // handler reads this flag before it reconnects.
        if (c_.services.appManager) c_.services.appManager->lastVPNStateConnected = false;
        return ClickOutcome::Disconnected;
    }
    // An empty gate lets the connect go ahead. The gate is never asked on a disconnect or while
    // connecting.
    if (accountGate && !accountGate()) return ClickOutcome::RefusedByAccount;
    return connectToRecommendedServer() ? ClickOutcome::ConnectRequested : ClickOutcome::RecommendedRequested;
}

bool ConnectButtonModel::connectToRecommendedServer() {
    // The error callback may run after this model is gone; the QPointer turns it into a no-op
    // then.
    QPointer<ConnectButtonModel> self(this);
    const bool requested = connectToRecommendedLocation(
        c_.appPreference, ZevuTypes::SelectedInterfaceScreen::Dashboard, c_.connect,
        [self](const std::optional<Error>& error) {
            if (self) self->handleVPNError(error);
        },
        c_.updateRecommendedLocation);
    // The delegate hears only of requests actually handed over, never of a click that only asked
    // for a location.
    if (requested && delegate) delegate->connectButtonModelDidRequestConnection();
    return requested;
}

void ConnectButtonModel::handleVPNError(const std::optional<Error>& error) {
    if (!error) return;
    switch (error->code) {
    case 998: return Alert(c_.services).showNoSubscription();
    case 701: {
        // Without a tracker factory a default EventTracker is passed to the alert.
        EventTracker tracker = c_.services.makeEventTracker ? c_.services.makeEventTracker() : EventTracker();
        return Alert(c_.services).showUserExpired(User(), PreservedPreferences(), ScreenContext::connect, tracker);
    }
    case 533: return Alert(c_.services).showUserDisabled(PreservedPreferences());
    case 999: {
        EventTracker tracker = c_.services.makeEventTracker ? c_.services.makeEventTracker() : EventTracker();
        return Alert(c_.services).showPasswordChanged(AppScreen::Dashboard, tracker);
    }
    default: return;
    }
}

std::optional<ConnectButtonModel::Animation> ConnectButtonModel::animationFor(ZevuConnectionState state,
                                                                            const std::optional<std::string>& connectionId) {
    switch (state) {
    case ZevuConnectionState::Connected: return connectedAnimation;
    case ZevuConnectionState::Connecting:
        // Example: reports Connecting "a", Connecting "a", Connecting "b" give connecting, none,
        // connecting. Other states leave the remembered identifier untouched, so Connecting for
        // the same identifier after Connected also gives none.
        if (playedConnectingForId_ == connectionId) return std::nullopt;
        playedConnectingForId_ = connectionId;
        return connectingAnimation;
    case ZevuConnectionState::Disconnected:
    case ZevuConnectionState::UnableToConnect: return disconnectedAnimation;
    case ZevuConnectionState::Redialing:
    case ZevuConnectionState::Disconnecting:
    case ZevuConnectionState::UnableToBrowse: return std::nullopt;
    }
    // Reached only for a value outside the listed enumerators.
    return std::nullopt;
}

std::optional<std::string> ConnectButtonModel::statusTextFor(ZevuConnectionState state) {
    switch (state) {
    // The line is empty in every state; connected keeps three blanks so it holds its height.
    case ZevuConnectionState::Connected: return std::string("   ");
    case ZevuConnectionState::Disconnected:
    // An empty string replaces the line's text, while none (every other state) leaves it as it is.
    case ZevuConnectionState::UnableToConnect: return std::string();
    default: return std::nullopt;
    }
}

}  // namespace morvex
