#pragma once
// Starting a program when the user logs in: an XDG autostart entry,
// <autostart folder>/<identifier>.desktop. The programs so started are the main bundle's login
// items, helper programs under Library/LoginItems, each a bundle of its own whose Info values give
// its "Bundle identifier" and "Bundle executable" (the program's file name in its bin folder).
#include <filesystem>
#include <optional>
#include <string_view>

namespace morvex {

class Autostart {
public:
    // Enables or disables the autostart entry of the login item with that bundle identifier.
    // Enabling (re)writes the entry atomically, pointing at the login item's program inside the
    // main bundle; disabling removes it. Answers true when the entry is in the asked-for state
    // afterwards, false when nothing changed: no login item with that identifier (enabling), a text
    // that is not a bundle identifier, or an autostart folder that cannot be written.
    static bool setEnabled(std::string_view identifier, bool enabled);

    // $XDG_CONFIG_HOME/autostart (or ~/.config/autostart), unless overridden.
    static std::filesystem::path directory();
    // Tests point the autostart folder elsewhere; an empty path restores the default.
    static void setDirectoryOverride(const std::filesystem::path& dir);
    // The autostart entry of a login item; nothing for a text that is not a bundle identifier.
    static std::optional<std::filesystem::path> entryPath(std::string_view identifier);
    // The program of the main bundle's login item with that identifier, when there is one.
    static std::optional<std::filesystem::path> loginItemExecutable(std::string_view identifier);
};

}  // namespace morvex
