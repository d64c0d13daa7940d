#pragma once
// Small drawing helpers the country screens, their sheets and the sort overlay share: named
// colours resolved for the widget they colour, the type table's fonts, and text colour by palette
// and style sheet at once (an item view's style would otherwise repaint a label in its own colours).
#include <QColor>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <string>

#include "ui/kit/Fonts.h"
#include "ui/kit/ThemedColor.h"

namespace morvex::countries {

inline QString qs(const std::string& text) { return QString::fromStdString(text); }

inline void setTextColor(QLabel* label, const QColor& color) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name(QColor::HexArgb)));
}

// A view's alpha, as an opacity effect (none at 1.0, so an opaque view draws as before).
inline void setAlphaValue(QWidget* view, qreal alpha) {
    if (!view) return;
    if (alpha >= 1.0) {
        view->setGraphicsEffect(nullptr);
        return;
    }
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(view->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(view);
        view->setGraphicsEffect(effect);
    }
    effect->setOpacity(alpha);
}

inline qreal alphaValue(const QWidget* view) {
    const auto* effect = qobject_cast<const QGraphicsOpacityEffect*>(view->graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

// A slim scroll bar in the list's own colours (the handle in `handle`), whatever the desktop's look.
inline QString slimScrollBarStyle(const QColor& handle) {
    return QStringLiteral("QScrollBar:vertical { background: transparent; width: 8px; margin: 2px; }"
                          "QScrollBar::handle:vertical { background: %1; border-radius: 2px; min-height: 24px; }"
                          "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                          "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
        .arg(handle.name());
}

inline QColor textColorOf(const QLabel* label) { return label->palette().color(QPalette::WindowText); }

// A button of the list's sheets (filter, dedicated-IP session): 126 by 30, coloured by
// colorSheetButton once the sheet is in its window.
inline QPushButton* sheetButton(QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setFixedSize(126, 30);
    button->setFont(systemFont(13, QFont::DemiBold));
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// The primary button filled, the other outlined, in the colours of the window the sheet is in.
inline void colorSheetButton(QAbstractButton* button, bool primary) {
    QWidget* parent = button;
    const QColor text = primary ? ThemedColor::colorNamed("PopupOKTextColorNew").resolve(parent)
                                : ThemedColor::colorNamed("PopupCancelTextColor").resolve(parent);
    const QColor ground = primary ? ThemedColor::colorNamed("PopupOKButtonBGColor").resolve(parent) : QColor(Qt::transparent);
    const QColor border = primary ? ground : ThemedColor::colorNamed("PopupButtonBorderColor").resolve(parent);
    // A button that has done its part (disabled) shows faded.
    const auto faded = [](QColor c) {
        c.setAlphaF(c.alphaF() * 0.45);
        return c.name(QColor::HexArgb);
    };
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %3; border-radius: 8px; }"
                                         "QPushButton:disabled { color: %4; background: %5; border-color: %6; }")
                              .arg(text.name(), ground.name(QColor::HexArgb), border.name(QColor::HexArgb), faded(text),
                                   faded(ground), faded(border)));
}

}  // namespace morvex::countries
