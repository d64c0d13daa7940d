/*
 * Provides a fixed kSide square with a transparent background, holding a cursor-changing area that
 * is kept hidden. It also observes engine state reports and SDK-initialised reports on the main
 * thread, with handlers that do nothing. The dashboard centres this view behind the connect
 * button.
 */
#include "ui/dashboard/DashboardWavesViewController.h"

#include "ui/dashboard/CursorChangingView.h"
#include "ui/shell/ModelDefaults.h"
#include "viewmodels/MainThreadObserver.h"

namespace morvex {

DashboardWavesViewController::DashboardWavesViewController(QObject* parent) : ViewController(parent), model_(makeWavesModel()) {}

// Drops the observer tokens before the controller's members are destroyed.
DashboardWavesViewController::~DashboardWavesViewController() { observers_.clear(); }

void DashboardWavesViewController::loadView() {
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("DashboardWavesView"));
    view->setFixedSize(kSide, kSide);
    // The square paints no background of its own, so whatever lies beneath it stays visible.
    view->setAttribute(Qt::WA_TranslucentBackground);
    setView(view);
}

void DashboardWavesViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    auto* area = new CursorChangingView(view());
    area->setObjectName(QStringLiteral("wavesAnimation"));
    // The area covers the whole square, so the square and the area share one coordinate space.
    area->setGeometry(0, 0, kSide, kSide);
    // No animation is given yet; the area stays empty rather than showing the missing picture.
    area->setVisible(false);
    animationView_ = area;
    // The reports are heard and change nothing.
    observers_.push_back(dashboard::observeOnMainThread(ZevuTypes::stateNotification, this, [](const Notification&) {}));
    observers_.push_back(dashboard::observeOnMainThread(ZevuTypes::sdkInitializedNotification, this, [](const Notification&) {}));
}

}  // namespace morvex
