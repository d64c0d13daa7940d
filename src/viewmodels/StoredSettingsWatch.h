#pragma once
// A screen that shows stored settings follows a change made anywhere — its own other page, another
// window, the engine on its thread — at once: after any write that changed one of the settings it
// names, its refresh runs on the main queue, once for a burst of such writes, and never after its
// owner has gone. The refresh only re-reads the stores (it must not write what it watches).
#include <QObject>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/NotificationCenter.h"

namespace morvex {

// Whether a stored key holds the setting `name`: the key itself, or a key whose last dotted part
// it is ("<VPN user>.enableIKS", "AppPreference.appearance").
bool keyHoldsSetting(std::string_view key, std::string_view name);

[[nodiscard]] ObserverToken followStoredSettings(std::vector<std::string> names, QObject* owner,
                                                 std::function<void()> refresh);

}  // namespace morvex
