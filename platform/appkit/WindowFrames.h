#pragma once
// Opaque frames shown on one X window: each image is put on the server once, as a pixmap of the
// window's depth, and shown by a copy from it. The pixmaps go with this object or release(). An
// animation's loop keeps its frames here, so a frame costs the server one copy, not an upload.
#include <QImage>
#include <QPoint>
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "appkit/Xcb.h"

class QWidget;

namespace morvex::appkit {

class WindowFrames {
public:
    // For the X window of `native`; null on another platform or a window whose pixels are not
    // laid out as RGB32's.
    static std::unique_ptr<WindowFrames> open(QWidget* native);
    ~WindowFrames();
    WindowFrames(const WindowFrames&) = delete;
    WindowFrames& operator=(const WindowFrames&) = delete;

    xcb_window_t window() const { return window_; }

    // Copies `image` (opaque, RGB32) to the window with its top left corner at `at` (device
    // pixels); false when it cannot be shown so.
    bool show(const QImage& image, QPoint at);
    void release();

private:
    static constexpr std::size_t kMostPixmaps = 256;

    WindowFrames(xcb_connection_t* connection, xcb_window_t window, uint8_t depth);
    bool lost() const;
    xcb_pixmap_t upload(const QImage& image);

    xcb_connection_t* connection_;
    xcb_window_t window_;
    uint8_t depth_;
    xcb_gcontext_t gc_ = 0;
    std::unordered_map<qint64, xcb_pixmap_t> pixmaps_;
};

}  // namespace morvex::appkit
