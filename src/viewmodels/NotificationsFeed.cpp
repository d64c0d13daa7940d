/*
 * Fetches the signed-in user's notices from the service and mirrors them into the local store.
 * `from_json` turns the gateway body into `Record`s, dropping entries that are not objects or have
 * no id. `refresh` sends one request at a time through the shared `State`. Its answer callback
 * holds that state weakly, so a destroyed feed drops the answer. `merge` decides which records
 * survive, then writes them onto existing objects or new ones and deletes the rest. After each
 * answer, stored or not, the unread count is recounted through `NotificationsListModel`.
 */
#include "viewmodels/NotificationsFeed.h"

#include <QDateTime>
#include <algorithm>
#include <map>
#include <set>

#include "foundation/Log.h"
#include "model/JsonCoding.h"
#include "state/User.h"
#include "viewmodels/AppNotification.h"
#include "viewmodels/NotificationsListModel.h"

namespace morvex {

namespace {

// Missing or unreadable values become "", so every text field of a `Record` is always set.
std::string text(const nlohmann::json& j, const char* key) { return coding::lenientString(j, key).value_or(""); }

double number(const nlohmann::json& j, const char* key) {
    const auto* v = coding::member(j, key);
    // A missing or non-numeric bound reads 0, which `merge` treats as no bound.
    return v && v->is_number() ? v->get<double>() : 0;
}

std::optional<double> isoDate(const nlohmann::json& j, const char* key) {
    const auto* v = coding::member(j, key);
    if (!v || !v->is_string()) return std::nullopt;
    const QDateTime at = QDateTime::fromString(QString::fromStdString(v->get<std::string>()), Qt::ISODateWithMs);
    if (!at.isValid()) return std::nullopt;
    // Milliseconds to seconds since 1970, keeping the fraction: "…T00:00:00.500Z" gives x.5.
    return static_cast<double>(at.toMSecsSinceEpoch()) / 1000.0;
}

}  // namespace

void from_json(const nlohmann::json& j, NotificationsFeed::Answer& v) {
    const auto* list = coding::member(j, "notifications");
    // Only the list itself is required; a missing list fails the whole answer, while a bad entry
    // is just skipped.
    if (!list || !list->is_array()) coding::throwMissingKey("notifications");
    v.notifications.clear();
    for (const auto& r : *list) {
        if (!r.is_object()) continue;
        const auto* id = coding::member(r, "id");
        if (!id || !id->is_string() || id->get<std::string>().empty()) continue;
        NotificationsFeed::Record record;
        record.id = id->get<std::string>();
        record.title = text(r, "title");
        record.message = text(r, "message");
        record.category = text(r, "category");
        record.type = text(r, "type");
        record.icon = text(r, "icon");
        record.createdAt = isoDate(r, "created_at");
        record.appVersionFrom = number(r, "app_version_from");
        record.appVersionTo = number(r, "app_version_to");
        record.ctaPrimaryTitle = text(r, "cta_primary_title");
        record.ctaPrimaryAction = text(r, "cta_primary_action");
        record.ctaPrimaryValue = text(r, "cta_primary_value");
        record.ctaSecondaryTitle = text(r, "cta_secondary_title");
        record.ctaSecondaryAction = text(r, "cta_secondary_action");
        record.ctaSecondaryValue = text(r, "cta_secondary_value");
        v.notifications.push_back(std::move(record));
    }
}

struct NotificationsFeed::State {
    Networking* client = nullptr;
    ManagedObjectContext* context = nullptr;  // null: the shared store, opened at the first answer
    NotificationCenter* centre = nullptr;
    bool fetching = false;
    // With no context given, the shared store is only reached when an answer needs it.
    ManagedObjectContext& store() const { return context ? *context : CoreDataService::shared().managedObjectContext(); }
};

NotificationsFeed::NotificationsFeed(NetworkingProtocol* networking, ManagedObjectContext* context, NotificationCenter* centre)
    : state_(std::make_shared<State>()) {
    // A client that is not a `Networking` leaves `client` null, and every `refresh` then answers
    // false at once.
    state_->client = dynamic_cast<Networking*>(networking);
    state_->context = context;
    state_->centre = centre ? centre : &NotificationCenter::defaultCenter();
}

NotificationsFeed::~NotificationsFeed() = default;

bool NotificationsFeed::isFetching() const { return state_->fetching; }

void NotificationsFeed::refresh(std::function<void(bool)> done) {
    const auto username = User().vpnUsername();
    // All three refusals call `done(false)` right away, so a caller always hears back exactly
    // once.
    if (!state_->client || !username || state_->fetching) {
        if (done) done(false);
        return;
    }
    state_->fetching = true;
    std::weak_ptr<State> weak = state_;
    state_->client->networkRequestDispatcher<Answer>(
        Endpoint::Notifications, std::nullopt, std::nullopt,
        [weak, user = *username, done = std::move(done)](Result<Answer> answer) {
            // The feed may be gone by the time the answer arrives; then nothing is stored, posted
            // or called.
            auto state = weak.lock();
            if (!state) return;
            // Cleared before anything else, so a later `refresh` can start even if storing fails.
            state->fetching = false;
            bool stored = false;
            // An answer for the user who asked: a sign-out or switch meanwhile leaves it unused.
            if (answer && User().vpnUsername() == user) {
                stored = merge(state->store(), user, answer->notifications, NotificationsListModel::runningVersion());
            } else if (!answer) {
                log::print("In-app notifications not fetched: " + answer.error().localizedDescription());
            }
            if (stored) state->centre->post(NotificationsDidUpdateNotification);
            // Recounted on every answer, failed ones too, so the badge matches the store either
            // way.
            NotificationsListModel::storeUnreadCount(state->store(), *state->centre);
            if (done) done(stored);
        });
}

bool NotificationsFeed::merge(ManagedObjectContext& context, const std::string& username, const std::vector<Record>& records,
                              double appVersion) {
    auto stored = AppNotification::fetch(context, username);
    // An unreadable store stops here, before anything is changed.
    if (!stored) return false;
    std::map<std::string, AppNotificationPtr, std::less<>> byId;
    for (auto& n : *stored) byId.emplace(n->id(), n);
    // What is kept: the notices the user closed, and the newest open ones for this version.
    const auto closedByUser = [&](const Record& r) {
        auto it = byId.find(r.id);
        return it != byId.end() && it->second->closed();
    };
    const auto forThisVersion = [&](const Record& r) {
        // A bound of 0 is open. With from 3.0 and to 0, version 3.12 passes and 2.9 does not.
        return (r.appVersionFrom <= 0 || appVersion >= r.appVersionFrom) && (r.appVersionTo <= 0 || appVersion <= r.appVersionTo);
    };
    std::vector<const Record*> open;
    std::vector<const Record*> keep;
    for (const Record& r : records) {
        // A closed notice is kept whatever its version, so removing it from the store can never
        // let it reappear as open.
        if (closedByUser(r)) keep.push_back(&r);
        else if (forThisVersion(r)) open.push_back(&r);
    }
    std::stable_sort(open.begin(), open.end(), [](const Record* a, const Record* b) {
        // Newest first. Undated records sort as -1e300, which puts them last, and stable_sort
        // keeps the service's order among equal dates.
        return a->createdAt.value_or(-1e300) > b->createdAt.value_or(-1e300);
    });
    // One id counts once, as the first record with it in the service's list (below).
    std::set<std::string, std::less<>> counted;
    std::size_t kept = 0, offered = 0;
    for (const Record* r : open) {
        // Counts in date order. The same id seen twice uses up only one of the `kKeptNotices`
        // places.
        if (counted.contains(r->id)) continue;
        counted.insert(r->id);
        ++offered;
        if (kept < kKeptNotices) {
            keep.push_back(r);
            ++kept;
        }
    }
    // For example, 150 distinct open notices give kept 100 of offered 150 and one log line.
    if (offered > kept)
        log::print("In-app notifications: kept the newest " + std::to_string(kept) + " of " + std::to_string(offered));
    std::set<std::string, std::less<>> keptIds;
    for (const Record* r : keep) keptIds.insert(r->id);
    std::set<std::string, std::less<>> written;
    for (const Record& r : records) {
        // Writing goes in the service's order, and only the first record with a kept id is
        // written.
        if (!keptIds.contains(r.id) || written.contains(r.id)) continue;  // the first of two with one id counts
        written.insert(r.id);
        AppNotificationPtr n;
        // Reusing the stored object leaves seen, closed and clicked as they were, since nothing
        // below sets them.
        if (auto it = byId.find(r.id); it != byId.end()) n = it->second;
        else n = AppNotification::insert(context);
        // Returns with earlier writes in the context still unsaved.
        if (!n) return false;
        n->setText("id", r.id);
        n->setText("username", username);
        n->setText("title", r.title);
        n->setText("message", r.message);
        n->setText("category", r.category);
        n->setText("type", r.type);
        n->setText("icon", r.icon);
        n->setText("ctaPrimaryTitle", r.ctaPrimaryTitle);
        n->setText("ctaPrimaryAction", r.ctaPrimaryAction);
        n->setText("ctaPrimaryValue", r.ctaPrimaryValue);
        n->setText("ctaSecondaryTitle", r.ctaSecondaryTitle);
        n->setText("ctaSecondaryAction", r.ctaSecondaryAction);
        n->setText("ctaSecondaryValue", r.ctaSecondaryValue);
        n->object()->setDate("createdAt", r.createdAt ? std::optional(Date{*r.createdAt}) : std::nullopt);
        n->setAppVersions(r.appVersionFrom, r.appVersionTo);
    }
    for (auto& [id, n] : byId)
        if (!written.contains(id)) context.deleteObject(n->object());
    // An answer that changes nothing skips the save and still counts as stored.
    if (!context.hasChanges()) return true;
    return context.save().has_value();
}

}  // namespace morvex
