/*
 * Keeps a small object store over a JSON data model and a store coordinator. The model lists
 * entities and their typed attributes in file order. Each ManagedObject holds one value per
 * attribute in that order, under its own mutex, and records which indexes changed. The context
 * keeps one object per stored row in an identity map, plus lists of unsaved inserts and deletes.
 * fetch merges stored rows with unsaved inserts, then filters, sorts and limits them; save passes
 * the three change sets to the coordinator and clears the flags only after it succeeds.
 * CoreDataService builds the model, then the coordinator, then the context, each once.
 */
#include "state/CoreDataService.h"

#include <unistd.h>

#include <limits>

#include <QCoreApplication>

#include <algorithm>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "model/BundleInfo.h"
#include "foundation/Bundle.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"

namespace morvex {

namespace {

// Maps a model type name to its attribute type; any other name gives nullopt, which load turns
// into an error.
std::optional<AttributeType> typeFromName(const std::string& name) {
    if (name == "string") return AttributeType::String;
    if (name == "integer64") return AttributeType::Integer64;
    if (name == "double") return AttributeType::Double;
    if (name == "boolean") return AttributeType::Boolean;
    if (name == "date") return AttributeType::Date;
    return std::nullopt;
}

// Orders two values of one attribute; an absent value first.
int compareValues(const AttributeValue& a, const AttributeValue& b) {
    // Values of different alternatives are ordered by variant index, so an absent value (index 0)
    // sorts first, and a string (index 1) sorts before an integer (index 2).
    if (a.index() != b.index()) return a.index() < b.index() ? -1 : 1;
    return std::visit(
        [&](const auto& x) -> int {
            using T = std::decay_t<decltype(x)>;
            // The indexes are equal here, so b holds the same alternative and this get cannot
            // throw.
            const auto& y = std::get<T>(b);
            if constexpr (std::is_same_v<T, std::monostate>) return 0;
            else return x < y ? -1 : (y < x ? 1 : 0);
        },
        a);
}

}  // namespace

// ---- model ----

const AttributeDescription* EntityDescription::attribute(std::string_view n) const {
    // Linear search that returns the first attribute with the name, or null.
    for (const auto& a : attributes)
        if (a.name == n) return &a;
    return nullptr;
}

// Linear search by entity name; null when the model has no such entity, which callers report as an
// error or log.
const EntityDescription* ManagedObjectModel::entity(std::string_view name) const {
    for (const auto& e : entities_)
        if (e.name == name) return &e;
    return nullptr;
}

Result<ManagedObjectModel> ManagedObjectModel::load(const std::filesystem::path& file) {
    std::ifstream in(file);
    // Error code 1 means the file could not be opened; code 2 marks every defect in its content.
    if (!in) return fail(Error(kStoreErrorDomain, 1, "cannot read the data model " + file.string()));
    // Parsing without exceptions turns malformed JSON into a discarded value, which fails the
    // object check below. ordered_json keeps the file's order, and that order fixes each entity's
    // value slots.
    auto j = nlohmann::ordered_json::parse(in, nullptr, false);
    if (!j.is_object() || !j.contains("entities") || !j["entities"].is_object())
        return fail(Error(kStoreErrorDomain, 2, "the data model " + file.string() + " has no entities"));
    ManagedObjectModel model;
    for (const auto& [entityName, attributes] : j["entities"].items()) {
        if (!attributes.is_object())
            return fail(Error(kStoreErrorDomain, 2, "entity " + entityName + " of the data model is not an object"));
        EntityDescription entity{entityName, {}};
        for (const auto& [name, typeName] : attributes.items()) {
            auto type = typeName.is_string() ? typeFromName(typeName.get<std::string>()) : std::nullopt;
            // The primary-key name is refused because that column holds the row key. The first bad
            // attribute stops the load, so no partial model is returned.
            if (!type || name == kStorePrimaryKey)
                return fail(Error(kStoreErrorDomain, 2, "attribute " + entityName + "." + name + " has no known type"));
            entity.attributes.push_back({name, *type});
        }
        model.entities_.push_back(std::move(entity));
    }
    return model;
}

// ---- objects ----

ManagedObject::ManagedObject(const EntityDescription* entity, std::int64_t objectID)
    : entity_(entity), objectID_(objectID), values_(entity->attributes.size()) {}

std::int64_t ManagedObject::objectID() const {
    std::lock_guard lock(mutex_);
    return objectID_;
}

// Copies the value under the object's lock. An unknown name and an unset attribute both read as
// absent.
AttributeValue ManagedObject::value(std::string_view attribute) const {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < entity_->attributes.size(); ++i)
        if (entity_->attributes[i].name == attribute) return values_[i];
    return std::monostate{};
}

// Each typed getter reads a value of another type as absent; for example, integer() on a Double
// attribute returns 0.
std::optional<std::string> ManagedObject::string(std::string_view a) const {
    auto v = value(a);
    if (auto s = std::get_if<std::string>(&v)) return *s;
    return std::nullopt;
}
std::int64_t ManagedObject::integer(std::string_view a) const {
    auto v = value(a);
    if (auto i = std::get_if<std::int64_t>(&v)) return *i;
    return 0;
}
double ManagedObject::doubleValue(std::string_view a) const {
    auto v = value(a);
    if (auto d = std::get_if<double>(&v)) return *d;
    return 0;
}
bool ManagedObject::boolean(std::string_view a) const {
    auto v = value(a);
    if (auto b = std::get_if<bool>(&v)) return *b;
    return false;
}
std::optional<Date> ManagedObject::date(std::string_view a) const {
    auto v = value(a);
    if (auto d = std::get_if<Date>(&v)) return *d;
    return std::nullopt;
}

// Only the first attribute with the name is tried. Without nilAllowed, the types must match. With
// it, an absent value is accepted whatever the attribute's type, and any other value still needs a
// match. Each refusal is logged and returns false.
bool ManagedObject::set(std::string_view attribute, AttributeValue v, AttributeType type, bool nilAllowed) {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < entity_->attributes.size(); ++i) {
        const auto& a = entity_->attributes[i];
        if (a.name != attribute) continue;
        if (!nilAllowed && a.type != type) break;
        if (std::holds_alternative<std::monostate>(v) || a.type == type) {
            // Writing an equal value succeeds without marking the attribute changed, so it does
            // not make the object count as changed.
            if (values_[i] == v) return true;
            values_[i] = std::move(v);
            // A set of indexes, so changing an attribute twice records it once.
            changed_.insert(i);
            return true;
        }
        break;
    }
    log::nslog("ManagedObject: " + entity_->name + " has no attribute '" + std::string(attribute) + "' of that type");
    return false;
}

bool ManagedObject::setString(std::string_view a, std::optional<std::string> v) {
    // An absent string is passed with nilAllowed, so it clears the named attribute whatever its
    // type.
    if (!v) return set(a, std::monostate{}, AttributeType::String, true);
    return set(a, std::move(*v), AttributeType::String, false);
}
bool ManagedObject::setInteger(std::string_view a, std::int64_t v) { return set(a, v, AttributeType::Integer64, false); }
bool ManagedObject::setDouble(std::string_view a, double v) { return set(a, v, AttributeType::Double, false); }
bool ManagedObject::setBool(std::string_view a, bool v) { return set(a, v, AttributeType::Boolean, false); }
bool ManagedObject::setDate(std::string_view a, std::optional<Date> v) {
    if (!v) return set(a, std::monostate{}, AttributeType::Date, true);
    return set(a, *v, AttributeType::Date, false);
}
// Looks up the attribute's own type so clearing passes the check. An unknown name goes on to set,
// which finds nothing, logs and returns false.
bool ManagedObject::setNil(std::string_view a) {
    const auto* desc = entity_->attribute(a);
    if (!desc) return set(a, std::monostate{}, AttributeType::String, false);
    return set(a, std::monostate{}, desc->type, true);
}

bool ManagedObject::isInserted() const {
    std::lock_guard lock(mutex_);
    return inserted_;
}
bool ManagedObject::isDeleted() const {
    std::lock_guard lock(mutex_);
    return deleted_;
}
bool ManagedObject::hasChanges() const {
    std::lock_guard lock(mutex_);
    return inserted_ || deleted_ || !changed_.empty();
}

// ---- context ----

ManagedObjectContext::ManagedObjectContext(PersistentStoreCoordinator& coordinator) : coordinator_(coordinator) {}

ManagedObjectPtr ManagedObjectContext::insertNewObject(std::string_view entityName) {
    const auto* entity = coordinator_.model().entity(entityName);
    if (!entity) {
        log::nslog("ManagedObjectContext: the data model has no entity '" + std::string(entityName) + "'");
        return nullptr;
    }
    // The object gets row ID 0 and stays out of the identity map until a save. Its flag is set
    // before the object is shared, so no lock is needed yet.
    auto object = std::make_shared<ManagedObject>(entity, 0);
    object->inserted_ = true;
    std::lock_guard lock(mutex_);
    inserted_.push_back(object);
    return object;
}

Result<std::vector<ManagedObjectPtr>> ManagedObjectContext::fetch(const FetchRequest& request) {
    const auto* entity = coordinator_.model().entity(request.entityName);
    if (!entity) return fail(Error(kStoreErrorDomain, 5, "the data model has no entity '" + request.entityName + "'"));
    // The context lock is held across the store read and the identity-map update, so concurrent
    // fetches cannot build two objects for one row.
    std::lock_guard lock(mutex_);
    auto rows = coordinator_.fetchRows(*entity);
    if (!rows) return fail(rows.error());

    std::vector<ManagedObjectPtr> found;
    for (auto& row : *rows) {
        // operator[] adds an empty entry for a row not seen before. An object that is already
        // registered keeps its own values, unsaved edits included, and this row's stored values
        // are ignored.
        auto& object = registered_[{entity, row.id}];
        if (!object) {
            object = std::make_shared<ManagedObject>(entity, row.id);
            object->values_ = std::move(row.values);
        }
        // Objects deleted in the context but not yet saved are left out, though their rows are
        // still stored.
        if (!object->isDeleted()) found.push_back(object);
    }
    // Unsaved inserts of the entity follow the stored rows; the predicate, sort and limit then
    // apply to both alike.
    for (const auto& object : inserted_)
        if (&object->entity() == entity) found.push_back(object);

    // The predicate runs on the objects after merging, so it sees unsaved values.
    if (request.predicate) std::erase_if(found, [&](const ManagedObjectPtr& o) { return !request.predicate(*o); });
    if (!request.sortDescriptors.empty()) {
        // Each object's keys are read once (a read copies the value under the object's lock), not
        // at every comparison; they sit in one block, row after row, and the objects' places are
        // sorted by them.
        const std::size_t width = request.sortDescriptors.size();
        std::vector<AttributeValue> keys;
        keys.reserve(found.size() * width);
        for (const auto& object : found)
            for (const auto& sd : request.sortDescriptors) keys.push_back(object->value(sd.key));
        std::vector<std::size_t> order(found.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        // stable_sort keeps the merged order for objects whose keys are all equal. Keys sit at
        // index row × width + column; with two descriptors, object 3's second key is keys[7].
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            for (std::size_t i = 0; i < width; ++i) {
                int c = compareValues(keys[a * width + i], keys[b * width + i]);
                // The first unequal key decides; a descending descriptor flips the comparison.
                if (c != 0) return request.sortDescriptors[i].ascending ? c < 0 : c > 0;
            }
            return false;
        });
        std::vector<ManagedObjectPtr> sorted;
        sorted.reserve(found.size());
        for (std::size_t i : order) sorted.push_back(std::move(found[i]));
        found = std::move(sorted);
    }
    // The limit applies after sorting, and a limit of 0 returns an empty list.
    if (request.fetchLimit && found.size() > *request.fetchLimit) found.resize(*request.fetchLimit);
    return found;
}

void ManagedObjectContext::deleteObject(const ManagedObjectPtr& object) {
    if (!object) return;
    std::lock_guard lock(mutex_);
    // An unsaved insert is dropped from the pending list, so it never reaches the store. It is
    // still marked deleted for whoever holds it. The context lock is taken before the object's, in
    // the same order as fetch and save.
    if (auto it = std::find(inserted_.begin(), inserted_.end(), object); it != inserted_.end()) {
        inserted_.erase(it);
        std::lock_guard objectLock(object->mutex_);
        object->inserted_ = false;
        object->deleted_ = true;
        return;
    }
    auto it = registered_.find({&object->entity(), object->objectID()});
    // Only the very object registered for its entity and row ID is deleted; objects this context
    // does not know are ignored.
    if (it == registered_.end() || it->second != object) return;
    // A second delete of the same object is ignored, so the store is asked to delete each row only
    // once.
    if (std::find(deleted_.begin(), deleted_.end(), object) != deleted_.end()) return;
    deleted_.push_back(object);
    std::lock_guard objectLock(object->mutex_);
    object->deleted_ = true;
}

bool ManagedObjectContext::hasChanges() const {
    std::lock_guard lock(mutex_);
    if (!inserted_.empty() || !deleted_.empty()) return true;
    // Any registered object with changed attributes counts, as well as pending inserts and
    // deletes.
    return std::any_of(registered_.begin(), registered_.end(), [](const auto& entry) { return entry.second->hasChanges(); });
}

Result<void> ManagedObjectContext::save() {
    std::lock_guard lock(mutex_);
    std::vector<ManagedObjectPtr> updated;
    for (const auto& [key, o] : registered_)
        if (!o->isDeleted() && o->hasChanges()) updated.push_back(o);
    // With nothing to write, the store is not touched.
    if (inserted_.empty() && deleted_.empty() && updated.empty()) return {};
    // On failure, the function returns before any flag or list is cleared, so every change stays
    // for the next save.
    if (auto r = coordinator_.save(inserted_, updated, deleted_); !r) return r;
    for (const auto& o : inserted_) {
        std::lock_guard objectLock(o->mutex_);
        o->inserted_ = false;
        o->changed_.clear();
        // A saved insert joins the identity map under the row ID it holds after the coordinator's
        // save, so later fetches of its row return this object.
        registered_[{o->entity_, o->objectID_}] = o;
    }
    inserted_.clear();
    for (const auto& o : updated) {
        std::lock_guard objectLock(o->mutex_);
        o->changed_.clear();
    }
    // Deleted rows leave the identity map; the objects keep their deleted flag.
    for (const auto& o : deleted_) registered_.erase({&o->entity(), o->objectID()});
    deleted_.clear();
    return {};
}

// ---- the stack ----

CoreDataService& CoreDataService::shared() {
    // One instance per process. call_once connects the quit hook once; when no application object
    // exists at the first call, no hook is connected and later calls do not try again.
    static CoreDataService instance;
    static std::once_flag quitHook;
    std::call_once(quitHook, [] {
        // Unsaved changes are written when the application quits.
        if (auto* app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { instance.saveContext(); });
    });
    return instance;
}

CoreDataService::CoreDataService() = default;
CoreDataService::CoreDataService(std::filesystem::path storeFile) : storeFile_(std::move(storeFile)) {}
CoreDataService::~CoreDataService() = default;

// A missing Info value, which the header names as the bundle identifier, makes the lookup throw;
// the exception becomes "no default file".
std::optional<std::filesystem::path> CoreDataService::defaultStoreFile() {
    try {
        return applicationSupportFolderURL() / "MorvexVPN.sqlite";
    } catch (const MissingInfoValue&) {
        return std::nullopt;
    }
}

ManagedObjectModel& CoreDataService::managedObjectModel() {
    // model_ is created before loading, so a missing or unreadable model leaves an empty model
    // rather than null. insertNewObject then returns null and fetch fails for every entity.
    std::call_once(modelOnce_, [this] {
        model_ = std::make_unique<ManagedObjectModel>();
        auto file = Bundle::main().pathForResource("MorvexVPN", "momd");
        if (!file) {
            log::print("Error in loading the data model: the resource MorvexVPN.momd is missing");
            return;
        }
        if (auto loaded = ManagedObjectModel::load(*file)) *model_ = std::move(*loaded);
        else log::print("Error in loading the data model: " + loaded.error().message);
    });
    return *model_;
}

PersistentStoreCoordinator& CoreDataService::persistantStoreCoordinator() {
    // The coordinator is created even when no store can be added, so the failure is logged rather
    // than thrown and callers always get an object.
    std::call_once(coordinatorOnce_, [this] {
        coordinator_ = std::make_unique<PersistentStoreCoordinator>(managedObjectModel());
        // A file given to the constructor takes precedence over the default location.
        auto file = storeFile_ ? storeFile_ : defaultStoreFile();
        if (!file) {
            log::print("Error in adding persistance store: the Info value \"Application Bundle identifier\" is missing");
            return;
        }
        // A fresh install has no folder yet.
        if (!paths::ensureDirectory(file->parent_path())) {
            log::print("Error in adding persistance store: cannot create " + file->parent_path().string());
            return;
        }
        // The library would wait on a FIFO for good: what is no regular file is reported and kept.
        auto opened = paths::openStoreFile(*file, std::numeric_limits<std::uint64_t>::max());
        // The file is opened only to check what it is, and the descriptor is closed at once.
        if (opened) ::close(*opened);
        // Only an unfit file skips the store. Other refusals, such as a file that does not exist
        // yet, still go on to addPersistentStore, which opens or creates it.
        if (!opened && opened.error().kind == paths::FileRefusal::Kind::unfit)
            log::print("Error in adding persistance store: " + file->string() + " is no store file (" + opened.error().reason + ")");
        else if (auto r = coordinator_->addPersistentStore(*file); !r)
            log::print("Error in adding persistance store: " + r.error().message);
    });
    return *coordinator_;
}

ManagedObjectContext& CoreDataService::managedObjectContext() {
    std::call_once(contextOnce_, [this] {
        // Asking for the coordinator first builds the model, so the first call builds all three in
        // dependency order.
        context_ = std::make_unique<ManagedObjectContext>(persistantStoreCoordinator());
    });
    return *context_;
}

void CoreDataService::saveContext() {
    auto& context = managedObjectContext();
    // Without changes, the store is not touched; a failed save keeps the changes in the context.
    if (!context.hasChanges()) return;
    if (auto r = context.save(); !r) log::print("Error in saving managed object: " + r.error().message);
}

}  // namespace morvex
