#pragma once
// Where the view models' collaborators come from in the running application. A view model receives
// what it uses (its `Collaborators`, or constructor parameters) and never builds it: these build the
// production ones from MorvexVPNService's factories and the shared instances (the SDK's manager and
// firewall manager, the API client, AppManager, the store). Controllers take them as their default
// argument or call them where they make their model; tests pass fakes to the model instead.
//
// Each call builds a fresh set over the same shared state (see flows/MorvexVPNService.h). Main
// thread only.
#include <memory>

#include "viewmodels/ConnectButtonModel.h"
#include "viewmodels/ConnectionComponentsModel.h"
#include "viewmodels/ConnectionDetailModel.h"
#include "viewmodels/ConnectionFeedbackModels.h"
#include "viewmodels/ConnectionLocationModel.h"
#include "viewmodels/ConnectionRatingModel.h"
#include "viewmodels/DashboardPaneModels.h"
#include "viewmodels/DashboardRecentModel.h"
#include "viewmodels/InitialModel.h"
#include "viewmodels/KillSwitchModel.h"
#include "viewmodels/LeftPanelViewModel.h"
#include "viewmodels/NotificationsListModel.h"
#include "viewmodels/ReferAFriendModel.h"
#include "viewmodels/TroubleshootModel.h"
#include "viewmodels/UpdateModel.h"
#include "viewmodels/WavesModel.h"

namespace morvex {

// The production collaborators of `Model`.
template <class Model>
typename Model::Collaborators defaults();

template <> ConnectButtonModel::Collaborators defaults<ConnectButtonModel>();
template <> ConnectionComponentsModel::Collaborators defaults<ConnectionComponentsModel>();
template <> ConnectionDetailModel::Collaborators defaults<ConnectionDetailModel>();
template <> ConnectionLocationModel::Collaborators defaults<ConnectionLocationModel>();
template <> ConnectionRatingModel::Collaborators defaults<ConnectionRatingModel>();
template <> DashboardCancelModel::Collaborators defaults<DashboardCancelModel>();
template <> DashboardFeedbackModel::Collaborators defaults<DashboardFeedbackModel>();
template <> DashboardRecentModel::Collaborators defaults<DashboardRecentModel>();
// The engine, the SDK's manager, the sign-out, the version check, the profile and dedicated-IP
// requests; the model fills the rest (versions, the error alert) itself.
template <> InitialModel::Collaborators defaults<InitialModel>();
template <> LeftPanelViewModel::Collaborators defaults<LeftPanelViewModel>();
// The browser, the engine's connect path and AppManager; the model fills the rest (the bundle's
// programs, the installed VPN control, the default centre) itself.
template <> NotificationsListModel::Collaborators defaults<NotificationsListModel>();
template <> TroubleshootModel::Collaborators defaults<TroubleshootModel>();
// The SDK's status, the API client's downloads and a tracker; the model fills the rest itself.
template <> UpdateModel::Collaborators defaults<UpdateModel>();

// The SDK's shared FirewallManager, as the kill-switch toggle uses it.
KillSwitchFirewall sdkKillSwitchFirewall();
// The invitation page's model over the API client, a tracker of the installed services and the engine.
std::unique_ptr<ReferAFriendModel> makeReferAFriendModel();
WavesModel makeWavesModel();

}  // namespace morvex
