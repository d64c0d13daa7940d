/*
 * Maps an appearance to widget colours. Light takes the current style's standard palette; dark is
 * built from fixed greys and a blue highlight, with bevel shades derived from the button colour
 * and grey for disabled text. bestMatch picks an appearance from a candidate list.
 */
#include "appkit/Appearance.h"

#include <QApplication>
#include <QStyle>

namespace morvex::appkit {

std::optional<Appearance> bestMatch(Appearance appearance, std::initializer_list<Appearance> candidates) {
    // Only an exact listing matches; an empty list, or one without the appearance, gives none.
    for (Appearance c : candidates)
        if (c == appearance) return c;
    return std::nullopt;
}

QPalette paletteFor(Appearance appearance) {
    if (appearance == Appearance::Light) return QApplication::style()->standardPalette();
    QPalette p;
    const QColor window(0x2b, 0x2b, 0x2e), base(0x1e, 0x1e, 0x20), text(0xee, 0xee, 0xf0);
    // White on the highlight (selections, the default button) reads at 5.2:1.
    const QColor button(0x3a, 0x3a, 0x3e), highlight(0x2f, 0x6b, 0xc6), disabled(0x80, 0x80, 0x86);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, disabled);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Highlight, highlight);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, highlight.lighter(130));
    // Qt's lighter(150) gives 150% brightness and darker(150) divides it by 1.5, so the bevel
    // shades follow the button colour.
    p.setColor(QPalette::Light, button.lighter(150));
    p.setColor(QPalette::Midlight, button.lighter(120));
    p.setColor(QPalette::Mid, button.darker(120));
    p.setColor(QPalette::Dark, button.darker(150));
    p.setColor(QPalette::Shadow, Qt::black);
    // Set only in the Disabled group, so active and inactive text keep the light text colour.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabled);
    return p;
}

}  // namespace morvex::appkit
