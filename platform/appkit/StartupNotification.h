#pragma once
// The X11 end of a launch that a second instance handed on to this one: the desktop's launcher
// shows feedback (a busy cursor, a "starting" task entry) for its startup notification id until
// the application says the launch is complete, and a window manager that guards the focus lets a
// window take it only when activated with the time of the user's launch, which the id carries
// ("…_TIME<server time>"). completeStartup says the launch is complete ("remove: ID=…" on the root
// window, as the startup notification protocol has it) and activates the window with that time
// (_NET_ACTIVE_WINDOW). On another platform (Wayland takes an activation token instead, the
// offscreen platform has no desktop) it does nothing.
//
// Threads: main thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class QWidget;

namespace morvex::appkit {

// The X server time at the end of a startup id ("_TIME" and decimal digits, the protocol's
// convention); none when the id carries no time that fits 32 bits.
std::optional<std::uint32_t> startupIdTime(std::string_view startupId);

// The startup notification message that ends the launch `startupId`: its ID quoted, with quotes
// and backslashes escaped.
std::string startupRemoveMessage(std::string_view startupId);

// Ends the launch `startupId` and activates `window` (shown) with the launch's time. Empty id or
// another platform: nothing.
void completeStartup(QWidget& window, std::string_view startupId);

}  // namespace morvex::appkit
