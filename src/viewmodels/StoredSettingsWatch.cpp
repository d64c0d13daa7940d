#include "viewmodels/StoredSettingsWatch.h"

#include <QPointer>

#include <algorithm>
#include <atomic>
#include <memory>

#include "foundation/Dispatch.h"
#include "foundation/UserDefaults.h"

namespace morvex {

bool keyHoldsSetting(std::string_view key, std::string_view name) {
    if (name.empty()) return false;
    if (key == name) return true;
    return key.size() > name.size() && key.ends_with(name) && key[key.size() - name.size() - 1] == '.';
}

ObserverToken followStoredSettings(std::vector<std::string> names, QObject* owner, std::function<void()> refresh) {
    // One refresh waits at a time: writes made before it runs are read by it.
    auto pending = std::make_shared<std::atomic<bool>>(false);
    // The guard is made here, on the owner's thread; the writing thread only copies it.
    return NotificationCenter::defaultCenter().addObserver(
        kUserDefaultsDidChangeNotification,
        [names = std::move(names), guard = QPointer<QObject>(owner), refresh = std::move(refresh),
         pending](const Notification& n) {
            const auto* key = n.objectAs<std::string>();
            if (!key || std::none_of(names.begin(), names.end(), [&](const std::string& name) {
                    return keyHoldsSetting(*key, name);
                }))
                return;
            if (pending->exchange(true)) return;
            // Always later, on the main queue: a page's own action finishes before it re-reads.
            DispatchQueue::main().async([guard, refresh, pending] {
                pending->store(false);
                if (guard && refresh) refresh();
            });
        });
}

}  // namespace morvex
