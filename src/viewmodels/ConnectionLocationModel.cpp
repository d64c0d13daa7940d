/*
 * Turns the SDK's connection state into the dashboard location card's observable properties.
 * applyConnectionState starts or stops the connected-time ticker, refreshes the favourite star,
 * and either asks for the connected location or shows the stored one. The location request carries
 * the connection id it was made for. Its answer comes back through a guarded pointer on the main
 * thread, and connectedLocationArrived drops it if the ongoing id has changed.
 * locationLoadedForId_ and loadingLocation together decide whether a Connected report asks again.
 */
#include "viewmodels/ConnectionLocationModel.h"

#include <QPointer>

#include "viewmodels/DashboardText.h"
#include "viewmodels/MainThreadObserver.h"

namespace morvex {

namespace {
constexpr int kConnected = zevu::rawValue(zevu::ZevuVPNState::Connected);
}  // namespace

ConnectionLocationModel::ConnectionLocationModel(Collaborators collaborators, QObject* parent)
    : BaseViewModel(parent),
      c_(std::move(collaborators)),
      ticker_({c_.connectedSince, c_.now}, [this](const std::string& text) { connectedTime = text; }) {
    // Without an injected VPN control, the shared default services' control is used.
    if (!c_.vpn) c_.vpn = AlertServices::defaults().vpn;
}

// Stops the ticker so no tick writes into connectedTime while the model is being torn down.
ConnectionLocationModel::~ConnectionLocationModel() { stopConnectedTimeUpdates(); }

// Returns 0 without a VPN control, which never equals kConnected, so the card then acts as if the
// tunnel were down.
int ConnectionLocationModel::vpnStatus() const { return c_.vpn ? c_.vpn->getCurrentVPNStatus() : 0; }

ConnectionLocationModel::ServerPtr ConnectionLocationModel::displayedLocation() const {
    if (isConnectedOrConnecting(vpnStatus())) {
        const auto last = c_.appPreference.lastConnection();
        // Null when no last connection is stored.
        return last ? last->server : nullptr;
    }
    return c_.appPreference.recommendedServer();
}

bool ConnectionLocationModel::isStoredFavorite(const ServerPtr& location) const {
    if (!location) return false;
    // Matches by id rather than by pointer, so a different copy of the same location still counts;
    // null favourites are skipped.
    for (const auto& favorite : c_.preservedPreference.favorites())
        if (favorite && favorite->id == location->id) return true;
    return false;
}

std::string ConnectionLocationModel::favoriteImageName() const {
    return isStoredFavorite(displayedLocation()) ? "LocationsFavoriteFilled" : "LocationsFavoriteUnfilledHovered";
}

std::string ConnectionLocationModel::connectedTimeText() const {
    // Without a connectedSince provider, the text is built from no start time.
    return dashboard::connectedTimeText(c_.connectedSince ? c_.connectedSince() : std::nullopt, c_.now());
}

void ConnectionLocationModel::refreshFavoriteImage() { buttonFavoriteImage = favoriteImageName(); }

void ConnectionLocationModel::applyConnectionState(ZevuConnectionState state) {
    switch (state) {
    case ZevuConnectionState::Connected:
        // location is not reset here; getConnectedLocation clears it only when it actually asks
        // the SDK.
        startConnectedTimeUpdates();
        refreshFavoriteImage();
        getConnectedLocation();
        layout = Layout::Connected;
        return;
    case ZevuConnectionState::Connecting:
        location = displayedLocation();
        layout = Layout::Connecting;
        return;
    case ZevuConnectionState::Disconnected:
    case ZevuConnectionState::UnableToConnect:
        stopConnectedTimeUpdates();
        location = displayedLocation();
        // The address is cleared, but locationLoadedForId_ is kept, so a later Connected report
        // with the same id asks nothing.
        ip = std::nullopt;
        refreshFavoriteImage();
        layout = Layout::Disconnected;
        return;
    case ZevuConnectionState::Redialing:
    case ZevuConnectionState::Disconnecting:
    // These states leave every property as it is.
    case ZevuConnectionState::UnableToBrowse: return;
    }
}

void ConnectionLocationModel::applyCurrentStatus() {
    applyConnectionState(connectionStateFromVPNStatus(vpnStatus()));
}

void ConnectionLocationModel::startConnectedTimeUpdates() { ticker_.start(); }

void ConnectionLocationModel::stopConnectedTimeUpdates() { ticker_.stop(); }

void ConnectionLocationModel::getConnectedLocation() {
    const auto current = c_.appPreference.onGoingConnectionId();
    // Absent equals absent, so with no ongoing id and nothing loaded yet, nothing is asked.
    if (current == locationLoadedForId_) return;
    if (loadingLocation) return;
    // The old location is cleared and loading is set before the fetcher is checked.
    location = nullptr;
    loadingLocation = true;
    if (!c_.fetchConnectedLocation) return;
    // The QPointer becomes null if the model is destroyed. It and the requested id travel with the
    // completion, which may run on any thread.
    QPointer<ConnectionLocationModel> self(this);
    c_.fetchConnectedLocation([self, current](LocationResult result) {
        dashboard::runOnMainThread(self, [self, current, result] { self->connectedLocationArrived(current, result); });
    });
}

void ConnectionLocationModel::connectedLocationArrived(const std::optional<std::string>& requestedFor,
                                                       const LocationResult& result) {
    // Cleared first, so the re-ask below is not stopped by the in-flight check in
    // getConnectedLocation.
    loadingLocation = false;
    if (c_.appPreference.onGoingConnectionId() != requestedFor) {
        // The answer is about a connection that has since been replaced: showing it would label
        // the new tunnel with the old place. Ask about the tunnel that is up now instead.
        if (vpnStatus() == kConnected) getConnectedLocation();
        return;
    }
    // An incomplete answer leaves location null and does not record the id, so the next Connected
    // report of this connection asks again.
    if (!result || !result->locationName || !result->isoCode || !result->ip) return;
    locationLoadedForId_ = requestedFor;
    // Shown as a country-type server built from the ISO code and the location name.
    location = std::make_shared<ZevuDataFetcherTypes::Server>(*result->isoCode, *result->locationName,
                                                              ZevuDataFetcherTypes::ServerType::Country, *result->isoCode);
    ip = *result->ip;
}

void ConnectionLocationModel::favoriteButtonClicked() {
    if (const auto shown = displayedLocation()) {
        // What the star shows decides (the favourites as stored), not the flag of the copy shown:
        // that copy may have been kept before the location was starred elsewhere.
        if (!isStoredFavorite(shown)) {
            // The favourite's source follows the SDK status at the moment of the click.
            c_.bpc.addToFavorites(shown, vpnStatus() == kConnected ? SavedLocations::FavoriteSource::Connected
                                                                   : SavedLocations::FavoriteSource::Disconnected);
        } else {
            c_.bpc.removeFromFavorites(shown);
        }
    }
    // Runs even when no location is displayed, so the star always matches the stored favourites.
    refreshFavoriteImage();
}

}  // namespace morvex
