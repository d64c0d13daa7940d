#pragma once
// Whether a shown window has an entry in the desktop's taskbar. On X11 the window manager is asked
// to add or remove the window's "skip taskbar" state (_NET_WM_STATE_SKIP_TASKBAR, the desktop
// window-manager hints); other platforms (Wayland, offscreen) offer a client no such request, and
// the window keeps its entry there.
//
// Threads: main thread.
class QWidget;

namespace morvex::appkit {

// Asks for the shown window's taskbar entry to go (`skip` true) or come back. False where the
// platform has no way to ask, or the window is not shown.
bool setSkipsTaskbar(QWidget& window, bool skip);
// Whether this platform can ask at all.
bool canSkipTaskbar();

}  // namespace morvex::appkit
