/*
 * Builds a notification strip across the top of a host widget and keeps it in step with a
 * NotificationBarModel fed by the notification centre. The strip is a tinted frame holding a
 * wrapping rich-text message, up to two white pill buttons and an icon close button. loadView
 * creates these widgets. viewDidLoad then binds each model property (hidden, message, button
 * titles, closeable, colour) to them, and every binding that changes what is shown calls place().
 * installOn attaches the strip to a host and watches the host's resizes and new children, so the
 * strip keeps the host's full width, stays on top and grows with its text.
 */
#include "ui/kit/NotificationBarController.h"

#include <QEvent>
#include <algorithm>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include "appkit/Images.h"
#include "appkit/ServiceText.h"

namespace morvex {

namespace {
// Components are fractions from 0 to 1 in red, green, blue, alpha order, as QColor::fromRgbF takes
// them.
QColor rgba(const std::array<double, 4>& c) { return QColor::fromRgbF(c[0], c[1], c[2], c[3]); }

// Escaping after serviceText means characters such as < or & in the service's text show literally
// instead of being read as markup by the rich-text label.
QString html(const std::string& text) { return appkit::serviceText(text).toHtmlEscaped(); }

// The notice text: the title in bold plum, then the message in regular weight. Blanks are kept as
// written (the expired notice has none between the two), and a long text wraps at them. Both are
// the service's: escaped, and cut before the label lays them out.
QString richText(const NotificationBarModel::Text& text) {
    // %1 is QColor::name(), a #rrggbb string, so any alpha in the title colour is dropped here.
    return QStringLiteral("<span style=\"white-space:pre-wrap\"><b style=\"color:%1\">%2</b>%3</span>")
        .arg(rgba(NotificationBarTypes::titleColor()).name(), html(text.title), html(text.rest));
}
}  // namespace

NotificationBarController::NotificationBarController(NotificationCenter& centre, QObject* parent)
    : ViewController(parent), model_(std::make_unique<NotificationBarModel>(centre)) {}

// Removes the filter that installOn put on the host, so the host stops sending its events to this
// controller.
NotificationBarController::~NotificationBarController() {
    if (host_) host_->removeEventFilter(this);
}

void NotificationBarController::loadView() {
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("NotificationBar"));
    auto* outer = new QHBoxLayout(view);
    outer->setContentsMargins(0, 0, 0, 0);
    // With zero outer margins the frame fills the whole bar. Auto-fill makes it paint its
    // palette's Window colour, which the colour binding sets.
    boxView_ = new QFrame(view);
    boxView_->setObjectName(QStringLiteral("boxView"));
    boxView_->setAutoFillBackground(true);
    outer->addWidget(boxView_);

    auto* row = new QHBoxLayout(boxView_);
    // Two lines of the 11-point text fit the bar's usual height; a longer one makes it grow.
    row->setContentsMargins(16, kTextMargin, 8, kTextMargin);
    row->setSpacing(8);
    message_ = new QLabel(boxView_);
    message_->setObjectName(QStringLiteral("message"));
    message_->setTextFormat(Qt::RichText);
    message_->setWordWrap(true);
    // A pixel size rather than a point size keeps the text the same height whatever the screen's
    // DPI setting.
    QFont font = message_->font();
    font.setPixelSize(11);
    message_->setFont(font);
    QPalette textPalette = message_->palette();
    textPalette.setColor(QPalette::WindowText, QColor(0x1C, 0x1C, 0x1C));
    message_->setPalette(textPalette);
    // Stretch 1 gives the message all spare width, so the controls added after it keep their size
    // hints at the right.
    row->addWidget(message_, 1);

    // Both buttons share one style and are appended in order, so the row reads message, primary,
    // secondary, close.
    auto makeButton = [&](const char* name) {
        auto* button = new QPushButton(boxView_);
        button->setObjectName(QString::fromLatin1(name));
        button->setCursor(Qt::PointingHandCursor);
        button->setFixedHeight(24);
        button->setStyleSheet(QStringLiteral(
            "QPushButton { background: white; color: #432260; border: none; border-radius: 6px;"
            " padding: 0 12px; font-size: 11px; font-weight: 600; }"
            "QPushButton:hover { background: #F6F6F6; }"));
        row->addWidget(button);
        return button;
    };
    primary_ = makeButton("primaryButton");
    secondary_ = makeButton("secondaryButton");
    close_ = new QToolButton(boxView_);
    close_->setObjectName(QStringLiteral("closeButton"));
    close_->setAutoRaise(true);
    close_->setCursor(Qt::PointingHandCursor);
    close_->setIcon(appkit::imageNamed("NotificationBarClose"));
    close_->setIconSize(QSize(16, 16));
    close_->setFixedSize(24, 24);
    close_->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    row->addWidget(close_);

    connect(primary_, &QPushButton::clicked, this, [this] { primaryButtonClicked(); });
    connect(secondary_, &QPushButton::clicked, this, [this] { secondaryButtonClicked(); });
    connect(close_, &QToolButton::clicked, this, [this] { closeButtonClicked(); });
    setView(view);
}

void NotificationBarController::viewDidLoad() {
    ViewController::viewDidLoad();
    QWidget* bar = view();
    auto& m = *model_;
    // raise() puts the bar above the host's other children, which are drawn in sibling order.
    bindings_.push_back(appkit::bindProperty<bool>(m.hidden, [bar](const bool& hidden) {
        bar->setVisible(!hidden);
        if (!hidden) bar->raise();
    }));
    bindings_.push_back(appkit::bindProperty<std::optional<NotificationBarModel::Text>>(
        m.message, [this](const std::optional<NotificationBarModel::Text>& text) {
            // Without a message the label is emptied. place() runs because the new text may wrap
            // onto a different number of lines.
            message_->setText(text ? richText(*text) : QString());
            place();
        }));
    // A button with no title is hidden. place() then leaves its width to the text, since it
    // subtracts only the controls that are shown.
    auto bindButton = [this](appkit::Observable<std::optional<std::string>>& title, QPushButton* button) {
        bindings_.push_back(appkit::bindProperty<std::optional<std::string>>(
            title, [this, button](const std::optional<std::string>& t) {
                button->setText(t ? appkit::serviceText(*t) : QString());
                button->setVisible(t.has_value());
                place();
            }));
    };
    bindButton(m.primaryButtonTitle, primary_);
    bindButton(m.secondaryButtonTitle, secondary_);
    bindings_.push_back(appkit::bindProperty<bool>(m.closeable, [this](const bool& c) {
        close_->setVisible(c);
        place();
    }));
    bindings_.push_back(appkit::bindProperty<Color>(m.color, [this](const Color& color) {
        QPalette palette = boxView_->palette();
        palette.setColor(QPalette::Window, rgba(fillColor(color)));
        boxView_->setPalette(palette);
    }));
}

// A null host is ignored. When moving to a new host, the old host's filter is removed first. The
// controller takes the host as its parent only when it has none. Visibility is set from the
// model's current hidden value at the moment of attaching.
void NotificationBarController::installOn(QWidget* host) {
    if (!host) return;
    if (host_) host_->removeEventFilter(this);
    host_ = host;
    if (!parent()) setParent(host);
    view()->setParent(host);
    host->installEventFilter(this);
    place();
    view()->setVisible(!model_->hidden.value());
    view()->raise();
}

bool NotificationBarController::eventFilter(QObject* watched, QEvent* event) {
    // A resize keeps the bar at the host's width. A newly added child would otherwise sit above
    // the bar, so the bar is raised again. The event always goes on to the base class and is never
    // consumed.
    if (watched == host_ && (event->type() == QEvent::Resize || event->type() == QEvent::ChildAdded)) {
        place();
        if (event->type() == QEvent::ChildAdded && isViewLoaded()) view()->raise();
    }
    return ViewController::eventFilter(watched, event);
}

void NotificationBarController::place() {
    // Nothing is placed until there is both a host and a loaded view.
    if (!host_ || !isViewLoaded()) return;
    // As high as the wrapped text needs beside the controls shown, never lower than the usual bar.
    // Worked out here rather than asked of the layout, which answers nothing while the bar is hidden.
    const int width = host_->width();
    const QMargins margins = boxView_->layout()->contentsMargins();
    const int spacing = boxView_->layout()->spacing();
    int textWidth = width - margins.left() - margins.right();
    // Example: host 600, side margins 16 and 8, spacing 8 gives 576. A shown primary button with
    // hint 80 takes 88, leaving 488. The close button with hint 24 takes 32, leaving 456.
    for (QWidget* control : {static_cast<QWidget*>(primary_), static_cast<QWidget*>(secondary_), static_cast<QWidget*>(close_)})
        if (!control->isHidden()) textWidth -= control->sizeHint().width() + spacing;
    // The width is clamped to at least 1, because the controls can be wider than a narrow host.
    const int textHeight = message_->heightForWidth(std::max(1, textWidth));
    // A negative answer means the label gives no height for a width, and the bar keeps kHeight.
    const int needed = textHeight < 0 ? kHeight : textHeight + margins.top() + margins.bottom();
    view()->setGeometry(0, 0, width, std::max(kHeight, needed));
}

}  // namespace morvex
