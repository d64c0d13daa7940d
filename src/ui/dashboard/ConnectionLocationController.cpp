/*
 * Builds the dashboard's location card and keeps it in step with a shared ConnectionLocationModel.
 * loadView lays out a flag, the location name, a second line and a favourite button. On the second
 * line, the recommended label and the address-and-time row occupy the same grid cell. viewDidLoad
 * binds the model's location, address, elapsed time, favourite icon and layout to those widgets,
 * and passes engine and account notifications on to the model. Layout changes go through
 * showLayout, which cross-fades the two overlapping rows with opacity effects and tracks its
 * running animations so that a new layout can stop them.
 */
#include "ui/dashboard/ConnectionLocationController.h"

#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QToolButton>
#include <QVBoxLayout>

#include "appkit/Images.h"
#include "appkit/OnScreenWatch.h"
#include "foundation/Bundle.h"
#include "ui/kit/DashboardStyle.h"
#include "viewmodels/DashboardText.h"
#include "viewmodels/MainThreadObserver.h"
#include "flows/MorvexVPNService.h"
#include "appkit/ServiceText.h"
#include "ui/shell/ModelDefaults.h"

namespace morvex {

namespace {
constexpr int kFlagSide = 36;
constexpr int kFavoriteIconSide = 20;
}  // namespace

// Without a model given, makes one from the defaults and delegates to the shared-model
// constructor.
ConnectionLocationController::ConnectionLocationController(QObject* parent)
    : ConnectionLocationController(std::make_shared<ConnectionLocationModel>(defaults<ConnectionLocationModel>()), parent) {}

ConnectionLocationController::ConnectionLocationController(std::shared_ptr<ConnectionLocationModel> model, QObject* parent)
    : ViewController(parent), model_(std::move(model)) {}

ConnectionLocationController::~ConnectionLocationController() {
    observers_.clear();
    bindings_.clear();
}

void ConnectionLocationController::loadView() {
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("ConnectionLocationView"));
    view->setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(view);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(10);

    auto* flag = new QLabel(view);
    flag->setObjectName(QStringLiteral("locationImageView"));
    flag->setFixedSize(kFlagSide, kFlagSide);
    locationImageView_ = flag;
    row->addWidget(flag, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* name = new QLabel(view);
    name->setObjectName(QStringLiteral("locationName"));
    name->setFont(dashboard::font(16, QFont::Medium));
    locationName_ = name;
    texts->addWidget(name);

    // The "recommended" label and the address-and-time row share one line; the card fades
    // between them.
    auto* second = new QWidget(view);
    // The recommended label and the address row are both placed at cell (0, 0), so they overlap
    // and only their opacities decide which one is seen.
    auto* stack = new QGridLayout(second);
    stack->setContentsMargins(0, 0, 0, 0);

    auto* recommended = new QLabel(localized("recommended").c_str(), second);
    recommended->setObjectName(QStringLiteral("labelRecommended"));
    recommended->setFont(dashboard::font(13));
    // The effect is parented to the label it fades and is kept in recommendedOpacity_ for
    // showLayout and recommendedAlpha.
    recommendedOpacity_ = new QGraphicsOpacityEffect(recommended);
    recommended->setGraphicsEffect(recommendedOpacity_);
    labelRecommended_ = recommended;
    stack->addWidget(recommended, 0, 0);

    auto* ipDuration = new QWidget(second);
    ipDuration->setObjectName(QStringLiteral("stackViewIpDuration"));
    auto* ipRow = new QHBoxLayout(ipDuration);
    ipRow->setContentsMargins(0, 0, 0, 0);
    ipRow->setSpacing(6);
    auto* ip = new QLabel(ipDuration);
    ip->setObjectName(QStringLiteral("ipLabel"));
    ip->setFont(dashboard::font(13));
    ipLabel_ = ip;
    auto* duration = new QLabel(ipDuration);
    duration->setObjectName(QStringLiteral("durationLabel"));
    QFont digits = dashboard::font(13, QFont::Medium);
    // Letter spacing and a monospace style hint ask for evenly spaced digits, so the ticking time
    // does not jitter as it changes.
    digits.setLetterSpacing(QFont::AbsoluteSpacing, 1.6);
    digits.setStyleHint(QFont::Monospace);
    duration->setFont(digits);
    // The card's ground and inks, in the look in effect and again in each new one.
    dashboard::styleWithLook(view, [view, name, recommended, ip, duration] {
        view->setStyleSheet(QStringLiteral("#ConnectionLocationView { background: %1; border-radius: 12px; }")
                                .arg(dashboard::color("BottomColor").name()));
        const auto ink = [](QLabel* label, std::string_view colour) {
            QPalette p = label->palette();
            p.setColor(QPalette::WindowText, dashboard::color(colour));
            label->setPalette(p);
        };
        ink(name, "HeadingText");
        ink(duration, "HeadingText");
        ink(recommended, "TabText");
        ink(ip, "TabText");
    });
    durationLabel_ = duration;
    ipRow->addWidget(ip);
    ipRow->addWidget(duration);
    ipRow->addStretch(1);
    ipDurationOpacity_ = new QGraphicsOpacityEffect(ipDuration);
    ipDuration->setGraphicsEffect(ipDurationOpacity_);
    stackViewIpDuration_ = ipDuration;
    stack->addWidget(ipDuration, 0, 0);
    texts->addWidget(second);
    row->addLayout(texts, 1);

    auto* favorite = new QToolButton(view);
    favorite->setObjectName(QStringLiteral("buttonFavorite"));
    favorite->setAccessibleName(QStringLiteral("btn_location_favorite"));
    favorite->setAutoRaise(true);
    favorite->setCursor(Qt::PointingHandCursor);
    favorite->setIconSize(QSize(kFavoriteIconSide, kFavoriteIconSide));
    buttonFavorite_ = favorite;
    row->addWidget(favorite, 0, Qt::AlignVCenter);
    setView(view);
}

void ConnectionLocationController::viewDidLoad() {
    ViewController::viewDidLoad();
    auto& m = *model_;
    bindings_.push_back(appkit::bindProperty<ConnectionLocationModel::ServerPtr>(
        m.location, [this](const ConnectionLocationModel::ServerPtr& s) { showLocation(s); }));
    bindings_.push_back(appkit::bindProperty<std::optional<std::string>>(m.ip, [this](const std::optional<std::string>& ip) {
        // A missing address is shown as empty text.
        appkit::setServiceText(ipLabel_, ip.value_or(""));
    }));
    bindings_.push_back(appkit::bindProperty<std::optional<std::string>>(
        m.connectedTime, [this](const std::optional<std::string>& time) {
            dashboard::setTickingText(durationLabel_, QString::fromStdString(time.value_or("")));
        }));
    // The time is redone only while it can be seen.
    new appkit::OnScreenWatch(durationLabel_, [this](bool onScreen) { model_->setConnectedTimeShown(onScreen); });
    bindings_.push_back(appkit::bindProperty<std::string>(m.buttonFavoriteImage, [this](const std::string& image) {
        if (!buttonFavorite_) return;
        // An empty image name clears the icon instead of looking up an image.
        buttonFavorite_->setIcon(image.empty() ? QIcon() : appkit::imageNamed(image));
    }));
    bindings_.push_back(appkit::bindProperty<bool>(m.buttonFavoriteHidden, [this](const bool& hidden) {
        if (buttonFavorite_) buttonFavorite_->setHidden(hidden);
    }));
    bindings_.push_back(m.layout.observe([this](const ConnectionLocationModel::Layout& l) { showLayout(l); }));
    connect(buttonFavorite_, &QToolButton::clicked, this, [this] { model_->favoriteButtonClicked(); });

    // Once the SDK reports it is initialized, a status equal to the raw value of
    // ZevuVPNState::Connected is applied as Connected. Any other status is left alone.
    observers_.push_back(dashboard::observeOnMainThread(ZevuTypes::sdkInitializedNotification, this, [this](const Notification&) {
        if (model_->vpnStatus() == zevu::rawValue(zevu::ZevuVPNState::Connected))
            model_->applyConnectionState(ZevuConnectionState::Connected);
    }));
    observers_.push_back(dashboard::observeOnMainThread(ZevuTypes::stateNotification, this, [this](const Notification& n) {
        // State notifications whose object is not a ConnectionInfo are ignored.
        if (const auto* info = n.objectAs<ZevuTypes::ConnectionInfo>()) model_->applyConnectionState(info->state);
    }));
    observers_.push_back(dashboard::observeOnMainThread("PreferencesRefreshed", this,
                                                        [this](const Notification&) { model_->refreshFavoriteImage(); }));
    observers_.push_back(dashboard::observeOnMainThread("VPNAccountDidChangeNotification", this,
                                                        [this](const Notification&) { model_->applyCurrentStatus(); }));
    // Sets the opacities for the layout the model holds now, so the second line is right from the
    // first display.
    showLayout(m.layout.value());
}

void ConnectionLocationController::viewWillAppear() {
    ViewController::viewWillAppear();
    // Each appearance re-applies the model's current status, so the card matches the connection
    // whenever it is shown again.
    model_->applyCurrentStatus();
}

void ConnectionLocationController::showLocation(const ConnectionLocationModel::ServerPtr& location) {
    // A null location gives an empty name and a flag built from an empty image name.
    appkit::setServiceText(locationName_, location ? std::string_view(location->name) : std::string_view());
    if (locationImageView_) {
        locationImageView_->setPixmap(
            dashboard::roundFlag(location ? dashboard::flagImageName(location->code) : std::string(), kFlagSide,
                                 dashboard::flagBorderColor()));
    }
}

// Both alphas read 0 when their effect does not exist, for example before loadView.
double ConnectionLocationController::recommendedAlpha() const {
    return recommendedOpacity_ ? recommendedOpacity_->opacity() : 0;
}
double ConnectionLocationController::ipDurationAlpha() const {
    return ipDurationOpacity_ ? ipDurationOpacity_->opacity() : 0;
}

// No start value is set, so the animation runs from the effect's current opacity. It deletes
// itself when it stops or finishes; fades_ only keeps a pointer to it so showLayout can stop it.
void ConnectionLocationController::fade(QGraphicsOpacityEffect* effect, double to) {
    if (!effect) return;
    auto* animation = new QPropertyAnimation(effect, "opacity", this);
    fades_.push_back(animation);
    animation->setDuration(ANIMATION_MS);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setEndValue(to);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void ConnectionLocationController::showLayout(ConnectionLocationModel::Layout layout) {
    // A fade still running from the previous layout would undo this one when it ends.
    for (auto& running : fades_)
        if (running) running->stop();
    // Stopping deletes each animation, so the list is emptied rather than kept.
    fades_.clear();
    switch (layout) {
    case ConnectionLocationModel::Layout::Connected:
        // Connected always starts the address row from hidden and fades it in, while the
        // recommended label fades out from wherever it was. Coming from Connecting, both rows sit
        // at ALPHA_HIDDEN, so only the address row visibly changes.
        ipDurationOpacity_->setOpacity(ALPHA_HIDDEN);
        fade(ipDurationOpacity_, ALPHA_SHOWN);
        fade(recommendedOpacity_, ALPHA_HIDDEN);
        return;
    case ConnectionLocationModel::Layout::Connecting:
        // Connecting hides both rows at once, without any animation.
        ipDurationOpacity_->setOpacity(ALPHA_HIDDEN);
        recommendedOpacity_->setOpacity(ALPHA_HIDDEN);
        return;
    case ConnectionLocationModel::Layout::Disconnected:
        // Disconnected fades both rows from their current opacities: the address row out and the
        // recommended label in.
        fade(ipDurationOpacity_, ALPHA_HIDDEN);
        fade(recommendedOpacity_, ALPHA_SHOWN);
        return;
    }
}

}  // namespace morvex
