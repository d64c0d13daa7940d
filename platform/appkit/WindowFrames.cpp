/*
 * Shows opaque RGB32 images on one X window through the X protocol library loaded at run time.
 * open checks that the window is on X11 and that its visual stores pixels as QImage's RGB32 does,
 * and only then makes the object, which creates a graphics context for the window. show keeps one
 * server pixmap per image, keyed by the image's cache key: the first show of an image uploads it
 * in bands, and every later show is one copy from that pixmap. release frees every kept pixmap,
 * and each call first checks that the connection has not failed.
 */
#include "appkit/WindowFrames.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <algorithm>
#include <cstdlib>

namespace morvex::appkit {

namespace {

// Every X call goes through the table of functions looked up from libxcb, so open must check
// `loaded` before anything here is called.
const xcb::Library& x() { return xcb::library(); }

// Whether an X visual keeps pixels as QImage's RGB32 does: 8 bits each of red, green and blue in
// a 32-bit word, stored least significant byte first (as on this little-endian host).
bool takesRGB32(const xcb_setup_t* setup, xcb_visualid_t visual, uint8_t depth) {
    // Both the server's byte order and the host's must be least significant byte first, or RGB32's
    // bytes would reach the server in the wrong order.
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST || QSysInfo::ByteOrder != QSysInfo::LittleEndian)
        return false;
    // The depth's pixel format must use a whole 32-bit word per pixel and pad each line to 32
    // bits, as RGB32 lines are laid out. If several formats list the same depth, the last one
    // decides.
    bool wholeWords = false;
    const xcb_format_t* formats = x().xcb_setup_pixmap_formats(setup);
    for (int i = 0; i < x().xcb_setup_pixmap_formats_length(setup); ++i)
        if (formats[i].depth == depth) wholeWords = formats[i].bits_per_pixel == 32 && formats[i].scanline_pad == 32;
    if (!wholeWords) return false;
    // Walks each screen, each depth it allows and each visual of that depth until it finds the
    // window's visual. That visual must be true colour with red, green and blue each in its own
    // byte.
    for (auto screen = x().xcb_setup_roots_iterator(setup); screen.rem; x().xcb_screen_next(&screen))
        for (auto d = x().xcb_screen_allowed_depths_iterator(screen.data); d.rem; x().xcb_depth_next(&d))
            for (auto v = x().xcb_depth_visuals_iterator(d.data); v.rem; x().xcb_visualtype_next(&v))
                if (v.data->visual_id == visual)
                    return v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR && v.data->red_mask == 0xff0000 &&
                           v.data->green_mask == 0x00ff00 && v.data->blue_mask == 0x0000ff;
    // A visual id that no screen lists is treated as unfit.
    return false;
}

}  // namespace

// Returns null when the application is not on X11 or has no connection, when the widget has no
// native window, when libxcb's calls were not all found, when either reply fails, or when the
// visual does not fit.
std::unique_ptr<WindowFrames> WindowFrames::open(QWidget* native) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection() || !native || !native->windowHandle()) return nullptr;
    if (!x().loaded) return nullptr;
    xcb_connection_t* connection = x11->connection();
    // Asking for the window id makes sure the widget has its native X window.
    const auto window = static_cast<xcb_window_t>(native->winId());
    xcb_get_window_attributes_reply_t* attributes =
        x().xcb_get_window_attributes_reply(connection, x().xcb_get_window_attributes(connection, window), nullptr);
    xcb_get_geometry_reply_t* geometry =
        x().xcb_get_geometry_reply(connection, x().xcb_get_geometry(connection, window), nullptr);
    std::unique_ptr<WindowFrames> made;
    if (attributes && geometry && takesRGB32(x().xcb_get_setup(connection), attributes->visual, geometry->depth))
        made.reset(new WindowFrames(connection, window, geometry->depth));
    // The replies are malloc'd by libxcb, so they are released with free. A failed request leaves
    // a null reply, and freeing it does nothing.
    std::free(attributes);
    std::free(geometry);
    return made;
}

WindowFrames::WindowFrames(xcb_connection_t* connection, xcb_window_t window, uint8_t depth)
    : connection_(connection), window_(window), depth_(depth) {
    // Turning graphics exposures off means the copies in show do not make the server send exposure
    // events back.
    gc_ = x().xcb_generate_id(connection_);
    const uint32_t noExposures = 0;
    x().xcb_create_gc(connection_, gc_, window_, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
}

WindowFrames::~WindowFrames() {
    // With the application gone the connection is gone too, so no request may be sent.
    if (!qGuiApp) return;  // the connection went with the application
    release();
    // On a broken connection, requests would only fail. The map has already been cleared by
    // release.
    if (!lost()) {
        x().xcb_free_gc(connection_, gc_);
        x().xcb_flush(connection_);
    }
}

bool WindowFrames::lost() const { return x().xcb_connection_has_error(connection_) != 0; }

bool WindowFrames::show(const QImage& image, QPoint at) {
    // Once the connection has failed, every later show returns false, so the caller can draw some
    // other way.
    if (lost() || image.format() != QImage::Format_RGB32 || image.isNull()) return false;
    // The kept frames of a loop, and no more: a run of new images lets the old ones go.
    if (pixmaps_.size() > kMostPixmaps) release();
    // Copies of one QImage share a cache key, so each loop frame is uploaded only the first time
    // it is shown.
    auto [it, added] = pixmaps_.try_emplace(image.cacheKey(), 0);
    if (added) it->second = upload(image);
    // Coordinates and sizes are cut down to the protocol's 16-bit fields.
    x().xcb_copy_area(connection_, it->second, window_, gc_, 0, 0, int16_t(at.x()), int16_t(at.y()),
                      uint16_t(image.width()), uint16_t(image.height()));
    // Flushing sends the copy to the server now, not when the next batch of requests goes out.
    x().xcb_flush(connection_);
    return true;
}

void WindowFrames::release() {
    // Frees the pixmaps on the server only while the connection works, but the map is emptied
    // either way, so later shows upload again.
    if (!lost())
        for (const auto& [key, pixmap] : pixmaps_) x().xcb_free_pixmap(connection_, pixmap);
    pixmaps_.clear();
}

xcb_pixmap_t WindowFrames::upload(const QImage& image) {
    const xcb_pixmap_t pixmap = x().xcb_generate_id(connection_);
    x().xcb_create_pixmap(connection_, depth_, pixmap, window_, uint16_t(image.width()), uint16_t(image.height()));
    // In bands that each fit a request of the core protocol (256 kB).
    const int line = int(image.bytesPerLine());
    // Example: a 1920-pixel-wide image has 7680 bytes per line. 204800 / 7680 gives 26 rows per
    // band, so 1080 rows take 42 requests, and the last one carries 14 rows. A line wider than 200
    // kB still goes one row at a time.
    const int rows = std::max(1, (200 * 1024) / line);
    for (int top = 0; top < image.height(); top += rows) {
        const int band = std::min(rows, image.height() - top);
        x().xcb_put_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc_, uint16_t(image.width()), uint16_t(band),
                          0, int16_t(top), 0, depth_, uint32_t(band * line), image.constScanLine(top));
    }
    return pixmap;
}

}  // namespace morvex::appkit
