/*
 * Builds the support hub: a heading, a three-column grid of five route tiles each covered by a
 * transparent button, and a hidden overlay that stacks an embedded web view, an offline note and a
 * close button. A tile's button passes its index to buttonClicked, which opens an address through
 * the replaceable openURL hook, hands off to the parent controller, or calls showPage to load the
 * FAQ in the overlay. showPage, hidePage and viewWillAppear share shownPage_, the overlay widgets
 * and the single fade_ animation, which drives alpha_ through setAlpha. pageFinished checks each
 * finished navigation against shownPage_ to decide whether to swap in the offline note. loadView
 * must run before the other methods, since they use the widgets it creates without checking.
 */
#include "ui/support/GetHelpViewController.h"

#include <QGraphicsOpacityEffect>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <iostream>

#include "alerts/AlertServices.h"
#include "appkit/Application.h"
#include "appkit/Images.h"
#include "foundation/Bundle.h"
#include "foundation/Log.h"
#include "foundation/UserDefaults.h"
#include "state/AppPreferences.h"
#include "ui/support/SupportLinks.h"
#include "ui/support/SupportStyle.h"
#include "ui/support/SupportViewController.h"

namespace morvex {

namespace {

// The hidden web view loads one of these so its background matches the current appearance while no
// real page is loaded.
constexpr const char* kBlankDark = "<html><head><style>body { background-color: rgb(38, 43, 56); }</style></head><body></body></html>";
constexpr const char* kBlankLight = "<html><head><style>body { background-color: white; }</style></head><body></body></html>";

// Static data for one route tile: the tile's object name, its image name, and the localization
// keys for its title and caption.
struct RouteTile {
    const char* name;
    const char* image;
    const char* title;
    const char* caption;
};
// A tile's index here becomes the tag passed to buttonClicked, so this order must match the Route
// enum: 0 Ticket through 4 LiveChat.
constexpr std::array<RouteTile, 5> kTiles{{
    {"viewSupportTicket", "support_ticket", "support.route.ticket", "support.route.ticket.caption"},
    {"viewReportBug", "support_bug", "support.route.bug", "support.route.bug.caption"},
    {"viewFAQ", "support_faq", "support.route.faq", "support.route.faq.caption"},
    {"viewSupportCenter", "support_center", "support.route.center", "support.route.center.caption"},
    {"viewLiveChat", "support_chat", "support.route.chat", "support.route.chat.caption"},
}};

}  // namespace

// Each hook defaults to the installed services or the shared application; because they are plain
// std::function members, a caller can replace them before the hub is used.
GetHelpViewController::GetHelpViewController(QObject* parent) : ViewController(parent) {
    openURL = [](const std::string& url) {
        // If the installed services have no openURL handler, the call does nothing.
        if (auto open = AlertServices::installed().openURL) open(url);
    };
    makeEventTracker = [] { return AlertServices::installed().makeEventTracker(); };
    appearance = [] { return appkit::Application::shared().effectiveAppearance(); };
}

void GetHelpViewController::loadView() {
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("GetHelpView"));
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(32, 28, 32, 28);
    column->setSpacing(0);
    auto* title = support::label("lblTitle", view, 20, QFont::Bold, "HeadingText");
    title->setText(QString::fromStdString(localized("support.hub.title")));
    auto* subtitle = support::label("lblSubtitle", view, 14, QFont::Normal, "TabText");
    subtitle->setText(QString::fromStdString(localized("support.hub.subtitle")));
    column->addWidget(title);
    column->addSpacing(6);
    column->addWidget(subtitle);
    column->addSpacing(22);

    auto* grid = new QGridLayout;
    grid->setSpacing(16);
    for (std::size_t i = 0; i < kTiles.size(); ++i) {
        const RouteTile& t = kTiles[i];
        auto* tile = new CustomView(view);
        tile->setObjectName(QString::fromLatin1(t.name));
        tile->setBackgroundColor(ThemedColor::colorNamed("BottomColor"));
        tile->setCornerRadius(12);
        tile->setBorderWidth(1);
        tile->setBorderColor(ThemedColor::colorNamed("Separator"));
        tile->setMinimumHeight(120);
        auto* inside = new QVBoxLayout(tile);
        inside->setContentsMargins(16, 16, 16, 14);
        inside->setSpacing(6);
        auto* icon = new QLabel(tile);
        icon->setPixmap(appkit::imageNamed(t.image, QSize(24, 24)));
        auto* name = support::label("lblRoute", tile, 14, QFont::DemiBold, "HeadingText");
        name->setText(QString::fromStdString(localized(t.title)));
        auto* caption = support::label("lblCaption", tile, 12, QFont::Normal, "TabText");
        caption->setText(QString::fromStdString(localized(t.caption)));
        caption->setWordWrap(true);
        inside->addWidget(icon);
        inside->addWidget(name);
        inside->addWidget(caption, 1, Qt::AlignTop);
        // The whole tile is the route's button.
        auto* button = new QPushButton(tile);
        button->setObjectName(QStringLiteral("btnRoute%1").arg(i));
        button->setAccessibleName(name->text());
        button->setCursor(Qt::PointingHandCursor);
        button->setFlat(true);
        button->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; }"));
        button->setProperty("tag", int(i));
        // i is captured by value, so each button reports its own tag.
        connect(button, &QPushButton::clicked, this, [this, i] { buttonClicked(int(i)); });
        tiles_[i] = tile;
        buttons_[i] = button;
        // The button is not in the tile's layout, so only the Resize handling in eventFilter
        // stretches it over the tile; without this filter the button would keep its default size.
        tile->installEventFilter(this);  // the button follows the tile's size
        // Row i/3, column i%3: tags 0–2 fill row 0, tags 3–4 fill row 1 and the last cell stays
        // empty. For example, tag 4 goes to row 1, column 1.
        grid->addWidget(tile, int(i / 3), int(i % 3));
    }
    // Equal stretch lets the three columns share the width evenly, so row 1's two tiles keep the
    // same width as row 0's.
    for (int c = 0; c < 3; ++c) grid->setColumnStretch(c, 1);
    column->addLayout(grid);
    column->addStretch(1);

    // The FAQ over the whole hub, with its close button.
    overlay_ = new QWidget(view);
    // The overlay is a child of the view but not in its layout, so only eventFilter and showPage
    // set its geometry. Its grid puts the web view, the offline note and the close button in the
    // same cell, one over another.
    overlay_->setObjectName(QStringLiteral("webViewOverlay"));
    auto* overlayLayout = new QGridLayout(overlay_);
    overlayLayout->setContentsMargins(0, 0, 0, 0);
    webViewWindow_ = new appkit::WebView(overlay_);
    webViewWindow_->setObjectName(QStringLiteral("webViewWindow"));
    btnWebViewClose_ = new QPushButton(overlay_);
    btnWebViewClose_->setObjectName(QStringLiteral("btnWebViewClose"));
    btnWebViewClose_->setAccessibleName(QString::fromStdString(localized("support.close")));
    btnWebViewClose_->setIcon(appkit::imageNamed("support_close", QSize(16, 16)));
    btnWebViewClose_->setIconSize(QSize(16, 16));
    btnWebViewClose_->setFixedSize(32, 32);
    btnWebViewClose_->setCursor(Qt::PointingHandCursor);
    btnWebViewClose_->setStyleSheet(QStringLiteral("QPushButton { background: white; border: 1px solid %1; border-radius: 16px; }")
                                        .arg(support::color("Separator").name()));
    // Every finished navigation reaches pageFinished, including the blank page's, and pageFinished
    // filters them by shownPage_.
    webViewWindow_->didFinishNavigation = [this](bool ok) { pageFinished(ok); };
    // The hub's own word when the page cannot be had, in the web view's place.
    auto* offline = new CustomView(overlay_);
    offline->setObjectName(QStringLiteral("offlineNote"));
    offline->setBackgroundColor(ThemedColor::colorNamed("WindowBackground"));
    auto* offlineColumn = new QVBoxLayout(offline);
    offlineColumn->setContentsMargins(48, 0, 48, 0);
    offlineColumn->setSpacing(16);
    offlineColumn->addStretch(1);
    auto* offlineText = support::label("lblOffline", offline, 14, QFont::Normal, "TabText");
    offlineText->setText(QString::fromStdString(localized("support.faq.offline")));
    offlineText->setWordWrap(true);
    offlineText->setAlignment(Qt::AlignCenter);
    offlineColumn->addWidget(offlineText);
    retry_ = support::primaryButton("btnRetry", QString::fromStdString(localized("retry")), offline);
    // Retry reloads shownPage_ directly, without loading the blank page or fading, because the
    // overlay is already shown.
    connect(retry_, &QPushButton::clicked, this, [this] {
        offline_->hide();
        webViewWindow_->show();
        webViewWindow_->load(shownPage_);
    });
    offlineColumn->addWidget(retry_, 0, Qt::AlignHCenter);
    offlineColumn->addStretch(1);
    // The note starts hidden; only pageFinished reveals it.
    offline->hide();
    offline_ = offline;
    overlayLayout->addWidget(webViewWindow_, 0, 0);
    overlayLayout->addWidget(offline, 0, 0);
    overlayLayout->addWidget(btnWebViewClose_, 0, 0, Qt::AlignTop | Qt::AlignRight);
    overlayLayout->setAlignment(btnWebViewClose_, Qt::AlignTop | Qt::AlignRight);
    connect(btnWebViewClose_, &QPushButton::clicked, this, [this] { onWebViewClose(); });
    // The view's own resizes drive the overlay's geometry through eventFilter.
    view->installEventFilter(this);
    setView(view);
}

// Handles Resize for the view (the overlay fills it) and for each tile (its button fills it). The
// event is always passed on, so nothing is consumed.
bool GetHelpViewController::eventFilter(QObject* watched, QEvent* event) {
    // The web view lies over the whole hub at any size.
    if (event->type() == QEvent::Resize && watched == view() && overlay_) overlay_->setGeometry(view()->rect());
    if (event->type() == QEvent::Resize) {
        for (std::size_t i = 0; i < tiles_.size(); ++i)
            if (watched == tiles_[i] && buttons_[i]) buttons_[i]->setGeometry(tiles_[i]->rect());
    }
    return ViewController::eventFilter(watched, event);
}

void GetHelpViewController::viewWillAppear() {
    // Back to the blank page, hidden. A web view that never showed a page has nothing to reset,
    // and the web engine is not started for it.
    if (webViewWindow_->hasEngine()) loadBlankPage();
    // stop() deletes the running fade (DeleteWhenStopped) without emitting finished, so a pending
    // hidePage completion never runs. The state it would have set is reset here directly instead.
    if (fade_) fade_->stop();
    // Setting alpha to 0 leaves a zero-opacity effect on the overlay, ready for the next fade-in.
    setAlpha(0);
    shownPage_.clear();
    offline_->hide();
    webViewWindow_->hide();
    btnWebViewClose_->hide();
    overlay_->hide();
}

void GetHelpViewController::buttonClicked(int tag) {
    // Tags outside 0–4 reach default and do nothing.
    switch (tag) {
        case Ticket:
            composeSupportMail();
            break;
        case ReportBug:
            // If the parent controller is gone, the QPointer is null and the click does nothing.
            if (parentController) parentController->showReportBug();
            break;
        case FAQ: {
            // The appearance is read at click time, so the FAQ opens in the current look.
            const std::string address = support::withMode(support::faqPage(), appearance());
            std::cout << "HELP URL: " << address << std::endl;
            showPage(QUrl(QString::fromStdString(address)));
            makeEventTracker().track(AnalyticsEvent::app_view_faqs);
            break;
        }
        case SupportCentre:
            // supportCentre maps a missing code or "de" to the German centre and any other code to
            // the English one.
            openURL(support::supportCentre(UserDefaults::standard().string(AppPreferences::Key::preferredLanguageCode)));
            makeEventTracker().track(AnalyticsEvent::app_view_support_screen);
            break;
        case LiveChat: {
            const std::string address = support::withMode(support::liveChatPage(), appearance());
            std::cout << "HELP URL: " << address << std::endl;
            // Unlike the FAQ, the live chat leaves the app through openURL.
            openURL(address);
            makeEventTracker().track(AnalyticsEvent::app_route_live_chat);
            break;
        }
        default:
            break;
    }
}

// The address is first parsed in strict mode; an invalid address, or one without a scheme, is
// dropped silently and nothing is opened.
void GetHelpViewController::composeSupportMail() {
    const QUrl url(QString::fromStdString(support::supportMailCompose()), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) return;
    openURL(support::supportMailCompose());
}

void GetHelpViewController::onWebViewClose() { hidePage(); }

void GetHelpViewController::loadBlankPage() {
    const bool dark = appearance() == appkit::Appearance::Dark;
    webViewWindow_->loadHTMLString(QString::fromLatin1(dark ? kBlankDark : kBlankLight));
}

void GetHelpViewController::pageFinished(bool ok) {
    // Only the page asked for counts: the blank page it replaces finishes (or is cut off) too.
    if (shownPage_.isEmpty() || webViewWindow_->url().host() != shownPage_.host()) return;
    // A successful load leaves the web view as it is.
    if (ok) return;
    // The query is removed before logging, so the query items stay out of the log.
    log::print("[Help] the page could not be loaded: " + shownPage_.adjusted(QUrl::RemoveQuery).toString().toStdString());
    webViewWindow_->hide();
    offline_->show();
    // The offline note was created after the close button, so it stacks above it in the shared
    // cell; raising the button keeps it clickable.
    btnWebViewClose_->raise();
}

// The blank page is loaded before the URL; both navigations report to pageFinished, which ignores
// the blank one because its host differs. The geometry is set here because the view may not have
// been resized since the overlay was last hidden.
void GetHelpViewController::showPage(const QUrl& url) {
    shownPage_ = url;
    offline_->hide();
    loadBlankPage();
    webViewWindow_->load(url);
    overlay_->setGeometry(view()->rect());
    overlay_->show();
    overlay_->raise();
    webViewWindow_->show();
    btnWebViewClose_->show();
    // The fade-in starts from the current alpha_ and has no completion step.
    fadeTo(1.0, {});
}

// Teardown waits until the fade-out finishes, so the page stays visible while it fades. If
// showPage starts a new fade first, this completion is dropped and the page stays up.
void GetHelpViewController::hidePage() {
    QPointer<GetHelpViewController> self(this);
    fadeTo(0.0, [self] {
        if (!self) return;
        self->shownPage_.clear();
        self->loadBlankPage();
        self->offline_->hide();
        self->webViewWindow_->hide();
        self->btnWebViewClose_->hide();
        self->overlay_->hide();
    });
}

// Only one fade runs at a time: starting one stops the previous, which deletes it and drops its
// done callback. Each fade starts from alpha_, so hiding at alpha 0.6 fades from 0.6 to 0 over the
// full 300 ms.
void GetHelpViewController::fadeTo(double alpha, std::function<void()> done) {
    if (fade_) fade_->stop();
    auto* fade = new QVariantAnimation(this);
    fade_ = fade;
    fade->setStartValue(alpha_);
    fade->setEndValue(alpha);
    fade->setDuration(kFadeMilliseconds);
    fade->setEasingCurve(QEasingCurve::OutCubic);
    connect(fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { setAlpha(v.toDouble()); });
    connect(fade, &QVariantAnimation::finished, this, [this, alpha, done = std::move(done)] {
        // The exact target is set on finish, so alpha_ ends at precisely 0 or 1.
        setAlpha(alpha);
        if (done) done();
    });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void GetHelpViewController::setAlpha(double alpha) {
    alpha_ = alpha;
    if (!overlay_) return;
    // Fully shown, the page draws without an effect (the engine's surface draws faster so).
    if (alpha >= 1.0) {
        // setGraphicsEffect deletes the installed effect, so the next fade-out creates a new one
        // below.
        overlay_->setGraphicsEffect(nullptr);
        return;
    }
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(overlay_->graphicsEffect());
    // The effect is created lazily and reused for every value of one fade.
    if (!effect) {
        effect = new QGraphicsOpacityEffect(overlay_);
        overlay_->setGraphicsEffect(effect);
    }
    effect->setOpacity(alpha);
}

}  // namespace morvex
