#include "ui/dashboard/GradientPane.h"

#include <QLinearGradient>
#include <QPainter>

namespace morvex {

GradientPane::GradientPane(QWidget* parent, qreal radius) : QWidget(parent), radius_(radius) {}

void GradientPane::setColors(const QColor& top, const QColor& bottom) {
    if (top == top_ && bottom == bottom_) return;
    top_ = top;
    bottom_ = bottom;
    fill_ = QPixmap();
    update();
}

void GradientPane::paintEvent(QPaintEvent*) {
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (pixels.isEmpty()) return;
    if (fill_.size() != pixels) {
        fill_ = QPixmap(pixels);
        fill_.setDevicePixelRatio(ratio);
        fill_.fill(Qt::transparent);
        QPainter card(&fill_);
        card.setRenderHint(QPainter::Antialiasing);
        card.setPen(Qt::NoPen);
        QLinearGradient gradient(0, 0, 0, height());
        gradient.setColorAt(0, top_);
        gradient.setColorAt(1, bottom_);
        card.setBrush(gradient);
        card.drawRoundedRect(QRectF(rect()), radius_, radius_);
    }
    QPainter painter(this);  // clipped to what is repainted: a copy of that part of the card
    painter.drawPixmap(QPoint(0, 0), fill_);
}

}  // namespace morvex
