/*
 * Drives the dashboard's connect button: a flat square button with an animation laid over it and a
 * status label below. State reports, preference changes and SDK start-up all end in show, which
 * asks the ConnectButtonModel for an animation and a status text for the connection state and
 * applies whichever it returns. Each animation plays in two stages, a start played once and then a
 * loop, and a newer animation replaces the running one. Clicks go to the model, together with a
 * callable that runs the gate's account check.
 */
#include "ui/dashboard/ConnectButtonController.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "appkit/Colors.h"
#include "appkit/Storyboard.h"
#include "foundation/BundleResources.h"
#include "state/AppPreferences.h"
#include "ui/dashboard/CursorChangingView.h"
#include "viewmodels/MainThreadObserver.h"
#include "ui/kit/PreferencesSegue.h"
#include "flows/MorvexVPNService.h"
#include "ui/shell/ModelDefaults.h"

namespace morvex {

ConnectButtonController::ConnectButtonController(QObject* parent)
    : ConnectButtonController(new ConnectButtonModel(defaults<ConnectButtonModel>()), BaseViewController(), parent) {}

ConnectButtonController::ConnectButtonController(ConnectButtonModel* model, BaseViewController gate, QObject* parent)
    : ViewController(parent), model_(model), gate_(std::move(gate)) {
    // Parenting the model to the controller ties the model's lifetime to this object, so it is
    // deleted with the controller.
    model_->setParent(this);
}

ConnectButtonController::~ConnectButtonController() { observers_.clear(); }

void ConnectButtonController::prepareForSegue(appkit::StoryboardSegue& segue, const std::any&) {
    // Only the preferences segue is handled, and it opens on the protocol tab; any other
    // identifier is ignored.
    if (segue.identifier() == seguePreferences) selectPreferencesTab(segue, kPreferencesProtocolTab);
}

void ConnectButtonController::loadView() {
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("ConnectButtonView"));
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    auto* button = new QPushButton(view);
    button->setObjectName(QStringLiteral("buttonConnect"));
    button->setAccessibleName(QStringLiteral("btn_connect"));
    button->setFlat(true);
    // The button is a square of kAnimationSide, the same side viewDidLoad gives the animation
    // view, so the animation covers the whole button.
    button->setFixedSize(kAnimationSide, kAnimationSide);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    buttonConnect_ = button;
    layout->addWidget(button, 0, Qt::AlignHCenter);

    auto* status = new QLabel(view);
    status->setObjectName(QStringLiteral("labelStatus"));
    status->setAlignment(Qt::AlignCenter);
    QPalette palette = status->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    status->setPalette(palette);
    labelStatus_ = status;
    layout->addWidget(status, 0, Qt::AlignHCenter);
    setView(view);
}

void ConnectButtonController::viewDidLoad() {
    ViewController::viewDidLoad();
    // The animation view is a child of the button, placed at its top-left corner at the same size,
    // so it is drawn over the whole button.
    auto* area = new CursorChangingView(buttonConnect_);
    area->setObjectName(QStringLiteral("connectAnimation"));
    area->setGeometry(0, 0, kAnimationSide, kAnimationSide);
    animationView_ = area;
    model_->delegate = this;

    // The label follows connectionStatus through this binding, so show only has to assign the
    // property; labelStatus_ is tested before use in case it is gone.
    statusBinding_ = appkit::bindProperty<std::string>(connectionStatus, [this](const std::string& text) {
        if (labelStatus_) labelStatus_->setText(QString::fromStdString(text));
    });
    connect(buttonConnect_, &QAbstractButton::clicked, this, &ConnectButtonController::connectButtonClicked);

    // Whatever the real state, the button starts as disconnected; the first report or refresh
    // puts the right animation in place.
    play(ConnectButtonModel::disconnectedAnimation);
    // This is assigned after the binding, so the cleared text reaches the label through it.
    connectionStatus = std::string();

    observers_.push_back(dashboard::observeOnMainThread(AppPreferences::preferencesNotification, this,
                                                        [this](const Notification&) { refreshFromCurrentStatus(); }));
    observers_.push_back(dashboard::observeOnMainThread(ZevuTypes::stateNotification, this, [this](const Notification& n) {
        if (const auto* info = n.objectAs<ZevuTypes::ConnectionInfo>()) show(info->state, info->connectionId);
    }));
    observers_.push_back(dashboard::observeOnMainThread(ZevuTypes::sdkInitializedNotification, this,
                                                        [this](const Notification&) { refreshFromCurrentStatus(); }));
}

void ConnectButtonController::connectButtonClicked() {
    // The account is not checked here: the model receives a callable and decides whether and when
    // to run the check.
    model_->connectButtonClicked([this] { return gate_.accountStatusCheck(); });
}

void ConnectButtonController::show(ZevuConnectionState state, const std::optional<std::string>& connectionId) {
    // Each part is optional: a state with no animation keeps the current one playing, and a state
    // with no text leaves the label as it was.
    if (const auto animation = model_->animationFor(state, connectionId)) play(*animation);
    if (const auto text = ConnectButtonModel::statusTextFor(state)) connectionStatus = *text;
}

void ConnectButtonController::refreshFromCurrentStatus() {
    const Zevu zevu = MorvexVPNService::makeZevu();
    // Without a manager the status is taken as 0 and converted like any other raw value.
    const int status = zevu.zevuManager ? zevu.zevuManager->getCurrentVPNStatus() : 0;
    show(connectionStateFromVPNStatus(status), zevu.currentConnectionInfo().connectionId);
}

void ConnectButtonController::playNamed(std::string_view name, appkit::LoopMode mode,
                                        appkit::AnimationPlayer::Completion completion) {
    // Before viewDidLoad there is no animation view, so nothing is played or recorded.
    if (!animationView_) return;
    animationView_->setAnimation(appkit::LottieAnimation::animationNamed(name));
    animationView_->setContentMode(appkit::ContentMode::ScaleAspectFit);
    animationView_->setLoopMode(mode);
    playing_ = std::string(name);
    animationView_->play(std::move(completion));
    if (buttonConnect_) buttonConnect_->setToolTip(QString());
}

void ConnectButtonController::play(const ConnectButtonModel::Animation& animation) {
    QPointer<ConnectButtonController> self(this);
    const std::string_view loop = animation.loop;
    // The completion holds a QPointer rather than this, so it does nothing if the controller is
    // deleted before the start stage ends.
    playNamed(animation.start, appkit::LoopMode::PlayOnce, [self, loop](bool finished) {
        // A start that a newer animation interrupted never reaches its loop.
        if (finished && self) self->playNamed(loop, appkit::LoopMode::Loop, {});
    });
}

}  // namespace morvex
