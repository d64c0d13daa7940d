#pragma once
// The location list as an item view over the rows' model (viewmodels/LocationRowsModel.h): a
// delegate that paints each row (flag, name, the city arrow, the favourite star; the grid line and
// the keyboard's selection from the list's style sheet) and a view that turns clicks and keys into
// row, arrow and star actions. Nothing is made per row, and a reload resets the model instead of
// rebuilding widgets.
//
// A location row shows the flag and the name through the kit's value transformers (`flagImageName`,
// `serverName`), a star and, only outside the favourites tab for a country with cities, the city
// arrow; the P2P tag shows only on the sectioned list's favourites. A dedicated IP has no star; a
// favourite's star is filled and does not follow the pointer. The row never redraws its own star
// (editFavorite): the lists redraw from "FavoritesUpdated". The arrows, Home, End and the page keys
// move the marked row.
//
// The look (`LocationsCellStyle.h`): 44 high, 16 side padding, a round 24-point flag, the name in
// 14 point, 20-point icons in 28-point hit areas.
//
// Threads: main thread.
#include <QHash>
#include <QPersistentModelIndex>
#include <QPixmap>
#include <QStyledItemDelegate>

#include "ui/kit/PartClickListView.h"
#include "viewmodels/LocationRowsModel.h"

namespace morvex {

// The parts of a location row a click can land on.
enum class LocationRowPart { None, Row, Arrow, Star };

class LocationListView : public PartClickListView<LocationRowPart> {
    Q_OBJECT
public:
    using Part = LocationRowPart;

    explicit LocationListView(QWidget* parent = nullptr);
    // The names and flags the rows show: the kit's location name (cut as a service text) and flag.
    static LocationRowsModel::Texts texts();
    // Rows of one height (location lists) lay out without asking each row; a list with titles and
    // wrapped notes asks each row, and again when its width changes.
    void setRowsOfOneHeight(bool oneHeight);

    LocationRowsModel* rows() const { return rows_; }
    // Where a part of a row sits in the viewport; empty for a part the row does not have.
    QRect partRect(const QModelIndex& index, Part part) const;
    Part partAt(const QPoint& viewportPoint) const override;
    // The star under the pointer, drawn in its hover image while the location is no favourite.
    QPersistentModelIndex hoveredStar() const { return hoveredStar_; }

signals:
    // A click on the row outside its controls, or Enter / Return on the current row.
    void rowActivated(int row);
    void arrowClicked(int row);
    void starClicked(int row);

protected:
    void partClicked(int row, Part part) override;
    void pressedOn(const QModelIndex& index) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setHovered(const QModelIndex& index, Part part);

    LocationRowsModel* rows_;
    QPersistentModelIndex hoveredStar_;
};

class LocationRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The parts of a row drawn in `row`: the flag, the name, the arrow (when shown) and the star.
    struct Layout {
        QRect flag, title, p2p, arrow, star;
    };
    static Layout layout(const QRect& rowRect, const LocationRowsModel::Row& row);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QPixmap flag(const QString& imageName) const;
    void paintHeader(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    void paintNote(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    mutable QHash<QString, QPixmap> flags_;
};

}  // namespace morvex
