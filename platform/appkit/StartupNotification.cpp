/*
 * Ends an X11 startup notification once the launched window is up, then asks the window manager to
 * activate it. startupIdTime reads the launch time from the identifier's trailing "_TIME" digits,
 * and startupRemoveMessage builds the quoted remove message. completeStartup sends that message to
 * the root window in 20-byte client messages, then sends an activation request stamped with the
 * parsed time, and flushes. Nothing is sent unless the platform is xcb, a connection exists, the
 * xcb library is loaded and the tree query answers.
 */
#include "appkit/StartupNotification.h"
#include "appkit/Xcb.h"


#include <QGuiApplication>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>
#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "foundation/Log.h"

namespace morvex::appkit {

std::optional<std::uint32_t> startupIdTime(std::string_view startupId) {
    // rfind uses the last "_TIME": "app_TIME12345" gives 12345, while "app_TIME" and "app_TIME12x"
    // give nothing.
    const auto at = startupId.rfind("_TIME");
    if (at == std::string_view::npos) return std::nullopt;
    const std::string_view digits = startupId.substr(at + 5);
    if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    std::uint32_t time = 0;
    // from_chars reports overflow, so digits above 4294967295 give no time.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), time);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return time;
}

// For example, the identifier a"b gives the message remove: ID="a\"b".
std::string startupRemoveMessage(std::string_view startupId) {
    std::string message = "remove: ID=\"";
    for (char c : startupId) {
        if (c == '"' || c == '\\') message += '\\';
        message += c;
    }
    message += '"';
    return message;
}

void completeStartup(QWidget& window, std::string_view startupId) {
    if (startupId.empty() || QGuiApplication::platformName() != QLatin1String("xcb")) return;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection || !xcb::library().loaded) return;
    const auto& x = xcb::library();
    const auto windowId = static_cast<xcb_window_t>(window.winId());
    // The tree query is only needed to find the window's root.
    xcb_query_tree_reply_t* tree = x.xcb_query_tree_reply(connection, x.xcb_query_tree(connection, windowId), nullptr);
    if (!tree) return;
    const xcb_window_t root = tree->root;
    // xcb allocates the reply with malloc, so it is released with free.
    std::free(tree);

    // The message, with its closing NUL, in pieces of 20 bytes: the first of type BEGIN, the rest
    // continuing it. Sent to the root window, where launchers listen for property changes.
    const std::string message = startupRemoveMessage(startupId);
    const xcb_atom_t begin = xcb::internAtom(connection, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = xcb::internAtom(connection, "_NET_STARTUP_INFO");
    if (begin != XCB_ATOM_NONE && more != XCB_ATOM_NONE) {
        // The +1 counts the NUL. For a 45-character message, 46 bytes go out in events at offsets
        // 0, 20 and 40; the last copies 6 bytes, and the rest of its data stays zero from
        // value-initialisation.
        const std::size_t length = message.size() + 1;
        for (std::size_t sent = 0; sent < length; sent += 20) {
            xcb_client_message_event_t event{};
            event.response_type = XCB_CLIENT_MESSAGE;
            event.format = 8;
            event.window = windowId;
            event.type = sent == 0 ? begin : more;
            std::memcpy(event.data.data8, message.c_str() + sent, std::min<std::size_t>(20, length - sent));
            x.xcb_send_event(connection, 0, root, XCB_EVENT_MASK_PROPERTY_CHANGE, reinterpret_cast<const char*>(&event));
        }
    }

    // The request to activate the window, from an application (source 1), at the launch's time.
    if (const auto time = startupIdTime(startupId)) {
        if (const xcb_atom_t active = xcb::internAtom(connection, "_NET_ACTIVE_WINDOW"); active != XCB_ATOM_NONE) {
            xcb_client_message_event_t event{};
            event.response_type = XCB_CLIENT_MESSAGE;
            event.format = 32;
            event.window = windowId;
            event.type = active;
            // The data words are the source (1, an application), the launch time, and no currently
            // active window.
            event.data.data32[0] = 1;
            event.data.data32[1] = *time;
            event.data.data32[2] = XCB_WINDOW_NONE;
            x.xcb_send_event(connection, 0, root,
                             XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                             reinterpret_cast<const char*>(&event));
        }
    }
    // Flushing sends the queued events now instead of waiting for later traffic.
    x.xcb_flush(connection);
}

}  // namespace morvex::appkit
