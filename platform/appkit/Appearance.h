#pragma once
// The two looks a window is drawn in, light and dark, and their widget colours. Which one the
// desktop prefers is ColorScheme's to say (appkit/ColorScheme.h).
#include <QPalette>
#include <initializer_list>
#include <optional>

namespace morvex::appkit {

enum class Appearance { Light, Dark };

// The best match of an appearance among candidates: itself when listed, else the first
// candidate of the same lightness, else none.
std::optional<Appearance> bestMatch(Appearance appearance, std::initializer_list<Appearance> candidates);
// The widget colours of an appearance.
QPalette paletteFor(Appearance appearance);

}  // namespace morvex::appkit
