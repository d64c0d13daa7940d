#pragma once
// The two tiles of the dashboard's bottom pane, each the tile of DashboardTileController.h over a
// location of its own:
// - DashboardFirstController, the recommended location (shown while down when there are no
//   recents yet), asking for a fresh recommendation before each appearance;
// - DashboardRecentController, the last connected location, one click to connect again.
#include "ui/dashboard/DashboardTileController.h"
#include "ui/shell/ModelDefaults.h"

namespace morvex {

class DashboardFirstController : public DashboardTileController {
    Q_OBJECT
public:
    explicit DashboardFirstController(DashboardRecentModel::Collaborators c = defaults<DashboardRecentModel>(),
                                      QObject* parent = nullptr);
};

class DashboardRecentController : public DashboardTileController {
    Q_OBJECT
public:
    explicit DashboardRecentController(DashboardRecentModel::Collaborators c = defaults<DashboardRecentModel>(),
                                       QObject* parent = nullptr);
};

}  // namespace morvex
