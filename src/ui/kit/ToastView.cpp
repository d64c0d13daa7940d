/*
 * Builds and animates toasts: showToast makes a ToastView a child of the content, places it with
 * ToastTiming::frame and drives its opacity property from 0 to 1, waits for the display time,
 * fades it back to 0 and deletes it. Opacity is applied through a QGraphicsOpacityEffect created
 * on first use, and the dark ground is painted by paintToastGround.
 */
#include "ui/kit/ToastView.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPropertyAnimation>

#include "appkit/ViewController.h"
#include "appkit/Window.h"
#include "foundation/Dispatch.h"
#include "appkit/ServiceText.h"

namespace morvex {

QRect ToastTiming::frame(QSize content) {
    // With an 800 x 600 content and the 200 x 40 toast: x = (800 - 200) / 2 = 300 and y = 600 - 20
    // - 40 = 540. A content narrower than 200 gives a negative x.
    return QRect((content.width() - size.width()) / 2, content.height() - bottomMargin - size.height(), size.width(),
                 size.height());
}

ToastView::ToastView(QWidget* parent) : QWidget(parent), messageLabel_(new QLabel(this)) {
    setObjectName(QStringLiteral("ToastView"));
    messageLabel_->setTextFormat(Qt::PlainText);  // a toast may carry the service's message
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ToastView::configure(std::string_view message) {
    // configure can run more than once: the layout is built only when none exists yet, so a second
    // call updates the text and look without adding a second row.
    messageLabel_->setObjectName(QStringLiteral("messageLabel"));
    appkit::setServiceText(messageLabel_, message);
    messageLabel_->setTextInteractionFlags(Qt::NoTextInteraction);
    messageLabel_->setAlignment(Qt::AlignCenter);
    messageLabel_->setAttribute(Qt::WA_TranslucentBackground);
    QFont font = messageLabel_->font();
    font.setPixelSize(14);
    messageLabel_->setFont(font);
    QPalette palette = messageLabel_->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    messageLabel_->setPalette(palette);
    if (!layout()) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(10, 0, 10, 0);
        row->addWidget(messageLabel_, 0, Qt::AlignCenter);
    }
}

void ToastView::setOpacity(qreal opacity) {
    opacity_ = opacity;
    // The effect made on the first call is reused by every later call, so each animation step only
    // sets its opacity.
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(this);
        setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity);
}

void paintToastGround(QPainter& painter, const QRect& rect) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 204));
    painter.drawRoundedRect(QRectF(rect), 10, 10);
}

void ToastView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintToastGround(p, rect());
}

ToastView* showToast(QWidget* content, std::string_view message, double displaySeconds) {
    if (!content) return nullptr;
    auto* toast = new ToastView(content);
    toast->configure(message);
    toast->setGeometry(ToastTiming::frame(content->size()));
    // Starting at 0 keeps the toast invisible until the fade-in runs.
    toast->setOpacity(0);
    toast->show();
    // Raising puts the newest toast above earlier siblings, which is how successive toasts come to
    // overlap.
    toast->raise();

    // The animation is the toast's child, so deleting the toast also stops it; DeleteWhenStopped
    // frees it once it ends. The duration of 0.3 s becomes 300 ms.
    auto* fadeIn = new QPropertyAnimation(toast, "opacity", toast);
    fadeIn->setDuration(static_cast<int>(ToastTiming::fadeSeconds * 1000));
    fadeIn->setEndValue(1.0);
    fadeIn->setEasingCurve(QEasingCurve::OutCubic);
    // The toast can be destroyed with its content during the display wait, so the delayed step
    // checks the QPointer before starting the fade-out.
    QPointer<ToastView> guard(toast);
    QObject::connect(fadeIn, &QPropertyAnimation::finished, toast, [guard, displaySeconds] {
        DispatchQueue::main().asyncAfter(displaySeconds, [guard] {
            if (!guard) return;
            auto* fadeOut = new QPropertyAnimation(guard.data(), "opacity", guard.data());
            fadeOut->setDuration(static_cast<int>(ToastTiming::fadeSeconds * 1000));
            fadeOut->setEndValue(0.0);
            fadeOut->setEasingCurve(QEasingCurve::OutCubic);
            QObject::connect(fadeOut, &QPropertyAnimation::finished, guard.data(), [guard] {
                // deleteLater, because this runs inside the finished signal of an animation that
                // is itself the toast's child.
                if (guard) guard->deleteLater();
            });
            fadeOut->start(QAbstractAnimation::DeleteWhenStopped);
        });
    });
    fadeIn->start(QAbstractAnimation::DeleteWhenStopped);
    return toast;
}

ToastView* showToast(appkit::Window* window, std::string_view message, double displaySeconds) {
    if (!window) return nullptr;
    // A window without a content controller shows nothing and answers null.
    appkit::ViewController* content = window->contentViewController();
    return content ? showToast(content->view(), message, displaySeconds) : nullptr;
}

}  // namespace morvex
