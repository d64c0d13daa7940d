/*
 * Runs the application's launch steps and turns version answers and connection reports into Status
 * values for the delegate. The constructor loads the auth object, asks for an update check (and
 * the profile when logged in), then registers the observers. When the SDK says it is ready, a
 * tunnel left up is taken down, or else the recommended location is refreshed; autoConnectOnLaunch
 * runs after autoConnectDelay. A data-store version change signs the user out and stores the new
 * version only once the sign-out has happened. An account change fetches the dedicated IP detail
 * and hands the resulting server to nameDedicatedServer.
 */
#include "viewmodels/InitialModel.h"

#include <cctype>
#include <nlohmann/json.hpp>

#include "alerts/Alert.h"
#include "alerts/AlertServices.h"
#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "model/BundleInfo.h"
#include "model/JsonCoding.h"
#include "state/AppManager.h"
#include "flows/MorvexVPNService.h"
#include "zevu/ZevuCore.h"

namespace morvex {

namespace {

using ServerType = ZevuDataFetcherTypes::ServerType;

// Counts a tunnel that is coming up as well as one that is up, by comparing the enum's values with
// the SDK's status number.
bool tunnelUp(int status) {
    return status == static_cast<int>(zevu::ZevuVPNState::Connected) || status == static_cast<int>(zevu::ZevuVPNState::Connecting);
}

// Fills in only the error alert and the two version readers; the other collaborators, such as
// appManager, logout and vpnStatus, are called without a check and must be supplied.
InitialModel::Collaborators completed(InitialModel::Collaborators c) {
    if (!c.connectErrorAlert) c.connectErrorAlert = InitialModel::connectErrorAlertInitial;
    if (!c.runningVersion) c.runningVersion = [] { return infoShortVersionString(); };
    if (!c.dataStoreVersion) c.dataStoreVersion = [] { return infoDataStoreVersion(); };
    return c;
}

}  // namespace

// c_ is completed before any step reads it. The auth object is loaded before
// checkForUpdateAndProfile asks whether the user is logged in, and the observers are added last.
InitialModel::InitialModel(Collaborators collaborators) : c_(completed(std::move(collaborators))) {
    c_.appManager->loadAuthObject();
    checkForUpdateAndProfile();
    addLaunchObservers();
}

// lifetime_ is ended in the destructor body, before observers_ and the other members are
// destroyed.
InitialModel::~InitialModel() { lifetime_.end(); }

void InitialModel::addLaunchObservers() {
    NotificationCenter& center = NotificationCenter::defaultCenter();
    // Posted on the SDK's thread; the work and its timer belong to the main run loop. The guard is
    // made here, so the SDK's thread never reads this model's members.
    auto sdkInitialized = lifetime_.guard([this] { handleSDKInitialized(); });
    // Each token is kept in observers_; this observer only queues the guarded work on the main
    // queue.
    observers_.push_back(center.addObserver(ZevuTypes::sdkInitializedNotification, [sdkInitialized](const Notification&) {
        DispatchQueue::main().async(sdkInitialized);
    }));
    // A report that carries no ConnectionInfo is ignored.
    observers_.push_back(center.addObserver(ZevuTypes::stateNotification, [this](const Notification& n) {
        if (const auto* info = n.objectAs<ZevuTypes::ConnectionInfo>()) handleStateForUpdate(*info);
    }));
    observers_.push_back(center.addObserver(UserLoggedInChangedNotification, [this](const Notification& n) {
        // A login change becomes a LoggedIn or LoggedOut status; a notification without a bool
        // sends nothing.
        if (const bool* in = n.objectAs<bool>()) tell(Status::of(*in ? Status::Kind::LoggedIn : Status::Kind::LoggedOut));
    }));
    observers_.push_back(center.addObserver(showDashboardNotification, [this](const Notification& n) {
        // Only the flag is stored; nothing is shown here.
        if (const bool* show = n.objectAs<bool>()) showDashboard_ = *show;
    }));
    observers_.push_back(center.addObserver(versionCheckRespondedNotification, [this](const Notification& n) {
        const auto* answer = n.objectAs<VersionCheckAnswer>();
        if (!answer) return;
        // The answer's silent flag decides whether an up-to-date or connected result is reported
        // at all.
        handleUpdateResponse(answer->silent, {answer->version.version, answer->version.release_note_url, answer->version.download_url});
    }));
    observers_.push_back(center.addObserver(vpnAccountDidChangeNotification, [this](const Notification&) { fetchDedicatedIPDetail(); }));
}

void InitialModel::tell(const Status& status) {
    if (delegate_) delegate_->updateStatus(status);
}

// Returns true when a sign-out was started. Nothing happens while one is still pending or when the
// stored version already equals the built one.
bool InitialModel::checkDataStoreVersion() {
    const std::int64_t built = c_.dataStoreVersion();
    if (dataStoreSignOutPending_ || appPreferences.dataStoreVersion() == built) return false;
    // The new version is kept only once the sign-out it calls for has happened: a sign-out the
    // user turned down (a tunnel was up) must be asked for again at the next launch.
    dataStoreSignOutPending_ = true;
    // While logged in, the new version is stored only when the logout notification carries false.
    // The observer's removal is then queued on the main queue, not done inside its own callback.
    if (user.loggedIn()) {
        auto stopObserving = lifetime_.guard([this] { dataStoreSignOut_.remove(); });
        dataStoreSignOut_ = NotificationCenter::defaultCenter().addObserver(
            UserLoggedInChangedNotification, [stopObserving, built](const Notification& n) {
                const bool* in = n.objectAs<bool>();
                if (!in || *in) return;
                AppPreferences().setDataStoreVersion(built);
                DispatchQueue::main().async(stopObserving);
            });
    }
    c_.logout();
    // If logout left the user signed out by now, the version is stored at once and the observer is
    // dropped. If the user stayed in (the sign-out was declined), nothing is stored and the next
    // launch asks again.
    if (!user.loggedIn()) {
        dataStoreSignOut_.remove();
        appPreferences.setDataStoreVersion(built);
    }
    return true;
}

// Compares two version strings: digit runs as numbers, other characters byte by byte. Answers -1,
// 0 or 1. For example, "1.10" against "1.9": 1 equals 1, '.' equals '.', then 10 is longer than 9,
// so the answer is 1.
int InitialModel::compareNumeric(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const bool da = std::isdigit(static_cast<unsigned char>(a[i])) != 0;
        const bool db = std::isdigit(static_cast<unsigned char>(b[j])) != 0;
        if (da && db) {
            std::size_t ei = i, ej = j;
            while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei]))) ++ei;
            while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej]))) ++ej;
            std::string_view na = a.substr(i, ei - i), nb = b.substr(j, ej - j);
            while (na.size() > 1 && na.front() == '0') na.remove_prefix(1);
            while (nb.size() > 1 && nb.front() == '0') nb.remove_prefix(1);
            // After stripping, a longer run is the larger number, and runs of the same length
            // compare as text, so no run is ever converted and a long run cannot overflow.
            if (na.size() != nb.size()) return na.size() < nb.size() ? -1 : 1;
            if (int c = na.compare(nb); c != 0) return c < 0 ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
        ++i;
        ++j;
    }
    // When one string is a prefix of the other, the longer one is greater: "1.2" against "1.2.1"
    // gives -1.
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

int InitialModel::compareVersion(std::string_view available, std::string_view forcedTill) const {
    const std::string running = c_.runningVersion();
    // With running "2.0" and available "2.1": forcedTill "2.0" gives a forced update, forcedTill
    // "1.9" an optional one. Available "2.0" is up to date.
    if (compareNumeric(available, running) <= 0) return kUpToDate;
    return compareNumeric(forcedTill, running) >= 0 ? kForcedUpdate : kOptionalUpdate;
}

InitialModel::UpdateInfo InitialModel::storedUpdateInfo() const {
    const AppPreferences::UpdateAvailable stored = appPreferences.updateAvailable();
    return {stored.availableVersion, stored.releaseNoteURL, stored.downloadUrl};
}

// Judges the last stored update answer, so connection reports re-offer what the server said
// earlier.
int InitialModel::storedUpdateComparison() const {
    const AppPreferences::UpdateAvailable stored = appPreferences.updateAvailable();
    return compareVersion(stored.availableVersion, stored.forcedTillVersion);
}

void InitialModel::checkForUpdateAndProfile() {
    c_.checkForUpdate();
    // The profile is fetched only for a logged-in user.
    if (user.loggedIn()) c_.fetchProfile();
}

void InitialModel::handleSDKInitialized() {
    // A leftover tunnel is taken down and lastVPNStateConnected cleared; only when none is up is
    // the recommended location refreshed. Auto-connect is scheduled in both cases.
    if (tunnelUp(c_.vpnStatus())) {
        // A tunnel left up by an earlier run of the application is taken down.
        c_.disconnectVPN();
        c_.appManager->lastVPNStateConnected = false;
    } else {
        c_.updateRecommendedLocation();
    }
    DispatchQueue::main().asyncAfter(c_.autoConnectDelay, lifetime_.guard([this] { autoConnectOnLaunch(); }));
}

void InitialModel::autoConnectOnLaunch() {
    // Auto-connect stops when reconnect-on-launch is off, a forced update is pending, a tunnel is
    // coming up or up, or the user is logged out.
    const int comparison = storedUpdateComparison();
    const int status = c_.vpnStatus();
    if (!preference.reconnectOnLaunch()) return;
    if (comparison == kForcedUpdate) return;
    if (tunnelUp(status)) return;
    if (!user.loggedIn()) return;

    ZevuDataFetcherTypes::ServerPtr server;
    ZevuTypes::SelectedInterface selected = ZevuTypes::SelectedInterface::Recommended;
    switch (preference.autoConnectVia()) {
    case PreservedPreferences::AutoConnectVia::AutoSelect:
    // Recommended is handled like AutoSelect. With no stored recommended server, a refresh is
    // asked for and nothing is dialled on this launch.
    case PreservedPreferences::AutoConnectVia::Recommended:
        server = appPreferences.recommendedServer();
        if (!server) {
            c_.updateRecommendedLocation();
            return;
        }
        break;
    case PreservedPreferences::AutoConnectVia::LastConnected: {
        auto recents = preference.recents();
        // An empty recents list, or a null first entry, dials nothing.
        if (recents.empty() || !recents.front()) return;
        server = recents.front();
        selected = ZevuTypes::SelectedInterface::Recent;
        break;
    }
    case PreservedPreferences::AutoConnectVia::Location:
        server = preference.autoConnectServer();
        if (!server) return;
        selected = ZevuTypes::SelectedInterface::List;
        break;
    }
    ConnectRequest request;
    request.server = server;
    // server is non-null on every path that reaches this line.
    request.connectVia = ZevuTypes::connectVia(server->type);
    request.selectedInterfaceScreen = ZevuTypes::SelectedInterfaceScreen::None;
    request.connectionInitiatedBy = ZevuTypes::ConnectionInitiatedBy::AutoConnectOnLaunch;
    request.selectedInterface = selected;
    request.allowProtocolFallback = false;
    request.checkBusy = true;
    // Refusals go to connectErrorAlert, which defaults to connectErrorAlertInitial.
    c_.connectToLocation(request, c_.connectErrorAlert);
}

// The launch version of the refusal alerts: it builds fresh preferences and a tracker and handles
// only 998, 701 and 533.
void InitialModel::connectErrorAlertInitial(const std::optional<Error>& error) {
    if (!error) return;
    switch (error->code) {
    case 998: Alert().showNoSubscription(); break;
    case 701: Alert().showUserExpired(User(), PreservedPreferences(), ScreenContext::appLaunch, EventTracker()); break;
    case 533: Alert().showUserDisabled(PreservedPreferences()); break;
    default: break;
    }
}

void InitialModel::handleUpdateResponse(bool silent, const UpdateInfo& answer) {
    log::print("[InitialModel] version answer " + answer.availableVersion);
    const int comparison = compareVersion(answer.availableVersion, c_.runningVersion());
    if (comparison == kOptionalUpdate) {
        // A silent check with automatic update checks turned off does not offer the optional
        // update.
        if (silent && !preference.automaticallyCheckForUpdate()) return;
        tell(Status::updateAvailable(answer));
    } else if (comparison == kForcedUpdate) {
        // A forced update is shown only while no tunnel is up. With a tunnel up, only a check the
        // user asked for (not silent) gets the connected variant.
        if (!tunnelUp(c_.vpnStatus())) tell(Status::forceUpdateAvailable(answer));
        else if (!silent) tell(Status::of(Status::Kind::ForceUpdateAvailableAndConnected));
    } else if (!silent) {
        tell(Status::of(Status::Kind::AppUptoDate));
    }
}

void InitialModel::handleStateForUpdate(const ZevuTypes::ConnectionInfo& info) {
    const int comparison = storedUpdateComparison();
    switch (info.state) {
    case ZevuConnectionState::Connected:
        // Connecting while a forced update is pending sends LoggedIn.
        if (comparison == kForcedUpdate) tell(Status::of(Status::Kind::LoggedIn));
        break;
    case ZevuConnectionState::Disconnected:
        // The forced-update screen returns only after a manual disconnect, not after a drop.
        if (comparison == kForcedUpdate && info.manualDisconnection) tell(Status::forceUpdateAvailable(storedUpdateInfo()));
        break;
    case ZevuConnectionState::UnableToConnect:
        // A failed connection offers the stored update again, optional or forced.
        if (comparison == kOptionalUpdate) tell(Status::updateAvailable(storedUpdateInfo()));
        else if (comparison == kForcedUpdate) tell(Status::forceUpdateAvailable(storedUpdateInfo()));
        break;
    default: break;
    }
}

void InitialModel::fetchDedicatedIPDetail() {
    // A missing VPN username is sent as an empty string.
    nlohmann::json parameters = {{"username", user.vpnUsername().value_or("")}, {"uuid", user.uuid()}};
    auto name = c_.nameDedicatedServer;
    // Only the nameDedicatedServer function is captured, not this. An error is stored in new
    // PreservedPreferences; on success, a DedicatedIp server built from the detail is handed to
    // name.
    c_.requestDedicatedIPDetail(parameters, [name](Result<DedicatedIpResponseModel> answer) {
        if (!answer) {
            PreservedPreferences().setDedicatedIpApiError(answer.error());
            return;
        }
        const DedicatedIPDetail& detail = answer->dedicatedIPDetail;
        auto server = std::make_shared<ZevuDataFetcherTypes::Server>(detail.countryISO, detail.host, ServerType::DedicatedIp,
                                                                     detail.countryISO);
        server->ip = detail.ip;
        server->host = detail.host;
        name(server);
    });
}

// The JSON keys are ip, host and country_iso; from_json requires each of them through
// coding::requiredString.
void to_json(nlohmann::json& j, const InitialModel::DedicatedIPDetail& v) {
    j = nlohmann::json{{"ip", v.ip}, {"host", v.host}, {"country_iso", v.countryISO}};
}
void from_json(const nlohmann::json& j, InitialModel::DedicatedIPDetail& v) {
    v.ip = coding::requiredString(j, "ip");
    v.host = coding::requiredString(j, "host");
    v.countryISO = coding::requiredString(j, "country_iso");
}
void to_json(nlohmann::json& j, const InitialModel::DedicatedIpResponseModel& v) {
    j = nlohmann::json{{"dedicated_ip_detail", v.dedicatedIPDetail}};
}
// The response must hold a dedicated_ip_detail record, decoded through the DedicatedIPDetail
// from_json above.
void from_json(const nlohmann::json& j, InitialModel::DedicatedIpResponseModel& v) {
    v.dedicatedIPDetail = coding::requiredRecord<InitialModel::DedicatedIPDetail>(j, "dedicated_ip_detail");
}

}  // namespace morvex
