/*
 * Looks up the libxcb calls that the desktop layer makes itself, once per process, and records
 * whether all of them were found. The table is built by a function-local static, so concurrent
 * first calls still build it only once. internAtom is a small helper on top of that table: it
 * sends a request and waits for the reply.
 */
#include "appkit/Xcb.h"

#include <cstdlib>
#include <cstring>

#include "foundation/Log.h"
#include "foundation/SharedLibrary.h"

namespace morvex::appkit::xcb {

const Library& library() {
    // The lambda runs once. Its result, and with it the one console message on failure, is the
    // same for every caller after that.
    static const Library table = [] {
        Library t;
        // Refers to the library by its versioned file name, so no development package is needed at
        // run time.
        SharedLibrary library("libxcb.so.1");
        MORVEX_FIND_FUNCTION(library, t, xcb_generate_id);
        MORVEX_FIND_FUNCTION(library, t, xcb_connection_has_error);
        MORVEX_FIND_FUNCTION(library, t, xcb_get_setup);
        MORVEX_FIND_FUNCTION(library, t, xcb_setup_pixmap_formats);
        MORVEX_FIND_FUNCTION(library, t, xcb_setup_pixmap_formats_length);
        MORVEX_FIND_FUNCTION(library, t, xcb_setup_roots_iterator);
        MORVEX_FIND_FUNCTION(library, t, xcb_screen_next);
        MORVEX_FIND_FUNCTION(library, t, xcb_screen_allowed_depths_iterator);
        MORVEX_FIND_FUNCTION(library, t, xcb_depth_next);
        MORVEX_FIND_FUNCTION(library, t, xcb_depth_visuals_iterator);
        MORVEX_FIND_FUNCTION(library, t, xcb_visualtype_next);
        MORVEX_FIND_FUNCTION(library, t, xcb_get_window_attributes);
        MORVEX_FIND_FUNCTION(library, t, xcb_get_window_attributes_reply);
        MORVEX_FIND_FUNCTION(library, t, xcb_get_geometry);
        MORVEX_FIND_FUNCTION(library, t, xcb_get_geometry_reply);
        MORVEX_FIND_FUNCTION(library, t, xcb_create_pixmap);
        MORVEX_FIND_FUNCTION(library, t, xcb_free_pixmap);
        MORVEX_FIND_FUNCTION(library, t, xcb_create_gc);
        MORVEX_FIND_FUNCTION(library, t, xcb_free_gc);
        MORVEX_FIND_FUNCTION(library, t, xcb_put_image);
        MORVEX_FIND_FUNCTION(library, t, xcb_copy_area);
        MORVEX_FIND_FUNCTION(library, t, xcb_flush);
        MORVEX_FIND_FUNCTION(library, t, xcb_intern_atom);
        MORVEX_FIND_FUNCTION(library, t, xcb_intern_atom_reply);
        MORVEX_FIND_FUNCTION(library, t, xcb_query_tree);
        MORVEX_FIND_FUNCTION(library, t, xcb_query_tree_reply);
        MORVEX_FIND_FUNCTION(library, t, xcb_send_event);
        // A single missing call marks the whole table as not loaded. Callers check `loaded` and
        // never call through a null pointer.
        t.loaded = library.failure().empty();
        if (!t.loaded) log::print("[X11] " + library.failure());
        return t;
    }();
    return table;
}

// The caller must already know that library() is loaded. This function calls through the table
// without checking.
xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
    const auto& x = library();
    xcb_intern_atom_reply_t* reply = x.xcb_intern_atom_reply(
        connection, x.xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    // A null reply means the request failed, for example on a broken connection.
    if (!reply) return XCB_ATOM_NONE;
    const xcb_atom_t result = reply->atom;
    // The reply was malloc'd by libxcb, so the atom is copied out before the reply is freed.
    std::free(reply);
    return result;
}

}  // namespace morvex::appkit::xcb
