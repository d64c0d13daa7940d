#pragma once
// What the country and the city list models have in common: their collaborators, the properties a
// list screen reads (each change named by `propertyChanged`), the search over a source list, the
// order that follows the ping preference, the connect of a chosen row with its alerts, and the
// notifications both follow. Each model adds its own source lists, loading and further observers.
//
// Threads: the main thread. The fetcher's and the SDK's answers arrive there too.
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <mutex>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/LocationLists.h"
#include "catalog/LocationLatencies.h"
#include "catalog/LocationSearch.h"
#include "catalog/ZevuDataFetcher.h"
#include "foundation/NotificationCenter.h"

namespace morvex {

class LocationListModel : public QObject {
    Q_OBJECT

public:
    using ServerPtr = ZevuDataFetcherTypes::ServerPtr;
    using ServerList = ZevuDataFetcherTypes::ServerList;
    using FilterStructure = LocationSearch::FilterStructure;
    using SortKind = LocationSearch::SortKind;
    using SortDescriptors = LocationSearch::SortDescriptors;

    LocationEngine engine;
    ZevuDataFetcher zevuDataFetcher;
    // Measures the lists' locations, over the fetcher's stores, SDK and analytics.
    LocationLatencies latencies;
    PreservedPreferences preference;
    EventTracker eventTracker;
    std::shared_ptr<ContentUpdateDelegate> delegate;
    LocationSearch::FilterTable filterValue = LocationSearch::defaultFilters();

    // ---- observable properties ----
    // A load or a latency measurement runs; further ones are ignored meanwhile.
    bool fetching() const { return fetching_; }
    bool searching() const { return searching_; }
    void setSearching(bool value);
    const std::string& searchingValue() const { return searchingValue_; }
    void setSearchingValue(std::string value);
    // The rows the screen shows; after a search, made from `found` when first asked for.
    const SharedServerList& content() const;
    void setContent(SharedServerList value);
    // The same rows as what the last search found (or the whole content): a screen that arranges
    // them by position copies none.
    const LocationSearch::Found& found() const { return found_; }
    const SharedServerList& contentWithCities() const { return contentWithCities_; }
    const SortDescriptors& sortDescriptors() const { return sortDescriptors_; }
    bool enablePing() const { return enablePing_; }

    // Registers the observers of the favourites, the ping preference, cleared preferences and the
    // VPN account, then the model's own. Once per model; they live as long as it does.
    void addObservers();

signals:
    void propertyChanged(const QString& name);

protected:
    LocationListModel(LocationEngine engine, ZevuDataFetcher zevuDataFetcher, PreservedPreferences preference,
                      EventTracker eventTracker, QObject* parent);

    void setFetching(bool value);
    // Puts a list in a field and names the change.
    void setList(SharedServerList& field, SharedServerList value, const char* name);
    void setContentWithCities(SharedServerList value);
    // Reads the ping preference and picks the order that goes with it.
    void refreshPingSetting();
    // Cleans the search text (written back, so a bound field shows it) and narrows `source` by it
    // and by the filters that are on into `content`: `source` itself when nothing narrows it.
    void searchIn(const SharedServerList& source);
    // Makes the search keys of a source list just loaded on a queue of its own ("com.morvex.search-keys",
    // from copies of its names and codes), so that no keystroke makes them: they reach the model
    // on the main thread, and a search that comes first waits for them instead of making its own.
    // A list loaded again meanwhile gets its own keys; the older list's are dropped.
    void prepareSearchKeys(const SharedServerList& source);

public:
    // The search keys of a source list (null before any search or preparation); for the tests.
    const LocationSearch::Keys* searchKeys(const SharedServerList& source) const;
    // Whether keys are being made off the main thread.
    bool searchKeysPending() const { return !preparing_.empty(); }

protected:
    // Connects to a chosen row unless the selected protocol's system extension is not ready, in
    // which case `missingExtension` (when set) is asked for the protocols sheet. A refusal or
    // failure shows its alert.
    void connectRow(const ServerPtr& server, ZevuTypes::ConnectVia via, bool searching,
                    const std::shared_ptr<CountriesModelDelegate>& missingExtension);
    void observe(std::string_view name, std::function<void(const Notification&)> block);

    // The order with pinging on and off.
    virtual const SortDescriptors& pingOrder() const = 0;
    virtual const SortDescriptors& plainOrder() const = 0;
    // What the model loads again after the ping preference changed.
    virtual void reloadAfterPingChange() = 0;
    virtual void vpnAccountDidChange() = 0;
    // Observers of the model's own, registered after the shared ones.
    virtual void addOwnObservers() {}

    bool fetching_ = false;
    bool searching_ = false;
    std::string searchingValue_;
    SharedServerList contentWithCities_;
    SortDescriptors sortDescriptors_;
    bool enablePing_ = false;

private:
    // `content` as found, and as a list: the source itself, or once made from the positions found
    // (main thread only, as everything here).
    LocationSearch::Found found_;
    mutable SharedServerList content_;
    void setFound(LocationSearch::Found found);

    void favoritesChanged(const Notification& notification);
    void preferenceCleared();

    std::vector<ObserverToken> observers_;
    // The search keys of each source list searched (keyed by the list's address in the model).
    std::map<const void*, LocationSearch::Keys> searchKeys_;
    // Keys being made for the newest list loaded into a source list: filled on the keys' queue,
    // taken on the main thread.
    struct PreparedKeys {
        std::mutex mutex;
        std::optional<LocationSearch::Keys> keys;  // under `mutex`
    };
    std::map<const void*, std::shared_ptr<PreparedKeys>> preparing_;
    // Takes the keys prepared for a source list, waiting for the queue when they are not made yet.
    void takePreparedKeys(const void* slot);
};

}  // namespace morvex
