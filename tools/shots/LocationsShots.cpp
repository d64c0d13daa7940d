// The locations page of the main window: with favourites in the left column and without, and the
// city list of one country.
#include <QDateTime>

#include "Shots.h"
#include "app/AppMainViewController.h"
#include "appkit/Window.h"
#include "catalog/LocationLists.h"
#include "foundation/NotificationCenter.h"
#include "state/AppPreferences.h"
#include "state/CountryCache.h"
#include "state/PreservedPreferences.h"
#include "state/StoredValueCoding.h"
#include "zevu/ZevuCore.h"
#include "ui/locations/ExploreTabViewController.h"

namespace morvex::shots {
namespace {

using Type = ZevuDataFetcherTypes::ServerType;
using Server = ZevuDataFetcherTypes::Server;
using ServerList = ZevuDataFetcherTypes::ServerList;

// Builds a server with the given favourite flag. The latency defaults to Server::unmeasuredLatency
// unless a number is passed in, as the city rows do.
ZevuDataFetcherTypes::ServerPtr place(const char* id, const char* name, Type type, const char* code, bool favourite,
                                      std::int64_t latency = Server::unmeasuredLatency) {
    auto s = std::make_shared<Server>(id, name, type, code);
    s->favorite = favourite;
    s->latency = latency;
    return s;
}

// A fixed catalogue for the country list of page 0.
void cacheTabCatalogue() {
    const std::pair<const char*, const char*> places[] = {
        {"DE", "Germany"}, {"FR", "France"}, {"NL", "Netherlands"}, {"CH", "Switzerland"},
        {"GB", "United Kingdom"}, {"US", "United States"}, {"JP", "Japan"}, {"SE", "Sweden"},
    };
    // Stores these eight countries as the cached country catalogue.
    cacheCountries(places);
}

// The header's time, fixed once the page's own ping runs have reported.
void fixLastPing() {
    // A fixed local time, converted to seconds since the epoch, is stored as the last ping time.
    // The notification then tells listeners that it changed.
    PreservedPreferences().setPingedAt(Date{static_cast<double>(QDateTime(QDate(2026, 3, 14), QTime(9, 41)).toSecsSinceEpoch())});
    NotificationCenter::defaultCenter().post(locationNotifications::pingedAtChanged);
}

// Enables ping, then either stores Germany, Paris and the Netherlands as favourites or clears
// them. After that it opens the main content on the locations tab, settles, fixes the ping time
// and settles again so the header redraws with it.
MainContent openLocations(bool withFavourites) {
    cacheTabCatalogue();
    PreservedPreferences preferences;
    preferences.setEnablePing(true);
    if (withFavourites)
        preferences.setFavorites(ServerList{place("DE", "Germany", Type::Country, "DE", true),
                                            place("FR-PAR", "Paris", Type::City, "FR", true),
                                            place("NL", "Netherlands", Type::Country, "NL", true)});
    else
        preferences.setFavorites(std::nullopt);

    MainContent open = openMainContent();
    NotificationCenter::defaultCenter().post(kAppShowControllerNotification, MainTab::Locations);
    settle();
    fixLastPing();
    settle();
    return open;
}

// Returns a shot that remembers whether favourites are wanted, and clears the favourites after
// drawing.
std::function<QImage(Context&)> locations(bool withFavourites) {
    return [withFavourites](Context&) {
        MainContent open = openLocations(withFavourites);
        QImage image = renderWindow(*open.window);
        PreservedPreferences().setFavorites(std::nullopt);
        return image;
    };
}

QImage cities(Context&) {
    MainContent open = openLocations(true);
    auto* explore = qobject_cast<ExploreTabViewController*>(open.content->currentPageController());
    // When the current page is not the explore tab, the result is an empty image.
    if (!explore) return {};
    auto germany = place("DE", "Germany", Type::Country, "DE", true);
    // Four cities with latencies of 24, 11, 31 and 27; only Frankfurt (11) is flagged as a
    // favourite.
    germany->servers = ServerList{place("1", "Berlin", Type::City, "DE", false, 24),
                                  place("2", "Frankfurt", Type::City, "DE", true, 11),
                                  place("3", "Munich", Type::City, "DE", false, 31),
                                  place("4", "Hamburg", Type::City, "DE", false, 27)};
    // Frankfurt is also one of the favourites, so its row shows the filled star.
    auto favourites = PreservedPreferences().favorites();
    // Index 1 is Frankfurt. It is appended to the three stored favourites, making four, and
    // becomes favourites.back(), which the update notification reports as added.
    favourites.push_back((*germany->servers)[1]);
    PreservedPreferences().setFavorites(favourites);
    ZevuDataFetcherTypes::postFavoritesUpdated(true, favourites.back(), favourites);
    explore->showCities(germany);
    // The same settle, fix the ping time, settle order as openLocations, now with the city list
    // shown.
    settle();
    fixLastPing();
    settle();
    QImage image = renderWindow(*open.window);
    PreservedPreferences().setFavorites(std::nullopt);
    return image;
}

// Registers the three locations pictures, two of them made by locations() with and without
// favourites.
const Registration locationsShots({
    {"locations", "favourites", locations(true)},
    {"locations", "no-favourites", locations(false)},
    {"locations", "cities", cities},
});

}  // namespace
}  // namespace morvex::shots
