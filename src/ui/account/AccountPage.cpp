/*
 * Builds the shared pieces of the account pages: lookups that turn text keys and service codes
 * into display strings, and factories for the page, its labels and its buttons, each coloured from
 * a named theme colour resolved against its parent widget. makePage creates the heading with
 * makeLabel and hands back the page's column through its out parameter, so callers add their
 * content below the title. Web pages open through the installed alert services.
 */
#include "ui/account/AccountPage.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include "alerts/AlertServices.h"
#include "foundation/Bundle.h"
#include "ui/kit/Fonts.h"
#include "ui/kit/ThemedColor.h"

namespace morvex::account {

QString qs(const std::string& text) { return QString::fromStdString(text); }
QString text(std::string_view key) { return qs(localized(key)); }

std::string codeText(std::string_view code) {
    // The lookup key is the code trimmed and lower-cased, so " Paid " and "paid" share
    // "profile.value.paid"; an empty answer, or one equal to the key, counts as untranslated, and
    // the untrimmed code is capitalized instead ("monthly" with no entry gives "Monthly").
    const std::string key = "profile.value." + QString::fromUtf8(code.data(), static_cast<qsizetype>(code.size())).trimmed().toLower().toStdString();
    const std::string text = localized(key);
    return text.empty() || text == key ? capitalized(code) : text;
}

std::string capitalized(std::string_view text) {
    QString out = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    bool wordStart = true;
    // The loop edits the QString in place through the reference; a digit also ends a word, so
    // "2nd" becomes "2Nd".
    for (QChar& c : out) {
        if (c.isLetter()) {
            c = wordStart ? c.toUpper() : c.toLower();
            wordStart = false;
        } else {
            wordStart = true;
        }
    }
    return out.toStdString();
}

QColor namedColor(const QWidget* widget, std::string_view name) { return ThemedColor::colorNamed(name).resolve(widget); }

void setTextColor(QLabel* label, const QColor& color) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

// The column pointer must be non-null; it receives the page's layout, which already holds the
// heading as its first item.
QWidget* makePage(const char* objectName, const QString& title, QVBoxLayout** column) {
    auto* page = new QWidget;
    page->setObjectName(QString::fromLatin1(objectName));
    // Without auto-fill the Window colour set below would not be painted behind the page.
    page->setAutoFillBackground(true);
    QPalette palette = page->palette();
    palette.setColor(QPalette::Window, namedColor(page, "WindowBackground"));
    page->setPalette(palette);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(12);
    QLabel* heading = makeLabel(page, title, "HeadingText", 20, true);
    heading->setObjectName(QStringLiteral("title"));
    layout->addWidget(heading);
    *column = layout;
    return page;
}

QLabel* makeLabel(QWidget* parent, const QString& text, std::string_view colorName, int points, bool bold) {
    auto* label = new QLabel(text, parent);
    // Account texts come from the service: shown as the characters they are, never as markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(systemFont(points, bold ? QFont::Bold : QFont::Normal));
    setTextColor(label, namedColor(parent, colorName));
    return label;
}

QPushButton* makeButton(QWidget* parent, const QString& title, bool primary) {
    auto* button = new QPushButton(title, parent);
    button->setFont(systemFont(13));
    button->setCursor(Qt::PointingHandCursor);
    // NoFocus keeps a click from moving keyboard focus onto the button.
    button->setFocusPolicy(Qt::NoFocus);
    button->setMinimumSize(126, 30);
    // White words stand on the fill blue; the dark look's brand blue is too light for them.
    const QColor blue = namedColor(parent, "ThemeColor");
    const QColor fill = namedColor(parent, "ThemeFill");
    const QColor border = namedColor(parent, "PopupButtonBorderColor");
    // A primary button is white text on the ThemeFill colour, greying to the border colour when
    // disabled; a secondary one is transparent with ThemeColor text inside a one-pixel border.
    button->setStyleSheet(primary ? QStringLiteral("QPushButton{background:%1;color:white;border:none;border-radius:8px;padding:0 14px;}"
                                                   "QPushButton:disabled{background:%2;}")
                                        .arg(fill.name(), border.name())
                                  : QStringLiteral("QPushButton{background:transparent;color:%1;border:1px solid %2;"
                                                   "border-radius:8px;padding:0 14px;}")
                                        .arg(blue.name(), border.name()));
    return button;
}

void openWebPage(const std::string& url) {
    // When no openURL handler is installed the call does nothing.
    if (auto open = AlertServices::installed().openURL) open(url);
}

}  // namespace morvex::account
