/*
 * Declares a view controller that owns a DashboardCancelModel by value, builds its view in
 * loadView and exposes the cancel button it keeps.
 */
#pragma once
// The cancel pane of the bottom pane, shown while a tunnel is coming up.
#include <QLabel>
#include <QPushButton>
#include <QPointer>
#include <QStackedWidget>
#include <memory>
#include <vector>

#include "appkit/UserNotifications.h"
#include "appkit/ViewController.h"
#include "foundation/NotificationCenter.h"
#include "viewmodels/DashboardPaneModels.h"
#include "viewmodels/DashboardRecentModel.h"
#include "ui/kit/CustomButtons.h"
#include "ui/kit/RecentsCellView.h"
#include "ui/shell/ModelDefaults.h"

namespace morvex {

class DashboardCancelController : public appkit::ViewController {
    Q_OBJECT
public:
    // Collaborators default to defaults<DashboardCancelModel>(), so the pane can be made with no
    // arguments.
    explicit DashboardCancelController(DashboardCancelModel::Collaborators c = defaults<DashboardCancelModel>(),
                                       QObject* parent = nullptr);
    CustomButton* cancelButton() const { return button_; }
    void loadView() override;
    void cancelConnectionClicked();

private:
    DashboardCancelModel model_;
    // QPointer, so cancelButton() returns null before loadView runs or once the button is
    // destroyed.
    QPointer<CustomButton> button_;
};

}  // namespace morvex
