/*
 * The shared base of the country and city list models. Each setter stores its value and then names
 * it through `propertyChanged`. A search narrows a source list through LocationSearch, using keys
 * stored under that list field's address. Those keys are made ahead on a serial queue and handed
 * back on the main thread. A row connect is held back while the system extension is not ready, and
 * a failed connect goes to the shared alert. `addObservers` registers the four shared
 * notifications and then the subclass's own.
 */
#include "catalog/LocationListModel.h"

#include <QPointer>

#include <utility>

#include "foundation/Dispatch.h"
#include "foundation/Log.h"

namespace morvex {

// `latencies` is built from the member fetcher, not from the moved-from argument, so
// `zevuDataFetcher` must stay declared before `latencies`.
LocationListModel::LocationListModel(LocationEngine engine_, ZevuDataFetcher fetcher, PreservedPreferences preference_,
                                     EventTracker eventTracker_, QObject* parent)
    : QObject(parent),
      engine(std::move(engine_)),
      zevuDataFetcher(std::move(fetcher)),
      latencies(zevuDataFetcher),
      preference(std::move(preference_)),
      eventTracker(std::move(eventTracker_)) {}

// ---- properties ----

void LocationListModel::setFetching(bool value) {
    fetching_ = value;
    emit propertyChanged(QStringLiteral("fetching"));
}

void LocationListModel::setSearching(bool value) {
    searching_ = value;
    emit propertyChanged(QStringLiteral("searching"));
}

void LocationListModel::setSearchingValue(std::string value) {
    searchingValue_ = std::move(value);
    emit propertyChanged(QStringLiteral("searchingValue"));
}

const SharedServerList& LocationListModel::content() const {
    // Positions found in a list are made a list of their own once; the source stays until then.
    if (found_.positions && !content_) content_ = found_.list();
    return content_;
}

void LocationListModel::setContent(SharedServerList value) { setFound({std::move(value), nullptr}); }

// With positions, `content_` is cleared so that `content()` builds the list when first asked.
// Without them, the source itself is the content and nothing is copied.
void LocationListModel::setFound(LocationSearch::Found found) {
    found_ = std::move(found);
    content_ = found_.positions ? SharedServerList() : found_.source;
    emit propertyChanged(QStringLiteral("content"));
}

void LocationListModel::setContentWithCities(SharedServerList value) {
    setList(contentWithCities_, std::move(value), "contentWithCities");
}

void LocationListModel::setList(SharedServerList& field, SharedServerList value, const char* name) {
    field = std::move(value);
    emit propertyChanged(QString::fromLatin1(name));
}

void LocationListModel::refreshPingSetting() {
    enablePing_ = preference.enablePing();
    emit propertyChanged(QStringLiteral("enablePing"));
    // The order is picked only after `enablePing_` is updated; the subclass supplies both orders.
    sortDescriptors_ = enablePing_ ? pingOrder() : plainOrder();
    emit propertyChanged(QStringLiteral("sortDescriptors"));
}

// ---- search and connect ----

void LocationListModel::searchIn(const SharedServerList& source) {
    const auto clause = LocationSearch::filterClause(filterValue);
    auto cleaned = LocationSearch::cleanedSearchText(searchingValue_);
    setSearchingValue(cleaned);
    if (!cleaned.empty()) {
        log::print("searchingValue " + cleaned);
        // Keys are taken only when there is search text, because `narrowed` reads keys only for a
        // non-empty needle. A pending preparation is taken first so that `narrowed` uses those
        // keys rather than building its own.
        if (preparing_.count(&source)) takePreparedKeys(&source);
    }
    // Keys are stored under the field's address, so a list loaded again into the same field reuses
    // and updates them.
    setFound(LocationSearch::narrowed(source, cleaned, clause, &searchKeys_[&source]));
}

namespace {
DispatchQueue& searchKeysQueue() {
    static const auto queue = DispatchQueue::serial("com.morvex.search-keys");
    return *queue;
}
}  // namespace

void LocationListModel::prepareSearchKeys(const SharedServerList& source) {
    const void* slot = &source;
    // An empty list drops any pending preparation, so a late answer for an older list is not
    // taken.
    if (!source || source->empty()) {
        preparing_.erase(slot);
        return;
    }
    auto prepared = std::make_shared<PreparedKeys>();
    // This replaces any older preparation for the slot, and the older one's main-thread step then
    // finds a mismatch and does nothing.
    preparing_[slot] = prepared;
    // The guard is made here and passed on by moves, never copied or ended on the queue's thread:
    // its count is kept with the model, which the main thread may be ending meanwhile.
    QPointer<LocationListModel> guard(this);
    // The names and codes are copied on the main thread, so the queue never reads the servers
    // themselves.
    searchKeysQueue().async([guard, slot, prepared, from = LocationSearch::Keys::sourcesOf(*source)]() mutable {
        auto keys = LocationSearch::Keys::madeFrom(from);
        {
            const std::lock_guard lock(prepared->mutex);
            prepared->keys = std::move(keys);
        }
        DispatchQueue::main().async([self = std::move(guard), slot, prepared] {
            // Not taken by a search yet, and no newer list loaded since.
            if (!self) return;
            const auto it = self->preparing_.find(slot);
            if (it != self->preparing_.end() && it->second == prepared) self->takePreparedKeys(slot);
        });
    });
}

void LocationListModel::takePreparedKeys(const void* slot) {
    const auto it = preparing_.find(slot);
    if (it == preparing_.end()) return;
    const std::shared_ptr<PreparedKeys> prepared = it->second;
    preparing_.erase(it);
    // The mutex is released before the queue sync so the key-making block can take it to store its
    // keys; holding it there would block both sides.
    std::unique_lock lock(prepared->mutex);
    if (!prepared->keys) {
        // Still being made: the queue runs its blocks in order, so once it has run an empty
        // one, these keys are made.
        lock.unlock();
        searchKeysQueue().sync([] {});
        lock.lock();
    }
    // This replaces any keys the slot held for an earlier list.
    if (prepared->keys) searchKeys_[slot] = std::move(*prepared->keys);
}

const LocationSearch::Keys* LocationListModel::searchKeys(const SharedServerList& source) const {
    const auto it = searchKeys_.find(&source);
    return it == searchKeys_.end() ? nullptr : &it->second;
}

void LocationListModel::connectRow(const ServerPtr& server, ZevuTypes::ConnectVia via, bool searching,
                                   const std::shared_ptr<CountriesModelDelegate>& missingExtension) {
    if (!server) return;
    // A true status means the extension is not ready, and then no connect is attempted.
    if (preference.systemExtensionStatus()) {
        if (missingExtension) missingExtension->showProtocolsAlert();
        return;
    }
    const auto selected = searching ? ZevuTypes::SelectedInterface::Search : ZevuTypes::SelectedInterface::List;
    if (!engine.connect) return;
    engine.connect(ConnectRequest{server, via, ZevuTypes::SelectedInterfaceScreen::Location,
                                  ZevuTypes::ConnectionInitiatedBy::User, selected, false, true},
                   [server, via, selected, connect = engine.connect](const std::optional<Error>& error) {
                       showLocationConnectError(error, server, via, selected, connect);
                   });
}

// ---- notifications ----

void LocationListModel::observe(std::string_view name, std::function<void(const Notification&)> block) {
    // The tokens are kept so that each observer lasts as long as the model.
    observers_.push_back(NotificationCenter::defaultCenter().addObserver(name, std::move(block)));
}

void LocationListModel::addObservers() {
    observe(ZevuDataFetcherTypes::favoritesUpdatedNotification,
            [this](const Notification& n) { favoritesChanged(n); });
    observe(locationNotifications::enablePingChanged, [this](const Notification&) {
        refreshPingSetting();
        reloadAfterPingChange();
    });
    observe(PreservedPreferences::preferencesRefreshedNotification, [this](const Notification&) { preferenceCleared(); });
    observe(locationNotifications::vpnAccountDidChange, [this](const Notification&) { vpnAccountDidChange(); });
    addOwnObservers();
}

// The notification must carry "Added" as a bool and "Object" as a non-null ServerPtr, or it is
// ignored. Only the first shown row with a matching id is updated and redrawn; rows outside the
// current search are left alone.
void LocationListModel::favoritesChanged(const Notification& notification) {
    const auto* info = notification.objectAs<UserInfo>();
    if (!info || !found_.source) return;
    auto added = info->find("Added");
    auto object = info->find("Object");
    if (added == info->end() || object == info->end()) return;
    const auto* flag = std::any_cast<bool>(&added->second);
    const auto* server = std::any_cast<ServerPtr>(&object->second);
    if (!flag || !server || !*server) return;
    for (std::size_t i = 0; i < found_.size(); ++i) {
        const ServerPtr& row = found_[i];
        if (row && row->id == (*server)->id) {
            row->favorite = *flag;
            if (delegate) delegate->reloadItem(row->id);
            return;
        }
    }
}

void LocationListModel::preferenceCleared() {
    refreshPingSetting();
    // The favourite flag is cleared on every shown row and its cities, and then the whole list is
    // redrawn.
    for (std::size_t i = 0; i < found_.size(); ++i) {
        const ServerPtr& row = found_[i];
        if (!row) continue;
        row->favorite = false;
        if (row->servers)
            for (const auto& city : *row->servers)
                if (city) city->favorite = false;
    }
    if (delegate) delegate->reloadContent();
}

}  // namespace morvex
