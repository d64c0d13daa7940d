/*
 * Defines the two tile specs and binds each one to its controller class. The recommended tile
 * reads the stored recommended server from the preferences and dials it through connect. The
 * recent tile reads the model's first recent and dials it through dial. Both reload when the
 * preferences are refreshed; the recommended tile also reloads when the recommended server is
 * updated.
 */
#include "ui/dashboard/DashboardTiles.h"

#include "foundation/Bundle.h"
#include "state/AppPreferences.h"
#include "state/PreservedPreferences.h"
#include "viewmodels/DashboardText.h"
#include "flows/MorvexVPNService.h"

namespace morvex {

namespace {

DashboardTileController::Tile recommendedTile() {
    auto tile = DashboardTileController::Tile::named("First", "recommended");
    tile.captionKey = "general.recommendedlocation.title";
    tile.location = [](const DashboardRecentModel&) { return AppPreferences().recommendedServer(); };
    // With no server the title falls back to the localized "recommended" text, so the card never
    // shows an empty name.
    tile.title = [](const DashboardTileController::ServerPtr& server) {
        return server ? dashboard::locationDisplayName(*server) : localized("recommended");
    };
    tile.dial = &DashboardRecentModel::connect;
    tile.reloadOn = {PreservedPreferences::preferencesRefreshedNotification, ZevuTypes::recommendedServerUpdatedNotification};
    return tile;
}

DashboardTileController::Tile recentTile() {
    auto tile = DashboardTileController::Tile::named("Recent", "recent");
    tile.captionKey = "dashboard.recent.title";
    // No title function is set, so the cell names the recent location itself.
    tile.location = [](const DashboardRecentModel& model) { return model.firstRecent(); };
    tile.dial = &DashboardRecentModel::dial;
    // The recent tile ignores recommended-server updates; only a preferences refresh changes what
    // it shows.
    tile.reloadOn = {PreservedPreferences::preferencesRefreshedNotification};
    return tile;
}

}  // namespace

DashboardFirstController::DashboardFirstController(DashboardRecentModel::Collaborators c, QObject* parent)
    : DashboardTileController(recommendedTile(), std::move(c), parent) {
    // The recommendation may have changed since it was stored; the answer shows when it is posted.
    beforeAppearing = [] { MorvexVPNService::makeZevu().updateRecommendedLocation(); };
}

DashboardRecentController::DashboardRecentController(DashboardRecentModel::Collaborators c, QObject* parent)
    : DashboardTileController(recentTile(), std::move(c), parent) {}

}  // namespace morvex
