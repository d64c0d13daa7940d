/*
 * Keeps a list of record texts in one JSON-lines file in the configuration directory. Every public
 * method takes one process-wide mutex. Each method first moves any list left in the preferences
 * into the file, then reads, checks, writes or removes the file. hasRecords and version use lstat
 * alone, so they never read the list.
 */
#include "state/CountryCache.h"

#include <sys/stat.h>

#include <mutex>
#include <system_error>

#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"
#include "state/AppPreferences.h"
#include "state/CountryRecordText.h"
#include "state/JsonLinesFile.h"

namespace morvex {

namespace {

// A function-local static, so the mutex exists at its first use whatever the order in which
// globals are initialised.
std::mutex& fileLock() {
    static std::mutex m;
    return m;
}

// Moves a list that an earlier version kept in the preferences into the file. Called under the
// lock. Nothing is removed from the preferences unless the file holds a list afterwards.
void moveListOutOfPreferences(const std::filesystem::path& file) {
    UserDefaults defaults = AppPreferences().defaults();
    const auto legacy = defaults.object(AppPreferences::Key::countries);
    if (!legacy) return;
    std::error_code ec;
    // An existing file wins, and the old list is then dropped from the preferences without being
    // copied. An error from exists counts as no file, so the write is tried.
    if (!std::filesystem::exists(file, ec)) {
        std::vector<std::string> records;
        // A value that is not an array writes an empty list, and elements that are not Bytes are
        // skipped.
        if (const auto* array = legacy->get<Array>()) {
            records.reserve(array->size());
            for (const auto& element : *array)
                if (const auto* data = element.get<Bytes>()) records.emplace_back(data->begin(), data->end());
        }
        // When the write fails, the preference stays, so the next call tries the move again.
        if (!jsonLines::write(file, records)) {
            log::nslog("CountryCache: the cached country list could not be moved to " + file.string() +
                       "; it stays in the preferences");
            return;
        }
    }
    defaults.removeObject(AppPreferences::Key::countries);
    defaults.rewrite();
}

}  // namespace

std::filesystem::path CountryCache::path() { return paths::configDirectory() / "CountryCache.jsonl"; }

std::optional<std::vector<std::string>> CountryCache::records() {
    const auto file = path();
    std::lock_guard lock(fileLock());
    moveListOutOfPreferences(file);
    // None, or none that could be read (said): the list is fetched again.
    return jsonLines::read(file, kMaxFileSize, "CountryCache");
}

bool CountryCache::hasRecords() {
    const auto file = path();
    std::lock_guard lock(fileLock());
    moveListOutOfPreferences(file);
    // Only a file the list would be read from counts (see paths::openStoreFile).
    struct stat status {};
    // lstat does not follow a link. An empty file, a file over the bound, or anything other than a
    // regular file counts as no list.
    return ::lstat(file.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0 &&
           static_cast<std::uint64_t>(status.st_size) <= kMaxFileSize;
}

std::optional<CountryCache::Version> CountryCache::version() {
    const auto file = path();
    std::lock_guard lock(fileLock());
    moveListOutOfPreferences(file);
    struct stat status {};
    if (::lstat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    // The modification time is held in nanoseconds; for example, 5 s and 20 ns gives 5000000020.
    return Version{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
                   static_cast<std::uint64_t>(status.st_size),
                   std::int64_t(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec};
}

bool CountryCache::store(const std::vector<std::string>& records) {
    const auto file = path();
    std::lock_guard lock(fileLock());
    moveListOutOfPreferences(file);
    return jsonLines::write(file, records);
}

bool CountryCache::storeEncoded(const std::vector<zevu::ZevuCountry>& countries) {
    const auto file = path();
    std::lock_guard lock(fileLock());
    moveListOutOfPreferences(file);
    jsonLines::Writer writer(file);
    CountryRecordText encoder;
    std::string text;
    // Countries that fail to encode are skipped; the result reports whether the writer could
    // finish the file.
    for (const auto& country : countries)
        if (encoder.write(country, text)) writer.add(text);
    return writer.finish();
}

void CountryCache::clear() {
    const auto file = path();
    std::lock_guard lock(fileLock());
    moveListOutOfPreferences(file);
    std::error_code ec;
    // The error is ignored, so clearing a list that is not stored is a no-op.
    std::filesystem::remove(file, ec);
}

}  // namespace morvex
