/*
 * Supplies the collaborators each view model gets when none are injected. Each defaults<T>()
 * specialization fills T's Collaborators with values and lambdas that forward to process-wide
 * services: the installed AlertServices, Networking::shared(), ZevuManager's shared instance,
 * FirewallManager, AppManager. Others go to a Zevu from MorvexVPNService::makeZevu. Many lambdas
 * build their helpers (User, ProfileModel, trackers, models) at call time, so each call sees
 * current state. Others capture a Zevu or its manager made once, when defaults is called.
 * sdkKillSwitchFirewall, makeReferAFriendModel and makeWavesModel build the same kind of wiring
 * outside the template.
 */
#include "ui/shell/ModelDefaults.h"

#include <QDebug>

#include "alerts/AlertServices.h"
#include "api/Envelopes.h"
#include "api/Networking.h"
#include "appkit/Workspace.h"
#include "catalog/CountriesModel.h"
#include "flows/MorvexVPNService.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "session/ProfileModel.h"
#include "session/UserAuthentication.h"
#include "state/AppManager.h"
#include "viewmodels/NotificationBar.h"
#include "vpn/KillDedicatedSessionModel.h"
#include "zevu/FirewallManager.h"
#include "zevu/ZevuManager.h"

namespace morvex {

namespace {

// The decoded answer of endpoint 19 inside the gateway's envelope.
struct DedicatedIPAnswer {
    static constexpr bool emptyObjectRepresentable = true;
    InitialModel::DedicatedIpResponseModel model;
};
// The whole JSON value is decoded as the response model through nlohmann's get, so a shape
// mismatch surfaces as nlohmann's exception.
void from_json(const nlohmann::json& j, DedicatedIPAnswer& a) { a.model = j.get<InitialModel::DedicatedIpResponseModel>(); }

// Each call builds SavedLocations over fresh preference objects; only the tracker passed in is
// shared.
SavedLocations savedLocations(EventTracker eventTracker) {
    return SavedLocations(PreservedPreferences(), AppPreferences(), std::move(eventTracker));
}

}  // namespace

template <>
ConnectButtonModel::Collaborators defaults<ConnectButtonModel>() {
    ConnectButtonModel::Collaborators c;
    c.services = AlertServices::installed();
    // One Zevu serves both the connect hook and the update lambda; the lambda keeps its own copy,
    // and mutable allows non-const calls on it.
    Zevu zevu = MorvexVPNService::makeZevu();
    c.connect = zevu.connectToLocationHook();
    c.updateRecommendedLocation = [zevu]() mutable { zevu.updateRecommendedLocation(); };
    return c;
}

template <>
ConnectionComponentsModel::Collaborators defaults<ConnectionComponentsModel>() {
    ConnectionComponentsModel::Collaborators c;
    c.services = AlertServices::installed();
    c.eventTracker = MorvexVPNService::makeEventTracker();
    const Zevu zevu = MorvexVPNService::makeZevu();
    // Saved-location events go to the same tracker as c.eventTracker.
    c.savedLocations = savedLocations(c.eventTracker);
    c.connectionInfo = [zevu] { return zevu.currentConnectionInfo(); };
    // Captures only the manager pointer, not the whole Zevu.
    c.connectedSince = [manager = zevu.zevuManager] { return manager->getConnectedTime(); };
    c.firewallEnabled = [](std::function<void(bool)> answer) {
        HelperComunicator().isAnyFirewallEnabled(true, std::move(answer));
    };
    c.showBar = [](const ConnectionComponentsModel::Bar& bar) {
        // The bar travels as the notification's payload to whichever observer shows it.
        NotificationCenter::defaultCenter().post(ShowNotificationBarNotification, bar);
    };
    c.hideBar = [] { NotificationCenter::defaultCenter().post(HideNotificationBarNotification); };
    return c;
}

template <>
ConnectionDetailModel::Collaborators defaults<ConnectionDetailModel>() {
    using PortForwardingCompletion = ConnectionDetailModel::PortForwardingCompletion;
    ConnectionDetailModel::Collaborators c;
    c.eventTracker = MorvexVPNService::makeEventTracker();
    c.requestPortForwarding = [](const nlohmann::json& parameters, PortForwardingCompletion completion) {
        Networking::shared().requestPortForwarding<ConnectionDetailModel::PortForwardingResponseModel>(parameters,
                                                                                                      std::move(completion));
    };
    // A User and a ProfileModel are built on each call, so the answer follows the user's current
    // add-ons.
    c.hasPortForwardingAddon = [] {
        const User user;
        return ProfileModel(Networking::shared(), user, MorvexVPNService::makeEventTracker(), PreservedPreferences(),
                            UserAuthentication())
            .hasPortForwardingAddon(user.activeAddons());
    };
    c.openURL = [](const std::string& url) {
        if (auto open = AlertServices::installed().openURL) open(url);
    };
    // Forwards the watched flag straight to the shared manager.
    c.watchTraffic = [](bool watched) { zevu::ZevuManager::sharedInstance()->setTrafficWatched(watched); };
    return c;
}

template <>
ConnectionLocationModel::Collaborators defaults<ConnectionLocationModel>() {
    using LocationCompletion = ConnectionLocationModel::LocationCompletion;
    ConnectionLocationModel::Collaborators c;
    c.vpn = AlertServices::installed().vpn;
    const Zevu zevu = MorvexVPNService::makeZevu();
    c.fetchConnectedLocation = [zevu](LocationCompletion completion) {
        // Each fetch copies the captured Zevu; the success and failure callbacks each hold that
        // copy and the completion, and mutable lets them make non-const calls.
        Zevu self = zevu;
        self.zevuManager->getConnectedLocation(
            [self, completion](std::optional<zevu::ZevuLocation> location) mutable {
                self.getConnectedLocation(location, completion);
            },
            [self, completion](std::optional<Error> error) mutable { self.connectedLocationFailed(error, completion); });
    };
    c.connectedSince = [manager = zevu.zevuManager] { return manager->getConnectedTime(); };
    // A fresh tracker here, not one shared with another collaborator.
    c.bpc = savedLocations(MorvexVPNService::makeEventTracker());
    return c;
}

template <>
ConnectionRatingModel::Collaborators defaults<ConnectionRatingModel>() {
    // Positional brace initialisation: the order must match the declaration order of
    // Collaborators' members.
    return {[] { return MorvexVPNService::makeZevu().currentConnectionInfo(); }, MorvexVPNService::makeEventTracker(),
            &Networking::shared(), [] { return User().uuid(); }};
}

template <>
DashboardCancelModel::Collaborators defaults<DashboardCancelModel>() {
    DashboardCancelModel::Collaborators c;
    c.services = AlertServices::installed();
    c.isAnyFirewallEnabled = [](std::function<void(bool)> answer) {
        HelperComunicator().isAnyFirewallEnabled(true, std::move(answer));
    };
    return c;
}

template <>
DashboardFeedbackModel::Collaborators defaults<DashboardFeedbackModel>() {
    return {[] { return MorvexVPNService::makeZevu().currentConnectionInfo(); }, AppPreferences(), PreservedPreferences(),
            MorvexVPNService::makeEventTracker(), User()};
}

template <>
DashboardRecentModel::Collaborators defaults<DashboardRecentModel>() {
    using DedicatedStatusAnswer = DashboardRecentModel::DedicatedStatusAnswer;
    DashboardRecentModel::Collaborators c;
    c.services = AlertServices::installed();
    Zevu zevu = MorvexVPNService::makeZevu();
    c.connect = zevu.connectToLocationHook();
    c.dedicatedIPStatus = [](const std::string& ip, std::function<void(DedicatedStatusAnswer)> done) {
        // A shared pointer captured by the completion keeps the model alive until
        // checkDedicatedIPStatus answers, after this lambda has returned.
        auto countries = std::make_shared<CountriesModel>(MorvexVPNService::makeZevu().locationEngine(),
                                                          MorvexVPNService::makeZevuDataFetcher(), PreservedPreferences(),
                                                          MorvexVPNService::makeEventTracker());
        countries->checkDedicatedIPStatus(ip, [countries, done](Result<CountriesModel::DedicatedIPStatusModel> answer) {
            // Errors are passed on unchanged; on success only the connected flag reaches done.
            if (!answer) return done(std::unexpected(answer.error()));
            done(answer->connected);
        });
    };
    c.killDedicatedSession = [](std::function<void(Result<bool>)> done) {
        KillDedicatedSessionModel(User(), &Networking::shared()).killSession(std::move(done));
    };
    // noquote prints the line without surrounding quotes.
    c.log = [](const std::string& line) { qInfo().noquote() << QString::fromStdString(line); };
    return c;
}

template <>
InitialModel::Collaborators defaults<InitialModel>() {
    InitialModel::Collaborators c;
    c.vpnStatus = [] { return zevu::ZevuManager::sharedInstance()->getCurrentVPNStatus(); };
    c.disconnectVPN = [] { zevu::ZevuManager::sharedInstance()->disconnectVPN(); };
    c.updateRecommendedLocation = [] { MorvexVPNService::makeZevu().updateRecommendedLocation(); };
    c.connectToLocation = [](const ConnectRequest& request, ConnectErrorHandler onError) {
        MorvexVPNService::makeZevu().connectToLocation(request, std::move(onError));
    };
    c.logout = [] { MorvexVPNService::logoutWithDefaults(); };
    c.checkForUpdate = [] {
        MorvexVPNService::checkForUpdate(true, AppPreferences(), [](const MorvexVPNService::VersionCheckResult& result) {
            if (!result) log::print("[InitialModel] version check failed: " + result.error().localizedDescription());
        });
    };
    c.fetchProfile = [] {
        ProfileModel(Networking::shared(), User(), MorvexVPNService::makeEventTracker(), PreservedPreferences(),
                     UserAuthentication())
            .fetchProfile({});
    };
    c.requestDedicatedIPDetail = [](const nlohmann::json& parameters,
                                    std::function<void(Result<InitialModel::DedicatedIpResponseModel>)> completion) {
        // Unwraps the envelope type: a failure is forwarded through fail(), and on success the
        // model is moved out to the completion.
        Networking::shared().requestDedicatedIPDetail<DedicatedIPAnswer>(
            parameters, [completion = std::move(completion)](Result<DedicatedIPAnswer> answer) {
                if (!answer) completion(fail(answer.error()));
                else completion(std::move(answer->model));
            });
    };
    c.nameDedicatedServer = [](const ZevuDataFetcherTypes::ServerPtr& server) {
        MorvexVPNService::makeZevuDataFetcher().nameDedicatedServer(server, server);
    };
    c.appManager = &AppManager::shared();
    return c;
}

template <>
LeftPanelViewModel::Collaborators defaults<LeftPanelViewModel>() {
    LeftPanelViewModel::Collaborators c;
    c.connect = MorvexVPNService::makeZevu().connectToLocationHook();
    c.quickConnect = [](ZevuTypes::SelectedInterface selected, ConnectErrorHandler onError) {
        // Only selected and onError come from the caller; the rest is fixed: smart connect, from
        // the location screen, initiated by the user.
        MorvexVPNService::makeZevu().quickConnect(ZevuTypes::ConnectVia::SmartConnect, ZevuTypes::SelectedInterfaceScreen::Location,
                                                  ZevuTypes::ConnectionInitiatedBy::User, selected, true, std::move(onError));
    };
    return c;
}

template <>
NotificationsListModel::Collaborators defaults<NotificationsListModel>() {
    NotificationsListModel::Collaborators c;
    c.openURL = [](const std::string& url) { return appkit::Workspace::shared().openURL(url); };
    // Held through a shared pointer, so the update lambda and its copies all use this one Zevu.
    auto zevu = std::make_shared<Zevu>(MorvexVPNService::makeZevu());
    c.connect = zevu->connectToLocationHook();
    c.updateRecommendedLocation = [zevu] { zevu->updateRecommendedLocation(); };
    c.appManager = &AppManager::shared();
    return c;
}

template <>
TroubleshootModel::Collaborators defaults<TroubleshootModel>() {
    return {AppPreferences(), PreservedPreferences(), MorvexVPNService::makeEventTracker(), &Networking::shared(), User()};
}

template <>
UpdateModel::Collaborators defaults<UpdateModel>() {
    UpdateModel::Collaborators c;
    c.vpnStatus = [] { return zevu::ZevuManager::sharedInstance()->getCurrentVPNStatus(); };
    c.download = [](const std::string& url, std::function<void(double, double)> progress,
                    std::function<void(Result<std::filesystem::path>)> completion) {
        return Networking::shared().downloadPackage(
            url, [progress = std::move(progress)](const http::Progress& p, double remaining) { progress(p.fractionCompleted(), remaining); },
            std::move(completion));
    };
    c.cancelDownload = [](const std::string& id) {
        auto& requests = Networking::shared().downloadRequests;
        // An unknown id or a null entry is ignored.
        if (auto it = requests.find(id); it != requests.end() && it->second) it->second->cancel();
    };
    // A new tracker is made on each call.
    c.makeEventTracker = [] { return MorvexVPNService::makeEventTracker(); };
    return c;
}

KillSwitchFirewall sdkKillSwitchFirewall() {
    KillSwitchFirewall f;
    // Each member forwards to the shared FirewallManager at call time.
    f.disable = [](std::function<void(bool)> done) { zevu::FirewallManager::shared().disableFirewall(std::move(done)); };
    f.isHelperToolInstalled = [](std::function<void(bool)> done) {
        zevu::FirewallManager::shared().isHelperToolInstalled(std::move(done));
    };
    f.installHelperTool = [] { return zevu::FirewallManager::shared().installHelperTool(); };
    return f;
}

std::unique_ptr<ReferAFriendModel> makeReferAFriendModel() {
    // The screens' analytics go where the installed services send them.
    const AlertServices services = AlertServices::installed();
    // Uses the installed services' tracker factory when there is one, otherwise MorvexVPNService's
    // own.
    EventTracker tracker = services.makeEventTracker ? services.makeEventTracker() : MorvexVPNService::makeEventTracker();
    return std::make_unique<ReferAFriendModel>(User(), Networking::shared(), std::move(tracker), PreservedPreferences(),
                                               MorvexVPNService::makeZevu());
}

// Each call wraps a newly made Zevu.
WavesModel makeWavesModel() { return WavesModel{MorvexVPNService::makeZevu()}; }

}  // namespace morvex
