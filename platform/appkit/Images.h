#pragma once
// Images of a bundle by name, drawn for widgets: the file is the bundle's image of that name
// (foundation's imageNamed: Resources/Images/<name>.svg). A name the bundle lacks gives a
// placeholder that cannot be overlooked (a crossed-out box) and one console line per name, never a
// crash or an empty gap. The calls keep the name `imageNamed`, so the resources suite finds every
// literal name the code asks for.
//
// Each file is made into one icon, and drawn once per size, for the run (the bundle's images do not
// change while the application runs): asking again is a look-up, and Qt's pixmap cache, which
// keys drawings by their icon, keeps one copy of each (a new icon each time left one more copy per
// state change, most of what the process gained over bench/bench_connect_cycles). Which names a
// bundle has is read from its image folders once, so a name it lacks costs no look-up on disk; the
// placeholder is drawn once per size and shared. A list of made-up codes may ask for any number of
// missing names: the first 128 of a bundle are named once each, then one line says that more are
// missing, and no more names are kept.
//
// Threads: main thread (pixmaps).
#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <string_view>

#include "foundation/Bundle.h"

namespace morvex::appkit {

// Whether the bundle has an image of that name (answered from the names read once).
bool hasImage(std::string_view name, const Bundle& bundle = Bundle::main());

// The image as an icon (it scales without loss); the placeholder when missing.
QIcon imageNamed(std::string_view name, const Bundle& bundle = Bundle::main());
// The image drawn at `size` (device-independent pixels) keeping its aspect ratio. Where the build
// drew the image at that size beforehand (Resources/Rasters, one device pixel per pixel) its
// pixels are read instead: the same picture, without the SVG engine. The build draws the first
// window's images and the flags at the screens' sides, so neither needs the SVG engine.
QPixmap imageNamed(std::string_view name, QSize size, const Bundle& bundle = Bundle::main());

// What a missing image looks like (one drawing per size, shared).
QPixmap missingImage(QSize size);

}  // namespace morvex::appkit
