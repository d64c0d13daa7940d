/*
 * Hosts one dashboard pane at a time below the connection controls and swaps it as the connection
 * state changes. The pane to show comes from the model, either from a state report or from the raw
 * SDK status. show then discards the pane in place and builds the new one with the factory, while
 * Component::None empties the area. Each pane that is built is counted per component in
 * performed_.
 */
#include "ui/dashboard/ConnectionBottomController.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "alerts/Alert.h"
#include "alerts/BaseViewController.h"
#include "viewmodels/MainTab.h"
#include "foundation/Bundle.h"
#include "state/AppPreferences.h"
#include "ui/kit/DashboardStyle.h"
#include "viewmodels/DashboardText.h"
#include "viewmodels/MainThreadObserver.h"
#include "ui/kit/ConnectionNotification.h"
#include "ui/kit/CustomButtons.h"
#include "ui/kit/Transformers.h"
#include "ui/shell/PageInputs.h"
#include "ui/shell/Router.h"
#include "vpn/AppError.h"
#include "flows/MorvexVPNService.h"
#include "zevu/ZevuCore.h"
#include "ui/dashboard/DashboardCancelController.h"
#include "ui/dashboard/DashboardTiles.h"
#include "ui/dashboard/DashboardPaneParts.h"

namespace morvex {

using namespace dashboard_panes;

ConnectionBottomController::ConnectionBottomController(Factory factory, std::shared_ptr<VPNControl> vpn, QObject* parent)
    : ViewController(parent), factory_(std::move(factory)), vpn_(std::move(vpn)) {
    // Without an injected factory, each component maps to a new controller of its own type and
    // None maps to no controller.
    if (!factory_) {
        factory_ = [](Component c) -> appkit::ViewController* {
            switch (c) {
            case Component::segueDashboardFirst: return new DashboardFirstController();
            case Component::segueRecent: return new DashboardRecentController();
            case Component::segueCancel: return new DashboardCancelController();
            case Component::None: return nullptr;
            }
            return nullptr;
        };
    }
}

ConnectionBottomController::~ConnectionBottomController() { observers_.clear(); }

// The status comes from the first source present: the injected VPNControl, then the installed
// alert services' VPN, then the shared Zevu manager.
int ConnectionBottomController::sdkStatus() const {
    if (vpn_) return vpn_->getCurrentVPNStatus();
    if (auto installed = AlertServices::installed().vpn) return installed->getCurrentVPNStatus();
    return zevu::ZevuManager::sharedInstance()->getCurrentVPNStatus();
}

int ConnectionBottomController::performed(Component c) const {
    auto it = performed_.find(c);
    // A component that was never shown counts 0.
    return it == performed_.end() ? 0 : it->second;
}

void ConnectionBottomController::loadView() {
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("ConnectionBottomView"));
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    setView(view);
}

void ConnectionBottomController::viewDidLoad() {
    ViewController::viewDidLoad();
    observers_.push_back(dashboard::observeOnMainThread(PreservedPreferences::preferencesRefreshedNotification, this,
                                                        [this](const Notification&) { show(Component::segueDashboardFirst); }));
    observers_.push_back(dashboard::observeOnMainThread(ZevuTypes::stateNotification, this, [this](const Notification& n) {
        const auto* info = infoOf(n);
        if (!info) return;
        if (const auto c = model_.componentForReport(*info)) show(*c);
    }));
    observers_.push_back(dashboard::observeOnMainThread(ZevuTypes::sdkInitializedNotification, this, [this](const Notification&) {
        // Once the SDK reports Connected the pane area is emptied; any other status leaves the
        // current pane in place.
        if (sdkStatus() == zevu::rawValue(zevu::ZevuVPNState::Connected)) show(Component::None);
    }));
    // The first pane follows the status the SDK has now, before any report arrives.
    show(model_.componentForStatus(sdkStatus()));
}

void ConnectionBottomController::show(Component component) {
    // The component is recorded even for None, and even when the factory yields nothing.
    model_.segueToPerform = component;
    QWidget* pane = view();
    // One component at a time: the one shown goes before the next one comes.
    if (shown_) {
        shown_->view()->hide();
        // deleteLater defers the deletion to the event loop, so a call into show made from the
        // outgoing pane's own code does not return into a deleted object.
        shown_->deleteLater();
        shown_ = nullptr;
    }
    if (component == Component::None) return;
    appkit::ViewController* next = factory_ ? factory_(component) : nullptr;
    // A factory that returns null leaves the area empty and counts nothing.
    if (!next) return;
    next->setParent(this);
    shown_ = next;
    ++performed_[component];
    pane->layout()->addWidget(next->view());
    // The new pane is added to the column and told it will appear before it is shown.
    next->viewWillAppear();
    next->view()->show();
}

}  // namespace morvex
