/*
 * Builds the shared pieces of the settings pages: a themed page root with a scroll area and a
 * padded column, rounded cards, titles, captions, link and bordered buttons, image-drawn toggles
 * with an on/off caption, the clear-preferences row and the runtime-support card. Colours are
 * named theme colours resolved against a widget. The page root turns them into one style sheet
 * that picks labels and buttons by their "role" property, so the helpers below only set that
 * property, fonts and sizes. The sheet is rebuilt on the application's change of look, on the
 * view's appearance callback and on each show.
 */
#include "ui/preferences/SettingsPageWidgets.h"

#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QLibraryInfo>
#include <QScrollArea>
#include <QVBoxLayout>

#include "appkit/Application.h"
#include "appkit/Images.h"
#include "foundation/Bundle.h"
#include "foundation/BundleResources.h"
#include "ui/kit/DashboardStyle.h"
#include "ui/kit/ThemedColor.h"

namespace morvex {

namespace {

// Resolves the named colour for the widget's current look, or `fallback`, as "#AARRGGBB" text
// ready for the style sheet.
QString named(const char* name, const QWidget* widget, const QColor& fallback) {
    return ThemedColor::colorNamed(name, fallback).resolve(widget).name(QColor::HexArgb);
}

// Works on a copy of the font; the widget's font changes only when the caller assigns the result.
QFont sized(QFont font, int pixelSize, QFont::Weight weight) {
    font.setPixelSize(pixelSize);  // the look's points are pixels at 100 % scale
    font.setWeight(weight);
    return font;
}

}  // namespace

QString qtext(const std::string& text) { return QString::fromStdString(text); }

QPixmap settingsFlag(const std::string& code, int side, const QWidget* widget) {
    // An empty country code gets the generic flag image at side × side.
    if (code.empty()) return appkit::imageNamed("ic_flag", QSize(side, side));
    const bool dark = effectiveAppearance(widget) == appkit::Appearance::Dark;
    // The round flag's border is white in the dark look and FlagBorderLight otherwise. The code is
    // lower-cased first, so "DE" and "de" give the same flag.
    const QColor border = dark ? QColor(Qt::white) : ThemedColor::colorNamed("FlagBorderLight", QColor(34, 47, 56)).resolve(widget);
    return dashboard::roundFlag(QString::fromStdString(code).toLower().toStdString(), side, border);
}

SettingsPageView::SettingsPageView(QWidget* parent) : CustomView(parent) {
    setBackgroundColor(ThemedColor::colorNamed("WindowBackground", QColor(0xF6, 0xF6, 0xF6)));
    applyStyle();
    // A widget with a style sheet of its own is not told of its window's palette change, so the
    // page hears the application's change of look itself.
    connect(&appkit::Application::shared(), &appkit::Application::effectiveAppearanceChanged, this, [this] { applyStyle(); });
}

void SettingsPageView::applyStyle() {
    const QString heading = named("HeadingText", this, QColor(0x1C, 0x1C, 0x1C));
    const QString secondary = named("TabText", this, QColor(0x62, 0x68, 0x6E));
    const QString theme = named("ThemeColor", this, QColor(0x47, 0x72, 0xA5));
    const QString card = named("BottomColor", this, Qt::white);
    const QString separator = named("Separator", this, QColor(0xDE, 0xE2, 0xE6));
    const QString error = named("Error", this, QColor(0xD9, 0x3F, 0x36));
    const auto arrowFile = morvex::imageNamed("arrow_detail_down");
    const QString arrow = arrowFile ? QString::fromStdString(arrowFile->string()) : QString();
    // The placeholders %1 to %7 follow the arg order: heading, secondary, theme, card, separator,
    // error and arrow path. The [role=...] selectors match the property the helpers below set.
    // When the arrow image file is not found, the down-arrow url is empty.
    setStyleSheet(QStringLiteral(
                      "QLabel { color: %1; background: transparent; }"
                      "QLabel[role=\"secondary\"] { color: %2; }"
                      "QLabel[role=\"error\"] { color: %6; }"
                      "QPushButton[role=\"link\"] { color: %3; background: transparent; border: none; padding: 0; text-align: left; }"
                      "QPushButton[role=\"link\"]:disabled { color: %2; }"
                      "QPushButton[role=\"bordered\"] { color: %3; background: %4; border: 1px solid %5; border-radius: 8px; padding: 0 16px; }"
                      "QPushButton[role=\"toggle\"] { background: transparent; border: none; }"
                      "QComboBox { color: %1; background: %4; border: 1px solid %5; border-radius: 6px; padding: 2px 8px; }"
                      "QComboBox::drop-down { border: none; width: 22px; }"
                      "QComboBox::down-arrow { image: url(%7); width: 12px; height: 12px; }"
                      "QComboBox QAbstractItemView { color: %1; background: %4; selection-background-color: %3; selection-color: white; }"
                      "QListWidget { color: %1; background: %4; border: none; }"
                      "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; border: none; }"
                      "QScrollBar:vertical { background: transparent; width: 8px; margin: 4px 2px 4px 0; }"
                      "QScrollBar::handle:vertical { background: %5; border-radius: 3px; min-height: 30px; }"
                      "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                      "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }")
                      .arg(heading, secondary, theme, card, separator, error, arrow));
}

void SettingsPageView::viewDidChangeEffectiveAppearance() { applyStyle(); }

// Rebuilding on show keeps a page that was hidden during a change of look current when it appears.
void SettingsPageView::showEvent(QShowEvent* event) {
    CustomView::showEvent(event);
    applyStyle();
}

// Lets a CustomView created elsewhere take the same rounded, card-coloured look as settingsCard.
void styleSettingsCard(CustomView* card, const char* name) {
    card->setObjectName(QString::fromLatin1(name));
    card->setBackgroundColor(ThemedColor::colorNamed("BottomColor", Qt::white));
    card->setCornerRadius(12);
}

CustomView* settingsCard(QWidget* parent, const char* name) {
    auto* card = new CustomView(parent);
    styleSettingsCard(card, name);
    return card;
}

// Section title: 14 px, medium weight, in the heading colour from the page sheet.
QLabel* settingsTitle(QWidget* parent, const char* name, const std::string& text) {
    auto* l = new QLabel(qtext(text), parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setFont(sized(l->font(), 14, QFont::Medium));
    return l;
}

QLabel* settingsCaption(QWidget* parent, const char* name, const std::string& text, int pixelSize) {
    auto* l = new QLabel(qtext(text), parent);
    l->setObjectName(QString::fromLatin1(name));
    // The "secondary" role gives the caption the muted text colour from the page sheet.
    l->setProperty("role", QStringLiteral("secondary"));
    l->setFont(sized(l->font(), pixelSize, QFont::Normal));
    l->setWordWrap(true);
    // A wrapping text asks for a wide line by default; here it wraps to whatever the row leaves.
    l->setMinimumWidth(80);
    return l;
}

QLabel* settingsPageTitle(QWidget* parent, const char* name, const std::string& text) {
    auto* l = new QLabel(qtext(text), parent);
    l->setObjectName(QString::fromLatin1(name));
    // Page title: 20 px bold, larger than the section titles.
    l->setFont(sized(l->font(), 20, QFont::Bold));
    return l;
}

QPushButton* settingsLink(QWidget* parent, const char* name, const std::string& title) {
    auto* b = new QPushButton(qtext(title), parent);
    b->setObjectName(QString::fromLatin1(name));
    // The "link" role draws the button as borderless theme-coloured text, and in the secondary
    // colour while disabled. With no focus, a click does not leave a focus ring.
    b->setProperty("role", QStringLiteral("link"));
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::NoFocus);
    b->setFont(sized(b->font(), 13, QFont::Medium));
    return b;
}

QPushButton* settingsButton(QWidget* parent, const char* name, const std::string& title) {
    auto* b = new QPushButton(qtext(title), parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setProperty("role", QStringLiteral("bordered"));
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::NoFocus);
    // The fixed height of 30 matches the 8 px rounded border of the "bordered" role, whose padding
    // widens only the sides.
    b->setFixedHeight(30);
    b->setFont(sized(b->font(), 13, QFont::Normal));
    return b;
}

QPushButton* addClearPreferencesRow(QWidget* document, QVBoxLayout* column) {
    auto* row = new QHBoxLayout;
    // Stretch 1 lets the caption take the free width and pushes the button to the right edge. The
    // button is returned so the page can connect it.
    row->addWidget(settingsCaption(document, "clearPreferencesMessage", localized("preferences.clear.message")), 1);
    auto* clear = settingsButton(document, "clearPreferences", localized("preferences.clear.title"));
    row->addWidget(clear);
    column->addLayout(row);
    return clear;
}

// Support counts as installed when Qt's plugins directory exists.
bool runtimeSupportInstalled() { return QDir(QLibraryInfo::path(QLibraryInfo::PluginsPath)).exists(); }

RuntimeSupportCard addRuntimeSupportCard(QWidget* document, QVBoxLayout* column, const char* name, const char* buttonName) {
    auto* card = settingsCard(document, name);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(16, 12, 16, 12);
    row->addWidget(settingsCaption(card, "runtimeSupportMessage", localized("preferences.runtime.support.message")), 1);
    auto* download = settingsLink(card, buttonName, localized("preferences.runtime.support.button"));
    row->addWidget(download);
    // The card shows only while support is missing; it returns the card and its link so the page
    // can act on them.
    card->setVisible(!runtimeSupportInstalled());
    column->addWidget(card);
    return {card, download};
}

SettingsToggle::SettingsToggle(QWidget* parent) : QPushButton(parent) {
    setCheckable(true);
    setFlat(true);
    setProperty("role", QStringLiteral("toggle"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(40, 24);
    // The icon fills the whole 40 × 24 button, so the image alone draws the switch.
    setIconSize(QSize(40, 24));
    // Starts off, so a new toggle shows the off image before any stored value is applied.
    setOn(false);
}

void SettingsToggle::setOn(bool on) {
    setChecked(on);
    // imageName_ records which image is shown, alongside the checked state.
    imageName_ = on ? "toggle_switch_on" : "toggle_switch_off";
    setIcon(appkit::imageNamed(imageName_));
}

void LabelledToggle::set(bool on) {
    toggle->setOn(on);
    // Keeps the switch and its caption in step, using the localized "switch.on" or "switch.off".
    status->setText(QString::fromStdString(localized(on ? "switch.on" : "switch.off")));
}

LabelledToggle labelledToggle(QWidget* parent, const char* name, QHBoxLayout* row) {
    LabelledToggle t;
    // The caption's object name is the toggle's name plus "Status", so "autoConnect" gives
    // "autoConnectStatus". It starts at "switch.off", matching the toggle's starting state.
    t.status = settingsCaption(parent, (std::string(name) + "Status").c_str(), localized("switch.off"));
    // Unlike other captions it does not wrap, and it stays right-aligned against the toggle, which
    // sits 8 px after it.
    t.status->setWordWrap(false);
    t.status->setMinimumWidth(24);
    t.status->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    t.toggle = new SettingsToggle(parent);
    t.toggle->setObjectName(QString::fromLatin1(name));
    row->addWidget(t.status);
    row->addSpacing(8);
    row->addWidget(t.toggle);
    return t;
}

SettingsScrollPage makeSettingsScrollPage(const char* name, QScrollArea* scroll, int bottomMargin) {
    auto* root = new SettingsPageView;
    root->setObjectName(QString::fromUtf8(name));
    auto* rootLayout = new QVBoxLayout(root);
    rootLayout->setContentsMargins(0, 0, 0, 0);
    // A scroll area passed in by the caller is reparented into the root, so a page can keep its
    // own pointer to it.
    if (!scroll) scroll = new QScrollArea;
    scroll->setParent(root);
    scroll->setObjectName(QStringLiteral("scrollView"));
    // A resizable widget tracks the viewport width, and with the horizontal bar off the page
    // scrolls only vertically.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    rootLayout->addWidget(scroll);

    auto* document = new QWidget;
    document->setObjectName(QStringLiteral("documentView"));
    auto* column = new QVBoxLayout(document);
    // The sides are 24 px and the top is 20 px; the bottom margin is the caller's, and sections
    // are spaced 12 px apart.
    column->setContentsMargins(24, 20, 24, bottomMargin);
    column->setSpacing(12);
    scroll->setWidget(document);
    return {root, scroll, document, column};
}

}  // namespace morvex
