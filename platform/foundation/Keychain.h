#pragma once
// Secret items under a key prefix: the real item name is the prefix followed by the key.
//
// Items live in the desktop's Secret Service (through libsecret) when the session bus offers one
// with a default collection, otherwise in a file of our own (mode 0600) in the configuration
// directory; a service passed over for want of such a collection is named once in the log. The
// choice is made once per process; MORVEX_KEYCHAIN=file forces the file, and
// MORVEX_KEYCHAIN=secret-service the service (still only with a default collection). libsecret is
// loaded (SharedLibrary) the first time the Secret Service is asked for, so a start maps neither it
// nor GLib's object libraries; a libsecret that cannot be loaded means the file store.
//
// One store holds the secrets. A locked collection is still the store: the first read or write of
// an item asks the service to unlock it, and the service shows its own prompt; while it stays locked
// a read finds nothing and a write fails (never a copy in the file). Items an earlier run left in
// the file move into the service once its collection is open (of two versions the newer stays; the
// file's items count as written when the file last was), and leave the file.
//
// The file is read as every store reads its own: a FIFO, a device or a file over kMaxStoreFileSize
// (or a symbolic link) is refused at once and moved aside like a damaged one, and copies that a
// write cut off by a kill left beside it are removed at the process's first use of the keychain,
// whichever store it uses. A set that did not reach the store
// answers false; the first one in a process posts kKeychainCannotSaveNotification, so the
// application can tell the user once that a secret could not be saved. CI runs the keychain's tests
// against a real Secret Service too (gnome-keyring, its collection locked and unlocked again).
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Value.h"

namespace morvex {

// Posted (once per process, on the thread whose set failed, with no object) when an item could not
// be written. Keychain::cannotSave() answers the same for code that starts later.
inline constexpr std::string_view kKeychainCannotSaveNotification = "MorvexKeychainCannotSaveNotification";

class Keychain {
public:
    enum class Backend { Automatic, SecretService, File };
    // When the item may be read; kept for callers that name it, both stores treat it alike.
    enum class Access { WhenUnlocked, AfterFirstUnlock, Always };
    // The largest file store read: its items are a few tokens and passwords.
    static constexpr std::uint64_t kMaxStoreFileSize = 4u << 20;

    explicit Keychain(std::string keyPrefix = {});

    const std::string& keyPrefix() const { return prefix_; }

    // Why a store could not be read: the collection stayed locked (its unlock prompt dismissed),
    // the service did not answer or cannot be reached, libsecret cannot be loaded, the file store
    // cannot be read. Not the same as an item that is not there: whoever would drop or replace an
    // item on "absent" must not do so on this.
    struct ReadFailure {
        std::string reason;
    };
    // The item; no value when the store answered that it holds no such item; a failure when it
    // could not be asked.
    template <typename T>
    using Lookup = std::expected<std::optional<T>, ReadFailure>;
    Lookup<Bytes> lookupData(std::string_view key) const;
    Lookup<std::string> lookup(std::string_view key) const;

    // The item, or nothing both when there is none and when it could not be read (the failure is
    // logged): for readers that only want a value and change nothing on its absence.
    std::optional<std::string> get(std::string_view key) const;
    std::optional<Bytes> getData(std::string_view key) const;
    std::optional<bool> getBool(std::string_view key) const;

    bool set(std::string_view value, std::string_view key, Access access = Access::WhenUnlocked);
    bool set(const char* value, std::string_view key, Access access = Access::WhenUnlocked) {
        return set(std::string_view(value), key, access);
    }
    bool set(const std::string& value, std::string_view key, Access access = Access::WhenUnlocked) {
        return set(std::string_view(value), key, access);
    }
    bool set(const Bytes& value, std::string_view key, Access access = Access::WhenUnlocked);
    bool set(bool value, std::string_view key, Access access = Access::WhenUnlocked);

    // Removes the item; removing an item that does not exist succeeds.
    bool deleteItem(std::string_view key);
    // Removes every item under this wrapper's prefix.
    bool clear();

    // The store in use by this process.
    static Backend activeBackend();
    // Overrides the choice for this process (tests).
    static void setBackend(Backend backend);

    // True once an item could not be written in this process.
    static bool cannotSave();
    // Forgets that, and which store file was cleaned of leftovers (tests moving the configuration).
    static void resetForTests();

private:
    std::string fullKey(std::string_view key) const { return prefix_ + std::string(key); }
    std::string prefix_;
};

}  // namespace morvex
