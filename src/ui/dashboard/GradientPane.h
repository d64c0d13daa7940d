#pragma once
// The dashboard's top card: a vertical gradient inside rounded corners.
#include <QColor>
#include <QPixmap>
#include <QWidget>

namespace morvex {

// The fill is drawn once for each size and pair of colours and kept: the connect button's loop
// repaints the part of the card under it many times a second, and a gradient through a rounded
// path is the dearest thing drawn there (a style sheet draws it afresh on every repaint).
class GradientPane : public QWidget {
public:
    explicit GradientPane(QWidget* parent = nullptr, qreal radius = 12);

    void setColors(const QColor& top, const QColor& bottom);
    QColor topColor() const { return top_; }
    QColor bottomColor() const { return bottom_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal radius_;
    QColor top_, bottom_;
    QPixmap fill_;  // the card at its size, on device pixels; null once the colours change
};

}  // namespace morvex
