#pragma once
// Drawing helpers the dashboard's cards share: round flags with their border, fonts by the type
// table of the look, and the named colours of the main window (which always draws light).
#include <QColor>
#include <QFont>
#include <QPixmap>
#include <functional>
#include <string_view>

class QLabel;

namespace morvex::dashboard {

// The flag of a country code drawn as a circle of `side` points with a 1.5 border. A code without
// a flag gives the placeholder, one drawing shared by every such code.
QPixmap roundFlag(std::string_view imageName, int side, QColor border);
// The flag border of the main window's look (always the light one).
QColor flagBorderColor();
QFont font(int pointSize, QFont::Weight weight = QFont::Normal);
QColor color(std::string_view name);
// Runs `apply` now and again each time the application's look changes while `owner` lives, so a
// card styled with the look's colours takes the new ones at once (the desktop switching to dark
// while the window is shown, or the user choosing another appearance).
void styleWithLook(QObject* owner, std::function<void()> apply);
// Shows a text whose digits change often (a connected time, a traffic figure) in a plain one-line
// label without laying out the page again: the label keeps the size of the text with each digit
// the font's widest, so a new number repaints the label alone, and only a text of another shape
// (another digit, separator or unit) resizes it. In a font whose digits share one width, as the
// system fonts' do, that size is the text's own.
void setTickingText(QLabel* label, const QString& text);

}  // namespace morvex::dashboard
