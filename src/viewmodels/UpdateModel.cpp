/*
 * Carries out the update page's actions: completed() fills in desktop defaults for the
 * collaborators left empty, and the constructor subscribes to reachability reports. installNow()
 * sets the install flag, refuses while a tunnel is up, and otherwise tracks the start, resets the
 * progress and starts the download with callbacks wrapped by lifetime_. The download's answers
 * flow through downloadProgressed(), downloadFinished() and installerOpened(), which either
 * terminates the application or raises an alert. A loss of network while the install flag is set
 * cancels the download and offers a retry.
 */
#include "viewmodels/UpdateModel.h"

#include <cmath>

#include "alerts/Alert.h"
#include "alerts/AlertServices.h"
#include "api/Networking.h"
#include "appkit/Workspace.h"
#include "foundation/Bundle.h"
#include "foundation/Log.h"
#include "model/BundleInfo.h"
#include "model/WebLink.h"
#include "zevu/ZevuCore.h"

namespace morvex {

namespace {

// True for connected or connecting, and either one makes installNow() refuse.
bool tunnelUp(int status) {
    return status == static_cast<int>(zevu::ZevuVPNState::Connected) || status == static_cast<int>(zevu::ZevuVPNState::Connecting);
}

// Fills only the desktop members left empty; vpnStatus, download, cancelDownload and
// makeEventTracker are called later without a check, so they must be given.
UpdateModel::Collaborators completed(UpdateModel::Collaborators c) {
    if (!c.openInstaller) {
        // The desktop's handler of the package type (its software installer) takes the package.
        c.openInstaller = [](const std::filesystem::path& package, std::function<void(bool)> done) {
            appkit::Workspace::openFile(package, std::move(done));
        };
    }
    if (!c.revealPackage) c.revealPackage = [](const std::filesystem::path& package) { appkit::Workspace::revealFile(package); };
    if (!c.terminate) {
        c.terminate = [] {
            // The terminate handler is looked up each time this runs, not at construction; when
            // none is installed, nothing happens.
            if (auto terminate = AlertServices::installed().terminate) terminate();
        };
    }
    if (!c.runningVersion) c.runningVersion = [] { return infoShortVersionString(); };
    return c;
}

// A download stopped on purpose (cancel, or the loss of network that already said so) ends with
// the transport's cancellation somewhere in the error's chain.
bool wasCancelled(const Error& error) {
    // Walks the error and each underlying error, so a failure that wraps the transport's
    // cancellation counts as cancelled too.
    for (const Error* e = &error; e; e = e->underlying.get())
        if (e->domain == http::kURLErrorDomain && e->code == http::URLError::cancelled) return true;
    return false;
}

// The singular key is used only for exactly 1; for example, 0 seconds uses the plural key.
std::string units(long count, std::string_view one, std::string_view many) {
    return std::to_string(count) + " " + localized(count == 1 ? one : many);
}

}  // namespace

UpdateModel::UpdateModel(Collaborators collaborators)
    : releaseNote(urlString(WebLink::Home)), timeRemaining(calculatingText()), c_(completed(std::move(collaborators))) {
    // The observer captures this; the token is kept in reachability_.
    reachability_ = NotificationCenter::defaultCenter().addObserver(kNetworkReachabilityChangedNotification, [this](const Notification& n) {
        if (const auto* report = NetworkReachabilityReport::in(n)) networkReachabilityChanged(*report);
    });
}

// Ends lifetime_, which wraps the download, installer and alert callbacks.
UpdateModel::~UpdateModel() { lifetime_.end(); }

std::string UpdateModel::localizedFormat(std::string_view key, std::string_view argument) {
    std::string text = localized(key);
    // Only the first "%@" is replaced; if the localized text has none, the argument is dropped.
    if (auto at = text.find("%@"); at != std::string::npos) text.replace(at, 2, argument);
    return text;
}

std::string UpdateModel::calculatingText() { return localized("update.calculating"); }

std::optional<std::string> UpdateModel::remainingText(double seconds) {
    // Only positive infinity gives "∞"; negative infinity fails the check below and gives none.
    if (std::isinf(seconds) && seconds > 0) return std::string("∞");
    if (std::isnan(seconds) || seconds < 0) return std::nullopt;
    // For example, 125.4 rounds to 125, giving 2 minutes and 5 seconds; 60 gives the minute part
    // alone because a zero rest is dropped; 0.4 gives 0 seconds.
    const long total = std::lround(seconds);
    const long minutes = total / 60;
    const long rest = total % 60;
    std::string text;
    if (minutes > 0) {
        text = units(minutes, "update.unit.minute", "update.unit.minutes");
        if (rest > 0) text += ", " + units(rest, "update.unit.second", "update.unit.seconds");
    } else {
        text = units(rest, "update.unit.second", "update.unit.seconds");
    }
    return localizedFormat("update.time.remaining %@", text);
}

Dictionary UpdateModel::ignoredProperties() const {
    return {{"current", c_.runningVersion()},
            {"force", forceUpdate.value()},
            {"auto_update", preferences.automaticallyCheckForUpdate()},
            {"available", availableVersion.value()}};
}

void UpdateModel::installNow() {
    preferences.setIsInstallNow(true);
    // The flag is set before the check, so a refusal has to clear it again.
    if (tunnelUp(c_.vpnStatus())) {
        // The install waits for the user to disconnect; until then nothing is being installed, so
        // a later loss of network must not report an interrupted download.
        preferences.setIsInstallNow(false);
        Alert().showInfo(localized("update.available.alert.title"), localized("vpn.disconnect.on.logout"));
        return;
    }
    c_.makeEventTracker().track(AnalyticsEvent::app_update_start,
                                Dictionary{{"current", c_.runningVersion()},
                                           {"available", availableVersion.value()},
                                           {"auto_update", preferences.automaticallyCheckForUpdate()},
                                           {"forced", forceUpdate.value()}});
    // Reset before starting, so the page shows the calculating text until the first estimate
    // arrives.
    downloadProgress = 0.0;
    timeRemaining = calculatingText();
    downloading = true;
    // The identifier is kept so that cancel() can stop this download.
    requestId = c_.download(
        downloadUrl.value(),
        lifetime_.guard([this](double fraction, double remaining) { downloadProgressed(fraction, remaining); }),
        lifetime_.guard([this](Result<std::filesystem::path> result) { downloadFinished(result); }));
}

void UpdateModel::downloadProgressed(double fraction, double remainingSeconds) {
    downloadProgress = fraction;
    // A negative or not-a-number estimate leaves the previous text in place.
    if (auto text = remainingText(remainingSeconds)) timeRemaining = *text;
}

void UpdateModel::downloadFinished(const Result<std::filesystem::path>& result) {
    downloading = false;
    // Cleared before either outcome, so a later cancel() has no request left to stop.
    requestId = std::nullopt;
    if (!result) {
        log::print("Error: " + result.error().localizedDescription());
        // A cancelled download keeps quiet: cancel() has already cleared the flag, and a loss of
        // network raises its own alert.
        if (wasCancelled(result.error())) return;
        preferences.setIsInstallNow(false);
        showInterrupted(false);
        return;
    }
    // The package path is captured by value, so the alert in installerOpened() can still name and
    // reveal it.
    c_.openInstaller(*result, lifetime_.guard([this, package = *result](bool opened) { installerOpened(package, opened); }));
}

void UpdateModel::installerOpened(const std::filesystem::path& package, bool opened) {
    if (opened) {
        // The application ends only when the opener reports that a handler took the package.
        c_.terminate();
        return;
    }
    // Without an installer to take the package the application stays, and says where it is.
    log::print("[UpdateViewController] no installer took the downloaded package");
    preferences.setIsInstallNow(false);
    // A copy of the reveal function is captured, so the alert's button does not reach through
    // this.
    auto reveal = c_.revealPackage;
    Alert().showInstallerNotOpened(package.string(), lifetime_.callback<>([reveal, package] { reveal(package); }));
}

void UpdateModel::showInterrupted(bool networkLost) {
    // The retry reruns installNow() in full, including the tunnel check and a new start event.
    Alert().showDownloadInterrupted(networkLost, lifetime_.callback<>([this] { installNow(); }));
}

void UpdateModel::cancel() {
    preferences.setIsInstallNow(false);
    // Cancels only when a request is running; its completion then carries a cancellation, which
    // downloadFinished() ignores.
    if (const auto& id = requestId.value()) c_.cancelDownload(*id);
    requestId = std::nullopt;
}

void UpdateModel::remindMeLater() {
    preferences.setIsInstallNow(false);
    NotificationCenter::defaultCenter().post(remindMeLaterNotification);
    c_.makeEventTracker().track(AnalyticsEvent::app_update_ignored, ignoredProperties());
}

void UpdateModel::quit() {
    preferences.setIsInstallNow(false);
    c_.makeEventTracker().track(AnalyticsEvent::app_update_ignored, ignoredProperties());
    c_.terminate();
}

void UpdateModel::networkReachabilityChanged(const NetworkReachabilityReport& report) {
    // Acts only on a loss of network while the install flag is set; cancel() clears the flag, so
    // repeated reports do not raise the alert again.
    if (report.reachable || !preferences.isInstallNow()) return;
    cancel();
    showInterrupted(true);
}

}  // namespace morvex
