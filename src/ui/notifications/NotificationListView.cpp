/*
 * Draws each notification row as a card and turns pointer positions over a card into actions. For
 * every row, textsOf reads the model's roles into display strings, layout places the card's parts
 * inside the row rectangle, sizeHint uses that layout to measure the row's height, and paint draws
 * the parts. The view runs the same textsOf and layout again, in partRect, for hit testing.
 * Painting and hit testing agree only while both use the same texts and last-row flag. partClicked
 * then maps the part that was hit to a signal.
 */
#include "ui/notifications/NotificationListView.h"

#include <QHash>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollBar>
#include <cmath>
#include <QTextLayout>
#include <any>
#include <optional>

#include "appkit/Colors.h"
#include "appkit/Images.h"
#include "appkit/ServiceText.h"
#include "ui/kit/Transformers.h"
#include "viewmodels/NotificationsListModel.h"

namespace morvex {

namespace {
namespace t = transformers;

constexpr int kLeft = 16, kInset = 12;  // the card's inner margins: left, and top / right / bottom
constexpr int kIcon = 24, kClose = 24, kCloseIcon = 16;
constexpr int kGap = 12;          // icon to texts, texts to the close box
constexpr int kLineGap = 4;       // between the texts
constexpr int kButtonsGap = 10;   // above the buttons
constexpr int kButtonHeight = 30, kButtonPadding = 14, kButtonGap = 8;
// The gap lies inside each row, below its card: layout takes it off the row's bottom, and sizeHint
// adds it back onto the measured card.
constexpr int kBetweenCards = 8, kBelowLast = 20;
constexpr int kRadius = 12, kButtonRadius = 8;

// Returns a copy of the base font, so the caller's font is never changed.
QFont fontOf(const QFont& base, int pixels, bool bold = false) {
    QFont f = base;
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

QTextOption wrapping() {
    QTextOption option(Qt::AlignLeft | Qt::AlignTop);
    // A word wider than the card breaks where it must, as a wrapped label breaks it.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

// Builds a throwaway QTextLayout at the given width, with the same wrapping options that paint
// passes to drawText, and sums the line heights. Empty text or a width of zero or less gives 0.
// The fractional total is rounded up so the last line is not clipped.
int wrappedHeight(const QFont& font, const QString& text, int width) {
    if (text.isEmpty() || width <= 0) return 0;
    QTextLayout layout(text, font);
    layout.setTextOption(wrapping());
    layout.beginLayout();
    qreal height = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        height += line.height();
    }
    layout.endLayout();
    return int(std::ceil(height));
}

QFont titleFont(const QFont& base) { return fontOf(base, 14, true); }
QFont messageFont(const QFont& base) { return fontOf(base, 13); }
QFont dayFont(const QFont& base) { return fontOf(base, 12); }
QFont buttonFont(const QFont& base) { return fontOf(base, 13); }

// An image that is not a QIcon is cached as a null icon, so that name is not looked up again and
// paints nothing.
QIcon iconNamed(const std::string& name) {
    // Images are looked up once per name; a QIcon copy shares its pixels.
    static QHash<QString, QIcon> icons;
    const QString key = QString::fromStdString(name);
    if (auto found = icons.constFind(key); found != icons.cend()) return *found;
    const std::any image = t::imageFromName(name);
    const auto* icon = std::any_cast<QIcon>(&image);
    return icons.insert(key, icon ? *icon : QIcon()).value();
}

// With no model this is false, so the row gets the smaller between-cards gap.
bool isLastRow(const QModelIndex& index) {
    return index.model() && index.row() == index.model()->rowCount(index.parent()) - 1;
}

}  // namespace

// ---- the delegate ----

NotificationCardDelegate::NotificationCardDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

// A call-to-action title that the check reports hidden stays an empty string, and layout gives
// that button no rectangle.
NotificationCardDelegate::Texts NotificationCardDelegate::textsOf(const QModelIndex& index, bool withDay) {
    using Role = NotificationsListModel::Role;
    Texts out;
    const auto text = [&](int role) { return index.data(role).toString().toStdString(); };
    out.title = appkit::serviceText(text(Role::TitleRole));
    out.message = appkit::serviceText(text(Role::MessageRole));
    const QVariant created = index.data(Role::CreatedAtRole);
    if (!withDay) {
        // A one-line dash keeps the day line's slot in the measured height without wording the
        // date; an invalid creation time leaves the day empty, and its line is skipped.
        if (created.isValid()) out.day = QStringLiteral("-");
    } else if (auto day = t::timeAgo(created.isValid() ? std::any(Date{created.toDouble()}) : std::any())) {
        out.day = QString::fromStdString(*day);
    }
    const std::string primary = text(Role::PrimaryTitleRole), secondary = text(Role::SecondaryTitleRole);
    if (!t::notificationCtaHidden(primary)) out.primary = appkit::serviceText(primary);
    if (!t::notificationCtaHidden(secondary)) out.secondary = appkit::serviceText(secondary);
    // The transformer answers true for a notice that cannot be closed.
    out.closeable = !t::notificationCloseable(text(Role::TypeRole));
    out.iconName = QString::fromStdString(t::notificationIconName(text(Role::CategoryRole)));
    return out;
}

// Parts are stacked top-down from the inner top. A part with no text keeps an empty rectangle,
// which paint skips and partRect reports as absent. A rowRect of zero or negative height means
// "measure": the card's height is then derived from its content.
NotificationCardDelegate::Layout NotificationCardDelegate::layout(const QRect& rowRect, const Texts& texts, bool lastRow) {
    // Measured with the application's font, as the page's labels were.
    const QFont base;
    Layout out;
    // In measure mode this gives a negative height, which the step at the end replaces.
    out.card = rowRect.adjusted(0, 0, 0, -(lastRow ? kBelowLast : kBetweenCards));
    const QRect inner = out.card.adjusted(kLeft, kInset, -kInset, -kInset);
    out.icon = QRect(inner.left(), inner.top(), kIcon, kIcon);
    int right = inner.right() + 1;
    // Only a closeable card reserves the close box and the gap before it, so other cards give that
    // width to their texts.
    if (texts.closeable) {
        out.close = QRect(right - kClose, inner.top(), kClose, kClose);
        right = out.close.left() - kGap;
    }
    const int left = out.icon.right() + 1 + kGap;
    // Clamped so that a very narrow card yields zero-width texts rather than inverted rectangles.
    const int width = std::max(0, right - left);
    int y = inner.top();
    const auto place = [&](QRect& part, const QFont& font, const QString& text) {
        if (text.isEmpty()) return;
        // The line gap goes only between placed parts, never above the first one.
        if (y > inner.top()) y += kLineGap;
        part = QRect(left, y, width, wrappedHeight(font, text, width));
        y = part.bottom() + 1;
    };
    place(out.title, titleFont(base), texts.title);
    place(out.message, messageFont(base), texts.message);
    place(out.day, dayFont(base), texts.day);
    if (!texts.primary.isEmpty() || !texts.secondary.isEmpty()) {
        y += kButtonsGap;
        const QFontMetrics metrics(buttonFont(base));
        int x = left;
        const auto button = [&](QRect& part, const QString& title) {
            if (title.isEmpty()) return;
            // The label's rectangle is the button minus its padding on each side, which leaves the
            // text's advance plus 2; paint therefore draws the full title without eliding it when
            // there is room. For example, an advance of 60 gives a button 90 wide.
            const int wanted = metrics.horizontalAdvance(title) + 2 * kButtonPadding + 2;
            // The button is clipped to the text column's right edge. A secondary button that
            // starts past that edge gets width 0, so it is neither painted nor hit.
            part = QRect(x, y, std::max(0, std::min(wanted, left + width - x)), kButtonHeight);
            x = part.right() + 1 + kButtonGap;
        };
        button(out.primary, texts.primary);
        button(out.secondary, texts.secondary);
        y += kButtonHeight;
    }
    // The icon and close box set a minimum, so a card with short text is still as tall as they
    // are. For example, a 20-high title, a 40-high message and a 15-high day give y = 12+20, then
    // +4+40, then +4+15 = 95; the buttons add 10+30, so 135 wins over the icon's 36.
    const int contentBottom = std::max({y, out.icon.bottom() + 1, texts.closeable ? out.close.bottom() + 1 : 0});
    // Continuing that example, the card height is 135+12 = 147, and sizeHint makes the row 155
    // (147 plus the 8 gap).
    if (rowRect.height() <= 0) out.card.setHeight(contentBottom + kInset - out.card.top());
    return out;
}

QSize NotificationCardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    // The viewport width is used in preference to the option rectangle, with a floor of 200 so
    // wrapping never measures at a tiny width.
    const int width = std::max(view ? view->viewport()->width() : option.rect.width(), 200);
    const bool last = isLastRow(index);
    // Laid out in a row of no height: the card takes the height its content needs.
    const Layout parts = layout(QRect(0, 0, width, 0), textsOf(index, false), false);
    return {width, parts.card.height() + (last ? kBelowLast : kBetweenCards)};
}

void NotificationCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // The day is worded here with the default withDay, unlike sizeHint.
    const Texts texts = textsOf(index);
    const Layout parts = layout(option.rect, texts, isLastRow(index));
    const QFont base;
    // State is saved and restored so the fonts, pens and brushes set for this card do not carry
    // over to other rows.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);

    QPainterPath card;
    card.addRoundedRect(QRectF(parts.card), kRadius, kRadius);
    painter->fillPath(card, appkit::colorNamed("BottomColor", appearance_));

    iconNamed(texts.iconName.toStdString()).paint(painter, parts.icon);

    const QColor heading = appkit::colorNamed("HeadingText", appearance_);
    const QColor secondary = appkit::colorNamed("TabText", appearance_);
    const auto text = [&](const QRect& rect, const QFont& font, const QColor& colour, const QString& value) {
        if (rect.isEmpty()) return;
        painter->setFont(font);
        painter->setPen(colour);
        painter->drawText(QRectF(rect), value, wrapping());
    };
    text(parts.title, titleFont(base), heading, texts.title);
    text(parts.message, messageFont(base), secondary, texts.message);
    text(parts.day, dayFont(base), secondary, texts.day);

    const QFont buttonText = buttonFont(base);
    const QFontMetrics buttonMetrics(buttonText);
    painter->setFont(buttonText);
    const auto button = [&](const QRect& rect, const QString& title, bool filled) {
        if (rect.isEmpty()) return;
        // Inset by half a pixel so that the 1-pixel outline falls on whole pixels.
        const QRectF frame = QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5);
        if (filled) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(appkit::colorNamed("PopupOKButtonBGColor", appearance_));
        } else {
            painter->setPen(QPen(appkit::colorNamed("PopupButtonBorderColor", appearance_), 1));
            painter->setBrush(Qt::NoBrush);
        }
        painter->drawRoundedRect(frame, kButtonRadius, kButtonRadius);
        painter->setPen(filled ? QColor(Qt::white) : appkit::colorNamed("PopupCancelTextColor", appearance_));
        const QRect label = rect.adjusted(kButtonPadding, 0, -kButtonPadding, 0);
        painter->drawText(label, int(Qt::AlignCenter), buttonMetrics.elidedText(title, Qt::ElideRight, label.width()));
    };
    button(parts.primary, texts.primary, true);
    button(parts.secondary, texts.secondary, false);

    if (texts.closeable) {
        // The 16-point icon is centred in the 24-point box, 4 in from its left and top.
        const QRect icon(parts.close.left() + (kClose - kCloseIcon) / 2, parts.close.top() + (kClose - kCloseIcon) / 2, kCloseIcon,
                         kCloseIcon);
        iconNamed("NotificationClose").paint(painter, icon);
    }
    painter->restore();
}

// ---- the view ----

NotificationListView::NotificationListView(QWidget* parent) : PartClickListView(parent), cards_(new NotificationCardDelegate(this)) {
    setItemDelegate(cards_);
    // Cards are as high as their texts: the view asks each row, in batches, so a long list shows
    // its first cards at once and lays the rest out while the page is idle.
    setUniformItemSizes(false);
    setLayoutMode(QListView::Batched);
    setBatchSize(50);
    setResizeMode(QListView::Adjust);
    // Tracking delivers moves without a button pressed, so mouseMoveEvent can switch the cursor.
    setMouseTracking(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalScrollBar()->setSingleStep(20);
    // The cards lie on the page's ground.
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
}

QRect NotificationListView::partRect(int row, Part part) const {
    // Returns an empty rectangle for no model, a row out of range, or Part::None.
    if (!model() || row < 0 || row >= model()->rowCount() || part == Part::None) return {};
    const QModelIndex index = model()->index(row, 0);
    const QRect rect = visualRect(index);
    const auto parts = NotificationCardDelegate::layout(rect, NotificationCardDelegate::textsOf(index),
                                                        row == model()->rowCount() - 1);
    switch (part) {
    case Part::Card: return parts.card;
    case Part::Primary: return parts.primary;
    case Part::Secondary: return parts.secondary;
    case Part::Close: return parts.close;
    case Part::None: return {};
    }
    return {};
}

NotificationListView::Part NotificationListView::partAt(const QPoint& viewportPoint) const {
    const QModelIndex index = indexAt(viewportPoint);
    if (!index.isValid()) return Part::None;
    // Buttons and the close box lie inside the card, so they are tested before it.
    for (Part part : {Part::Primary, Part::Secondary, Part::Close})
        if (partRect(index.row(), part).contains(viewportPoint)) return part;
    // A point in the gap below the card hits the row but not the card, and gives None.
    return partRect(index.row(), Part::Card).contains(viewportPoint) ? Part::Card : Part::None;
}

void NotificationListView::partClicked(int row, Part part) {
    switch (part) {
    // The button number follows the order of the parts: 0 for the primary, 1 for the secondary.
    case Part::Primary: emit callToActionClicked(row, 0); return;
    case Part::Secondary: emit callToActionClicked(row, 1); return;
    case Part::Close: emit closeClicked(row); return;
    // A click on the card body itself emits nothing.
    case Part::Card:
    case Part::None: return;
    }
}

void NotificationListView::mouseMoveEvent(QMouseEvent* event) {
    const Part part = partAt(event->position().toPoint());
    // Only the clickable parts get the hand cursor; the card body and the gaps get the default
    // cursor back.
    if (part == Part::Primary || part == Part::Secondary || part == Part::Close) viewport()->setCursor(Qt::PointingHandCursor);
    else viewport()->unsetCursor();
    event->accept();
}

void NotificationListView::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    // Cards wrap at the new width: their heights are asked again.
    if (event->size().width() != event->oldSize().width()) scheduleDelayedItemsLayout();
}

}  // namespace morvex
