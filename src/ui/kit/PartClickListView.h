#pragma once
// A list view whose rows have parts a click can land on (the row itself, an arrow, a star, a
// button, a close box). A click acts on release, over the part it pressed, in the row it pressed;
// the second click of a double click is one more click. A subclass says where each part is
// (`partAt`) and what a click on one does (`partClicked`).
//
// `Part` is an enumeration with a `None` value for a point on no part.
//
// Threads: main thread.
#include <QListView>
#include <QMouseEvent>
#include <QPersistentModelIndex>

namespace morvex {

template <class Part>
class PartClickListView : public QListView {
public:
    using QListView::QListView;

    // The part under a point of the viewport; Part::None where there is none.
    virtual Part partAt(const QPoint& viewportPoint) const = 0;

protected:
    // A click on `part` (never Part::None) of `row`.
    virtual void partClicked(int row, Part part) = 0;
    // A left press over `index` (invalid between rows), before the click is decided.
    virtual void pressedOn(const QModelIndex& index) { (void)index; }
    // Forgets a press in progress, as when its rows are replaced.
    void forgetPress() {
        pressed_ = QPersistentModelIndex();
        pressedPart_ = Part::None;
    }

    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return QListView::mousePressEvent(event);
        const QPoint at = event->position().toPoint();
        pressed_ = indexAt(at);
        pressedPart_ = partAt(at);
        pressedOn(pressed_);
        event->accept();
    }

    void mouseDoubleClickEvent(QMouseEvent* event) override { mousePressEvent(event); }

    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return QListView::mouseReleaseEvent(event);
        const QPoint at = event->position().toPoint();
        const QPersistentModelIndex pressed = pressed_;
        const Part part = pressedPart_;
        forgetPress();
        event->accept();
        if (!pressed.isValid() || part == Part::None || indexAt(at) != pressed || partAt(at) != part) return;
        partClicked(pressed.row(), part);
    }

private:
    QPersistentModelIndex pressed_;
    Part pressedPart_ = Part::None;
};

}  // namespace morvex
