/*
 * Shared building blocks for the settings pages. Labels and buttons made here carry a colour name
 * in a widget property. applyColor resolves that name against the widget's current appearance and
 * writes it into the palette. restyleTexts repeats this over a whole widget tree, and PageView
 * runs its restyle callback on each appearance change so a page can call it. The switch helpers
 * draw an image-based on/off button together with its localized caption.
 */
#include "ui/preferences/AppSettingsStyle.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <string>

#include "appkit/Images.h"
#include "foundation/Bundle.h"
#include "state/AppPreferences.h"
#include "ui/kit/Fonts.h"
#include "ui/kit/ThemedColor.h"

namespace morvex::app_settings {

namespace {

// The one property name that applyColor looks for; widgets created elsewhere take part by setting
// this same property.
constexpr const char* kColorProperty = "morvexTextColor";

// Widgets without the property are left untouched. The colour goes into WindowText, ButtonText and
// Text, so labels, buttons and editable text all use it.
void applyColor(QWidget* widget) {
    const QVariant name = widget->property(kColorProperty);
    if (!name.isValid()) return;
    const QColor color = ThemedColor::colorNamed(name.toString().toStdString()).resolve(widget);
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::ButtonText, color);
    p.setColor(QPalette::Text, color);
    widget->setPalette(p);
}

}  // namespace

PageView::PageView(QWidget* parent) : CustomView(parent) {
    // The grey is the fallback used when the named colour cannot be resolved.
    setBackgroundColor(ThemedColor::colorNamed("WindowBackground", QColor(246, 246, 246)));
}

void PageView::viewDidChangeEffectiveAppearance() {
    CustomView::viewDidChangeEffectiveAppearance();
    // restyle may be left empty, in which case only the base class reacts.
    if (restyle) restyle();
}

QLabel* label(const QString& text, int points, QFont::Weight weight, std::string_view colorName, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setFont(systemFont(points, weight));
    // The length is passed explicitly because a string_view need not be null-terminated.
    l->setProperty(kColorProperty, QString::fromUtf8(colorName.data(), static_cast<int>(colorName.size())));
    applyColor(l);
    return l;
}

void restyleTexts(QWidget* root) {
    applyColor(root);
    // findChildren searches the whole subtree, so every nested widget is restyled; the root itself
    // is handled just above.
    for (QWidget* child : root->findChildren<QWidget*>()) applyColor(child);
}

CustomView* card(QWidget* parent) {
    auto* view = new CustomView(parent);
    view->setBackgroundColor(ThemedColor::colorNamed("BottomColor", Qt::white));
    view->setCornerRadius(12);
    return view;
}

void ClickableCard::mouseReleaseEvent(QMouseEvent* event) {
    CustomView::mouseReleaseEvent(event);
    // Fires only for a left-button release inside the card, so a press that is dragged out and
    // released elsewhere does nothing. It is also skipped when clicked is empty.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && clicked) clicked();
}

QPushButton* textButton(const QString& text, std::string_view colorName, QWidget* parent, bool link) {
    auto* button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    QFont font = systemFont(13);
    font.setUnderline(link);
    button->setFont(font);
    button->setProperty(kColorProperty, QString::fromUtf8(colorName.data(), static_cast<int>(colorName.size())));
    // Text is right-aligned by default; rows that need left alignment replace this stylesheet
    // after the call.
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; padding: 0; text-align: right; }"));
    applyColor(button);
    return button;
}

std::string storedLanguageCode() {
    // If the stored language code is missing, "de" is returned.
    return AppPreferences().defaults().string(AppPreferences::Key::preferredLanguageCode).value_or("de");
}

QString languageName(const std::string& code) {
    // Any code other than "en", including an empty one, gets the German language name.
    return QString::fromStdString(localized(code == "en" ? "language.english" : "language.german"));
}

QPushButton* makeSwitch(QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setCheckable(true);
    button->setFlat(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    // The fixed size matches the icon size, so the switch image fills the button exactly.
    button->setFixedSize(40, 24);
    button->setIconSize(QSize(40, 24));
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; padding: 0; }"));
    return button;
}

void presentSwitchLook(QPushButton* button, QLabel* caption, bool on) {
    // Null button or caption pointers are skipped, so either may be missing.
    if (button) button->setIcon(appkit::imageNamed(on ? "toggle_switch_on" : "toggle_switch_off"));
    if (caption) caption->setText(QString::fromStdString(localized(on ? "switch.on" : "switch.off")));
}

void presentSwitch(QPushButton* button, QLabel* caption, bool on) {
    // Sets the checked state as well; the click handlers use presentSwitchLook instead, because Qt
    // has already flipped the check.
    if (button) button->setChecked(on);
    presentSwitchLook(button, caption, on);
}

}  // namespace morvex::app_settings
