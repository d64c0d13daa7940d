#include "foundation/Keychain.h"

#include <libsecret/secret.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <expected>
#include <filesystem>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <cstdlib>
#include <mutex>
#include <nlohmann/json.hpp>

#include "foundation/Codec.h"
#include "foundation/KeychainFile.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Paths.h"
#include "foundation/SharedLibrary.h"

namespace morvex {

namespace {

std::mutex g_mutex;  // guards the backend choice and the file store
Keychain::Backend g_backend = Keychain::Backend::Automatic;
std::filesystem::path g_cleaned;  // the store file whose leftovers were removed (guarded by g_mutex)
std::atomic<bool> g_cannotSave{false};

// Called outside the store's lock: observers may use the keychain.
bool noteSaved(bool saved) {
    if (!saved && !g_cannotSave.exchange(true)) NotificationCenter::defaultCenter().post(kKeychainCannotSaveNotification);
    return saved;
}

std::filesystem::path storeFile();

// libsecret and the GLib object libraries under it are loaded the first time the Secret Service is
// asked for, not at start-up: most runs keep their items in the file store or touch the keychain
// only after the first window, and mapping and relocating those libraries would delay every start.
// Only the header's types and constants are compiled in; every function is looked up here.
struct SecretLibrary {
    decltype(&::secret_service_get_sync) serviceGetSync = nullptr;
    decltype(&::secret_collection_for_alias_sync) collectionForAliasSync = nullptr;
    decltype(&::secret_collection_get_locked) collectionGetLocked = nullptr;
    decltype(&::secret_password_lookup_binary_sync) lookupBinarySync = nullptr;
    decltype(&::secret_password_store_binary_sync) storeBinarySync = nullptr;
    decltype(&::secret_password_clear_sync) clearSync = nullptr;
    decltype(&::secret_password_searchv_sync) searchvSync = nullptr;
    decltype(&::secret_retrievable_get_attributes) retrievableGetAttributes = nullptr;
    decltype(&::secret_retrievable_get_modified) retrievableGetModified = nullptr;
    decltype(&::secret_value_new) valueNew = nullptr;
    decltype(&::secret_value_get) valueGet = nullptr;
    decltype(&::secret_value_unref) valueUnref = nullptr;
    decltype(&::g_error_free) errorFree = nullptr;
    decltype(&::g_object_unref) objectUnref = nullptr;
    decltype(&::g_hash_table_new) hashTableNew = nullptr;
    decltype(&::g_hash_table_lookup) hashTableLookup = nullptr;
    decltype(&::g_hash_table_insert) hashTableInsert = nullptr;
    decltype(&::g_hash_table_unref) hashTableUnref = nullptr;
    decltype(&::g_list_free_full) listFreeFull = nullptr;
    decltype(&::g_str_hash) strHash = nullptr;
    decltype(&::g_str_equal) strEqual = nullptr;
    std::string failure;  // why the library is not there; empty once it is
};

// The library, loaded once; nullptr (and `why` says why) when it cannot be loaded or lacks a
// function, in which case the items go to the file store.
const SecretLibrary* secretLibrary(std::string* why = nullptr) {
    static const SecretLibrary library = [] {
        SecretLibrary l;
        SharedLibrary secret("libsecret-1.so.0");  // the handle stays open for the rest of the run
        secret.find(l.serviceGetSync, "secret_service_get_sync");
        secret.find(l.collectionForAliasSync, "secret_collection_for_alias_sync");
        secret.find(l.collectionGetLocked, "secret_collection_get_locked");
        secret.find(l.lookupBinarySync, "secret_password_lookup_binary_sync");
        secret.find(l.storeBinarySync, "secret_password_store_binary_sync");
        secret.find(l.clearSync, "secret_password_clear_sync");
        secret.find(l.searchvSync, "secret_password_searchv_sync");
        secret.find(l.retrievableGetAttributes, "secret_retrievable_get_attributes");
        secret.find(l.retrievableGetModified, "secret_retrievable_get_modified");
        secret.find(l.valueNew, "secret_value_new");
        secret.find(l.valueGet, "secret_value_get");
        secret.find(l.valueUnref, "secret_value_unref");
        // GLib's own functions, from the libraries libsecret brought in.
        secret.find(l.errorFree, "g_error_free");
        secret.find(l.objectUnref, "g_object_unref");
        secret.find(l.hashTableNew, "g_hash_table_new");
        secret.find(l.hashTableLookup, "g_hash_table_lookup");
        secret.find(l.hashTableInsert, "g_hash_table_insert");
        secret.find(l.hashTableUnref, "g_hash_table_unref");
        secret.find(l.listFreeFull, "g_list_free_full");
        secret.find(l.strHash, "g_str_hash");
        secret.find(l.strEqual, "g_str_equal");
        l.failure = secret.failure();
        return l;
    }();
    if (!library.failure.empty()) {
        if (why) *why = library.failure;
        return nullptr;
    }
    return &library;
}

// The state of the Secret Service's default collection. Only reads the alias and the collection's
// state: never prompts, never creates anything.
enum class Collection { missing, locked, open };

Collection defaultCollection(std::string& why) {
    const SecretLibrary* secret = secretLibrary(&why);
    if (!secret) return Collection::missing;
    GError* error = nullptr;
    SecretService* service = secret->serviceGetSync(SECRET_SERVICE_NONE, nullptr, &error);
    if (!service) {
        why = error ? error->message : "no service";
        if (error) secret->errorFree(error);
        return Collection::missing;
    }
    SecretCollection* collection =
        secret->collectionForAliasSync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    secret->objectUnref(service);
    if (!collection) {
        why = error ? error->message : "it has no default collection";
        if (error) secret->errorFree(error);
        return Collection::missing;
    }
    const bool locked = secret->collectionGetLocked(collection);
    secret->objectUnref(collection);
    if (locked) why = "its default collection is locked";
    return locked ? Collection::locked : Collection::open;
}

// The Secret Service when it has a default collection, open or locked: a locked one is opened
// through the service's own prompt when an item is first read or written, and the items never go
// anywhere else meanwhile (two stores would each hold a version of the same secret). Without a
// default collection (a keyring daemon nobody set up at log-in) the file store, said once.
Keychain::Backend secretServiceOrFile() {
    std::string why;
    switch (defaultCollection(why)) {
        case Collection::open: return Keychain::Backend::SecretService;
        case Collection::locked:
            log::nslog("Keychain: the Secret Service's default collection is locked; it asks to unlock it when an "
                       "item is first needed");
            return Keychain::Backend::SecretService;
        case Collection::missing: break;
    }
    log::nslog("Keychain: the Secret Service cannot keep items without asking (" + why +
               "); keeping them in the private file " + storeFile().string() + " (mode 0600) instead");
    return Keychain::Backend::File;
}

Keychain::Backend resolveBackend() {
    if (g_backend != Keychain::Backend::Automatic) return g_backend;
    const char* forced = std::getenv("MORVEX_KEYCHAIN");
    if (forced && std::string_view(forced) == "file") return g_backend = Keychain::Backend::File;
    if (forced && std::string_view(forced) == "secret-service") return g_backend = secretServiceOrFile();
    g_backend = Keychain::Backend::File;
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (bus && *bus) {
        auto connection = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "morvex-keychain-probe");
        if (connection.isConnected()) {
            auto* iface = connection.interface();
            const QString name = "org.freedesktop.secrets";
            if (iface->isServiceRegistered(name).value() || iface->activatableServiceNames().value().contains(name))
                g_backend = Keychain::Backend::SecretService;
        }
        QDBusConnection::disconnectFromBus("morvex-keychain-probe");
    }
    if (g_backend == Keychain::Backend::SecretService) g_backend = secretServiceOrFile();
    return g_backend;
}

// --- file store -------------------------------------------------------------------------------

std::filesystem::path storeFile() { return paths::configDirectory() / "keychain.json"; }

// The items, or nothing when the store exists but cannot be read: writing over a store we could
// not read would lose every other item in it. What no store reads (a FIFO, a device, a file over
// the bound) and what does not parse is damage: moved aside, said, and the store starts afresh.
// A write cut off by a kill leaves its temporary copy of every secret beside the store. They go at
// the process's first use of the keychain, whichever store it uses now: a run that keeps its items in
// the Secret Service removes what an earlier run of the file store left. Caller holds g_mutex.
void removeLeftovers(const std::filesystem::path& file) {
    if (g_cleaned == file) return;
    if (auto removed = paths::removeTemporaries(file); removed > 0)
        log::nslog("Keychain: removed " + std::to_string(removed) + " unfinished write(s) of " + file.string());
    g_cleaned = file;
}

std::optional<nlohmann::json> readStore() {
    const auto file = storeFile();
    removeLeftovers(file);
    auto text = paths::readStoreFile(file, Keychain::kMaxStoreFileSize);
    std::string damage;
    if (!text) {
        switch (text.error().kind) {
            case paths::FileRefusal::Kind::absent: return nlohmann::json::object();
            case paths::FileRefusal::Kind::unreadable:
                log::nslog("Keychain: cannot read the item store " + file.string() + ": " + text.error().reason);
                return std::nullopt;
            case paths::FileRefusal::Kind::unfit: damage = text.error().reason; break;
        }
    }
    if (text) {
        auto j = keychainfile::parseItems(*text);
        if (j) return std::move(*j);
        damage = j.error();
    }
    auto aside = paths::moveAside(file);
    if (!aside) {
        log::nslog("Keychain: item store is damaged (" + damage + ") and cannot be moved aside");
        return std::nullopt;
    }
    log::nslog("Keychain: item store is damaged (" + damage + "); moved aside to " + aside->string());
    return nlohmann::json::object();
}

bool writeStore(const nlohmann::json& j) {
    return paths::writeFileAtomically(storeFile(), keychainfile::encodeItems(j), 0600);
}

// --- Secret Service ---------------------------------------------------------------------------

const SecretSchema* schema() {
    static const SecretSchema s = {
        "com.morvex.vpn.Keychain",
        SECRET_SCHEMA_NONE,
        {{"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &s;
}

void logError(const SecretLibrary& secret, const char* what, GError* error) {
    if (!error) return;
    log::nslog(std::string("Keychain: ") + what + " failed: " + error->message);
    secret.errorFree(error);
}

// The library, or nullptr with the reason logged: the Secret Service was chosen (or set) while
// libsecret cannot be loaded, so the call fails as an unreachable service would.
const SecretLibrary* secretLibraryFor(const char* what) {
    std::string why;
    const SecretLibrary* secret = secretLibrary(&why);
    if (!secret) log::nslog(std::string("Keychain: ") + what + " failed: " + why);
    return secret;
}

// When the service's items of that name were last changed (seconds since 1970), without unlocking
// or reading them: no value when it has none, the reason when the search failed.
std::expected<std::optional<std::uint64_t>, std::string> secretModified(const std::string& key) {
    std::string why;
    const SecretLibrary* secret = secretLibrary(&why);
    if (!secret) return std::unexpected(why);
    GError* error = nullptr;
    GHashTable* attributes = secret->hashTableNew(secret->strHash, secret->strEqual);
    secret->hashTableInsert(attributes, const_cast<char*>("account"), const_cast<char*>(key.c_str()));
    GList* items = secret->searchvSync(schema(), attributes, SECRET_SEARCH_ALL, nullptr, &error);
    secret->hashTableUnref(attributes);
    if (error) {
        why = error->message;
        secret->errorFree(error);
        return std::unexpected(why);
    }
    std::optional<std::uint64_t> newest;
    for (GList* l = items; l; l = l->next) {
        const std::uint64_t modified = secret->retrievableGetModified(static_cast<SecretRetrievable*>(l->data));
        newest = std::max(newest.value_or(0), modified);
    }
    secret->listFreeFull(items, secret->objectUnref);
    return newest;
}

Keychain::Lookup<Bytes> secretGet(const std::string& key) {
    auto failed = [](std::string why) {
        log::nslog("Keychain: lookup failed: " + why);
        return std::unexpected(Keychain::ReadFailure{std::move(why)});
    };
    std::string why;
    const SecretLibrary* secret = secretLibrary(&why);
    if (!secret) return failed(why);
    GError* error = nullptr;
    SecretValue* value = secret->lookupBinarySync(schema(), nullptr, &error, "account", key.c_str(), nullptr);
    if (error) {
        why = error->message;
        secret->errorFree(error);
        return failed(why);
    }
    if (!value) {
        // No secret came back. A lookup whose unlock prompt was dismissed (or that no prompt could be
        // shown for) answers the same as one that found nothing: the item may still be there,
        // locked. It is absent only when the service says so without unlocking anything and the
        // default collection, where every item is stored, is open.
        auto inService = secretModified(key);
        if (!inService) return failed("cannot search the service: " + inService.error());
        if (*inService) return failed("the item is locked");
        if (defaultCollection(why) != Collection::open) return failed(why.empty() ? "its default collection is not open" : why);
        return std::optional<Bytes>();
    }
    gsize length = 0;
    const gchar* bytes = secret->valueGet(value, &length);
    Bytes out(reinterpret_cast<const std::uint8_t*>(bytes), reinterpret_cast<const std::uint8_t*>(bytes) + length);
    secret->valueUnref(value);
    return std::optional<Bytes>(std::move(out));
}

bool secretSet(const std::string& key, const Bytes& data) {
    const SecretLibrary* secret = secretLibraryFor("store");
    if (!secret) return false;
    GError* error = nullptr;
    SecretValue* value = secret->valueNew(reinterpret_cast<const gchar*>(data.data()),
                                          static_cast<gssize>(data.size()), "application/octet-stream");
    std::string label = "MorvexVPN: " + key;
    gboolean ok = secret->storeBinarySync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value,
                                          nullptr, &error, "account", key.c_str(), nullptr);
    secret->valueUnref(value);
    logError(*secret, "store", error);
    return ok;
}

bool secretDelete(const std::string& key) {
    const SecretLibrary* secret = secretLibraryFor("delete");
    if (!secret) return false;
    GError* error = nullptr;
    secret->clearSync(schema(), nullptr, &error, "account", key.c_str(), nullptr);
    if (error) {
        logError(*secret, "delete", error);
        return false;
    }
    return true;  // a missing item is not an error
}

// Items left in the file store (kept there by an earlier run while the Secret Service had no usable
// collection) move into the service once its default collection is open, so one store holds every
// secret: of two versions of an item the newer stays, and the file's items count as written when
// the file last was (a tie goes to the file, whose items were written while the service could not
// take them). What the service took, or had newer, leaves the file; the file goes with its last item.
// Looks at the collection only while a file store exists. Caller holds g_mutex.
void absorbFileStore() {
    const auto file = storeFile();
    removeLeftovers(file);
    std::error_code ec;
    const auto written = std::filesystem::last_write_time(file, ec);
    if (ec) return;  // no file store
    std::string why;
    if (defaultCollection(why) != Collection::open) return;  // they wait in the file until it opens
    auto store = readStore();
    if (!store) return;
    const auto fileTime = static_cast<std::uint64_t>(std::max<std::int64_t>(
        0, std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::file_clock::to_sys(written).time_since_epoch())
               .count()));
    nlohmann::json left = nlohmann::json::object();
    std::size_t moved = 0, older = 0;
    for (auto it = store->begin(); it != store->end(); ++it) {
        if (!it->is_string()) continue;  // no item a reader would find
        const auto value = base64Decode(it->get<std::string>());
        const auto inService = secretModified(it.key());
        if (!inService) {  // the service's version is unknown: it is not written over
            left[it.key()] = *it;
            continue;
        }
        if (*inService && **inService > fileTime) {
            ++older;
            continue;
        }
        if (value && secretSet(it.key(), *value)) ++moved;
        else left[it.key()] = *it;  // kept for the next try
    }
    const bool done = left.empty() ? std::filesystem::remove(file, ec) : writeStore(left);
    log::nslog("Keychain: moved " + std::to_string(moved) + " item(s) from the private file " + file.string() +
               " into the Secret Service" + (older ? " (" + std::to_string(older) + " older than the service's dropped)" : "") +
               (left.empty() ? "" : "; " + std::to_string(left.size()) + " could not be moved and wait in the file") +
               (done ? "" : "; the file could not be updated"));
}

bool secretClearPrefix(const std::string& prefix) {
    const SecretLibrary* secret = secretLibraryFor("search");
    if (!secret) return false;
    GError* error = nullptr;
    GHashTable* attributes = secret->hashTableNew(secret->strHash, secret->strEqual);
    GList* items = secret->searchvSync(schema(), attributes, SECRET_SEARCH_ALL, nullptr, &error);
    secret->hashTableUnref(attributes);
    if (error) {
        logError(*secret, "search", error);
        return false;
    }
    bool ok = true;
    for (GList* l = items; l; l = l->next) {
        auto* item = static_cast<SecretRetrievable*>(l->data);
        GHashTable* attrs = secret->retrievableGetAttributes(item);
        const char* account = static_cast<const char*>(secret->hashTableLookup(attrs, "account"));
        if (account && std::string_view(account).starts_with(prefix)) ok = secretDelete(account) && ok;
        secret->hashTableUnref(attrs);
    }
    secret->listFreeFull(items, secret->objectUnref);
    return ok;
}

}  // namespace

Keychain::Keychain(std::string keyPrefix) : prefix_(std::move(keyPrefix)) {}

Keychain::Backend Keychain::activeBackend() {
    std::lock_guard lock(g_mutex);
    return resolveBackend();
}

void Keychain::setBackend(Backend backend) {
    std::lock_guard lock(g_mutex);
    g_backend = backend;
}

bool Keychain::cannotSave() { return g_cannotSave.load(); }

void Keychain::resetForTests() {
    std::lock_guard lock(g_mutex);
    g_cannotSave = false;
    g_cleaned.clear();
}

Keychain::Lookup<Bytes> Keychain::lookupData(std::string_view key) const {
    std::lock_guard lock(g_mutex);
    auto full = fullKey(key);
    if (resolveBackend() == Backend::SecretService) {
        absorbFileStore();
        return secretGet(full);
    }
    auto store = readStore();
    if (!store) return std::unexpected(ReadFailure{"the item store " + storeFile().string() + " cannot be read"});
    auto it = store->find(full);
    if (it == store->end() || !it->is_string()) return std::optional<Bytes>();
    return base64Decode(it->get<std::string>());
}

Keychain::Lookup<std::string> Keychain::lookup(std::string_view key) const {
    auto data = lookupData(key);
    if (!data) return std::unexpected(data.error());
    if (!*data) return std::optional<std::string>();
    return std::optional<std::string>(toString(**data));
}

std::optional<Bytes> Keychain::getData(std::string_view key) const { return lookupData(key).value_or(std::nullopt); }

std::optional<std::string> Keychain::get(std::string_view key) const {
    auto data = getData(key);
    if (!data) return std::nullopt;
    return toString(*data);
}

std::optional<bool> Keychain::getBool(std::string_view key) const {
    auto data = getData(key);
    if (!data || data->size() != 1) return std::nullopt;
    return (*data)[0] == 1;
}

bool Keychain::set(const Bytes& value, std::string_view key, Access) {
    bool saved = false;
    {
        std::lock_guard lock(g_mutex);
        auto full = fullKey(key);
        if (resolveBackend() == Backend::SecretService) {
            absorbFileStore();  // first, so an older file item never ends up over this one
            saved = secretSet(full, value);
        } else if (auto store = readStore()) {
            (*store)[full] = base64Encode(value);
            saved = writeStore(*store);
            if (!saved) log::nslog("Keychain: the item store " + storeFile().string() + " could not be written");
        }
    }
    return noteSaved(saved);
}

bool Keychain::set(std::string_view value, std::string_view key, Access access) {
    return set(toBytes(value), key, access);
}

bool Keychain::set(bool value, std::string_view key, Access access) {
    return set(Bytes{static_cast<std::uint8_t>(value ? 1 : 0)}, key, access);
}

bool Keychain::deleteItem(std::string_view key) {
    std::lock_guard lock(g_mutex);
    auto full = fullKey(key);
    if (resolveBackend() == Backend::SecretService) {
        absorbFileStore();  // first, so a copy of the item in the file does not come back
        return secretDelete(full);
    }
    auto store = readStore();
    if (!store) return false;
    if (!store->contains(full)) return true;
    store->erase(full);
    return writeStore(*store);
}

bool Keychain::clear() {
    std::lock_guard lock(g_mutex);
    if (resolveBackend() == Backend::SecretService) {
        absorbFileStore();
        return secretClearPrefix(prefix_);
    }
    auto store = readStore();
    if (!store) return false;
    for (auto it = store->begin(); it != store->end();) {
        if (std::string_view(it.key()).starts_with(prefix_)) it = store->erase(it);
        else ++it;
    }
    return writeStore(*store);
}

}  // namespace morvex
