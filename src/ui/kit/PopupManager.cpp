/*
 * Shows confirmation popups inside a window. showPopup covers the window with a PopupBackground
 * and centres a card on it, holding two WrappedText labels and one or two CustomButtonView
 * buttons, then fades the background in. The card's height is worked out before any widget exists,
 * using the same layOut routine WrappedText paints with, so the measured and painted heights
 * agree. Each button reaches its own background through a QPointer. The background runs its stored
 * cancel or confirm callback once, then fades out and deletes itself, taking the card and buttons
 * with it as children. PopupManager keeps guarded pointers only to the newest background and card.
 */
#include "ui/kit/PopupManager.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QTextLayout>
#include <cmath>

#include "appkit/Application.h"
#include "appkit/Window.h"
#include "foundation/Bundle.h"
#include "state/PreservedPreferences.h"
#include "ui/kit/Fonts.h"
#include "ui/kit/Layer.h"
#include "ui/kit/LayerViews.h"

namespace morvex {

namespace {
// The card is 40 wider than the text, leaving a 20 margin on each side. Text and buttons start at
// x 20.
constexpr int kCardWidth = 300;
constexpr int kTextWidth = 260;
constexpr int kLineSpacing = 2;
constexpr int kFadeMilliseconds = 300;

// Lays `text` out at `width`: each line's position, and the height used.
qreal layOut(QTextLayout& layout, int width) {
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    // Lines stack downward with kLineSpacing between them but none above the first. Three lines of
    // 17 therefore take 17 + 2 + 17 + 2 + 17 = 55. A word with no break point is split anywhere
    // rather than overflowing the width.
    qreal y = 0;
    bool first = true;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (!first) y += kLineSpacing;
        first = false;
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return y;
}

std::string fillFirstPlaceholder(std::string format, std::string_view argument) {
    // Only the first %@ is replaced. A format without one comes back unchanged.
    if (auto at = format.find("%@"); at != std::string::npos) format.replace(at, 2, argument);
    return format;
}

// The dimming layer of one popup. It keeps that popup's callbacks, swallows every click that
// misses the card, and follows its window's size.
class PopupBackground : public QWidget {
public:
    // The background is a child of the window and covers its whole rect. A filter on the window
    // lets it follow later resizes. The opacity effect starts at 0, so nothing is visible until
    // fadeIn.
    PopupBackground(QWidget* window, std::function<void()> cancel, std::function<void()> confirm)
        : QWidget(window), cancel_(std::move(cancel)), confirm_(std::move(confirm)) {
        setAttribute(Qt::WA_StyledBackground, false);
        setGeometry(window->rect());
        window->installEventFilter(this);
        auto* fade = new QGraphicsOpacityEffect(this);
        fade->setOpacity(0);
        setGraphicsEffect(fade);
    }

    void cancel() { finish(cancel_); }
    void confirm() { finish(confirm_); }
    void fadeIn() { animateTo(1.0, {}); }
    bool closing() const { return closing_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The half-black fill is the dimming, and the opacity effect scales it during fades.
        painter.fillRect(rect(), QColor::fromRgbF(0, 0, 0, 0.5f));
    }
    // A click on the dimmed area does nothing, and does not reach the window below.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
    void mouseDoubleClickEvent(QMouseEvent* event) override { event->accept(); }
    void wheelEvent(QWheelEvent* event) override { event->accept(); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Returning false lets the window handle its own resize as usual.
        if (watched == parent() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
        return false;
    }

private:
    void finish(const std::function<void()>& action) {
        // One answer per popup: a second click while it fades out does nothing.
        if (closing_) return;
        closing_ = true;
        // The callback runs at once, not after the fade.
        if (action) action();
        QPointer<PopupBackground> self(this);
        // deleteLater defers deletion to the event loop. The guard skips it if the background is
        // already gone.
        animateTo(0.0, [self] {
            if (self) self->deleteLater();
        });
    }
    void animateTo(qreal opacity, std::function<void()> done) {
        // The animation is a child of the background and deletes itself when stopped. It starts
        // from the effect's current opacity, so a fade-out that begins during the fade-in carries
        // on from there.
        auto* animation = new QPropertyAnimation(graphicsEffect(), "opacity", this);
        animation->setDuration(kFadeMilliseconds);
        animation->setEndValue(opacity);
        animation->setEasingCurve(QEasingCurve::OutCubic);
        // With this as the context, the done callback is dropped if the background is destroyed
        // first.
        if (done) QObject::connect(animation, &QPropertyAnimation::finished, this, std::move(done));
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    }

    std::function<void()> cancel_;
    std::function<void()> confirm_;
    bool closing_ = false;
};

}  // namespace

// ---- CustomButtonView

CustomButtonView::CustomButtonView(const QString& title, std::function<void()> handler, QWidget* parent)
    : QWidget(parent), clickHandler(std::move(handler)), titleLabel_(new QLabel(title, this)) {
    titleLabel_->setTextFormat(Qt::PlainText);
    titleLabel_->setAlignment(Qt::AlignCenter);
    titleLabel_->setFont(systemFont(14));
    // The label ignores the mouse, so presses land on the button itself.
    titleLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    titleLabel_->setTextInteractionFlags(Qt::NoTextInteraction);
    setCursor(Qt::PointingHandCursor);
    updateLayer();
}

QString CustomButtonView::title() const { return titleLabel_->text(); }

void CustomButtonView::updateLayer() {
    QPalette p = titleLabel_->palette();
    p.setColor(QPalette::WindowText, titleColor.resolve(this));
    titleLabel_->setPalette(p);
    // Colours are resolved against this widget, so a themed colour follows its current appearance.
    // The title is inset 8 on each side.
    titleLabel_->setGeometry(rect().adjusted(8, 0, -8, 0));
}

void CustomButtonView::handleClick() {
    if (clickHandler) clickHandler();
}

void CustomButtonView::paintEvent(QPaintEvent*) {
    // Re-applying on every paint makes changes to the public colour fields show without an
    // explicit call.
    updateLayer();
    Layer layer;
    layer.backgroundColor = backgroundColor.resolve(this);
    layer.borderColor = borderColor.resolve(this);
    layer.borderWidth = borderWidth;
    layer.cornerRadius = cornerRadius;
    layer.masksToBounds = true;
    QPainter painter(this);
    if (pressed_) painter.setOpacity(0.8);
    paintLayer(painter, rect(), layer);
}

void CustomButtonView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    pressed_ = true;
    update();
}

void CustomButtonView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    // A click needs a press that began here and a release inside the rect. Dragging out before
    // releasing cancels it.
    const bool inside = pressed_ && rect().contains(event->position().toPoint());
    pressed_ = false;
    update();
    if (inside) handleClick();
}

// ---- WrappedText

WrappedText::WrappedText(const QString& text, const QFont& font, ThemedColor color, QWidget* parent)
    : QWidget(parent), text_(text), color_(std::move(color)) {
    setFont(font);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

int WrappedText::heightFor(const QString& text, const QFont& font, int width) {
    QTextLayout layout(text, font);
    // Rounds up a fractional height (54.3 becomes 55), so the label never cuts off its last line.
    return int(std::ceil(layOut(layout, width)));
}

void WrappedText::paintEvent(QPaintEvent*) {
    QTextLayout layout(text_, font());
    // The same layout at the widget's own width, so it matches heightFor whenever the geometry
    // uses that width.
    layOut(layout, width());
    QPainter painter(this);
    painter.setPen(color_.resolve(this));
    layout.draw(&painter, QPointF(0, 0));
}

// ---- PopupManager

PopupManager& PopupManager::shared() {
    // A function-local static, created on the first call.
    static PopupManager manager;
    return manager;
}

PopupManager::Colors PopupManager::Colors::named() {
    // Aggregate initialisation is positional, so this order must follow the members of Colors.
    return Colors{
        ThemedColor::colorNamed("PopupTitleColor", Qt::white),
        ThemedColor::colorNamed("PopupContentColor", Qt::white),
        ThemedColor::colorNamed("PopupCancelTextColor", Qt::blue),
        ThemedColor::colorNamed("PopupOKTextColorNew", Qt::blue),
        ThemedColor::colorNamed("PopupBGColorNew", Qt::darkGray),
        ThemedColor::colorNamed("PopupOKButtonBGColor", Qt::transparent),
        ThemedColor::colorNamed("PopupCancelButtonBGColor", Qt::transparent),
        ThemedColor::colorNamed("PopupButtonBorderColor", Qt::transparent),
    };
}

void PopupManager::showPopup(const std::string& title, const std::string& message,
                             const std::optional<std::string>& cancelTitle, const std::string& confirmTitle,
                             const Colors& colors, std::function<void()> cancelAction,
                             std::function<void()> confirmAction, appkit::Window* window) {
    if (!window) window = appkit::Application::shared().firstWindow();
    // With no window, the function returns before the background that holds the callbacks is made,
    // so the callbacks are dropped unrun.
    if (!window) return;

    auto* background = new PopupBackground(window, std::move(cancelAction), std::move(confirmAction));

    const QFont titleFont = systemFont(20, QFont::Bold);
    const QFont messageFont = systemFont(14);
    const QString titleText = QString::fromStdString(title);
    const QString messageText = QString::fromStdString(message);
    const int titleHeight = WrappedText::heightFor(titleText, titleFont, kTextWidth);
    const int messageHeight = WrappedText::heightFor(messageText, messageFont, kTextWidth);
    // Two buttons stand side by side (126 wide each) unless a title is too long for one; then
    // both take the text's width, one under the other, the confirming one on top.
    constexpr int kButtonWidth = 126, kButtonHeight = 30, kButtonGap = 8;
    const QFontMetrics buttonText(systemFont(14));
    const auto fits = [&](const std::string& t) {
        // The 16 is the button's 8-point label inset on each side, so a title fits if it is at
        // most 110 wide.
        return buttonText.horizontalAdvance(QString::fromStdString(t)) + 16 <= kButtonWidth;
    };
    const bool twoButtons = cancelTitle && !cancelTitle->empty();
    const bool stacked = twoButtons && (!fits(*cancelTitle) || !fits(confirmTitle));
    // 80 covers the 20 top margin, 10 between the texts, the 30-high button and the 20 bottom
    // margin. The other 20 is the gap above the buttons. Example: title 26, message 55 gives 181,
    // or 219 when stacked.
    const int cardHeight = titleHeight + messageHeight + 80 + 20 + (stacked ? kButtonHeight + kButtonGap : 0);

    auto* card = new CustomView(background);
    card->setObjectName(QStringLiteral("popupCard"));
    card->setCornerRadius(10);
    card->setBackgroundColor(colors.background);
    card->setBorderColor(colors.border);
    card->setBorderWidth(1.0);
    card->resize(kCardWidth, cardHeight);
    auto centre = [background, card] {
        // Halving is integer division. Centring calls this again on every resize of the
        // background.
        card->move((background->width() - card->width()) / 2, (background->height() - card->height()) / 2);
    };
    centre();

    auto* titleLabel = new WrappedText(titleText, titleFont, colors.title, card);
    titleLabel->setObjectName(QStringLiteral("popupTitle"));
    titleLabel->setGeometry(20, 20, kTextWidth, titleHeight);
    auto* messageLabel = new WrappedText(messageText, messageFont, colors.message, card);
    messageLabel->setObjectName(QStringLiteral("popupMessage"));
    messageLabel->setGeometry(20, 20 + titleHeight + 10, kTextWidth, messageHeight);

    // The buttons hold a guarded pointer, so a click after the background is deleted does nothing.
    QPointer<PopupBackground> popup(background);
    auto makeButton = [&](const std::string& text, const ThemedColor& textColor, const ThemedColor& fill,
                          std::function<void()> handler) {
        auto* button = new CustomButtonView(QString::fromStdString(text), std::move(handler), card);
        button->cornerRadius = 8.0;
        button->borderWidth = 1.0;
        button->borderColor = colors.border;
        button->titleColor = textColor;
        button->backgroundColor = fill;
        button->resize(stacked ? kTextWidth : kButtonWidth, kButtonHeight);
        button->updateLayer();
        return button;
    };
    const int buttonTop = cardHeight - 20 - kButtonHeight;
    auto confirm = [popup] {
        if (popup) popup->confirm();
    };
    if (!twoButtons) {
        auto* only = makeButton(confirmTitle, colors.confirmText, colors.confirmBackground, confirm);
        only->setObjectName(QStringLiteral("popupConfirm"));
        only->cornerRadius = 6.0;  // a lone button is a little less round
        // A lone button is never stacked, so it is 126 wide at x (300 - 126) / 2 = 87.
        only->move((kCardWidth - only->width()) / 2, buttonTop);
    } else {
        auto* cancel = makeButton(*cancelTitle, colors.cancelText, colors.cancelBackground, [popup] {
            if (popup) popup->cancel();
        });
        cancel->setObjectName(QStringLiteral("popupCancel"));
        auto* ok = makeButton(confirmTitle, colors.confirmText, colors.confirmBackground, confirm);
        ok->setObjectName(QStringLiteral("popupConfirm"));
        if (stacked) {
            // Stacked, both buttons are 260 wide at x 20, with confirm 38 above cancel.
            ok->move(20, buttonTop - kButtonHeight - kButtonGap);
            cancel->move(20, buttonTop);
        } else {
            cancel->move(20, buttonTop);
            // Side by side, the confirm button's right edge is at 280, so it sits at x 154.
            ok->move(kCardWidth - 20 - ok->width(), buttonTop);
        }
    }

    // The card stays centred when the window changes size.
    class Centring : public QObject {
    public:
        // Parented to the background, the filter object is deleted with it. It watches the
        // background, which already follows the window's size.
        Centring(QWidget* watched, std::function<void()> centre) : QObject(watched), centre_(std::move(centre)) {
            watched->installEventFilter(this);
        }
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Resize) centre_();
            return false;
        }

    private:
        std::function<void()> centre_;
    };
    new Centring(background, centre);

    background->show();
    background->raise();
    // Only the newest popup is tracked. Older popups stay open and keep their own callbacks.
    backgroundView_ = background;
    popupView_ = card;
    background->fadeIn();
}

void PopupManager::showDedicatedProtocolNotSupported(std::string_view protocol) {
    // One button with no actions. The protocol name fills the message's %@.
    showPopup(localized("alert.dedicated.protocol.not.supported.title"),
              fillFirstPlaceholder(localized("alert.dedicated.protocol.not.supported.message.warning %@"), protocol),
              std::nullopt, localized("ok"), Colors::named(), {}, {});
}

void PopupManager::showClearPreferencesConnected(appkit::Window* window) {
    showPopup(localized("clear.preference.alert.connected.title"), localized("clear.preference.alert.connected.message"),
              std::nullopt, localized("clear.preference.alert.connected.button.one"), Colors::named(), {}, {}, window);
}

// The lambda holds its own copy of preferences, and mutable lets it call a non-const method on
// that copy. Cancelling does nothing.
void PopupManager::showClearPreferences(PreservedPreferences preferences, appkit::Window* window) {
    showPopup(localized("clear.preference.alert.title"), localized("clear.preference.alert.message"),
              localized("clear.preference.alert.button.two"), localized("clear.preference.alert.button.one"),
              Colors::named(), {}, [preferences]() mutable { preferences.clearUserPreferences(); }, window);
}

void PopupManager::showAutomaticProtocolDisable(std::function<void()> turnOff, std::function<void()> keepOn) {
    // keepOn is the cancel action and turnOff the confirm action.
    showPopup(localized("automatic.disable.alert.heading"), localized("automatic.disable.alert.message"),
              localized("automatic.disable.alert.button.two"), localized("automatic.disable.alert.button.one"),
              Colors::named(), std::move(keepOn), std::move(turnOff));
}

void PopupManager::showFallbackDisableWarning(std::function<void()> turnOff, std::function<void()> keepOn) {
    // Reuses the automatic-disable button titles.
    showPopup(localized("fallback.disable.alert.title"), localized("fallback.disable.alert.message"),
              localized("automatic.disable.alert.button.two"), localized("automatic.disable.alert.button.one"),
              Colors::named(), std::move(keepOn), std::move(turnOff));
}

}  // namespace morvex
