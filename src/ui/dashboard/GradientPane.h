#pragma once
// The dashboard's top card: a vertical gradient inside rounded corners.
#include <QColor>
#include <QPixmap>
#include <QWidget>

class QPainter;

namespace morvex {

// The fill is drawn once for each size and pair of colours and kept (a gradient through a rounded
// path is dear, and a style sheet would draw it afresh on every repaint). A widget on the card
// that is opaque to repaints draws the part of the card under it itself (drawPart), as the
// connect button's animation does under its frames; new colours or a new size repaint those
// widgets too (an animation view draws its frames over the card's new pixels).
class GradientPane : public QWidget {
public:
    explicit GradientPane(QWidget* parent = nullptr, qreal radius = 12);

    void setColors(const QColor& top, const QColor& bottom);
    QColor topColor() const { return top_; }
    QColor bottomColor() const { return bottom_; }
    // Draws `area` of the card (in the card's coordinates) with its top left at `at`.
    void drawPart(QPainter& painter, const QRect& area, const QPoint& at);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    const QPixmap& fill();
    // Tells the widgets that draw the card under them themselves that its pixels changed.
    void repaintOpaqueChildren();

    qreal radius_;
    QColor top_, bottom_;
    QPixmap fill_;  // the card at its size, on device pixels; null once the colours change
};

}  // namespace morvex
