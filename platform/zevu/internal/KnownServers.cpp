/*
 * Holds the server catalogue loaded once from the SDK's resources, the last load error, and
 * measured latencies by data-centre id; reset empties all three.
 */
#include "zevu/internal/KnownServers.h"

#include "foundation/FreedMemory.h"

namespace zevu::detail {

bool KnownServers::load() {
    // An already loaded list is not read again. A failed load leaves list_ empty, so the next call
    // tries again.
    if (list_) return true;
    auto path = ServerCatalog::defaultPath();
    if (!path) {
        loadError_ = makeError(ErrorCode::ServerListUnavailable, "The server list is missing from the SDK's resources.");
        return false;
    }
    auto loaded = ServerCatalog::load(*path);
    // Reading the list built its whole document, now dropped: a list of many locations leaves
    // that much freed memory behind.
    morvex::memory::returnFreedMemory();
    if (!loaded) {
        loadError_ = loaded.error();
        return false;
    }
    list_ = *loaded;
    loadError_.reset();
    return true;
}

std::optional<std::int64_t> KnownServers::latency(std::int64_t dataCenterId) const {
    auto it = latencies_.find(dataCenterId);
    if (it == latencies_.end()) return std::nullopt;
    return it->second;
}

void KnownServers::setLatency(std::int64_t dataCenterId, std::optional<std::int64_t> milliseconds) {
    // None removes the entry, so latency() answers none again, as it does for a data centre never
    // measured.
    if (milliseconds) latencies_[dataCenterId] = *milliseconds;
    else latencies_.erase(dataCenterId);
}

void KnownServers::reset() {
    list_.reset();
    loadError_.reset();
    latencies_.clear();
}

}  // namespace zevu::detail
