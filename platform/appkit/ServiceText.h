#pragma once
// Texts the service or the server list gives (location, city and account names, notices and
// their buttons, messages): shown as the characters they are, never as markup, and cut before a
// label lays them out, so a name with "<img>" or "<a>" in it reads as those characters and a notice
// of a megabyte costs what kMaxServiceTextLength characters cost.
#include <QString>
#include <QStringView>
#include <string_view>

class QLabel;

namespace morvex::appkit {

// The most characters of such a text that are shown; more are cut and end in "…".
inline constexpr qsizetype kMaxServiceTextLength = 2000;

// The text cut to the bound (between characters, never inside a surrogate pair).
QString serviceText(QStringView text);
QString serviceText(std::string_view utf8);
// Sets the label to the text, cut, as plain text.
void setServiceText(QLabel* label, QStringView text);
void setServiceText(QLabel* label, std::string_view utf8);
// A tool tip of the text: cut, and escaped (a tool tip takes markup otherwise); empty for none.
QString serviceToolTip(QStringView text);

}  // namespace morvex::appkit
