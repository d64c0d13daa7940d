/*
 * Builds the default collaborator sets and carries out the shared sign-out and version-check
 * steps. The SessionDesktop the application installs lives in one mutex-guarded static slot, and
 * every reader gets its own copy of it. logout first closes the preferences windows, then reads
 * the SDK's VPN status. With no tunnel up or coming up, forgetSession runs at once; otherwise
 * performLogout gets either a ready yes or the logout sheet's answer. checkForUpdate turns the
 * network answer into a VersionCheckResult and hands it to handleVersionCheck, which logs it,
 * posts it, stores it and forwards it.
 */
#include "flows/MorvexVPNService.h"

#include <mutex>

#include "alerts/Alert.h"
#include "api/Envelopes.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "model/BundleInfo.h"
#include "state/AppManager.h"
#include "session/OAuthService.h"
#include "session/UserAuthentication.h"
#include "zevu/ZevuCore.h"

namespace morvex {

namespace {

// Guards desktopSlot; installed() copies the slot under this lock, so callers run its functions
// after the lock is released.
std::mutex desktopMutex;

// A function-local static is built on first use, so install and installed never meet an
// unconstructed slot.
SessionDesktop& desktopSlot() {
    static SessionDesktop slot;
    return slot;
}

// Takes the SDK's raw status; both Connecting and Connected count, so a tunnel still coming up
// also brings the question.
bool tunnelIsUpOrComing(int status) {
    return status == zevu::rawValue(zevu::ZevuVPNState::Connecting) ||
           status == zevu::rawValue(zevu::ZevuVPNState::Connected);
}

// For the log line only: a success is serialised through its nlohmann::json conversion.
std::string describe(const MorvexVPNService::VersionCheckResult& result) {
    if (!result) return "failure: " + result.error().localizedDescription();
    nlohmann::json j = *result;
    return "success: " + j.dump();
}

}  // namespace

SessionDesktop SessionDesktop::installed() {
    std::lock_guard lock(desktopMutex);
    return desktopSlot();
}

void SessionDesktop::install(SessionDesktop desktop) {
    std::lock_guard lock(desktopMutex);
    desktopSlot() = std::move(desktop);
}

EventTracker MorvexVPNService::makeEventTracker() {
    auto mixpanel = std::make_shared<AnalyticsClientTracking>();
    AppPreferences appPreference;
    PreservedPreferences preservedPreferences;
    return EventTracker(std::move(mixpanel), std::move(appPreference), std::move(preservedPreferences));
}

ZevuDataFetcher MorvexVPNService::makeZevuDataFetcher() {
    return ZevuDataFetcher(PreservedPreferences(), AppPreferences(), zevu::ZevuManager::sharedInstance(),
                           makeEventTracker());
}

Zevu MorvexVPNService::makeZevu() {
    auto manager = zevu::ZevuManager::sharedInstance();
    ErrorSender sentry;
    auto fetcher = makeZevuDataFetcher();
    User user;
    AppPreferences appPreference;
    auto eventTracker = makeEventTracker();
    PreservedPreferences preservedPreferences;
    return Zevu(std::move(manager), sentry, fetcher, std::move(user), std::move(appPreference), std::move(eventTracker),
                std::move(preservedPreferences), &Networking::shared());
}

UserAuthentication MorvexVPNService::makeUserAuthentication() {
    auto& networking = Networking::shared();
    PreservedPreferences preference;
    User user;
    AppPreferences appPreference;
    auto eventTracker = makeEventTracker();
    return UserAuthentication(networking, std::move(preference), std::move(user), std::move(appPreference),
                              std::move(eventTracker), UserAuthentication::sdkCredentialSink(), ErrorSender{},
                              &OAuthService::shared());
}

// ---- sign-out ----

void MorvexVPNService::logout(const Zevu& zevu, User user, ErrorSender sentry, EventTracker eventTracker,
                              bool confirmed) {
    closeWindows();
    // Without an SDK manager the status is taken as 0 and judged like any reported value.
    const int status = zevu.zevuManager ? zevu.zevuManager->getCurrentVPNStatus() : 0;
    if (!tunnelIsUpOrComing(status)) {
        auto userAuthentication = makeUserAuthentication();
        forgetSession(std::move(user), userAuthentication, std::move(eventTracker));
        return;
    }
    // A confirmed sign-out skips the sheet and passes alertFirstButtonReturn, so performLogout
    // acts exactly as on the sheet's yes.
    if (confirmed) return performLogout(alertFirstButtonReturn, std::move(user), sentry, std::move(eventTracker));
    // The callback captures user, sentry and eventTracker by value, since this call has returned
    // long before the sheet is answered.
    Alert().showLogoutConnected(OwnedCallback<ModalResponse>::unowned(
        [user = std::move(user), sentry, eventTracker = std::move(eventTracker)](ModalResponse response) {
            performLogout(response, user, sentry, eventTracker);
        }));
}

void MorvexVPNService::logoutWithDefaults() { logout(makeZevu(), User(), ErrorSender{}, makeEventTracker()); }

void MorvexVPNService::logoutConfirmedWithDefaults() {
    logout(makeZevu(), User(), ErrorSender{}, makeEventTracker(), true);
}

void MorvexVPNService::performLogout(ModalResponse response, User user, ErrorSender /*sentry*/,
                                     EventTracker eventTracker) {
    // Any other answer returns before anything is disconnected or forgotten.
    if (response != alertFirstButtonReturn) return;
    // The sign-out does not wait for the tunnel: the state listener reports the disconnection.
    if (auto manager = makeZevu().zevuManager) manager->disconnectVPN();
    // Cleared at once rather than left for the state listener, because the disconnect above is not
    // awaited.
    AppManager::shared().lastVPNStateConnected = false;
    auto userAuthentication = makeUserAuthentication();
    forgetSession(std::move(user), userAuthentication, std::move(eventTracker));
}

void MorvexVPNService::forgetSession(User user, UserAuthentication& userAuthentication, EventTracker eventTracker) {
    // With no auth service the tokens stay, but the user record, analytics identity and
    // notifications are still cleared.
    if (userAuthentication.auth) userAuthentication.auth->forgetTokens();
    else log::print("[Logout] No sign-in service; only the stored session is cleared.");
    user.reset();
    // The analytics identity is reset before its super properties are cleared, so no later event
    // carries either.
    eventTracker.mixpanel().reset({});
    eventTracker.mixpanel().clearSuperProperties();
    auto desktop = SessionDesktop::installed();
    if (desktop.removeDeliveredNotifications) desktop.removeDeliveredNotifications();
    else log::print("[Logout] No desktop notifications to remove.");
}

void MorvexVPNService::closeWindows() {
    auto desktop = SessionDesktop::installed();
    if (desktop.closePreferencesWindows) desktop.closePreferencesWindows();
}

// ---- version check ----

void MorvexVPNService::handleVersionCheck(VersionCheckResult result, bool silent, AppPreferences appPreference,
                                          VersionCheckCompletion completion) {
    // Logged first, so failures are recorded as well as successes.
    log::print("[VersionCheck] " + describe(result));
    if (!result) {
        // A failure reaches the caller as the same error, without posting or storing anything.
        if (completion) completion(std::move(result));
        return;
    }
    const CheckUpdateVersionModel& model = *result;
    // Re-armed before the post, so observers of the notification may show the update screen again.
    AppManager::shared().isUpdateControllerAlreadyShown = false;
    NotificationCenter::defaultCenter().post(VersionCheckApiRespondedNotification, VersionCheckAnswer{silent, model});
    // The running version goes in as forcedTillVersion; a missing download address is stored as an
    // empty string.
    appPreference.setUpdateAvailable(AppPreferences::UpdateAvailable{
        model.version, infoShortVersionString(), model.release_note_url, model.download_url.value_or("")});
    if (completion) completion(std::move(result));
}

void MorvexVPNService::checkForUpdate(bool silent, AppPreferences appPreference, VersionCheckCompletion completion,
                                      Networking& networking) {
    networking.requestLatestMacVersion<HttpResponseModel<CheckUpdateVersionModel>>(
        std::nullopt, [silent, appPreference = std::move(appPreference), completion = std::move(completion)](
                          Result<HttpResponseModel<CheckUpdateVersionModel>> answer) mutable {
            // A failed request keeps its own error inside std::unexpected instead of turning into
            // an empty model.
            VersionCheckResult result = answer ? VersionCheckResult(std::move(answer->body))
                                               : VersionCheckResult(std::unexpected(answer.error()));
            handleVersionCheck(std::move(result), silent, std::move(appPreference), std::move(completion));
        });
}

}  // namespace morvex
