/*
 * Sets or clears a shown window's skip-taskbar state by sending the window manager an
 * _NET_WM_STATE client message over Qt's own X11 connection; without that connection both
 * functions answer false.
 */
#include "appkit/TaskbarEntry.h"

#include <QGuiApplication>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>
#include <cstdlib>
#include <cstring>

#include "appkit/Xcb.h"

namespace morvex::appkit {

namespace {

xcb_connection_t* x11Connection() {
    // Null unless Qt runs on xcb and the xcb library was loaded.
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !xcb::library().loaded) return nullptr;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

}  // namespace

bool canSkipTaskbar() { return x11Connection() != nullptr; }

bool setSkipsTaskbar(QWidget& window, bool skip) {
    xcb_connection_t* connection = x11Connection();
    if (!connection || !window.isVisible() || !window.isWindow()) return false;
    const auto& x = xcb::library();
    const auto windowId = static_cast<xcb_window_t>(window.winId());
    xcb_query_tree_reply_t* tree = x.xcb_query_tree_reply(connection, x.xcb_query_tree(connection, windowId), nullptr);
    // The tree query serves only to find the root window the message must go to.
    if (!tree) return false;
    const xcb_window_t root = tree->root;
    std::free(tree);
    // An atom that cannot be interned makes the request impossible, so the answer is false.
    const xcb_atom_t state = xcb::internAtom(connection, "_NET_WM_STATE");
    const xcb_atom_t skipTaskbar = xcb::internAtom(connection, "_NET_WM_STATE_SKIP_TASKBAR");
    if (state == XCB_ATOM_NONE || skipTaskbar == XCB_ATOM_NONE) return false;
    // A shown window's state belongs to the window manager: the window asks it, on the root window
    // (action 1 adds, 0 removes; source 1, an application).
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = windowId;
    event.type = state;
    event.data.data32[0] = skip ? 1 : 0;
    event.data.data32[1] = skipTaskbar;
    event.data.data32[2] = 0;
    event.data.data32[3] = 1;
    // The substructure masks make the window manager, which selects them on the root, receive the
    // request.
    x.xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                     reinterpret_cast<const char*>(&event));
    x.xcb_flush(connection);
    // True means the request was sent, not that the window manager honoured it.
    return true;
}

}  // namespace morvex::appkit
