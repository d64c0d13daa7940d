#pragma once
// The calls of the X protocol library (libxcb) that the desktop layer makes itself (the startup
// notice, frames copied straight to a window), loaded at run time: it is used only on X11, where
// the platform has loaded the library already, and nothing else of the layer needs it.
#include <xcb/xcb.h>

namespace morvex::appkit::xcb {

struct Library {
    uint32_t (*xcb_generate_id)(xcb_connection_t*) = nullptr;
    int (*xcb_connection_has_error)(xcb_connection_t*) = nullptr;
    const xcb_setup_t* (*xcb_get_setup)(xcb_connection_t*) = nullptr;
    xcb_format_t* (*xcb_setup_pixmap_formats)(const xcb_setup_t*) = nullptr;
    int (*xcb_setup_pixmap_formats_length)(const xcb_setup_t*) = nullptr;
    xcb_screen_iterator_t (*xcb_setup_roots_iterator)(const xcb_setup_t*) = nullptr;
    void (*xcb_screen_next)(xcb_screen_iterator_t*) = nullptr;
    xcb_depth_iterator_t (*xcb_screen_allowed_depths_iterator)(const xcb_screen_t*) = nullptr;
    void (*xcb_depth_next)(xcb_depth_iterator_t*) = nullptr;
    xcb_visualtype_iterator_t (*xcb_depth_visuals_iterator)(const xcb_depth_t*) = nullptr;
    void (*xcb_visualtype_next)(xcb_visualtype_iterator_t*) = nullptr;
    xcb_get_window_attributes_cookie_t (*xcb_get_window_attributes)(xcb_connection_t*, xcb_window_t) = nullptr;
    xcb_get_window_attributes_reply_t* (*xcb_get_window_attributes_reply)(xcb_connection_t*,
        xcb_get_window_attributes_cookie_t, xcb_generic_error_t**) = nullptr;
    xcb_get_geometry_cookie_t (*xcb_get_geometry)(xcb_connection_t*, xcb_drawable_t) = nullptr;
    xcb_get_geometry_reply_t* (*xcb_get_geometry_reply)(xcb_connection_t*, xcb_get_geometry_cookie_t,
        xcb_generic_error_t**) = nullptr;
    xcb_void_cookie_t (*xcb_create_pixmap)(xcb_connection_t*, uint8_t, xcb_pixmap_t, xcb_drawable_t, uint16_t,
        uint16_t) = nullptr;
    xcb_void_cookie_t (*xcb_free_pixmap)(xcb_connection_t*, xcb_pixmap_t) = nullptr;
    xcb_void_cookie_t (*xcb_create_gc)(xcb_connection_t*, xcb_gcontext_t, xcb_drawable_t, uint32_t,
        const void*) = nullptr;
    xcb_void_cookie_t (*xcb_free_gc)(xcb_connection_t*, xcb_gcontext_t) = nullptr;
    xcb_void_cookie_t (*xcb_put_image)(xcb_connection_t*, uint8_t, xcb_drawable_t, xcb_gcontext_t, uint16_t,
        uint16_t, int16_t, int16_t, uint8_t, uint8_t, uint32_t, const uint8_t*) = nullptr;
    xcb_void_cookie_t (*xcb_copy_area)(xcb_connection_t*, xcb_drawable_t, xcb_drawable_t, xcb_gcontext_t,
        int16_t, int16_t, int16_t, int16_t, uint16_t, uint16_t) = nullptr;
    int (*xcb_flush)(xcb_connection_t*) = nullptr;
    xcb_intern_atom_cookie_t (*xcb_intern_atom)(xcb_connection_t*, uint8_t, uint16_t, const char*) = nullptr;
    xcb_intern_atom_reply_t* (*xcb_intern_atom_reply)(xcb_connection_t*, xcb_intern_atom_cookie_t,
        xcb_generic_error_t**) = nullptr;
    xcb_query_tree_cookie_t (*xcb_query_tree)(xcb_connection_t*, xcb_window_t) = nullptr;
    xcb_query_tree_reply_t* (*xcb_query_tree_reply)(xcb_connection_t*, xcb_query_tree_cookie_t,
        xcb_generic_error_t**) = nullptr;
    xcb_void_cookie_t (*xcb_send_event)(xcb_connection_t*, uint8_t, xcb_window_t, uint32_t, const char*) = nullptr;
    bool loaded = false;  // every call found
};

// The calls, looked up once; `loaded` is false (said once on the console) where they are not all found.
const Library& library();

// The atom of `name` on the server (XCB_ATOM_NONE when it does not answer); the library is loaded.
xcb_atom_t internAtom(xcb_connection_t* connection, const char* name);

}  // namespace morvex::appkit::xcb
