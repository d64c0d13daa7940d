#pragma once
// The login-item switch the shell and the preference pages are written against, kept under the
// name those callers use; it is Autostart::setEnabled (an XDG autostart entry), nothing more.
#include <string_view>

#include "foundation/Autostart.h"

namespace morvex {

inline bool SMLoginItemSetEnabled(std::string_view identifier, bool enabled) {
    return Autostart::setEnabled(identifier, enabled);
}

}  // namespace morvex
