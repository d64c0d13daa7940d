/*
 * Paints a rounded vertical gradient from a pixmap that is cached per size and colour pair. fill()
 * rebuilds the pixmap lazily when its device-pixel size differs, and setColors drops it.
 * paintEvent and drawPart both copy from it; drawPart lets opaque children, such as an
 * AnimationView, paint the card region under themselves. Colour changes and resizes tell those
 * children through repaintOpaqueChildren.
 */
#include "ui/dashboard/GradientPane.h"

#include <QLinearGradient>
#include <QPainter>

#include "appkit/AnimationView.h"

namespace morvex {

GradientPane::GradientPane(QWidget* parent, qreal radius) : QWidget(parent), radius_(radius) {}

void GradientPane::setColors(const QColor& top, const QColor& bottom) {
    // An unchanged pair returns early, so repeated header updates in the same state cause no
    // repaint.
    if (top == top_ && bottom == bottom_) return;
    top_ = top;
    bottom_ = bottom;
    // A null pixmap's size never equals a non-empty pixel size, so the next fill() rebuilds the
    // pixmap with the new colours.
    fill_ = QPixmap();
    update();
    repaintOpaqueChildren();
}

void GradientPane::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    repaintOpaqueChildren();  // the gradient spans the card's height
}

void GradientPane::repaintOpaqueChildren() {
    // The card's own repaint leaves out the widgets that are opaque to it: they draw it themselves.
    for (QWidget* child : findChildren<QWidget*>()) {
        if (!child->testAttribute(Qt::WA_OpaquePaintEvent)) continue;
        // An animation view is told that its backdrop changed instead of being updated like the
        // other children.
        if (auto* animation = qobject_cast<appkit::AnimationView*>(child)) animation->backdropChanged();
        else child->update();
    }
}

const QPixmap& GradientPane::fill() {
    const qreal ratio = devicePixelRatioF();
    // Example: a 272×400 pane at ratio 2 needs a 544×800 pixmap; setting its device pixel ratio
    // keeps it 272×400 in logical units.
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (pixels.isEmpty()) {
        fill_ = QPixmap();
    } else if (fill_.size() != pixels) {
        fill_ = QPixmap(pixels);
        fill_.setDevicePixelRatio(ratio);
        fill_.fill(Qt::transparent);
        QPainter card(&fill_);
        card.setRenderHint(QPainter::Antialiasing);
        card.setPen(Qt::NoPen);
        // The gradient and the rounded rect use logical coordinates, because the painter works
        // through the pixmap's device pixel ratio.
        QLinearGradient gradient(0, 0, 0, height());
        gradient.setColorAt(0, top_);
        gradient.setColorAt(1, bottom_);
        card.setBrush(gradient);
        card.drawRoundedRect(QRectF(rect()), radius_, radius_);
    }
    return fill_;
}

void GradientPane::drawPart(QPainter& painter, const QRect& area, const QPoint& at) {
    const QPixmap& card = fill();
    if (card.isNull()) return;
    const qreal ratio = card.devicePixelRatio();
    // The source is scaled to device pixels: area (10,20, 30×30) at ratio 2 reads (20,40, 60×60)
    // and draws 30×30 logical units at `at`.
    const QRectF source(QPointF(area.topLeft()) * ratio, QSizeF(area.size()) * ratio);
    painter.drawPixmap(QRectF(QPointF(at), QSizeF(area.size())), card, source);
}

void GradientPane::paintEvent(QPaintEvent*) {
    const QPixmap& card = fill();
    // A pane of zero size paints nothing.
    if (card.isNull()) return;
    QPainter painter(this);  // clipped to what is repainted: a copy of that part of the card
    painter.drawPixmap(QPoint(0, 0), card);
}

}  // namespace morvex
