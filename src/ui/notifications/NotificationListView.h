#pragma once
// The notification list as an item view over NotificationsListModel: a delegate paints each notice
// as its card (icon, title, message, day, up to two call-to-action buttons, the close box) and the
// view turns clicks on a card's buttons into the page's actions. Nothing is made per notice: a
// list of thousands costs the model's rows and the view's small record per row, and a reload
// resets the model instead of rebuilding widgets. Cards are laid out in batches, so the first ones
// show at once however long the list is.
//
// The card: 12-point corners on the "BottomColor" ground, 16 in from the left and 12 from the
// other sides; a 24-point icon, 12 to the texts (title 14 bold, message 13, day 12, 4 apart,
// wrapped at the card's width), 10 above the 30-high buttons (8 apart; the primary filled, the
// secondary outlined), the 24-point close box at the top right. Cards are 8 apart, 20 below the
// last. The texts are the service's: drawn as the characters they are and cut before layout.
//
// Threads: main thread.
#include <QStyledItemDelegate>

#include "appkit/Appearance.h"
#include "ui/kit/PartClickListView.h"

namespace morvex {

class NotificationCardDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum class Part { None, Card, Primary, Secondary, Close };

    // What a card shows, as drawn: the service's texts cut, the day as the list words it, and an
    // empty title for a button (or close box) the notice does not have.
    struct Texts {
        QString title, message, day, primary, secondary;
        bool closeable = false;
        QString iconName;
    };
    struct Layout {
        QRect card, icon, title, message, day, primary, secondary, close;
    };

    explicit NotificationCardDelegate(QObject* parent = nullptr);

    void setAppearance(appkit::Appearance appearance) { appearance_ = appearance; }
    appkit::Appearance appearance() const { return appearance_; }

    // `withDay` false leaves the day's wording out (a one-line stand-in takes its place): the
    // card's height does not depend on it, and wording it costs a look-up per row.
    static Texts textsOf(const QModelIndex& index, bool withDay = true);
    // The parts of the card drawn in `rowRect` (the row includes the gap below its card).
    static Layout layout(const QRect& rowRect, const Texts& texts, bool lastRow);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    appkit::Appearance appearance_ = appkit::Appearance::Light;
};

class NotificationListView : public PartClickListView<NotificationCardDelegate::Part> {
    Q_OBJECT
public:
    using Part = NotificationCardDelegate::Part;

    explicit NotificationListView(QWidget* parent = nullptr);

    NotificationCardDelegate* cards() const { return cards_; }
    // Where a part of a row's card sits in the viewport; empty for a part the card does not have.
    QRect partRect(int row, Part part) const;
    Part partAt(const QPoint& viewportPoint) const override;

signals:
    // A call-to-action button (0 the primary, 1 the secondary) or the close box, clicked: pressed
    // and released over the same part of the same card.
    void callToActionClicked(int row, int button);
    void closeClicked(int row);

protected:
    void partClicked(int row, Part part) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    NotificationCardDelegate* cards_;
};

}  // namespace morvex
