/*
 * Dials a stored location from the dashboard's recent and recommended tiles, after checks that
 * apply only to a dedicated IP. dial picks the path: any other server goes straight to connect. A
 * dedicated IP may first meet the unsupported-protocol alert, then checkSessionAndDial, which asks
 * the service whether another session holds the address and may offer to end it. The service's
 * answers are moved to the main thread, then run through lifetime_ callbacks. connect sends the
 * engine's refusals to handleVPNError, which shows the matching alert; for -1001 it hands itself
 * back as the retry's error handler.
 */
#include "viewmodels/DashboardRecentModel.h"


#include "alerts/Alert.h"
#include "viewmodels/MainThreadObserver.h"

namespace morvex {

namespace {
using Server = ZevuDataFetcherTypes::Server;
using ServerPtr = ZevuDataFetcherTypes::ServerPtr;
using ServerType = ZevuDataFetcherTypes::ServerType;
}  // namespace

// The services are completed once, here, so every Alert built later from c_.services gets the same
// filled-in set.
DashboardRecentModel::DashboardRecentModel(Collaborators collaborators) : c_(std::move(collaborators)) {
    c_.services = AlertServices::completed(std::move(c_.services));
}

ServerPtr DashboardRecentModel::firstRecent() const {
    // The recents are read from the preferences on each call, so a tile sees the latest list; an
    // empty list answers null.
    const auto recents = c_.preserverdPreference.recents();
    return recents.empty() ? nullptr : recents.front();
}

void DashboardRecentModel::connect(const ServerPtr& server) {
    // A null server sends no request and shows no alert.
    if (!server) return;
    ConnectRequest request;
    request.server = server;
    request.connectVia = ZevuTypes::connectVia(server->type);
    request.connectionInitiatedBy = ZevuTypes::ConnectionInitiatedBy::User;
    request.selectedInterface = ZevuTypes::SelectedInterface::Recent;
    request.checkBusy = true;
    // A dedicated IP is sent as coming from the Location screen and may fall back to another
    // protocol; every other type is sent from the Dashboard with protocol fallback off.
    if (server->type == ServerType::DedicatedIp) {
        request.selectedInterfaceScreen = ZevuTypes::SelectedInterfaceScreen::Location;
        request.allowProtocolFallback = true;
    } else {
        request.selectedInterfaceScreen = ZevuTypes::SelectedInterfaceScreen::Dashboard;
        request.allowProtocolFallback = false;
    }
    // The request is built before this check, but with no connect path nothing is sent and no
    // error can come back.
    if (!c_.connect) return;
    // The handler captures copies of server and request, so an error can name the server and a
    // -1001 retry can send the same request again.
    auto onError = lifetime_.callback<const std::optional<Error>&>(
        [this, server, request](const std::optional<Error>& error) { handleVPNError(error, server, request); });
    c_.connect(request, [onError](const std::optional<Error>& error) { onError(error); });
}

void DashboardRecentModel::handleVPNError(const std::optional<Error>& error, const ServerPtr& server,
                                          const ConnectRequest& request) {
    if (!error) return;
    // A tracker is made only when the services offer a factory; otherwise a default EventTracker
    // goes to the expired and password alerts.
    EventTracker tracker = c_.services.makeEventTracker ? c_.services.makeEventTracker() : EventTracker();
    switch (error->code) {
    case 998: return Alert(c_.services).showNoSubscription();
    case 701: return Alert(c_.services).showUserExpired(User(), c_.preserverdPreference, ScreenContext::connect, tracker);
    case 533: return Alert(c_.services).showUserDisabled(c_.preserverdPreference);
    case 999: return Alert(c_.services).showPasswordChanged(AppScreen::Dashboard, tracker);
    // If the user accepts, the change-of-connection alert sends the same request through
    // c_.connect. Its errors come back here with the same server and request, so a second refusal
    // gets its own alert.
    case -1001: {
        auto again = lifetime_.callback<const std::optional<Error>&>(
            [this, server, request](const std::optional<Error>& e) { handleVPNError(e, server, request); });
        return Alert(c_.services).showChangeOfConnection(request, c_.connect,
                                                         [again](const std::optional<Error>& e) { again(e); });
    }
    case -1002:
        // The alert names the server; a null server gives an empty name.
        return Alert(c_.services).showAlreadyConnected(ConnectionDescription{
            request.connectVia, request.selectedInterface, request.selectedInterfaceScreen, server ? server->name : ""});
    // Any code not listed above shows nothing.
    default: return;
    }
}

void DashboardRecentModel::dial(const ServerPtr& server) {
    if (!server) return;
    // Only a dedicated IP goes through the protocol and session checks.
    if (server->type != ServerType::DedicatedIp) return connect(server);
    // Automatic protocol, or a selected protocol that reachesDedicatedIp accepts, skips the
    // protocol alert and goes straight to the session check.
    if (c_.preserverdPreference.automaticProtocol()) return checkSessionAndDial(server);
    if (reachesDedicatedIp(c_.preserverdPreference.selectedProtocol())) return checkSessionAndDial(server);
    // This protocol cannot reach a dedicated IP; the user may go on anyway.
    Alert(c_.services).showDedicatedProtocolNotSupported(c_.preserverdPreference,
                                                        lifetime_.callback<>([this, server] { checkSessionAndDial(server); }));
}

void DashboardRecentModel::checkSessionAndDial(const ServerPtr& server) {
    // With no status service the dial goes ahead without the session check.
    if (!c_.dedicatedIPStatus) return connect(server);
    auto answered = lifetime_.callback<DedicatedStatusAnswer>([this, server](DedicatedStatusAnswer answer) {
        if (!answer) return;  // the status is unknown: neither dial nor warn
        // A "connected" flag that is false or absent dials at once; only true brings up the
        // kill-session warning.
        if (!answer->value_or(false)) return connect(server);
        Alert(c_.services).showKillSessionWarning(lifetime_.callback<>([this, server] {
            // If the user accepts the warning and there is no way to end the session, the tile
            // dials straight away.
            if (!c_.killDedicatedSession) return connect(server);
            auto killed = lifetime_.callback<Result<bool>>([this, server](Result<bool> result) {
                if (c_.log) c_.log(result ? std::string("Success") : "Errror: " + result.error().localizedDescription());
                // The other session may already be gone; dial in either case.
                connect(server);
            });
            // The kill result is moved to the main thread before it is logged and the dial goes
            // on.
            c_.killDedicatedSession([killed](Result<bool> result) {
                dashboard::runOnMainThread([killed, result = std::move(result)] { killed(result); });
            });
        }));
    });
    // The question is asked for server->ip, and the answer is moved to the main thread before
    // answered runs.
    c_.dedicatedIPStatus(server->ip, [answered](DedicatedStatusAnswer answer) {
        dashboard::runOnMainThread([answered, answer = std::move(answer)] { answered(answer); });
    });
}

}  // namespace morvex
