/*
 * Keeps the favourites panel's rows and ping switch in step with the stores and routes a chosen
 * row to a connect. Each observed notification rebuilds the rows on the poster's thread and
 * publishes them through a main-queue block tied to the model's Lifetime. The constructor sets
 * only the ping switch; `content` stays empty until the first reload. A connect picks smart
 * connect or the engine's path by server type, and a failed one comes back through handleVPNError
 * with the choices that were made.
 */
#include "viewmodels/LeftPanelViewModel.h"

#include "alerts/Alert.h"
#include "foundation/Bundle.h"
#include "foundation/Dispatch.h"

namespace morvex {

LeftPanelViewModel::LeftPanelViewModel(Collaborators collaborators)
    : dedicatedIpSection{localized("left.panel.dedicatedIp.section.title"), "LocationLeftPanelDedicatedIP"},
      fastestServerSection{localized("left.panel.recommended.server.section.title"), "LocationsLeftPanelFastestServer"},
      recentSection{localized("left.panel.recent.section.title"), "LocationsLeftPanelRecentlyConnected"},
      favoriteSection{localized("left.panel.favorite.section.title"), "LocationsLeftPanelFavoritesHeading"},
      emptyRecents{localized("empty.recents")},
      emptyFavorites{localized("empty.favorites")},
      c_(std::move(collaborators)) {
    // Set at once, on the constructing thread, so the switch is right before any reload runs.
    enablePing.set(c_.preservedPreference.enablePing());
    // The blocks capture the raw model; the destructor clears their tokens so they stop being
    // called.
    auto reload = [this](const Notification&) { reloadContent(); };
    observe(PreservedPreferences::recentsUpdatedNotification, reload);
    observe(ZevuDataFetcherTypes::favoritesUpdatedNotification, reload);
    observe(locationNotifications::enablePingChanged, [this](const Notification&) {
        const bool ping = c_.preservedPreference.enablePing();
        // The preference is read on the poster's thread and only the value crosses to the main
        // queue.
        DispatchQueue::main().async(lifetime_.guard([this, ping] { enablePing.set(ping); }));
    });
    // A reload publishes the ping preference together with the rows.
    observe(PreservedPreferences::preferencesRefreshedNotification, reload);
    observe(locationNotifications::vpnAccountDidChange, reload);
    observe(ZevuTypes::recommendedServerUpdatedNotification, reload);
    observe(PreservedPreferences::dedicatedIpUpdatedNotification, reload);
}

// Clearing in the body removes the observers before any member, including the Lifetime, is
// destroyed.
LeftPanelViewModel::~LeftPanelViewModel() { observers_.clear(); }

void LeftPanelViewModel::observe(std::string_view name, std::function<void(const Notification&)> block) {
    observers_.push_back(NotificationCenter::defaultCenter().addObserver(name, std::move(block)));
}

std::vector<LeftPanelRow> LeftPanelViewModel::rowsFromStores() const {
    // The header always comes first: two favourites give three rows, none gives the header and the
    // placeholder.
    std::vector<LeftPanelRow> rows{favoriteSection};
    const auto favourites = c_.preservedPreference.favorites();
    if (favourites.empty()) rows.emplace_back(emptyFavorites);
    for (const auto& server : favourites) rows.emplace_back(ListItem(server, ListItem::RowType::Favorite));
    return rows;
}

void LeftPanelViewModel::reloadContent() {
    auto rows = rowsFromStores();
    const bool ping = c_.preservedPreference.enablePing();
    // Rows and ping are set in one main-queue step, so the view never shows one without the other.
    DispatchQueue::main().async(lifetime_.guard([this, rows = std::move(rows), ping]() mutable {
        content.set(std::move(rows));
        enablePing.set(ping);
    }));
}

ZevuTypes::SelectedInterface LeftPanelViewModel::selectedInterface(ListItem::RowType rowType) {
    using Interface = ZevuTypes::SelectedInterface;
    switch (rowType) {
    case ListItem::RowType::Favorite: return Interface::Favorite;
    case ListItem::RowType::FastestServer: return Interface::Recommended;
    case ListItem::RowType::DedicatedIp: return Interface::DedicatedIp;
    case ListItem::RowType::Recent:
    case ListItem::RowType::Country:
    case ListItem::RowType::City:
    // Recents and the rows with no control of their own all count as Recent; the return after the
    // switch covers a value outside the listed cases.
    case ListItem::RowType::NotSet: return Interface::Recent;
    }
    return Interface::Recent;
}

void LeftPanelViewModel::connectItem(const ListItem& item) {
    if (!item.server) return;
    // A true extension status stops the connect; with no delegate set, the tap does nothing.
    if (c_.preservedPreference.systemExtensionStatus()) {
        if (delegate) delegate->makeWireGuardBetaAlertController();
        return;
    }
    const auto server = item.server;
    const auto via = ZevuTypes::connectVia(server->type);
    const auto selected = selectedInterface(item.rowType);
    // The server, route and control are captured so the alert gets the same choice that failed,
    // along with c_.connect.
    auto onError = lifetime_.guard([this, server, via, selected](const std::optional<Error>& error) {
        handleVPNError(error, server, via, selected);
    });
    // A fastest-location row passes only the control; smart connect chooses the location. A
    // missing collaborator makes the tap do nothing.
    if (server->type == ZevuDataFetcherTypes::ServerType::FastestServer) {
        if (c_.quickConnect) c_.quickConnect(selected, std::move(onError));
        return;
    }
    if (c_.connect)
        c_.connect(ConnectRequest{server, via, ZevuTypes::SelectedInterfaceScreen::Location,
                                  ZevuTypes::ConnectionInitiatedBy::User, selected, false, true},
                   std::move(onError));
}

void LeftPanelViewModel::handleVPNError(const std::optional<Error>& error, const ZevuDataFetcherTypes::ServerPtr& server,
                                        ZevuTypes::ConnectVia connectVia, ZevuTypes::SelectedInterface selected) const {
    // No error means the connect went through, so nothing is shown.
    if (!error) return;
    switch (error->code) {
    case 1111: return Alert().showDedicatedProtocolNotSupported(c_.preservedPreference, {});
    case 998:
    case 701:
    case 533:
    case -1001:
    // These five codes share one alert path; any other code is silent.
    case -1002: return showLocationConnectError(error, server, connectVia, selected, c_.connect);
    default: return;
    }
}

}  // namespace morvex
