/*
 * Loads the country catalogue through the SDK fetcher, optionally measures the latencies of
 * countries and then cities, and publishes the country, with-cities, filter and favourites lists
 * to the views. A load is skipped when the cached catalogue and the selected protocol equal those
 * of the last load; then only favourite flags are refreshed. Search, sorting, tabs and connecting
 * work on these lists, and the dedicated IP's status is asked of the API. Account changes,
 * reachability, ping refreshes and sign-ins reset or reload this state.
 */
#include "catalog/CountriesModel.h"

#include <QPointer>

#include <algorithm>

#include "api/Envelopes.h"
#include "api/Networking.h"
#include "foundation/Log.h"
#include "state/AppManager.h"
#include "state/User.h"

namespace morvex {

CountriesModel::CountriesModel(LocationEngine engine_, ZevuDataFetcher fetcher, PreservedPreferences preference_,
                               EventTracker eventTracker_, QObject* parent)
    : LocationListModel(std::move(engine_), std::move(fetcher), std::move(preference_), std::move(eventTracker_), parent) {
    refreshPingSetting();
}

CountriesModel::CountriesModel(Networking& networking, LocationEngine engine_, ZevuDataFetcher fetcher,
                               PreservedPreferences preference_, EventTracker eventTracker_, QObject* parent)
    : CountriesModel(std::move(engine_), std::move(fetcher), std::move(preference_), std::move(eventTracker_), parent) {
    // With this constructor the dedicated-IP request goes through the given networking object
    // instead of the shared one.
    networkingManager = &networking;
}

void CountriesModel::setCountriesContent(SharedServerList value) {
    setList(countriesContent_, std::move(value), "countriesContent");
    // Search keys are rebuilt whenever the country list is replaced.
    prepareSearchKeys(countriesContent_);
}

// ---- loading ----

namespace {
// Null entries are skipped, and the ids are sorted so that binary_search and equality comparisons
// of favourite sets work.
std::vector<std::string> idsOf(const ZevuDataFetcherTypes::ServerList& servers) {
    std::vector<std::string> ids;
    ids.reserve(servers.size());
    for (const auto& s : servers)
        if (s) ids.push_back(s->id);
    std::sort(ids.begin(), ids.end());
    return ids;
}
}  // namespace

std::optional<CountriesModel::LoadedCatalogue> CountriesModel::currentCatalogue() const {
    // An empty or missing list is asked of the SDK at every load, as before any was cached.
    const auto cache = CountryCache::version();
    if (!cache || cache->size == 0) return std::nullopt;
    // Pairing the cache version with the protocol name means switching protocol forces a reload
    // even when the cache is unchanged.
    return LoadedCatalogue{*cache, zevuDataFetcher.selectedProtocolName()};
}

void CountriesModel::showCountries(std::function<void(bool)> completion) {
    // Example: after a protocol change the stored catalogue no longer equals the current one, so
    // the code falls through to refreshCountries.
    if (!fetching_ && loadedCatalogue_ && currentCatalogue() == loadedCatalogue_) {
        markFavorites();
        if (completion) completion(true);
        return;
    }
    refreshCountries(std::move(completion));
}

void CountriesModel::markFavorites() {
    auto favorites = idsOf(preference.favorites());
    // Sorted id lists are compared, so servers are marked again only when the favourite set has
    // changed.
    if (favorites == markedFavorites_) return;
    auto mark = [&](const ServerPtr& s) {
        // Each country and city gets its flag set to true or false, so a server that is no longer
        // a favourite is cleared too.
        if (s) s->favorite = std::binary_search(favorites.begin(), favorites.end(), s->id);
    };
    for (const SharedServerList* list : {&countriesContent_, &contentWithCities_}) {
        if (!*list) continue;
        for (const auto& s : **list) {
            mark(s);
            if (s && s->servers)
                for (const auto& city : *s->servers) mark(city);
        }
    }
    markedFavorites_ = std::move(favorites);
}

void CountriesModel::refreshCountries(std::function<void(bool)> completion) {
    // A call made while a fetch runs returns without ever calling its completion.
    if (fetching_) return;
    setFetching(true);
    // Cleared so showCountries cannot take its short cut while this load is in flight.
    loadedCatalogue_.reset();
    // Starts the analytics timer for the location-load-time event.
    eventTracker.mixpanel().time(std::string(eventName(AnalyticsEvent::app_location_load_time)));
    QPointer<CountriesModel> self(this);
    zevuDataFetcher.loadCountries(zevuDataFetcher.cachedCountries(),
                                  [self, completion](ServerList countries, std::optional<Error> error) {
                                      if (!self) return;
                                      if (error) {
                                          // On error the load ends, the ping-run-ended
                                          // notification still goes out, and the completion
                                          // reports failure.
                                          self->loadedCatalogue_.reset();
                                          self->setFetching(false);
                                          NotificationCenter::defaultCenter().post(locationNotifications::pingRunEnded);
                                          if (completion) completion(false);
                                          return;
                                      }
                                      // As stored by this load (a fetch caches what it fetched).
                                      self->loadedCatalogue_ = self->currentCatalogue();
                                      // Recorded as already reflected in the fetched list, so
                                      // markFavorites returns early until the favourites change.
                                      self->markedFavorites_ = idsOf(self->preference.favorites());
                                      self->loaded(std::move(countries), completion);
                                  });
}

namespace {
// Each country followed by its cities.
ZevuDataFetcherTypes::ServerList withCities(const ZevuDataFetcherTypes::ServerList& countries) {
    // Sized up front for one allocation: two countries with 3 and 0 cities reserve 5 entries.
    std::size_t size = countries.size();
    for (const auto& c : countries)
        if (c && c->servers) size += c->servers->size();
    ZevuDataFetcherTypes::ServerList out;
    out.reserve(size);
    for (const auto& c : countries) {
        out.push_back(c);
        if (c && c->servers) out.insert(out.end(), c->servers->begin(), c->servers->end());
    }
    return out;
}
}  // namespace

void CountriesModel::loaded(ServerList list, const std::function<void(bool)>& completion) {
    const SharedServerList countries(std::move(list));
    setList(countriesContent_, countries, "countriesContent");
    prepareSearchKeys(countriesContent_);
    setList(filterCountries_, countries, "filterCountries");
    // Without ping, the with-cities list is built directly and the load ends here.
    if (!preference.enablePing()) {
        setList(contentWithCities_, withCities(*countries), "contentWithCities");
        prepareSearchKeys(contentWithCities_);
        setFetching(false);
        // While searching, the with-cities list is shown so that cities match too.
        setContent(searching_ ? contentWithCities_ : countriesContent_);
        applySearch();
        NotificationCenter::defaultCenter().post(locationNotifications::pingRunEnded);
        if (completion) completion(true);
        return;
    }
    QPointer<CountriesModel> self(this);
    // Countries are measured first, then their cities in measured.
    latencies.measureCountries(*countries, [self, completion](ServerList measured) {
        if (self) self->measured(std::move(measured), completion);
    });
}

void CountriesModel::measured(ServerList list, const std::function<void(bool)>& completion) {
    const SharedServerList countries(std::move(list));
    setList(countriesContent_, countries, "countriesContent");
    prepareSearchKeys(countriesContent_);
    ServerList cities;
    for (const auto& c : *countries)
        if (c && c->servers) cities.insert(cities.end(), c->servers->begin(), c->servers->end());
    // Measured countries are shown at once unless a search is showing the with-cities list, which
    // waits until the cities are measured.
    if (!searching_) {
        setContent(countriesContent_);
        applySearch();
    }
    QPointer<CountriesModel> self(this);
    latencies.measureCities(cities, [self, countries, completion](ServerList measuredCities) {
        if (!self) return;
        // Unlike withCities, all countries come first and all cities after them: countries A and B
        // with cities a1, a2 and b1 give A, B, a1, a2, b1.
        ServerList all = *countries;
        all.insert(all.end(), measuredCities.begin(), measuredCities.end());
        self->setFetching(false);
        self->setList(self->contentWithCities_, std::move(all), "contentWithCities");
        self->prepareSearchKeys(self->contentWithCities_);
        if (self->searching_) {
            self->setContent(self->contentWithCities_);
            self->applySearch();
        }
        // The ping time is stored only when a measurement finishes, not on the no-ping path.
        self->preference.setPingedAt(Date::now());
        // The dedicated IP is no row of these lists, but its card shows a latency too.
        if (self->engine.pingDedicatedIP) self->engine.pingDedicatedIP();
        NotificationCenter::defaultCenter().post(locationNotifications::pingedAtChanged);
        if (completion) completion(true);
    });
}

// ---- search and order ----

void CountriesModel::applySearch() { searchIn(favoriteSeleceted ? favoritesContent_ : countriesContent_); }

// Alphabetical and popularity store the choice in AppManager. Ping rereads the preference and
// falls back to rank order when ping is off, without storing a kind.
void CountriesModel::updateSortDescriptors(SortKind kind) {
    auto& app = AppManager::shared();
    switch (kind) {
    case SortKind::alphabetical:
        app.setSortKind(AppManager::SortKind::alphabetical);
        sortDescriptors_ = nameSortDescriptor;
        break;
    case SortKind::popularity:
        app.setSortKind(AppManager::SortKind::popularity);
        sortDescriptors_ = rankSortDescriptor;
        break;
    case SortKind::ping:
        enablePing_ = preference.enablePing();
        emit propertyChanged(QStringLiteral("enablePing"));
        sortDescriptors_ = enablePing_ ? pingSortDescriptor : rankSortDescriptor;
        break;
    }
    emit propertyChanged(QStringLiteral("sortDescriptors"));
}

CountriesModel::ServerList CountriesModel::sortedServers(const ServerList& servers, SortKind kind) const {
    // Sorting also records the kind as the app's current sort kind.
    AppManager::shared().setSortKind(kind == SortKind::alphabetical ? AppManager::SortKind::alphabetical
                                     : kind == SortKind::popularity ? AppManager::SortKind::popularity
                                                                    : AppManager::SortKind::ping);
    return LocationSearch::sortedServers(servers, kind);
}

// ---- tabs ----

void CountriesModel::showRecents() { setContent(preference.recents()); }

void CountriesModel::showFavorites() {
    // The same list becomes both the shown content and the favourites list that applySearch
    // searches when favourites are selected.
    const SharedServerList favorites(preference.favorites());
    setContent(favorites);
    setList(favoritesContent_, favorites, "favoritesContent");
}

std::size_t CountriesModel::favoritesCount() const { return preference.favorites().size(); }

std::vector<ListItem> CountriesModel::favoriteListItems() const {
    std::vector<ListItem> rows;
    for (const auto& server : preference.favorites()) rows.emplace_back(server, ListItem::RowType::Favorite);
    return rows;
}

// Returns the number of favourite rows, built from the stored favourites on each call.
int CountriesModel::listItems() const { return static_cast<int>(favoriteListItems().size()); }

// ---- connecting ----

void CountriesModel::connectToListServer(const ServerPtr& server, bool searching) {
    // A null server is ignored; otherwise the connect mode follows the server's type.
    if (!server) return;
    connectRow(server, ZevuTypes::connectVia(server->type), searching, countriesDelegate);
}

// ---- the dedicated IP ----

void to_json(nlohmann::json& j, const CountriesModel::DedicatedIPStatusModel& m) {
    j = nlohmann::json::object();
    // An unset connected is left out, which serializes to {}.
    if (m.connected) j["connected"] = *m.connected;
}

void from_json(const nlohmann::json& j, CountriesModel::DedicatedIPStatusModel& m) {
    // Anything but a JSON object is rejected; connected is optional.
    coding::requireObject(j, "DedicatedIPStatusModel");
    m.connected = coding::optionalBool(j, "connected");
}

void CountriesModel::checkDedicatedIPStatus(const std::string& address, DedicatedIPStatusCompletion completion) {
    // A missing VPN user name is sent as an empty string.
    const nlohmann::json parameters{{"vpn_username", User().vpnUsername().value_or("")}, {"dedicated_ip", address}};
    Networking& networking = networkingManager ? *networkingManager : Networking::shared();
    networking.requestDedicatedIPStatus<HttpResponseModel<DedicatedIPStatusModel>>(
        parameters, [completion](Result<HttpResponseModel<DedicatedIPStatusModel>> answer) {
            if (!completion) return;
            // A failed request reaches the completion as its error; with no completion, the answer
            // is dropped.
            if (!answer) return completion(fail(answer.error()));
            completion(std::move(answer->body));
        });
}

// ---- notifications ----

void CountriesModel::resetFilter() { filterValue[0] = FilterStructure{false, "p2p", "p2p == true"}; }

void CountriesModel::vpnAccountDidChange() {
    loadedCatalogue_.reset();
    setFetching(false);
    if (delegate) delegate->reloadContent();
    // resetFilter puts filter slot 0 back to its p2p entry with its flag false.
    resetFilter();
}

void CountriesModel::addOwnObservers() {
    observe(kNetworkReachabilityChangedNotification, [this](const Notification& n) {
        const auto* report = NetworkReachabilityReport::in(n);
        // Content is reloaded only when the report says the network is reachable again.
        if (report && report->reachable && delegate) delegate->reloadContent();
    });
    observe(locationNotifications::refreshPingValues, [this](const Notification&) {
        // The ping setting is reread before the refresh, so the refresh follows the current
        // preference.
        refreshPingSetting();
        refreshCountries();
    });
    observe(UserLoggedInChangedNotification, [this](const Notification&) { resetFilter(); });
}

}  // namespace morvex
