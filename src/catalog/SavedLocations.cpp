/*
 * Keeps the user's recents and favourites in the preserved preferences and, when a location's star
 * changes, brings every stored copy of that location into line: the favourites list, the
 * recommended server, the encoded server under serverToAddInRecent, its recents entry and the last
 * connection. Each method reads a list from its store, edits that local copy and writes it back,
 * so the object holds nothing but its three stores. The two word functions give the labels sent
 * with analytics events.
 */
#include "catalog/SavedLocations.h"

#include <algorithm>

#include "catalog/ZevuDataFetcherShared.h"
#include "state/StoredServers.h"

namespace morvex {

using namespace fetcher;

std::string_view SavedLocations::word(FavoriteSource source) {
    switch (source) {
    case FavoriteSource::Location: return "Location";
    case FavoriteSource::Recent: return "Recent";
    case FavoriteSource::Connecting: return "Connecting";
    case FavoriteSource::Connected: return "Connected";
    case FavoriteSource::Disconnected: return "Disconnected";
    }
    // Reached only when the value matches no case above, for example an integer cast to the enum;
    // it falls back to the first label.
    return "Location";
}

std::string_view SavedLocations::typeWord(ServerType type) {
    switch (type) {
    case ServerType::Country: return "Country";
    case ServerType::City: return "City";
    case ServerType::FastestServer: return "SmartConnect";
    case ServerType::DedicatedIp: return "DedicatedIp";
    case ServerType::Shortcut: return "Shortcut";
    }
    return "Country";
}

// Delegates with freshly default-constructed stores.
SavedLocations::SavedLocations() : SavedLocations(PreservedPreferences(), AppPreferences(), EventTracker()) {}

SavedLocations::SavedLocations(PreservedPreferences preserved, AppPreferences app, EventTracker tracker)
    : preservedPreferences(std::move(preserved)), appPreference(std::move(app)), eventTracker(std::move(tracker)) {}

void SavedLocations::addToRecents(const ServerPtr& server) {
    if (!server) return;
    auto recents = preservedPreferences.recents();
    // Null entries and any earlier entry with the same id go first, so the location appears once
    // and moves to the front.
    std::erase_if(recents, [&](const ServerPtr& e) { return !e || e->id == server->id; });
    // Newest first, at most three: with [A, B, C] stored, adding D cuts to [A, B] and yields [D,
    // A, B].
    if (recents.size() >= 3) recents.resize(2);
    recents.insert(recents.begin(), server);
    preservedPreferences.setRecents(recents);
}

void SavedLocations::addToFavorites(const ServerPtr& server, FavoriteSource source) {
    if (!server) return;
    // The flag is set on the shared Server itself, so every holder of this pointer sees the star
    // at once.
    server->favorite = true;
    auto favorites = preservedPreferences.favorites();
    // Appended at the end of the list.
    favorites.push_back(server);
    // The stored recommended server is matched by id, flagged and stored again through
    // storeRecommended.
    if (auto recommended = appPreference.recommendedServer(); sameId(recommended, server->id)) {
        recommended->favorite = true;
        storeRecommended(appPreference, recommended);
    }
    // Taken by reference so that setEncodedServer writes into the live defaults rather than into a
    // copy.
    auto& defaults = appPreference.defaults();
    if (auto candidate = decodedServer(defaults, AppPreferences::Key::serverToAddInRecent);
        sameId(candidate, server->id)) {
        candidate->favorite = true;
        setEncodedServer(defaults, candidate, AppPreferences::Key::serverToAddInRecent);
    }
    preservedPreferences.setFavorites(favorites);
    // The recents entry with this id, if any, is swapped for this Server so that its star matches.
    replaceRecentEntry(server);
    postFavoritesUpdated(true, server, favorites);
    // The last connection's copy follows too, as on removal: the dashboard's card shows it while
    // connected, and its star must know the location is now a favourite.
    if (auto last = appPreference.lastConnection(); last && sameId(last->server, server->id) && !last->server->favorite) {
        last->server->favorite = true;
        appPreference.setLastConnection(last);
    }
    // Reported with the location's name, its type label and where the star was set.
    eventTracker.track(AnalyticsEvent::app_mark_favorite,
                       Dictionary{{"name", server->name}, {"type", typeWord(server->type)}, {"via", word(source)}});
}

void SavedLocations::removeFromFavorites(const ServerPtr& server) {
    if (!server) return;
    server->favorite = false;
    auto favorites = preservedPreferences.favorites();
    // Removes every entry with this id, together with any null entries.
    std::erase_if(favorites, [&](const ServerPtr& e) { return !e || e->id == server->id; });
    if (auto recommended = appPreference.recommendedServer(); sameId(recommended, server->id)) {
        recommended->favorite = false;
        storeRecommended(appPreference, recommended);
    }
    auto& defaults = appPreference.defaults();
    if (auto candidate = decodedServer(defaults, AppPreferences::Key::serverToAddInRecent);
        sameId(candidate, server->id)) {
        candidate->favorite = false;
        setEncodedServer(defaults, candidate, AppPreferences::Key::serverToAddInRecent);
    }
    preservedPreferences.setFavorites(favorites);
    replaceRecentEntry(server);
    postFavoritesUpdated(false, server, favorites);
    // Unlike adding, this writes the last connection whenever its id matches, even if it was
    // already unflagged.
    if (auto last = appPreference.lastConnection(); last && sameId(last->server, server->id)) {
        last->server->favorite = false;
        appPreference.setLastConnection(last);
    }
}

void SavedLocations::replaceFavoriteEntry(const ServerPtr& server) {
    if (!server) return;
    auto favorites = preservedPreferences.favorites();
    // replaceFirst reports whether an entry was replaced; the store is written only then, so a
    // location that is not a favourite changes nothing.
    if (replaceFirst(favorites, server)) preservedPreferences.setFavorites(favorites);
}

void SavedLocations::replaceRecentEntry(const ServerPtr& server) {
    if (!server) return;
    auto recents = preservedPreferences.recents();
    if (replaceFirst(recents, server)) preservedPreferences.setRecents(recents);
}

}  // namespace morvex
