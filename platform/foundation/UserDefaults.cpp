#include "foundation/UserDefaults.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "foundation/DefaultsJournal.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Paths.h"

namespace morvex {

namespace {
// The damaged store found in this process and not yet told: where its file went (empty when it
// could not be moved).
std::mutex g_damageMutex;
std::optional<std::filesystem::path> g_damagedStore;

void noteDamagedStore(std::filesystem::path aside) {
    std::lock_guard lock(g_damageMutex);
    g_damagedStore = std::move(aside);
}

// The preferences file as the store read it, open for the values it left unread.
class FileSource final : public defaults::JournalSource {
public:
    explicit FileSource(int fd) : fd_(fd) {}
    ~FileSource() override { ::close(fd_); }
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    std::optional<std::string> read(std::size_t offset, std::size_t length) const override {
        std::string out(length, '\0');
        std::size_t done = 0;
        while (done < length) {
            const ssize_t n = ::pread(fd_, out.data() + done, length - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return std::nullopt;  // cut short since, or unreadable
            done += static_cast<std::size_t>(n);
        }
        return out;
    }

private:
    int fd_;
};
}  // namespace

// The on-disk form is an append-only journal (DefaultsJournal.h). Each set appends one record with
// a single write(2), so a returned set is in the kernel's page cache and survives the process being
// killed, and a set costs the same however large the other values are. When the journal has grown
// well past the live data it is rewritten (to a temporary file, then renamed over the old one).
//
// What the store holds in memory is always what its file holds: a set changes memory only after
// its record is written, so a set refused by the disk is never read back (nor lost at the next start
// after having been seen).
class UserDefaults::Store {
public:
    Store(std::string suite, std::filesystem::path file) : suite_(std::move(suite)), file_(std::move(file)) {
        load();
    }
    ~Store() {
        if (fd_ >= 0) ::close(fd_);
    }

    const std::string& suite() const { return suite_; }
    const std::filesystem::path& file() const { return file_; }

    std::optional<Value> get(std::string_view key) const {
        std::lock_guard lock(mutex_);
        auto it = values_.find(std::string(key));
        if (it == values_.end() || !readLocked(it)) return std::nullopt;
        return it->second.value;
    }

    std::vector<std::string> keys() const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        out.reserve(values_.size());
        for (const auto& [k, _] : values_) out.push_back(k);
        return out;
    }

    enum class Outcome { Stored, TooDeep, NotWritten };

    // What the key holds afterwards (the value given, when the file refused it). `changed` tells
    // whether the key was absent and is now stored.
    std::pair<Value, Outcome> setIfAbsent(std::string_view key, const Value& value, bool& changed) {
        changed = false;
        if (tooDeep(key, value)) return {value, Outcome::TooDeep};
        std::string record = defaults::encodeRecord(key, &value);
        std::lock_guard lock(mutex_);
        if (auto it = values_.find(std::string(key)); it != values_.end() && readLocked(it))
            return {it->second.value, Outcome::Stored};
        const bool stored = storeLocked(key, &value, record);
        changed = stored;
        return {value, stored ? Outcome::Stored : Outcome::NotWritten};
    }

    // `changed` tells whether a stored write changed what the key holds.
    Outcome set(std::string_view key, const Value* value, bool& changed) {
        changed = false;
        if (value && tooDeep(key, *value)) return Outcome::TooDeep;
        std::string record = defaults::encodeRecord(key, value);
        std::lock_guard lock(mutex_);
        const bool differs = differsLocked(key, value);
        if (!storeLocked(key, value, record)) return Outcome::NotWritten;
        changed = differs;
        return Outcome::Stored;
    }

    bool rewrite() {
        std::lock_guard lock(mutex_);
        return compact();
    }

private:
    using Values = std::unordered_map<std::string, defaults::JournalEntry>;

    // Reads a value left unread when the file was (a large one); one that does not read is left
    // out, as if never set, and said once. False when it was left out.
    bool readLocked(Values::iterator it) const {
        if (defaults::readUnread(it->second)) return true;
        log::nslog("UserDefaults: the value of \"" + it->first + "\" in " + file_.string() +
                   " does not read; it is left out");
        liveBytes_ -= it->second.recordSize;
        values_.erase(it);
        return false;
    }

    // Whether storing `value` (none: removing) would change what the key holds.
    bool differsLocked(std::string_view key, const Value* value) const {
        auto it = values_.find(std::string(key));
        if (it == values_.end()) return value != nullptr;
        if (!value || !readLocked(it)) return true;  // a value that does not read is left out: now one is stored
        return !(it->second.value == *value);
    }

    bool tooDeep(std::string_view key, const Value& value) const {
        if (!value.nestsDeeperThan(kMaxValueDepth)) return false;
        log::nslog("UserDefaults: not storing \"" + std::string(key) + "\" in " + file_.string() + ": lists nest more than " +
                   std::to_string(kMaxValueDepth) + " levels deep");
        return true;
    }

    bool storeLocked(std::string_view key, const Value* value, const std::string& record) {
        std::string k(key);
        auto it = values_.find(k);
        if (!value && it == values_.end()) return true;  // nothing to remove, nothing to write
        if (!append(record)) return false;
        if (value) {
            if (it == values_.end()) it = values_.emplace(k, defaults::JournalEntry{}).first;
            liveBytes_ -= it->second.recordSize;
            it->second = defaults::JournalEntry{*value, record.size()};  // no longer the file's unread value
            liveBytes_ += record.size();
        } else {
            liveBytes_ -= it->second.recordSize;
            values_.erase(it);
        }
        if (journalBytes_ > 2 * liveBytes_ + kCompactSlack && journalBytes_ >= retryCompactionAt_) compact();
        return true;
    }

    static constexpr std::size_t kCompactSlack = 256u << 10;

    static bool writeAll(int fd, const char* p, std::size_t n) {
        while (n > 0) {
            ssize_t w = ::write(fd, p, n);
            if (w < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            p += w;
            n -= static_cast<std::size_t>(w);
        }
        return true;
    }

    void openJournal() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = ::open(file_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW, 0600);
        if (fd_ < 0) log::nslog("UserDefaults: cannot open " + file_.string() + ": " + std::strerror(errno));
    }

    // Appends one whole record; false (with the file as it was) when it could not be written.
    bool append(const std::string& record) {
        if (fd_ < 0) {
            // No journal to append to: the file was never written whole (a fresh store on a full
            // disk) or a failed write could not be cut off. Only a full rewrite starts it again.
            if (journalBytes_ == 0 && !compact()) return failed("could not be written");
            if (fd_ < 0) openJournal();
            if (fd_ < 0) return failed("could not be opened");
        }
        if (!writeAll(fd_, record.data(), record.size())) {
            const int error = errno;
            // Part of the record may have reached the file (a full disk); cut it off, or every
            // record appended after it would be read as damage at the next start.
            if (::ftruncate(fd_, static_cast<off_t>(journalBytes_)) != 0) {
                ::close(fd_);
                fd_ = -1;
                journalBytes_ = 0;  // unknown tail: the next set rewrites the whole file first
            }
            return failed(std::string("write failed: ") + std::strerror(error));
        }
        journalBytes_ += record.size();
        return true;
    }

    bool failed(const std::string& why) {
        log::nslog("UserDefaults: a value for " + file_.string() + " was not stored (" + why + ")");
        return false;
    }

    bool compact() {
        for (auto it = values_.begin(); it != values_.end();) {
            auto next = std::next(it);
            readLocked(it);  // a rewrite writes values, so every one is read first
            it = next;
        }
        std::string contents(defaults::kJournalMagic);
        std::size_t live = 0;
        for (auto& [k, entry] : values_) {
            std::string record = defaults::encodeRecord(k, &entry.value);
            entry.recordSize = record.size();
            live += record.size();
            contents += record;
        }
        liveBytes_ = live;
        if (!paths::writeFileAtomically(file_, contents, 0600)) {
            log::nslog("UserDefaults: could not rewrite " + file_.string());
            // The journal as it stands is still whole; try again once it has grown a little more.
            retryCompactionAt_ = journalBytes_ + kCompactSlack;
            return false;
        }
        retryCompactionAt_ = 0;
        journalBytes_ = contents.size();
        openJournal();
        return true;
    }

    void load() {
        paths::ensureDirectory(file_.parent_path());
        // A rewrite cut off by a kill leaves its temporary file behind; nothing else would remove it.
        if (auto removed = paths::removeTemporaries(file_); removed > 0)
            log::nslog("UserDefaults: removed " + std::to_string(removed) + " unfinished rewrite(s) of " + file_.string());
        // Never waits on a FIFO nor reads a device or a file past the bound: such a file is damage.
        auto opened = paths::openStoreFile(file_, kMaxStoreFileSize);
        if (!opened) {
            if (opened.error().kind == paths::FileRefusal::Kind::unfit) {
                auto aside = paths::moveAside(file_);
                log::nslog("UserDefaults: store " + file_.string() + " is no store file (" + opened.error().reason + "); " +
                           (aside ? "moved aside to " + aside->string() : std::string("it could not be moved aside")));
                noteDamagedStore(aside ? *aside : std::filesystem::path());
            } else if (opened.error().kind == paths::FileRefusal::Kind::unreadable) {
                log::nslog("UserDefaults: cannot read " + file_.string() + ": " + opened.error().reason);
            }
            compact();  // a fresh store: write the header
            return;
        }
        const int fd = *opened;
        // The file is read through a read-only mapping of its pages in the page cache rather than
        // copied: the cached lists make it a few hundred KB, and copying them would have the start
        // allocate and fill that much fresh memory. The mapping goes once the records are walked;
        // large values are read again through the descriptor, which keeps the file as it was read
        // (even once a rewrite has renamed another over it).
        auto source = std::make_shared<const FileSource>(fd);
        auto mapped = paths::MappedFile::map(fd);
        std::optional<std::string> copied;
        if (!mapped) {
            auto text = paths::readStoreFile(fd, kMaxStoreFileSize);
            if (!text) {
                log::nslog("UserDefaults: cannot read " + file_.string() + ": " + text.error().reason);
                compact();
                return;
            }
            copied = std::move(*text);
        }
        const std::string_view data = mapped ? mapped->bytes() : std::string_view(*copied);
        auto read = defaults::readJournal(data, source);
        const std::size_t dataSize = data.size();
        mapped.reset();
        values_ = std::move(read.values);
        if (!read.damage.empty()) {
            auto aside = paths::moveAside(file_);
            log::nslog("UserDefaults: store " + file_.string() + " is damaged (" + read.damage + "); " +
                       (aside ? "moved aside to " + aside->string() : std::string("it could not be moved aside")) +
                       ", keeping the " + std::to_string(values_.size()) + " values read before the damage");
            noteDamagedStore(aside ? *aside : std::filesystem::path());
        }
        liveBytes_ = 0;
        for (const auto& [_, e] : values_) liveBytes_ += e.recordSize;
        // Rewrite when damaged (the old file is aside) or when a torn tail must go; otherwise
        // append to the file as it is.
        if (!read.damage.empty() || read.end != dataSize) {
            compact();
        } else {
            journalBytes_ = dataSize;
            openJournal();
        }
    }

    std::string suite_;
    std::filesystem::path file_;
    mutable std::mutex mutex_;
    mutable Values values_;              // mutable: reading a value left unread fills it in
    mutable std::size_t liveBytes_ = 0;
    std::size_t journalBytes_ = 0;  // what the file holds (0: nothing whole)
    std::size_t retryCompactionAt_ = 0;
    int fd_ = -1;
};

namespace {
std::mutex g_registryMutex;
std::atomic<bool> g_cannotSave{false};

// Called outside every store lock: observers may read or write preferences.
bool noteOutcome(UserDefaults::Store::Outcome outcome) {
    using Outcome = UserDefaults::Store::Outcome;
    if (outcome == Outcome::NotWritten && !g_cannotSave.exchange(true))
        NotificationCenter::defaultCenter().post(kUserDefaultsCannotSaveNotification);
    return outcome == Outcome::Stored;
}
// Called outside every store lock, like noteOutcome.
void noteChange(bool changed, std::string_view key, const std::string& suite) {
    if (!changed) return;
    NotificationCenter::defaultCenter().post(kUserDefaultsDidChangeNotification, std::string(key),
                                             UserInfo{{"suite", suite}});
}
// Stores live for the life of the process, as preference domains do, so that making an instance
// never re-reads a file.
std::map<std::filesystem::path, std::shared_ptr<UserDefaults::Store>>& registry() {
    static std::map<std::filesystem::path, std::shared_ptr<UserDefaults::Store>> r;
    return r;
}
constexpr std::string_view kStandardSuite = "standard";

std::shared_ptr<UserDefaults::Store> storeFor(std::string_view suite) {
    auto file = paths::configDirectory() / (std::string(suite) + ".defaults");
    std::lock_guard lock(g_registryMutex);
    auto& slot = registry()[file];
    if (!slot) slot = std::make_shared<UserDefaults::Store>(std::string(suite), file);
    return slot;
}
}  // namespace

UserDefaults UserDefaults::standard() { return UserDefaults(storeFor(kStandardSuite)); }
UserDefaults::UserDefaults(std::string_view suiteName) : store_(storeFor(suiteName)) {}
UserDefaults::UserDefaults(std::shared_ptr<Store> store) : store_(std::move(store)) {}

const std::string& UserDefaults::suiteName() const { return store_->suite(); }
std::filesystem::path UserDefaults::storePath() const { return store_->file(); }

std::optional<Value> UserDefaults::object(std::string_view key) const { return store_->get(key); }

std::optional<std::string> UserDefaults::string(std::string_view key) const {
    auto v = object(key);
    if (!v) return std::nullopt;
    return v->toText();
}

std::int64_t UserDefaults::integer(std::string_view key) const {
    auto v = object(key);
    return v ? v->toInteger() : 0;
}

double UserDefaults::doubleValue(std::string_view key) const {
    auto v = object(key);
    return v ? v->toDouble() : 0.0;
}

bool UserDefaults::boolean(std::string_view key) const {
    auto v = object(key);
    return v ? v->toBool() : false;
}

std::optional<Bytes> UserDefaults::data(std::string_view key) const {
    auto v = object(key);
    if (!v || !v->is<Bytes>()) return std::nullopt;
    return *v->get<Bytes>();
}

std::optional<Date> UserDefaults::date(std::string_view key) const {
    auto v = object(key);
    if (!v || !v->is<Date>()) return std::nullopt;
    return *v->get<Date>();
}

std::optional<Array> UserDefaults::array(std::string_view key) const {
    auto v = object(key);
    if (!v || !v->is<Array>()) return std::nullopt;
    return std::move(*v->get<Array>());
}

std::optional<Dictionary> UserDefaults::dictionary(std::string_view key) const {
    auto v = object(key);
    if (!v || !v->is<Dictionary>()) return std::nullopt;
    return std::move(*v->get<Dictionary>());
}

std::optional<std::vector<std::string>> UserDefaults::stringArray(std::string_view key) const {
    auto a = array(key);
    if (!a) return std::nullopt;
    std::vector<std::string> out;
    out.reserve(a->size());
    for (const auto& e : *a) {
        if (!e.is<std::string>()) return std::nullopt;
        out.push_back(*e.get<std::string>());
    }
    return out;
}

bool UserDefaults::set(const Value& value, std::string_view key) {
    bool changed = false;
    const bool stored = noteOutcome(store_->set(key, &value, changed));
    noteChange(changed, key, store_->suite());
    return stored;
}

bool UserDefaults::setString(const std::optional<std::string>& value, std::string_view key) {
    if (value) return set(Value(*value), key);
    return removeObject(key);
}

bool UserDefaults::removeObject(std::string_view key) {
    bool changed = false;
    const bool removed = noteOutcome(store_->set(key, nullptr, changed));
    noteChange(changed, key, store_->suite());
    return removed;
}

Value UserDefaults::setIfAbsent(const Value& value, std::string_view key) {
    bool changed = false;
    auto [held, outcome] = store_->setIfAbsent(key, value, changed);
    noteOutcome(outcome);
    noteChange(changed, key, store_->suite());
    return held;
}

bool UserDefaults::cannotSave() { return g_cannotSave.load(); }

std::optional<std::filesystem::path> UserDefaults::takeDamagedStoreNotice() {
    storeFor(kStandardSuite);  // the application's own store is read by now, so its damage is known
    std::lock_guard lock(g_damageMutex);
    return std::exchange(g_damagedStore, std::nullopt);
}

std::vector<std::string> UserDefaults::allKeys() const { return store_->keys(); }

bool UserDefaults::rewrite() { return store_->rewrite(); }

void UserDefaults::releaseStores() {
    std::lock_guard lock(g_registryMutex);
    registry().clear();
    g_cannotSave = false;
    std::lock_guard damage(g_damageMutex);
    g_damagedStore.reset();
}

}  // namespace morvex
