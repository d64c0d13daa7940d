/*
 * Keeps a process-wide table from host name to a list of addresses, guarded by one mutex;
 * addressOf answers the first address listed.
 */
#include "foundation/PinnedHosts.h"

#include <map>
#include <mutex>

namespace morvex::pinned_hosts {

namespace {
std::mutex mutex;
std::map<std::string, std::vector<std::string>>& table() {
    static std::map<std::string, std::vector<std::string>> t;
    return t;
}
}  // namespace

void set(const std::string& host, std::vector<std::string> addresses) {
    std::lock_guard lock(mutex);
    // An empty list removes the host instead of storing an empty entry, so a later lookup answers
    // nothing.
    if (addresses.empty()) table().erase(host);
    else table()[host] = std::move(addresses);
}

void clear() {
    std::lock_guard lock(mutex);
    table().clear();
}

std::optional<std::string> addressOf(const std::string& host) {
    std::lock_guard lock(mutex);
    const auto it = table().find(host);
    if (it == table().end() || it->second.empty()) return std::nullopt;
    return it->second.front();
}

}  // namespace morvex::pinned_hosts
